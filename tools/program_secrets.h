// Secrets that the command-line programs take (passwords): never on the command line, where
// other users of the machine could read them, but from the first line of a file, from an
// environment variable, or typed at the terminal without being shown.
#pragma once

#include <optional>
#include <string>

namespace norvik {

struct TSecretSource {
  std::string File;
  std::string Variable;
  bool Named() const { return !File.empty() || !Variable.empty(); }
};

// The secret Source names; nothing when it names none. Raises std::runtime_error, naming What,
// when the named file cannot be read, the variable is not set or the secret is empty.
std::optional<std::string> ReadSecret(const TSecretSource& source, const std::string& what);

// The named secret, else one typed at the terminal (twice when Confirm); raises when there is
// neither.
std::string ReadSecretOrAsk(const TSecretSource& source, const std::string& what,
                            const std::string& prompt, bool confirm);

}  // namespace norvik

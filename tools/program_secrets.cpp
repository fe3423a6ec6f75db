/*
 * Obtains a secret from a file, an environment variable or a typed line. ReadSecret tries the
 * named sources and returns nullopt only when neither is named; ReadSecretOrAsk takes that as its
 * cue to prompt. Failures and empty secrets are thrown as std::runtime_error.
 */
#include "tools/program_secrets.h"

#include <stdexcept>

#include "engine/library/os_files.h"
#include "engine/library/os_process.h"

namespace norvik {
namespace {

// Tested before each read, so the text can overshoot: 65535 bytes held plus a full 4096-byte
// buffer gives 69631.
constexpr size_t kLongestSecretFile = 65536;

// The first line of a file, read through the OS layer.
std::optional<std::string> FirstLineOf(const std::string& fileName) {
  const int32_t handle = OSFileOpen(fileName, true, false, false, false);
  if (handle < 0) return std::nullopt;
  std::string text;
  char buffer[4096];
  int32_t read = 0;
  while (text.find('\n') == std::string::npos && text.size() < kLongestSecretFile &&
         (read = OSFileRead(handle, buffer, sizeof buffer)) > 0) {
    text.append(buffer, static_cast<size_t>(read));
  }
  OSFileClose(handle);
  // A failed read discards even the bytes already gathered; end of file leaves 0 and passes.
  if (read < 0) return std::nullopt;
  // Without a newline, find gives npos and substr keeps the whole text.
  text = text.substr(0, text.find('\n'));
  if (!text.empty() && text.back() == '\r') text.pop_back();
  return text;
}

}  // namespace

// A named file wins over a named variable, with no fallback if it fails.
std::optional<std::string> ReadSecret(const TSecretSource& source, const std::string& what) {
  std::optional<std::string> secret;
  if (!source.File.empty()) {
    secret = FirstLineOf(source.File);
    if (!secret) throw std::runtime_error("cannot read the " + what + " from " + source.File);
  } else if (!source.Variable.empty()) {
    secret = OSGetEnvironmentVariable(source.Variable);
    if (!secret) {
      throw std::runtime_error("the environment variable " + source.Variable + " (the " + what +
                               ") is not set");
    }
  }
  if (secret && secret->empty()) throw std::runtime_error("the " + what + " is empty");
  return secret;
}

std::string ReadSecretOrAsk(const TSecretSource& source, const std::string& what,
                            const std::string& prompt, bool confirm) {
  if (std::optional<std::string> named = ReadSecret(source, what)) return *named;
  if (!OSStdInIsTerminal()) {
    throw std::runtime_error("no " + what +
                             ": name a file or an environment variable that holds it, or type "
                             "it at a terminal");
  }
  const std::optional<std::string> first = OSReadSecretLine(prompt);
  if (!first || first->empty()) throw std::runtime_error("no " + what + " was typed");
  // A failed second read is nullopt, which also counts as different.
  if (confirm && OSReadSecretLine("Again: ") != first) {
    throw std::runtime_error("the two " + what + "s differ");
  }
  return *first;
}

}  // namespace norvik

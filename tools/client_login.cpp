/*
 * Turns on encryption in the settings when a key is found, and opens a logged-in channel from
 * those settings, so encryption must be set first.
 */
#include "tools/client_login.h"

#include "engine/library/engine_errors.h"

namespace norvik {

void UseEncryptionPassword(const TSecretSource& source, TRemoteSessionSettings& settings) {
  if (std::optional<std::string> key = ReadSecret(source, "encryption password")) {
    settings.IsEncrypted = true;
    settings.EncryptPassword = *key;
  }
}

std::unique_ptr<TTcpRequestChannel> ConnectAndLogIn(const TRemoteSessionSettings& settings,
                                                    const std::string& user,
                                                    const std::string& password) {
  auto channel = std::make_unique<TTcpRequestChannel>(settings);
  channel->Connect();
  // Login returns a refusal as a nonzero code; raising it here also frees the channel during
  // unwinding.
  if (const TErrorCode refused = channel->Login(user, password); refused != 0) {
    RaiseError(refused, {.UserName = user});
  }
  return channel;
}

}  // namespace norvik

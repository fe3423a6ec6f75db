// What the command-line clients share: a channel connected to a server and logged in, and the
// encryption their options ask for.
#pragma once

#include <memory>
#include <string>

#include "engine/remote/tcp_request_channel.h"
#include "tools/program_secrets.h"

namespace norvik {

// Encrypts Settings' connections with the password Source names, when it names one.
void UseEncryptionPassword(const TSecretSource& source, TRemoteSessionSettings& settings);

// A channel connected to the server Settings names and logged in as User; raises the refusal
// (11280 for a server that cannot be reached, the login's code for a refused login).
std::unique_ptr<TTcpRequestChannel> ConnectAndLogIn(const TRemoteSessionSettings& settings,
                                                    const std::string& user,
                                                    const std::string& password);

}  // namespace norvik

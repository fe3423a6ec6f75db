// norvik_client: connects to a database server, logs in, says what it found, and logs out; or
// changes the user's own password on the server.
//
//   norvik_client --user NAME [--address ADDRESS] [--port N]
//                 [--password-file FILE | --password-env NAME]
//                 [--encryption-password-file FILE | --encryption-password-env NAME]
//                 [--new-password-file FILE | --new-password-env NAME | --change-password]
//
// The password is typed at the terminal unless a file or an environment variable is named;
// with an encryption password the connection runs inside TLS. Exit status 0 when the login
// (and the change) succeeded, 1 when not, 2 for a wrong command line.
#include <cstdio>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/library/request_codes.h"
#include "engine/remote/tcp_request_channel.h"
#include "engine/storage/remote_request.h"
#include "tools/client_login.h"

namespace {

using namespace norvik;

constexpr const char* kUsage =
    "usage: norvik_client --user NAME [--address ADDRESS] [--port N]\n"
    "                     [--password-file FILE | --password-env NAME]\n"
    "                     [--encryption-password-file FILE | --encryption-password-env NAME]\n"
    "                     [--new-password-file FILE | --new-password-env NAME | "
    "--change-password]\n";

struct TOptions {
  TRemoteSessionSettings Settings;
  TSecretSource Password, EncryptionPassword, NewPassword;
  bool ChangePassword = false;
};

bool ParseOptions(const std::vector<std::string>& arguments, TOptions& options) {
  options.Settings.Port = DEFAULT_REMOTE_PORT;
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string& option = arguments[i];
    if (option == "--change-password") {
      options.ChangePassword = true;
      continue;
    }
    if (i + 1 >= arguments.size()) return false;
    const std::string& value = arguments[++i];
    if (option == "--user") {
      options.Settings.UserName = value;
    } else if (option == "--address") {
      options.Settings.Address = value;
    } else if (option == "--port") {
      try {
        size_t used = 0;
        const int port = std::stoi(value, &used);
        if (used != value.size() || port < 1 || port > 65535) return false;
        options.Settings.Port = port;
      } catch (const std::exception&) {
        return false;
      }
    } else if (option == "--password-file") {
      options.Password.File = value;
    } else if (option == "--password-env") {
      options.Password.Variable = value;
    } else if (option == "--encryption-password-file") {
      options.EncryptionPassword.File = value;
    } else if (option == "--encryption-password-env") {
      options.EncryptionPassword.Variable = value;
    } else if (option == "--new-password-file") {
      options.NewPassword.File = value;
      options.ChangePassword = true;
    } else if (option == "--new-password-env") {
      options.NewPassword.Variable = value;
      options.ChangePassword = true;
    } else {
      return false;
    }
  }
  return !options.Settings.UserName.empty();
}

int Run(TOptions& options) {
  TRemoteSessionSettings& settings = options.Settings;
  UseEncryptionPassword(options.EncryptionPassword, settings);
  const std::string password = ReadSecretOrAsk(options.Password, "password",
                                               "Password of " + settings.UserName + ": ", false);
  const std::unique_ptr<TTcpRequestChannel> connected =
      ConnectAndLogIn(settings, settings.UserName, password);
  TTcpRequestChannel& channel = *connected;
  char session[16];
  std::snprintf(session, sizeof session, "%08X", static_cast<uint32_t>(channel.GetRemoteID()));
  const int64_t version = channel.GetRemoteEngineVersion();
  std::cout << "Logged in to " << settings.Address << " port " << settings.Port << " as "
            << settings.UserName << " (session " << session << ", server engine " << version / 10000
            << "." << (version % 10000) / 100 << (settings.IsEncrypted ? ", encrypted" : "")
            << ")\n";
  if (options.ChangePassword) {
    const std::string newPassword =
        ReadSecretOrAsk(options.NewPassword, "new password", "New password: ", true);
    TRemoteRequest request(channel, REQUEST_MODIFYUSERPASSWORD);
    request.PackString(settings.UserName);
    request.PackString(newPassword);
    request.PackString(password);
    request.Exchange();
    std::cout << "Password changed\n";
  }
  channel.Logout();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  TOptions options;
  if (!ParseOptions(std::vector<std::string>(argv + 1, argv + argc), options)) {
    std::cerr << kUsage;
    return 2;
  }
  try {
    return Run(options);
  } catch (const std::exception& e) {
    std::cerr << "norvik_client: " << e.what() << '\n';
    return 1;
  }
}

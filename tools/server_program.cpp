/*
 * Turns a command line into either a new configuration file or a server that runs until a stop
 * signal arrives. RunServerProgram parses the arguments into one TOptions and passes it to Init or
 * to Run, and exceptions that leave these become messages and exit statuses there. Run completes
 * the TServerSettings inside the options with the file name and the secrets, then opens the log
 * before it builds the server, which writes through that log. The way down is the reverse: the
 * server stops, its configuration is saved and the server is destroyed while the log is still
 * open.
 */
#include "tools/server_program.h"

#include <signal.h>

#include <cstdint>
#include <exception>
#include <iostream>
#include <memory>
#include <optional>

#include "engine/library/engine_errors.h"
#include "engine/library/os_files.h"
#include "engine/library/os_info.h"
#include "engine/library/os_process.h"
#include "engine/library/os_sync.h"
#include "engine/library/password_hash.h"
#include "engine/remote/data_server.h"
#include "tools/program_secrets.h"

namespace norvik {
namespace {

constexpr const char* kUsage =
    "usage: norvik_server --init --config FILE [--admin NAME]\n"
    "                     [--admin-password-file FILE | --admin-password-env NAME]\n"
    "                     [--allow PATTERN]... [--database NAME=DIR]... [--temp DIR]\n"
    "                     [--max-connections N]\n"
    "       norvik_server --config FILE [--address ADDRESS] [--port N] [--admin-address ADDRESS]\n"
    "                     [--admin-port N] [--name NAME] [--log FILE]\n"
    "                     [--encryption-password-file FILE | --encryption-password-env NAME]\n"
    "                     [--encrypted-only] [--plain-logins never|loopback|anywhere]\n"
    "                     [--backup-root DIR] [--exchange-root DIR] [--lock-grace SECONDS]\n"
    "                     [--max-per-address N]\n"
    "       both:         [--config-password-file FILE | --config-password-env NAME]\n"
    "                     [--iterations N]\n";

// Holds the options of both modes. An option that belongs to the other mode is still parsed and
// checked, then left unread: --port together with --init changes nothing.
struct TOptions {
  bool Init = false;
  std::string Config;
  // --init
  std::string Admin = "admin";
  TSecretSource AdminPassword;
  // Empty means no --allow was given, and Init then puts the loopback patterns in its place.
  std::vector<std::string> Allow;
  std::vector<TConfigDatabase> Databases;
  std::string Temp;
  // The sessions connected at once, in all and of the administrator.
  uint16_t MaxConnections = 100;
  // a run
  TServerSettings Settings;
  std::string LogFile;
  TSecretSource EncryptionPassword;
  TSecretSource ConfigPassword;
};

// A type of its own, so that RunServerProgram can answer a wrong command line with the usage text
// and status 2, apart from errors met while working, which give 1.
class EUsage : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The whole text has to be the number. For "12x" stoll stops after two characters, used is 2
// against a size of 3, and the text is refused; "70000" parses but exceeds a high of 65535. Both
// bounds are themselves allowed.
int32_t NumberIn(const std::string& text, int32_t low, int32_t high, const std::string& option) {
  size_t used = 0;
  long long value = 0;
  try {
    value = std::stoll(text, &used);
  } catch (const std::exception&) {
    // Covers text without digits and values too large for long long: used is 0, which differs from
    // the size of any text that is not empty.
    used = 0;
  }
  // The test for empty text is needed on its own, because there used and the size are both 0 and
  // would agree.
  if (used != text.size() || text.empty() || value < low || value > high) {
    throw EUsage(option + " takes a number from " + std::to_string(low) + " to " +
                 std::to_string(high));
  }
  return static_cast<int32_t>(value);
}

// Sets a secret's source once.
void SetSource(std::string& field, const TSecretSource& source, const std::string& value,
               const std::string& option) {
  // The field is one of the two strings inside source, so this test must come before the
  // assignment below. It refuses a repeated option and also a file and a variable named together.
  if (source.Named()) {
    throw EUsage(option + ": the secret is named twice");
  }
  if (value.empty()) throw EUsage(option + " needs a name");
  field = value;
}

// Options may come in any order. For a repeated option the last value wins, except that --allow
// and --database add to their lists and a second source for the same secret is an error.
TOptions ParseOptions(const std::vector<std::string>& arguments) {
  TOptions options;
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string& option = arguments[i];
    if (option == "--init") {
      options.Init = true;
      continue;
    }
    if (option == "--encrypted-only") {
      options.Settings.EncryptedOnly = true;
      continue;
    }
    if (option.rfind("--", 0) != 0) throw EUsage("unknown argument " + option);
    // Whatever follows an option is taken as its value, even when it starts with dashes: "--config
    // --init" names a configuration file called --init.
    if (i + 1 >= arguments.size()) throw EUsage(option + " needs a value");
    const std::string& value = arguments[++i];
    TServerSettings& settings = options.Settings;
    if (option == "--config") {
      options.Config = value;
    } else if (option == "--admin") {
      if (value.empty() || value.size() > 255) throw EUsage("--admin needs a name");
      options.Admin = value;
    } else if (option == "--admin-password-file") {
      SetSource(options.AdminPassword.File, options.AdminPassword, value, option);
    } else if (option == "--admin-password-env") {
      SetSource(options.AdminPassword.Variable, options.AdminPassword, value, option);
    } else if (option == "--encryption-password-file") {
      SetSource(options.EncryptionPassword.File, options.EncryptionPassword, value, option);
    } else if (option == "--encryption-password-env") {
      SetSource(options.EncryptionPassword.Variable, options.EncryptionPassword, value, option);
    } else if (option == "--config-password-file") {
      SetSource(options.ConfigPassword.File, options.ConfigPassword, value, option);
    } else if (option == "--config-password-env") {
      SetSource(options.ConfigPassword.Variable, options.ConfigPassword, value, option);
    } else if (option == "--allow") {
      options.Allow.push_back(value);
    } else if (option == "--database") {
      // Splits at the first equals sign, so "Main=/data/a=b" gives the name Main and the path
      // /data/a=b. An empty name or an empty path is refused.
      const size_t equals = value.find('=');
      if (equals == 0 || equals == std::string::npos || equals + 1 == value.size()) {
        throw EUsage("--database takes NAME=DIR");
      }
      options.Databases.push_back(
          {.Name = value.substr(0, equals), .Path = value.substr(equals + 1)});
    } else if (option == "--temp") {
      options.Temp = value;
    } else if (option == "--address") {
      settings.MainAddress = value;
    } else if (option == "--port") {
      settings.MainPort = NumberIn(value, 0, 65535, option);
    } else if (option == "--admin-address") {
      settings.AdminAddress = value;
    } else if (option == "--admin-port") {
      settings.AdminPort = NumberIn(value, 0, 65535, option);
    } else if (option == "--name") {
      settings.Name = value;
    } else if (option == "--backup-root") {
      settings.BackupRoot = value;
    } else if (option == "--exchange-root") {
      settings.ExchangeRoot = value;
    } else if (option == "--max-connections") {
      options.MaxConnections = static_cast<uint16_t>(NumberIn(value, 1, 65535, option));
    } else if (option == "--max-per-address") {
      settings.MaxConnectionsPerAddress = NumberIn(value, 1, 65535, option);
    } else if (option == "--lock-grace") {
      settings.LockGraceSeconds = static_cast<uint32_t>(NumberIn(value, 1, 60, option));
    } else if (option == "--log") {
      options.LogFile = value;
    } else if (option == "--iterations") {
      // The upper limit is cast because NumberIn works with signed 32-bit bounds.
      settings.PasswordIterations = static_cast<uint32_t>(NumberIn(
          value, kMinPasswordIterations, static_cast<int32_t>(kMaxPasswordIterations), option));
    } else if (option == "--plain-logins") {
      if (value == "never") {
        settings.PlainLogins = TPlainLogins::Never;
      } else if (value == "loopback") {
        settings.PlainLogins = TPlainLogins::Loopback;
      } else if (value == "anywhere") {
        settings.PlainLogins = TPlainLogins::Anywhere;
      } else {
        throw EUsage("--plain-logins takes never, loopback or anywhere");
      }
    } else {
      throw EUsage("unknown option " + option);
    }
  }
  // Tested after the loop, since --config may stand anywhere among the arguments.
  if (options.Config.empty()) throw EUsage("--config FILE is needed");
  return options;
}

// Obtains both secrets before it touches the file, so a missing or mistyped password leaves no
// configuration behind.
int Init(const TOptions& options) {
  const std::string configPassword =
      ReadSecret(options.ConfigPassword, "configuration password").value_or("");
  std::string password =
      ReadSecretOrAsk(options.AdminPassword, "administrator's password",
                      "Password of the administrator " + options.Admin + ": ", true);
  TConfigurationData data;
  // The third default is the form in which an IPv6 socket reports an IPv4 loopback client.
  // Patterns given with --allow replace these defaults rather than add to them, so a list of only
  // "10.*" shuts out 127.0.0.1.
  data.AuthorizedAddresses = options.Allow.empty()
                                 ? std::vector<std::string>{"127.*", "::1", "::ffff:127.*"}
                                 : options.Allow;
  data.TemporaryDirectory = options.Temp.empty() ? OSGetTempDirectory() : options.Temp;
  data.Users = {{.Name = options.Admin,
                 .FullName = "Server Administrator",
                 .Password = HashPassword(password, options.Settings.PasswordIterations),
                 .Administrator = true,
                 .MaxConnections = options.MaxConnections}};
  data.MaxConnections = options.MaxConnections;
  // Comes after HashPassword, which is the last to need the plain text.
  password.assign(password.size(), '\0');
  data.Databases = options.Databases;
  TConfiguration configuration(options.Config, configPassword);
  // With a configuration already in place this step fails, the program ends with status 1 and the
  // existing file keeps its contents.
  configuration.CreateFile(data);
  std::cerr << "norvik_server: made " << configuration.GetFileName() << " with the administrator "
            << options.Admin << '\n';
  return 0;
}

// The log file, appended to by the log's one writer thread.
class TLogFile {
 public:
  explicit TLogFile(const std::string& fileName) {
    // An existing log is opened and kept, a missing one is created. The seek to the end makes
    // later writes follow the entries of earlier runs.
    FHandle = OSFileExists(fileName) ? OSFileOpen(fileName, false, false, false, false)
                                     : OSFileCreateNew(fileName, true, false);
    if (FHandle < 0 || OSFileSeek(FHandle, 0, OS_SEEK_END) < 0) {
      throw std::runtime_error("cannot open the log file " + fileName);
    }
  }
  ~TLogFile() {
    if (FHandle >= 0) OSFileClose(FHandle);
  }
  // A copy would share the handle, and the two destructors would close it twice.
  TLogFile(const TLogFile&) = delete;
  TLogFile& operator=(const TLogFile&) = delete;

  // Takes no lock and relies on being called from one thread at a time; a second caller could mix
  // its lines with these.
  void Write(const TDataLogRecord& record) {
    const std::string line = FormatLogRecord(record) + "\n";
    std::cerr << line << std::flush;
    OSFileWrite(FHandle, line.data(), static_cast<int32_t>(line.size()));
  }

 private:
  int32_t FHandle = -1;
};

// "server.scf" gives "server.log", while "server.conf" gives "server.conf.log". The comparison is
// case-sensitive, and a name that is nothing but ".scf" keeps it and becomes ".scf.log".
std::string DefaultLogFile(const std::string& configFile) {
  const std::string extension = ".scf";
  if (configFile.size() > extension.size() &&
      configFile.compare(configFile.size() - extension.size(), extension.size(), extension) == 0) {
    return configFile.substr(0, configFile.size() - extension.size()) + ".log";
  }
  return configFile + ".log";
}

const char* SignalName(int signal) {
  return signal == SIGINT ? "SIGINT" : signal == SIGTERM ? "SIGTERM" : "a signal";
}

// Blocks the calling thread until a stop signal has been handled. The options are not const
// because the file name and the secrets are filled in here.
int Run(TOptions& options, const std::function<void(TDataServer&)>& onStarted) {
  TServerSettings& settings = options.Settings;
  settings.ConfigFileName = options.Config;
  settings.ConfigPassword =
      ReadSecret(options.ConfigPassword, "configuration password").value_or("");
  settings.EncryptionPassword =
      ReadSecret(options.EncryptionPassword, "encryption password").value_or("");
  // Before any thread starts, so that every thread leaves the stop signals to Wait.
  TOSStopSignals signals;
  // This object only supplies the file name and reads nothing, hence the empty password.
  const std::string configFile = TConfiguration(settings.ConfigFileName, "").GetFileName();
  // Must be declared before server: the server's log callback holds a reference to this object,
  // and locals are destroyed in reverse order.
  TLogFile log(options.LogFile.empty() ? DefaultLogFile(configFile) : options.LogFile);
  std::unique_ptr<TDataServer> server;
  try {
    server = std::make_unique<TDataServer>(
        settings, [&log](const TDataLogRecord& record) { log.Write(record); });
    server->Start();
  } catch (const std::exception& e) {
    // Null when the constructor itself threw. There is then no server to log through, and the
    // message reaches only the standard error, from RunServerProgram.
    if (server) {
      server->LogEvent(lcError, leServerStart, std::string("Server not started: ") + e.what());
      server.reset();
    }
    throw;
  }
  // The tests search the log file for this wording to learn which port was chosen, so a change
  // here has to be made there too.
  server->LogEvent(lcInformation, leServerStart,
                   "Main server listening on port " + std::to_string(server->GetMainPort()));
  if (server->GetAdminActive()) {
    server->LogEvent(lcInformation, leServerStart,
                     "Admin server listening on port " + std::to_string(server->GetAdminPort()));
  }
  // A low --iterations is accepted but leaves a warning in the log.
  if (options.Settings.PasswordIterations < kDefaultPasswordIterations) {
    server->LogEvent(lcWarning, leConfiguration,
                     "New password hashes take fewer rounds than the default");
  }
  // An exception from onStarted is logged and the server keeps serving. The call runs on this
  // thread, so a stop signal is acted on only after it returns.
  try {
    if (onStarted) onStarted(*server);
  } catch (const std::exception& e) {
    server->LogEvent(lcError, leNone, std::string("Internal error [") + e.what() + "]");
  }
  const int signal = signals.Wait(OS_INFINITE);
  server->LogEvent(lcInformation, leServerStop, std::string("Stopping on ") + SignalName(signal));
  server->Stop();
  // Stop saved an unsaved change; a save that failed there is tried once more.
  const bool saved = server->Configuration().WriteToFile();
  // The configuration belongs to the server, so the save above has to come before this.
  server.reset();
  if (!saved) {
    std::cerr << "norvik_server: the configuration could not be saved to " << configFile << '\n';
    // The server did stop in order, but the caller must learn that changes to the configuration
    // may be lost.
    return 1;
  }
  return 0;
}

}  // namespace

int RunServerProgram(const std::vector<std::string>& arguments,
                     const std::function<void(TDataServer&)>& onStarted) {
  // Looks through all arguments before any parsing, so --help works beside wrong options and
  // without --config.
  for (const std::string& argument : arguments) {
    if (argument == "--help") {
      std::cout << kUsage;
      return 0;
    }
  }
  TOptions options;
  try {
    options = ParseOptions(arguments);
  } catch (const EUsage& e) {
    std::cerr << "norvik_server: " << e.what() << '\n' << kUsage;
    return 2;
  }
  try {
    // onStarted goes to Run alone, as Init starts no server.
    return options.Init ? Init(options) : Run(options, onStarted);
  } catch (const std::exception& e) {
    std::cerr << "norvik_server: " << e.what() << '\n';
    return 1;
  }
}

}  // namespace norvik

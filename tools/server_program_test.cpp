// The server program run as a child process: its first configuration, its start and its stop
// by signal with clients connected and transactions open.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "engine/cursor/cursor_testutil.h"
#include "engine/library/os_process.h"
#include "engine/library/os_sync.h"
#include "engine/library/password_hash.h"
#include "engine/library/request_codes.h"
#include "engine/remote/server_configuration.h"
#include "engine/remote/tcp_request_channel.h"
#include "engine/storage/remote_request.h"

namespace norvik {
namespace {

using testing::RaisedCode;

constexpr uint32_t kProgramMilliseconds = 60000;
constexpr const char* kPasswordVariable = "NORVIK_TEST_ADMIN_PASSWORD";
constexpr const char* kPassword = "first admin pw";

std::string TextOf(const std::string& file) {
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// True when the channel's connection turns out lost within a few seconds of pings (a ping has
// no reply, so the loss shows once the peer has answered one with a reset).
bool ConnectionLost(TTcpRequestChannel& channel) {
  for (int i = 0; i < 200; ++i) {
    if (RaisedCode([&] { channel.Ping(); }) == NORVIK_REMOTECOMMLOST) return true;
    OSSleep(10);
  }
  return false;
}

class ServerProgram : public testing::TCursorTest {
 protected:
  std::string ConfigFile() const { return Path() + "server.scf"; }
  std::string LogFile() const { return Path() + "server.log"; }
  std::string Output(const std::string& name) const { return Path() + name + ".out"; }

  // Runs a program to its end; its exit status (-1 when it did not end in time).
  int RunToEnd(const std::string& program, const std::vector<std::string>& arguments,
               const std::string& output, const std::vector<std::string>& environment = {}) {
    TOSChildProcess child;
    EXPECT_TRUE(child.Start(program, arguments, output, environment));
    int status = -1;
    EXPECT_TRUE(child.Wait(kProgramMilliseconds, status)) << TextOf(output);
    return status;
  }

  int Init(std::vector<std::string> more = {}) {
    std::vector<std::string> arguments{"--init",         "--config", ConfigFile(),
                                       "--iterations",   "1000",     "--admin-password-env",
                                       kPasswordVariable};
    arguments.insert(arguments.end(), more.begin(), more.end());
    return RunToEnd(NORVIK_SERVER_PROGRAM, arguments, Output("init"),
                    {std::string(kPasswordVariable) + "=" + kPassword});
  }

  // Starts Program (the server or the test host with its own first arguments) on 127.0.0.1
  // with a port the system chooses; the port it listens on.
  int32_t Start(TOSChildProcess& server, const std::string& program,
                std::vector<std::string> arguments = {}) {
    for (const char* argument :
         {"--config", "", "--address", "127.0.0.1", "--port", "0", "--iterations", "1000"}) {
      arguments.emplace_back(*argument ? argument : ConfigFile());
    }
    EXPECT_TRUE(server.Start(program, arguments, Output("server")));
    const std::regex listening("Main server listening on port ([0-9]+)");
    for (int i = 0; i < 3000 && server.Running(); ++i) {
      std::smatch match;
      const std::string log = TextOf(LogFile());
      if (std::regex_search(log, match, listening)) return std::stoi(match[1]);
      OSSleep(10);
    }
    ADD_FAILURE() << "the server did not start: " << TextOf(Output("server"));
    return 0;
  }

  bool WaitForLog(const std::string& text) {
    for (int i = 0; i < 3000; ++i) {
      if (TextOf(LogFile()).find(text) != std::string::npos) return true;
      OSSleep(10);
    }
    return false;
  }

  std::unique_ptr<TTcpRequestChannel> Client(int32_t port,
                                             const std::string& password = kPassword) {
    TRemoteSessionSettings settings;
    settings.Address = "127.0.0.1";
    settings.Port = port;
    settings.TimeOut = 20;
    auto channel = std::make_unique<TTcpRequestChannel>(settings);
    channel->Connect();
    EXPECT_EQ(channel->Login("admin", password), 0);
    return channel;
  }
};

TEST_F(ServerProgram, AFirstConfigurationHasTheNamedAdministratorOnly) {
  // No password named, and no terminal to ask at: nothing is made.
  EXPECT_EQ(RunToEnd(NORVIK_SERVER_PROGRAM, {"--init", "--config", ConfigFile()}, Output("init")),
            1);
  EXPECT_NE(TextOf(Output("init")).find("no administrator's password"), std::string::npos);
  EXPECT_FALSE(FileExists("server.scf"));
  // The password named in an environment variable.
  ASSERT_EQ(Init(), 0) << TextOf(Output("init"));
  {
    TConfiguration configuration(ConfigFile(), "");
    configuration.ReadFromFile();
    EXPECT_EQ(configuration.GetUserList(), std::vector<std::string>{"admin"});
    EXPECT_TRUE(configuration.CheckForAdministrator("admin"));
    EXPECT_TRUE(configuration.LoginUser("admin", kPassword));
    EXPECT_TRUE(configuration.CheckIPAddress("127.0.0.1"));
    EXPECT_FALSE(configuration.CheckIPAddress("10.1.2.3"));
  }
  const std::string made = TextOf(ConfigFile());
  EXPECT_EQ(made.find(kPassword), std::string::npos);
  // A second --init leaves the first configuration alone.
  EXPECT_EQ(Init(), 1);
  EXPECT_EQ(TextOf(ConfigFile()), made);
  // From a file, with the addresses and a database given.
  std::filesystem::remove(ConfigFile());
  std::ofstream(Path() + "pw.txt") << "from a file\nsecond line\n";
  ASSERT_EQ(RunToEnd(NORVIK_SERVER_PROGRAM,
                     {"--init", "--config", ConfigFile(), "--iterations", "1000", "--admin", "root",
                      "--admin-password-file", Path() + "pw.txt", "--allow", "10.*", "--database",
                      "Main=" + Path()},
                     Output("init")),
            0)
      << TextOf(Output("init"));
  TConfiguration configuration(ConfigFile(), "");
  configuration.ReadFromFile();
  EXPECT_TRUE(configuration.LoginUser("root", "from a file"));
  EXPECT_TRUE(configuration.CheckIPAddress("10.1.2.3"));
  EXPECT_FALSE(configuration.CheckIPAddress("127.0.0.1"));
  EXPECT_EQ(configuration.GetAllDatabaseList(), std::vector<std::string>{"Main"});
}

TEST_F(ServerProgram, ThePasswordTypedTwiceAtATerminal) {
  // script(1) gives the program a terminal and types the lines of a file into it (all at once,
  // so the terminal has echoed them before the program turns the echo off: what is shown is
  // not checked here).
  const struct {
    const char* Typed;
    int Status;
  } cases[] = {{"typed pw\nanother\n", 1}, {"typed pw\ntyped pw\n", 0}};
  for (const auto& c : cases) {
    std::filesystem::remove(ConfigFile());
    std::ofstream(Path() + "typed.txt") << c.Typed;
    const std::string command = std::string(NORVIK_SERVER_PROGRAM) + " --init --config '" +
                                ConfigFile() + "' --iterations 1000";
    EXPECT_EQ(
        RunToEnd("/bin/sh",
                 {"-c", "script -qec \"" + command + "\" /dev/null < '" + Path() + "typed.txt'"},
                 Output("init")),
        c.Status)
        << TextOf(Output("init"));
    const std::string said = TextOf(Output("init"));
    EXPECT_NE(said.find("Password of the administrator admin: "), std::string::npos) << said;
    EXPECT_EQ(FileExists("server.scf"), c.Status == 0);
  }
  TConfiguration configuration(ConfigFile(), "");
  configuration.ReadFromFile();
  EXPECT_TRUE(configuration.LoginUser("admin", "typed pw"));
}

TEST_F(ServerProgram, RefusesToStartWithoutAGoodConfiguration) {
  const struct {
    std::vector<std::string> Arguments;
    int Status;
    std::string Says;
  } cases[] = {
      {{"--config", ConfigFile()}, 1, "server.scf"},
      {{"--port", "12005"}, 2, "--config FILE is needed"},
      {{"--config", ConfigFile(), "--port", "70000"}, 2, "--port takes a number"},
      {{"--config", ConfigFile(), "--frobnicate", "1"}, 2, "unknown option --frobnicate"},
      {{"--init", "--config", ConfigFile(), "--admin-password-env", "NORVIK_TEST_UNSET_VARIABLE"},
       1,
       "NORVIK_TEST_UNSET_VARIABLE"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RunToEnd(NORVIK_SERVER_PROGRAM, c.Arguments, Output("run")), c.Status)
        << c.Arguments[0];
    EXPECT_NE(TextOf(Output("run")).find(c.Says), std::string::npos) << TextOf(Output("run"));
  }
  // A damaged configuration names the file and its backup.
  ASSERT_EQ(Init(), 0);
  std::string bytes = TextOf(ConfigFile());
  bytes[bytes.size() / 2] ^= 0x40;
  std::ofstream(ConfigFile(), std::ios::binary | std::ios::trunc) << bytes;
  EXPECT_EQ(
      RunToEnd(NORVIK_SERVER_PROGRAM, {"--config", ConfigFile(), "--port", "0"}, Output("run")), 1);
  EXPECT_NE(TextOf(Output("run")).find("server.scb"), std::string::npos) << TextOf(Output("run"));
}

TEST_F(ServerProgram, ServesAClientAndStopsOnSigint) {
  ASSERT_EQ(Init(), 0);
  TOSChildProcess server;
  const int32_t port = Start(server, NORVIK_SERVER_PROGRAM);
  ASSERT_NE(port, 0);
  // The client program: logs in and changes its own password.
  std::ofstream(Path() + "new.txt") << "second pw\n";
  EXPECT_EQ(RunToEnd(NORVIK_CLIENT_PROGRAM,
                     {"--user", "admin", "--port", std::to_string(port), "--password-env",
                      kPasswordVariable, "--new-password-file", Path() + "new.txt"},
                     Output("client"), {std::string(kPasswordVariable) + "=" + kPassword}),
            0)
      << TextOf(Output("client"));
  EXPECT_NE(TextOf(Output("client"))
                .find("Logged in to 127.0.0.1 port " + std::to_string(port) + " as admin"),
            std::string::npos);
  EXPECT_EQ(RunToEnd(NORVIK_CLIENT_PROGRAM,
                     {"--user", "admin", "--port", std::to_string(port), "--password-env",
                      kPasswordVariable},
                     Output("client"), {std::string(kPasswordVariable) + "=" + kPassword}),
            1);
  auto client = Client(port, "second pw");
  ASSERT_TRUE(server.Signal(SIGINT));
  int status = -1;
  ASSERT_TRUE(server.Wait(kProgramMilliseconds, status));
  EXPECT_EQ(status, 0) << TextOf(Output("server"));
  const std::string log = TextOf(LogFile());
  for (const char* text : {"Login", "Invalid login", "Stopping on SIGINT", "Server stopped"}) {
    EXPECT_NE(log.find(text), std::string::npos) << text;
  }
  // Written to the standard error as well; never a password.
  EXPECT_NE(TextOf(Output("server")).find("Server stopped"), std::string::npos);
  for (const char* secret : {kPassword, "second pw"}) {
    EXPECT_EQ(log.find(secret), std::string::npos);
  }
  // The administration port stayed closed: there is no encryption password.
  EXPECT_EQ(log.find("Admin server listening"), std::string::npos);
  EXPECT_TRUE(ConnectionLost(*client));
}

TEST_F(ServerProgram, SigtermWithFiftyClientsLeavesEveryTableConsistent) {
  constexpr int kWriters = 5;
  const TTableStructure structure = testing::Structure({testing::Field("N", 6)});
  for (int i = 1; i <= kWriters; ++i) Create("Held" + std::to_string(i), structure);
  Create("Written", structure);
  ASSERT_EQ(Init(), 0);
  TOSChildProcess server;
  const int32_t port =
      Start(server, NORVIK_SERVER_TEST_HOST, {"--test-writes", Path(), std::to_string(kWriters)});
  ASSERT_NE(port, 0);
  std::vector<std::unique_ptr<TTcpRequestChannel>> clients;
  for (int i = 0; i < 50; ++i) clients.push_back(Client(port));
  ASSERT_TRUE(WaitForLog("Test writes done")) << TextOf(Output("server"));
  // One changes its password: the configuration holds it after the stop.
  {
    TRemoteRequest change(*clients.back(), REQUEST_MODIFYUSERPASSWORD);
    change.PackString("admin");
    change.PackString("changed pw");
    change.PackString(kPassword);
    change.Exchange();
  }
  ASSERT_TRUE(server.Signal(SIGTERM));
  int status = -1;
  ASSERT_TRUE(server.Wait(kProgramMilliseconds, status));
  EXPECT_EQ(status, 0) << TextOf(Output("server"));
  EXPECT_TRUE(WaitForLog("Server stopped"));
  EXPECT_NE(TextOf(LogFile()).find("Stopping on SIGTERM"), std::string::npos);
  // Every table opens and verifies; the open transactions were rolled back, the writes made
  // outside one are there.
  for (int i = 0; i <= kWriters; ++i) {
    const std::string table = i == 0 ? "Written" : "Held" + std::to_string(i);
    TDataCursor* cursor = NewCursor(table);
    EXPECT_TRUE(cursor->RepairTable(true, false, false, false, false, false)) << table;
    cursor->OpenCursor();
    EXPECT_EQ(cursor->GetRecordCount(), i == 0 ? kWriters : 0) << table;
    delete cursor;
  }
  TConfiguration configuration(ConfigFile(), "");
  configuration.ReadFromFile();
  EXPECT_TRUE(configuration.LoginUser("admin", "changed pw"));
  // The clients' connections are gone.
  EXPECT_TRUE(ConnectionLost(*clients.front()));
}

}  // namespace
}  // namespace norvik

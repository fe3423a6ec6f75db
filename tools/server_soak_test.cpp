// Client processes (norvik_soak) killed with SIGKILL in the middle of their work against a real
// server on 127.0.0.1: during a SQL statement, a write inside a transaction, a backup and a
// callback wait. Each time the server lets the dead client's locks go within the grace period
// and another user writes the same tables; afterwards the server holds no more threads and
// connections than before and the tables verify.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "engine/cursor/data_cursor.h"
#include "engine/library/os_sockets.h"
#include "engine/library/os_sync.h"
#include "engine/remote/server_testutil.h"
#include "engine/storage/data_directory.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/engine_instance.h"

extern char** environ;

namespace norvik {
namespace {

using testing::RaisedCode;

// A norvik_soak process whose standard output the test reads.
class TSoakProcess {
 public:
  explicit TSoakProcess(const std::vector<std::string>& arguments) {
    int out[2];
    if (::pipe(out) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::vector<std::string> all = {NORVIK_SOAK_PROGRAM};
    all.insert(all.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& argument : all) argv.push_back(argument.data());
    argv.push_back(nullptr);
    if (posix_spawn(&FPid, NORVIK_SOAK_PROGRAM, &actions, nullptr, argv.data(), environ) != 0) {
      FPid = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    FOutput = out[0];
  }
  ~TSoakProcess() {
    Kill();
    if (FOutput >= 0) ::close(FOutput);
  }
  TSoakProcess(const TSoakProcess&) = delete;
  TSoakProcess& operator=(const TSoakProcess&) = delete;

  // True once the process wrote "ready" (waits up to Milliseconds).
  bool WaitUntilReady(int64_t milliseconds) {
    const int64_t deadline = OSDeadlineAfter(milliseconds);
    std::string text;
    while (text.find("ready\n") == std::string::npos) {
      const int64_t left = deadline - OSNowMilliseconds();
      pollfd waiting{FOutput, POLLIN, 0};
      if (left <= 0 || ::poll(&waiting, 1, static_cast<int>(left)) <= 0) return false;
      char bytes[256];
      const ssize_t read = ::read(FOutput, bytes, sizeof bytes);
      if (read <= 0) return false;
      text.append(bytes, static_cast<size_t>(read));
    }
    return true;
  }
  // The exit status once the process ended by itself (-1 when it did not).
  int Wait() {
    int status = 0;
    if (FPid <= 0 || ::waitpid(FPid, &status, 0) != FPid) return -1;
    FPid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  void Kill() {
    if (FPid <= 0) return;
    ::kill(FPid, SIGKILL);
    ::waitpid(FPid, nullptr, 0);
    FPid = -1;
  }

 private:
  pid_t FPid = -1;
  int FOutput = -1;
};

int32_t ProcessThreads() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("Threads:", 0) == 0) return std::stoi(line.substr(8));
  }
  return -1;
}

// The process's descriptors other than table files below Folder (closed tables' files stay open
// for a later open, in a bounded cache) and the engine's asynchronous I/O rings.
int32_t OtherDescriptors(const std::string& folder) {
  int32_t count = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    const std::string target = std::filesystem::read_symlink(entry.path(), error).string();
    if (target.rfind(folder, 0) != 0 && target != "anon_inode:[io_uring]") ++count;
  }
  return count;
}

class KilledClients : public testing::TServerTest {
 protected:
  void SetUp() override {
    TServerTest::SetUp();
    ::setenv("NORVIK_SOAK_TEST_PASSWORD", testing::kUserPassword, 1);
  }

  std::vector<std::string> Victim(const std::string& what) const {
    return {"victim",
            "--what",
            what,
            "--port",
            std::to_string(Server().GetMainPort()),
            "--user",
            testing::kUser,
            "--password-env",
            "NORVIK_SOAK_TEST_PASSWORD",
            "--client",
            "7"};
  }
  const TDataServer& Server() const { return *FServer; }

  // Another user writes T0 and Big in one transaction: true once it could (within Milliseconds).
  bool AnotherUserWrites(int64_t milliseconds) {
    TDataCursor* other = NewForeignCursor("T0");
    other->OpenCursor();
    TDataDirectory& database = other->GetDataDirectory();
    const uint16_t retries = DataEngine().FTransLockRetries;
    DataEngine().FTransLockRetries = 1;
    bool wrote = false;
    for (const int64_t deadline = OSDeadlineAfter(milliseconds);
         !wrote && OSNowMilliseconds() < deadline; OSSleep(50)) {
      if (RaisedCode([&] { database.StartTransaction(false, {"T0", "Big"}); }) != 0) continue;
      std::vector<uint8_t> record = testing::EmptyRecord(*other);
      testing::PutInteger(*other, record, 1, 99);
      testing::PutInteger(*other, record, 2, ++FWrites);
      other->AppendRecord(record.data(), true);
      database.CommitTransaction(false, true, false);
      wrote = true;
    }
    DataEngine().FTransLockRetries = retries;
    delete other;
    return wrote;
  }

  int32_t FWrites = 0;
};

TEST_F(KilledClients, LeaveNoLocksThreadsOrConnectionsAndTheTablesVerify) {
  ASSERT_EQ(
      TSoakProcess({"setup", "--folder", Path(), "--tables", "1", "--big-records", "1000"}).Wait(),
      0);
  const std::string backups = FPrivateDirectory.string() + "/backups";
  std::filesystem::create_directories(backups + "/Soak");
  StartServer([&](TServerSettings& settings, TConfigurationData& data) {
    settings.MainThreadCacheSize = 0;
    settings.BackupRoot = backups;
    data.Databases = {
        {.Name = "Soak", .Path = Path(), .Users = {{testing::kUser, ADMINISTRATOR_RIGHTS}}}};
  });
  // A first client that works a moment and logs out, so that what follows is compared with a
  // server that has served one.
  ASSERT_EQ(TSoakProcess({"load", "--seconds", "0", "--tables", "1", "--port",
                          std::to_string(Server().GetMainPort()), "--user", testing::kUser,
                          "--password-env", "NORVIK_SOAK_TEST_PASSWORD"})
                .Wait(),
            0);
  const auto settled = [&](int32_t threads, int32_t descriptors) {
    for (int i = 0; i < 200; ++i) {
      if (Server().GetServerConnectedSessionCount() == 0 && ProcessThreads() <= threads &&
          OtherDescriptors(Path()) <= descriptors) {
        return true;
      }
      OSSleep(50);
    }
    return false;
  };
  ASSERT_TRUE(settled(1 << 20, 1 << 20));
  const int32_t threads = ProcessThreads();
  const int32_t descriptors = OtherDescriptors(Path());

  std::mt19937 random(91);
  for (const char* what : {"sql", "write", "backup", "callback"}) {
    SCOPED_TRACE(what);
    TSoakProcess victim(Victim(what));
    ASSERT_TRUE(victim.WaitUntilReady(30000));
    OSSleep(random() % 150);
    victim.Kill();
    // The grace period is a second; the other user's wait is bounded well beyond it.
    EXPECT_TRUE(AnotherUserWrites(10000));
  }
  EXPECT_TRUE(settled(threads, descriptors))
      << "threads " << ProcessThreads() << " (" << threads << " before), descriptors "
      << OtherDescriptors(Path()) << " (" << descriptors << " before)";
  StopServer();
  for (const char* table : {"T0", "Big", "Blobs"}) {
    TDataCursor* cursor = NewCursor(table, true);
    EXPECT_TRUE(cursor->RepairTable(true, false, false, false, false, false)) << table;
    delete cursor;
  }
  TDataCursor* written = NewCursor("T0", false);
  written->OpenCursor();
  // The warm-up's and the kills' other-user writes, nothing of the killed clients.
  EXPECT_EQ(written->GetRecordCount(), FWrites);
  delete written;
}

}  // namespace
}  // namespace norvik

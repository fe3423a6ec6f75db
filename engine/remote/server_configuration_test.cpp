#include "engine/remote/server_configuration.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "engine/library/os_fault_system.h"
#include "engine/library/password_hash.h"

namespace norvik {
namespace {

namespace fs = std::filesystem;

std::vector<uint8_t> ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

class ServerConfiguration : public ::testing::Test {
 protected:
  void SetUp() override {
    FDirectory = fs::temp_directory_path() /
                 ("norvik-config-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(FDirectory);
    fs::create_directories(FDirectory);
  }
  void TearDown() override { fs::remove_all(FDirectory); }

  std::string File() const { return (FDirectory / "server.scf").string(); }
  std::string Backup() const { return (FDirectory / "server.scb").string(); }

  // A configuration with an administrator and a user whose passwords hash quickly.
  TConfigurationData Starting() const {
    TConfigurationData data;
    data.AuthorizedAddresses = {"127.*", "10.*"};
    data.BlockedAddresses = {"10.1.*"};
    data.TemporaryDirectory = (FDirectory / "temp").string();
    data.Users = {{.Name = "Root",
                   .Password = HashPassword("root pw", kMinPasswordIterations),
                   .Administrator = true},
                  {.Name = "ann",
                   .Password = HashPassword("ann pw", kMinPasswordIterations),
                   .MaxConnections = 2}};
    return data;
  }

  fs::path FDirectory;
};

TEST_F(ServerConfiguration, AddressesRightsAndLogins) {
  TConfiguration config(File(), "");
  config.CreateFile(Starting());
  // Addresses: an allowed pattern and no blocked one.
  EXPECT_TRUE(config.CheckIPAddress("127.0.0.1"));
  EXPECT_TRUE(config.CheckIPAddress("10.2.3.4"));
  EXPECT_FALSE(config.CheckIPAddress("10.1.2.3"));
  EXPECT_FALSE(config.CheckIPAddress("192.168.1.1"));
  // Logins compare the password exactly; user names ignore case.
  EXPECT_TRUE(config.LoginUser("ANN", "ann pw"));
  EXPECT_FALSE(config.LoginUser("ann", "ANN PW"));
  EXPECT_FALSE(config.LoginUser("nobody", ""));
  // Connections per user: two, then no more until one goes.
  EXPECT_TRUE(config.CheckUserMaxConnections("ann"));
  EXPECT_TRUE(config.CheckUserMaxConnections("Ann"));
  EXPECT_FALSE(config.CheckUserMaxConnections("ann"));
  config.DisconnectUser("ann");
  EXPECT_TRUE(config.CheckUserMaxConnections("ann"));
  // Rights: the first matching pattern in sorted order; administrators hold every right.
  bool directoryError = false;
  ASSERT_TRUE(config.AddDatabase("Shop", "", (FDirectory / "shop").string(), directoryError));
  EXPECT_TRUE(fs::is_directory(FDirectory / "shop"));
  ASSERT_TRUE(config.AddDatabaseUser("Shop", "a*", 1 | 2));
  ASSERT_TRUE(config.AddDatabaseUser("Shop", "*", 1));
  EXPECT_FALSE(config.AddDatabaseUser("shop", "A*", 4));  // the same pattern
  EXPECT_EQ(config.GetDatabaseRights("ann", "Shop"), 1);  // "*" sorts before "a*"
  EXPECT_EQ(config.GetDatabaseRights("Root", "Shop"), ADMINISTRATOR_RIGHTS);
  EXPECT_EQ(config.GetDatabaseRights("Root", "missing"), ADMINISTRATOR_RIGHTS);
  EXPECT_EQ(config.GetDatabaseRights("ann", "missing"), 0);
  std::string path;
  EXPECT_TRUE(config.CheckForDatabase("ann", "SHOP", path));
  EXPECT_EQ(fs::path(path), FDirectory / "shop");
  ASSERT_TRUE(config.ModifyDatabaseUser("Shop", "*", 0));
  EXPECT_FALSE(config.CheckForDatabase("ann", "Shop", path));
  EXPECT_EQ(config.GetDatabaseList("ann", true), std::vector<std::string>{});
  EXPECT_EQ(config.GetDatabaseList("Root", true), std::vector<std::string>{"Shop"});
  // A directory that cannot be made.
  std::ofstream(FDirectory / "plain") << "x";
  EXPECT_FALSE(
      config.AddDatabase("Bad", "", (FDirectory / "plain" / "below").string(), directoryError));
  EXPECT_TRUE(directoryError);
  EXPECT_TRUE(config.AddDatabase("NoPath", "", "", directoryError));
  // Procedures: execute right or administrator.
  ASSERT_TRUE(config.AddProcedure("Tidy", "tidies"));
  ASSERT_TRUE(config.AddProcedureUser("Tidy", "ann", PROCEDURE_EXECUTE_RIGHT));
  EXPECT_TRUE(config.CheckForProcedure("ann", "tidy"));
  EXPECT_TRUE(config.CheckForProcedure("Root", "Tidy"));
  EXPECT_FALSE(config.CheckForProcedure("bob", "Tidy"));
}

TEST_F(ServerConfiguration, PasswordsAreKeptHashedAndNeverHandedOut) {
  TConfiguration config(File(), "", {}, kMinPasswordIterations);
  config.CreateFile(Starting());
  ASSERT_TRUE(config.AddUser("bob", "bob pw", "", false, 5));
  EXPECT_FALSE(config.AddUser("BOB", "other", "", false, 5));
  std::string password = "x", description;
  bool administrator = true;
  uint16_t connections = 0;
  ASSERT_TRUE(config.GetUser("Bob", password, description, administrator, connections));
  EXPECT_EQ(password, "");
  EXPECT_FALSE(administrator);
  EXPECT_EQ(connections, 5);
  // The file holds a hash, not the password.
  const std::vector<uint8_t> file = ReadBytes(File());
  EXPECT_EQ(std::search(file.begin(), file.end(), std::begin("bob pw"), std::end("bob pw") - 1),
            file.end());
  // A user's own change needs the present password.
  EXPECT_FALSE(config.ChangeUserPassword("bob", "wrong", "new pw"));
  EXPECT_TRUE(config.LoginUser("bob", "bob pw"));
  EXPECT_TRUE(config.ChangeUserPassword("bob", "bob pw", "new pw"));
  EXPECT_TRUE(config.LoginUser("bob", "new pw"));
  EXPECT_FALSE(config.LoginUser("bob", "bob pw"));
}

TEST_F(ServerConfiguration, SavesAtomicallyAndKeepsTheLastGoodCopyAsBackup) {
  {
    TConfiguration config(File(), "");
    config.CreateFile(Starting());
    EXPECT_FALSE(fs::exists(Backup()));
    const std::vector<uint8_t> first = ReadBytes(File());
    ASSERT_TRUE(config.AddProcedure("P1", ""));
    EXPECT_EQ(ReadBytes(Backup()), first);  // the file as it was before the save
    EXPECT_FALSE(fs::exists(File() + ".new"));
    EXPECT_EQ(fs::status(File()).permissions() & fs::perms::others_all, fs::perms::none);
  }
  // Read back, everything is there.
  TConfiguration again(File(), "");
  again.ReadFromFile();
  EXPECT_EQ(again.GetAllProcedureList(), std::vector<std::string>{"P1"});

  // The file damaged on disk: the next save does not make the damage the backup.
  const std::vector<uint8_t> goodBackup = ReadBytes(Backup());
  {
    std::fstream damage(File(), std::ios::in | std::ios::out | std::ios::binary);
    damage.seekp(10);
    damage.put('\x55');
  }
  ASSERT_TRUE(again.AddProcedure("P2", ""));
  EXPECT_EQ(ReadBytes(Backup()), goodBackup);
  TConfiguration third(File(), "");
  third.ReadFromFile();
  EXPECT_EQ(third.GetAllProcedureList(), (std::vector<std::string>{"P1", "P2"}));

  // A save that fails leaves the file as it was, logs why, and the change waits in memory.
  std::string logged;
  TConfiguration failing(File(), "", [&](const std::string& text) { logged = text; });
  failing.ReadFromFile();
  const std::vector<uint8_t> before = ReadBytes(File());
  {
    TFaultOSSystem faults;
    faults.FailAfter(TOSCall::Flush, 0, EIO);
    TScopedOSSystem use(faults);
    ASSERT_TRUE(failing.AddProcedure("P3", ""));
  }
  EXPECT_NE(logged.find("Server could not save configuration file to disk - "), std::string::npos);
  EXPECT_EQ(ReadBytes(File()), before);
  EXPECT_TRUE(failing.WriteToFile());  // written once the disk takes it
  TConfiguration fourth(File(), "");
  fourth.ReadFromFile();
  EXPECT_EQ(fourth.GetAllProcedureList().size(), 3u);
}

// A server that dies in the middle of a save (the fault stops the save at that call, and
// nothing after it runs, as nothing runs in a killed process) starts again with the
// configuration as it was before the save: never a damaged file, never the defaults.
TEST_F(ServerConfiguration, ASaveCutShortAtAnyStepLeavesTheOldConfiguration) {
  struct TCut {
    TOSCall Call;
    int64_t Successes;
  };
  // The new file's write and flush, the backup's write, and the two renames (the backup's,
  // then the file's).
  const TCut cuts[] = {{TOSCall::Write, 0}, {TOSCall::Flush, 0},  {TOSCall::Write, 1},
                       {TOSCall::Flush, 1}, {TOSCall::Rename, 0}, {TOSCall::Rename, 1}};
  for (const TCut& cut : cuts) {
    SCOPED_TRACE(std::to_string(static_cast<int>(cut.Call)) + " after " +
                 std::to_string(cut.Successes));
    fs::remove_all(FDirectory);
    fs::create_directories(FDirectory);
    {
      TConfiguration config(File(), "");
      config.CreateFile(Starting());
      ASSERT_TRUE(config.AddProcedure("Old", ""));
    }
    {
      std::string logged;
      TConfiguration dying(File(), "", [&](const std::string& text) { logged = text; });
      dying.ReadFromFile();
      TFaultOSSystem faults;
      faults.FailAfter(cut.Call, cut.Successes, EIO);
      TScopedOSSystem use(faults);
      ASSERT_TRUE(dying.AddProcedure("New", ""));
      EXPECT_NE(logged, "");  // the save did stop there
    }
    // What a half-written new file of the killed process left does not count either.
    std::ofstream(File() + ".new", std::ios::binary) << "half";
    TConfiguration restarted(File(), "");
    restarted.ReadFromFile();
    EXPECT_EQ(restarted.GetAllProcedureList(), std::vector<std::string>{"Old"});
    EXPECT_EQ(restarted.GetUserList().size(), 2u);
    // And the next save goes through.
    ASSERT_TRUE(restarted.AddProcedure("Next", ""));
    TConfiguration again(File(), "");
    again.ReadFromFile();
    EXPECT_EQ(again.GetAllProcedureList(), (std::vector<std::string>{"Next", "Old"}));
  }
}

TEST_F(ServerConfiguration, ADamagedOrMissingFileNamesTheFileAndItsBackup) {
  TConfiguration missing(File(), "");
  try {
    missing.ReadFromFile();
    FAIL() << "read";
  } catch (const EConfigurationError& e) {
    EXPECT_NE(std::string(e.what()).find(File()), std::string::npos);
    EXPECT_NE(std::string(e.what()).find("--init"), std::string::npos);
  }
  {
    TConfiguration config(File(), "");
    config.CreateFile(Starting());
  }
  fs::resize_file(File(), fs::file_size(File()) - 5);
  TConfiguration damaged(File(), "");
  try {
    damaged.ReadFromFile();
    FAIL() << "read";
  } catch (const EConfigurationError& e) {
    EXPECT_NE(std::string(e.what()).find("damaged"), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find(Backup()), std::string::npos) << e.what();
  }
  // Nothing was taken from it: no user can log in.
  EXPECT_FALSE(damaged.LoginUser("ann", "ann pw"));
  EXPECT_THROW(TConfiguration(File(), "").CreateFile(Starting()), EConfigurationError);
}

TEST_F(ServerConfiguration, PlainPasswordsOfAnOlderFileAreHashedOnLoad) {
  TConfigurationData data = Starting();
  data.Users[1].Password = "ann pw";  // as an older server kept it
  {
    std::vector<uint8_t> bytes = EncodeConfigurationFile(data, nullptr);
    std::ofstream(File(), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
  }
  TConfiguration config(File(), "", {}, kMinPasswordIterations);
  config.ReadFromFile();
  EXPECT_TRUE(config.LoginUser("ann", "ann pw"));
  const TDecodedConfiguration saved = DecodeConfigurationFile(ReadBytes(File()), nullptr);
  EXPECT_FALSE(saved.HasPlainPasswords);
  EXPECT_TRUE(IsPasswordHash(saved.Data.Users[0].Password));
}

TEST_F(ServerConfiguration, EncipheredWithItsPassword) {
  {
    TConfiguration config(File(), "config secret");
    config.CreateFile(Starting());
  }
  TConfiguration right(File(), "config secret");
  right.ReadFromFile();
  EXPECT_EQ(right.GetUserList(), (std::vector<std::string>{"ann", "Root"}));
  EXPECT_THROW(TConfiguration(File(), "other").ReadFromFile(), EConfigurationError);
  EXPECT_THROW(TConfiguration(File(), "").ReadFromFile(), EConfigurationError);
}

TEST_F(ServerConfiguration, EventsKeepTheirLastRunAndRunStarts) {
  TConfiguration config(File(), "");
  config.CreateFile(Starting());
  TConfigEvent event{.Name = "Nightly", .RunType = 2, .StartTime = 0.5, .LastRun = 99};
  ASSERT_TRUE(config.AddEvent(event));
  EXPECT_FALSE(config.AddEvent(event));
  bool inProgress = true;
  TConfigEvent read;
  ASSERT_TRUE(config.GetEvent("nightly", read, inProgress));
  EXPECT_EQ(read.LastRun, 0);  // a new event never ran
  EXPECT_FALSE(inProgress);
  ASSERT_TRUE(config.ModifyEventInProgress("Nightly", true));
  ASSERT_TRUE(config.GetEvent("Nightly", read, inProgress));
  EXPECT_TRUE(inProgress);
  ASSERT_TRUE(config.ModifyEventLastRun("Nightly"));
  ASSERT_TRUE(config.GetEvent("Nightly", read, inProgress));
  // A daily run's start is noon of today or yesterday.
  EXPECT_DOUBLE_EQ(read.LastRun - static_cast<int64_t>(read.LastRun), 0.5);
  event.Description = "changed";
  ASSERT_TRUE(config.ModifyEvent(event));
  TConfigEvent changed;
  ASSERT_TRUE(config.GetEvent("Nightly", changed, inProgress));
  EXPECT_EQ(changed.Description, "changed");
  EXPECT_EQ(changed.LastRun, read.LastRun);
}

}  // namespace
}  // namespace norvik

// The server's requests on databases as a whole, end to end: an engine session of this
// process, remote, talks to a real server on 127.0.0.1 (server_testutil.h).

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine/cursor/data_cursor.h"
#include "engine/library/os_sync.h"
#include "engine/library/os_system.h"
#include "engine/library/request_codes.h"
#include "engine/remote/server_requests.h"
#include "engine/remote/server_testutil.h"
#include "engine/storage/data_directory.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/data_session.h"
#include "engine/storage/remote_request.h"

namespace norvik {
namespace {

using testing::kAdministrator;
using testing::kAdministratorPassword;
using testing::kUser;
using testing::RaisedCode;

class ServerDatabases : public testing::TServerTest {
 protected:
  void SetUp() override {
    TServerTest::SetUp();
    Create("Items", testing::Structure({testing::Field("N", 6)}));
    Create("Other", testing::Structure({testing::Field("N", 6)}));
  }

  // A server with the database "Db" (this test's folder) and backups below Backups().
  void Start(int32_t rights = ADMINISTRATOR_RIGHTS) {
    StartServer([&](TServerSettings& settings, TConfigurationData& data) {
      settings.BackupRoot = Backups();
      data.Databases = {testing::TestDatabase(Path(), rights)};
    });
  }
  std::string Backups() const { return FPrivateDirectory.string() + "/backups"; }

  // Appends a record with N = Value through the server session's own directory of the
  // remote database (the cursor requests have a later step of their own).
  void WriteOnServer(TDataSession& client, TDataDirectory& database, int32_t value) {
    const uint32_t session = static_cast<uint32_t>(ChannelOf(client).GetRemoteID());
    ASSERT_TRUE(Server().WithServerSession(session, [&](TServerSession& served) {
      TDataDirectory& directory =
          served.Databases().Find(static_cast<uint32_t>(database.GetRemoteID()));
      auto cursor = std::make_unique<TDataCursor>(&directory);
      cursor->SetTableName("Items");
      cursor->OpenCursor();
      std::vector<uint8_t> record = testing::EmptyRecord(*cursor);
      testing::PutInteger(*cursor, record, 1, value);
      cursor->AppendRecord(record.data(), false);
    }));
  }

  int64_t LocalCount(const std::string& table = "Items") {
    TDataCursor* cursor = NewCursor(table, false);
    cursor->OpenCursor();
    const int64_t count = cursor->GetRecordCount();
    delete cursor;
    return count;
  }

  // True when Call failed with the server's refusal of rights (11288) in its log line (backup
  // and restore never raise: a failure is a log line and false).
  static bool Refused(TDataDirectory& db, const std::function<bool()>& call) {
    std::string line;
    db.SetLogCallback(nullptr, [&](TClientObject*, const std::string& text) {
      line = text;
      return true;
    });
    const bool result = call();
    db.SetLogCallback(nullptr, {});
    return !result && line.find("11288") != std::string::npos;
  }

  // Sends one request of the caller's and returns the server's answer code.
  static TErrorCode Request(TDataSession& session, TRequestCode code,
                            const std::function<void(TRemoteRequest&)>& pack,
                            const std::function<void(TRemoteRequest&)>& read = {}) {
    return RaisedCode([&] {
      TRemoteRequest request(session.Channel(), code);
      if (pack) pack(request);
      request.Exchange();
      if (read) read(request);
    });
  }
};

TEST_F(ServerDatabases, OpenListAndCloseThroughTheServer) {
  Start();
  TDataSession* remote = RemoteSession();
  TDataDirectory* db = remote->OpenDataDirectory("Db", "", false, false, false);
  ASSERT_NE(db, nullptr);
  EXPECT_NE(db->GetRemoteID(), 0);
  EXPECT_FALSE(db->GetReadOnly());
  std::vector<std::string> names;
  db->ListTableNames(names);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Items", "Other"}));
  EXPECT_TRUE(db->DataTableExists("Items", false, false));
  EXPECT_FALSE(db->DataTableExists("Nothing", false, false));
  // A name that is not a bare table name finds nothing, even where a table is.
  EXPECT_FALSE(
      db->DataTableExists("../" + FDirectory.filename().string() + "/Items", false, false));

  // A second open of the same database in one server session is the same handle, one use
  // more; the last close forgets the handle.
  const int32_t handle = db->GetRemoteID();
  int32_t again = 0;
  EXPECT_EQ(Request(
                *remote, REQUEST_OPENDATADIR,
                [](TRemoteRequest& r) {
                  r.PackString("db");
                  r.PackBool(false);
                },
                [&](TRemoteRequest& r) { again = r.UnpackInt32(); }),
            0);
  EXPECT_EQ(again, handle);
  auto close = [&] {
    return Request(*remote, REQUEST_CLOSEDATADIR, [&](TRemoteRequest& r) { r.PackInt32(handle); });
  };
  EXPECT_EQ(close(), 0);
  EXPECT_EQ(close(), 0);
  EXPECT_EQ(close(), NORVIK_REMOTEINVREQUEST);
  auto list = [&](int32_t value) {
    return Request(*remote, REQUEST_GETTABLENAMES, [&](TRemoteRequest& r) { r.PackInt32(value); });
  };
  EXPECT_EQ(list(handle), NORVIK_REMOTEINVREQUEST);
  EXPECT_EQ(list(0), NORVIK_REMOTEINVREQUEST);

  // Unknown databases, and databases the user may not read, are one answer.
  TErrorArgs names11294;
  EXPECT_EQ(RaisedCode([&] { remote->OpenDataDirectory("Nowhere", "", false, false, false); },
                       &names11294),
            NORVIK_REMOTENODB);
  EXPECT_EQ(names11294.DatabaseName, "Nowhere");
}

TEST_F(ServerDatabases, AUserWithoutReadRightsCannotOpen) {
  Start(1 << INSERT_RIGHT);
  TDataSession* remote = RemoteSession();
  EXPECT_EQ(RaisedCode([&] { remote->OpenDataDirectory("Db", "", false, false, false); }),
            NORVIK_REMOTENODB);
  // Another session's handle is not this session's.
  TDataSession* admin = RemoteSession(kAdministrator, kAdministratorPassword);
  TDataDirectory* db = admin->OpenDataDirectory("Db", "", false, false, false);
  EXPECT_EQ(Request(*remote, REQUEST_GETTABLENAMES,
                    [&](TRemoteRequest& r) { r.PackInt32(db->GetRemoteID()); }),
            NORVIK_REMOTEINVREQUEST);
}

TEST_F(ServerDatabases, EachSessionHasItsOwnMemoryDatabaseInAnyCase) {
  Start();
  TDataSession* a = RemoteSession();
  TDataSession* b = RemoteSession();
  TDataDirectory* memoryA = a->OpenDataDirectory("memory", "", false, false, false);
  TDataDirectory* memoryB = b->OpenDataDirectory("MEMORY", "", false, false, false);
  std::string pathA, pathB;
  for (auto [client, database, path] : {std::tuple{a, memoryA, &pathA}, {b, memoryB, &pathB}}) {
    const uint32_t session = static_cast<uint32_t>(ChannelOf(*client).GetRemoteID());
    ASSERT_TRUE(Server().WithServerSession(
        session, [&, database = database, path = path](TServerSession& served) {
          TDataDirectory& directory =
              served.Databases().Find(static_cast<uint32_t>(database->GetRemoteID()));
          EXPECT_TRUE(directory.GetInMemory());
          EXPECT_EQ(directory.GetServerRights(), ADMINISTRATOR_RIGHTS);
          *path = directory.GetDirectory();
          EXPECT_NE(path->find(ServerMemoryPath(session)), std::string::npos) << *path;
        }));
  }
  EXPECT_NE(pathA, pathB);
}

TEST_F(ServerDatabases, ARolledBackTransactionLeavesNothingACommittedOneStays) {
  Start();
  TDataSession* remote = RemoteSession();
  TDataDirectory* db = remote->OpenDataDirectory("Db", "", false, false, false);
  db->StartTransaction(false, {});
  WriteOnServer(*remote, *db, 1);
  db->RollbackTransaction(false);
  EXPECT_EQ(LocalCount(), 0);

  // Restricted to one table: only that one takes part.
  db->StartTransaction(false, {"Items"});
  const uint32_t session = static_cast<uint32_t>(ChannelOf(*remote).GetRemoteID());
  ASSERT_TRUE(Server().WithServerSession(session, [&](TServerSession& served) {
    EXPECT_TRUE(
        served.Databases().Find(static_cast<uint32_t>(db->GetRemoteID())).GetInTransaction());
  }));
  WriteOnServer(*remote, *db, 2);
  db->CommitTransaction(false, false, false);  // release-locks false still ends it
  EXPECT_EQ(LocalCount(), 1);
  db->StartTransaction(false, {});
  db->CommitTransaction(false, true, false);
}

TEST_F(ServerDatabases, ADroppedConnectionRollsTheTransactionBack) {
  Start();
  TDataSession* remote = RemoteSession();
  TDataDirectory* db = remote->OpenDataDirectory("Db", "", false, false, false);
  db->StartTransaction(false, {});
  WriteOnServer(*remote, *db, 7);
  auto exclusiveCount = [&](int64_t& count) {
    return RaisedCode([&] {
      std::unique_ptr<TDataCursor> cursor(NewCursor("Items", true));
      cursor->OpenCursor();
      count = cursor->GetRecordCount();
    });
  };
  int64_t count = -1;
  EXPECT_NE(exclusiveCount(count), 0);  // the server's session holds the table
  ChannelOf(*remote).Disconnect();      // the connection is gone, no logout
  // Within the grace period (1 s in the tests) the server rolls back and lets the table go.
  TErrorCode code = 1;
  for (int i = 0; i < 250 && code != 0; ++i) {
    OSSleep(20);
    code = exclusiveCount(count);
  }
  EXPECT_EQ(code, 0);
  EXPECT_EQ(count, 0);
}

TEST_F(ServerDatabases, BackupAndRestoreStayInsideTheBackupRoot) {
  Start();
  TDataSession* remote = RemoteSession();
  TDataDirectory* db = remote->OpenDataDirectory("Db", "", false, false, false);
  WriteOnServer(*remote, *db, 1);
  WriteOnServer(*remote, *db, 2);

  int progress = 0;
  std::vector<std::string> log;
  db->SetSteppedProgressCallback(nullptr, [&](TClientObject*, const std::string&, uint16_t) {
    ++progress;
    return true;
  });
  db->SetLogCallback(nullptr, [&](TClientObject*, const std::string& line) {
    log.push_back(line);
    return true;
  });
  ASSERT_TRUE(db->Backup("first.nbk", "two records", 6, {"Items"}, true, true));
  EXPECT_TRUE(std::filesystem::exists(Backups() + "/Db/first.nbk"));
  EXPECT_GT(progress, 0);
  EXPECT_FALSE(log.empty());
  // Without the flags nothing is relayed: the callbacks went with the request that asked.
  progress = 0;
  log.clear();
  ASSERT_TRUE(db->Backup("second.nbk", "", 0, {"Items"}, false, false));
  EXPECT_EQ(progress, 0);
  EXPECT_TRUE(log.empty());

  std::string description;
  TDateTime when = 0;
  std::vector<std::string> tables;
  ASSERT_TRUE(db->BackupInfo("first.nbk", description, when, tables));
  EXPECT_EQ(description, "two records");
  EXPECT_GT(when, 0);
  EXPECT_EQ(tables, (std::vector<std::string>{"Items"}));
  // Not a backup: false with nothing.
  std::filesystem::create_directories(Backups() + "/Db/sub");
  {
    std::FILE* junk = std::fopen((Backups() + "/Db/sub/junk.nbk").c_str(), "wb");
    std::fputs("not a backup at all, just some bytes", junk);
    std::fclose(junk);
  }
  description = "x";
  tables = {"x"};
  when = 1;
  EXPECT_FALSE(db->BackupInfo("sub\\junk.nbk", description, when, tables));
  EXPECT_EQ(description, "");
  EXPECT_EQ(when, 0);
  EXPECT_TRUE(tables.empty());

  // Restore brings the two records back.
  TDataCursor* cursor = NewCursor("Items", true);
  cursor->OpenCursor();
  cursor->EmptyTable();
  delete cursor;
  EXPECT_EQ(LocalCount(), 0);
  ASSERT_TRUE(db->Restore("first.nbk", {"Items"}, false, false));
  EXPECT_EQ(LocalCount(), 2);
  // A failed restore is an answer, not an error.
  EXPECT_FALSE(db->Restore("missing.nbk", {"Items"}, false, false));

  // Names that would leave the database's backup folder.
  const std::string outside = FPrivateDirectory.string() + "/outside";
  std::filesystem::create_directories(outside);
  ASSERT_EQ(::symlink(outside.c_str(), (Backups() + "/Db/escape").c_str()), 0);
  ASSERT_EQ(::symlink((outside + "/x.nbk").c_str(), (Backups() + "/Db/link.nbk").c_str()), 0);
  for (const std::string& name :
       {std::string(""), Backups() + "/Db/first.nbk", std::string("../Db/first.nbk"),
        std::string("sub/../../x.nbk"), std::string("..\\x.nbk"), std::string("C:x.nbk"),
        std::string("a\0b", 3), std::string("escape/x.nbk"), std::string("link.nbk"),
        std::string("./first.nbk"), std::string("nofolder/x.nbk")}) {
    EXPECT_TRUE(Refused(*db, [&] { return db->Backup(name, "", 0, {"Items"}, false, false); }))
        << name;
    EXPECT_TRUE(Refused(*db, [&] { return db->Restore(name, {"Items"}, false, false); })) << name;
  }
  EXPECT_TRUE(std::filesystem::is_empty(outside));
}

// The system as it is, but the first open of a file whose name holds one of Marks runs Swap
// first: a name of the backup folder is swapped for a symbolic link between the server's
// check of the name and its use.
class TSwapOnOpen : public TOSSystem {
 public:
  TSwapOnOpen(std::vector<std::string> marks, std::function<void()> swap)
      : FMarks(std::move(marks)), FSwap(std::move(swap)) {}
  int Open(const char* path, int flags, mode_t mode) override {
    const std::string name(path);
    const bool marked = std::any_of(FMarks.begin(), FMarks.end(), [&](const std::string& mark) {
      return name.find(mark) != std::string::npos;
    });
    if (marked && !FSwapped.exchange(true)) FSwap();
    return TOSSystem::Open(path, flags, mode);
  }
  bool Swapped() const { return FSwapped; }

 private:
  std::vector<std::string> FMarks;
  std::function<void()> FSwap;
  std::atomic<bool> FSwapped{false};
};

TEST_F(ServerDatabases, ALinkSwappedInAfterTheCheckLeadsNowhereElse) {
  namespace fs = std::filesystem;
  Start();
  TDataSession* remote = RemoteSession();
  TDataDirectory* db = remote->OpenDataDirectory("Db", "", false, false, false);
  WriteOnServer(*remote, *db, 1);
  const std::string folder = Backups() + "/Db";
  const std::string outside = FPrivateDirectory.string() + "/outside";
  fs::create_directories(folder + "/sub");
  fs::create_directories(outside);
  // A backup into "sub", whose name becomes a link outside once it was checked: the backup
  // is made in the folder that was checked.
  {
    TSwapOnOpen swap({"/proc/self/fd/", "/Db/sub/"}, [&] {
      fs::rename(folder + "/sub", folder + "/moved");
      fs::create_directory_symlink(outside, folder + "/sub");
    });
    TScopedOSSystem use(swap);
    ASSERT_TRUE(db->Backup("sub/one.nbk", "", 0, {"Items"}, false, false));
    EXPECT_TRUE(swap.Swapped());
  }
  EXPECT_TRUE(fs::is_empty(outside));
  ASSERT_TRUE(fs::exists(folder + "/moved/one.nbk"));
  // A restore of "two.nbk", which becomes a link to another backup outside once it was
  // checked: the file that was checked is restored.
  fs::copy_file(folder + "/moved/one.nbk", outside + "/other.nbk");
  WriteOnServer(*remote, *db, 2);
  ASSERT_TRUE(db->Backup("two.nbk", "", 0, {"Items"}, false, false));
  {
    std::unique_ptr<TDataCursor> cursor(NewCursor("Items", true));
    cursor->OpenCursor();
    cursor->EmptyTable();
  }
  {
    TSwapOnOpen swap({"/proc/self/fd/", "two.nbk"}, [&] {
      fs::rename(folder + "/two.nbk", folder + "/two.old");
      fs::create_symlink(outside + "/other.nbk", folder + "/two.nbk");
    });
    TScopedOSSystem use(swap);
    ASSERT_TRUE(db->Restore("two.nbk", {"Items"}, false, false));
    EXPECT_TRUE(swap.Swapped());
  }
  EXPECT_EQ(LocalCount(), 2);
}

TEST_F(ServerDatabases, BackupAndRestoreNeedTheirRightsAndARoot) {
  Start((1 << READ_RIGHT) | (1 << RESTORE_RIGHT));
  TDataSession* remote = RemoteSession();
  TDataDirectory* db = remote->OpenDataDirectory("Db", "", false, false, false);
  EXPECT_TRUE(Refused(*db, [&] { return db->Backup("b.nbk", "", 0, {}, false, false); }));
  // Allowed, but there is no such file.
  EXPECT_FALSE(Refused(*db, [&] { return db->Restore("b.nbk", {}, false, false); }));
  CloseRemoteSessions();
  StopServer();
  std::filesystem::remove(Path() + "server.scf");
  // Without a backup root nobody backs up or restores.
  StartServer([&](TServerSettings&, TConfigurationData& data) {
    data.Databases = {testing::TestDatabase(Path())};
  });
  remote = RemoteSession();
  db = remote->OpenDataDirectory("Db", "", false, false, false);
  EXPECT_TRUE(Refused(*db, [&] { return db->Backup("b.nbk", "", 0, {}, false, false); }));
  EXPECT_TRUE(Refused(*db, [&] { return db->Restore("b.nbk", {}, false, false); }));
}

TEST_F(ServerDatabases, DatabaseAndProcedureNamesAndOwnRights) {
  StartServer([&](TServerSettings&, TConfigurationData& data) {
    data.Databases = {testing::TestDatabase(Path(), (1 << READ_RIGHT) | (1 << BACKUP_RIGHT)),
                      {.Name = "Hidden", .Path = Path(), .Users = {{"a*", 1}}},
                      {.Name = "Wild", .Path = Path(), .Users = {{"an*", 1}}}};
    data.Procedures = {{.Name = "Run", .Users = {{kUser, 1}}}, {.Name = "Secret"}};
  });
  TDataSession* user = RemoteSession();
  TDataSession* admin = RemoteSession(kAdministrator, kAdministratorPassword);
  auto names = [&](TDataSession& session, TRequestCode code) {
    std::vector<std::string> list;
    EXPECT_EQ(Request(session, code, {},
                      [&](TRemoteRequest& r) {
                        const int32_t count = r.UnpackInt32();
                        for (int32_t i = 0; i < count; ++i) list.push_back(r.UnpackString());
                      }),
              0);
    return list;
  };
  EXPECT_EQ(names(*user, REQUEST_GETDBNAMES), (std::vector<std::string>{"Db", "Hidden", "Wild"}));
  EXPECT_EQ(names(*admin, REQUEST_GETDBNAMES), (std::vector<std::string>{"Db", "Hidden", "Wild"}));
  EXPECT_EQ(names(*user, REQUEST_GETPROCNAMES), (std::vector<std::string>{"Run"}));
  EXPECT_EQ(names(*admin, REQUEST_GETPROCNAMES), (std::vector<std::string>{"Run", "Secret"}));

  auto rights = [&](const std::string& database, const std::string& name, int32_t& value) {
    return Request(
        *user, REQUEST_GETDBUSER,
        [&](TRemoteRequest& r) {
          r.PackString(database);
          r.PackString(name);
        },
        [&](TRemoteRequest& r) { value = r.UnpackInt32(); });
  };
  int32_t value = 0;
  EXPECT_EQ(rights("db", "ANN", value), 0);
  EXPECT_EQ(value, (1 << READ_RIGHT) | (1 << BACKUP_RIGHT));
  EXPECT_EQ(rights("Db", kAdministrator, value), NORVIK_REMOTENODBUSER);  // another user
  EXPECT_EQ(rights("Nowhere", kUser, value), NORVIK_REMOTENODB);
  EXPECT_EQ(rights("Wild", kUser, value), NORVIK_REMOTENODBUSER);  // only through a pattern
}

TEST_F(ServerDatabases, ACountBeyondTheRequestIsRefused) {
  Start();
  TDataSession* remote = RemoteSession();
  TDataDirectory* db = remote->OpenDataDirectory("Db", "", false, false, false);
  EXPECT_EQ(Request(*remote, REQUEST_STARTTRANS,
                    [&](TRemoteRequest& r) {
                      r.PackInt32(db->GetRemoteID());
                      r.PackInt32(1 << 30);
                    }),
            NORVIK_UNCOMPRESS);
  EXPECT_EQ(Request(*remote, REQUEST_STARTTRANS,
                    [&](TRemoteRequest& r) {
                      r.PackInt32(db->GetRemoteID());
                      r.PackInt32(-1);
                    }),
            NORVIK_UNCOMPRESS);
  EXPECT_FALSE(db->GetInTransaction());
}

}  // namespace
}  // namespace norvik

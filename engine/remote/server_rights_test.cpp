// The rights of the request families as one table: a read-only user, a clerk who may read and
// change records but not tables (neither is an administrator), and the administrator, who holds
// every right on every database and alone may use the administration port, each on a real
// server on 127.0.0.1.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>

#include "engine/library/password_hash.h"
#include "engine/library/rights_mask.h"
#include "engine/remote/remote_items_testutil.h"
#include "engine/remote/remote_peers.h"
#include "engine/sql/query_statement.h"
#include "engine/storage/data_directory.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/data_session.h"
#include "engine/storage/database_rights.h"
#include "engine/storage/engine_instance.h"
#include "engine/storage/remote_administration.h"

namespace norvik {
namespace {

using testing::RaisedCode;

// One account of the tests. Start makes a configured user of it, and the test of the request
// families also reads Rights to work out which rows must succeed for that user.
struct TUser {
  const char* Name;
  uint32_t Rights;
  const char* Password;
};

// Builds the mask through SetRight, so it has the layout that IsRightSet reads when the expected
// results are worked out.
uint32_t Rights(std::initializer_list<TDatabaseRight> rights) {
  uint32_t mask = 0;
  for (TDatabaseRight right : rights) SetRight(mask, right, true);
  return mask;
}

const TUser kReader{"reader", Rights({READ_RIGHT}), "reader pw"};
// Of the twenty rows of the first test the clerk passes eight: the SQL insert, update and delete,
// the table lock, empty table, the BLOB write, export and import. The reader passes export alone.
const TUser kClerk{"clerk", Rights({READ_RIGHT, INSERT_RIGHT, UPDATE_RIGHT, DELETE_RIGHT}),
                   "clerk pw"};
// Start adds this account neither to the users nor to the database's user list. Its mask serves
// the expectations here only.
const TUser kAdministrator{testing::kAdministrator, ADMINISTRATOR_RIGHTS,
                           testing::kAdministratorPassword};

// Gives the code raised by the preparation or the execution, whichever fails first, and 0 when
// neither does. The statement lives inside the lambda, so it is gone before the next row runs.
TErrorCode Sql(TDataDirectory& database, const std::string& text) {
  return RaisedCode([&] {
    TQueryStatement statement(&database);
    statement.PrepareStatement(text, 1, 1);
    TDataCursor* result = nullptr;
    std::string plan;
    statement.ExecuteStatement(result, nullptr, false, plan, false, false, false);
  });
}

// With open false the cursor only carries the table's name and mode, which is how the optimise,
// repair and rename rows use it. OpenCursor may raise, so callers that expect a refusal make this
// call inside RaisedCode. Used as a temporary, the cursor is destroyed at the end of the statement
// and does not stay around for later rows.
std::unique_ptr<TDataCursor> Items(TDataDirectory& database, bool exclusive,
                                   const std::string& table = "Items", bool open = true) {
  auto cursor = std::make_unique<TDataCursor>(&database);
  cursor->SetTableName(table);
  cursor->SetExclusive(exclusive);
  if (open) cursor->OpenCursor();
  return cursor;
}

// Reads the bytes unchanged, in binary mode; a file that cannot be opened gives an empty vector.
std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Export and import share these fields and the ';' separator, so the import row can read what the
// export row wrote.
const std::vector<TFieldDefinition> kTextFields = {testing::Field("N", TYPE_INT32),
                                                   testing::Field("S", TYPE_ZSTRING, 20)};

class ServerRights : public testing::TRemoteItemsTest {
 protected:
  // Encrypted: with the encryption password, which the administration port needs.
  void Start(bool encrypted = false) {
    // The settings below name the parent folders as roots. The server looks for a client's file in
    // the folder named after the database, so "rights.bak" belongs in backups/Db.
    std::filesystem::create_directories(FPrivateDirectory / "backups" / "Db");
    std::filesystem::create_directories(FPrivateDirectory / "exchange" / "Db");
    // A table of the BLOB, table-maintenance and rename rows.
    Create("Spare",
           testing::Structure({testing::Field("N", TYPE_INT32), testing::Field("B", TYPE_BLOB)}));
    StartServer([&](TServerSettings& settings, TConfigurationData& data) {
      settings.BackupRoot = (FPrivateDirectory / "backups").string();
      settings.ExchangeRoot = (FPrivateDirectory / "exchange").string();
      if (encrypted) settings.EncryptionPassword = testing::kEncryptionPassword;
      // Replaces the whole list, so that Databases[0] in the loop below is this database.
      data.Databases = {testing::TestDatabase(Path())};
      for (const TUser& user : {kReader, kClerk}) {
        // The configuration takes the hash, while the client logs in with the plain password kept
        // in TUser.
        data.Users.push_back(
            {.Name = user.Name, .Password = HashPassword(user.Password, kMinPasswordIterations)});
        data.Databases[0].Users.push_back({user.Name, static_cast<int32_t>(user.Rights)});
      }
    });
  }
};

TEST_F(ServerRights, EachRequestFamilyNeedsItsRight) {
  FLocal.reset();  // the clerk empties the table, which needs it alone
  Start();
  struct TCase {
    const char* Name;
    TDatabaseRight Right;
    std::function<TErrorCode(TDataDirectory&)> Run;
  };
  // The order of the rows matters, as each user runs them all on the same database. Fresh and ByS
  // are created before they are dropped, the backup is written before it is restored, and the
  // export makes the file that the import reads. The rename comes last because the BLOB, optimise
  // and repair rows still need the table under the name Spare.
  const TCase cases[] = {
      {"SQL INSERT", INSERT_RIGHT,
       [](TDataDirectory& d) { return Sql(d, "INSERT INTO Items (N, S) VALUES (100, 'new')"); }},
      {"SQL UPDATE", UPDATE_RIGHT,
       [](TDataDirectory& d) { return Sql(d, "UPDATE Items SET S = 'changed' WHERE N = 1"); }},
      {"SQL DELETE", DELETE_RIGHT,
       [](TDataDirectory& d) { return Sql(d, "DELETE FROM Items WHERE N = 2"); }},
      {"SQL CREATE TABLE", CREATE_RIGHT,
       [](TDataDirectory& d) { return Sql(d, "CREATE TABLE Fresh (A INTEGER)"); }},
      {"SQL DROP TABLE", DROP_RIGHT, [](TDataDirectory& d) { return Sql(d, "DROP TABLE Fresh"); }},
      {"SQL CREATE INDEX", CREATE_RIGHT,
       [](TDataDirectory& d) { return Sql(d, "CREATE INDEX ByS ON Items (S)"); }},
      {"SQL DROP INDEX", DROP_RIGHT,
       [](TDataDirectory& d) { return Sql(d, "DROP INDEX Items.ByS"); }},
      {"SQL ALTER TABLE", ALTER_RIGHT,
       [](TDataDirectory& d) { return Sql(d, "ALTER TABLE Items ADD Extra INTEGER"); }},
      {"table lock", UPDATE_RIGHT,
       [](TDataDirectory& d) {
         // The lock and the unlock need the same cursor, hence the local variable. When LockTable
         // is refused, UnlockTable is skipped and unwinding destroys the cursor.
         return RaisedCode([&] {
           std::unique_ptr<TDataCursor> c = Items(d, false);
           c->LockTable();
           c->UnlockTable();
         });
       }},
      {"empty table", DELETE_RIGHT,
       [](TDataDirectory& d) { return RaisedCode([&] { Items(d, true)->EmptyTable(); }); }},
      {"backup", BACKUP_RIGHT,
       [](TDataDirectory& d) {
         // Backup reports failure by its result, which is turned into the refusal code here. For a
         // user who has the right, a false for any reason therefore fails the row.
         return d.Backup("rights.bak", "", 0, {"Items"}, false, false) ? 0 : NORVIK_REMOTENOTAUTH;
       }},
      {"restore", RESTORE_RIGHT,
       [](TDataDirectory& d) {
         return d.Restore("rights.bak", {"Items"}, false, false) ? 0 : NORVIK_REMOTENOTAUTH;
       }},
      {"add index", CREATE_RIGHT,
       [](TDataDirectory& d) {
         return RaisedCode([&] {
           TIndexDefinition index;
           index.IndexName = "ByText";
           index.KeyFields[0] = 2;
           Items(d, true)->AddSecondaryIndex(index, false, false, false);
         });
       }},
      {"delete index", DROP_RIGHT,
       [](TDataDirectory& d) { return RaisedCode([&] { Items(d, true)->DeleteIndex("ByN"); }); }},
      {"BLOB write", INSERT_RIGHT,
       [](TDataDirectory& d) {
         return RaisedCode([&] {
           std::unique_ptr<TDataCursor> c = Items(d, false, "Spare");
           std::vector<uint8_t> record = testing::EmptyRecord(*c);
           int32_t size = 0;
           // Field numbers count from 1, so 2 is B, the second field of Spare. The five bytes are
           // put into the record's BLOB at position 0, and the server receives them with the
           // appended record, which is why the row needs the insert right.
           c->OpenBlob(2, record.data(), BLOB_OPENREADWRITE, false, false, size);
           c->PutBlob(2, record.data(), 0, "bytes", 5, false);
           c->AppendRecord(record.data(), true);
         });
       }},
      {"optimise", MAINTAIN_RIGHT,
       [](TDataDirectory& d) {
         return RaisedCode([&] { Items(d, true, "Spare", false)->OptimizeTable("", true, false); });
       }},
      {"repair", MAINTAIN_RIGHT,
       [](TDataDirectory& d) {
         return RaisedCode([&] {
           Items(d, true, "Spare", false)->RepairTable(false, false, false, false, true, false);
         });
       }},
      {"export", READ_RIGHT,
       [](TDataDirectory& d) {
         return RaisedCode([&] {
           Items(d, false)->ExportTable("rights.txt", ';', kTextFields, "", "", '.', false, false);
         });
       }},
      {"import", INSERT_RIGHT,
       [](TDataDirectory& d) {
         return RaisedCode([&] {
           // A missing file would raise an error of its own, so the export row must have succeeded
           // earlier in the same pass or in a previous user's.
           Items(d, false)->ImportTable("rights.txt", ';', kTextFields, "", "", '.', false, false);
         });
       }},
      {"rename", RENAME_RIGHT,
       [](TDataDirectory& d) {
         return RaisedCode([&] { Items(d, true, "Spare", false)->RenameTable("Renamed"); });
       }},
  };
  // The reader must come first, because the record count checked after his rows holds only until
  // the clerk changes Items. The administrator comes last and must be the only user with every
  // right: deleting ByN and renaming Spare, for example, work once.
  for (const TUser& user : {kReader, kClerk, kAdministrator}) {
    TDataSession* session = RemoteSession(user.Name, user.Password);
    TDataDirectory* database = session->OpenDataDirectory("Db", "", false, false, false);
    for (const TCase& c : cases) {
      // The server refuses with 11288; a cursor that came read-only (its user may not write
      // the table at all) is refused by the client before anything is sent.
      const TErrorCode code = c.Run(*database);
      // The mask decides the expected result. For the clerk, "optimise" needs MAINTAIN_RIGHT,
      // which his mask lacks, so that row must be refused.
      if (IsRightSet(user.Rights, c.Right)) {
        EXPECT_EQ(code, 0) << user.Name << ": " << c.Name;
      } else {
        // Other errors fail the row, so the right has to be checked before the object is looked
        // for. When the reader drops Fresh, no such table exists, yet the answer must still be a
        // refusal.
        EXPECT_TRUE(code == NORVIK_REMOTENOTAUTH || code == NORVIK_OSEACCES)
            << user.Name << ": " << c.Name << " gave " << code;
      }
    }
    if (user.Rights == kReader.Rights) {
      // The refusals changed nothing.
      std::unique_ptr<TDataCursor> items(NewCursor("Items", false));
      items->OpenCursor();
      EXPECT_EQ(items->GetRecordCount(), 40);
    }
  }
}

// The administration port's requests, one row per family: a user who is no administrator is
// refused at the login and every request on that connection is refused unrun; the
// administrator's requests run; an administrator whom another one demotes is refused from his
// next request on.
TEST_F(ServerRights, AdministrationRequestsNeedAnAdministrator) {
  Start(true);
  struct TCase {
    const char* Name;
    std::function<void(TRemoteAdministration&)> Run;
  };
  // The rows capture these three by reference and use them as shared buffers. The "settings" row
  // fills config and "modify settings" sends it back, so the administrator's pass changes the
  // settings to what they already were.
  std::vector<std::string> names;
  TRemoteServerConfig config;
  TRemoteSessionInfo info;
  // Order counts here too: eve is added, modified and then deleted, Other is added before it is
  // deleted, and Tidy exists before it gets a user.
  const TCase cases[] = {
      {"user names", [&](TRemoteAdministration& a) { a.GetRemoteUserNames(names); }},
      {"add user", [](TRemoteAdministration& a) { a.AddRemoteUser("eve", "eve pw", "", true, 5); }},
      {"modify user",
       [](TRemoteAdministration& a) { a.ModifyRemoteUser("eve", "", "", false, 5); }},
      {"delete user", [](TRemoteAdministration& a) { a.DeleteRemoteUser("eve"); }},
      {"add database",
       [&](TRemoteAdministration& a) { a.AddRemoteDatabase("Other", "", Path() + "other"); }},
      {"add database user",
       [](TRemoteAdministration& a) { a.AddRemoteDatabaseUser("Db", "r*", 1); }},
      {"delete database", [](TRemoteAdministration& a) { a.DeleteRemoteDatabase("Other"); }},
      {"add procedure", [](TRemoteAdministration& a) { a.AddRemoteProcedure("Tidy", ""); }},
      {"add procedure user",
       [](TRemoteAdministration& a) { a.AddRemoteProcedureUser("Tidy", "clerk", 1); }},
      {"add event", [](TRemoteAdministration& a) { a.AddRemoteEvent("Nightly", "", {}); }},
      {"settings", [&](TRemoteAdministration& a) { a.GetRemoteConfig(config); }},
      {"modify settings", [&](TRemoteAdministration& a) { a.ModifyRemoteConfig(config); }},
      {"log", [](TRemoteAdministration& a) { a.GetRemoteLogCount(); }},
      {"sessions", [&](TRemoteAdministration& a) { a.GetRemoteSessionInfo(1, info); }},
      {"disconnect session", [](TRemoteAdministration& a) { a.DisconnectRemoteSession(-5); }},
      {"up-time", [](TRemoteAdministration& a) { a.GetRemoteUpTime(); }},
  };
  // Connects and logs in by hand so that a refused login comes back as a code and not as a
  // failure. The session gets its channel either way, which lets the test send requests on a
  // connection whose login was refused.
  const auto adminSession = [&](const TUser& user) {
    TRemoteSessionSettings settings = ClientSettings(true);
    settings.Port = Server().GetAdminPort();
    TDataSession* session = DataEngine().StartDataSession();
    FRemoteSessions.push_back(session);
    session->SetRemoteSettings(settings);
    session->SetIsRemote(true);
    auto channel = std::make_unique<TTcpRequestChannel>(settings);
    channel->Connect();
    const TErrorCode login = channel->Login(user.Name, user.Password);
    session->SetRequestChannel(std::move(channel));
    session->SetRemotePeers(NewRemotePeers());
    return std::pair{session, login};
  };
  const std::vector<uint8_t> before = ReadFile(Path() + "server.scf");
  for (const TUser& user : {kReader, kClerk}) {
    const auto [session, login] = adminSession(user);
    // A single refused login leaves the connection open; the server closes it after three. The
    // rows below therefore still reach the server.
    EXPECT_EQ(login, NORVIK_REMOTENOTADMIN) << user.Name;
    TRemoteAdministration admin(*session);
    for (const TCase& c : cases) {
      // This connection has no logged-in user, so its requests are invalid ones. The demoted
      // administrator further down is logged in and gets NORVIK_REMOTENOTADMIN instead.
      EXPECT_EQ(RaisedCode([&] { c.Run(admin); }), NORVIK_REMOTEINVREQUEST)
          << user.Name << ": " << c.Name;
    }
  }
  // This has to be compared before the administrator's rows run, since those change the
  // configuration.
  EXPECT_EQ(ReadFile(Path() + "server.scf"), before);  // nothing changed
  const auto [rootSession, rootLogin] = adminSession(kAdministrator);
  ASSERT_EQ(rootLogin, 0);
  TRemoteAdministration root(*rootSession);
  for (const TCase& c : cases) EXPECT_EQ(RaisedCode([&] { c.Run(root); }), 0) << c.Name;
  // A second administrator, demoted while logged in.
  root.AddRemoteUser("boss", "boss pw", "", true, 5);
  // The rights of 0 play no part, as adminSession uses only the name and the password. What makes
  // boss an administrator is the true passed to AddRemoteUser.
  const auto [bossSession, bossLogin] = adminSession({"boss", 0, "boss pw"});
  ASSERT_EQ(bossLogin, 0);
  TRemoteAdministration boss(*bossSession);
  // Shows that boss's session works before the demotion, so the refusals that follow come from the
  // demotion alone.
  EXPECT_EQ(RaisedCode([&] { boss.GetRemoteUserNames(names); }), 0);
  // The false takes the administrator flag away while boss's connection stays open, so the server
  // has to look at the flag again on each request and not only at login.
  root.ModifyRemoteUser("boss", "", "", false, 5);
  for (const TCase& c : cases) {
    EXPECT_EQ(RaisedCode([&] { c.Run(boss); }), NORVIK_REMOTENOTADMIN) << "demoted: " << c.Name;
  }
}

}  // namespace
}  // namespace norvik

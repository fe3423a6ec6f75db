// The rights of the main port's request families as one table: a read-only user, a clerk who may
// read and change records but not tables (neither is an administrator), and the administrator,
// who holds every right on every database, each on a real server on 127.0.0.1.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "engine/library/password_hash.h"
#include "engine/library/rights_mask.h"
#include "engine/remote/remote_items_testutil.h"
#include "engine/sql/query_statement.h"
#include "engine/storage/data_directory.h"
#include "engine/storage/database_rights.h"

namespace norvik {
namespace {

using testing::RaisedCode;

struct TUser {
  const char* Name;
  uint32_t Rights;
  const char* Password;
};

uint32_t Rights(std::initializer_list<TDatabaseRight> rights) {
  uint32_t mask = 0;
  for (TDatabaseRight right : rights) SetRight(mask, right, true);
  return mask;
}

const TUser kReader{"reader", Rights({READ_RIGHT}), "reader pw"};
const TUser kClerk{"clerk", Rights({READ_RIGHT, INSERT_RIGHT, UPDATE_RIGHT, DELETE_RIGHT}),
                   "clerk pw"};
const TUser kAdministrator{testing::kAdministrator, ADMINISTRATOR_RIGHTS,
                           testing::kAdministratorPassword};

TErrorCode Sql(TDataDirectory& database, const std::string& text) {
  return RaisedCode([&] {
    TQueryStatement statement(&database);
    statement.PrepareStatement(text, 1, 1);
    TDataCursor* result = nullptr;
    std::string plan;
    statement.ExecuteStatement(result, nullptr, false, plan, false, false, false);
  });
}

std::unique_ptr<TDataCursor> Items(TDataDirectory& database, bool exclusive) {
  auto cursor = std::make_unique<TDataCursor>(&database);
  cursor->SetTableName("Items");
  cursor->FExclusive = exclusive;
  cursor->OpenCursor();
  return cursor;
}

class ServerRights : public testing::TRemoteItemsTest {
 protected:
  void Start() {
    std::filesystem::create_directories(FPrivateDirectory / "backups" / "Db");
    StartServer([&](TServerSettings& settings, TConfigurationData& data) {
      settings.BackupRoot = (FPrivateDirectory / "backups").string();
      data.Databases = {testing::TestDatabase(Path())};
      for (const TUser& user : {kReader, kClerk}) {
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
         return d.Backup("rights.bak", "", 0, {"Items"}, false, false) ? 0 : NORVIK_REMOTENOTAUTH;
       }},
      {"restore", RESTORE_RIGHT,
       [](TDataDirectory& d) {
         return d.Restore("rights.bak", {"Items"}, false, false) ? 0 : NORVIK_REMOTENOTAUTH;
       }},
  };
  for (const TUser& user : {kReader, kClerk, kAdministrator}) {
    TDataSession* session = RemoteSession(user.Name, user.Password);
    TDataDirectory* database = session->OpenDataDirectory("Db", "", false, false, false);
    for (const TCase& c : cases) {
      // The server refuses with 11288; a cursor that came read-only (its user may not write
      // the table at all) is refused by the client before anything is sent.
      const TErrorCode code = c.Run(*database);
      if (IsRightSet(user.Rights, c.Right)) {
        EXPECT_EQ(code, 0) << user.Name << ": " << c.Name;
      } else {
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

}  // namespace
}  // namespace norvik

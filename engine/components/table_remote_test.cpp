// A table component of a remote session works on the server's table: its index, verify,
// empty, create, import and export calls run as the server's jobs, with their events.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "engine/components/components_testutil.h"
#include "engine/components/database_component.h"
#include "engine/components/session_component.h"
#include "engine/components/table_component.h"
#include "engine/remote/server_testutil.h"

namespace norvik {
namespace {

using testing::kUser;
using testing::kUserPassword;
using testing::TTestServer;

// Runs a server over a directory whose People table already holds 20 rows, written through a local
// database component, and links a remote session and database to it by name. The server's files
// lie on the same disk as the test, so a test can look there for what a call made the server do.
class RemoteTableTest : public testing::TComponentsTest {
 protected:
  void SetUp() override {
    TComponentsTest::SetUp();
    TComponent owner;
    TNORVIKDatabase* local = OpenDatabase(owner);
    CreatePeople(*local, "People");
    for (int32_t id = 1; id <= 20; ++id)
      InsertPerson(*local, "People", id, "P" + std::to_string(id));
    // Closed before the server starts on the same directory, so that the server does not meet a
    // table still open through the local component.
    local->Close();
    server = std::make_unique<TTestServer>(
        Path(), [&](TServerSettings& settings, TConfigurationData& data) {
          settings.ExchangeRoot = Path() + "/exchange";
          data.Databases = {testing::TestDatabase(Path() + "/")};
        });
    // Import and export files of the database lie under the exchange root in a folder named after
    // it, here Db, and the folder is made before a test exports into it.
    std::filesystem::create_directories(Path() + "/exchange/Db");
    session = std::make_unique<TNORVIKSession>(&form);
    session->SetSessionName("R");
    session->SetSessionType(stRemote);
    TRemoteSessionSettings settings = server->ClientSettings();
    settings.UserName = kUser;
    settings.Password = kUserPassword;
    session->SetRemoteSettings(settings);
    database = std::make_unique<TNORVIKDatabase>(&form);
    database->SetSessionName("R");
    // Remote is the name the tables use on the client's side, and Db is the server's name for the
    // same database.
    database->SetDatabaseName("Remote");
    database->SetRemoteDatabase("Db");
    database->Open();
  }
  void TearDown() override {
    // The reverse of the order in SetUp: database and session go while the server they talk to
    // still exists.
    database.reset();
    session.reset();
    server.reset();
    TComponentsTest::TearDown();
  }

  std::unique_ptr<TNORVIKTable> Table(const std::string& name) {
    auto table = std::make_unique<TNORVIKTable>(&form);
    table->SetSessionName("R");
    table->SetDatabaseName("Remote");
    table->SetTableName(name);
    return table;
  }

  TComponent form;
  std::unique_ptr<TTestServer> server;
  std::unique_ptr<TNORVIKSession> session;
  std::unique_ptr<TNORVIKDatabase> database;
};

TEST_F(RemoteTableTest, TableJobsOfARemoteTableRunOnTheServer) {
  auto people = Table("People");
  std::vector<uint16_t> progress;
  people->OnIndexProgress = [&](TNORVIKDataSet&, uint16_t percent) { progress.push_back(percent); };
  people->AddIndex("ByName", "Name", TIndexOptions{});
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.back(), 100);
  std::vector<std::string> names;
  people->GetIndexNames(names);
  // The list has the two entries that were there before AddIndex, the empty name and ByID, with
  // the new index behind them.
  EXPECT_EQ(names, (std::vector<std::string>{"", "ByID", "ByName"}));

  std::vector<std::string> log;
  people->OnVerifyLog = [&](TNORVIKDataSet&, const std::string& line) { log.push_back(line); };
  EXPECT_TRUE(people->VerifyTable());
  EXPECT_FALSE(log.empty());

  // The bare file name is resolved by the server, as the next check shows: the file appears in the
  // exchange folder of Db.
  people->ExportTable("people.txt", ';', false, nullptr, "", "", '.');
  EXPECT_TRUE(std::filesystem::exists(Path() + "/exchange/Db/people.txt"));
  people->SetExclusive(true);
  people->Open();
  people->EmptyTable();
  people->Close();
  // The count of 0 proves that the 20 records found after the import came from the exported file
  // and were not left over.
  EXPECT_EQ(RecordCount(*database, "People"), 0);
  people->ImportTable("people.txt", ';', false, nullptr, "", "", '.');
  EXPECT_EQ(RecordCount(*database, "People"), 20);

  auto made = Table("Made");
  TDecodedField code;
  code.Name = "Code";
  code.DataType = ftInteger;
  made->FieldDefs().Add(code);
  made->CreateTable();
  // The file in the database directory shows that the server created the table there.
  EXPECT_TRUE(std::filesystem::exists(Path() + "/Made.dat"));
}

}  // namespace
}  // namespace norvik

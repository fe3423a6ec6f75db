// A remote session component and a database component on it against a running server
// (engine/remote/server_testutil.h): login, the remote events, transactions, backup and
// restore, pings and logout.

#include <gtest/gtest.h>

#include <filesystem>

#include "engine/components/components_testutil.h"
#include "engine/components/database_component.h"
#include "engine/components/session_component.h"
#include "engine/library/os_sync.h"
#include "engine/remote/server_testutil.h"
#include "engine/storage/data_directory.h"
#include "engine/storage/engine_instance.h"

namespace norvik {
namespace {

using testing::ErrorOf;
using testing::kUser;
using testing::kUserPassword;
using testing::TTestServer;

// Each test gets a directory with one table, People, holding one row, and a running server on it.
// The components are made by MakeRemote, since some tests must change the server first.
class RemoteSessionTest : public testing::TComponentsTest {
 protected:
  void SetUp() override {
    TComponentsTest::SetUp();
    // The tables, made locally, that the server serves.
    TComponent owner;
    TNORVIKDatabase* local = OpenDatabase(owner);
    CreatePeople(*local, "People");
    InsertPerson(*local, "People", 1, "Ann");
    // Closed before the server starts, so that the server is the one working on the tables.
    local->Close();
    server = std::make_unique<TTestServer>(
        Path(), [&](TServerSettings& settings, TConfigurationData& data) {
          settings.BackupRoot = Path() + "/backups";
          data.Databases = {testing::TestDatabase(Path() + "/")};
        });
  }
  // Deleted against the direction of use: the database works through the session, and the session
  // talks to the server. Some tests have already reset the server, which makes the reset here a
  // harmless repeat.
  void TearDown() override {
    delete database;
    delete session;
    server.reset();
    TComponentsTest::TearDown();
  }

  // A remote session "R" (not yet open) with the server's settings and, unless told, the
  // user's login; a database "Remote" on the server's "Db".
  void MakeRemote(bool withLogin = true) {
    session = new TNORVIKSession(nullptr);
    session->SetSessionName("R");
    session->SetSessionType(stRemote);
    // Taken from the server as it is now, so a test that replaces the server must do so before
    // calling MakeRemote.
    TRemoteSessionSettings settings = server->ClientSettings();
    if (withLogin) {
      settings.UserName = kUser;
      settings.Password = kUserPassword;
    }
    session->SetRemoteSettings(settings);
    database = new TNORVIKDatabase(nullptr);
    // The database finds its session by this name, which is why the session is named first.
    database->SetSessionName("R");
    database->SetDatabaseName("Remote");
    database->SetRemoteDatabase("Db");
  }

  // Held by pointer so that a test can swap the server or take it away under an open session.
  std::unique_ptr<TTestServer> server;
  // Made without an owner, so TearDown has to delete it, and the database as well.
  TNORVIKSession* session = nullptr;
  TNORVIKDatabase* database = nullptr;
};

// Follows one session through its whole life: start, table list, transaction, backup and restore,
// logout. The later steps depend on the earlier ones, as the restore reads the backup made before
// it.
TEST_F(RemoteSessionTest, ASessionAndADatabaseWorkOnTheServer) {
  MakeRemote();
  TRemoteSessionSettings settings = session->GetRemoteSettings();
  // Set before Open, so that the requests of the start itself are traced.
  settings.Tracing = true;
  session->SetRemoteSettings(settings);
  std::vector<std::string> requests;
  session->OnRemoteTrace = [&](TNORVIKSession&, const TTraceRecord& record) {
    if (record.EventType == teRequest) requests.push_back(record.RemoteRequestName);
  };
  session->Open();
  // The exact list pins the order of StartRemote: connect, log in, then send the session
  // parameters.
  EXPECT_EQ(requests, (std::vector<std::string>{"REQUEST_CONNECTPARAMS", "REQUEST_LOGIN",
                                                "REQUEST_SESSIONPARAMS"}));
  EXPECT_EQ(session->GetCurrentRemoteUser(), kUser);
  EXPECT_NE(session->GetCurrentRemoteID(), 0);
  EXPECT_EQ(server->Server().GetServerSessionCount(), 1);
  // The password stays with the component, not in the engine session.
  EXPECT_EQ(session->GetHandle()->GetRemoteSettings().Password, "");

  database->Open();
  ASSERT_TRUE(database->Handle()->GetIsRemote());
  std::vector<std::string> tables;
  // Finds the component already open under "Remote" instead of making a temporary database for
  // that name.
  session->GetTableNames("Remote", tables);
  EXPECT_EQ(tables, (std::vector<std::string>{"People"}));
  database->StartTransaction();
  EXPECT_TRUE(database->InTransaction());
  database->Rollback();
  EXPECT_FALSE(database->InTransaction());

  std::vector<std::string> log;
  database->OnBackupLog = [&](TNORVIKDatabase&, const std::string& line) { log.push_back(line); };
  EXPECT_TRUE(database->Backup("people.nbk", "one", 1, {"People"}));
  // A name that climbs out of the server's backup folder fails with a false result, not an
  // exception; the reason arrives as the last log line.
  EXPECT_FALSE(database->Backup("../people.nbk", "escaping", 1, {"People"}));
  // Stops the test here if nothing was logged, because back() on an empty vector is undefined.
  ASSERT_FALSE(log.empty());
  EXPECT_NE(log.back().find("11288"), std::string::npos) << log.back();
  EXPECT_TRUE(database->Restore("people.nbk", {"People"}));

  session->Close();
  EXPECT_EQ(session->GetCurrentRemoteUser(), "");
  EXPECT_EQ(session->GetCurrentRemoteID(), 0);
  // The logout ended the server's session.
  for (int i = 0; i < 200 && server->Server().GetServerSessionCount() != 0; ++i) OSSleep(10);
  // The count may lag behind the logout, so the loop above waits up to 200 times 10 ms, about two
  // seconds, before this check.
  EXPECT_EQ(server->Server().GetServerSessionCount(), 0);
}

// Shows that the same session component can be refused, given new settings and then opened.
TEST_F(RemoteSessionTest, AnEncryptedSessionToAnEncryptedOnlyServer) {
  std::filesystem::create_directories(Path() + "/tls");
  // The new server is built before the assignment destroys the one from SetUp, so both exist for a
  // moment; the new one has its own directory. Its database still points at the tables made in
  // SetUp.
  server = std::make_unique<TTestServer>(
      Path() + "/tls", [&](TServerSettings& settings, TConfigurationData& data) {
        settings.EncryptionPassword = testing::kEncryptionPassword;
        settings.EncryptedOnly = true;
        data.Databases = {testing::TestDatabase(Path() + "/")};
      });
  MakeRemote();
  // A plain session is refused by this server.
  EXPECT_NE(ErrorOf([&] { session->Open(); }).find("11277"), std::string::npos);
  TRemoteSessionSettings settings = session->GetRemoteSettings();
  settings.IsEncrypted = true;
  settings.EncryptPassword = testing::kEncryptionPassword;
  session->SetRemoteSettings(settings);
  session->Open();
  database->Open();
  std::vector<std::string> tables;
  session->GetTableNames("Remote", tables);
  EXPECT_EQ(tables, (std::vector<std::string>{"People"}));
  session->Close();
}

// Covers the ways through RemoteLogin that need the event: success on the last attempt, three
// refusals, giving up, and no event.
TEST_F(RemoteSessionTest, TheLoginEventIsAskedUntilTheThirdRefusal) {
  MakeRemote(false);
  // The stored login is empty, so the event is asked before the first attempt too. The right
  // password comes third, and success is checked before the attempt limit.
  std::vector<std::string> tries = {"wrong", "also wrong", kUserPassword};
  int asked = 0;
  session->OnRemoteLogin = [&](TNORVIKSession&, std::string& user, std::string& password,
                               bool& continueLogin) {
    // The flag arrives as true because an event is assigned; the handler has to clear it to give
    // up.
    EXPECT_TRUE(continueLogin);
    user = kUser;
    password = tries[static_cast<size_t>(asked++)];
  };
  session->Open();
  EXPECT_EQ(asked, 3);
  EXPECT_EQ(session->GetCurrentRemoteUser(), kUser);
  session->Close();

  // Three refusals end it with 11287 and an inactive session.
  tries = {"wrong", "wrong", "wrong"};
  // The handler holds tries and asked by reference, so resetting them is enough to run it again.
  asked = 0;
  EXPECT_NE(ErrorOf([&] { session->Open(); }).find("11287"), std::string::npos);
  EXPECT_EQ(asked, 3);
  EXPECT_FALSE(session->GetActive());

  // Giving up at once, and no event at all, are refusals too.
  asked = 0;
  session->OnRemoteLogin = [&](TNORVIKSession&, std::string&, std::string&, bool& go) {
    ++asked;
    go = false;
  };
  EXPECT_NE(ErrorOf([&] { session->Open(); }).find("11287"), std::string::npos);
  // One call and no more: clearing the flag ends the login before anything is sent as a login.
  EXPECT_EQ(asked, 1);
  session->OnRemoteLogin = nullptr;
  EXPECT_NE(ErrorOf([&] { session->Open(); }).find("11287"), std::string::npos);
  EXPECT_FALSE(session->GetActive());
}

// No login event is assigned, so the session cannot ask for another name and Open has to fail.
TEST_F(RemoteSessionTest, NamesLongerThanTheProtocolAllowsAreRefusedNotCut) {
  MakeRemote();
  TRemoteSessionSettings settings = session->GetRemoteSettings();
  settings.UserName = std::string(256, 'a');
  session->SetRemoteSettings(settings);
  EXPECT_NE(ErrorOf([&] { session->Open(); }).find("11287"), std::string::npos);
  EXPECT_FALSE(session->GetActive());
}

// Two cases: the connection is lost but the server still runs, and the server is gone as well.
// Just the second may reach the event.
TEST_F(RemoteSessionTest, ALogoutThatFailsIsReportedToTheErrorEvent) {
  MakeRemote();
  std::vector<std::string> errors;
  session->OnRemoteError = [&](TNORVIKSession&, const std::exception& e) {
    errors.push_back(e.what());
  };
  session->Open();
  // A lost connection: the logout connects again and ends the server's session.
  session->GetHandle()->Channel().Disconnect();
  session->Close();
  // A logout that succeeds on a new connection is not an error to report.
  EXPECT_TRUE(errors.empty());
  for (int i = 0; i < 200 && server->Server().GetServerSessionCount() != 0; ++i) OSSleep(10);
  EXPECT_EQ(server->Server().GetServerSessionCount(), 0);

  session->Open();
  session->GetHandle()->Channel().Disconnect();
  server.reset();  // and now the server is gone
  // Close must not throw here, since RemoteLogout hands the failure to the event instead.
  EXPECT_EQ(ErrorOf([&] { session->Close(); }), "");
  EXPECT_FALSE(session->GetActive());
  // One report, although the logout may be tried twice: the first engine error is caught without
  // calling the event.
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("11280"), std::string::npos) << errors[0];
}

// Needs no connection; the session is never opened. The component's name is set because the error
// text starts with it.
TEST_F(RemoteSessionTest, RemoteParamsBelongToTheSessionAndAreFoundByName) {
  MakeRemote();
  session->SetName("Remote");
  session->GetRemoteParams().CreateParam(ftInteger, "Count");
  // The lookup ignores case and returns the very parameter the list holds, not a copy.
  EXPECT_EQ(session->RemoteParamByName("count"), session->GetRemoteParams().Items(0));
  EXPECT_EQ(ErrorOf([&] { session->RemoteParamByName("Missing"); }),
            "Remote: Parameter 'Missing' not found");
}

// The server is stopped after its settings were read, so the address is a real one that has just
// stopped answering.
TEST_F(RemoteSessionTest, ARemoteSessionThatCannotConnectStaysClosed) {
  MakeRemote();
  TRemoteSessionSettings settings = session->GetRemoteSettings();
  const int32_t port = settings.Port;
  server.reset();
  settings.Port = port;  // nobody listens there now
  session->SetRemoteSettings(settings);
  EXPECT_NE(ErrorOf([&] { session->Open(); }).find("11280"), std::string::npos);
  EXPECT_FALSE(session->GetActive());
}

}  // namespace
}  // namespace norvik

// The session component's remote administration against a running server's administration
// port: rights as sets, an event's days as the component's ordinals, the log record decoded,
// the lists cleared, and the refusal of an inactive session.

#include <gtest/gtest.h>

#include "engine/components/components_testutil.h"
#include "engine/components/session_component.h"
#include "engine/remote/server_testutil.h"

namespace norvik {
namespace {

using testing::ErrorOf;
using testing::kAdministrator;
using testing::kAdministratorPassword;
using testing::TTestServer;

// Gives each test its own server and a remote session that is configured but not yet open, so a
// test can check the inactive state before it calls Open.
class SessionAdministration : public testing::TComponentsTest {
 protected:
  void SetUp() override {
    TComponentsTest::SetUp();
    server = std::make_unique<TTestServer>(Path(), [&](TServerSettings& settings,
                                                       TConfigurationData& data) {
      settings.EncryptionPassword = testing::kEncryptionPassword;
      data.Databases = {testing::TestDatabase(Path() + "/")};
    });
    // Without an owner no other component frees the session, so TearDown deletes it.
    session = new TNORVIKSession(nullptr);
    session->SetSessionName("Admin");
    session->SetSessionType(stRemote);
    TRemoteSessionSettings settings = server->ClientSettings(true);
    // The client settings are reused with the port replaced, since the administration requests are
    // made on this one.
    settings.Port = server->Server().GetAdminPort();
    settings.UserName = kAdministrator;
    settings.Password = kAdministratorPassword;
    session->SetRemoteSettings(settings);
  }
  void TearDown() override {
    // The session goes before the server: its destructor closes an open session, which involves a
    // logout and a disconnect that need the server still running.
    delete session;
    server.reset();
    TComponentsTest::TearDown();
  }

  std::unique_ptr<TTestServer> server;
  TNORVIKSession* session = nullptr;
};

TEST_F(SessionAdministration, SetsOrdinalsAndRecordsOnTheAdministrationPort) {
  // The stale entry shows that the list is cleared even though the call is refused.
  std::vector<std::string> names{"stale"};
  EXPECT_EQ(ErrorOf([&] { session->GetRemoteUserNames(names); }),
            "Cannot perform this operation on an inactive session");
  EXPECT_TRUE(names.empty());
  session->Open();

  session->AddRemoteDatabaseUser("Db", "b*", TDatabaseRights{drRead, drUpdate});
  int32_t word = 0;
  ASSERT_TRUE(server->Server().Configuration().GetDatabaseUser("Db", "b*", word));
  // drRead is bit 0 and drUpdate bit 2, hence 0b101 in the server's configuration.
  EXPECT_EQ(word, 0b101);
  // Starts with a right the user doesn't have, so the comparison fails if the old set is merged
  // instead of replaced.
  TDatabaseRights rights{drDrop};
  session->GetRemoteDatabaseUser("Db", "b*", rights);
  EXPECT_EQ(rights, (TDatabaseRights{drRead, drUpdate}));
  session->AddRemoteProcedure("Report", "");
  session->AddRemoteProcedureUser("Report", "*", TProcedureRights{prExecute});
  TProcedureRights execute;
  session->GetRemoteProcedureUser("Report", "*", execute);
  EXPECT_EQ(execute, TProcedureRights{prExecute});

  // The last of the day of week (ordinal 35) on Sundays (ordinal 0): 36 and 1 on the server.
  TRemoteEvent event;
  event.RunType = 4;
  event.DayOfMonth = 35;
  event.DayOfWeek = 0;
  session->AddRemoteEvent("Monthly", "", event);
  TConfigEvent stored;
  bool running = false;
  ASSERT_TRUE(server->Server().Configuration().GetEvent("Monthly", stored, running));
  EXPECT_EQ(stored.DayOfMonth, 36);
  EXPECT_EQ(stored.DayOfWeek, 1);
  std::string description;
  TRemoteEvent read;
  session->GetRemoteEvent("Monthly", description, read);
  // Equality with the original event proves that the days come back as 35 and 0, not as the stored
  // 36 and 1.
  EXPECT_EQ(read, event);

  TRemoteServerConfig config;
  // Must vanish: the expected list below holds the server's entry alone.
  config.AuthorizedAddresses = {"stale"};
  session->GetRemoteConfig(config);
  EXPECT_EQ(config.AuthorizedAddresses, (std::vector<std::string>{"127.*"}));

  const int32_t count = session->GetRemoteLogCount();
  EXPECT_EQ(session->GetRemoteLogRecord(count).Text, "Admin login");
  EXPECT_EQ(session->GetRemoteServerName(), server->Server().Settings().Description);
  // The administration session that asks is open at this point, yet it isn't counted.
  EXPECT_EQ(session->GetRemoteSessionCount(), 0);
  // Server procedures are the main port's.
  EXPECT_NE(ErrorOf([&] { session->CallRemoteProcedure("Report"); }), "");
  session->Close();
}

}  // namespace
}  // namespace norvik

/*
 * Drives a running server through TRemoteAdministration and checks both what the client gets back
 * and what the server's own configuration then holds. The fixture starts a server with one
 * database, and AdminSession gives its tests a logged-in session on the administration port. Ask
 * sends a bare request, so a test can choose the packed values itself and send too few or wrong
 * ones. The last test turns the roles round: a scripted server sends good and malformed results,
 * and it is the client's checks that are tested.
 */
#include "engine/storage/remote_administration.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>

#include "engine/library/native_params.h"
#include "engine/library/native_types.h"
#include "engine/library/os_info.h"
#include "engine/library/os_sync.h"
#include "engine/library/request_codes.h"
#include "engine/remote/remote_peers.h"
#include "engine/remote/remote_testutil.h"
#include "engine/remote/server_session.h"
#include "engine/remote/server_testutil.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/engine_instance.h"
#include "engine/storage/remote_request.h"

namespace norvik {
namespace {

using testing::kAdministrator;
using testing::kAdministratorPassword;
using testing::kUser;
using testing::kUserPassword;
using testing::RaisedCode;

// The code and names of the engine error that Call raises (0 for none).
TErrorCode Raised(const std::function<void()>& call, TErrorArgs& names) {
  // Only engine errors are turned into a code; another exception type passes through and fails the
  // test. Without an error, names keeps what it held before.
  try {
    call();
  } catch (const ENORVIKEngineError& e) {
    names = {.UserName = e.ErrorUserName(),
             .DatabaseName = e.ErrorDatabaseName(),
             .ProcedureName = e.ErrorProcedureName(),
             .EventName = e.ErrorEventName()};
    return e.ErrorCode();
  }
  return 0;
}

// A request with the values Pack writes; its result code.
TErrorCode Ask(TDataSession& session, TRequestCode code,
               const std::function<void(TRemoteRequest&)>& pack = {}) {
  // An empty pack sends the request without values. The reply's values are not read, so this
  // checks only whether the server accepted the request.
  return RaisedCode([&] {
    TRemoteRequest request(session.Channel(), code);
    if (pack) pack(request);
    request.Exchange();
  });
}

// Fixture for the tests against a real server. It seeds a single database, so names a test sees
// beyond that one and the server's users were added by the test itself.
class RemoteAdministration : public testing::TServerTest {
 protected:
  void SetUp() override {
    TServerTest::SetUp();
    StartServer([this](TServerSettings& settings, TConfigurationData& data) {
      settings.EncryptionPassword = testing::kEncryptionPassword;
      data.Databases = {testing::TestDatabase(Path())};
    });
  }

  // The same as a client's settings but for the port, which is asked of the server because it is
  // known only once the server has started.
  TRemoteSessionSettings AdminSettings() const {
    TRemoteSessionSettings settings = ClientSettings(true);
    settings.Port = FServer->GetAdminPort();
    return settings;
  }

  // An engine session on the administration port, logged in as User.
  TDataSession* AdminSession(const std::string& user = kAdministrator,
                             const std::string& password = kAdministratorPassword) {
    // The session is entered in FRemoteSessions before the steps that can fail, so the fixture
    // knows of it even when connecting raises.
    TDataSession* session = DataEngine().StartDataSession();
    FRemoteSessions.push_back(session);
    const TRemoteSessionSettings settings = AdminSettings();
    session->SetRemoteSettings(settings);
    session->SetIsRemote(true);
    auto channel = std::make_unique<TTcpRequestChannel>(settings);
    channel->Connect();
    // EXPECT rather than ASSERT, because ASSERT returns without a value and this function must
    // return the session.
    EXPECT_EQ(channel->Login(user, password), 0);
    // The session takes ownership of the channel only after the login, so its requests travel on
    // an authenticated connection.
    session->SetRequestChannel(std::move(channel));
    session->SetRemotePeers(NewRemotePeers());
    return session;
  }
};

// Walks users, databases and procedures through adding, reading, changing and deleting. Names are
// matched without regard to letter case but come back as they were first written.
TEST_F(RemoteAdministration, UsersDatabasesAndProceduresWithTheirErrors) {
  TRemoteAdministration admin(*AdminSession());
  const std::string folder = Path() + "second";
  struct TCase {
    const char* What;
    std::function<void()> Step;
    TErrorCode Expected;
  };
  // The order matters, since a step relies on what earlier ones left behind: "BOB" is a duplicate
  // only because "bob" was added, and the unknown-user steps for "Second" and "Report" need these
  // to exist. The rights -1 and 7 are wider than allowed on purpose and are read back further
  // down.
  const TCase cases[] = {
      {"add user", [&] { admin.AddRemoteUser("bob", "bob pw", "Bob", false, 3); }, 0},
      {"duplicate user (any case)", [&] { admin.AddRemoteUser("BOB", "x", "", false, 1); },
       NORVIK_REMOTEDUPUSER},
      {"empty user", [&] { admin.AddRemoteUser("", "x", "", false, 1); }, NORVIK_REMOTEINVUSER},
      {"modify unknown user", [&] { admin.ModifyRemoteUser("zed", "", "", false, 1); },
       NORVIK_REMOTENOUSER},
      {"delete unknown user", [&] { admin.DeleteRemoteUser("zed"); }, NORVIK_REMOTENOUSER},
      {"reserved database name", [&] { admin.AddRemoteDatabase("MEMORY", "", folder); },
       NORVIK_REMOTEINVDB},
      {"reserved query name", [&] { admin.AddRemoteDatabase("remote_query", "", folder); },
       NORVIK_REMOTEINVDB},
      {"add database", [&] { admin.AddRemoteDatabase("Second", "two", folder); }, 0},
      {"duplicate database", [&] { admin.AddRemoteDatabase("second", "", folder); },
       NORVIK_REMOTEDUPDB},
      {"modify unknown database", [&] { admin.ModifyRemoteDatabase("none", "", folder); },
       NORVIK_REMOTENODB},
      {"empty database user before the database is looked at",
       [&] { admin.AddRemoteDatabaseUser("none", "", 1); }, NORVIK_REMOTEINVDBUSER},
      {"user of unknown database", [&] { admin.AddRemoteDatabaseUser("none", "b*", 1); },
       NORVIK_REMOTENODB},
      {"add database user", [&] { admin.AddRemoteDatabaseUser("Second", "b*", -1); }, 0},
      {"duplicate database user", [&] { admin.AddRemoteDatabaseUser("Second", "B*", 1); },
       NORVIK_REMOTEDUPDBUSER},
      {"modify unknown database user", [&] { admin.ModifyRemoteDatabaseUser("Second", "c*", 1); },
       NORVIK_REMOTENODBUSER},
      {"empty procedure", [&] { admin.AddRemoteProcedure("", ""); }, 11299},
      {"add procedure", [&] { admin.AddRemoteProcedure("Report", "monthly"); }, 0},
      {"duplicate procedure", [&] { admin.AddRemoteProcedure("report", ""); }, 11301},
      {"modify unknown procedure", [&] { admin.ModifyRemoteProcedure("none", ""); }, 11300},
      {"empty procedure user", [&] { admin.AddRemoteProcedureUser("Report", "", 1); }, 11302},
      {"user of unknown procedure", [&] { admin.AddRemoteProcedureUser("none", "b*", 1); }, 11300},
      {"add procedure user", [&] { admin.AddRemoteProcedureUser("Report", "b*", 7); }, 0},
      {"duplicate procedure user", [&] { admin.AddRemoteProcedureUser("Report", "b*", 1); }, 11304},
      {"delete unknown procedure user", [&] { admin.DeleteRemoteProcedureUser("Report", "c*"); },
       11303},
  };
  // A step that raises nothing yields 0, so successes and refusals are compared in the same way.
  for (const TCase& c : cases) EXPECT_EQ(RaisedCode(c.Step), c.Expected) << c.What;
  // Errors name what they concern.
  TErrorArgs names;
  // The steps above left "b*" in "Second", so this repeats a known error to look at its names.
  // Both the database and the user are reported, the user as the pattern it was entered with.
  EXPECT_EQ(Raised([&] { admin.AddRemoteDatabaseUser("Second", "b*", 1); }, names),
            NORVIK_REMOTEDUPDBUSER);
  EXPECT_EQ(names.DatabaseName, "Second");
  EXPECT_EQ(names.UserName, "b*");
  EXPECT_EQ(Raised([&] { admin.DeleteRemoteUser("zed"); }, names), NORVIK_REMOTENOUSER);
  EXPECT_EQ(names.UserName, "zed");
  EXPECT_EQ(Raised([&] { admin.AddRemoteProcedureUser("Report", "b*", 1); }, names), 11304);
  EXPECT_EQ(names.ProcedureName, "Report");
  EXPECT_EQ(names.UserName, "b*");

  // The old entry shows that the call replaces the list instead of adding to it. Only "bob" was
  // added here; the two other names belong to the server the fixture started.
  std::vector<std::string> list{"stale"};
  admin.GetRemoteUserNames(list);
  EXPECT_EQ(list, (std::vector<std::string>{"ann", "bob", "root"}));
  // The password never comes back.
  std::string password = "unchanged?", description;
  // The variables start with values other than the expected ones, so a call that left them alone
  // would fail the checks below.
  bool administrator = true;
  uint16_t connections = 0;
  admin.GetRemoteUser("Bob", password, description, administrator, connections);
  EXPECT_EQ(password, "");
  EXPECT_EQ(description, "Bob");
  EXPECT_FALSE(administrator);
  EXPECT_EQ(connections, 3);
  // The stored password is tested through the server's configuration, because the reply above
  // shows only an empty one.
  EXPECT_TRUE(Server().Configuration().LoginUser("bob", "bob pw"));
  // An empty password keeps the present one.
  admin.ModifyRemoteUser("bob", "", "Robert", false, 4);
  // The old password must still log in after the change of description and connection count.
  EXPECT_TRUE(Server().Configuration().LoginUser("bob", "bob pw"));

  admin.GetRemoteDatabaseNames(list);
  EXPECT_EQ(list, (std::vector<std::string>{"Db", "Second"}));
  std::string path;
  // Asked for in another letter case than it was added with.
  admin.GetRemoteDatabase("second", description, path);
  EXPECT_EQ(description, "two");
  EXPECT_EQ(path, folder);
  // Nothing in this test made the folder, so adding the database must have created it.
  EXPECT_TRUE(std::filesystem::is_directory(folder));
  int32_t rights = 0;
  // The user was added with -1, which has each bit set; what comes back is the full set of
  // database rights and no more.
  admin.GetRemoteDatabaseUser("Second", "b*", rights);
  EXPECT_EQ(rights, ADMINISTRATOR_RIGHTS) << "bits beyond the rights are dropped";
  admin.GetRemoteDatabaseUserNames("Second", list);
  EXPECT_EQ(list, (std::vector<std::string>{"b*"}));
  admin.DeleteRemoteDatabaseUser("Second", "b*");
  // The list still holds "b*" from the call before, so an empty result also shows that it was
  // cleared.
  admin.GetRemoteDatabaseUserNames("Second", list);
  EXPECT_TRUE(list.empty());

  admin.GetRemoteProcedureNames(list);
  EXPECT_EQ(list, (std::vector<std::string>{"Report"}));
  admin.GetRemoteProcedureUser("Report", "b*", rights);
  // Of the three low bits in 7, only the right to execute means something for a procedure.
  EXPECT_EQ(rights, PROCEDURE_EXECUTE_RIGHT);
  admin.GetRemoteProcedure("report", description);
  EXPECT_EQ(description, "monthly");
  // The procedure still has the user "b*" at this point, and that does not stop its deletion.
  admin.DeleteRemoteProcedure("Report");
  EXPECT_EQ(RaisedCode([&] { admin.GetRemoteProcedure("Report", description); }), 11300);
  admin.DeleteRemoteDatabase("Second");
  admin.DeleteRemoteUser("bob");
  // A deleted user's right password no longer logs in.
  EXPECT_FALSE(Server().Configuration().LoginUser("bob", "bob pw"));
}

// Sends an event and a server configuration there and back, and checks the limits of their fields.
// Bad event values are refused, while out-of-range settings are raised to the nearest allowed
// value.
TEST_F(RemoteAdministration, EventsAndSettings) {
  TRemoteAdministration admin(*AdminSession());
  TRemoteEvent event;
  event.RunType = 4;
  event.StartDate = 46000;
  event.EndDate = 46365;
  event.StartTime = 0.25;
  event.EndTime = 0.75;
  event.Interval = 300;
  event.Days[0] = true;
  // The highest values accepted for the day of the month and the day of the week; the list below
  // shows 37 and 8 refused.
  event.DayOfMonth = 36;
  event.DayOfWeek = 7;
  event.Months[11] = true;
  admin.AddRemoteEvent("Nightly", "backup", event);
  EXPECT_EQ(RaisedCode([&] { admin.AddRemoteEvent("nightly", "", event); }), 11307);
  EXPECT_EQ(RaisedCode([&] { admin.AddRemoteEvent("", "", event); }), 11305);
  // The unary plus turns a lambda without captures into a plain function pointer. Without it each
  // lambda has a type of its own and the braced list could not be deduced.
  for (auto broken :
       {+[](TRemoteEvent& e) { e.RunType = 6; }, +[](TRemoteEvent& e) { e.DayOfMonth = 0; },
        +[](TRemoteEvent& e) { e.DayOfMonth = 37; }, +[](TRemoteEvent& e) { e.DayOfWeek = 8; },
        +[](TRemoteEvent& e) { e.StartTime = std::nan(""); }}) {
    // A fresh copy with one field spoilt, so that field alone can be the cause of the refusal.
    TRemoteEvent bad = event;
    broken(bad);
    EXPECT_EQ(RaisedCode([&] { admin.ModifyRemoteEvent("Nightly", "", bad); }), 11305);
  }
  std::string description;
  TRemoteEvent read;
  admin.GetRemoteEvent("NIGHTLY", description, read);
  EXPECT_EQ(description, "backup");
  // Equality after five refused changes also shows that none of them was partly stored.
  EXPECT_EQ(read, event);
  event.Interval = 5;
  admin.ModifyRemoteEvent("Nightly", "changed", event);
  admin.GetRemoteEvent("Nightly", description, read);
  EXPECT_EQ(read.Interval, 5);
  std::vector<std::string> names;
  admin.GetRemoteEventNames(names);
  EXPECT_EQ(names, (std::vector<std::string>{"Nightly"}));
  TErrorArgs context;
  EXPECT_EQ(Raised([&] { admin.DeleteRemoteEvent("Other"); }, context), 11306);
  EXPECT_EQ(context.EventName, "Other");
  admin.DeleteRemoteEvent("Nightly");

  // Settings: a short time-out is raised to 60 and an interval of 0 to 1 second.
  TRemoteServerConfig config;
  // Denying logins does not touch the session already logged in: its later requests are still
  // served.
  config.DenyLogins = true;
  config.MaxConnections = 7;
  config.ConnectTimeout = 30;
  config.DeadSessionInterval = 0;
  config.DeadSessionExpires = 600;
  config.MaxDeadSessions = 2;
  config.TemporaryDirectory = Path() + "temporary/";
  config.AuthorizedAddresses = {"127.*", "10.*"};
  config.BlockedAddresses = {"10.0.0.1"};
  admin.ModifyRemoteConfig(config);
  TRemoteServerConfig stored;
  // An entry put in beforehand, to show that reading the configuration appends addresses to the
  // caller's list, unlike the name lists, which are replaced.
  stored.AuthorizedAddresses = {"kept"};
  admin.GetRemoteConfig(stored);
  EXPECT_TRUE(stored.DenyLogins);
  EXPECT_EQ(stored.MaxConnections, 7);
  // 30 was sent.
  EXPECT_EQ(stored.ConnectTimeout, 60);
  EXPECT_EQ(stored.DeadSessionInterval, 1);
  EXPECT_EQ(stored.DeadSessionExpires, 600);
  EXPECT_EQ(stored.MaxDeadSessions, 2);
  EXPECT_EQ(stored.TemporaryDirectory, config.TemporaryDirectory);
  EXPECT_EQ(stored.AuthorizedAddresses, (std::vector<std::string>{"kept", "127.*", "10.*"}));
  EXPECT_EQ(stored.BlockedAddresses, config.BlockedAddresses);
  // Asks the server itself, so the settings are known to be in force and not merely echoed.
  EXPECT_TRUE(Server().Configuration().GetDenyLogins());
  // An empty temporary directory keeps the present one.
  config.TemporaryDirectory.clear();
  admin.ModifyRemoteConfig(config);
  EXPECT_EQ(Server().Configuration().GetTemporaryDirectory(), Path() + "temporary/");
}

// Checks facts the server reports about itself, reading its log by record number, and stopping and
// starting the main port from the administration port.
TEST_F(RemoteAdministration, ServerFactsLogAndTheMainPort) {
  TRemoteAdministration admin(*AdminSession());
  // On the administration port the name request answers with the description; on the main port it
  // answers with the name, as a later test shows.
  EXPECT_EQ(admin.GetRemoteServerName(), Server().Settings().Description);
  EXPECT_EQ(admin.GetRemoteServerDescription(), Server().Settings().Description);
  EXPECT_EQ(admin.GetRemoteMainPort(), Server().GetMainPort());
  EXPECT_EQ(admin.GetRemoteAdminPort(), Server().GetAdminPort());
  EXPECT_EQ(admin.GetRemoteMainAddress(), "127.0.0.1");
  EXPECT_EQ(admin.GetRemoteAdminAddress(), "127.0.0.1");
  EXPECT_EQ(admin.GetRemoteEngineVersion(), "4.31 Build 3");
  EXPECT_GE(admin.GetRemoteUpTime(), 0);
  EXPECT_EQ(admin.GetRemoteMemoryUsage(), 0);
  // Times are in days, so 1.0 / 24 / 60 allows a difference of one minute.
  EXPECT_NEAR(admin.GetRemoteUTCDateTime(), OSUTCDateTime(), 1.0 / 24 / 60);
  EXPECT_GT(admin.GetRemoteDateTime(), 40000);

  // At least this session's own login has been logged. Records count from 1, so the count is also
  // the number of the newest one.
  const int32_t count = admin.GetRemoteLogCount();
  ASSERT_GT(count, 0);
  TRemoteLogRecord bytes;
  admin.GetRemoteLogRecord(count, bytes);
  TLogRecordBytes record;
  // Copied because the client's record type and the decoder's are separate; this needs the
  // client's to be at least as large.
  std::memcpy(record.data(), bytes.data(), record.size());
  EXPECT_EQ(DecodeLogRecord(record).Text, "Admin login");
  // A margin of 100 keeps the last number out of range even if a few records are logged meanwhile.
  for (const int32_t outside : {0, -5, count + 100}) {
    // Filled with a pattern first, so the zeros expected below must come from the call.
    bytes.fill(0xAA);
    admin.GetRemoteLogRecord(outside, bytes);
    EXPECT_EQ(bytes, TRemoteLogRecord{}) << outside;
  }

  // The main port stops and starts again; the administration port stays.
  admin.StopRemoteServer();
  EXPECT_FALSE(Server().GetMainActive());
  // The up time belongs to the main port: it is -1 while that port is stopped, although the server
  // still answers here.
  EXPECT_EQ(admin.GetRemoteUpTime(), -1);
  // Stopping a stopped port raises nothing.
  admin.StopRemoteServer();
  admin.StartRemoteServer();
  EXPECT_TRUE(Server().GetMainActive());
  EXPECT_GE(admin.GetRemoteUpTime(), 0);
}

// Checks who is served what: a plain user on the administration port, a connection without a
// login, codes this port does not serve, the main port, and a session that is not remote.
TEST_F(RemoteAdministration, RightsAndUnservedCodes) {
  // A user who is not an administrator is refused on the administration port, and may try
  // again on the same connection.
  TTcpRequestChannel channel(AdminSettings());
  channel.Connect();
  EXPECT_EQ(channel.Login(kUser, kUserPassword), NORVIK_REMOTENOTADMIN);
  EXPECT_TRUE(WaitForLog("Invalid admin login"));
  // No new Connect here: the refused login must have left the connection usable.
  EXPECT_EQ(channel.Login(kAdministrator, kAdministratorPassword), 0);
  channel.Logout();

  // Before a login nothing is served.
  TDataSession* unlogged = DataEngine().StartDataSession();
  FRemoteSessions.push_back(unlogged);
  unlogged->SetIsRemote(true);
  // Connected but not logged in, so the refusal comes from the server and not from a missing
  // connection.
  auto bare = std::make_unique<TTcpRequestChannel>(AdminSettings());
  bare->Connect();
  unlogged->SetRequestChannel(std::move(bare));
  EXPECT_EQ(Ask(*unlogged, REQUEST_GETUSERNAMES), NORVIK_REMOTEINVREQUEST);

  TDataSession& admin = *AdminSession();
  for (const TRequestCode code :
       {REQUEST_DELALLMEMTABLES, REQUEST_MODIFYUSERPASSWORD, REQUEST_GETMAINTHREADCACHESIZE,
        REQUEST_GETADMINTHREADCACHESIZE, REQUEST_PROCEDURE, REQUEST_OPENDATADIR}) {
    // The session is an administrator's, so it is the code that is refused and not the user.
    EXPECT_EQ(Ask(admin, code), NORVIK_REMOTEINVREQUEST) << code;
  }
  // On the main port an administrator's administration requests are not served either.
  TRemoteAdministration main(*RemoteSession(kAdministrator, kAdministratorPassword));
  std::vector<std::string> names;
  EXPECT_EQ(RaisedCode([&] { main.GetRemoteUserNames(names); }), NORVIK_REMOTEINVREQUEST);
  EXPECT_EQ(RaisedCode([&] { main.StopRemoteServer(); }), NORVIK_REMOTEINVREQUEST);
  EXPECT_EQ(RaisedCode([&] { main.GetRemoteMainThreadCacheSize(); }), NORVIK_REMOTEINVREQUEST);
  // The refused stop request must have had no effect.
  EXPECT_TRUE(Server().GetMainActive());
  // A session that is not remote sends nothing.
  TDataSession* local = DataEngine().StartDataSession();
  // The calls return at once with empty results and raise nothing, so a caller needs no check of
  // its own for a local session.
  TRemoteAdministration none(*local);
  names = {"x"};
  none.GetRemoteUserNames(names);
  EXPECT_TRUE(names.empty());
  EXPECT_EQ(none.GetRemoteSessionCount(), 0);
  // Closed by hand because this session was not entered in FRemoteSessions.
  DataEngine().CloseDataSession(local);
}

// Sends counts, widths and values that no proper client packs. Each must be refused with
// NORVIK_UNCOMPRESS and change nothing on the server.
TEST_F(RemoteAdministration, HostileValuesAreRefused) {
  TDataSession& admin = *AdminSession();
  const auto settings = [](int32_t allowed) {
    // Captured by value, since the inner lambda is used after the outer one has returned and its
    // parameter is gone.
    return [allowed](TRemoteRequest& r) {
      r.PackBool(false);
      for (int i = 0; i < 5; ++i) r.PackUInt16(100);
      r.PackString("");
      r.PackInt32(allowed);
      // At most two addresses are packed whatever the count claims, so 0x7FFFFFFF costs no memory
      // here, and -1 packs none.
      for (int32_t i = 0; i < std::min(allowed, 2); ++i) r.PackString("127.*");
      r.PackInt32(0);
    };
  };
  EXPECT_EQ(Ask(admin, REQUEST_MODIFYCONFIG, settings(-1)), NORVIK_UNCOMPRESS);
  EXPECT_EQ(Ask(admin, REQUEST_MODIFYCONFIG, settings(1025)), NORVIK_UNCOMPRESS);
  EXPECT_EQ(Ask(admin, REQUEST_MODIFYCONFIG, settings(0x7FFFFFFF)), NORVIK_UNCOMPRESS);
  // Stops after the first of the five 16-bit numbers, so the values run out in the middle of the
  // settings.
  EXPECT_EQ(Ask(admin, REQUEST_MODIFYCONFIG,
                [](TRemoteRequest& r) {
                  r.PackBool(false);
                  r.PackUInt16(100);
                }),
            NORVIK_UNCOMPRESS);
  // Nothing of the refused settings was taken.
  EXPECT_EQ(Server().Configuration().GetServer().AuthorizedAddresses,
            (std::vector<std::string>{"127.*"}));
  // A user whose values stop short, a value of the wrong width, a bad lock protocol.
  EXPECT_EQ(Ask(admin, REQUEST_ADDUSER, [](TRemoteRequest& r) { r.PackString("eve"); }),
            NORVIK_UNCOMPRESS);
  EXPECT_EQ(Ask(admin, REQUEST_GETSESSIONINFO, [](TRemoteRequest& r) { r.PackUInt16(1); }),
            NORVIK_UNCOMPRESS);
  // Only the lock protocol varies; the other values stay the same so that they cannot explain a
  // refusal.
  const auto params = [](uint8_t protocol) {
    return [protocol](TRemoteRequest& r) {
      r.PackBool(true);
      r.PackBool(true);
      r.PackUInt8(3);
      r.PackUInt16(10);
      r.PackUInt8(protocol);
      r.PackUInt16(0);
    };
  };
  EXPECT_EQ(Ask(admin, REQUEST_SESSIONPARAMS, params(9)), NORVIK_UNCOMPRESS);
  EXPECT_EQ(Ask(admin, REQUEST_SESSIONPARAMS), NORVIK_UNCOMPRESS);
  // The same values with a known protocol pass, which shows that 9 was what the server refused
  // above.
  EXPECT_EQ(Ask(admin, REQUEST_SESSIONPARAMS, params(LOCK_OPTIMISTIC)), 0);
  std::vector<std::string> users;
  TRemoteAdministration(admin).GetRemoteUserNames(users);
  // The two users of the fixture's server: the incomplete request for "eve" added nobody.
  EXPECT_EQ(users.size(), 2u);
}

// Follows one client session through being listed, disconnected, taken up again and removed. A
// disconnect ends the connection but keeps the session, whereas a removal ends both.
TEST_F(RemoteAdministration, SessionsAreListedDisconnectedAndRemoved) {
  Create("Items", testing::Structure({testing::Field("N", 6)}));
  TRemoteAdministration admin(*AdminSession());
  auto client = Client();
  const int32_t handle = client->GetRemoteID();
  EXPECT_EQ(admin.GetRemoteSessionCount(), 1) << "administration sessions are not listed";
  EXPECT_EQ(admin.GetRemoteConnectedSessionCount(), 1);
  TRemoteSessionInfo info;
  // Sessions are numbered from 1; with one session listed, 0 and 2 are both out of range.
  ASSERT_TRUE(admin.GetRemoteSessionInfo(1, info));
  EXPECT_EQ(info.SessionID, handle);
  EXPECT_EQ(info.UserName, kUser);
  EXPECT_EQ(info.UserAddress, "127.0.0.1");
  EXPECT_FALSE(info.Encrypted);
  EXPECT_GT(info.CreatedOn, 0);
  // A marker to show that a number out of range returns false and leaves the caller's record as it
  // was.
  info.UserName = "kept";
  EXPECT_FALSE(admin.GetRemoteSessionInfo(0, info));
  EXPECT_FALSE(admin.GetRemoteSessionInfo(2, info));
  EXPECT_EQ(info.UserName, "kept");
  // An unknown session gives false, not an error.
  EXPECT_FALSE(admin.DisconnectRemoteSession(handle + 1000));
  EXPECT_FALSE(admin.RemoveRemoteSession(handle + 1000));

  // The client writes a record in a transaction it holds open.
  ASSERT_TRUE(WriteInHeldTransaction(handle, "Items", 7));
  // A disconnect cuts the connection and rolls the transaction back at once; the logged-in
  // session stays for a reconnect.
  EXPECT_TRUE(admin.DisconnectRemoteSession(handle));
  // The log line is awaited first, because the checks below need the rollback to be finished.
  EXPECT_TRUE(
      WaitForLog("Session disconnected: its transactions were rolled back and its locks released"));
  EXPECT_EQ(admin.GetRemoteSessionCount(), 1);
  EXPECT_EQ(admin.GetRemoteConnectedSessionCount(), 0);
  // A second cursor from outside the client's session. Its transaction can start only if the
  // client's locks are gone, and a record count of 0 shows that the record written was rolled
  // back.
  TDataCursor* other = NewForeignCursor("Items");
  other->OpenCursor();
  EXPECT_EQ(testing::TryTransaction(other->GetDataDirectory(), "Items"), 0);
  other->GetDataDirectory().RollbackTransaction(false);
  EXPECT_EQ(other->GetRecordCount(), 0);
  // The test owns this cursor, so it frees it before the client reconnects.
  delete other;

  // The client takes its session up again; a removal then ends it and its connection.
  client->Reconnect();
  EXPECT_EQ(admin.GetRemoteConnectedSessionCount(), 1);
  EXPECT_TRUE(admin.RemoveRemoteSession(handle));
  // The session may take a moment to go, so this polls up to 500 times at 10 ms, about 5 seconds.
  for (int i = 0; i < 500 && admin.GetRemoteSessionCount() != 0; ++i) OSSleep(10);
  EXPECT_EQ(admin.GetRemoteSessionCount(), 0);
  // With the session removed there is nothing to take up again. Only a failure is expected, not a
  // particular code.
  EXPECT_NE(RaisedCode([&] { client->Reconnect(); }), 0);
}

// Two runs of the server: the first removes a dead administration session, the second limits
// connections from one address.
TEST_F(RemoteAdministration, AdministrationConnectionsAreCappedAndTheirDeadSessionsSwept) {
  TTcpRequestChannel channel(AdminSettings());
  channel.Connect();
  ASSERT_EQ(channel.Login(kAdministrator, kAdministratorPassword), 0);
  // Without a logout the session stays on the server as a dead one that could be taken up again.
  channel.Disconnect();
  // The sweep below can remove the session only once the server has noticed the closed connection.
  ASSERT_TRUE(WaitForLog("Admin connection closed"));
  TConfigurationData settings = Server().Configuration().GetServer();
  // With no dead sessions allowed, the next sweep must remove this one however recent it is.
  settings.MaxDeadSessions = 0;
  Server().Configuration().ModifyServer(settings);
  // Called directly, so the test need not wait for the server's own interval.
  Server().CheckForDeadServerSessions();
  EXPECT_EQ(RaisedCode([&] { channel.Reconnect(); }), NORVIK_REMOTECONNECT);

  StopServer();
  // Removed between the two runs, while no server is running.
  std::filesystem::remove(Path() + "server.scf");
  StartServer([](TServerSettings& s, TConfigurationData&) {
    s.EncryptionPassword = testing::kEncryptionPassword;
    s.MaxConnectionsPerAddress = 1;
  });
  TTcpRequestChannel first(AdminSettings());
  // Stays open to the end of the test and so uses up the one connection allowed for this address.
  first.Connect();
  TTcpRequestChannel second(AdminSettings());
  EXPECT_NE(RaisedCode([&] { second.Connect(); }), 0);
  EXPECT_TRUE(WaitForLog("Connection rejected, max connections reached"));
}

// A user without administrator rights may change their own password and read names and rights on
// the main port, but may not ask for the sessions.
TEST_F(RemoteAdministration, TheMainPortServesAUsersOwnRequests) {
  TRemoteAdministration user(*RemoteSession());
  // The present password comes last and is checked: a wrong one is refused as an invalid login.
  EXPECT_EQ(RaisedCode([&] { user.ModifyRemoteUserPassword(kUser, "new pw", "wrong"); }),
            NORVIK_REMOTEINVLOGIN);
  user.ModifyRemoteUserPassword(kUser, "new pw", kUserPassword);
  EXPECT_TRUE(Server().Configuration().LoginUser(kUser, "new pw"));
  std::vector<std::string> names;
  // The session goes on being served after its password has changed.
  user.GetRemoteDatabaseNames(names);
  EXPECT_EQ(names, (std::vector<std::string>{"Db"}));
  int32_t rights = 0;
  user.GetRemoteDatabaseUser("Db", kUser, rights);
  EXPECT_EQ(rights, ADMINISTRATOR_RIGHTS);
  EXPECT_EQ(user.GetRemoteServerName(), Server().Settings().Name);
  EXPECT_EQ(RaisedCode([&] { user.GetRemoteSessionCount(); }), NORVIK_REMOTEINVREQUEST);
}

// Checks that a shorter interval replaces a wait already under way instead of applying only after
// it.
TEST_F(RemoteAdministration, ANewDeadSessionIntervalTakesEffectAtOnce) {
  TRemoteAdministration admin(*AdminSession());
  auto client = Client();
  // Leaves a dead session behind, which is still counted below.
  client->Disconnect();
  ASSERT_TRUE(WaitForLog("Connection closed"));
  EXPECT_EQ(admin.GetRemoteSessionCount(), 1);
  // The sweep that was due in 30 seconds comes one second after the change.
  TRemoteServerConfig config;
  admin.GetRemoteConfig(config);
  // An assertion because the test means nothing otherwise: with an interval under 5 seconds the
  // old timer could remove the session by itself.
  ASSERT_EQ(config.DeadSessionInterval, 30);
  // Taken as 1 second, the smallest interval.
  config.DeadSessionInterval = 0;
  config.MaxDeadSessions = 0;
  admin.ModifyRemoteConfig(config);
  // The wait of 5 seconds is well short of the old 30, so only a rescheduled sweep can log this in
  // time.
  EXPECT_TRUE(WaitForLog("Dead session removed", 5000));
  EXPECT_EQ(admin.GetRemoteSessionCount(), 0);
}

// A server that takes the connect and login, answers the procedure request with Reply and
// the user request with a password, which no server should send.
struct TProcedureServer {
  // Set by the test before a call, as the script reads it when the procedure request arrives.
  std::function<void(TFrameWriter&)> Reply;
  std::string ProcedureName;
  std::vector<uint8_t> Input;
  // Declared last, so the members its script uses exist before it is built and are destroyed after
  // it.
  testing::TScriptedServer Server{[this](testing::TServerLink& link) {
    while (link.Next()) {
      switch (link.Request().Code) {
        case REQUEST_CONNECTPARAMS:
          link.Reply(0, [](TFrameWriter& w) {
            w.PackInt32(1);
            w.PackInt64(REMOTE_ENGINE_VERSION);
            w.PackInt32(3);
          });
          break;
        case REQUEST_LOGIN:
          link.Reply(0, [](TFrameWriter& w) { w.PackString(std::string(16, 't')); });
          break;
        case REQUEST_PROCEDURE: {
          // Values are read in the order they were packed: the name, then the parameter count,
          // kept as raw bytes so the test can check its width too. The parameters themselves are
          // left unread.
          ProcedureName = link.Reader().UnpackString();
          const std::span<const uint8_t> count = link.Reader().UnpackView();
          Input.assign(count.begin(), count.end());
          link.Reply(0, Reply);
          break;
        }
        case REQUEST_GETUSER:
          link.Reply(0, [](TFrameWriter& w) {
            w.PackString("leaked");
            w.PackString("desc");
            w.PackBool(true);
            w.PackUInt16(9);
          });
          break;
        // A ping is taken without a reply.
        case REQUEST_PING:
          break;
        case REQUEST_LOGOUT:
          // Ends the script, so the client's logout is the last request handled.
          return;
        default:
          link.Reply(0);
      }
    }
  }};
};

// Number and name are the same for each parameter; the tests vary only the type, size and offset,
// which decide where a value lies in the result.
TFieldDefinition Definition(uint8_t type, uint16_t size, uint16_t offset) {
  TFieldDefinition definition;
  definition.FieldNum = 1;
  definition.FieldName = "P";
  definition.DataType = type;
  definition.DataSize = size;
  definition.Offset = offset;
  return definition;
}

// The encoded definition travels as one value of fixed size.
void PackDefinition(TFrameWriter& w, const TFieldDefinition& definition) {
  uint8_t bytes[FIELD_DEFINITION_SIZE];
  EncodeFieldDefinition(definition, bytes);
  w.Pack(bytes, FIELD_DEFINITION_SIZE);
}

// Tests the client against a scripted server: a password sent by the server is dropped, a good
// procedure result is unpacked, and malformed ones are refused.
TEST(RemoteProcedureCall, ResultsAreCheckedAndNoPasswordIsTaken) {
  TProcedureServer server;
  TDataSession* session = DataEngine().StartDataSession();
  session->SetIsRemote(true);
  auto channel = std::make_unique<TTcpRequestChannel>(server.Server.Settings());
  channel->Connect();
  ASSERT_EQ(channel->Login("user", "pw"), 0);
  session->SetRequestChannel(std::move(channel));
  TRemoteAdministration admin(*session);

  std::string password = "kept?", description;
  bool administrator = false;
  uint16_t connections = 0;
  admin.GetRemoteUser("u", password, description, administrator, connections);
  // The script sent "leaked"; the client must read past it to reach the description and the other
  // values, yet hand back an empty password.
  EXPECT_EQ(password, "");
  EXPECT_EQ(description, "desc");
  EXPECT_EQ(connections, 9);

  // A good result: an integer and a BLOB.
  server.Reply = [](TFrameWriter& w) {
    w.PackUInt16(2);
    PackDefinition(w, Definition(TYPE_INT32, 4, 0));
    // The integer takes one byte for its has-value flag and four for its number, so the BLOB
    // starts at offset 5.
    PackDefinition(w, Definition(TYPE_BLOB, 8, 5));
    // The flag, then 42 in little-endian order.
    const uint8_t integer[5] = {1, 42, 0, 0, 0};
    w.Pack(integer, 5);
    // The flag, then the BLOB's length, 3, in little-endian order. The content follows as a value
    // of its own and must have that length.
    const uint8_t blob[9] = {1, 3, 0, 0, 0, 0xDE, 0xAD, 0xBE, 0xEF};
    w.Pack(blob, 9);
    w.Pack("abc", 3);
  };
  TNativeParamBuffer input;
  // The length 4 is given explicitly because the literal contains zero bytes, at which a plain C
  // string would end.
  input.AddParam("N", TYPE_INT32, 0, std::string_view("\x05\0\0\0", 4), false);
  TNativeParamBuffer result;
  admin.CallRemoteProcedure("Sum", &input, result);
  EXPECT_EQ(server.ProcedureName, "Sum");
  // A count of one parameter as a 16-bit little-endian number.
  EXPECT_EQ(server.Input, (std::vector<uint8_t>{1, 0}));
  ASSERT_EQ(result.GetParamCount(), 2);
  EXPECT_TRUE(result.GetParamHasValue(0));
  EXPECT_EQ(LoadNative<int32_t>(result.GetParamValue(0).data()), 42);
  EXPECT_EQ(result.GetParamDefinition(1).DataType, TYPE_BLOB);
  EXPECT_EQ(result.GetBlobData(1), "abc");

  // Hostile results: each is refused with 15002 and leaves the result empty.
  const std::function<void(TFrameWriter&)> hostile[] = {
      [](TFrameWriter& w) { w.PackUInt16(1025); },
      [](TFrameWriter& w) { w.PackUInt32(1); },
      [](TFrameWriter& w) {
        w.PackUInt16(1);
        // Offset 60000 lies far beyond the five bytes of values that follow.
        PackDefinition(w, Definition(TYPE_INT32, 4, 60000));
        const uint8_t value[5] = {};
        w.Pack(value, 5);
      },
      [](TFrameWriter& w) {
        // Forty parameters of 2000 bytes come to 80000 bytes, more than a 16-bit offset can reach.
        w.PackUInt16(40);
        for (int i = 0; i < 40; ++i) PackDefinition(w, Definition(TYPE_ZSTRING, 2000, 0));
      },
      [](TFrameWriter& w) {
        w.PackUInt16(1);
        PackDefinition(w, Definition(TYPE_BLOB, 8, 0));
        // Claims a BLOB of 0x7FFFFFFF bytes while only three follow; a client that trusted it
        // would try to allocate 2 GB.
        const uint8_t blob[9] = {1, 0xFF, 0xFF, 0xFF, 0x7F};
        w.Pack(blob, 9);
        w.Pack("abc", 3);
      },
      [](TFrameWriter& w) {
        w.PackUInt16(1);
        // Two bytes cannot hold the BLOB's four-byte length.
        PackDefinition(w, Definition(TYPE_BLOB, 2, 0));
        const uint8_t blob[3] = {1, 0, 0};
        w.Pack(blob, 3);
      },
      [](TFrameWriter& w) {
        w.PackUInt16(1);
        PackDefinition(w, Definition(TYPE_INT32, 4, 0));
        // An integer with its flag needs five bytes, but only three are sent.
        const uint8_t value[3] = {};
        w.Pack(value, 3);
      },
  };
  for (size_t i = 0; i < std::size(hostile); ++i) {
    server.Reply = hostile[i];
    // Gives the result something to lose, so the count of 0 below shows that a refusal empties it.
    result.AddParam("Stale", TYPE_INT32, 0, std::string_view("\0\0\0\0", 4), false);
    // The null input makes a call without parameters. The same connection serves the whole loop,
    // so a refused result must not upset the next call.
    EXPECT_EQ(RaisedCode([&] { admin.CallRemoteProcedure("P", nullptr, result); }),
              NORVIK_UNCOMPRESS)
        << i;
    EXPECT_EQ(result.GetParamCount(), 0) << i;
  }
  // The cast holds because the channel handed to this session above is a TTcpRequestChannel.
  // Logging out before the session closes lets the script end.
  static_cast<TTcpRequestChannel&>(session->Channel()).Logout();
  DataEngine().CloseDataSession(session);
}

}  // namespace
}  // namespace norvik

// The engine component running as a database server: the server it starts with the engine,
// its settings, its local administration and the server's events on the component.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/components/components_testutil.h"
#include "engine/components/engine_component.h"
#include "engine/components/session_component.h"
#include "engine/library/engine_errors.h"
#include "engine/library/native_types.h"
#include "engine/library/os_files.h"
#include "engine/library/password_hash.h"
#include "engine/library/request_codes.h"
#include "engine/remote/data_server.h"
#include "engine/remote/tcp_request_channel.h"
#include "engine/storage/engine_instance.h"
#include "engine/storage/remote_request.h"

namespace norvik {
namespace {

using testing::ErrorOf;

// Turns the outcome of a call into a number: the code of the engine error it raised, or 0 when it
// returned normally. Other exception types pass through and fail the calling test, so comparing
// with a nonzero code also catches a call that unexpectedly succeeds.
TErrorCode CodeOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const ENORVIKEngineError& e) {
    return e.ErrorCode();
  }
  return 0;
}

// Leaves the engine configured as a server but not yet active, because a test must still be able
// to change settings and install handlers before the server starts.
class EngineServerComponentTest : public testing::TComponentsTest {
 protected:
  void SetUp() override {
    TComponentsTest::SetUp();
    TNORVIKEngine& engine = Engine();
    engine.SetEngineType(etServer);
    TNORVIKEngineInstance::TServerSettings settings = engine.GetServerSettings();
    settings.MainAddress = "127.0.0.1";
    // Port 0 lets the system pick a free port, so runs do not collide over a fixed number. The
    // port really in use is known only once the server runs, and Client() asks the server for it.
    settings.MainPort = 0;
    settings.AdminPort = 0;
    settings.ConfigFileName = Path() + "/server.scf";
    settings.PasswordIterations = kMinPasswordIterations;
    engine.SetServerSettings(settings);
  }

  // A client of the engine's server, logged in as bob.
  static std::unique_ptr<TTcpRequestChannel> Client() {
    // Needs an active engine, since FServer is null otherwise, and a user bob with this password
    // already added.
    TRemoteSessionSettings settings;
    settings.Address = "127.0.0.1";
    settings.Port = DataEngine().FServer->GetMainPort();
    settings.TimeOut = 10;
    auto channel = std::make_unique<TTcpRequestChannel>(settings);
    channel->Connect();
    // A function that returns a value cannot use ASSERT macros, so a failed login is recorded and
    // the channel is still handed back.
    EXPECT_EQ(channel->Login("bob", "bob pw"), 0);
    return channel;
  }
};

TEST_F(EngineServerComponentTest, AServerEngineStartsItsServerAndAdministersIt) {
  TNORVIKEngine& engine = Engine();
  // Administration needs a running server, so adding a user before activation is refused.
  EXPECT_EQ(ErrorOf([&] { engine.AddServerUser("bob", "pw", "", false, 1); }),
            "Cannot perform this operation when the engine is not active");
  engine.SetActive(true);
  ASSERT_TRUE(DataEngine().FServer);
  EXPECT_TRUE(DataEngine().FServer->GetMainActive());
  // No configuration file was there: an empty one was made, which lets no one in.
  EXPECT_TRUE(OSFileExists(Path() + "/server.scf"));
  // The stale entry shows that the call replaces the list instead of appending to it.
  std::vector<std::string> names = {"stale"};
  engine.GetServerUserNames(names);
  EXPECT_TRUE(names.empty());

  engine.AddServerUser("bob", "bob pw", "Bob", false, 2);
  engine.AddServerDatabase("Db", "data", Path());
  TDatabaseRights rights{drRead, drInsert};
  engine.AddServerDatabaseUser("Db", "bob", rights);
  // Starts with a right bob was not given, so equality below proves the old content was replaced.
  // The lookup spells both names in another case than they were added with, so names match
  // regardless of case.
  TDatabaseRights read{drDrop};
  engine.GetServerDatabaseUser("db", "BOB", read);
  EXPECT_EQ(read, rights);
  // Each case breaks one rule: an empty name, a name differing from bob only in case, the refused
  // database name memory, and a database that was not added.
  const std::vector<std::pair<const char*, std::function<void()>>> failures = {
      {"empty user", [&] { engine.AddServerUser("", "pw", "", false, 1); }},
      {"user exists", [&] { engine.AddServerUser("Bob", "pw", "", false, 1); }},
      {"memory", [&] { engine.AddServerDatabase("memory", "", Path()); }},
      {"missing database", [&] { engine.GetServerDatabaseUser("none", "bob", read); }},
  };
  // Pairs with the failures by position, so both lists must keep the same order and length: index
  // 1, "user exists", expects 11292.
  const std::vector<TErrorCode> codes = {11290, 11292, 11293, 11294};
  for (size_t i = 0; i < failures.size(); ++i) {
    EXPECT_EQ(CodeOf(failures[i].second), codes[i]) << failures[i].first;
  }
  // The variable still held drRead and drInsert from the lookup that succeeded, so finding it
  // empty shows that the failed lookup cleared it before raising.
  EXPECT_TRUE(read.Empty());  // a rights result starts empty

  // Day of month and day of week are 0-based in the component, 1-based in the server.
  engine.AddServerEvent({.Name = "Nightly", .DayOfMonth = 0, .DayOfWeek = 6});
  TConfigEvent stored;
  // Reads from the instance directly, past the component's conversion, to see what is stored: 0
  // became 1 and 6 became 7.
  DataEngine().GetServerEvent("Nightly", stored);
  EXPECT_EQ(stored.DayOfMonth, 1);
  EXPECT_EQ(stored.DayOfWeek, 7);
  TConfigEvent event;
  // Reading through the component shifts the stored values back, 1 to 0 and 7 to 6, so a caller
  // gets what it put in.
  engine.GetServerEvent("Nightly", event);
  EXPECT_EQ(event.DayOfMonth, 0);
  EXPECT_EQ(event.DayOfWeek, 6);

  // Server settings change only while the engine is inactive.
  engine.SetServerMainPort(0);
  // The call above passes the port already set, 0, and is accepted even on an active engine; 12345
  // is a real change and is refused.
  EXPECT_EQ(ErrorOf([&] { engine.SetServerMainPort(12345); }),
            "Cannot perform this operation when the engine is active");
  engine.SetActive(false);
  EXPECT_FALSE(DataEngine().FServer);
  engine.SetServerDescription("Another");
  EXPECT_EQ(engine.GetServerSettings().Description, "Another");
  // The configuration stays for the next start.
  engine.SetActive(true);
  // bob was added before the stop, so finding him again shows that the user list survived a stop
  // and a start.
  engine.GetServerUserNames(names);
  EXPECT_EQ(names, std::vector<std::string>{"bob"});
}

// Follows one client through connect, login, procedure call and logout, and checks what each
// handler received. The event list is guarded by a mutex, and the test waits on the condition
// variable because the logout may be reported after the client is gone.
TEST_F(EngineServerComponentTest, ServerEventsAndProceduresReachTheComponentsHandlers) {
  TNORVIKEngine& engine = Engine();
  std::mutex lock;
  std::condition_variable changed;
  std::vector<std::string> events;
  // Appends under the lock and wakes the waiting test, which then counts the events again.
  const auto add = [&](const std::string& event) {
    std::lock_guard<std::mutex> guard(lock);
    events.push_back(event);
    changed.notify_all();
  };
  // Handlers go in before activation; installed later, this one would miss the start event.
  engine.SetOnServerStart([&](TNORVIKEngineInstance&) { add("start"); });
  engine.SetOnServerConnect(
      [&](TNORVIKEngineInstance&, bool, const std::string& address, TServerUserData& data) {
        // Attaches a value to the connection. The login and logout handlers get the same data back
        // and cast it to std::string, so the type stored here and the type in those casts must
        // agree.
        data = std::make_shared<std::string>("tag");
        add("connect " + address);
      });
  engine.SetOnServerLogin(
      [&](TNORVIKEngineInstance&, const std::string& user, const TServerUserData& data) {
        add("login " + user + " " + *static_cast<std::string*>(data.get()));
      });
  engine.SetOnServerLogout([&](TNORVIKEngineInstance&, TServerUserData& data) {
    add("logout " + *static_cast<std::string*>(data.get()));
  });
  std::string progressSeen;
  std::string servedUser;
  engine.SetOnServerProcedure(
      [&](TNORVIKEngineInstance& sender, TNORVIKSession& session, const std::string& name) {
        EXPECT_EQ(&sender, &EngineInstance());
        TNORVIKParams& params = session.GetRemoteParams();
        // Input and results share one parameter list, so n has to be read before Clear empties it.
        // The client sends 21, which makes twice 42.
        const int32_t n = session.RemoteParamByName("n")->AsInteger();
        bool abort = false;
        // Reaches the client's progress handler while the procedure is still running, ahead of the
        // reply.
        session.SendProcedureProgress("working", 30, abort);
        params.Clear();
        params.CreateParam(ftInteger, "twice")->SetAsInteger(2 * n);
        params.CreateParam(ftString, "name")->SetAsString(name);
        servedUser = session.GetCurrentServerUser() + "@" + session.GetCurrentServerUserAddress();
      });
  engine.SetActive(true);
  engine.AddServerUser("bob", "bob pw", "", false, 2);
  engine.AddServerProcedure("Twice", "");
  engine.AddServerProcedureUser("Twice", "bob", TProcedureRights{prExecute});
  TConfigurationData config;
  // Reads the whole configuration, changes only the authorized addresses and writes it back, which
  // keeps the user and the procedure just added. The address is the one the client connects from.
  engine.GetServerConfig(config);
  config.AuthorizedAddresses = {"127.0.0.1"};
  engine.ModifyServerConfig(config);

  {
    auto client = Client();
    // Must be set before the exchange, as the progress message arrives during it.
    client->SetHandlers(
        {.ProcedureProgress = [&](const std::string& status, uint16_t percent, bool&) {
          progressSeen = status + " " + std::to_string(percent);
        }});
    TNativeParamBuffer input;
    // The value travels as the four raw bytes of an int32, held in a string that serves as a byte
    // buffer.
    std::string value(4, '\0');
    StoreNative(reinterpret_cast<uint8_t*>(value.data()), int32_t{21});
    input.AddParam("n", TYPE_INT32, 0, value, false);
    // The procedure name is packed first and the parameters after it; the reply can be read only
    // after the exchange.
    TRemoteRequest request(*client, REQUEST_PROCEDURE);
    request.PackString("Twice");
    request.PackParameters(&input);
    request.Exchange();
    TRemoteReply reply = request.Reply();
    // The reply holds the number of parameters, then both fixed-size definitions, then the two
    // values, and has to be read in that order.
    ASSERT_EQ(reply.UnpackUInt16(), 2);
    uint8_t bytes[FIELD_DEFINITION_SIZE];
    TFieldDefinition first, second;
    reply.UnpackExactly(bytes, FIELD_DEFINITION_SIZE);
    ASSERT_TRUE(DecodeFieldDefinition(bytes, first));
    reply.UnpackExactly(bytes, FIELD_DEFINITION_SIZE);
    ASSERT_TRUE(DecodeFieldDefinition(bytes, second));
    EXPECT_EQ(first.FieldName, "twice");
    EXPECT_EQ(first.DataType, TYPE_INT32);
    uint8_t slot[64] = {};
    // One leading byte plus four bytes of int32 make 5, so the number starts at offset 1.
    ASSERT_EQ(reply.UnpackAtMost(slot, sizeof slot), 5);
    EXPECT_EQ(LoadNative<int32_t>(slot + 1), 42);
    // The leading byte and the five letters of "Twice" make 6, so a size above 6 means more
    // follows the letters; the string is read up to its terminating zero.
    const int32_t size = reply.UnpackAtMost(slot, sizeof slot);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(slot) + 1), "Twice");
    EXPECT_GT(size, 6);
    client->Logout();
  }
  std::unique_lock<std::mutex> guard(lock);
  // The predicate is tested before waiting, so events that have already arrived are not missed.
  // Four are expected: start, connect, login and logout.
  ASSERT_TRUE(
      changed.wait_for(guard, std::chrono::seconds(10), [&] { return events.size() >= 4; }));
  EXPECT_EQ(events, (std::vector<std::string>{"start", "connect 127.0.0.1", "login bob tag",
                                              "logout tag"}));
  EXPECT_EQ(progressSeen, "working 30");
  // The procedure's session names the client it serves only while the procedure runs.
  EXPECT_EQ(servedUser, "bob@127.0.0.1");
}

}  // namespace
}  // namespace norvik

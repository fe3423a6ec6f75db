// The engine object as a database server: its administration of the server's configuration,
// its facts and sessions, the server's events reaching the engine's handlers, and request
// 1251 (server procedures) with hand-built frames against a real server.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/library/engine_errors.h"
#include "engine/library/field_definition.h"
#include "engine/library/native_types.h"
#include "engine/library/os_sync.h"
#include "engine/library/request_codes.h"
#include "engine/remote/frame_callbacks.h"
#include "engine/remote/server_testutil.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/data_session.h"
#include "engine/storage/engine_instance.h"
#include "engine/storage/remote_administration.h"
#include "engine/storage/remote_request.h"

namespace norvik {
namespace {

using testing::kAdministrator;
using testing::kUser;

// What an engine error carried.
struct TRaised {
  // Stays 0 when the call raised nothing, so a test that expects a failure compares it with 0 or
  // with the wanted code.
  TErrorCode Code = 0;
  std::string Remote, User, Database, Procedure, Event;
};

// Runs the call and turns an engine error into a value the test can compare. Another exception
// type is not caught here and ends the test; a call that returns normally gives code 0 and empty
// names.
TRaised Raised(const std::function<void()>& call) {
  try {
    call();
  } catch (const ENORVIKEngineError& e) {
    // The values follow the declaration order of TRaised's members. Four of the five strings could
    // be swapped without a compile error, so the two lists must change together.
    return {e.ErrorCode(),         e.ErrorRemoteName(),    e.ErrorUserName(),
            e.ErrorDatabaseName(), e.ErrorProcedureName(), e.ErrorEventName()};
  }
  return {};
}

// The events the engine's handlers saw, in order, and a wait for one of them.
class TEventTrail {
 public:
  // Handlers run on the server's connection threads as well as on the test's own thread, so both
  // the append and the wake-up happen under the lock.
  void Add(const std::string& event) {
    std::lock_guard<std::mutex> guard(FLock);
    FEvents.push_back(event);
    FChanged.notify_all();
  }
  // Searches the whole history and not just the newest event, so an event that came before the
  // call counts too. After ten seconds it returns false, which keeps a missing event from hanging
  // the test.
  bool WaitFor(const std::string& event) {
    std::unique_lock<std::mutex> guard(FLock);
    return FChanged.wait_for(guard, std::chrono::seconds(10), [&] {
      return std::find(FEvents.begin(), FEvents.end(), event) != FEvents.end();
    });
  }
  // Hands out a copy, so the test compares it without holding the lock while a handler may still
  // add to the trail.
  std::vector<std::string> Events() {
    std::lock_guard<std::mutex> guard(FLock);
    return FEvents;
  }

 private:
  std::mutex FLock;
  std::condition_variable FChanged;
  std::vector<std::string> FEvents;
};

// A parameter of a result list as the client reads it.
struct TResultParam {
  TFieldDefinition Definition;
  // Taken from the slot's first byte: nonzero means a value, zero means null.
  bool HasValue = false;
  std::string Value;  // the slot's value part, or a BLOB's bytes
};

// Reads a result list in the order it travels: a 16-bit count, then the definitions of all
// parameters, then their slots. Hence the two loops: no slot can be read before the last
// definition. A BLOB's slot is followed by its bytes as a separate piece.
std::vector<TResultParam> ReadResults(TRemoteRequest& request) {
  TRemoteReply reply = request.Reply();
  std::vector<TResultParam> params(reply.UnpackUInt16());
  uint8_t bytes[FIELD_DEFINITION_SIZE];
  for (TResultParam& param : params) {
    reply.UnpackExactly(bytes, FIELD_DEFINITION_SIZE);
    EXPECT_TRUE(DecodeFieldDefinition(bytes, param.Definition));
  }
  // One buffer serves all slots. UnpackAtMost gives the length of the slot just read, and the
  // value is cut by that length, so bytes left over from a longer slot before it stay out.
  std::vector<uint8_t> slot(1 << 16);
  for (TResultParam& param : params) {
    const int32_t size = reply.UnpackAtMost(slot.data(), static_cast<int32_t>(slot.size()));
    param.HasValue = size > 0 && slot[0] != 0;
    if (param.Definition.DataType == TYPE_BLOB) {
      // A BLOB's slot is nine bytes: the flag and an eight-byte value part whose first four bytes
      // hold the data's length. For the four bytes "cb\0a" the length at offset 1 is 4, and four
      // bytes of data follow the slot.
      EXPECT_EQ(size, 9);
      std::string data(static_cast<size_t>(LoadNative<int32_t>(slot.data() + 1)), '\0');
      reply.UnpackExactly(reinterpret_cast<uint8_t*>(data.data()),
                          static_cast<int32_t>(data.size()));
      param.Value = data;
    } else {
      // Leaves out the flag byte: an INT32 slot of five bytes gives a Value of four.
      param.Value.assign(slot.begin() + 1, slot.begin() + size);
    }
  }
  return params;
}

// Gives a value's bytes in the machine's own order, the form in which the parameter buffers take
// numbers: an int32_t becomes four bytes, a double eight.
template <typename T>
std::string Native(T value) {
  std::string bytes(sizeof(T), '\0');
  StoreNative(reinterpret_cast<uint8_t*>(bytes.data()), value);
  return bytes;
}

// The reverse of Native. The size check makes a value of another width fail the test, such as
// eight bytes read as an int32_t.
template <typename T>
T FromNative(std::string_view bytes) {
  EXPECT_EQ(bytes.size(), sizeof(T));
  return LoadNative<T>(reinterpret_cast<const uint8_t*>(bytes.data()));
}

// Makes the process-wide engine object act as the server that the base fixture starts, so a test
// can work on it from both sides: through the engine's administration methods and handlers, and
// through clients that connect to it.
class EngineServer : public testing::TServerTest {
 protected:
  void SetUp() override {
    TServerTest::SetUp();
    StartServer([&](TServerSettings&, TConfigurationData& data) {
      data.Databases = {testing::TestDatabase(Path())};
      // Echo may be run by kUser. Locked lists no user, so it serves the tests for a refused call
      // and for an administrator's right to run it anyway.
      data.Procedures = {{.Name = "Echo", .Description = "echo", .Users = {{kUser, 1}}},
                         {.Name = "Locked", .Description = "no one's"}};
    });
    // The engine holds the fixture's server (which the fixture frees after TearDown's clearing).
    DataEngine().FServer = std::shared_ptr<TDataServer>(FServer.get(), [](TDataServer*) {});
    // Set after FServer points at the server, because the administration methods go by this flag
    // when they decide whether there is a server to work on.
    DataEngine().FIsServer = true;
  }
  void TearDown() override {
    // The handlers hold the test's locals: they go before the server's last events.
    TDataEngine& engine = DataEngine();
    // Cleared first, so that events raised while the handlers are being taken away and the server
    // stops do not run them.
    engine.FIsServer = false;
    engine.SetServerStartCallback({});
    engine.SetServerStopCallback({});
    engine.SetServerLogEventCallback({});
    engine.SetServerConnectCallback({});
    engine.SetServerReconnectCallback({});
    engine.SetServerLoginCallback({});
    engine.SetServerLogoutCallback({});
    engine.SetServerDisconnectCallback({});
    engine.SetServerProcedureCallback({});
    CloseRemoteSessions();
    StopServer();
    // Let go after StopServer, since a stopping server still calls back into the engine, for
    // instance with its stop event.
    engine.FServer.reset();
    TServerTest::TearDown();
  }
};

// Runs a table of failing calls and checks the code of each. The codes come in groups by kind of
// object, and within a group they tell an invalid name, a missing entry and an existing one apart:
// 11290, 11291 and 11292 for users, 11293, 11294 and 11295 for databases.
TEST_F(EngineServer, AdministrationFailuresCarryTheirCodesAndTheServersName) {
  TDataEngine& engine = DataEngine();
  std::string text;
  bool flag = false;
  uint16_t count = 0;
  int32_t rights = 0;
  TConfigEvent event;
  // Gives the rows "procedure user exists" and "event exists" something to collide with.
  engine.AddServerProcedureUser("Echo", "bob", 1);
  engine.AddServerEvent({.Name = "Nightly"});
  struct TCase {
    const char* What;
    std::function<void()> Call;
    TErrorCode Code;
  };
  // Several rows spell an existing name in another case ("ANN", "db", "BOB", "nightly") to show
  // that names are compared without regard to case. The names "memory" and "REMOTE_query" are
  // refused for a database with the same code as an empty one.
  const std::vector<TCase> cases = {
      {"empty user", [&] { engine.AddServerUser("", "pw", "", false, 1); }, 11290},
      {"user exists", [&] { engine.AddServerUser("ANN", "pw", "", false, 1); }, 11292},
      {"get missing user", [&] { engine.GetServerUser("nobody", text, text, flag, count); }, 11291},
      {"modify missing user", [&] { engine.ModifyServerUser("nobody", "", "", false, 1); }, 11291},
      {"password of missing user", [&] { engine.ModifyServerUserPassword("nobody", "x"); }, 11291},
      {"delete missing user", [&] { engine.DeleteServerUser("nobody"); }, 11291},
      {"empty database", [&] { engine.AddServerDatabase("", "", Path()); }, 11293},
      {"memory", [&] { engine.AddServerDatabase("memory", "", Path()); }, 11293},
      {"result name", [&] { engine.AddServerDatabase("REMOTE_query", "", Path()); }, 11293},
      {"database exists", [&] { engine.AddServerDatabase("db", "", Path()); }, 11295},
      {"get missing database", [&] { engine.GetServerDatabase("none", text, text); }, 11294},
      {"modify missing database", [&] { engine.ModifyServerDatabase("none", "", Path()); }, 11294},
      {"delete missing database", [&] { engine.DeleteServerDatabase("none"); }, 11294},
      {"users of missing database",
       [&] {
         std::vector<std::string> list;
         engine.GetServerDatabaseUserNames("none", list);
       },
       11294},
      {"user of missing database", [&] { engine.GetServerDatabaseUser("none", kUser, rights); },
       11294},
      {"missing database user", [&] { engine.GetServerDatabaseUser("Db", "bob", rights); }, 11297},
      {"database user exists", [&] { engine.AddServerDatabaseUser("Db", kUser, 1); }, 11298},
      {"delete missing database user", [&] { engine.DeleteServerDatabaseUser("Db", "bob"); },
       11297},
      {"empty procedure", [&] { engine.AddServerProcedure("", ""); }, 11299},
      {"missing procedure", [&] { engine.GetServerProcedure("none", text); }, 11300},
      {"procedure exists", [&] { engine.AddServerProcedure("echo", ""); }, 11301},
      {"user of missing procedure", [&] { engine.AddServerProcedureUser("none", kUser, 1); },
       11300},
      {"missing procedure user", [&] { engine.GetServerProcedureUser("Echo", "eve", rights); },
       11303},
      {"procedure user exists", [&] { engine.AddServerProcedureUser("Echo", "BOB", 1); }, 11304},
      {"empty event", [&] { engine.AddServerEvent({}); }, 11305},
      {"missing event", [&] { engine.GetServerEvent("none", event); }, 11306},
      {"event exists", [&] { engine.AddServerEvent({.Name = "nightly"}); }, 11307},
  };
  // The row's label goes into each message, because the rows share the same two checks and a bare
  // failure would not tell which one it was.
  for (const TCase& c : cases) {
    const TRaised raised = Raised(c.Call);
    EXPECT_EQ(raised.Code, c.Code) << c.What;
    EXPECT_EQ(raised.Remote, "ZUVADI") << c.What;
  }
  // Besides the code, an error names the objects concerned. One about a database's user fills both
  // the user and the database.
  const TRaised user = Raised([&] { engine.GetServerDatabaseUser("Db", "bob", rights); });
  EXPECT_EQ(user.User, "bob");
  EXPECT_EQ(user.Database, "Db");
  EXPECT_EQ(Raised([&] { engine.GetServerProcedure("none", text); }).Procedure, "none");
  EXPECT_EQ(Raised([&] { engine.GetServerEvent("none", event); }).Event, "none");
}

// Makes each change through the engine and reads it back through the engine's getters or from the
// server's own configuration, so a change that stops halfway shows.
TEST_F(EngineServer, AdministrationChangesTheServersConfiguration) {
  TDataEngine& engine = DataEngine();
  engine.AddServerUser("bob", "bob pw", "Bob", false, 3);
  // The outputs start with values that differ from the expected ones, so a getter that leaves them
  // untouched fails the checks.
  std::string password = "not touched", description;
  bool administrator = true;
  uint16_t connections = 0;
  engine.GetServerUser("BOB", password, description, administrator, connections);
  EXPECT_EQ(password, "");  // never handed out
  EXPECT_EQ(description, "Bob");
  EXPECT_FALSE(administrator);
  EXPECT_EQ(connections, 3);
  // The getter gives an empty password, so a login against the configuration is the way to see
  // that the right one was stored.
  EXPECT_TRUE(Server().Configuration().LoginUser("bob", "bob pw"));
  engine.ModifyServerUserPassword("bob", "new pw");
  EXPECT_TRUE(Server().Configuration().LoginUser("bob", "new pw"));

  engine.AddServerDatabase("Other", "other one", Path() + "other");
  // The user of a database right may be a pattern. "b*" covers bob, so GetDatabaseRights for bob
  // gives 0x3, while GetServerDatabaseUser looks the pattern up as a name, here as "B*".
  engine.AddServerDatabaseUser("Other", "b*", 0x3);
  int32_t rights = 0;
  engine.GetServerDatabaseUser("other", "B*", rights);
  EXPECT_EQ(rights, 0x3);
  EXPECT_EQ(Server().Configuration().GetDatabaseRights("bob", "Other"), 0x3);
  // The old entry must be gone afterwards: the call replaces the list and does not append to it.
  std::vector<std::string> names = {"stale"};
  engine.GetServerDatabaseNames(names);
  EXPECT_EQ(names, (std::vector<std::string>{"Db", "Other"}));

  engine.AddServerProcedure("Sum", "adds");
  engine.AddServerProcedureUser("Sum", "bob", 1);
  EXPECT_TRUE(Server().Configuration().CheckForProcedure("bob", "Sum"));
  // Takes away the user's entry and leaves the procedure in place, so the check that follows fails
  // for want of the right.
  engine.DeleteServerProcedureUser("Sum", "bob");
  EXPECT_FALSE(Server().Configuration().CheckForProcedure("bob", "Sum"));

  const TConfigEvent nightly{.Name = "Nightly",
                             .Description = "backup",
                             .RunType = 2,
                             .Interval = 5,
                             .DayOfMonth = 3,
                             .DayOfWeek = 2,
                             .LastRun = 99};
  // LastRun goes in as 99 and must read back as 0, while the description and the day are kept as
  // given.
  engine.AddServerEvent(nightly);
  TConfigEvent read;
  engine.GetServerEvent("nightly", read);
  EXPECT_EQ(read.Description, "backup");
  EXPECT_EQ(read.DayOfMonth, 3);
  EXPECT_EQ(read.LastRun, 0);  // a new event has not run
  engine.DeleteServerEvent("Nightly");
  // The list still holds the two database names from above, so an empty result shows again that it
  // is replaced.
  engine.GetServerEventNames(names);
  EXPECT_TRUE(names.empty());
}

TEST_F(EngineServer, ModifyServerConfigKeepsTheConnectTimeOutAtLeastAMinute) {
  TDataEngine& engine = DataEngine();
  // The pairs surround the limit: 59 is raised to 60, 60 stays, and 90 shows that longer times
  // pass unchanged.
  for (const auto& [given, kept] : std::vector<std::pair<uint16_t, uint16_t>>{
           {0, 60}, {30, 60}, {59, 60}, {60, 60}, {90, 90}}) {
    // ModifyServerConfig takes a whole configuration, so the current one is read first and two
    // fields are changed in it. The check of AuthorizedAddresses shows that the others come
    // through as they were.
    TConfigurationData config;
    engine.GetServerConfig(config);
    config.Timeout = given;
    config.MaxDeadSessions = 7;
    engine.ModifyServerConfig(config);
    TConfigurationData read;
    engine.GetServerConfig(read);
    EXPECT_EQ(read.Timeout, kept) << given;
    EXPECT_EQ(read.MaxDeadSessions, 7);
    EXPECT_EQ(read.AuthorizedAddresses, std::vector<std::string>{"127.*"});
  }
}

TEST_F(EngineServer, AnEngineThatIsNoServerRefusesAdministration) {
  TDataEngine& engine = DataEngine();
  // FServer still points at a running server; the flag alone must be enough for a refusal.
  engine.FIsServer = false;
  std::vector<std::string> names;
  TServerSessionInfo info;
  // Covers the different kinds of administration: users, lists, sessions, the listener and the
  // configuration.
  const std::vector<std::function<void()>> calls = {
      [&] { engine.AddServerUser("bob", "pw", "", false, 1); },
      [&] { engine.GetServerUserNames(names); },
      [&] { engine.GetServerSessionCount(); },
      [&] { engine.GetServerSessionInfo(1, info); },
      [&] { engine.StartMainServer(); },
      [&] { engine.ModifyServerConfig({}); },
  };
  for (const auto& call : calls) {
    try {
      call();
      // Records the failure without leaving the loop, so the remaining calls are still tried.
      ADD_FAILURE() << "no error";
    } catch (const ENORVIKEngineError& e) {
      EXPECT_EQ(e.ErrorCode(), NORVIK_REMOTEINVREQUEST);
      EXPECT_NE(std::string(e.what()).find("does not run as a database server"), std::string::npos)
          << e.what();
    }
  }
  // Asks the server directly, past the refusing engine, to show that the first call was turned
  // down before it added bob.
  EXPECT_FALSE(Server().Configuration().LoginUser("bob", "pw"));
  // Without the server flag no handler runs either.
  bool called = false;
  engine.SetServerStartCallback([&] { called = true; });
  engine.ServerStart();
  EXPECT_FALSE(called);
}

// Follows three connections through the server's events. Each gets a number at connect that
// travels in its user data, so the later events can be tied to it. The waits between the steps fix
// the order that the last comparison needs.
TEST_F(EngineServer, EventsFollowAClientsSessionAndTheListeners) {
  TDataEngine& engine = DataEngine();
  TEventTrail trail;
  std::atomic<int> logged{0};
  // Reads back the number that the connect handler stored; "none" would show that an event came
  // without its session's data.
  const auto tagOf = [](const TServerUserData& data) {
    return data ? std::to_string(*static_cast<int*>(data.get())) : std::string("none");
  };
  std::atomic<int> next{1};
  engine.SetServerConnectCallback(
      [&](bool encrypted, const std::string& address, TServerUserData& data) {
        // data is the session's own slot, passed by reference: what is put here comes back in its
        // login, disconnect and logout events.
        data = std::make_shared<int>(next++);
        trail.Add("connect " + tagOf(data) + (encrypted ? " tls " : " plain ") + address);
      });
  engine.SetServerLoginCallback([&](const std::string& user, const TServerUserData& data) {
    trail.Add("login " + user + " " + tagOf(data));
  });
  engine.SetServerDisconnectCallback([&](const TServerUserData& data, const std::string& last) {
    trail.Add("disconnect " + tagOf(data) + " " + last);
  });
  engine.SetServerLogoutCallback(
      [&](TServerUserData& data) { trail.Add("logout " + tagOf(data)); });
  engine.SetServerStartCallback([&] { trail.Add("start"); });
  engine.SetServerStopCallback([&] { trail.Add("stop"); });
  engine.SetServerLogEventCallback([&](const TDataLogRecord& record) {
    // Picks out the login records alone. ann and root log in and the second client does not, hence
    // the 2 at the end.
    if (record.Text == "Login") ++logged;
  });

  // A client that logs in and loses its connection leaves a dead session.
  uint32_t first = 0;
  {
    auto client = Client();
    first = static_cast<uint32_t>(client->GetRemoteID());
    TServerSessionInfo info;
    // Sessions are numbered from 1, so with one session in the list the numbers 0 and 2 find
    // nothing.
    ASSERT_TRUE(engine.GetServerSessionInfo(1, info));
    EXPECT_EQ(info.SessionID, first);
    EXPECT_EQ(info.UserName, kUser);
    EXPECT_EQ(info.UserAddress, "127.0.0.1");
    EXPECT_FALSE(engine.GetServerSessionInfo(0, info));
    EXPECT_FALSE(engine.GetServerSessionInfo(2, info));
    // Drops the connection without a logout. The session has a user, so the server keeps it for a
    // reconnect.
    client->Disconnect();
  }
  ASSERT_TRUE(trail.WaitFor("disconnect 1 127.0.0.1"));
  // The event is raised after the server has detached the session, so once it was seen the counts
  // are settled: one session, none connected.
  EXPECT_EQ(engine.GetServerSessionCount(), 1);
  EXPECT_EQ(engine.GetServerConnectedSessionCount(), 0);
  // One that never logs in goes with its connection; one that logs out, at once.
  { auto client = Client(""); }
  // Without this wait the third client could connect before the second session is gone, and the
  // two events would change places.
  ASSERT_TRUE(trail.WaitFor("logout 2"));
  {
    auto client = Client(kAdministrator, testing::kAdministratorPassword);
    client->Logout();
  }
  ASSERT_TRUE(trail.WaitFor("logout 3"));
  // An administrator ends the dead session.
  EXPECT_TRUE(engine.RemoveServerSession(first));
  // The first removal freed the handle, so this one and the disconnect after it find no session.
  EXPECT_FALSE(engine.RemoveServerSession(first));
  EXPECT_FALSE(engine.DisconnectServerSession(first));
  EXPECT_EQ(engine.GetServerSessionCount(), 0);

  EXPECT_GE(engine.GetServerUpTime(), 0);
  engine.StopMainServer();
  // -1 stands for a main server that is not listening; 0 would mean that it has just started.
  EXPECT_EQ(engine.GetServerUpTime(), -1);
  engine.StartMainServer();
  EXPECT_GE(engine.GetServerUpTime(), 0);
  EXPECT_EQ(engine.GetServerMemoryUsage(), 0);

  // The fixture's own start is missing because it came before these handlers were set. Session 3
  // has no disconnect, as a logout removes it at once, and session 1 logs out late, when the
  // administrator removes it.
  const std::vector<std::string> expected = {"connect 1 plain 127.0.0.1",
                                             "login ann 1",
                                             "disconnect 1 127.0.0.1",
                                             "connect 2 plain 127.0.0.1",
                                             "logout 2",
                                             "connect 3 plain 127.0.0.1",
                                             "login root 3",
                                             "logout 3",
                                             "logout 1",
                                             "stop",
                                             "start"};
  EXPECT_EQ(trail.Events(), expected);
  // Lets the writer thread finish the waiting records before the counter is read.
  Server().Log().Flush();
  EXPECT_EQ(logged, 2);  // on the log's writer thread
}

// The login handler throws while the client logs in. The server's Notify catches this and writes
// the log text checked at the end, and the login itself succeeds.
TEST_F(EngineServer, AHandlerThatRaisesIsLoggedAndTheSessionGoesOn) {
  DataEngine().SetServerLoginCallback(
      [](const std::string&, const TServerUserData&) { throw std::runtime_error("oops"); });
  auto client = Client();
  TRemoteRequest request(*client, REQUEST_GETSERVERNAME);
  // A request after the failed handler shows that the same session still answers.
  request.Exchange();
  EXPECT_EQ(request.UnpackString(), "ZUVADI");
  EXPECT_TRUE(WaitForLog("Internal error in a server event handler [oops]"));
}

// Sends five parameters, one of them null, to a handler that computes six results from them. The
// progress message goes out to the client and its answer comes back while the handler is still
// running.
TEST_F(EngineServer, AProcedureTakesAndGivesParametersOfEveryKindAndReportsProgress) {
  // Each flag starts as the opposite of what is expected at the end, so a handler that did not run
  // fails the test.
  bool insideDuringCall = false, serverDuringCall = true, abortAnswered = false;
  DataEngine().SetServerProcedureCallback([&](TDataSession& session, const std::string& name,
                                              const TNativeParamBuffer& input,
                                              TNativeParamBuffer& result) {
    insideDuringCall = session.GetInsideEngine();
    serverDuringCall = session.GetIsServer();
    ASSERT_EQ(name, "echo");  // as the client named it
    ASSERT_EQ(input.GetParamCount(), 5);
    const int32_t number = FromNative<int32_t>(input.GetParamValue(0));
    // A ZSTRING's value ends with its zero byte, so it can be read as a C string.
    const std::string text(input.GetParamValue(1).data());
    const double real = FromNative<double>(input.GetParamValue(2));
    std::string blob(input.GetBlobData(3));
    bool abort = false;
    // Returns with the client's answer in abort, which the client's handler sets to true.
    session.DoProcedureProgress("half way", 50, abort);
    abortAnswered = abort;
    // Each result is derived from its input, so an echo of the input would not pass: 40 becomes
    // 42, "hi" becomes "hi!" and 1.25 becomes 2.5.
    result.AddParam("n", TYPE_INT32, 0, Native<int32_t>(number + 2), false);
    result.AddParam("t", TYPE_ZSTRING, 0, text + "!" + std::string(1, '\0'), false);
    result.AddParam("r", TYPE_FLOAT, 0, Native<double>(real * 2), false);
    std::reverse(blob.begin(), blob.end());
    // The input "a\0bc" goes back reversed as "cb\0a". The zero inside it shows that a BLOB goes
    // by its length and not by a terminator.
    result.AddBlobParam("b", 0, blob, false);
    // The last argument marks a null. The input at 4 has no value, so the result is null as well.
    result.AddParam("null", TYPE_INT16, 0, Native<int16_t>(0), !input.GetParamHasValue(4));
    result.AddParam("ok", TYPE_BOOL, 0, std::string(1, '\1'), false);
  });
  auto client = Client();
  std::string progress;
  client->SetHandlers(
      {.ProcedureProgress = [&](const std::string& status, uint16_t percent, bool& abort) {
        progress = status + " " + std::to_string(percent);
        abort = true;
      }});
  TNativeParamBuffer input;
  input.AddParam("n", TYPE_INT32, 0, Native<int32_t>(40), false);
  // The length of 3 is given so that the string keeps its closing zero; built from the literal
  // alone it would end at "hi".
  input.AddParam("t", TYPE_ZSTRING, 0, std::string("hi\0", 3), false);
  input.AddParam("r", TYPE_FLOAT, 0, Native<double>(1.25), false);
  input.AddBlobParam("b", 0, std::string("a\0bc", 4), false);
  input.AddParam("null", TYPE_INT16, 0, Native<int16_t>(0), true);
  TRemoteRequest request(*client, REQUEST_PROCEDURE);
  request.PackString("echo");  // the right is found without regard to case
  request.PackParameters(&input);
  request.Exchange();
  const std::vector<TResultParam> results = ReadResults(request);
  ASSERT_EQ(results.size(), 6u);
  // Each definition's offset is its slot's place among the slots as they travel.
  uint16_t offset = 0;
  for (const TResultParam& param : results) {
    EXPECT_EQ(param.Definition.Offset, offset) << param.Definition.FieldName;
    // A slot takes its value part and one flag byte. The INT32 at offset 0 puts the next slot at 0
    // + 4 + 1 = 5.
    offset = static_cast<uint16_t>(offset + param.Definition.DataSize + 1);
  }
  // The value part of a BLOB is eight bytes on the wire whatever the length of its data, here four
  // bytes.
  EXPECT_EQ(results[3].Definition.DataSize, 8);
  EXPECT_EQ(FromNative<int32_t>(results[0].Value), 42);
  EXPECT_EQ(results[1].Value, std::string("hi!\0", 4));
  EXPECT_EQ(FromNative<double>(results[2].Value), 2.5);
  EXPECT_EQ(results[3].Value, std::string("cb\0a", 4));
  EXPECT_TRUE(results[3].HasValue);
  EXPECT_FALSE(results[4].HasValue);
  EXPECT_EQ(results[4].Definition.FieldName, "null");
  EXPECT_EQ(results[5].Value, std::string(1, '\1'));
  EXPECT_EQ(progress, "half way 50");
  EXPECT_TRUE(abortAnswered);
  EXPECT_TRUE(insideDuringCall);
  EXPECT_FALSE(serverDuringCall);
}

// Makes the call through the client's own administration class, which has to rebuild a parameter
// buffer from the reply.
TEST_F(EngineServer, TheClientsProcedureCallTakesWhatTheServerGives) {
  DataEngine().SetServerProcedureCallback([](TDataSession&, const std::string&,
                                             const TNativeParamBuffer& input,
                                             TNativeParamBuffer& result) {
    // A BLOB first: its slot is shorter on the wire than in memory.
    result.AddBlobParam("b", 0, std::string(input.GetBlobData(0)) + "!", false);
    // Two parameters follow the BLOB on purpose: if its shorter slot were not allowed for, their
    // values would be read from the wrong place.
    result.AddParam("n", TYPE_INT32, 0, Native<int32_t>(7), false);
    result.AddParam("t", TYPE_ZSTRING, 0, std::string("ok\0", 3), false);
  });
  TNativeParamBuffer input, result;
  input.AddBlobParam("b", 0, std::string("x\0y", 3), false);
  TRemoteAdministration(*RemoteSession()).CallRemoteProcedure("Echo", &input, result);
  ASSERT_EQ(result.GetParamCount(), 3);
  EXPECT_EQ(result.GetBlobData(0), std::string("x\0y!", 4));
  EXPECT_EQ(FromNative<int32_t>(result.GetParamValue(1)), 7);
  EXPECT_EQ(std::string(result.GetParamValue(2).data()), "ok");
}

TEST_F(EngineServer, AProcedureNeedsItsRightAndAFailingOneLeavesNothingBehind) {
  // Keeps the session the handler was given, to look at its state after the call. The client stays
  // connected meanwhile, so the session still exists.
  TDataSession* served = nullptr;
  int calls = 0;
  DataEngine().SetServerProcedureCallback([&](TDataSession& session, const std::string&,
                                              const TNativeParamBuffer&,
                                              TNativeParamBuffer& result) {
    ++calls;
    served = &session;
    // A result is already in the buffer when the handler throws; the client must get an error and
    // not this unfinished list.
    result.AddParam("x", TYPE_INT32, 0, Native<int32_t>(1), false);
    throw std::runtime_error("the procedure failed");
  });
  const auto run = [&](TTcpRequestChannel& client, const std::string& name) {
    TRemoteRequest request(client, REQUEST_PROCEDURE);
    request.PackString(name);
    request.PackParameters(nullptr);
    request.Exchange();
    return ReadResults(request);
  };
  auto client = Client();
  // Locked exists but is closed to this user, and Missing does not exist. Both give 11300 with the
  // name as sent, so the reply does not tell which of the two it was.
  for (const char* name : {"Locked", "Missing"}) {
    const TRaised refused = Raised([&] { run(*client, name); });
    EXPECT_EQ(refused.Code, 11300) << name;
    EXPECT_EQ(refused.Procedure, name);
  }
  EXPECT_EQ(calls, 0);
  // Checks just that an error arrives; which code a throwing handler leads to is left open here.
  EXPECT_NE(Raised([&] { run(*client, "Echo"); }).Code, 0);
  ASSERT_EQ(calls, 1);
  ASSERT_NE(served, nullptr);
  // During a call these two flags have the opposite values, as the test of the parameters shows.
  // They must be put back even though the handler threw.
  EXPECT_FALSE(served->GetInsideEngine());
  EXPECT_TRUE(served->GetIsServer());
  // The request's progress relay went with it.
  bool abort = false;
  served->DoProcedureProgress("late", 1, abort);
  EXPECT_FALSE(abort);
  // An administrator runs every configured procedure; without a handler nothing comes back.
  DataEngine().SetServerProcedureCallback({});
  auto administrator = Client(kAdministrator, testing::kAdministratorPassword);
  // Locked lists no user at all, so it is the administrator's standing that lets this through.
  EXPECT_TRUE(run(*administrator, "Locked").empty());
}

// Sends procedure requests whose parameter part does not hold together. Each must fail with the
// same code and without a call of the handler, and the connection must still serve a correct
// request afterwards.
TEST_F(EngineServer, HostileProcedureRequestsAreRefusedBeforeTheHandlerRuns) {
  int calls = 0;
  DataEngine().SetServerProcedureCallback([&](TDataSession&, const std::string&,
                                              const TNativeParamBuffer&,
                                              TNativeParamBuffer&) { ++calls; });
  auto client = Client();
  // Builds the nine bytes of a BLOB's slot: the flag, a length of the test's choosing and four
  // zero bytes. It claims a length without sending data, which the cases add or leave out.
  const auto blobSlot = [](int32_t length) {
    return std::string(1, '\1') + Native<int32_t>(length) + std::string(4, '\0');
  };
  // Each entry writes what follows the procedure's name. The first sends a count of 1025 and
  // nothing else.
  const std::vector<std::pair<const char*, std::function<void(TRemoteRequest&)>>> cases = {
      {"too many", [&](TRemoteRequest& r) { r.PackUInt16(1025); }},
      {"more than sent",
       [&](TRemoteRequest& r) {
         // Announces two parameters and then sends the definition and slot of one.
         r.PackUInt16(2);
         testing::PackParameterDefinition(r, TYPE_INT32, 4);
         testing::PackBytes(r, std::string(1, '\1') + Native<int32_t>(1));
       }},
      {"short integer",
       [&](TRemoteRequest& r) {
         r.PackUInt16(1);
         testing::PackParameterDefinition(r, TYPE_INT32, 4);
         // An INT32 slot needs the flag and four bytes, five in all; four are sent.
         testing::PackBytes(r, std::string("\1\0\0\0", 4));
       }},
      {"string without its zero",
       [&](TRemoteRequest& r) {
         r.PackUInt16(1);
         testing::PackParameterDefinition(r, TYPE_ZSTRING, 3);
         // Three characters fill the declared size of 3, which leaves no closing zero.
         testing::PackBytes(r, "\1abc");
       }},
      {"unknown type",
       [&](TRemoteRequest& r) {
         r.PackUInt16(1);
         testing::PackParameterDefinition(r, 99, 4);
         testing::PackBytes(r, std::string(5, '\1'));
       }},
      {"BLOB shorter than its length",
       [&](TRemoteRequest& r) {
         r.PackUInt16(1);
         testing::PackParameterDefinition(r, TYPE_BLOB, 8);
         // The slot promises ten bytes of data and five follow.
         testing::PackBytes(r, blobSlot(10));
         testing::PackBytes(r, "12345");
       }},
      {"BLOB of negative length",
       [&](TRemoteRequest& r) {
         r.PackUInt16(1);
         testing::PackParameterDefinition(r, TYPE_BLOB, 8);
         testing::PackBytes(r, blobSlot(-1));
         testing::PackBytes(r, "");
       }},
      {"BLOB without its data",
       [&](TRemoteRequest& r) {
         r.PackUInt16(1);
         testing::PackParameterDefinition(r, TYPE_BLOB, 8);
         testing::PackBytes(r, blobSlot(3));
       }},
  };
  // All cases share one client, so each also shows that the refusal before it left the connection
  // in order.
  for (const auto& [what, pack] : cases) {
    const TRaised raised = Raised([&] {
      TRemoteRequest request(*client, REQUEST_PROCEDURE);
      request.PackString("Echo");
      pack(request);
      request.Exchange();
    });
    EXPECT_EQ(raised.Code, NORVIK_UNCOMPRESS) << what;
  }
  EXPECT_EQ(calls, 0);
  TRemoteRequest request(*client, REQUEST_PROCEDURE);
  request.PackString("Echo");
  request.PackParameters(nullptr);
  request.Exchange();
  // The one call comes from the correct request, which shows that the zero before it was not due
  // to a handler that cannot be reached.
  EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace norvik

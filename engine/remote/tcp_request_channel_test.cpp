/*
 * Checks the client channel against servers that run in the same process: an echo server with
 * switches for dropping connections, and scripted servers that spell out their replies step by
 * step. A test connects and often logs in, sends requests through TRemoteRequest, then compares
 * what the client got with what the server recorded. The run counter in the echo reply shows
 * whether a request that was lost and finished on a new connection ran once or twice. Server
 * handlers work on threads of their own, so records shared with them are read under a lock while
 * the server still lives, and declared before it so that they outlive it.
 */
#include "engine/remote/tcp_request_channel.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "engine/library/engine_errors.h"
#include "engine/library/os_fault_system.h"
#include "engine/library/os_info.h"
#include "engine/library/os_sync.h"
#include "engine/library/request_codes.h"
#include "engine/library/silent_abort.h"
#include "engine/remote/frame_callbacks.h"
#include "engine/remote/frame_errors.h"
#include "engine/remote/remote_testutil.h"
#include "engine/storage/remote_request.h"

namespace norvik {
namespace {

using testing::TEchoServer;
using testing::TScriptedServer;
using testing::TServerLink;

// Turns a failure into a value that can be compared: the code of an engine error, or 0 when the
// step finished. Other exception types pass through to the test, and message keeps its old text
// when nothing was raised.
TErrorCode CodeOf(const std::function<void()>& step, std::string* message = nullptr) {
  try {
    step();
  } catch (const ENORVIKEngineError& e) {
    if (message) *message = e.what();
    return e.ErrorCode();
  }
  return 0;
}

// A server of TEchoServer's behaviour, plain or encrypted.
struct TEchoFixture {
  // Declared before Server because members are destroyed in reverse order: the handler given to
  // Server reaches Echo through this, so Echo has to last until Server has gone.
  TEchoServer Echo;
  TScriptedServer Server;
  explicit TEchoFixture(const TTlsContext* tls = nullptr)
      : Server([this](TServerLink& link) { Echo.Serve(link); }, tls) {}
};

// Sends a request of two values through TRemoteRequest and returns (echoed int, runs).
std::pair<int32_t, int32_t> EchoRequest(TTcpRequestChannel& channel, int32_t value,
                                        const std::string& text = "text") {
  // The reply is read in the order it was packed: the number, the text, then how often the server
  // has run this request code. The text must be unpacked between the two numbers, which is why the
  // first one waits in a local variable.
  TRemoteRequest request(channel, REQUEST_TABLEEXISTS);
  request.PackInt32(value);
  request.PackString(text);
  request.Exchange();
  const int32_t echoed = request.UnpackInt32();
  EXPECT_EQ(request.UnpackString(), text);
  return {echoed, request.UnpackInt32()};
}

TEST(TcpRequestChannel, ConnectLoginAndRequestsPlainAndEncrypted) {
  const auto& serverTls = testing::TestTlsContext(TTlsContext::TRole::Server, "pass phrase");
  for (const bool encrypted : {false, true}) {
    for (uint8_t level : {0, 1, 9}) {
      SCOPED_TRACE(std::string(encrypted ? "TLS" : "plain") + " level " + std::to_string(level));
      // Stands outside the inner block so that it outlives the server. Once the block has ended,
      // the records below can be read without the lock.
      TEchoServer echo;
      {
        TScriptedServer server([&](TServerLink& link) { echo.Serve(link); },
                               encrypted ? &serverTls : nullptr);
        TRemoteSessionSettings settings = server.Settings();
        settings.IsEncrypted = encrypted;
        settings.EncryptPassword = "pass phrase";
        settings.Compression = level;
        TTcpRequestChannel channel(settings);
        channel.Connect();
        EXPECT_TRUE(channel.GetConnected());
        EXPECT_EQ(channel.GetRemoteID(), 1000);
        EXPECT_EQ(channel.GetRemoteEngineVersion(), REMOTE_ENGINE_VERSION);
        EXPECT_EQ(channel.GetRemoteEngineBuildNumber(), 3);
        EXPECT_EQ(channel.Login("user", "secret"), 0);
        EXPECT_TRUE(channel.GetLoggedIn());
        // Long enough that the configured compression is really applied; for a short request the
        // level used may differ from the level configured.
        const std::string large(5000, 'L');
        EXPECT_EQ(EchoRequest(channel, 7, large), std::make_pair(7, 1));
        EXPECT_EQ(EchoRequest(channel, 8), std::make_pair(8, 2));
        // A logout has no reply, so its return does not tell whether the server has read it. The
        // loop below therefore polls up to 500 times with 10 ms between, about 5 seconds, before
        // the server is taken down.
        channel.Logout();
        EXPECT_FALSE(channel.GetConnected());
        // The server has its logout once it ended the connection.
        for (int i = 0; i < 500 && server.Connections() > 0; ++i) {
          std::lock_guard<std::mutex> guard(echo.Lock);
          if (echo.Received.back() == REQUEST_LOGOUT) break;
          OSSleep(10);
        }
      }
      // Every request named the configured level; the connect request went out before the
      // server's version was known, so at the configured level whatever its size.
      for (uint8_t byte : echo.CompressionBytes) EXPECT_EQ(ConfiguredCompression(byte), level);
      // The bytes are in the order of the requests: 0 is the connect, 1 the login, 2 the echo of
      // 5000 characters. Requests 1 and 3 are small, so only their configured level is checked.
      EXPECT_EQ(UsedCompression(echo.CompressionBytes[0]), level);
      EXPECT_EQ(UsedCompression(echo.CompressionBytes[2]), level);  // the 5000 bytes
      EXPECT_EQ(echo.Received.back(), REQUEST_LOGOUT);
    }
  }
}

// The three failures raise the same code, so the first two also search the message for the reason;
// the code alone would not show which cause was met.
TEST(TcpRequestChannel, ConnectionFailures) {
  TEchoFixture server;
  TRemoteSessionSettings settings = server.Server.Settings();
  std::string message;

  // Encryption asked for without a password: a configuration error, said plainly.
  settings.IsEncrypted = true;
  EXPECT_EQ(CodeOf([&] { TTcpRequestChannel(settings).Connect(); }, &message),
            NORVIK_REMOTECONNECT);
  EXPECT_NE(message.find("no encryption password is set"), std::string::npos) << message;

  // Another password than the server's.
  const auto& serverTls = testing::TestTlsContext(TTlsContext::TRole::Server, "right");
  TEchoFixture tlsServer(&serverTls);
  settings = tlsServer.Server.Settings();
  settings.IsEncrypted = true;
  settings.EncryptPassword = "wrong";
  // A named channel, unlike the temporary ones in the other two cases, because its state is looked
  // at after the failure.
  TTcpRequestChannel wrong(settings);
  EXPECT_EQ(CodeOf([&] { wrong.Connect(); }, &message), NORVIK_REMOTECONNECT);
  EXPECT_NE(message.find("do not share the encryption password"), std::string::npos) << message;
  EXPECT_FALSE(wrong.GetConnected());

  // Nobody listening.
  settings = server.Server.Settings();
  // The settings were just taken afresh from the plain server, which drops the encryption and
  // password of the case above. The test relies on no service listening on port 1 of the machine
  // it runs on.
  settings.Port = 1;
  EXPECT_EQ(CodeOf([&] { TTcpRequestChannel(settings).Connect(); }), NORVIK_REMOTECONNECT);
}

TEST(TcpRequestChannel, RefusalsAndErrorReplies) {
  TScriptedServer server([](TServerLink& link) {
    while (link.Next()) {
      if (link.Request().Code == REQUEST_CONNECTPARAMS) {
        // The first value of the connect request is the client's engine version. A refusal carries
        // the code alone, so the writer below then packs nothing.
        const bool refuse = link.Reader().UnpackInt64() != REMOTE_ENGINE_VERSION;
        link.Reply(refuse ? NORVIK_REMOTEVERSION : 0, [&](TFrameWriter& w) {
          if (refuse) return;
          w.PackInt32(5);
          w.PackInt64(42200);  // no build number before 4.23
        });
      } else if (link.Request().Code == REQUEST_LOGIN) {
        link.Reply(NORVIK_REMOTEINVLOGIN);
      } else {
        link.Reply(NORVIK_KEYVIOL, [](TFrameWriter& w) {
          // Packed for version 42200, the same version the connect reply announced, so both ends
          // agree on the layout of the error values.
          PackErrorReply(w, {.TableName = "Customer", .IndexName = "ByName", .Line = 4}, 42200);
        });
      }
    }
  });
  TTcpRequestChannel channel(server.Settings());
  channel.Connect();
  EXPECT_EQ(channel.GetRemoteEngineBuildNumber(), 0);
  // The server's refusal comes back as a return value, while the name of 256 characters two lines
  // below is refused by an exception. Its length would not fit the login block's one length byte:
  // 256 would wrap to 0.
  EXPECT_EQ(channel.Login("user", "wrong"), NORVIK_REMOTEINVLOGIN);
  EXPECT_TRUE(channel.GetConnected());  // a refused login leaves the connection open
  EXPECT_EQ(CodeOf([&] { channel.Login(std::string(256, 'u'), "p"); }), NORVIK_REMOTEINVLOGIN);
  try {
    TRemoteRequest request(channel, REQUEST_APPENDRECORD);
    request.Exchange();
    FAIL() << "no error";
  } catch (const ENORVIKEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), NORVIK_KEYVIOL);
    EXPECT_EQ(e.ErrorTableName(), "Customer");
    EXPECT_EQ(e.ErrorIndexName(), "ByName");
    EXPECT_EQ(e.ErrorLine(), 4);
    // The server packed a table, an index and a line but no server name; this value is added on
    // the client's side.
    EXPECT_EQ(e.ErrorRemoteName(), "127.0.0.1");
  }
}

TEST(TcpRequestChannel, TheSessionsCallbacksAndTheCallersOwn) {
  TScriptedServer server([](TServerLink& link) {
    // A failed ASSERT in a handler returns from the handler only. The connection then ends, and
    // the client sees a loss instead of the expected reply.
    ASSERT_TRUE(link.Next());  // connect
    link.Reply(0, [](TFrameWriter& w) {
      w.PackInt32(1);
      w.PackInt64(REMOTE_ENGINE_VERSION);
      w.PackInt32(3);
    });
    ASSERT_TRUE(link.Next());
    EXPECT_EQ(link.Request().Code, REQUEST_OPENCURSOR);
    // A password, then a nested request served inside the wait, then the answer.
    link.Reply(NORVIK_REMOTECALLBACK, [](TFrameWriter& w) { w.PackUInt16(ckPassword); });
    ASSERT_TRUE(link.Next());
    EXPECT_EQ(link.Request().Code, REQUEST_ADDPASSWORD);
    EXPECT_EQ(link.Reader().UnpackString(), "table secret");
    link.Reply(0);
    ASSERT_TRUE(link.Next());
    EXPECT_EQ(link.Request().Code, REQUEST_CALLBACKRESPONSE);
    EXPECT_TRUE(link.Reader().UnpackBool());
    // Procedure progress: answered with the abort flag the handler set.
    link.Reply(NORVIK_REMOTECALLBACK, [](TFrameWriter& w) {
      w.PackUInt16(ckProcedureProgress);
      w.PackString("halfway");
      w.PackUInt16(50);
      w.PackBool(false);
    });
    ASSERT_TRUE(link.Next());
    EXPECT_EQ(link.Request().Code, REQUEST_CALLBACKRESPONSE);
    EXPECT_TRUE(link.Reader().UnpackBool());
    // A stepped progress is the caller's to serve.
    link.Reply(NORVIK_REMOTECALLBACK, [](TFrameWriter& w) {
      w.PackUInt16(ckSteppedProgress);
      w.PackString("Step");
      w.PackUInt16(70);
    });
    // Follows the stepped progress without a Next between them, because that callback takes no
    // answer, unlike the two before it.
    link.Reply(0, [](TFrameWriter& w) { w.PackInt32(99); });
  });
  // The handlers go into the channel's constructor but need the channel itself, so they reach it
  // through this pointer, which is set before the first request can call them.
  TTcpRequestChannel* self = nullptr;
  std::string status;
  TRemoteChannelHandlers handlers;
  handlers.AskForPassword = [&] {
    TRemoteRequest add(*self, REQUEST_ADDPASSWORD);
    add.PackString("table secret");
    add.Exchange();
    return true;
  };
  handlers.ProcedureProgress = [&](const std::string& text, uint16_t percent, bool& abort) {
    status = text + " " + std::to_string(percent);
    abort = true;
  };
  TTcpRequestChannel channel(server.Settings(), handlers);
  self = &channel;
  channel.Connect();
  std::vector<std::string> steps;
  TRemoteRequest request(channel, REQUEST_OPENCURSOR);
  // The receive step loops because a request may bring several replies. The password and procedure
  // progress callbacks are served inside Receive by the handlers, so only the stepped one surfaces
  // here; any other result code ends the loop with the final reply ready to unpack.
  request.Exchange([&] {
    uint8_t kind = 0;
    for (;;) {
      channel.Receive(kind);
      if (channel.GetResultCode() != NORVIK_REMOTECALLBACK) return;
      ASSERT_EQ(kind, ckSteppedProgress);
      steps.push_back(request.Reply().UnpackString());
    }
  });
  EXPECT_EQ(request.UnpackInt32(), 99);
  EXPECT_EQ(status, "halfway 50");
  EXPECT_EQ(steps, std::vector<std::string>{"Step"});
}

TEST(TcpRequestChannel, NoReplyWithinTheTimeOut) {
  // Requests after the connect are read but not answered, and the connection stays open, so the
  // client meets a time-out rather than a closed connection.
  TScriptedServer server([](TServerLink& link) {
    while (link.Next()) {
      if (link.Request().Code == REQUEST_CONNECTPARAMS) {
        link.Reply(0, [](TFrameWriter& w) {
          w.PackInt32(1);
          w.PackInt64(REMOTE_ENGINE_VERSION);
          w.PackInt32(3);
        });
      }
    }
  });
  TRemoteSessionSettings settings = server.Settings();
  settings.TimeOut = 1;
  // Without a handler: the loss of the connection.
  TTcpRequestChannel bare(settings);
  bare.Connect();
  EXPECT_EQ(CodeOf([&] { TRemoteRequest(bare, REQUEST_GETTABLENAMES).Exchange(); }),
            NORVIK_REMOTECOMMLOST);
  EXPECT_FALSE(bare.GetConnected());
  // A handler that waits once more, then gives up: abandoned, reported as the loss.
  int asked = 0;
  TRemoteChannelHandlers handlers;
  // The first question makes asked 1, and 1 < 2 waits again; the second makes it 2, and 2 < 2 is
  // false, so the operation is given up after two questions.
  handlers.TimeOut = [&](bool& continueWaiting) { continueWaiting = ++asked < 2; };
  TTcpRequestChannel patient(settings, handlers);
  patient.Connect();
  EXPECT_EQ(CodeOf([&] { TRemoteRequest(patient, REQUEST_GETTABLENAMES).Exchange(); }),
            NORVIK_REMOTECOMMLOST);
  EXPECT_EQ(asked, 2);
}

// A logged-in channel to an echo server.
struct TLoggedIn : TEchoFixture {
  // The base fixture is built first, so Server exists when its settings are taken here, and the
  // channel is destroyed before the server it talks to.
  TTcpRequestChannel Channel{Server.Settings()};
  TLoggedIn() {
    Channel.Connect();
    // EXPECT rather than ASSERT, because a fatal assertion returns from its function and cannot be
    // used in a constructor.
    EXPECT_EQ(Channel.Login("user", "secret"), 0);
  }
};

TEST(TcpRequestChannel, RetryResendsOnlyWhatTheServerNeverRan) {
  TLoggedIn session;
  EXPECT_EQ(EchoRequest(session.Channel, 1).second, 1);
  session.Echo.DropBeforeRunning = 1;
  // Lost before the server ran it: sent again on the new connection, run once.
  EXPECT_EQ(EchoRequest(session.Channel, 2), std::make_pair(2, 2));
  EXPECT_EQ(session.Server.Connections(), 2);
  std::lock_guard<std::mutex> guard(session.Echo.Lock);
  EXPECT_EQ(session.Echo.Runs[REQUEST_TABLEEXISTS], 2);
}

TEST(TcpRequestChannel, RetryTakesTheKeptReplyOfWhatTheServerRan) {
  TLoggedIn session;
  session.Echo.DropAfterRunning = 1;
  // Lost after the server ran it: its reply comes with the reconnect; it does not run again.
  EXPECT_EQ(EchoRequest(session.Channel, 5), std::make_pair(5, 1));
  EXPECT_EQ(EchoRequest(session.Channel, 6), std::make_pair(6, 2));
  std::lock_guard<std::mutex> guard(session.Echo.Lock);
  EXPECT_EQ(session.Echo.Runs[REQUEST_TABLEEXISTS], 2);
}

TEST(TcpRequestChannel, RetryReportsTheLossWhenTheReplyIsGone) {
  TLoggedIn session;
  session.Echo.DropAfterRunning = 1;
  // The server can still say that it ran the request, but not with what result. Sending it again
  // would run it twice, so a loss is the only correct answer.
  session.Echo.KeepReplies = false;
  EXPECT_EQ(CodeOf([&] { EchoRequest(session.Channel, 5); }), NORVIK_REMOTECOMMLOST);
  // The session goes on with the next request.
  EXPECT_EQ(EchoRequest(session.Channel, 6), std::make_pair(6, 2));
}

TEST(TcpRequestChannel, ADeclinedReconnectIsTheLoss) {
  TLoggedIn session;
  int asked = 0;
  TRemoteChannelHandlers handlers;
  handlers.Reconnect = [&](bool& continueReconnect, bool& stopAsking) {
    ++asked;
    continueReconnect = false;
    stopAsking = true;
  };
  session.Channel.SetHandlers(handlers);
  session.Echo.DropBeforeRunning = 2;
  EXPECT_EQ(CodeOf([&] { EchoRequest(session.Channel, 1); }), NORVIK_REMOTECOMMLOST);
  EXPECT_EQ(asked, 1);
  // Asked to stop asking: later requests are abandoned silently.
  EXPECT_THROW(session.Channel.CheckForConnection(true), EAbort);
  // Still 1: the handler was not called again, as its stopAsking answer outlasts the request it
  // was given for.
  EXPECT_EQ(asked, 1);
}

TEST(TcpRequestChannel, RetryResendsTheRequestThatFailedNotANestedOne) {
  // The first connection serves a callback with a nested request, takes the callback's answer
  // and is lost; the reconnect says that the outer request never ran. What comes again must
  // be the outer request with its values, not the nested request or the callback's answer.
  std::mutex lock;
  std::vector<std::pair<uint16_t, std::string>> seen;
  std::atomic<int> connections{0};
  TScriptedServer server([&](TServerLink& link) {
    const auto record = [&] {
      std::lock_guard<std::mutex> guard(lock);
      const uint16_t code = link.Request().Code;
      // A callback's answer holds a single byte, not a string, so it is recorded with empty text
      // instead of being unpacked.
      seen.emplace_back(code, code == REQUEST_CALLBACKRESPONSE ? "" : link.Reader().UnpackString());
    };
    if (++connections == 1) {
      ASSERT_TRUE(link.Next());
      link.Reply(0, [](TFrameWriter& w) {
        w.PackInt32(1);
        w.PackInt64(REMOTE_ENGINE_VERSION);
        w.PackInt32(3);
      });
      ASSERT_TRUE(link.Next());
      link.Reply(0, [](TFrameWriter& w) { w.PackString(std::string(16, 't')); });
      ASSERT_TRUE(link.Next());
      record();
      link.Reply(NORVIK_REMOTECALLBACK, [](TFrameWriter& w) { w.PackUInt16(ckPassword); });
      ASSERT_TRUE(link.Next());
      record();
      link.Reply(0);
      ASSERT_TRUE(link.Next());
      record();
      return;  // lost before the outer request's reply
    }
    ASSERT_TRUE(link.Next());
    EXPECT_EQ(link.Request().Code, REQUEST_RECONNECT);
    // The values must be unpacked in the order they were sent, so those without a check are read
    // just to get past them. The checked ones are the session identifier and the token that the
    // first connection handed out.
    TFrameReader& r = link.Reader();
    r.UnpackInt64();
    EXPECT_EQ(r.UnpackInt32(), 1);
    r.UnpackBool();
    r.UnpackString();
    r.UnpackInt32();
    EXPECT_EQ(r.UnpackString(), std::string(16, 't'));
    const uint32_t number = r.UnpackUInt32();
    // Only the outer request has been counted: connect and login carry no number, and the nested
    // request and the callback's answer were sent inside a callback wait.
    EXPECT_EQ(number, 1u);
    link.Reply(0, [&](TFrameWriter& w) {
      w.PackString(std::string(16, 'u'));
      // Reports 1 - 1 = 0 as the last request run, so the client concludes that request 1 never
      // ran and sends it again.
      w.PackUInt32(number - 1);
    });
    ASSERT_TRUE(link.Next());
    record();
    link.Reply(0, [](TFrameWriter& w) { w.PackInt32(77); });
    // Holds the connection open until the client ends it; returning at once would close it from
    // the server's side.
    link.Next();
  });
  TTcpRequestChannel* self = nullptr;
  TRemoteChannelHandlers handlers;
  int passwordsAsked = 0;
  handlers.AskForPassword = [&] {
    if (++passwordsAsked > 1) return false;
    TRemoteRequest add(*self, REQUEST_ADDPASSWORD);
    add.PackString("nested");
    add.Exchange();
    return true;
  };
  TTcpRequestChannel channel(server.Settings(), handlers);
  self = &channel;
  channel.Connect();
  ASSERT_EQ(channel.Login("user", "secret"), 0);
  {
    TRemoteRequest request(channel, REQUEST_OPENCURSOR);
    request.PackString("outer");
    request.Exchange();
    EXPECT_EQ(request.UnpackInt32(), 77);
  }
  std::lock_guard<std::mutex> guard(lock);
  const std::vector<std::pair<uint16_t, std::string>> expected = {{REQUEST_OPENCURSOR, "outer"},
                                                                  {REQUEST_ADDPASSWORD, "nested"},
                                                                  {REQUEST_CALLBACKRESPONSE, ""},
                                                                  {REQUEST_OPENCURSOR, "outer"}};
  EXPECT_EQ(seen, expected);
}

TEST(TcpRequestChannel, ANestedRequestIsNotRetried) {
  TScriptedServer server([](TServerLink& link) {
    ASSERT_TRUE(link.Next());
    link.Reply(0, [](TFrameWriter& w) {
      w.PackInt32(1);
      w.PackInt64(REMOTE_ENGINE_VERSION);
      w.PackInt32(3);
    });
    ASSERT_TRUE(link.Next());
    link.Reply(0, [](TFrameWriter& w) { w.PackString(std::string(16, 't')); });
    ASSERT_TRUE(link.Next());
    link.Reply(NORVIK_REMOTECALLBACK, [](TFrameWriter& w) { w.PackUInt16(ckPassword); });
    link.Next();  // the nested request, never answered: the connection goes
  });
  TTcpRequestChannel* self = nullptr;
  TErrorCode nestedFailure = 0;
  TRemoteChannelHandlers handlers;
  handlers.AskForPassword = [&] {
    // The nested loss is caught inside the handler, which then returns normally. The outer request
    // thus finds the lost connection by itself and goes through its own reconnect question.
    nestedFailure = CodeOf([&] {
      TRemoteRequest add(*self, REQUEST_ADDPASSWORD);
      add.Exchange();
    });
    return false;
  };
  int reconnects = 0;
  handlers.Reconnect = [&](bool& continueReconnect, bool&) {
    ++reconnects;
    continueReconnect = false;
  };
  TTcpRequestChannel channel(server.Settings(), handlers);
  self = &channel;
  channel.Connect();
  ASSERT_EQ(channel.Login("user", "secret"), 0);
  EXPECT_EQ(CodeOf([&] { TRemoteRequest(channel, REQUEST_OPENCURSOR).Exchange(); }),
            NORVIK_REMOTECOMMLOST);
  EXPECT_EQ(nestedFailure, NORVIK_REMOTECOMMLOST);
  EXPECT_EQ(reconnects, 1);  // only the outer request asked to reconnect
}

TEST(TcpRequestChannel, CutAtEveryCallTheLossIsReportedCleanly) {
  for (const TOSCall call : {TOSCall::Send, TOSCall::Receive}) {
    // Each cut point gets a fresh fault system, server and channel, 2 x 24 = 48 runs, so the loss
    // moves step by step through connect, login, requests and logout, and the run counts start
    // from zero.
    for (int64_t cut = 0; cut < 24; ++cut) {
      SCOPED_TRACE(std::string(call == TOSCall::Send ? "send " : "receive ") + std::to_string(cut));
      // The fault system outlives the server: the server's threads call through it until they
      // are joined, even though only this thread's calls are counted and cut.
      TFaultOSSystem faults;
      faults.LimitToThread(OSGetThreadID());
      TScopedOSSystem use(faults);
      TEchoFixture server;
      // Set only after the server is up, so that the count covers the client's own calls from its
      // connect onwards.
      faults.CutAfter(call, cut);
      TTcpRequestChannel channel(server.Server.Settings());
      int done = 0;
      const TErrorCode code = CodeOf([&] {
        channel.Connect();
        ASSERT_EQ(channel.Login("user", "secret"), 0);
        for (; done < 3; ++done) EXPECT_EQ(EchoRequest(channel, done).first, done);
        channel.Logout();
      });
      // A cut may also end with 0, when the retry finished the request or the cut point was not
      // reached.
      EXPECT_TRUE(code == 0 || code == NORVIK_REMOTECOMMLOST || code == NORVIK_REMOTECONNECT)
          << code;
      if (code != 0) {
        EXPECT_FALSE(channel.GetConnected());
      }
      // Whatever was lost, no request ran twice.
      std::lock_guard<std::mutex> guard(server.Echo.Lock);
      // Three requests at one run each give at most 3, even if a retry took place; a failure may
      // leave fewer, while success needs exactly 3.
      EXPECT_LE(server.Echo.Runs[REQUEST_TABLEEXISTS], 3);
      if (code == 0) {
        EXPECT_EQ(server.Echo.Runs[REQUEST_TABLEEXISTS], 3);
      }
    }
  }
}

}  // namespace
}  // namespace norvik

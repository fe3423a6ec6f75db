/*
 * Runs a data server inside the test process, talks to it over loopback sockets, and checks its
 * replies, its log and the state it leaves behind. Ordinary traffic goes through the
 * TTcpRequestChannel that Client() gives; TRawClient builds frames by hand where a test needs a
 * request, version, token or timing of its own. Each test starts with StartServer, whose lambda
 * may change the settings and the stored configuration, and then looks into the server directly
 * through Server(). Much of the server's work happens on other threads after a reply has gone out,
 * so tests wait with WaitForLog or bounded polling loops before they check it.
 */
#include "engine/remote/data_server.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "engine/library/os_info.h"
#include "engine/library/os_sockets.h"
#include "engine/library/os_sync.h"
#include "engine/library/request_codes.h"
#include "engine/remote/frame_callbacks.h"
#include "engine/remote/frame_errors.h"
#include "engine/remote/frame_transport.h"
#include "engine/remote/remote_testutil.h"
#include "engine/remote/server_connection.h"
#include "engine/remote/server_requests.h"
#include "engine/remote/server_testutil.h"
#include "engine/remote/tls_stream.h"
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
using testing::TServerTest;

// The client tag that TTcpRequestChannel sends.
constexpr int32_t kClientTag = 0x4B56524E;

// Name and process id are joined without a separator. Connect and Reconnect both send this by
// default, so a reconnect from this process matches the identity its session was made with;
// passing another string to Reconnect is how a test plays a foreign client.
std::string ClientIdentity() {
  return OSGetComputerName() + std::to_string(OSGetProcessID());
}

// A client that writes the protocol's frames itself, for requests no channel would send.
class TRawClient {
 public:
  // A stream that could not be opened is not reported here: Exchange tests FStream for null and
  // answers NORVIK_REMOTECOMMLOST. ClosedWithin has no such test and needs an open stream.
  explicit TRawClient(int32_t port)
      : FStream(TTcpStream::Connect("127.0.0.1", port, OSDeadlineAfter(5000))) {}
  // The same inside TLS with Context's key.
  TRawClient(int32_t port, const TTlsContext& context) {
    // The failure text is dropped, so a test that uses this constructor should assert that FStream
    // is not null before it goes on.
    std::string failure;
    FStream =
        TTlsStream::Open(context, TTcpStream::Connect("127.0.0.1", port, OSDeadlineAfter(5000)),
                         OSDeadlineAfter(10000), failure);
  }

  // Sends a request and returns its reply's result code; Reply then reads its values.
  TErrorCode Exchange(TRequestCode code, const std::function<void(TFrameWriter&)>& pack = {}) {
    // The order is fixed: Begin prepares the frame, pack adds the request's values, and SealFrame
    // comes last, when the contents are complete.
    TFrameBuffer frame;
    TFrameWriter writer(frame);
    writer.Begin();
    if (pack) pack(writer);
    SealFrame(frame, code,
              {.PeerVersion = REMOTE_ENGINE_VERSION, .Signature = DefaultFrameSignature()});
    // A failed send and a failed receive both become NORVIK_REMOTECOMMLOST, the code a channel
    // raises for a lost connection, so tests compare both kinds of client alike.
    if (!FStream || !SendFrame(*FStream, frame.data(), frame.size(), OSDeadlineAfter(5000))) {
      return NORVIK_REMOTECOMMLOST;
    }
    // The client's own patience: 10 seconds for a reply to start and 10 seconds for a started
    // frame to finish. A request that gets no reply must therefore not go through Exchange.
    const TFrameReceiveLimits limits{.Signature = DefaultFrameSignature(),
                                     .IdleDeadline = OSDeadlineAfter(10000),
                                     .FrameMilliseconds = 10000};
    if (ReceiveFrame(*FStream, FReply, limits) != TFrameReceive::Received) {
      return NORVIK_REMOTECOMMLOST;
    }
    const TErrorCode result =
        OpenFrame(FReply, DefaultFrameSignature(), DEFAULT_MAX_FRAME_SIZE).Code;
    // Made only after OpenFrame has worked on the buffer. The next Exchange receives into the same
    // FReply and replaces this reader, so a test must read the values it wants before it sends
    // again.
    FReader = TFrameReader(FReply);
    return result;
  }
  // Takes just the handle from the reply. What follows it, the server's version and for newer
  // clients a build number, stays in FReader for the test to check.
  TErrorCode Connect(bool encryptedFlag = false, int64_t version = REMOTE_ENGINE_VERSION) {
    const TErrorCode code = Exchange(REQUEST_CONNECTPARAMS, [&](TFrameWriter& w) {
      w.PackInt64(version);
      w.PackBool(encryptedFlag);
      w.PackString(ClientIdentity());
      w.PackInt32(kClientTag);
    });
    if (code == 0) Handle = FReader.UnpackUInt32();
    return code;
  }
  // Lays out one length byte and the user, then one length byte and the password, and pads with
  // zeros to a multiple of 8. A user of 3 and a password of 6 characters need 11 bytes: (11 + 7) /
  // 8 * 8 = 16, with the lengths at 0 and 4, the texts from 1 and 5, and zeros from 11 on. Each
  // length must fit in a byte; a longer text would have its length cut by the cast.
  TErrorCode Login(const std::string& user, const std::string& password) {
    std::vector<uint8_t> block((user.size() + password.size() + 2 + 7) / 8 * 8, 0);
    block[0] = static_cast<uint8_t>(user.size());
    std::copy(user.begin(), user.end(), block.begin() + 1);
    block[1 + user.size()] = static_cast<uint8_t>(password.size());
    std::copy(password.begin(), password.end(), block.begin() + 2 + user.size());
    // The block goes out as its padded size followed by its raw bytes, so the receiver finds the
    // real text lengths only inside the block.
    const TErrorCode code = Exchange(REQUEST_LOGIN, [&](TFrameWriter& w) {
      w.PackInt32(static_cast<int32_t>(block.size()));
      w.Pack(block.data(), static_cast<int32_t>(block.size()));
    });
    // This token is what Reconnect has to present later. A refused login leaves the earlier Token
    // as it was.
    if (code == 0) Token = FReader.UnpackString();
    return code;
  }
  // Handle and token are parameters rather than this object's own fields, because a reconnect
  // comes from a fresh TRawClient that presents what another one was given. On success Token
  // becomes the replacement the server sent; Handle is not touched.
  TErrorCode Reconnect(uint32_t handle, const std::string& token,
                       const std::string& identity = ClientIdentity()) {
    const TErrorCode code = Exchange(REQUEST_RECONNECT, [&](TFrameWriter& w) {
      w.PackInt64(REMOTE_ENGINE_VERSION);
      w.PackUInt32(handle);
      w.PackBool(false);
      w.PackString(identity);
      w.PackInt32(kClientTag);
      w.PackString(token);
      w.PackUInt32(0);
    });
    if (code == 0) Token = FReader.UnpackString();
    return code;
  }
  // True when the server closed the connection (read until its end or the deadline).
  bool ClosedWithin(int64_t milliseconds) {
    uint8_t byte;
    // Set once, before the loop, so that a server which keeps sending cannot stretch the wait.
    const int64_t deadline = OSDeadlineAfter(milliseconds);
    for (;;) {
      // One byte at a time, thrown away: a negative result is the end of the connection, 0 means
      // the deadline has passed, and anything else is an unread reply to skip. Replies still
      // waiting are lost by this, so it belongs after the last Exchange.
      const int64_t read = FStream->Read(&byte, 1, deadline);
      if (read < 0) return true;
      if (read == 0) return false;
    }
  }

  // Public so that tests can write raw bytes to it, or reset() it to drop the connection without a
  // logout, which leaves a logged-in session behind for a reconnect.
  std::unique_ptr<TSocketStream> FStream;
  TFrameBuffer FReply;
  TFrameReader FReader{nullptr, 0};
  uint32_t Handle = 0;
  std::string Token;
};

TErrorCode RequestCode(TTcpRequestChannel& channel, TRequestCode code,
                       const std::function<void(TRemoteRequest&)>& pack = {}) {
  // Yields 0 when nothing was raised. The request is made inside the lambda, so an error from its
  // constructor or from packing is turned into a code too, and the reply's values are discarded
  // with it.
  return RaisedCode([&] {
    TRemoteRequest request(channel, code);
    if (pack) pack(request);
    request.Exchange();
  });
}

// Packs the values in the order the server reads them. Only the retries and the wait vary, as the
// clamping test needs them larger than the server allows.
void SessionParams(TRemoteRequest& request, uint8_t retries, uint16_t wait) {
  request.PackBool(true);
  request.PackBool(false);
  request.PackUInt8(retries);
  request.PackUInt16(wait);
  request.PackUInt8(LOCK_OPTIMISTIC);
  request.PackUInt16(10);
}

// Adds nothing to the fixture and only gives the suite its name; the helpers used below come from
// TServerTest.
class DataServer : public TServerTest {};

TEST_F(DataServer, LoginRequestsAndLogout) {
  StartServer();
  // Before a login only the login is served.
  auto anonymous = Client("");
  EXPECT_EQ(RequestCode(*anonymous, REQUEST_SESSIONPARAMS,
                        [](TRemoteRequest& r) { SessionParams(r, 1, 1); }),
            NORVIK_REMOTEINVREQUEST);

  // Client() returns a channel already logged in as kUser, while Client("") has only connected.
  // Both have a session on the server, which is why 2 are counted further down.
  auto client = Client();
  EXPECT_EQ(RequestCode(*client, REQUEST_SESSIONPARAMS,
                        [](TRemoteRequest& r) { SessionParams(r, 255, 60000); }),
            0);
  // The lock waits a client asks for are clamped.
  ASSERT_TRUE(Server().WithServerSession(client->GetRemoteID(), [&](TServerSession& session) {
    // The lambda gets the live session, so these are the values the server really took, not what
    // it answered. The surrounding assertion fails if no session has this handle.
    EXPECT_EQ(session.DataSession().GetLockRetries(), Server().Settings().MaxLockRetries);
    EXPECT_EQ(session.DataSession().GetLockWait(), Server().Settings().MaxLockWait);
    EXPECT_TRUE(session.DataSession().GetForceBufferFlush());
    // The session's name is the user, an underscore and the handle written as unsigned. The
    // channel returns the handle signed, hence the cast before it is turned into text.
    EXPECT_EQ(
        session.DataSession().GetName(),
        std::string(kUser) + "_" + std::to_string(static_cast<uint32_t>(client->GetRemoteID())));
  }));
  // An unknown request and one with missing values cost only their own reply: the same connection
  // is used afterwards for the logout.
  EXPECT_EQ(RequestCode(*client, 9999), NORVIK_REMOTEINVREQUEST);
  EXPECT_EQ(RequestCode(*client, REQUEST_SESSIONPARAMS), NORVIK_UNCOMPRESS);  // values missing
  EXPECT_EQ(Server().GetServerSessionCount(), 2);
  client->Logout();
  EXPECT_TRUE(WaitForLog("Logout"));
  // The log line does not prove that the session is already gone, so the count is polled for up to
  // 100 * 20 ms = 2 seconds. The one that remains is the anonymous client's.
  for (int i = 0; i < 100 && Server().GetServerSessionCount() != 1; ++i) OSSleep(20);
  EXPECT_EQ(Server().GetServerSessionCount(), 1);
  for (const char* text : {"Connection accepted", "Login", "Connection closed"}) {
    EXPECT_TRUE(WaitForLog(text)) << text;
  }
}

// A client older than 4.09 sends and gets a user without its most connections: the server
// reads none (the user gets the default) and answers none.
TEST_F(DataServer, AnOlderAdministrationClientsUsersGoWithoutTheirMostConnections) {
  // The administration port opens only when an encryption password is set, and it takes encrypted
  // connections only, so this test needs both the password and a TLS client.
  StartServer([](TServerSettings& settings, TConfigurationData&) {
    settings.EncryptionPassword = testing::kEncryptionPassword;
  });
  // Client and server derive the key separately from the same password; with different passwords
  // the two ends would hold different keys.
  const TTlsContext tls(TTlsContext::TRole::Client,
                        DeriveConnectionKey(testing::kEncryptionPassword));
  TRawClient client(Server().GetAdminPort(), tls);
  ASSERT_NE(client.FStream, nullptr);
  // The encryption flag is true here and accepted, since the connection already runs inside TLS.
  // The same flag on a plain connection is refused, as the encrypted-only test shows.
  ASSERT_EQ(client.Connect(true, 40800), 0);
  ASSERT_EQ(client.Login(kAdministrator, kAdministratorPassword), 0);
  ASSERT_EQ(client.Exchange(REQUEST_ADDUSER,
                            [](TFrameWriter& w) {
                              // Name, password, description and the administrator flag, and
                              // nothing after them. The version sent at connect, 40800, is what
                              // tells the server not to look for a further value.
                              w.PackString("old");
                              w.PackString("old pw");
                              w.PackString("from 4.08");
                              w.PackBool(false);
                            }),
            0);
  ASSERT_EQ(client.Exchange(REQUEST_GETUSER, [](TFrameWriter& w) { w.PackString("old"); }), 0);
  EXPECT_EQ(client.FReader.UnpackString(), "");
  EXPECT_EQ(client.FReader.UnpackString(), "from 4.08");
  EXPECT_FALSE(client.FReader.UnpackBool());
  // Nothing left over means the reply ends with the administrator flag, so an older client does
  // not stumble over a value it does not know.
  EXPECT_EQ(client.FReader.Remaining(), 0);
  std::string password, description;
  bool administrator = true;
  uint16_t connections = 0;
  ASSERT_TRUE(
      Server().Configuration().GetUser("old", password, description, administrator, connections));
  EXPECT_EQ(connections, DEFAULT_USER_MAX_CONNECTIONS);
  // Logging in shows that the password reached its own field although the request was one value
  // short.
  EXPECT_TRUE(Server().Configuration().LoginUser("old", "old pw"));
}

TEST_F(DataServer, ClientVersionsFourOnlyAndTheBuildNumberFrom423) {
  StartServer();
  // The rows sit on both sides of each limit: 40000 and 49999 are the ends of the accepted range,
  // with 39999 and 50000 just outside it, and 42300 is the first to get the build number where
  // 42200 does not.
  const struct {
    int64_t Version;
    TErrorCode Code;
    bool BuildNumber;
  } cases[] = {{40000, 0, false},
               {42200, 0, false},
               {42300, 0, true},
               {49999, 0, true},
               {39999, NORVIK_REMOTEVERSION, false},
               {50000, NORVIK_REMOTEVERSION, false}};
  for (const auto& c : cases) {
    TRawClient client(Server().GetMainPort());
    ASSERT_EQ(client.Connect(false, c.Version), c.Code) << c.Version;
    if (c.Code != 0) {
      EXPECT_EQ(client.FReader.Remaining(), 0) << c.Version;  // the code alone
      EXPECT_TRUE(client.ClosedWithin(5000)) << c.Version;
      continue;
    }
    // Connect has already taken the handle, so reading goes on with the server's version. It is
    // the server's own, whatever version the client named.
    EXPECT_EQ(client.FReader.UnpackInt64(), REMOTE_ENGINE_VERSION);
    if (c.BuildNumber) {
      EXPECT_EQ(client.FReader.UnpackInt32(), 3);
    }
    EXPECT_EQ(client.FReader.Remaining(), 0) << c.Version;
  }
  // One line for each of the two refused rows, 39999 and 50000. Both connections have been seen to
  // close by now.
  EXPECT_EQ(CountLog("Connection rejected, incorrect client version"), 2);
}

TEST_F(DataServer, RefusedLoginsSlowDownAndNeverLogThePassword) {
  StartServer();
  auto client = Client("");
  // The wrong passwords share the word "guess", so that a single search at the end finds any of
  // them in the log.
  EXPECT_EQ(client->Login(kUser, "guess 1"), NORVIK_REMOTEINVLOGIN);
  EXPECT_EQ(client->Login(kUser, "guess 2"), NORVIK_REMOTEINVLOGIN);
  EXPECT_EQ(client->Login("nobody", "guess 3"), NORVIK_REMOTEINVLOGIN);
  // The third failure closed the connection.
  EXPECT_EQ(RaisedCode([&] { client->Login(kUser, kUserPassword); }), NORVIK_REMOTECOMMLOST);
  // From this address the right password waits too.
  auto again = Client("");
  EXPECT_EQ(again->Login(kUser, kUserPassword), NORVIK_REMOTEINVLOGIN);
  // The wait imposed on the address is over after 1100 ms. The early try was refused with the code
  // of a wrong password but left its connection open, so the same channel can log in now.
  OSSleep(1100);
  EXPECT_EQ(again->Login(kUser, kUserPassword), 0);
  // Three wrong logins and the right one that came too early.
  EXPECT_GE(CountLog("Invalid login"), 4);
  for (const TDataLogRecord& record : LogRecords()) {
    // The logged user and address are searched as well as the text. The right password counts too,
    // since it was sent in a login that was refused.
    for (const std::string* field : {&record.Text, &record.ClientUser, &record.ClientAddress}) {
      EXPECT_EQ(field->find("guess"), std::string::npos) << *field;
      EXPECT_EQ(field->find(kUserPassword), std::string::npos) << *field;
    }
  }
}

TEST_F(DataServer, DeniedLoginsAndUnknownAddresses) {
  // The first parameter holds the server's settings, the second the stored configuration; denying
  // logins belongs to the second.
  StartServer([](TServerSettings&, TConfigurationData& data) { data.DenyLogins = true; });
  auto client = Client("");
  EXPECT_EQ(client->Login(kUser, kUserPassword), NORVIK_REMOTENOLOGIN);
  EXPECT_TRUE(WaitForLog("Login denied"));
  // ModifyServer takes a whole configuration, so the lambda, called on the spot, copies the
  // current one and changes a single field. DenyLogins therefore stays on, yet the next client
  // fails with the address code: the address is checked while connecting, before any login. The
  // running server applies the change without a restart.
  Server().Configuration().ModifyServer([&] {
    TConfigurationData settings = Server().Configuration().GetServer();
    settings.AuthorizedAddresses = {"10.*"};
    return settings;
  }());
  EXPECT_EQ(RaisedCode([&] { Client(""); }), NORVIK_REMOTEADDRESSBLOCK);
}

TEST_F(DataServer, APingHasNoReplyAndASessionComesFirst) {
  StartServer();
  TRawClient client(Server().GetMainPort());
  // Before a connect: every request but 0, 1, 10 and 30 is invalid, the login too.
  for (const TRequestCode code :
       {REQUEST_SESSIONPARAMS, REQUEST_LOGIN, REQUEST_MODIFYUSERPASSWORD, TRequestCode{9999}}) {
    // These refusals must leave the connection open, as the ping and the connect below still use
    // it.
    EXPECT_EQ(client.Exchange(code), NORVIK_REMOTEINVREQUEST) << code;
  }
  // A ping gets no reply: the next reply read is the connect's.
  TFrameBuffer ping;
  TFrameWriter(ping).Begin();
  SealFrame(ping, REQUEST_PING, {.Signature = DefaultFrameSignature()});
  // Written straight to the stream, because Exchange would wait for a reply. Had the server
  // answered the ping, Connect would take that answer for its own and the version check after it
  // would fail.
  ASSERT_TRUE(client.FStream->Write(ping.data(), ping.size(), OSDeadlineAfter(1000)));
  ASSERT_EQ(client.Connect(), 0);
  EXPECT_EQ(client.FReader.UnpackInt64(), REMOTE_ENGINE_VERSION);
  // A second connect on the same connection is refused.
  EXPECT_EQ(client.Connect(), NORVIK_REMOTEINVREQUEST);
}

TEST_F(DataServer, RefusedLoginsLeaveTheConnectionOpen) {
  // Relies on kUser being the first user in the fixture's configuration.
  StartServer([](TServerSettings&, TConfigurationData& data) { data.Users[0].MaxConnections = 1; });
  auto first = Client();
  auto second = Client("");
  // The user's one connection is taken: refused, and the connection stays for another try.
  EXPECT_EQ(second->Login(kUser, kUserPassword), NORVIK_REMOTEMAXCONNECT);
  EXPECT_TRUE(WaitForLog("Connection rejected, max user connections reached"));
  first->Logout();
  // The user's count drops only when the first session has ended, which happens on a server
  // thread. One session remains, the second client's, and it logs in over the connection that was
  // refused before.
  for (int i = 0; i < 100 && Server().GetServerSessionCount() != 1; ++i) OSSleep(20);
  EXPECT_EQ(second->Login(kUser, kUserPassword), 0);
}

TEST_F(DataServer, ReconnectsProveThemselvesWithTheirToken) {
  StartServer();
  // The channel's own reconnect.
  auto client = Client();
  client->Disconnect();
  client->Reconnect();
  // Served without a new login, so the channel has taken up its logged-in session and not merely a
  // new connection.
  EXPECT_EQ(RequestCode(*client, REQUEST_SESSIONPARAMS,
                        [](TRemoteRequest& r) { SessionParams(r, 1, 1); }),
            0);

  TRawClient first(Server().GetMainPort());
  ASSERT_EQ(first.Connect(), 0);
  ASSERT_EQ(first.Login(kUser, kUserPassword), 0);
  const std::string token = first.Token;
  ASSERT_EQ(token.size(), RECONNECT_TOKEN_SIZE);
  // Dropped without a logout, so the server keeps the session for a reconnect.
  first.FStream.reset();
  // Without the token, with a forged one, or from another client identity: refused.
  EXPECT_EQ(TRawClient(Server().GetMainPort()).Reconnect(first.Handle, ""), NORVIK_REMOTECONNECT);
  std::string forged = token;
  // Changes a single bit and keeps the length, so only a comparison of the token's contents can
  // refuse it.
  forged[0] ^= 1;
  EXPECT_EQ(TRawClient(Server().GetMainPort()).Reconnect(first.Handle, forged),
            NORVIK_REMOTECONNECT);
  EXPECT_EQ(TRawClient(Server().GetMainPort()).Reconnect(first.Handle, token, "elsewhere1"),
            NORVIK_REMOTECONNECT);
  // The token is genuine but belongs to another handle.
  EXPECT_EQ(TRawClient(Server().GetMainPort()).Reconnect(first.Handle + 1, token),
            NORVIK_REMOTECONNECT);
  // With it: taken, and the token replaced.
  TRawClient second(Server().GetMainPort());
  // Though a new connection, it continues the first one's session: the handle to present stays
  // first.Handle throughout, and only the token changes.
  ASSERT_EQ(second.Reconnect(first.Handle, token), 0);
  EXPECT_NE(second.Token, token);
  second.FStream.reset();
  // Replayed, the old token is refused; the new one is taken.
  EXPECT_EQ(TRawClient(Server().GetMainPort()).Reconnect(first.Handle, token),
            NORVIK_REMOTECONNECT);
  EXPECT_EQ(TRawClient(Server().GetMainPort()).Reconnect(first.Handle, second.Token), 0);
  // The four refused tries and the replayed token make five. They share one result code and one
  // log line, so neither tells the client which part of its proof was wrong.
  EXPECT_GE(CountLog("Re-connection rejected, session not found"), 5);
  // A session that never logged in is gone with its connection.
  TRawClient anonymous(Server().GetMainPort());
  ASSERT_EQ(anonymous.Connect(), 0);
  anonymous.FStream.reset();
  EXPECT_EQ(TRawClient(Server().GetMainPort()).Reconnect(anonymous.Handle, ""),
            NORVIK_REMOTECONNECT);
}

TEST_F(DataServer, ConnectionCaps) {
  StartServer([](TServerSettings&, TConfigurationData& data) { data.MaxConnections = 100; });
  std::vector<std::unique_ptr<TTcpRequestChannel>> clients;
  // None of these logs in: a connection counts towards the limit as soon as it has connected.
  for (int i = 0; i < 100; ++i) clients.push_back(Client(""));
  EXPECT_EQ(Server().GetServerConnectedSessionCount(), 100);
  EXPECT_EQ(RaisedCode([&] { Client(""); }), NORVIK_REMOTEMAXCONNECT);
  EXPECT_TRUE(WaitForLog("Connection rejected, max connections reached"));
  clients.pop_back();
  // Destroying the channel closes its connection at once, but the server notices on a thread of
  // its own, so the count is polled for up to 2 seconds before the next connect.
  for (int i = 0; i < 100 && Server().GetServerConnectedSessionCount() != 99; ++i) OSSleep(20);
  EXPECT_NE(Client(""), nullptr);  // room again
}

TEST_F(DataServer, PerAddressCapBeforeAThreadIsMade) {
  StartServer([](TServerSettings& settings, TConfigurationData&) {
    settings.MaxConnectionsPerAddress = 3;
  });
  std::vector<std::unique_ptr<TTcpRequestChannel>> clients;
  // The vector keeps the three channels alive; without it their places would be free again. The
  // fourth from this address gets the same code as a client that meets a full server.
  for (int i = 0; i < 3; ++i) clients.push_back(Client(""));
  EXPECT_EQ(RaisedCode([&] { Client(""); }), NORVIK_REMOTEMAXCONNECT);
}

TEST_F(DataServer, StalledClientsAreDroppedWhileOthersAreServed) {
  StartServer(
      [](TServerSettings& settings, TConfigurationData&) { settings.FrameMilliseconds = 500; });
  // Half a frame, then nothing.
  TRawClient stalled(Server().GetMainPort());
  TFrameBuffer frame;
  TFrameWriter(frame).Begin();
  SealFrame(frame, REQUEST_PING, {.Signature = DefaultFrameSignature()});
  // The frame stops after 20 bytes, so the server has a started frame to wait for and its limit of
  // 500 ms applies.
  ASSERT_TRUE(stalled.FStream->Write(frame.data(), 20, OSDeadlineAfter(1000)));
  // A client that sends and never reads.
  TRawClient deaf(Server().GetMainPort());
  ASSERT_EQ(deaf.Connect(), 0);
  std::atomic<bool> stop{false};
  // Each unknown request earns a refusal that nobody reads, so replies pile up until the server
  // can no longer send. The loop ends by itself when a write fails, either because the server has
  // closed the connection or because nothing moved for 200 ms.
  std::thread flood([&] {
    TFrameBuffer request;
    TFrameWriter(request).Begin();
    SealFrame(request, 9999, {.Signature = DefaultFrameSignature()});
    while (!stop && deaf.FStream->Write(request.data(), request.size(), OSDeadlineAfter(200))) {
    }
  });
  // Others are served meanwhile.
  auto other = Client();
  EXPECT_EQ(
      RequestCode(*other, REQUEST_SESSIONPARAMS, [](TRemoteRequest& r) { SessionParams(r, 1, 1); }),
      0);
  // The clock starts after the half frame was sent, so the measured time is at most the real one.
  // 5000 ms is a loose limit against the 500 ms set above, leaving room for a slow machine.
  const int64_t start = OSNowMilliseconds();
  EXPECT_TRUE(stalled.ClosedWithin(5000));
  EXPECT_LT(OSNowMilliseconds() - start, 5000);
  // Here the piled-up replies are finally read and thrown away on the way to the end of the
  // connection, hence the longer limit.
  EXPECT_TRUE(deaf.ClosedWithin(20000));
  // The thread uses deaf and stop by reference, so it must be joined before either goes out of
  // scope; the flag ends the loop in case its writes still succeed.
  stop = true;
  flood.join();
  EXPECT_EQ(
      RequestCode(*other, REQUEST_DELALLMEMTABLES, [](TRemoteRequest& r) { r.PackString("pc"); }),
      0);
}

TEST_F(DataServer, FifteenHundredConnectionsAtOnce) {
  // Both ends of 1500 connections: the descriptor limit is raised as far as the system lets.
  rlimit limit{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
  // Two descriptors for each of 1500 connections make 3000, and 200 more are allowed for what else
  // the process has open.
  if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < 3200) {
    GTEST_SKIP() << "the system allows " << limit.rlim_max << " descriptors";
  }
  // With no hard limit the soft one becomes 8192; otherwise it is raised to 3200 if it is lower,
  // so 1024 becomes 3200 while 4096 stays. The change applies to the whole process and is not
  // undone after the test.
  limit.rlim_cur = limit.rlim_max == RLIM_INFINITY ? 8192 : std::max<rlim_t>(limit.rlim_cur, 3200);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &limit), 0);
  StartServer([](TServerSettings& settings, TConfigurationData& data) {
    // Both limits must exceed 1500, since the connections share one address and the smaller limit
    // would refuse first.
    settings.MaxConnectionsPerAddress = 2000;
    data.MaxConnections = 2000;
  });
  std::vector<std::unique_ptr<TTcpRequestChannel>> clients;
  for (int i = 0; i < 1500; ++i) {
    clients.push_back(std::make_unique<TTcpRequestChannel>(ClientSettings()));
    // An assertion rather than an expectation: after the first refused connect the remaining ones
    // would only repeat the failure.
    ASSERT_EQ(RaisedCode([&] { clients.back()->Connect(); }), 0) << i;
  }
  EXPECT_EQ(Server().GetServerConnectedSessionCount(), 1500);
  // The last ones are served on descriptors beyond what select() could watch.
  EXPECT_EQ(RequestCode(*Client(), REQUEST_DELALLMEMTABLES,
                        [](TRemoteRequest& r) { r.PackString("pc"); }),
            0);
  clients.clear();
  // Ending 1500 connections takes the server longer than ending one, so up to 500 * 20 ms = 10
  // seconds are allowed.
  for (int i = 0; i < 500 && Server().GetServerConnectedSessionCount() != 0; ++i) OSSleep(20);
  EXPECT_EQ(Server().GetServerConnectedSessionCount(), 0);
}

TEST_F(DataServer, OwnPasswordChangesNeedTheOldOne) {
  StartServer();
  auto client = Client();
  const auto change = [&](const std::string& user, const std::string& newPassword,
                          const std::string& oldPassword) {
    return RequestCode(*client, REQUEST_MODIFYUSERPASSWORD, [&](TRemoteRequest& r) {
      r.PackString(user);
      r.PackString(newPassword);
      r.PackString(oldPassword);
    });
  };
  // Even with the administrator's correct password, a name other than the caller's own is answered
  // as if there were no such user.
  EXPECT_EQ(change(kAdministrator, "x", kAdministratorPassword), NORVIK_REMOTENOUSER);
  EXPECT_EQ(change(kUser, "new pw", "wrong"), NORVIK_REMOTEINVLOGIN);
  // "ANN" has to name the logged-in user, since the next line logs kUser in with the new password.
  EXPECT_EQ(change("ANN", "new pw", kUserPassword), 0);
  EXPECT_TRUE(Server().Configuration().LoginUser(kUser, "new pw"));
  EXPECT_FALSE(Server().Configuration().LoginUser(kUser, kUserPassword));
  EXPECT_TRUE(Server().Configuration().LoginUser(kAdministrator, kAdministratorPassword));
}

TEST_F(DataServer, MemoryTablesOfTheCallerOnly) {
  StartServer();
  auto a = Client();
  auto b = Client();
  for (uint32_t handle :
       {static_cast<uint32_t>(a->GetRemoteID()), static_cast<uint32_t>(b->GetRemoteID())}) {
    // The tables are made directly in each session's data session. Both are called Scratch and are
    // kept apart by the memory path, which contains the session's handle.
    ASSERT_TRUE(Server().WithServerSession(handle, [&](TServerSession& session) {
      TDataDirectory* memory = session.DataSession().OpenDataDirectory(
          "Memory", ServerMemoryPath(handle), false, false, false);
      auto* cursor = new TDataCursor(memory);
      cursor->SetTableName("Scratch");
      // Set before CreateTable, so that the table is created in exclusive use.
      cursor->FExclusive = true;
      TTableStructure structure = testing::Structure({testing::Field("N", 6)});
      cursor->CreateTable(structure, false, false);
      delete cursor;
    }));
  }
  std::vector<std::string> names;
  DataEngine().GetFileNames(true, "*", names, true, true);
  const size_t before = names.size();
  // Guards the checks below: without files from both sessions, finding none for the first would
  // prove nothing.
  ASSERT_GE(before, 2u);
  // The computer name the client gives does not matter.
  EXPECT_EQ(RequestCode(*a, REQUEST_DELALLMEMTABLES, [](TRemoteRequest& r) { r.PackString(""); }),
            0);
  for (const char* extension : {".dat", ".idx"}) {
    DataEngine().GetFileNames(true, ServerMemoryPath(a->GetRemoteID()) + "/*" + extension, names,
                              true, true);
    EXPECT_TRUE(names.empty()) << extension;
    DataEngine().GetFileNames(true, ServerMemoryPath(b->GetRemoteID()) + "/*" + extension, names,
                              true, true);
    // The other session still has exactly one file of each kind, so the request removed the
    // caller's table and nothing of its neighbour's.
    EXPECT_EQ(names.size(), 1u) << extension;
  }
}

TEST_F(DataServer, AKilledClientsLocksGoWithinTheGracePeriod) {
  Create("Items", testing::Structure({testing::Field("N", 6)}));
  // The client process is made before any thread of the server.
  testing::TClientProcess child([](testing::TClientProcess& self) {
    TRemoteSessionSettings settings;
    settings.Address = "127.0.0.1";
    // The child exists before the server does, so it waits here until the parent sends the port.
    settings.Port = self.Receive();
    TTcpRequestChannel channel(settings);
    channel.Connect();
    if (channel.Login(kUser, kUserPassword) != 0) throw std::runtime_error("login");
    // The parent needs this handle to work inside the child's session on the server.
    self.Send(channel.GetRemoteID());
    self.Receive();  // until killed
  });
  StartServer();
  child.Send(Server().GetMainPort());
  const auto handle = static_cast<uint32_t>(child.Receive());
  // The client's session writes the table in a transaction that it holds.
  ASSERT_TRUE(WriteInHeldTransaction(handle, "Items", 7));
  // Another user cannot write the table meanwhile (asked with a short lock wait).
  TDataCursor* other = NewForeignCursor("Items");
  // This cursor is opened before the kill and used again afterwards, so it also shows that a
  // waiting user can carry on without reopening the table.
  other->OpenCursor();
  TDataDirectory& otherDatabase = other->GetDataDirectory();
  EXPECT_NE(testing::TryTransaction(otherDatabase, "Items"), 0);

  // A killed process sends no logout, so the server has to find out from the connection itself.
  child.Kill();
  const int64_t killed = OSNowMilliseconds();
  ASSERT_TRUE(WaitForLog(
      "Connection lost: the session's transactions were rolled back and its locks released"));
  EXPECT_LT(OSNowMilliseconds() - killed, 5000);
  // Now the other user writes, and finds nothing of the lost transaction.
  EXPECT_EQ(RaisedCode([&] { otherDatabase.StartTransaction(false, {"Items"}); }), 0);
  std::vector<uint8_t> record = testing::EmptyRecord(*other);
  // Writes 8, where the held transaction wrote 7.
  testing::PutInteger(*other, record, 1, 8);
  other->AppendRecord(record.data(), false);
  otherDatabase.CommitTransaction(false, true, false);
  delete other;
  TDataCursor* counted = NewCursor("Items", false);
  counted->OpenCursor();
  // Just the record added after the kill. A count of 2 would mean that the lost transaction's
  // record had survived.
  EXPECT_EQ(counted->GetRecordCount(), 1);
  delete counted;
}

TEST_F(DataServer, StopRollsBackWhatSessionsLeftOpen) {
  Create("Items", testing::Structure({testing::Field("N", 6)}));
  StartServer();
  std::vector<std::unique_ptr<TTcpRequestChannel>> clients;
  // They all stay logged in and connected while the server stops, so the stop has to end 50 live
  // sessions and not just idle state.
  for (int i = 0; i < 50; ++i) clients.push_back(Client());
  // One wrote a record outside a transaction; another holds one in a transaction it never
  // ends.
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(Server().WithServerSession(clients[i]->GetRemoteID(), [&](TServerSession& session) {
      TDataDirectory* database =
          session.DataSession().OpenDataDirectory("Db", Path(), false, false, false);
      // Only the second session opens a transaction. The order matters: the first one's plain
      // write must come before this transaction holds Items.
      if (i == 1) database->StartTransaction(true, {"Items"});
      // Unlike in the other tests the cursor is not deleted, so the session still has it open when
      // the server stops.
      auto* cursor = new TDataCursor(database);
      cursor->SetTableName("Items");
      cursor->OpenCursor();
      std::vector<uint8_t> record = testing::EmptyRecord(*cursor);
      testing::PutInteger(*cursor, record, 1, i);
      cursor->AppendRecord(record.data(), false);
    }));
  }
  StopServer();
  TDataCursor* cursor = NewCursor("Items", false);
  cursor->OpenCursor();
  // The plain write stays and the unfinished transaction goes. 0 would mean a lost record, 2 a
  // transaction committed by the stop.
  EXPECT_EQ(cursor->GetRecordCount(), 1);
  delete cursor;
}

TEST_F(DataServer, EncryptedOnlyAndTheAdministrationPort) {
  StartServer([](TServerSettings& settings, TConfigurationData&) {
    settings.EncryptionPassword = testing::kEncryptionPassword;
    settings.EncryptedOnly = true;
  });
  EXPECT_EQ(RaisedCode([&] { Client(""); }), NORVIK_REMOTEENCRYPTREQ);
  // A plain connection that asks for the frames' own encryption is refused too.
  TRawClient frameEncryption(Server().GetMainPort());
  EXPECT_EQ(frameEncryption.Connect(true), NORVIK_REMOTEENCRYPTREQ);
  EXPECT_TRUE(WaitForLog("Connection rejected, frame encryption is not taken (connect with TLS)"));
  // A plain reconnect is refused as a plain connect is.
  EXPECT_EQ(TRawClient(Server().GetMainPort()).Reconnect(1, std::string(16, 'x')),
            NORVIK_REMOTEENCRYPTREQ);
  // Handle 1 and its token are made up, yet the answer asks for encryption instead of saying that
  // there is no such session: the kind of connection is checked before the session is looked up.
  EXPECT_TRUE(WaitForLog("Re-connection rejected, encrypted connection required"));
  // One channel (its key derived once) to both ports.
  TTcpRequestChannel secure(ClientSettings(true));
  secure.Connect();
  ASSERT_EQ(secure.Login(kUser, kUserPassword), 0);
  EXPECT_EQ(
      RequestCode(secure, REQUEST_SESSIONPARAMS, [](TRemoteRequest& r) { SessionParams(r, 1, 1); }),
      0);
  secure.Logout();
  // The administration port: open (an administrator and a password exist), on the loopback,
  // administrators only, encrypted only.
  ASSERT_TRUE(Server().GetAdminActive());
  TRemoteSessionSettings admin = ClientSettings(true);
  admin.Port = Server().GetAdminPort();
  // The channel is pointed at the other port only after Logout has ended its first connection.
  secure.SetSettings(admin);
  secure.Connect();
  // The password is right, but the user is no administrator. The refusal keeps the connection, so
  // the administrator can log in over it next.
  EXPECT_EQ(secure.Login(kUser, kUserPassword), NORVIK_REMOTENOTADMIN);
  EXPECT_EQ(secure.Login(kAdministrator, kAdministratorPassword), 0);
  // Changes the local copy only; the connected channel keeps the settings it was given.
  admin.IsEncrypted = false;
  EXPECT_EQ(RaisedCode([&] { TTcpRequestChannel(admin).Connect(); }), NORVIK_REMOTEENCRYPTREQ);
}

TEST_F(DataServer, NoAdministrationPortWithoutAnAdministratorOrAPassword) {
  // Each row leaves out one of the two things the administration port needs, so the expected log
  // line can have one cause only.
  const struct {
    bool Password, Administrator;
    const char* Says;
  } cases[] = {
      {false, true,
       "The admin server stays closed: administration connections are encrypted, and no "
       "encryption password is set"},
      {true, false, "The admin server stays closed: the configuration has no administrator"},
  };
  for (const auto& c : cases) {
    StartServer([&](TServerSettings& settings, TConfigurationData& data) {
      if (c.Password) settings.EncryptionPassword = testing::kEncryptionPassword;
      // Relies on the administrator being the last user in the fixture's configuration.
      if (!c.Administrator) data.Users.pop_back();
    });
    EXPECT_TRUE(Server().GetMainActive());
    EXPECT_FALSE(Server().GetAdminActive());
    EXPECT_TRUE(WaitForLog(c.Says)) << c.Says;
    EXPECT_EQ(Server().Settings().AdminAddress, "127.0.0.1");
    StopServer();
    // Removed after the server has stopped, so that the next pass starts from a fresh
    // configuration and not from the one this pass changed.
    std::filesystem::remove(Path() + "server.scf");
    std::filesystem::remove(Path() + "server.scb");
  }
}

TEST_F(DataServer, DeadSessionsAreSweptInOrderOfCreation) {
  StartServer([](TServerSettings&, TConfigurationData& data) {
    // The sweep runs often and may leave two dead sessions. The expiry of 0 does not remove those
    // two, so the number alone decides here.
    data.DeadSessionInterval = 1;
    data.MaxDeadSessions = 2;
    data.DeadSessionExpires = 0;
  });
  std::vector<int32_t> handles;
  for (int i = 0; i < 5; ++i) {
    auto client = Client();
    handles.push_back(client->GetRemoteID());
    client->Disconnect();  // dead, kept for a reconnect
  }
  // Allows 300 * 20 ms = 6 seconds for the sweeps to remove 5 - 2 = 3 sessions.
  for (int i = 0; i < 300 && CountLog("Dead session removed") < 3; ++i) OSSleep(20);
  EXPECT_EQ(CountLog("Dead session removed"), 3);
  EXPECT_EQ(Server().GetServerSessionCount(), 2);
  // The sweep keeps the earliest created up to the limit and removes those after them: of the
  // five, 0 and 1 stay while 2, 3 and 4 go.
  EXPECT_TRUE(Server().WithServerSession(handles[0], [](TServerSession&) {}));
  EXPECT_TRUE(Server().WithServerSession(handles[1], [](TServerSession&) {}));
  EXPECT_FALSE(Server().WithServerSession(handles[2], [](TServerSession&) {}));
}

// A connection whose request 500 asks the client for a table password, serving the client's
// nested requests meanwhile, and replies with what it heard.
class TCallbackConnection : public TServerConnection {
 public:
  using TServerConnection::TServerConnection;

 protected:
  // Runs on the serving thread and is entered again from within Callback: while the answer to
  // request 500 is awaited, the client's nested requests arrive here with callback set to true.
  void HandleReceive(TRequestCode code, bool callback) override {
    if (code == REQUEST_CONNECTPARAMS) {
      // Stands in for the server's connect reply with the same layout, handle, version and build
      // number, so that an ordinary channel accepts it although no session is made.
      TFrameWriter reply = BeginReply();
      reply.PackUInt32(1);
      reply.PackInt64(REMOTE_ENGINE_VERSION);
      reply.PackInt32(3);
      EndReply();
    } else if (code == REQUEST_ADDPASSWORD) {
      Nested += Reader().UnpackString() + (callback ? " (nested)" : "");
      BeginReply();
      EndReply();
    } else {
      Reader().UnpackInt32();  // a value of the request, read again after the callback
      TFrameReader answer(nullptr, 0);
      // Sends the question and does not return until the answer is in or the callback has failed.
      // It also returns false without asking when callbacks are already nested as deep as the
      // settings allow.
      const bool answered = Callback(ckPassword, {}, answer);
      // Begun only after the callback, because the nested requests write replies of their own over
      // this connection in the meantime.
      TFrameWriter reply = BeginReply();
      // The answer is read only if one came; otherwise the reply says false.
      reply.PackBool(answered && answer.UnpackBool());
      reply.PackString(Nested);
      EndReply();
    }
  }
  void Reset() override {}

 public:
  // Collects across requests and is never cleared, so a connection's later replies repeat what was
  // heard earlier.
  std::string Nested;
};

TEST_F(DataServer, CallbacksServeNestedRequestsAndRestoreTheReply) {
  StartServer();
  testing::TLoopbackListener listener;
  testing::TStreamPair pair = testing::PlainPair(listener);
  // Built on one end of a socket pair and served by the test's own thread, because the server's
  // port would make its usual connection class instead of this one.
  TCallbackConnection connection(Server(), std::move(pair.Server));
  std::thread serving([&] { connection.Serve(); });

  // The handlers are passed to the channel's constructor but must send requests over that same
  // channel. The pointer closes the circle; it is set right after construction, before any request
  // could lead to a callback.
  TTcpRequestChannel* self = nullptr;
  TRemoteChannelHandlers handlers;
  handlers.AskForPassword = [&] {
    TRemoteRequest add(*self, REQUEST_ADDPASSWORD);
    add.PackString("secret");
    add.Exchange();
    return true;
  };
  TTcpRequestChannel channel(ClientSettings(), handlers);
  self = &channel;
  std::unique_ptr<TSocketStream> stream = std::move(pair.Client);
  // Hands out the one prepared stream by moving it, so it works a single time; a second opening
  // would get null.
  channel.SetStreamOpener([&] { return std::move(stream); });
  channel.Connect();
  {
    TRemoteRequest request(channel, 500);
    request.PackInt32(5);
    request.Exchange();
    EXPECT_TRUE(request.UnpackBool());
    // The nested request arrived while the callback was open, and the outer reply still came
    // through whole after it.
    EXPECT_EQ(request.UnpackString(), "secret (nested)");
  }
  // Closing the client's end lets Serve return; without it the join would wait for a connection
  // that is still open.
  channel.Disconnect();
  serving.join();
}

TEST_F(DataServer, AConnectionRefusedAtItsFirstBytesCanStillBeShutDown) {
  StartServer();
  // Neither a frame's signature nor a TLS handshake: the connection ends at once, and the
  // server (stopping, say) may still shut it down from another thread.
  for (const bool tlsLike : {false, true}) {
    testing::TLoopbackListener listener;
    testing::TStreamPair pair = testing::PlainPair(listener);
    TMainConnection connection(Server(), std::move(pair.Server));
    std::string bytes(16, 'x');
    // Three bytes that look like the start of a handshake and 13 zeros: 16 bytes, as many as in
    // the plain case.
    if (tlsLike) bytes = std::string("\x16\x03\x01") + std::string(13, '\0');
    ASSERT_TRUE(pair.Client->Write(bytes.data(), bytes.size(), OSDeadlineAfter(1000)));
    // Called on this thread, so it has to return by itself after the bad bytes. The Shutdown after
    // it meets a connection that has already ended, and the test passes if that does no harm.
    connection.Serve();
    connection.Shutdown();
  }
}

TEST_F(DataServer, ASessionRemovedFromElsewhereGoesWithItsConnection) {
  StartServer();
  TRawClient client(Server().GetMainPort());
  ASSERT_EQ(client.Connect(), 0);
  ASSERT_EQ(client.Login(kUser, kUserPassword), 0);
  // An administrator's removal, from another thread than the session's connection.
  EXPECT_TRUE(Server().RemoveServerSession(client.Handle));
  // The client did nothing, so the end of its connection comes from the removal alone.
  EXPECT_TRUE(client.ClosedWithin(10000));
  for (int i = 0; i < 500 && Server().GetServerSessionCount() != 0; ++i) OSSleep(10);
  EXPECT_EQ(Server().GetServerSessionCount(), 0);
  // Not kept as a dead session: its token takes up nothing.
  EXPECT_EQ(TRawClient(Server().GetMainPort()).Reconnect(client.Handle, client.Token),
            NORVIK_REMOTECONNECT);
  // The user's connection was counted out once: a user allowed one connection logs in again.
  ASSERT_TRUE(Server().Configuration().ModifyUser(kUser, "", "", false, 1));
  TRawClient again(Server().GetMainPort());
  ASSERT_EQ(again.Connect(), 0);
  // With a limit of 1, a connection still counted for the removed session would make this login
  // fail with NORVIK_REMOTEMAXCONNECT.
  EXPECT_EQ(again.Login(kUser, kUserPassword), 0);
}

TEST_F(DataServer, AReconnectIsCheckedAsALoginIs) {
  StartServer();
  TRawClient first(Server().GetMainPort());
  ASSERT_EQ(first.Connect(), 0);
  ASSERT_EQ(first.Login(kUser, kUserPassword), 0);
  first.FStream.reset();
  TConfiguration& configuration = Server().Configuration();
  const TConfigurationData settings = configuration.GetServer();
  // Each change refuses the reconnect; undone, the session is still there for its token.
  const struct {
    const char* What;
    std::function<void(TConfigurationData&)> Change;
    TErrorCode Refusal;
  } cases[] = {
      {"logins denied", [](TConfigurationData& d) { d.DenyLogins = true; }, NORVIK_REMOTENOLOGIN},
      {"address blocked", [](TConfigurationData& d) { d.BlockedAddresses = {"127.0.0.*"}; },
       NORVIK_REMOTEADDRESSBLOCK},
  };
  for (const auto& c : cases) {
    // Starts from the untouched settings each time, so one row's change does not carry over into
    // the next.
    TConfigurationData changed = settings;
    c.Change(changed);
    configuration.ModifyServer(changed);
    // A refusal does not use up the token: the same one is presented again in each row and is
    // finally accepted below.
    EXPECT_EQ(TRawClient(Server().GetMainPort()).Reconnect(first.Handle, first.Token), c.Refusal)
        << c.What;
    configuration.ModifyServer(settings);
  }
  // The dead session outlives its user. The reconnect looks the user up again and fails, and it
  // works once a user of the same name exists.
  ASSERT_TRUE(configuration.DeleteUser(kUser));
  EXPECT_EQ(TRawClient(Server().GetMainPort()).Reconnect(first.Handle, first.Token),
            NORVIK_REMOTECONNECT);
  EXPECT_TRUE(WaitForLog("Re-connection rejected, user not found"));
  ASSERT_TRUE(configuration.AddUser(kUser, kUserPassword, "", false, 100));
  TRawClient again(Server().GetMainPort());
  EXPECT_EQ(again.Reconnect(first.Handle, first.Token), 0);
  again.FStream.reset();

  // On the administration port the administrator flag is checked again.
  StopServer();
  // Removed so that the restarted server does not begin with the users changed above.
  std::filesystem::remove(Path() + "server.scf");
  StartServer([](TServerSettings& settings, TConfigurationData&) {
    settings.EncryptionPassword = testing::kEncryptionPassword;
  });
  TRemoteSessionSettings admin = ClientSettings(true);
  admin.Port = Server().GetAdminPort();
  TTcpRequestChannel channel(admin);
  channel.Connect();
  ASSERT_EQ(channel.Login(kAdministrator, kAdministratorPassword), 0);
  channel.Disconnect();
  // Takes the administrator flag away while the session is waiting. The token is still good, but
  // the reconnect is judged by what the user is now.
  ASSERT_TRUE(Server().Configuration().ModifyUser(kAdministrator, "", "", false, 100));
  EXPECT_EQ(RaisedCode([&] { channel.Reconnect(); }), NORVIK_REMOTENOTADMIN);
}

TEST_F(DataServer, ABusySessionIsWaitedForAWhileOnly) {
  StartServer(
      [](TServerSettings& settings, TConfigurationData&) { settings.BusyWaitMilliseconds = 200; });
  TRawClient first(Server().GetMainPort());
  ASSERT_EQ(first.Connect(), 0);
  ASSERT_EQ(first.Login(kUser, kUserPassword), 0);
  first.FStream.reset();
  // Another thread holds the dead session's lock until the reconnect has given up.
  std::atomic<bool> held{false}, release{false};
  std::thread holder([&] {
    // The session stays locked for as long as the lambda runs. The held flag tells the test that
    // the lock is really taken, so the reconnect below cannot slip in ahead of it.
    Server().WithServerSession(first.Handle, [&](TServerSession&) {
      held = true;
      while (!release) OSSleep(5);
    });
  });
  while (!held) OSSleep(5);
  EXPECT_EQ(TRawClient(Server().GetMainPort()).Reconnect(first.Handle, first.Token),
            NORVIK_REMOTECONNECT);
  // Removal gives up on a busy session as well and leaves it in place, as the successful reconnect
  // at the end proves.
  EXPECT_FALSE(Server().RemoveServerSession(first.Handle));
  // Must come before the join, as the holder loops until it sees this flag.
  release = true;
  holder.join();
  // The client got the same code as for an unknown session; only the log says that it was busy.
  EXPECT_TRUE(WaitForLog("Re-connection rejected, session busy"));
  // Free again, the session is taken up.
  EXPECT_EQ(TRawClient(Server().GetMainPort()).Reconnect(first.Handle, first.Token), 0);
}

TEST_F(DataServer, CallbacksNestOnlySoDeepAndWaitOnlySoLong) {
  StartServer([](TServerSettings& settings, TConfigurationData&) {
    // One callback may be open at a time, so a request that calls back from within a callback is
    // one level too deep.
    settings.MaxCallbackNesting = 1;
    settings.CallbackWaitMilliseconds = 300;
  });
  testing::TLoopbackListener listener;
  testing::TStreamPair pair = testing::PlainPair(listener);
  TCallbackConnection connection(Server(), std::move(pair.Server));
  std::thread serving([&] { connection.Serve(); });

  TTcpRequestChannel* self = nullptr;
  // Starts as true, so the false expected below can only come from the nested reply.
  bool nestedAnswered = true;
  bool slow = false;
  TRemoteChannelHandlers handlers;
  // The stream opener has a single stream to give, so the channel must not try to reconnect; the
  // lost connection is then raised as an error.
  handlers.Reconnect = [](bool& continueReconnect, bool&) { continueReconnect = false; };
  handlers.AskForPassword = [&] {
    if (slow) {
      OSSleep(1000);  // past the server's wait for the answer
      return true;
    }
    // A request that would call back again, one level too deep: answered without asking.
    TRemoteRequest nested(*self, 500);
    nested.PackInt32(6);
    nested.Exchange();
    // The nested request 500 reaches HandleReceive while the first callback is open. Callback
    // refuses to go deeper and returns false, so this reply holds false, yet the outer question is
    // still answered with true.
    nestedAnswered = nested.UnpackBool();
    return true;
  };
  TTcpRequestChannel channel(ClientSettings(), handlers);
  self = &channel;
  std::unique_ptr<TSocketStream> stream = std::move(pair.Client);
  channel.SetStreamOpener([&] { return std::move(stream); });
  channel.Connect();
  {
    TRemoteRequest request(channel, 500);
    request.PackInt32(5);
    request.Exchange();
    EXPECT_TRUE(request.UnpackBool());
  }
  EXPECT_FALSE(nestedAnswered);
  // An answer that comes too late: the connection ends, and the request is lost.
  slow = true;
  // The handler sleeps 1000 ms against the server's wait of 300 ms, so the connection is gone
  // before the answer is sent.
  EXPECT_EQ(RaisedCode([&] {
              TRemoteRequest request(channel, 500);
              request.PackInt32(5);
              request.Exchange();
            }),
            NORVIK_REMOTECOMMLOST);
  // No Disconnect is needed here: Serve has ended by itself because the answer was late.
  serving.join();
}

}  // namespace
}  // namespace norvik

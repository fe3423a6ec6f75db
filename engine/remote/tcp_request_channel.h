// TTcpRequestChannel: the request channel of a remote session over TCP, plain or inside TLS.
//
// It is the TSessionRequestChannel (engine/storage/request_channel.h) that the session's,
// directories' and cursors' remote operations use, and adds the connection's own exchanges:
// connect (request 0), reconnect (10), login (20), logout (30) and ping (1). One request runs
// at a time under the request lock; a callback handler that makes a request of its own on the
// same session re-enters the lock from the same thread (a nested request).
//
// Transfers: a request goes out within the session's time-out; the reply's first byte is
// awaited for the time-out (then the time-out handler decides: wait again, or abandon the
// operation), and once it began the whole reply must arrive within the time-out. Frames are
// refused outside the channel's largest frame, and a failed or broken transfer disconnects
// and raises NORVIK_REMOTECOMMLOST (11276) naming the server.
//
// One retry after a reconnect. When the connection is lost during a request (not a nested
// one), SendReceive reconnects once (asking the reconnect handler) and then finishes that
// request without ever running it twice: each top-level request carries a number (counted
// alike by both ends: every request other than 0, 1, 10, 20 and 30 sent outside a callback
// wait), the reconnect request names the number of the request that failed, and the server
// answers with the number of the last request it ran and, when that is the one, the reply it
// made then. The channel then resends the very request that failed (kept aside when it was
// sent, so that a nested request sealed meanwhile is never resent in its place) only when
// the server never ran it, takes the kept reply when it did, and otherwise reports the loss.
// A nested request is never retried: its loss is reported.
//
// Reconnect and login exchanges beyond the values of the basic protocol:
//   login reply (success):      a 16-byte reconnect token issued by the server
//   reconnect request, after the client tag: the 16-byte token, then the 4-byte number of the
//                               client's last top-level request
//   reconnect reply (success):  a new 16-byte reconnect token (the old one is spent), the
//                               4-byte number of the last top-level request the server ran,
//                               then, when it kept it, that request's sealed reply frame
// The login block travels as the login request's second value: user name length (1 byte),
// user name, password length (1 byte), password, zero fill to a multiple of 8 bytes; its size
// is the first value. It is sent as it is: an encrypted connection protects it, and a server
// takes logins over a plain connection only where its settings allow them.
//
// Encryption is TLS 1.3 keyed by the session's encryption password (tls_stream.h); a session
// that asks for it without a password cannot connect (11280, saying so).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "engine/remote/frame_codec.h"
#include "engine/remote/frame_transport.h"
#include "engine/remote/ping_thread.h"
#include "engine/remote/remote_trace.h"
#include "engine/remote/tls_stream.h"
#include "engine/storage/data_session.h"
#include "engine/storage/request_channel.h"

namespace norvik {

// What the channel asks of its session (each optional).
struct TRemoteChannelHandlers {
  // A table password is missing (callback kind 0): true when one was supplied.
  std::function<bool()> AskForPassword;
  // A server procedure's progress (callback kind 7): its status text and percent done; Abort
  // (false on entry) is the answer.
  std::function<void(const std::string& status, uint16_t percent, bool& abort)> ProcedureProgress;
  // No reply within the time-out: set Continue to wait again; left false, the operation is
  // abandoned silently (the connection is closed). Without a handler the loss is raised.
  std::function<void(bool& continueWaiting)> TimeOut;
  // The connection was lost: whether to reconnect (Continue, true on entry), and whether to
  // stop asking (every later loss is then abandoned silently without asking).
  std::function<void(bool& continueReconnect, bool& stopAsking)> Reconnect;
  // A request going out and a reply coming in: bytes moved and percent done, at the start, at
  // each step of the progress steps, and at the end.
  std::function<void(int64_t bytes, uint8_t percent)> SendProgress;
  std::function<void(int64_t bytes, uint8_t percent)> ReceiveProgress;
  // A failure that no caller hears of otherwise: a ping's (on the ping thread) or a logout's.
  std::function<void(const std::exception& failure)> Error;
  // Each step of the connection while the settings' Tracing is on (remote_trace.h); a
  // failure of the handler is ignored.
  TRemoteTraceHandler Trace;
};

struct TRemoteChannelLimits {
  // Whether a login may go over a plain connection to another machine (the password would
  // cross the network readable); by default only an encrypted connection, or a plain one to a
  // loopback address, carries a login.
  bool PlainLoginsAnywhere = false;
  // The largest frame sent or taken.
  int32_t MaxFrameSize = DEFAULT_MAX_FRAME_SIZE;
  // How long making the TCP connection and the TLS handshake may take.
  int64_t ConnectMilliseconds = 30000;
  // Progress is reported in steps of 100 / ProgressSteps percent (every 100 % when 0).
  uint16_t ProgressSteps = DEFAULT_PROGRESS_STEPS;
};

// Opens the byte stream of a connection (the default makes the TCP connection, and the TLS
// one when the settings ask for encryption); tests and fuzzing pass their own.
using TStreamOpener = std::function<std::unique_ptr<TSocketStream>()>;

class TTcpRequestChannel final : public TSessionRequestChannel {
 public:
  explicit TTcpRequestChannel(const TRemoteSessionSettings& settings,
                              TRemoteChannelHandlers handlers = {},
                              TRemoteChannelLimits limits = {});
  ~TTcpRequestChannel() override;
  TTcpRequestChannel(const TTcpRequestChannel&) = delete;
  TTcpRequestChannel& operator=(const TTcpRequestChannel&) = delete;

  // New settings, taken at the next connection.
  void SetSettings(const TRemoteSessionSettings& settings);
  void SetHandlers(TRemoteChannelHandlers handlers) { FHandlers = std::move(handlers); }
  void SetStreamOpener(TStreamOpener opener) { FOpener = std::move(opener); }

  // --- The connection's own exchanges ------------------------------------------------------

  // Connects and sends the connect request. A connection that cannot be made raises 11280
  // (with the reason as a note); a refusal raises the server's code (11286, 11277, 11282,
  // 11283 ...). Either way the channel is left disconnected.
  void Connect();
  // Logs in: 0, or the server's refusal (11287 invalid login, 11281 logins denied, 11282
  // too many connections ...), the connection staying open. A user name or password longer
  // than 255 characters is refused (11287) rather than cut; a plain connection to another
  // machine carries no login unless the limits allow it (11277).
  TErrorCode Login(const std::string& userName, const std::string& password);
  // Sends the logout request (no reply is read) and disconnects, connecting again to the
  // server session first when the connection was lost; a failure raises (11280, 11276) after
  // disconnecting. Nothing when not logged in.
  void Logout();
  // Sends a ping (no reply); a failure raises 11276.
  void Ping();
  // Keep-alive pings every IntervalSeconds on a thread of their own while logged in (started
  // by a login, stopped by a logout, restarted by a new interval). A ping finds a lost
  // connection again with a reconnect, and tries once more after a failed one; a ping that
  // still fails goes to the Error handler. Progress handlers are not called for pings.
  void SetPing(bool enabled, uint32_t intervalSeconds);
  bool GetPinging() const { return FPingThread != nullptr; }
  // Connects again to the server session this channel logged into (its identifier and token)
  // and hands it the number of the last request. Raises like Connect; 11280 when the server
  // no longer keeps the session.
  void Reconnect();
  // The server session's identifier (0 before the first connect reply).
  int32_t GetRemoteID() const { return FRemoteID; }

  // --- TSessionRequestChannel --------------------------------------------------------------

  void StartRemoteRequest() override;
  void EndRemoteRequest() override;
  void CheckForConnection(bool interactive) override;
  void SetRequestCode(TRequestCode code) override { FRequestCode = code; }
  void BeginPack() override;
  void Pack(const void* buffer, int32_t size) override;
  void PackString(std::string_view text) override;
  void EndPack() override;
  void Send() override;
  void Receive(uint8_t& callbackKind) override;
  void SendReceive(const TReceiveStep& receive) override;
  TErrorCode GetResultCode() const override { return FReplyHeader.Code; }
  void CheckForException() override;
  int32_t Unpack(void* buffer, int32_t capacity) override;
  void UnpackString(std::string& text) override;
  std::vector<uint8_t> CopyUnreadReply() const override;
  bool GetConnected() const override { return FConnected; }
  bool GetLoggedIn() const override { return FLoggedIn; }
  void Disconnect() override;
  TEngineVersion GetRemoteEngineVersion() const override { return FRemoteEngineVersion; }
  int32_t GetRemoteEngineBuildNumber() const override { return FRemoteEngineBuildNumber; }

 private:
  std::string RemoteName() const;
  std::unique_ptr<TSocketStream> OpenStream();
  // The connect or reconnect exchange on a new stream; raises the refusal.
  void ExchangeOnNewStream(TRequestCode code);
  // Disconnects and raises 11276.
  [[noreturn]] void LoseConnection();
  // The reconnect that SendReceive's one retry makes (asking the handler first).
  void HandleReconnect();
  // After a lost top-level request: finishes it on the new connection (resend, kept reply or
  // a reported loss).
  void FinishAfterReconnect(const std::function<void()>& receive);
  // Answers a callback (request 780) with one byte.
  void AnswerCallback(uint8_t answer);
  void Progress(const std::function<void(int64_t, uint8_t)>& handler, int64_t done, int64_t total,
                uint8_t& reported);
  // Starts or stops the ping thread as the settings and the login say (never while the
  // request lock is held: the thread takes it).
  void UpdatePinging();
  void PingFromThread();
  // Hands a trace record of this event to the handler when tracing is on.
  void Trace(TTraceEventType type, int64_t startedAt, uint16_t id = 0, int32_t size = 0);

  TRemoteSessionSettings FSettings;
  TRemoteChannelHandlers FHandlers;
  TRemoteChannelLimits FLimits;
  TStreamOpener FOpener;

  std::recursive_mutex FSessionLock;
  int FLockDepth = 0;

  std::unique_ptr<TSocketStream> FStream;
  std::atomic<bool> FConnected{false};  // FStream is set (read without the lock)
  std::unique_ptr<TTlsContext> FTlsContext;
  std::string FTlsPassword;  // the password FTlsContext's key was derived from

  int32_t FRemoteID = 0;
  TEngineVersion FRemoteEngineVersion = 0;
  int32_t FRemoteEngineBuildNumber = 0;
  std::atomic<bool> FLoggedIn{false};
  bool FReconnectStopAsking = false;
  std::string FReconnectToken;

  TRequestCode FRequestCode = 0;
  TFrameBuffer FSendBuffer;
  TFrameBuffer FReceiveBuffer;
  TFrameHeader FReplyHeader;
  TFrameReader FReader{nullptr, 0};

  // The numbering of top-level requests, and what a retry needs.
  uint32_t FRequestNumber = 0;
  uint32_t FServerRequestNumber = 0;
  TFrameBuffer FRetryFrame;
  TFrameBuffer FKeptReply;
  TFrameBuffer FPendingReply;
  bool FConnectionLost = false;

  // Pinging: asked for, its interval, the thread, and whether a ping is under way.
  std::mutex FPingLock;
  bool FPingEnabled = false;
  uint32_t FPingInterval = DEFAULT_PING_INTERVAL;
  std::unique_ptr<TPingThread> FPingThread;
  std::atomic<bool> FPinging{false};
  // The user logged in (for the trace).
  std::string FUserName;
  // When the wait for the present reply began (for the trace).
  int64_t FReplyWaitStarted = 0;
};

}  // namespace norvik

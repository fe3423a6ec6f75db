/*
 * Runs the client end of the remote protocol: one stream to the server, used for requests and
 * replies under a recursive session lock. A request is packed into FSendBuffer, sealed, sent, and
 * answered by a frame that FReader unpacks; callbacks that arrive before the reply are answered on
 * the way. Connect starts a server session, Login makes it one that can be resumed, and Reconnect
 * resumes it with the token. Numbered requests can survive one lost connection: the two ends
 * compare request numbers, and the request is sent again or its kept reply used.
 */
#include "engine/remote/tcp_request_channel.h"

#include <algorithm>

#include "engine/library/date_time.h"
#include "engine/library/engine_errors.h"
#include "engine/library/os_errors.h"
#include "engine/library/os_info.h"
#include "engine/library/os_sockets.h"
#include "engine/library/os_sync.h"
#include "engine/library/request_codes.h"
#include "engine/library/silent_abort.h"
#include "engine/remote/frame_callbacks.h"
#include "engine/remote/frame_errors.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/engine_instance.h"

namespace norvik {
namespace {

// The client tag of the connect and reconnect requests: the same in every request of the
// program. The server does not rely on it (a reconnect proves itself with its token).
constexpr int32_t kClientTag = 0x4B56524E;
constexpr size_t kReconnectTokenSize = 16;
// Each length travels in a single byte of the login block, hence 255.
constexpr size_t kMaxLoginText = 255;

[[noreturn]] void RaiseWithNote(TErrorCode code, const TErrorArgs& args, std::string_view note) {
  try {
    RaiseError(code, args);
  } catch (ENORVIKEngineError& e) {
    e.AddNote(note);
    throw;
  }
}

// This process as the server knows it: the machine's name and the process identifier.
std::string ClientIdentity() {
  return OSGetComputerName() + std::to_string(OSGetProcessID());
}

// Requests that both ends number (see the header).
bool IsNumberedRequest(TRequestCode code) {
  return code != REQUEST_CONNECTPARAMS && code != REQUEST_PING && code != REQUEST_RECONNECT &&
         code != REQUEST_LOGIN && code != REQUEST_LOGOUT;
}

}  // namespace

TTcpRequestChannel::TTcpRequestChannel(const TRemoteSessionSettings& settings,
                                       TRemoteChannelHandlers handlers, TRemoteChannelLimits limits)
    : FSettings(settings), FHandlers(std::move(handlers)), FLimits(limits) {}

TTcpRequestChannel::~TTcpRequestChannel() {
  std::lock_guard<std::mutex> guard(FPingLock);
  FPingThread.reset();
}

void TTcpRequestChannel::SetSettings(const TRemoteSessionSettings& settings) {
  std::lock_guard<std::recursive_mutex> guard(FSessionLock);
  FSettings = settings;
}

std::string TTcpRequestChannel::RemoteName() const {
  return FSettings.Host.empty() ? FSettings.Address : FSettings.Host;
}

// --- Connection ---------------------------------------------------------------------------------

std::unique_ptr<TSocketStream> TTcpRequestChannel::OpenStream() {
  if (FOpener) return FOpener();
  const TErrorArgs args{.RemoteName = RemoteName()};
  if (FSettings.IsEncrypted) {
    if (FSettings.EncryptPassword.empty()) {
      RaiseWithNote(NORVIK_REMOTECONNECT, args,
                    "The session asks for an encrypted connection, but no encryption password "
                    "is set.");
    }
    // The key is derived before the connection is made: the derivation takes a while, and
    // the server waits for the handshake only so long. The engine keeps it for the process's
    // later connections with the same password.
    if (!FTlsContext || FTlsPassword != FSettings.EncryptPassword) {
      FTlsContext.reset();
      std::string key = DeriveConnectionKey(FSettings.EncryptPassword, &DataEngine().FDerivedKeys);
      if (key.empty()) RaiseWithNote(NORVIK_REMOTECONNECT, args, "TLS cannot be set up.");
      FTlsContext = std::make_unique<TTlsContext>(TTlsContext::TRole::Client, std::move(key));
      FTlsPassword = FSettings.EncryptPassword;
    }
  }
  // One deadline covers both the TCP connect and the TLS handshake, so a slow connect leaves the
  // handshake less time.
  const int64_t deadline = OSDeadlineAfter(FLimits.ConnectMilliseconds);
  std::unique_ptr<TTcpStream> tcp = TTcpStream::Connect(RemoteName(), FSettings.Port, deadline);
  if (!tcp) {
    TEngineErrors::SetPendingSocketError(OSLastError());
    RaiseError(NORVIK_REMOTECONNECT, args);
  }
  if (!FSettings.IsEncrypted) return tcp;
  std::string failure;
  std::unique_ptr<TTlsStream> tls =
      TTlsStream::Open(*FTlsContext, std::move(tcp), deadline, failure);
  if (!tls) {
    RaiseWithNote(NORVIK_REMOTECONNECT, args, "The encrypted connection failed: " + failure + ".");
  }
  return tls;
}

void TTcpRequestChannel::Trace(TTraceEventType type, int64_t startedAt, uint16_t id, int32_t size) {
  if (!FSettings.Tracing || !FHandlers.Trace) return;
  TDataTraceRecord record;
  record.DateTime = CurrentDateTime();
  record.EventType = type;
  record.ElapsedTime = static_cast<uint32_t>(std::max<int64_t>(0, OSNowMilliseconds() - startedAt));
  record.RemoteEncryption = FSettings.IsEncrypted;
  record.RemoteCompression = FSettings.Compression;
  record.RemoteHost = FSettings.Host.substr(0, 255);
  record.RemoteAddress = FSettings.Address.substr(0, 255);
  record.RemotePort = FSettings.Port;
  record.RemoteService = FSettings.Service.substr(0, 255);
  record.RemoteUser = (FUserName.empty() ? FSettings.UserName : FUserName).substr(0, 255);
  if (type == teRequest) {
    record.RemoteRequestID = id;
    record.RemoteRequestName = std::string(TranslateRequestConstant(id));
    record.RemoteRequestSize = size;
  } else if (type == teReply) {
    record.RemoteReplyResultID = id;
    record.RemoteReplyResultName =
        id == 0 ? "NORVIK_NONE" : std::string(TranslateErrorConstant(id));
    record.RemoteReplySize = size;
  }
  try {
    FHandlers.Trace(record);
  } catch (...) {
    // A trace never stops the work it watches.
  }
}

// Drops any present stream and opens a new server session, forgetting the old one's token, request
// count and login once the exchange has succeeded. The engine version is zeroed beforehand because
// EndPack seals the connect request with it, and the new peer's version is not known until the
// reply is unpacked.
void TTcpRequestChannel::Connect() {
  std::lock_guard<std::recursive_mutex> guard(FSessionLock);
  Disconnect();
  FRemoteID = 0;
  FRemoteEngineVersion = 0;
  FReconnectStopAsking = false;
  ExchangeOnNewStream(REQUEST_CONNECTPARAMS);
  FRemoteID = FReader.UnpackInt32();
  FRemoteEngineVersion = FReader.UnpackInt64();
  FRemoteEngineBuildNumber = FRemoteEngineVersion >= 42300 ? FReader.UnpackInt32() : 0;
  FLoggedIn = false;
  FRequestNumber = 0;
  FReconnectToken.clear();
}

// Resumes the server session named by FRemoteID on a new stream, keeping FLoggedIn and
// FRequestNumber. The server answers with a token for the next time, its own request number and,
// when it has one, the reply it kept; FinishAfterReconnect decides from these what becomes of an
// interrupted request.
void TTcpRequestChannel::Reconnect() {
  std::lock_guard<std::recursive_mutex> guard(FSessionLock);
  Disconnect();
  ExchangeOnNewStream(REQUEST_RECONNECT);
  FReconnectToken = FReader.UnpackString();
  if (FReconnectToken.size() != kReconnectTokenSize) RaiseError(NORVIK_UNCOMPRESS);
  FServerRequestNumber = FReader.UnpackUInt32();
  FKeptReply.clear();
  if (FReader.Remaining() > 0) {
    const std::span<const uint8_t> kept = FReader.UnpackView();
    // Copied out because the view lies in the receive buffer, which the next Receive replaces.
    FKeptReply.assign(kept.begin(), kept.end());
  }
}

// Opens a stream and sends the first request on it, leaving the rest of the reply for the caller
// to unpack. Connect and reconnect share one layout, to which a reconnect adds the session
// identifier, the token and the request number; the order of packing is part of the protocol. A
// refusal drops the stream before it is raised.
void TTcpRequestChannel::ExchangeOnNewStream(TRequestCode code) {
  const int64_t started = OSNowMilliseconds();
  try {
    FStream = OpenStream();
    FConnected = true;
  } catch (const ENORVIKEngineError&) {
    throw;
  } catch (const std::exception& e) {
    RaiseWithNote(NORVIK_REMOTECONNECT, {.RemoteName = RemoteName()}, e.what());
  }
  Trace(code == REQUEST_RECONNECT ? teReconnect : teConnect, started);
  SetRequestCode(code);
  BeginPack();
  TFrameWriter writer(FSendBuffer);
  writer.PackInt64(REMOTE_ENGINE_VERSION);
  if (code == REQUEST_RECONNECT) writer.PackInt32(FRemoteID);
  writer.PackBool(FStream->IsEncrypted());
  writer.PackString(ClientIdentity());
  writer.PackInt32(kClientTag);
  if (code == REQUEST_RECONNECT) {
    writer.PackString(FReconnectToken);
    writer.PackUInt32(FRequestNumber);
  }
  EndPack();
  Send();
  uint8_t kind = 0;
  Receive(kind);
  if (GetResultCode() != 0) {
    const TErrorCode refusal = GetResultCode();
    Disconnect();
    RaiseError(refusal, {.RemoteName = RemoteName()});
  }
}

// Returns the server's refusal code instead of raising it, and then leaves the connection open and
// the login state as it was. On success it keeps the token for a later Reconnect and starts
// pinging if that is enabled.
TErrorCode TTcpRequestChannel::Login(const std::string& userName, const std::string& password) {
  std::lock_guard<std::recursive_mutex> guard(FSessionLock);
  if (userName.size() > kMaxLoginText || password.size() > kMaxLoginText) {
    RaiseWithNote(NORVIK_REMOTEINVLOGIN, {.RemoteName = RemoteName(), .UserName = userName},
                  "User names and passwords are at most 255 characters long.");
  }
  if (!GetConnected()) Connect();
  if (!FSettings.IsEncrypted && !FLimits.PlainLoginsAnywhere &&
      !OSIsLoopbackAddress(FStream->PeerAddress())) {
    RaiseWithNote(NORVIK_REMOTEENCRYPTREQ, {.RemoteName = RemoteName(), .UserName = userName},
                  "A password goes to another machine only over an encrypted connection.");
  }
  // Two length bytes plus both texts, rounded up to a multiple of 8 with zeros: a name of 3 and a
  // password of 6 need 11 bytes and give (3 + 6 + 2 + 7) / 8 * 8 = 16.
  std::vector<uint8_t> block((userName.size() + password.size() + 2 + 7) / 8 * 8, 0);
  block[0] = static_cast<uint8_t>(userName.size());
  std::copy(userName.begin(), userName.end(), block.begin() + 1);
  block[1 + userName.size()] = static_cast<uint8_t>(password.size());
  std::copy(password.begin(), password.end(), block.begin() + 2 + userName.size());
  SetRequestCode(REQUEST_LOGIN);
  BeginPack();
  TFrameWriter writer(FSendBuffer);
  writer.PackInt32(static_cast<int32_t>(block.size()));
  writer.Pack(block.data(), static_cast<int32_t>(block.size()));
  std::fill(block.begin(), block.end(), 0);
  EndPack();
  Send();
  std::fill(FSendBuffer.begin(), FSendBuffer.end(), 0);  // no password left in memory
  uint8_t kind = 0;
  Receive(kind);
  if (GetResultCode() != 0) return GetResultCode();
  FReconnectToken = FReader.UnpackString();
  if (FReconnectToken.size() != kReconnectTokenSize) RaiseError(NORVIK_UNCOMPRESS);
  FUserName = userName;
  FLoggedIn = true;
  UpdatePinging();
  return 0;
}

void TTcpRequestChannel::Logout() {
  {
    std::lock_guard<std::mutex> pingGuard(FPingLock);
    // Done before the session lock is taken: a ping in progress needs that lock, so waiting for
    // its thread while holding it could block for good.
    FPingThread.reset();
  }
  std::lock_guard<std::recursive_mutex> guard(FSessionLock);
  if (!FLoggedIn) return;
  // A lost connection is made again first, so that the server's session ends now rather
  // than waiting as a dead session for a reconnect that never comes.
  if (!GetConnected()) Reconnect();
  FLoggedIn = false;
  SetRequestCode(REQUEST_LOGOUT);
  BeginPack();
  EndPack();
  Send();
  Disconnect();
}

// Only sends and reads no reply. A missing connection raises instead of being made again, which is
// left to the caller.
void TTcpRequestChannel::Ping() {
  std::lock_guard<std::recursive_mutex> guard(FSessionLock);
  if (!GetConnected()) LoseConnection();
  SetRequestCode(REQUEST_PING);
  BeginPack();
  EndPack();
  Send();
}

void TTcpRequestChannel::SetPing(bool enabled, uint32_t intervalSeconds) {
  {
    std::lock_guard<std::mutex> guard(FPingLock);
    if (enabled == FPingEnabled && intervalSeconds == FPingInterval) return;
    FPingEnabled = enabled;
    FPingInterval = intervalSeconds;
    FPingThread.reset();  // restarted below with the new interval
  }
  UpdatePinging();
}

// Brings the ping thread in line with the settings and the login. An interval of 0 counts as off,
// and a running thread is left alone, which is why SetPing drops it first to change the interval.
void TTcpRequestChannel::UpdatePinging() {
  std::lock_guard<std::mutex> guard(FPingLock);
  const bool wanted = FPingEnabled && FLoggedIn && FPingInterval > 0;
  if (!wanted) {
    FPingThread.reset();
  } else if (!FPingThread) {
    FPingThread =
        std::make_unique<TPingThread>([this] { PingFromThread(); }, int64_t{FPingInterval} * 1000);
  }
}

void TTcpRequestChannel::PingFromThread() {
  std::lock_guard<std::recursive_mutex> guard(FSessionLock);
  if (!FLoggedIn) return;
  // Send and Progress look at this flag, so that a background ping does not set off their progress
  // reports.
  FPinging = true;
  try {
    try {
      if (!GetConnected()) Reconnect();
      Ping();
    } catch (...) {
      // The first failure is taken as a stale link and answered with one more try on a new one; a
      // second failure goes to the Error handler.
      Reconnect();
      Ping();
    }
  } catch (const std::exception& failure) {
    if (FHandlers.Error) {
      try {
        FHandlers.Error(failure);
      } catch (...) {
        // A handler's own failure has nowhere to go on this thread.
      }
    }
  } catch (...) {
    // A silent abort (a reconnect declined) ends this ping quietly.
  }
  FPinging = false;
}

void TTcpRequestChannel::Disconnect() {
  const bool was = FStream != nullptr;
  FConnected = false;
  FStream.reset();
  if (was) Trace(teDisconnect, OSNowMilliseconds());
}

void TTcpRequestChannel::LoseConnection() {
  Disconnect();
  // Tells SendReceive that the link was what failed, the one case it recovers from. This method
  // never returns normally.
  FConnectionLost = true;
  RaiseError(NORVIK_REMOTECOMMLOST, {.RemoteName = RemoteName()});
}

// Before a login there is no session to resume, so a new one is made. After it the session is
// resumed, and the Reconnect handler is asked first only when Interactive is set.
void TTcpRequestChannel::CheckForConnection(bool interactive) {
  std::lock_guard<std::recursive_mutex> guard(FSessionLock);
  if (GetConnected()) return;
  if (!FLoggedIn) {
    Connect();
  } else if (interactive) {
    HandleReconnect();
  } else {
    Reconnect();
  }
}

// Asks the Reconnect handler, if there is one, before reconnecting. When it declines and sets the
// stop flag, later calls abort without asking until Connect clears the flag; an accepted reconnect
// clears it too.
void TTcpRequestChannel::HandleReconnect() {
  if (FReconnectStopAsking) throw EAbort();
  bool continueReconnect = true;
  if (FHandlers.Reconnect) FHandlers.Reconnect(continueReconnect, FReconnectStopAsking);
  if (!continueReconnect) throw EAbort();
  FReconnectStopAsking = false;
  Reconnect();
}

// --- Requests -----------------------------------------------------------------------------------

void TTcpRequestChannel::StartRemoteRequest() {
  FSessionLock.lock();
  // Counts the nesting, which the recursive lock does not reveal; SendReceive needs it to tell a
  // nested request from an outer one.
  ++FLockDepth;
}

void TTcpRequestChannel::EndRemoteRequest() {
  if (--FLockDepth == 0) {
    ShrinkFrameBuffer(FSendBuffer);
    ShrinkFrameBuffer(FReceiveBuffer);
    ShrinkFrameBuffer(FRetryFrame);
    // The reader refers to the receive buffer just shrunk, so it is emptied as well.
    FReader = TFrameReader(nullptr, 0);
  }
  FSessionLock.unlock();
}

void TTcpRequestChannel::BeginPack() {
  TFrameWriter(FSendBuffer).Begin();
}

void TTcpRequestChannel::Pack(const void* buffer, int32_t size) {
  TFrameWriter(FSendBuffer).Pack(buffer, size);
}

void TTcpRequestChannel::PackString(std::string_view text) {
  TFrameWriter(FSendBuffer).PackString(text);
}

void TTcpRequestChannel::EndPack() {
  SealFrame(FSendBuffer, FRequestCode,
            {.ConfiguredLevel = FSettings.Compression,
             .PeerVersion = FRemoteEngineVersion,
             .Signature = DataEngine().FSignatureDigest,
             .MaxFrameSize = FLimits.MaxFrameSize});
}

void TTcpRequestChannel::Progress(const std::function<void(int64_t, uint8_t)>& handler,
                                  int64_t done, int64_t total, uint8_t& reported) {
  if (!handler || FPinging) return;
  const auto percent = static_cast<uint8_t>(done * 100 / std::max<int64_t>(total, 1));
  // With 20 steps a report comes at least 5 points after the last one: after 10 percent the next
  // is at 15 or later. 100 percent is reported whatever the step.
  const int step = FLimits.ProgressSteps == 0 ? 100 : 100 / FLimits.ProgressSteps;
  if (percent == 100 || percent >= reported + step) {
    reported = percent;
    handler(done, percent);
  }
}

void TTcpRequestChannel::Send() {
  if (!GetConnected()) LoseConnection();
  const int64_t started = OSNowMilliseconds();
  uint8_t reported = 0;
  if (FHandlers.SendProgress && !FPinging) FHandlers.SendProgress(0, 0);
  const bool sent = SendFrame(*FStream, FSendBuffer.data(), FSendBuffer.size(),
                              OSDeadlineAfter(int64_t{FSettings.TimeOut} * 1000),
                              [&](int64_t done, int64_t total) {
                                Progress(FHandlers.SendProgress, done, total, reported);
                              });
  if (!sent) LoseConnection();
  FReplyWaitStarted = OSNowMilliseconds();
  Trace(teRequest, started, FRequestCode, static_cast<int32_t>(FSendBuffer.size()));
}

void TTcpRequestChannel::AnswerCallback(uint8_t answer) {
  SetRequestCode(REQUEST_CALLBACKRESPONSE);
  BeginPack();
  Pack(&answer, 1);
  EndPack();
  Send();
}

// Reads frames until one is for the caller: a plain reply, or a callback of a kind not handled
// here, whose kind goes to callbackKind with the reader just past it. Password and procedure
// progress callbacks are answered here and the wait goes on.
void TTcpRequestChannel::Receive(uint8_t& callbackKind) {
  for (;;) {
    if (!FPendingReply.empty()) {
      // A reply the server kept from before the break is handled as if it had just arrived.
      // Clearing the swapped-out buffer makes the next turn read from the stream.
      FReceiveBuffer.swap(FPendingReply);
      FPendingReply.clear();
    } else {
      if (!GetConnected()) LoseConnection();
      const int64_t wait = int64_t{FSettings.TimeOut} * 1000;
      const TFrameReceiveLimits limits{.Signature = DataEngine().FSignatureDigest,
                                       .MaxFrameSize = FLimits.MaxFrameSize,
                                       .IdleDeadline = OSDeadlineAfter(wait),
                                       .FrameMilliseconds = wait};
      uint8_t reported = 0;
      if (FHandlers.ReceiveProgress) FHandlers.ReceiveProgress(0, 0);
      const TFrameReceive result =
          ReceiveFrame(*FStream, FReceiveBuffer, limits, [&](int64_t done, int64_t total) {
            Progress(FHandlers.ReceiveProgress, done, total, reported);
          });
      if (result == TFrameReceive::Failed) LoseConnection();
      if (result == TFrameReceive::TimedOut) {
        if (!FHandlers.TimeOut) LoseConnection();
        bool continueWaiting = false;
        FHandlers.TimeOut(continueWaiting);
        if (continueWaiting) continue;
        // Giving up the wait drops the link too, because a late reply would otherwise be read as
        // the answer to the next request.
        Disconnect();
        throw EAbort();
      }
    }
    FReplyHeader = OpenFrame(FReceiveBuffer, DataEngine().FSignatureDigest, FLimits.MaxFrameSize);
    FReader = TFrameReader(FReceiveBuffer);
    Trace(teReply, FReplyWaitStarted, FReplyHeader.Code,
          static_cast<int32_t>(FReceiveBuffer.size()));
    if (FReplyHeader.Code != NORVIK_REMOTECALLBACK) return;
    const uint16_t kind = FReader.UnpackUInt16();
    callbackKind = static_cast<uint8_t>(std::min<uint16_t>(kind, UINT8_MAX));
    if (kind == ckPassword) {
      AnswerCallback(FHandlers.AskForPassword && FHandlers.AskForPassword() ? 1 : 0);
    } else if (kind == ckProcedureProgress) {
      const std::string status = FReader.UnpackString();
      const uint16_t percent = FReader.UnpackUInt16();
      bool abort = FReader.UnpackBool();
      if (FHandlers.ProcedureProgress) FHandlers.ProcedureProgress(status, percent, abort);
      AnswerCallback(abort ? 1 : 0);
    } else {
      return;
    }
  }
}

void TTcpRequestChannel::SendReceive(const TReceiveStep& receive) {
  const auto receiveReply = [&] {
    if (receive) {
      receive();
    } else {
      uint8_t kind = 0;
      Receive(kind);
    }
  };
  // A nested request (made by a callback handler while its request waits) is not retried.
  if (FLockDepth > 1 || !IsNumberedRequest(FRequestCode)) {
    Send();
    receiveReply();
    return;
  }
  ++FRequestNumber;
  // A copy is needed because answering a callback and the reconnect exchange both pack into
  // FSendBuffer.
  FRetryFrame = FSendBuffer;
  // A true left from an earlier break would make another failure look like a lost connection.
  FConnectionLost = false;
  try {
    Send();
    receiveReply();
    return;
  } catch (const EAbort&) {
    // An abort, such as a declined wait, reaches the caller as a lost connection and is not
    // retried.
    LoseConnection();
  } catch (...) {
    // Anything but a lost connection leaves the server perhaps waiting for a callback's
    // answer: the link is dropped so that the next request starts clean.
    if (!FConnectionLost) {
      Disconnect();
      throw;
    }
  }
  FinishAfterReconnect(receiveReply);
}

void TTcpRequestChannel::FinishAfterReconnect(const std::function<void()>& receive) {
  if (!FLoggedIn) LoseConnection();  // the server keeps no session that never logged in
  try {
    HandleReconnect();
  } catch (const EAbort&) {
    LoseConnection();
  }
  // Suppose this is request 8. A server at 7 never ran it, so the saved frame goes out again. A
  // server at 8 with a kept reply has run it, and a second run could repeat its changes. With any
  // other number, or at 8 without a reply, the outcome cannot be settled and the connection is
  // given up.
  if (FServerRequestNumber + 1 == FRequestNumber) {
    FSendBuffer = FRetryFrame;  // the server never ran it
    Send();
  } else if (FServerRequestNumber == FRequestNumber && !FKeptReply.empty()) {
    FPendingReply.swap(FKeptReply);  // it ran: its reply, not a second run
  } else {
    LoseConnection();
  }
  receive();
}

// Turns an error code in the last reply into an exception with the details the server packed; the
// remote name is filled in from this side's settings. The details are read from the reader, so
// this comes before other unpacking.
void TTcpRequestChannel::CheckForException() {
  if (GetResultCode() == 0) return;
  TErrorArgs args = UnpackErrorReply(FReader, FRemoteEngineVersion);
  args.RemoteName = RemoteName();
  RaiseError(GetResultCode(), args);
}

int32_t TTcpRequestChannel::Unpack(void* buffer, int32_t capacity) {
  return FReader.Unpack(buffer, capacity);
}

void TTcpRequestChannel::UnpackString(std::string& text) {
  text = FReader.UnpackString();
}

std::vector<uint8_t> TTcpRequestChannel::CopyUnreadReply() const {
  // Returned as a copy, since the unread bytes lie in a buffer that the next reply replaces.
  const std::span<const uint8_t> unread = FReader.RemainingBytes();
  return {unread.begin(), unread.end()};
}

}  // namespace norvik

/*
 * Turns a socket into a sequence of framed requests and replies. Serve lets OpenStream choose
 * plain or TLS, loops over ReceiveNext and ProcessReceive, and ends with Reset. A request goes
 * from FReceiveBuffer through OpenRequest into FRequest and FReader; HandleReceive builds its
 * reply between BeginReply and EndReply, and SendReply writes FSendBuffer out. FReplyCode marks a
 * reply as waiting, so it is reset before each dispatch. Callback uses the same buffers in the
 * middle of a request and therefore saves and restores them.
 */
#include "engine/remote/server_connection.h"

#include "engine/library/date_time.h"
#include "engine/library/engine_errors.h"
#include "engine/library/os_info.h"
#include "engine/library/os_sockets.h"
#include "engine/remote/data_server.h"
#include "engine/remote/frame_callbacks.h"
#include "engine/remote/frame_errors.h"
#include "engine/remote/frame_transport.h"
#include "engine/remote/server_session.h"
#include "engine/remote/tls_stream.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/engine_instance.h"

namespace norvik {
namespace {

// The bytes that tell plain frames (a signature) from TLS (a handshake record).
constexpr size_t kOpeningBytes = 16;
// A TLS record starts with its content type and then its version, whose major byte is 3 from TLS
// 1.0 to 1.3. An opening of 16 03 01 therefore matches, whatever the minor byte.
constexpr uint8_t kTlsHandshakeRecord = 0x16;
constexpr uint8_t kTlsMajorVersion = 0x03;

// Engine errors of everyday work, answered but not logged.
bool IsEverydayError(TErrorCode code) {
  return code == NORVIK_KEYORRECDELETED || code == NORVIK_NOCURRREC || code == NORVIK_RECNOTFOUND ||
         code == NORVIK_KEYVIOL;
}

// Reads and writes through a stream that the connection keeps.
class TBorrowedStream final : public TSocketStream {
 public:
  explicit TBorrowedStream(TSocketStream& stream) : FStream(stream) {}
  int64_t Read(void* buffer, size_t count, int64_t deadline) override {
    return FStream.Read(buffer, count, deadline);
  }
  bool Write(const void* buffer, size_t count, int64_t deadline) override {
    return FStream.Write(buffer, count, deadline);
  }
  void Shutdown() override { FStream.Shutdown(); }
  bool IsEncrypted() const override { return FStream.IsEncrypted(); }
  const std::string& PeerAddress() const override { return FStream.PeerAddress(); }

 private:
  // Not owned: dropping the wrapper, as a failed TLS handshake does, leaves the transport itself
  // in place.
  TSocketStream& FStream;
};

}  // namespace

// FTransport is declared before FStream, so it exists when the wrapper takes its reference and is
// destroyed after it. Keep that order of the members.
TServerConnection::TServerConnection(TDataServer& server, std::unique_ptr<TSocketStream> stream)
    : FServer(server),
      FTransport(std::move(stream)),
      FStream(std::make_unique<TBorrowedStream>(*FTransport)) {
  FClientAddress = FTransport->PeerAddress();
}

TServerConnection::~TServerConnection() = default;

std::string TServerConnection::GetSessionUserName() const {
  return FSession ? FSession->FUserName : std::string();
}

// An empty userName or a zero sessionHandle falls back to the attached session, and without a
// session to an empty name and handle 0. The request code comes from FRequest, so during a nested
// request the entry names the nested one.
void TServerConnection::LogEvent(TLogCategory category, TLogEventType type, const std::string& text,
                                 const std::string& userName, uint32_t sessionHandle) {
  FServer.LogRecord(
      {.DateTime = CurrentDateTime(),
       .Category = category,
       .EventType = type,
       .Text = text,
       .ClientVersion = FClientVersion,
       .ClientAddress = FClientAddress,
       .ClientEncrypted = FClientEncrypted,
       .ClientUser = userName.empty() ? GetSessionUserName() : userName,
       .ClientRequest = FRequest.Code,
       .ClientRequestName = std::string(TranslateRequestConstant(FRequest.Code)),
       .ClientThread = static_cast<int32_t>(FThreadID),
       .ClientSession = static_cast<int32_t>(
           sessionHandle != 0 ? sessionHandle : (FSession ? FSession->GetHandle() : 0))});
}

// FClosed is set before the transport is shut down, so a serving thread whose wait ends because of
// it finds the flag already true and leaves its loop.
void TServerConnection::Shutdown() {
  FClosed = true;
  FTransport->Shutdown();
}

void TServerConnection::CloseConnection() {
  Shutdown();
}

// --- Serving ------------------------------------------------------------------------------------

void TServerConnection::Serve() {
  FThreadID = OSGetThreadID();
  try {
    if (OpenStream()) {
      while (!FClosed && !FServer.Stopping()) {
        // The time-out is in seconds and the deadline in milliseconds, so 180 becomes 180000.
        // Widening to 64 bits first keeps a large time-out from overflowing the product.
        const int64_t idle = OSDeadlineAfter(int64_t{FServer.Configuration().GetTimeout()} * 1000);
        if (ReceiveNext(idle) != TFrameReceive::Received) break;
        try {
          ProcessReceive();
        } catch (const std::exception& e) {
          // Logged apart from receive failures, and the loop ends here, since the state of the
          // request and its reply is unknown after an escaped exception.
          LogEvent(lcError, leNone,
                   std::string("Internal error processing request [") + e.what() + "]");
          break;
        }
      }
    }
  } catch (const std::exception& e) {
    LogEvent(lcError, leNone, std::string("Internal error receiving request [") + e.what() + "]");
  }
  // Reset has its own try block, so it runs after a failed loop too, and a standard exception from
  // it is logged instead of leaving the thread.
  try {
    Reset();
  } catch (const std::exception& e) {
    LogEvent(lcError, leNone, std::string("Internal error [") + e.what() + "]");
  }
}

bool TServerConnection::OpenStream() {
  std::string opening(kOpeningBytes, '\0');
  size_t have = 0;
  int64_t deadline = OSDeadlineAfter(int64_t{FServer.Configuration().GetTimeout()} * 1000);
  while (have < opening.size()) {
    const int64_t read = FStream->Read(opening.data() + have, opening.size() - have, deadline);
    if (read <= 0) return false;
    // The long idle wait covers just the first bytes. Once some have come, the rest of the 16 must
    // arrive within the shorter frame deadline, however many reads that takes.
    if (have == 0) deadline = OSDeadlineAfter(FServer.Settings().FrameMilliseconds);
    have += static_cast<size_t>(read);
  }
  const auto* bytes = reinterpret_cast<const uint8_t*>(opening.data());
  // Both tests must come before opening is moved into the prefixed stream, because bytes points
  // into it.
  const bool plain = IsFrameSignature(bytes, DataEngine().FSignatureDigest);
  const bool tls = bytes[0] == kTlsHandshakeRecord && bytes[1] == kTlsMajorVersion;
  // Puts the 16 bytes back in front, so the frame reader or the TLS handshake sees the stream from
  // its first byte. FStream is null from here until one of the branches sets it; a false return
  // leaves it unused.
  auto prefixed = std::make_unique<TPrefixedStream>(std::move(FStream), std::move(opening));
  if (plain) {
    FStream = std::move(prefixed);
    return true;
  }
  if (!tls) return false;
  const TTlsContext* context = FServer.TlsContext();
  if (!context) {
    LogEvent(lcWarning, leEncryptionMismatch,
             "Encrypted connection rejected: the server has no encryption password");
    return false;
  }
  std::string failure;
  FStream = TTlsStream::Open(*context, std::move(prefixed),
                             OSDeadlineAfter(FServer.Settings().FrameMilliseconds), failure);
  if (!FStream) {
    LogEvent(lcWarning, leEncryptionMismatch, "Encrypted connection rejected: " + failure);
    return false;
  }
  FClientEncrypted = true;
  return true;
}

TFrameReceive TServerConnection::ReceiveNext(int64_t idleDeadline) {
  const TFrameReceiveLimits limits{.Signature = DataEngine().FSignatureDigest,
                                   .MaxFrameSize = FServer.Settings().MaxFrameSize,
                                   .IdleDeadline = idleDeadline,
                                   .FrameMilliseconds = FServer.Settings().FrameMilliseconds};
  return ReceiveFrame(*FStream, FReceiveBuffer, limits);
}

bool TServerConnection::OpenRequest() {
  try {
    FRequest =
        OpenFrame(FReceiveBuffer, DataEngine().FSignatureDigest, FServer.Settings().MaxFrameSize);
  } catch (const ENORVIKEngineError& e) {
    LogEvent(lcError, leNone, std::string("Internal error processing request [") + e.what() + "]");
    return false;
  }
  FReader = TFrameReader(FReceiveBuffer);
  // Taken anew from each request, so a client may change its compression between requests.
  FClientCompression = ConfiguredCompression(FRequest.Compression);
  return true;
}

void TServerConnection::ProcessReceive() {
  if (!OpenRequest()) {
    CloseConnection();
    return;
  }
  // Without this, a request that builds no reply, such as a ping, would send the previous contents
  // of FSendBuffer again.
  FReplyCode.reset();
  HandleReceive(FRequest.Code, false);
  if (!FClosed && FReplyCode && !SendReply()) CloseConnection();
  if (FCloseAfterSend) CloseConnection();
  // The reader looks into FReceiveBuffer, so it is emptied before that buffer is shrunk.
  FReader = TFrameReader(nullptr, 0);
  ShrinkFrameBuffer(FReceiveBuffer);
  ShrinkFrameBuffer(FSendBuffer);
}

bool TServerConnection::SendReply() {
  return SendFrame(*FStream, FSendBuffer.data(), FSendBuffer.size(),
                   OSDeadlineAfter(FServer.Settings().FrameMilliseconds));
}

// --- Replies ------------------------------------------------------------------------------------

TFrameWriter TServerConnection::BeginReply(TErrorCode resultCode) {
  // Also marks a reply as ready to send, so EndReply must follow before control returns to
  // ProcessReceive.
  FReplyCode = resultCode;
  TFrameWriter writer(FSendBuffer);
  writer.Begin();
  return writer;
}

void TServerConnection::EndReply() {
  // Needs the code set by BeginReply or Callback; dereferencing an empty FReplyCode is undefined.
  SealFrame(FSendBuffer, *FReplyCode,
            {.ConfiguredLevel = FClientCompression,
             .PeerVersion = FClientVersion,
             .Signature = DataEngine().FSignatureDigest,
             .MaxFrameSize = FServer.Settings().MaxFrameSize});
}

void TServerConnection::DoInvalidRequest() {
  TFrameWriter writer = BeginReply(NORVIK_REMOTEINVREQUEST);
  PackErrorReply(writer, {}, FClientVersion);
  EndReply();
}

void TServerConnection::ProcessException(const std::exception_ptr& failure) {
  const TErrorReply reply = ErrorReplyFor(failure, DataEngine().FDataExtension);
  if (!IsEverydayError(reply.Code)) {
    std::string message = reply.Args.Message;
    try {
      // Rethrowing is the way to reach the text behind an exception_ptr. An exception not derived
      // from std::exception keeps the message from the reply.
      std::rethrow_exception(failure);
    } catch (const std::exception& e) {
      message = e.what();
    } catch (...) {
    }
    LogEvent(lcError, leNone, "Engine error [" + message + "]");
  }
  TFrameWriter writer = BeginReply(reply.Code);
  PackErrorReply(writer, reply.Args, FClientVersion);
  EndReply();
}

// --- Callbacks ----------------------------------------------------------------------------------

bool TServerConnection::CallbackSaysStop(uint16_t kind,
                                         const std::function<void(TFrameWriter&)>& pack) {
  TFrameReader answer(nullptr, 0);
  if (!Callback(kind, pack, answer)) return true;
  try {
    return answer.UnpackBool();
  } catch (const ENORVIKEngineError&) {
    return true;
  }
}

bool TServerConnection::Callback(uint16_t kind, const std::function<void(TFrameWriter&)>& pack,
                                 TFrameReader& answer) {
  const bool asking = !IsOneWayCallback(kind);
  // With a limit of 2, a callback and one nested in it may both wait, and a third asking one
  // returns false unsent. One-way callbacks do not count, as they wait for nothing.
  if (FClosed || (asking && FCallbackDepth >= FServer.Settings().MaxCallbackNesting)) {
    return false;
  }
  // The request being served and its reply wait aside, and come back whatever happens.
  TSavedReply savedReply(FSendBuffer);
  struct TSavedRequest {
    TServerConnection& Owner;
    TFrameBuffer Buffer;
    TFrameHeader Request;
    TFrameReader Reader;
    std::optional<TErrorCode> ReplyCode;
    explicit TSavedRequest(TServerConnection& owner)
        : Owner(owner),
          Request(owner.FRequest),
          Reader(owner.FReader),
          ReplyCode(owner.FReplyCode) {
      // Moves the request's bytes out of the way, because ReceiveNext fills FReceiveBuffer while
      // the callback waits.
      Buffer.swap(owner.FReceiveBuffer);
    }
    ~TSavedRequest() {
      Owner.FReceiveBuffer.swap(Buffer);
      Owner.FRequest = Request;
      Owner.FReader = Reader;
      Owner.FReplyCode = ReplyCode;
    }
  } savedRequest(*this);

  TFrameWriter writer(FSendBuffer);
  BeginCallbackFrame(writer, kind);
  if (pack) pack(writer);
  FReplyCode = NORVIK_REMOTECALLBACK;
  EndReply();
  const bool sent = SendReply();
  // A one-way callback that fails to go out just reports false; an asking one also closes the
  // connection.
  if (!asking) return sent;
  if (!sent) {
    CloseConnection();
    return false;
  }
  ++FCallbackDepth;
  // Fixed once, outside the loop, so nested requests do not extend it. With a wait of 60 s and a
  // time-out of 30 s, a request served until second 50 leaves 10 s for the answer.
  const int64_t deadline = OSDeadlineAfter(FServer.Settings().CallbackWaitMilliseconds);
  bool answered = false;
  while (!FClosed && !answered) {
    const int64_t idle =
        std::min(deadline, OSDeadlineAfter(int64_t{FServer.Configuration().GetTimeout()} * 1000));
    if (ReceiveNext(idle) != TFrameReceive::Received || !OpenRequest()) {
      // No answer in time, or the client went: the default answer, and the connection ends
      // (an answer that came later would be taken for a request).
      CloseConnection();
      break;
    }
    // Checked before the dispatch, so the answer goes to the innermost waiting callback.
    if (FRequest.Code == REQUEST_CALLBACKRESPONSE) {
      // The destructor of savedRequest puts the old request back into FReceiveBuffer, so the
      // answer moves to a buffer that outlives this call. The next answer replaces it: read the
      // values before calling back again.
      FAnswerBuffer.swap(FReceiveBuffer);
      answer = TFrameReader(FAnswerBuffer);
      answered = true;
      break;
    }
    // FReplyCode still holds the callback's own code here; left set, it would make a nested ping
    // send a frame.
    FReplyCode.reset();
    HandleReceive(FRequest.Code, true);
    // FCloseAfterSend is not tested here; set by a nested request, it takes effect in
    // ProcessReceive after the outer reply.
    if (!FClosed && FReplyCode && !SendReply()) CloseConnection();
  }
  --FCallbackDepth;
  return answered;
}

}  // namespace norvik

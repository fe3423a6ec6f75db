// TServerConnection: one client connection of the database server, served on a thread of its
// own from its first byte to its close.
//
// The first 16 bytes tell how the client talks: a frame signature means plain frames; a TLS
// record means the same frames inside TLS 1.3 keyed by the server's encryption password
// (refused when the server has none). Then, one request at a time: receive the frame (the
// first byte within the configuration's time-out, the rest within the frame deadline), open
// it, hand it to the dispatch (HandleReceive), and send the one reply that the handler built;
// a ping gets none. Any failure of a handler's work becomes an error reply; a frame that is
// bad, a send that fails, a time-out or a handler that asked for it ends the connection.
//
// A handler may call the client back (Callback): the reply and request it works on are put
// aside, the callback frame goes out, and for the kinds that ask, the connection waits for
// the answer (request 780) while it serves any other request the client sends meanwhile
// (nested requests, which run without taking the session's lock again). Nesting is bounded,
// and so is the whole wait; a wait that ends without an answer gives the default answer.
//
// TMainConnection and TAdminConnection (server_requests.h) give the dispatch of the main and
// the administration port.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "engine/library/error_codes.h"
#include "engine/library/request_codes.h"
#include "engine/remote/frame_codec.h"
#include "engine/remote/frame_transport.h"
#include "engine/remote/server_log.h"
#include "engine/remote/socket_stream.h"

namespace norvik {

class TBaseSession;
class TDataServer;

class TServerConnection {
 public:
  TServerConnection(TDataServer& server, std::unique_ptr<TSocketStream> stream);
  virtual ~TServerConnection();
  TServerConnection(const TServerConnection&) = delete;
  TServerConnection& operator=(const TServerConnection&) = delete;

  // Serves the connection to its end, then detaches its session (Reset). On the
  // connection's thread.
  void Serve();
  // Ends the connection from any other thread: its waits and transfers end at once; the
  // connection's own thread then closes it.
  void Shutdown();

  TDataServer& Server() { return FServer; }

  // --- What the client said of itself (connect or reconnect request) ----------------------
  int64_t FClientVersion = 0;
  bool FClientEncrypted = false;  // the connection runs inside TLS
  std::string FClientAddress;
  std::string FClientProcess;
  int32_t FClientThread = 0;
  uint8_t FClientCompression = 0;
  uint32_t FThreadID = 0;  // the serving thread, for the log
  TBaseSession* FSession = nullptr;
  // Set by a handler: close the connection once its reply is out.
  bool FCloseAfterSend = false;

  // The user of the session (empty without one).
  std::string GetSessionUserName() const;
  // Writes a log entry with this connection's context.
  void LogEvent(TLogCategory category, TLogEventType type, const std::string& text,
                const std::string& userName = {}, uint32_t sessionHandle = 0);

 protected:
  // Serves one request whose frame is open (Request, Reader); leaves the reply sealed in the
  // send buffer (none for a ping, a logout or a closed connection). Callback is true for a
  // request that came while a callback waited.
  virtual void HandleReceive(TRequestCode code, bool callback) = 0;
  // The end of the connection (the session detached, the close logged).
  virtual void Reset() = 0;

  // --- Reading the request ----------------------------------------------------------------
  const TFrameHeader& Request() const { return FRequest; }
  TFrameReader& Reader() { return FReader; }

  // --- Building the reply -----------------------------------------------------------------
  // Starts the reply with its result code; the writer packs its values.
  TFrameWriter BeginReply(TErrorCode resultCode = 0);
  // Seals it at the client's level.
  void EndReply();
  // The reply of a request the server does not serve (11308, no names).
  void DoInvalidRequest();
  // The reply of a request that failed: logged (but for the everyday engine errors), then
  // the error's code and names.
  void ProcessException(const std::exception_ptr& failure);
  bool ReplyReady() const { return FReplyCode.has_value(); }
  const TFrameBuffer& SealedReply() const { return FSendBuffer; }

  // --- Callbacks --------------------------------------------------------------------------
  // Sends a callback of Kind with the values Pack writes. For an asking kind, waits for the
  // answer: true with Answer reading its values, false for the default answer (nothing
  // came, the connection ended, callbacks nest too deep or the wait ran out).
  bool Callback(uint16_t kind, const std::function<void(TFrameWriter&)>& pack,
                TFrameReader& answer);
  // Asks through a callback of Kind whose answer is one flag, "stop": true when the client
  // says so, and also when it does not answer or answers nonsense.
  bool CallbackSaysStop(uint16_t kind, const std::function<void(TFrameWriter&)>& pack);

  // Closes the connection at the next step (no reply is sent).
  void CloseConnection();
  bool Closed() const { return FClosed; }
  TSocketStream& Stream() { return *FStream; }

 private:
  // Tells plain frames from TLS by the first bytes and sets up the stream; false to close.
  bool OpenStream();
  TFrameReceive ReceiveNext(int64_t idleDeadline);
  // Opens the received frame; false (logged) when it is bad.
  bool OpenRequest();
  void ProcessReceive();
  bool SendReply();

  TDataServer& FServer;
  // The TCP connection, kept for the connection's whole life (so that Shutdown from another
  // thread never meets a stream that a failed handshake let go); FStream reads and writes
  // through it, plain or inside TLS.
  std::unique_ptr<TSocketStream> FTransport;
  std::unique_ptr<TSocketStream> FStream;
  std::atomic<bool> FClosed{false};
  TFrameBuffer FReceiveBuffer;
  TFrameHeader FRequest;
  TFrameReader FReader{nullptr, 0};
  TFrameBuffer FSendBuffer;
  std::optional<TErrorCode> FReplyCode;
  TFrameBuffer FAnswerBuffer;
  int FCallbackDepth = 0;
};

}  // namespace norvik

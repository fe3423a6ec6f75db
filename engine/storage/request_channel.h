// TSessionRequestChannel: the request channel of a remote session, through which every
// session, directory and cursor operation of a remote session sends its one request and reads
// its reply.
//
// The channel is the remote-access layer's: it owns the connection, the request lock, the
// send and receive buffers, the framing (request and reply headers, compression, padding,
// encryption), reconnection and the server callbacks that belong to the session (a table
// password, procedure progress). The storage and cursor layers see only this interface: an
// operation whose session is remote builds its request with the primitives below, usually
// through TRemoteRequest (remote_request.h), which pairs them in the right order and encodes
// values little-endian.
//
// A request body is a sequence of values, each a signed 32-bit length followed by that many
// bytes. Values read from a reply come from the network and are untrusted: Unpack refuses a
// value that runs past the reply or does not fit the caller's buffer.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/library/error_codes.h"
#include "engine/library/request_codes.h"

namespace norvik {

// The engine version that a server reports: fixed point with four decimals (41700 is 4.17).
using TEngineVersion = int64_t;

// Receives the reply of a request, serving the server's callbacks while it waits.
using TReceiveStep = std::function<void()>;

// Where the values of a reply are read from, in order: the channel's reply, or a copy of one
// kept to serve later calls (a remote cursor's read-ahead).
class TReplyValueSource {
 public:
  virtual ~TReplyValueSource() = default;
  // Copies the next reply value into Buffer and returns its length; a value that runs past
  // the reply, or is longer than Capacity, raises NORVIK_UNCOMPRESS.
  virtual int32_t Unpack(void* buffer, int32_t capacity) = 0;
  // The same for a text value.
  virtual void UnpackString(std::string& text) = 0;
};

class TSessionRequestChannel : public TReplyValueSource {
 public:
  // Enter and leave the session's request lock: one request at a time per session. Every
  // StartRemoteRequest is paired with EndRemoteRequest on every exit; the end also shrinks
  // the send and receive buffers back to their initial size.
  virtual void StartRemoteRequest() = 0;
  virtual void EndRemoteRequest() = 0;

  // Nothing when connected; otherwise reconnects (asking the reconnect callback first when
  // Interactive). Raises the error of a failed reconnection.
  virtual void CheckForConnection(bool interactive) = 0;

  // Building a request: its code, a new body, values, and the finished frame.
  virtual void SetRequestCode(TRequestCode code) = 0;
  virtual void BeginPack() = 0;
  virtual void Pack(const void* buffer, int32_t size) = 0;
  virtual void PackString(std::string_view text) = 0;
  virtual void EndPack() = 0;

  // Sends the finished request (a callback response, which waits for no reply). A failure
  // disconnects and raises NORVIK_REMOTECOMMLOST naming the remote location.
  virtual void Send() = 0;
  // Receives one reply. The session's own callbacks (a table password, procedure progress)
  // are answered here; any other callback returns with GetResultCode() ==
  // NORVIK_REMOTECALLBACK, its kind in CallbackKind and its values still to be unpacked, so
  // that the directory or cursor that sent the request serves it and receives again. A
  // failure disconnects and raises NORVIK_REMOTECOMMLOST.
  virtual void Receive(uint8_t& callbackKind) = 0;
  // Sends the finished request and receives its reply with Receive (the caller's loop, which
  // serves the caller's callbacks; the session's own Receive when empty). An abort by the
  // user raises NORVIK_REMOTECOMMLOST; any other failure is answered once by an interactive
  // reconnection and the whole exchange is repeated; a second failure is raised.
  virtual void SendReceive(const TReceiveStep& receive) = 0;

  // The result code of the last reply: 0 success, NORVIK_REMOTECALLBACK a callback,
  // otherwise the engine error the server raised.
  virtual TErrorCode GetResultCode() const = 0;
  // Raises the server's error with the server's error context unless the result code is 0.
  virtual void CheckForException() = 0;

  int32_t Unpack(void* buffer, int32_t capacity) override = 0;
  void UnpackString(std::string& text) override = 0;
  // The reply's values not yet read, as they travel (each a 32-bit length and its bytes), for
  // a copy that outlives the next request.
  virtual std::vector<uint8_t> CopyUnreadReply() const = 0;

  virtual bool GetConnected() const = 0;
  virtual bool GetLoggedIn() const = 0;
  // Closes the connection when there is one.
  virtual void Disconnect() = 0;

  // What the server reported when the connection was made.
  virtual TEngineVersion GetRemoteEngineVersion() const = 0;
  virtual int32_t GetRemoteEngineBuildNumber() const = 0;
};

}  // namespace norvik

// TRemoteRequest: one request of a remote session's operation, from the request lock to the
// reply's values.
//
//   TRemoteRequest request(session.Channel(), REQUEST_TABLEEXISTS);
//   request.PackInt32(FRemoteID);
//   request.PackString(name);
//   request.Exchange();
//   return request.UnpackBool();
//
// The constructor enters the session's request lock, makes sure the session is connected
// (interactively), sets the code and begins the body; the destructor leaves the lock on every
// exit. Exchange finishes the request, sends it, receives the reply (through the caller's
// receive loop when it serves callbacks of its own) and raises the server's error.
//
// Values are encoded explicitly little-endian, each as one value of the body (a 32-bit length
// and its bytes). A reply value of a fixed width must have exactly that width; anything else
// raises NORVIK_UNCOMPRESS, as a value that runs past the reply does.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/library/native_params.h"
#include "engine/storage/remote_reply.h"
#include "engine/storage/request_channel.h"

namespace norvik {

class TRemoteRequest {
 public:
  TRemoteRequest(TSessionRequestChannel& channel, TRequestCode code);
  ~TRemoteRequest();
  TRemoteRequest(const TRemoteRequest&) = delete;
  TRemoteRequest& operator=(const TRemoteRequest&) = delete;

  void PackBool(bool value);
  void PackUInt8(uint8_t value);
  void PackUInt16(uint16_t value);
  void PackInt32(int32_t value);
  void PackString(std::string_view text);
  // A list of names: their count (int32), then each one.
  void PackStrings(const std::vector<std::string>& texts);
  // The values of an SQL statement's parameters (none when nullptr): their count (uint16);
  // each definition as one 768-byte value; then per parameter one value holding its slot
  // (the not-null byte and DataSize bytes), and for a BLOB one more value holding its bytes.
  // A BLOB travels in the 8-byte slot of the wire (length, then 4 zero bytes where the address
  // stood): no address of this process leaves it.
  void PackParameters(const TNativeParamBuffer* params);

  // EndPack, SendReceive (with Receive, or the session's own receiving when empty),
  // CheckForException.
  void Exchange(const TReceiveStep& receive = {});

  // The reply's values, read as TRemoteReply reads them.
  bool UnpackBool() { return Reply().UnpackBool(); }
  uint8_t UnpackUInt8() { return Reply().UnpackUInt8(); }
  uint16_t UnpackUInt16() { return Reply().UnpackUInt16(); }
  int32_t UnpackInt32() { return Reply().UnpackInt32(); }
  double UnpackDouble() { return Reply().UnpackDouble(); }
  std::string UnpackString() { return Reply().UnpackString(); }
  TRemoteReply Reply() { return TRemoteReply(FChannel); }

  TSessionRequestChannel& Channel() { return FChannel; }

 private:
  TSessionRequestChannel& FChannel;
};

}  // namespace norvik

// TRemoteReply: reads, in order, the values of the reply that a remote session's channel holds,
// whether the request was made by the reader's owner (after TRemoteRequest::Exchange) or by
// its caller (a cursor opened with NoRemoteCall reads the reply of its caller's request), or
// from a copy of a reply kept by its reader.
//
// Values come from the network and are untrusted. A value of a fixed width must have exactly
// that width (little-endian); a value that is missing, runs past the reply or is longer than
// the room given for it raises NORVIK_UNCOMPRESS.
#pragma once

#include <cstdint>
#include <string>

#include "engine/storage/request_channel.h"

namespace norvik {

class TRemoteReply {
 public:
  explicit TRemoteReply(TReplyValueSource& source) : FChannel(source) {}

  bool UnpackBool() { return UnpackUInt8() != 0; }
  uint8_t UnpackUInt8();
  uint16_t UnpackUInt16();
  int32_t UnpackInt32();
  double UnpackDouble();
  std::string UnpackString();
  // Exactly Size bytes.
  void UnpackExactly(uint8_t* buffer, int32_t size);
  // At most Capacity bytes; the length read.
  int32_t UnpackAtMost(uint8_t* buffer, int32_t capacity);

 private:
  TReplyValueSource& FChannel;
};

}  // namespace norvik

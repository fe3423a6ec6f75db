// TLocalReply: a remote cursor's own copy of a reply, from which several calls of one record
// read are served (the read-ahead of GetNextRecord and GetPriorRecord): the server answers one
// request with a block of entries, and each later call takes the next entry from the copy
// instead of asking again.
//
// The copy holds the reply's values as they travel (each a 32-bit length and its bytes) from
// the point where the reader saved it. Its values came from the network: a length that runs
// past the copy, is negative or does not fit the reader's buffer raises NORVIK_UNCOMPRESS.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/storage/request_channel.h"

namespace norvik {

class TLocalReply final : public TReplyValueSource {
 public:
  // Keeps the values of Channel's reply that are not yet read (SaveReceiveBuffer).
  void Save(const TSessionRequestChannel& channel);
  // Forgets the copy: the next read asks the server again.
  void Clear();

  // The next value into Buffer (at most Capacity bytes); its length (LocalUnpack).
  int32_t Unpack(void* buffer, int32_t capacity) override;
  void UnpackString(std::string& text) override;
  // Passes over the next value; its length (SkipLocalUnpack).
  int32_t Skip();
  // Bytes of the copy not yet read (RemainingLocalReplySize); 0 without a copy.
  int32_t Remaining() const { return static_cast<int32_t>(FBytes.size() - FPosition); }

 private:
  // The next value's length, checked against what is left; the position is then on its bytes.
  int32_t NextLength();

  std::vector<uint8_t> FBytes;
  size_t FPosition = 0;
};

}  // namespace norvik

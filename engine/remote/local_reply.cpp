/*
 * Serves length-prefixed values from a saved byte copy: NextLength checks and consumes a length,
 * and its callers then move FPosition over the value's bytes.
 */
#include "engine/remote/local_reply.h"

#include <cstring>

#include "engine/library/engine_errors.h"

namespace norvik {

void TLocalReply::Save(const TSessionRequestChannel& channel) {
  FBytes = channel.CopyUnreadReply();
  FPosition = 0;
}

void TLocalReply::Clear() {
  FBytes.clear();
  // After clear alone the vector would keep its memory.
  FBytes.shrink_to_fit();
  FPosition = 0;
}

int32_t TLocalReply::NextLength() {
  constexpr size_t kLengthSize = 4;
  if (FBytes.size() - FPosition < kLengthSize) RaiseError(NORVIK_UNCOMPRESS);
  uint32_t length = 0;
  // Little-endian: bytes 3, 0, 0, 0 give 3.
  for (size_t i = 0; i < kLengthSize; ++i) length |= uint32_t{FBytes[FPosition + i]} << (8 * i);
  FPosition += kLengthSize;
  // Compared unsigned, so a length sent as -1 counts as 4294967295 and fails here.
  if (length > FBytes.size() - FPosition) RaiseError(NORVIK_UNCOMPRESS);
  return static_cast<int32_t>(length);
}

int32_t TLocalReply::Unpack(void* buffer, int32_t capacity) {
  const size_t start = FPosition;
  const int32_t length = NextLength();
  if (length > capacity) {
    // Back before the length, so the same value can be read again with a larger buffer.
    FPosition = start;
    RaiseError(NORVIK_UNCOMPRESS);
  }
  if (length > 0) std::memcpy(buffer, FBytes.data() + FPosition, static_cast<size_t>(length));
  FPosition += static_cast<size_t>(length);
  return length;
}

void TLocalReply::UnpackString(std::string& text) {
  const int32_t length = NextLength();
  text.assign(reinterpret_cast<const char*>(FBytes.data() + FPosition),
              static_cast<size_t>(length));
  FPosition += static_cast<size_t>(length);
}

int32_t TLocalReply::Skip() {
  const int32_t length = NextLength();
  FPosition += static_cast<size_t>(length);
  return length;
}

}  // namespace norvik

// Heap buffers that grow and shrink with the values they hold (session send and receive
// buffers, cursor reply buffers, expression value buffers), block rounding, and the copy of a
// pointer list. The buffer owns its memory; freeing is the vector's destructor.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace norvik {

using TByteBuffer = std::vector<uint8_t>;

// Size rounded up to the next multiple of BlockSize (unchanged when already a multiple, or
// when BlockSize is not positive).
inline int64_t BlockOffset(int64_t size, int64_t blockSize) {
  if (blockSize <= 0) return size;
  const int64_t rest = size % blockSize;
  return rest == 0 ? size : size + blockSize - rest;
}

// Keeps Buffer at NewSize bytes: growing zero-fills the new tail; shrinking happens only with
// ShrinkBuffer (and then releases the spare memory); NewSize <= 0 frees the buffer.
void ResizeBuffer(int64_t newSize, TByteBuffer& buffer, bool shrinkBuffer);

// Dest becomes a copy of Source with at least its capacity.
template <typename T>
void CopyList(const std::vector<T>& source, std::vector<T>& dest) {
  dest.clear();
  dest.reserve(source.capacity());
  dest.assign(source.begin(), source.end());
}

}  // namespace norvik

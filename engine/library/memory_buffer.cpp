/*
 * Grows, shrinks or frees a byte buffer.
 */
#include "engine/library/memory_buffer.h"

namespace norvik {

void ResizeBuffer(int64_t newSize, TByteBuffer& buffer, bool shrinkBuffer) {
  if (newSize <= 0) {
    // Swapping with an empty temporary releases the memory, which clear() would keep.
    TByteBuffer().swap(buffer);
    return;
  }
  const size_t size = static_cast<size_t>(newSize);
  if (size > buffer.size()) {
    buffer.resize(size, 0);
  } else if (size < buffer.size() && shrinkBuffer) {
    buffer.resize(size);
    buffer.shrink_to_fit();
  }
}

}  // namespace norvik

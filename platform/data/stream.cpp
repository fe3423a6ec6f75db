/*
 * Builds sizing, exact-length transfers and copying on the virtual Read, Write and Seek, then
 * implements those over a byte vector. A memory stream has one position, shared by reads and
 * writes, which advances by the bytes moved.
 */
#include "platform/data/stream.h"

#include <algorithm>
#include <cstring>

namespace norvik {

int64_t TStream::GetSize() {
  // The size is found by seeking to the end, so the position is saved and put back.
  const int64_t position = GetPosition();
  const int64_t size = Seek(0, TSeekOrigin::soEnd);
  Seek(position, TSeekOrigin::soBeginning);
  return size;
}

void TStream::ReadBuffer(void* buffer, int64_t count) {
  if (count != 0 && Read(buffer, count) != count) throw EStreamError("Stream read error");
}

void TStream::WriteBuffer(const void* buffer, int64_t count) {
  if (count != 0 && Write(buffer, count) != count) throw EStreamError("Stream write error");
}

int64_t TStream::CopyFrom(TStream& source, int64_t count) {
  // Zero means everything: the source is rewound first, and its size becomes the returned count.
  if (count == 0) {
    source.SetPosition(0);
    count = source.GetSize();
  }
  // At most 64 KB is held at once: 150000 bytes go as 65536, 65536 and 18928.
  std::vector<uint8_t> block(static_cast<size_t>(std::min<int64_t>(count, 65536)));
  int64_t left = count;
  while (left > 0) {
    const int64_t n = std::min<int64_t>(left, static_cast<int64_t>(block.size()));
    source.ReadBuffer(block.data(), n);
    WriteBuffer(block.data(), n);
    left -= n;
  }
  return count;
}

int64_t TMemoryStream::Read(void* buffer, int64_t count) {
  const int64_t size = GetSize();
  if (count <= 0 || FPosition >= size) return 0;
  // With 10 bytes and position 8, a request for 5 returns 2.
  const int64_t n = std::min(count, size - FPosition);
  std::memcpy(buffer, FBytes.data() + FPosition, static_cast<size_t>(n));
  FPosition += n;
  return n;
}

int64_t TMemoryStream::Write(const void* buffer, int64_t count) {
  if (count <= 0) return 0;
  const int64_t end = FPosition + count;
  // Writing beyond the end fills the gap with zeros: 2 bytes at position 5 of a 3-byte stream make
  // it 7 long.
  if (end > GetSize()) FBytes.resize(static_cast<size_t>(end));
  std::memcpy(FBytes.data() + FPosition, buffer, static_cast<size_t>(count));
  FPosition = end;
  return count;
}

int64_t TMemoryStream::Seek(int64_t offset, TSeekOrigin origin) {
  int64_t base = 0;
  if (origin == TSeekOrigin::soCurrent) base = FPosition;
  if (origin == TSeekOrigin::soEnd) base = GetSize();
  // Clamped at zero only; a position past the end is allowed, and reads there return 0.
  FPosition = std::max<int64_t>(0, base + offset);
  return FPosition;
}

void TMemoryStream::SetSize(int64_t newSize) {
  FBytes.resize(static_cast<size_t>(std::max<int64_t>(0, newSize)));
  FPosition = std::min(FPosition, GetSize());
}

void TMemoryStream::Clear() {
  FBytes.clear();
  FPosition = 0;
}

}  // namespace norvik

/*
 * Keeps the bytes of one cached block and moves them between the cache and file images. CopyBuffer
 * marks the contents dirty, Write stores them and clears that mark, and Read refuses to overwrite
 * them while it stands. The use count and the flags are shared with TBufferedFile, which is a
 * friend.
 */
#include "engine/storage/block_buffer.h"

#include <algorithm>
#include <cstring>

#include "engine/storage/buffered_file.h"

namespace norvik {

TBuffer::TBuffer(TBufferedFile* bufferedFile) : FBufferedFile(bufferedFile) {
  SetSize(bufferedFile ? bufferedFile->GetBufferSize() : 0);
}

void TBuffer::SetSize(int32_t size) {
  size = std::max(size, 0);
  // An unchanged size keeps the contents; any other size zeroes the whole block, including bytes
  // that would still fit.
  if (size == FSize && FBuffer.size() == static_cast<size_t>(size)) return;
  FBuffer.assign(static_cast<size_t>(size), 0);
  FSize = size;
}

int32_t TBuffer::BlockBytes() const {
  // Limits a transfer to the smaller of buffer and file block, so neither side is overrun; without
  // a file the buffer's own size counts.
  return FBufferedFile ? std::min(FSize, FBufferedFile->GetIOBlockSize()) : FSize;
}

void TBuffer::Copy(const TBuffer& other) {
  FIsDirty = other.FIsDirty;
  FNumber = other.FNumber;
  const int32_t bytes = std::min(FSize, other.FSize);
  if (bytes > 0) std::memcpy(FBuffer.data(), other.FBuffer.data(), bytes);
}

void TBuffer::CopyBuffer(const void* source) {
  if (FSize > 0) std::memcpy(FBuffer.data(), source, FSize);
  MarkChanged();
}

void TBuffer::CopyToBuffer(void* target) const {
  if (FSize > 0) std::memcpy(target, FBuffer.data(), FSize);
}

void TBuffer::Initialize(int32_t) {
  std::fill(FBuffer.begin(), FBuffer.end(), 0);
  FIsDirty = false;
  FWriteFlag = false;
  FReadFlag = false;
}

void TBuffer::Read(const uint8_t* source) {
  if (FUseCount > 0 || FIsDirty || FReadFlag) {
    FReadFlag = false;
    return;
  }
  const int32_t bytes = BlockBytes();
  if (bytes > 0) std::memcpy(FBuffer.data(), source, bytes);
  FIsDirty = false;
}

void TBuffer::Write(uint8_t* target) {
  const int32_t bytes = BlockBytes();
  if (bytes > 0) std::memcpy(target, FBuffer.data(), bytes);
  FWriteFlag = false;
  FIsDirty = false;
}

bool TBuffer::IsEqualTo(const TBuffer& other) const {
  // Only this buffer's FSize bytes are compared, so the test is not symmetric: 100 bytes can equal
  // the start of 120, but never the reverse.
  return other.FSize >= FSize && std::memcmp(FBuffer.data(), other.FBuffer.data(), FSize) == 0;
}

bool TBuffer::IsEqualToBuffer(const void* memory) const {
  return std::memcmp(FBuffer.data(), memory, FSize) == 0;
}

}  // namespace norvik

/*
 * Builds and reads frame bodies as runs of length-prefixed values in one byte buffer. On the
 * writing side, Begin sets the buffer to the header's size, and the Pack methods go through
 * Append, which writes the length and hands back room for the bytes. The writer keeps no position
 * of its own: the buffer's size is where the next value goes. The reader starts its position just
 * past the header and takes each length through NextLength, which bounds it before the value's
 * bytes are touched.
 */
#include "engine/remote/frame_body.h"

#include <cstring>
#include <limits>

#include "engine/library/engine_errors.h"
#include "engine/library/stored_bytes.h"

namespace norvik {
namespace {

constexpr int32_t kLengthSize = 4;

}  // namespace

void ResizeFrameBuffer(TFrameBuffer& buffer, size_t size) {
  // Reserving whole units first keeps resize from choosing its own growth: 65537 bytes reserve
  // 131072.
  if (size > buffer.capacity()) {
    buffer.reserve((size + FRAME_BUFFER_UNIT - 1) / FRAME_BUFFER_UNIT * FRAME_BUFFER_UNIT);
  }
  buffer.resize(size);
}

// Resizing alone would keep the memory, so the buffer trades places with a fresh vector and the
// old storage is freed when small goes out of scope.
void ShrinkFrameBuffer(TFrameBuffer& buffer) {
  if (buffer.capacity() <= FRAME_BUFFER_UNIT) return;
  TFrameBuffer small;
  small.reserve(FRAME_BUFFER_UNIT);
  buffer.swap(small);
}

// --- Writing ------------------------------------------------------------------------------------

void TFrameWriter::Begin() {
  ResizeFrameBuffer(FFrame, FRAME_HEADER_SIZE);
}

int32_t TFrameWriter::BodySize() const {
  return static_cast<int32_t>(FFrame.size()) - FRAME_HEADER_SIZE;
}

// Returns the place where the caller must write exactly size bytes, for immediate use, since a
// later append may move the buffer. The limit is tested on a 64-bit sum that cannot wrap.
uint8_t* TFrameWriter::Append(int32_t size) {
  // A body beyond what a frame's 32-bit sizes can hold is refused before anything is written.
  if (size < 0 || static_cast<int64_t>(FFrame.size()) + kLengthSize + size >
                      std::numeric_limits<int32_t>::max() - FRAME_FILL_UNIT) {
    RaiseError(NORVIK_COMPRESS);
  }
  const size_t at = FFrame.size();
  ResizeFrameBuffer(FFrame, at + kLengthSize + static_cast<size_t>(size));
  PutInt32(FFrame.data() + at, size);
  return FFrame.data() + at + kLengthSize;
}

// The data must lie outside the frame buffer, because Append may reallocate it before the copy.
void TFrameWriter::Pack(const void* data, int32_t size) {
  uint8_t* to = Append(size);
  if (size > 0) std::memcpy(to, data, static_cast<size_t>(size));
}

void TFrameWriter::PackString(std::string_view text) {
  // Checked before the cast, which would narrow a length of 4294967297 to 1.
  if (text.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max())) {
    RaiseError(NORVIK_COMPRESS);
  }
  Pack(text.data(), static_cast<int32_t>(text.size()));
}

void TFrameWriter::PackBool(bool value) {
  PutBool(Append(1), value);
}

void TFrameWriter::PackUInt8(uint8_t value) {
  PutUInt8(Append(1), value);
}

void TFrameWriter::PackUInt16(uint16_t value) {
  PutUInt16(Append(2), value);
}

void TFrameWriter::PackInt32(int32_t value) {
  PutInt32(Append(4), value);
}

void TFrameWriter::PackUInt32(uint32_t value) {
  PutUInt32(Append(4), value);
}

void TFrameWriter::PackInt64(int64_t value) {
  PutUInt64(Append(8), static_cast<uint64_t>(value));
}

void TFrameWriter::PackDouble(double value) {
  PutFloat64(Append(8), value);
}

// --- Reading ------------------------------------------------------------------------------------

int32_t TFrameReader::NextLength() {
  if (Remaining() < kLengthSize) RaiseError(NORVIK_UNCOMPRESS);
  const int32_t length = GetInt32(FFrame + FPosition);
  FPosition += kLengthSize;
  // Comparing with what remains, not adding to the position, keeps a huge length from overflowing.
  // The position has already passed the length when this raises, so the same value cannot be
  // retried.
  if (length < 0 || length > Remaining()) RaiseError(NORVIK_UNCOMPRESS);
  return length;
}

int32_t TFrameReader::Unpack(void* buffer, int32_t capacity) {
  const int32_t length = NextLength();
  if (length > capacity) RaiseError(NORVIK_UNCOMPRESS);
  if (length > 0) std::memcpy(buffer, FFrame + FPosition, static_cast<size_t>(length));
  FPosition += length;
  return length;
}

void TFrameReader::UnpackExactly(void* buffer, int32_t size) {
  const int32_t length = NextLength();
  if (length != size) RaiseError(NORVIK_UNCOMPRESS);
  if (length > 0) std::memcpy(buffer, FFrame + FPosition, static_cast<size_t>(length));
  FPosition += length;
}

std::span<const uint8_t> TFrameReader::UnpackView() {
  const int32_t length = NextLength();
  const std::span<const uint8_t> view(FFrame + FPosition, static_cast<size_t>(length));
  FPosition += length;
  return view;
}

std::string TFrameReader::UnpackString() {
  const std::span<const uint8_t> view = UnpackView();
  return std::string(reinterpret_cast<const char*>(view.data()), view.size());
}

int32_t TFrameReader::Skip() {
  return static_cast<int32_t>(UnpackView().size());
}

uint8_t TFrameReader::UnpackUInt8() {
  uint8_t byte;
  UnpackExactly(&byte, 1);
  return byte;
}

uint16_t TFrameReader::UnpackUInt16() {
  uint8_t bytes[2];
  UnpackExactly(bytes, 2);
  return GetUInt16(bytes);
}

int32_t TFrameReader::UnpackInt32() {
  uint8_t bytes[4];
  UnpackExactly(bytes, 4);
  return GetInt32(bytes);
}

uint32_t TFrameReader::UnpackUInt32() {
  uint8_t bytes[4];
  UnpackExactly(bytes, 4);
  return GetUInt32(bytes);
}

int64_t TFrameReader::UnpackInt64() {
  uint8_t bytes[8];
  UnpackExactly(bytes, 8);
  return static_cast<int64_t>(GetUInt64(bytes));
}

double TFrameReader::UnpackDouble() {
  uint8_t bytes[8];
  UnpackExactly(bytes, 8);
  return GetFloat64(bytes);
}

}  // namespace norvik

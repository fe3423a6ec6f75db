/*
 * Converts a frame header between its struct and its 27 bytes, and works out the sizes,
 * compression levels and signatures that both ends must agree on. Reading checks nothing: the
 * receiver has to pass the values to the Is... functions itself.
 */
#include "engine/remote/frame_header.h"

#include <algorithm>
#include <cstring>

#include "engine/library/stored_bytes.h"
#include "engine/storage/data_engine.h"

namespace norvik {
namespace {

constexpr uint8_t kMaxLevel = 9;

}  // namespace

void WriteFrameHeader(const TFrameHeader& header, uint8_t* bytes) {
  std::memcpy(bytes, header.Signature.v.data(), header.Signature.v.size());
  PutInt32(bytes + FRAME_TOTAL_SIZE_OFFSET, header.TotalSize);
  PutUInt8(bytes + FRAME_COMPRESSION_OFFSET, header.Compression);
  PutUInt16(bytes + FRAME_CODE_OFFSET, header.Code);
  PutInt32(bytes + FRAME_BODY_SIZE_OFFSET, header.BodySize);
}

TFrameHeader ReadFrameHeader(const uint8_t* bytes) {
  TFrameHeader header;
  std::memcpy(header.Signature.v.data(), bytes, header.Signature.v.size());
  header.TotalSize = GetInt32(bytes + FRAME_TOTAL_SIZE_OFFSET);
  header.Compression = GetUInt8(bytes + FRAME_COMPRESSION_OFFSET);
  header.Code = GetUInt16(bytes + FRAME_CODE_OFFSET);
  header.BodySize = GetInt32(bytes + FRAME_BODY_SIZE_OFFSET);
  return header;
}

int32_t FrameSizeFor(int32_t bodySize) {
  const int32_t unfilled = FRAME_HEADER_SIZE + bodySize;
  // Adding 7 before the integer division rounds up: a body of 6 gives 33, then 40 / 8 * 8 = 40,
  // while an exact 32 stays 32.
  return (unfilled + FRAME_FILL_UNIT - 1) / FRAME_FILL_UNIT * FRAME_FILL_UNIT;
}

uint8_t CompressionByte(uint8_t used, uint8_t configured) {
  // For a configured level of 6, used levels 0, 1 and 6 give 60, 61 and 6. Both levels must be at
  // most 9, or the decimal digits run into each other.
  return used == configured ? used : static_cast<uint8_t>(used + 10 * configured);
}

uint8_t UsedCompression(uint8_t compressionByte) {
  return compressionByte < 10 ? compressionByte : compressionByte % 10;
}

uint8_t ConfiguredCompression(uint8_t compressionByte) {
  return compressionByte < 10 ? compressionByte : compressionByte / 10;
}

bool IsCompressionByte(uint8_t compressionByte) {
  // Two equal digits are refused below because equal levels are written as one digit: 6 is made,
  // 66 is not.
  if (compressionByte < 10) return true;
  return compressionByte <= 10 * kMaxLevel + kMaxLevel &&
         compressionByte % 10 != compressionByte / 10;
}

uint8_t ChooseCompression(int32_t bodySize, uint8_t configured, TEngineVersion peerVersion) {
  configured = std::min(configured, kMaxLevel);
  // An unknown peer version, 0, also ends here. Level 0 must return before the size rules, which
  // would otherwise compress a body of 100 bytes at level 1.
  if (peerVersion < SMALL_BODY_COMPRESSION_VERSION || configured == 0) return configured;
  if (bodySize <= UNCOMPRESSED_BODY_LIMIT) return 0;
  if (bodySize <= FAST_COMPRESSION_BODY_LIMIT) return 1;
  return configured;
}

const TMD5Digest& DefaultFrameSignature() {
  // Computed once, on the first call; C++ makes this initialization thread-safe.
  static const TMD5Digest digest = MD5String(DLDOOU_BRKNATURE);
  return digest;
}

bool IsFrameSignature(const uint8_t* bytes, const TMD5Digest& own) {
  const size_t size = own.v.size();
  return std::memcmp(bytes, own.v.data(), size) == 0 ||
         std::memcmp(bytes, DefaultFrameSignature().v.data(), size) == 0;
}

bool IsFrameSize(int32_t totalSize, int32_t maxSize) {
  return totalSize >= MIN_FRAME_SIZE && totalSize <= maxSize && totalSize % FRAME_FILL_UNIT == 0;
}

}  // namespace norvik

/*
 * Writes numbers as bytes whose unsigned order is the order of the values, and counts the repeated
 * and zero bytes that key compression leaves out. The integer forms invert the sign bit where
 * there is one and share one big-endian writer, so the result does not depend on the machine's
 * byte order.
 */
#include "engine/library/key_forms.h"

#include <bit>
#include <cstring>

namespace norvik {
namespace {

constexpr int32_t kMaxCount = 254;

// The low Width bytes of Bits, most significant first.
void WriteBigEndian(uint64_t bits, int width, void* dest) {
  auto* out = static_cast<uint8_t*>(dest);
  for (int i = width - 1; i >= 0; --i) {
    out[i] = static_cast<uint8_t>(bits);
    bits >>= 8;
  }
}

}  // namespace

void FlipIntegerBits(int32_t value, void* dest) {
  // Inverting the sign bit puts negatives first: -1 becomes 7F FF FF FF, just below 0 as 80 00 00
  // 00.
  WriteBigEndian(static_cast<uint32_t>(value) ^ 0x80000000u, 4, dest);
}

void FlipSmallIntBits(int16_t value, void* dest) {
  WriteBigEndian(static_cast<uint16_t>(value) ^ 0x8000u, 2, dest);
}

void FlipWordBits(uint16_t value, void* dest) {
  WriteBigEndian(value, 2, dest);
}

void FlipLargeIntBits(int64_t value, void* dest) {
  WriteBigEndian(static_cast<uint64_t>(value) ^ 0x8000000000000000u, 8, dest);
}

void FlipCurrencyBits(TCurrency value, void* dest) {
  FlipLargeIntBits(value, dest);
}

void FlipFloatBits(double value, void* dest) {
  const uint64_t bits = std::bit_cast<uint64_t>(value);
  // Negative doubles grow in magnitude as their bits grow, so inverting all bits reverses their
  // order and clears the top bit, placing them below the others. -0.0 passes the test >= 0 and
  // gets the same form as 0.0.
  WriteBigEndian(value >= 0 ? bits | 0x8000000000000000u : ~bits, 8, dest);
}

int32_t FlipIntegerSign(int32_t value) {
  // Subtracting as unsigned wraps, where negating the most negative int32 would overflow.
  return static_cast<int32_t>(0u - static_cast<uint32_t>(value));
}

uint8_t GetDuplicateCount(const void* key1, const void* key2, int32_t length) {
  const auto* a = static_cast<const uint8_t*>(key1);
  const auto* b = static_cast<const uint8_t*>(key2);
  const int32_t limit = length < kMaxCount ? length : kMaxCount;
  int32_t count = 0;
  while (count < limit && a[count] == b[count]) ++count;
  return static_cast<uint8_t>(count);
}

uint8_t GetTrailingCount(const void* lastByte, int32_t length) {
  const auto* last = static_cast<const uint8_t*>(lastByte);
  const int32_t limit = length < kMaxCount ? length : kMaxCount;
  int32_t count = 0;
  while (count < limit && *(last - count) == 0) ++count;
  return static_cast<uint8_t>(count);
}

void FillTrail(void* dest, uint8_t count) {
  std::memset(dest, 0, count);
}

}  // namespace norvik

// Byte-string comparison for keys: the sign of memcmp, without a library call for the short
// strings that index keys are. Eight and then four bytes at a time, compared as big-endian
// words, so that the first differing byte decides as it does for memcmp.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace norvik {

static_assert(std::endian::native == std::endian::little,
              "the words are turned into big-endian order by a byte swap");

// -1, 0 or 1 as the first Count bytes of First sort before, equal to or after those of
// Second, unsigned byte by byte.
inline int CompareByteStrings(const uint8_t* first, const uint8_t* second, size_t count) {
  for (; count >= 8; count -= 8, first += 8, second += 8) {
    uint64_t a;
    uint64_t b;
    std::memcpy(&a, first, 8);
    std::memcpy(&b, second, 8);
    if (a != b) return __builtin_bswap64(a) < __builtin_bswap64(b) ? -1 : 1;
  }
  if (count >= 4) {
    uint32_t a;
    uint32_t b;
    std::memcpy(&a, first, 4);
    std::memcpy(&b, second, 4);
    if (a != b) return __builtin_bswap32(a) < __builtin_bswap32(b) ? -1 : 1;
    count -= 4;
    first += 4;
    second += 4;
  }
  for (; count > 0; --count, ++first, ++second) {
    if (*first != *second) return *first < *second ? -1 : 1;
  }
  return 0;
}

}  // namespace norvik

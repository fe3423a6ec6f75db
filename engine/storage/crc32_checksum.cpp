#include "engine/storage/crc32_checksum.h"

#include <immintrin.h>
#include <zlib.h>

#include <algorithm>
#include <limits>

namespace norvik {
namespace {

// Value carried over a distance (Constants) and added to Next.
__attribute__((target("pclmul,sse4.1"))) inline __m128i Fold(__m128i value, __m128i constants,
                                                             __m128i next) {
  const __m128i low = _mm_clmulepi64_si128(value, constants, 0x00);
  const __m128i high = _mm_clmulepi64_si128(value, constants, 0x11);
  return _mm_xor_si128(_mm_xor_si128(high, low), next);
}

// Folds Size bytes (at least 64, a multiple of 16) into the CRC register Crc (the inverted
// running value) and returns the register. The constants are x^n mod P for the distances
// folded over (bit-reflected), and the Barrett constants of P, from Gopal et al., "Fast CRC
// Computation for Generic Polynomials Using PCLMULQDQ Instruction" (Intel, 2009).
__attribute__((target("pclmul,sse4.1"))) uint32_t FoldCrc(const uint8_t* bytes, size_t size,
                                                          uint32_t crc) {
  alignas(16) static const uint64_t kFold64[2] = {0x0154442bd4, 0x01c6e41596};
  alignas(16) static const uint64_t kFold16[2] = {0x01751997d0, 0x00ccaa009e};
  alignas(16) static const uint64_t kFold8[2] = {0x0163cd6124, 0};
  alignas(16) static const uint64_t kBarrett[2] = {0x01db710641, 0x01f7011641};
  const auto load = [](const uint8_t* at) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
  };

  __m128i x1 = _mm_xor_si128(load(bytes), _mm_cvtsi32_si128(static_cast<int>(crc)));
  __m128i x2 = load(bytes + 16);
  __m128i x3 = load(bytes + 32);
  __m128i x4 = load(bytes + 48);
  bytes += 64;
  size -= 64;
  __m128i k = _mm_load_si128(reinterpret_cast<const __m128i*>(kFold64));
  for (; size >= 64; bytes += 64, size -= 64) {
    x1 = Fold(x1, k, load(bytes));
    x2 = Fold(x2, k, load(bytes + 16));
    x3 = Fold(x3, k, load(bytes + 32));
    x4 = Fold(x4, k, load(bytes + 48));
  }
  k = _mm_load_si128(reinterpret_cast<const __m128i*>(kFold16));
  x1 = Fold(x1, k, x2);
  x1 = Fold(x1, k, x3);
  x1 = Fold(x1, k, x4);
  for (; size >= 16; bytes += 16, size -= 16) x1 = Fold(x1, k, load(bytes));

  // 128 bits to 64, then Barrett reduction to 32.
  const __m128i mask = _mm_setr_epi32(~0, 0, ~0, 0);
  __m128i x = _mm_xor_si128(_mm_srli_si128(x1, 8), _mm_clmulepi64_si128(x1, k, 0x10));
  k = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(kFold8));
  x = _mm_xor_si128(_mm_clmulepi64_si128(_mm_and_si128(x, mask), k, 0x00), _mm_srli_si128(x, 4));
  k = _mm_load_si128(reinterpret_cast<const __m128i*>(kBarrett));
  __m128i t = _mm_clmulepi64_si128(_mm_and_si128(x, mask), k, 0x10);
  t = _mm_clmulepi64_si128(_mm_and_si128(t, mask), k, 0x00);
  return static_cast<uint32_t>(_mm_extract_epi32(_mm_xor_si128(x, t), 1));
}

bool HasCarrylessMultiply() {
  static const bool has = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
  return has;
}

}  // namespace

uint32_t Crc32(uint32_t crc, const uint8_t* bytes, size_t size) {
  if (size >= 64 && HasCarrylessMultiply()) {
    const size_t folded = size & ~size_t{15};
    crc = ~FoldCrc(bytes, folded, ~crc);
    bytes += folded;
    size -= folded;
  }
  while (size > 0) {
    const size_t part = std::min<size_t>(size, std::numeric_limits<uInt>::max());
    crc = static_cast<uint32_t>(::crc32(crc, bytes, static_cast<uInt>(part)));
    bytes += part;
    size -= part;
  }
  return crc;
}

}  // namespace norvik

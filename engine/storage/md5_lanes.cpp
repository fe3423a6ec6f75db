#include "engine/storage/md5_lanes.h"

#include <immintrin.h>

#include <algorithm>

namespace norvik {
namespace {

#define NORVIK_AVX2 __attribute__((target("avx2")))

// Buffers side by side in the 256-bit registers.
constexpr size_t AVX2_LANES = 8;

template <int S>
NORVIK_AVX2 inline __m256i RotL(__m256i x) {
  return _mm256_or_si256(_mm256_slli_epi32(x, S), _mm256_srli_epi32(x, 32 - S));
}

// A + X + K: the part of a step that does not wait for B.
NORVIK_AVX2 inline __m256i Early(__m256i a, __m256i x, uint32_t k) {
  return _mm256_add_epi32(a, _mm256_add_epi32(x, _mm256_set1_epi32(static_cast<int>(k))));
}

// One step of each round on every lane, arranged as the scalar steps are: the message word,
// the constant and A are summed before the round function, which waits for B.
template <int S>
NORVIK_AVX2 inline void FStep(__m256i& a, __m256i b, __m256i c, __m256i d, __m256i x, uint32_t k) {
  const __m256i early = Early(a, x, k);
  const __m256i f = _mm256_xor_si256(_mm256_and_si256(_mm256_xor_si256(c, d), b), d);
  a = _mm256_add_epi32(RotL<S>(_mm256_add_epi32(early, f)), b);
}
template <int S>
NORVIK_AVX2 inline void GStep(__m256i& a, __m256i b, __m256i c, __m256i d, __m256i x, uint32_t k) {
  const __m256i early = _mm256_add_epi32(Early(a, x, k), _mm256_andnot_si256(d, c));
  a = _mm256_add_epi32(RotL<S>(_mm256_add_epi32(early, _mm256_and_si256(b, d))), b);
}
template <int S>
NORVIK_AVX2 inline void HStep(__m256i& a, __m256i b, __m256i c, __m256i d, __m256i x, uint32_t k) {
  const __m256i early = Early(a, x, k);
  const __m256i h = _mm256_xor_si256(_mm256_xor_si256(c, d), b);
  a = _mm256_add_epi32(RotL<S>(_mm256_add_epi32(early, h)), b);
}
template <int S>
NORVIK_AVX2 inline void IStep(__m256i& a, __m256i b, __m256i c, __m256i d, __m256i x, uint32_t k) {
  const __m256i early = Early(a, x, k);
  const __m256i notD = _mm256_xor_si256(d, _mm256_set1_epi32(-1));
  const __m256i i = _mm256_xor_si256(c, _mm256_or_si256(b, notD));
  a = _mm256_add_epi32(RotL<S>(_mm256_add_epi32(early, i)), b);
}

// Rows to columns: R[I] holds eight words of lane I before, and word I of the eight lanes
// after.
NORVIK_AVX2 inline void Transpose(__m256i r[8]) {
  const __m256i t0 = _mm256_unpacklo_epi32(r[0], r[1]);
  const __m256i t1 = _mm256_unpackhi_epi32(r[0], r[1]);
  const __m256i t2 = _mm256_unpacklo_epi32(r[2], r[3]);
  const __m256i t3 = _mm256_unpackhi_epi32(r[2], r[3]);
  const __m256i t4 = _mm256_unpacklo_epi32(r[4], r[5]);
  const __m256i t5 = _mm256_unpackhi_epi32(r[4], r[5]);
  const __m256i t6 = _mm256_unpacklo_epi32(r[6], r[7]);
  const __m256i t7 = _mm256_unpackhi_epi32(r[6], r[7]);
  const __m256i u0 = _mm256_unpacklo_epi64(t0, t2);
  const __m256i u1 = _mm256_unpackhi_epi64(t0, t2);
  const __m256i u2 = _mm256_unpacklo_epi64(t1, t3);
  const __m256i u3 = _mm256_unpackhi_epi64(t1, t3);
  const __m256i u4 = _mm256_unpacklo_epi64(t4, t6);
  const __m256i u5 = _mm256_unpackhi_epi64(t4, t6);
  const __m256i u6 = _mm256_unpacklo_epi64(t5, t7);
  const __m256i u7 = _mm256_unpackhi_epi64(t5, t7);
  r[0] = _mm256_permute2x128_si256(u0, u4, 0x20);
  r[1] = _mm256_permute2x128_si256(u1, u5, 0x20);
  r[2] = _mm256_permute2x128_si256(u2, u6, 0x20);
  r[3] = _mm256_permute2x128_si256(u3, u7, 0x20);
  r[4] = _mm256_permute2x128_si256(u0, u4, 0x31);
  r[5] = _mm256_permute2x128_si256(u1, u5, 0x31);
  r[6] = _mm256_permute2x128_si256(u2, u6, 0x31);
  r[7] = _mm256_permute2x128_si256(u3, u7, 0x31);
}

// The four rounds on one 64-byte block of each of eight lanes, added into State (word W of lane
// I in State[W][I], 32-byte aligned).
NORVIK_AVX2 void TransformLanes(uint32_t (*state)[AVX2_LANES], const uint8_t* const* blocks) {
  __m256i x[16];
  for (int half = 0; half < 2; ++half) {
    __m256i* words = x + 8 * half;
    for (size_t i = 0; i < AVX2_LANES; ++i) {
      words[i] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(blocks[i] + 32 * half));
    }
    Transpose(words);
  }
  const __m256i a0 = _mm256_load_si256(reinterpret_cast<const __m256i*>(state[0]));
  const __m256i b0 = _mm256_load_si256(reinterpret_cast<const __m256i*>(state[1]));
  const __m256i c0 = _mm256_load_si256(reinterpret_cast<const __m256i*>(state[2]));
  const __m256i d0 = _mm256_load_si256(reinterpret_cast<const __m256i*>(state[3]));
  __m256i a = a0, b = b0, c = c0, d = d0;

  // Round 1
  FStep<7>(a, b, c, d, x[0], 0xD76AA478);
  FStep<12>(d, a, b, c, x[1], 0xE8C7B756);
  FStep<17>(c, d, a, b, x[2], 0x242070DB);
  FStep<22>(b, c, d, a, x[3], 0xC1BDCEEE);
  FStep<7>(a, b, c, d, x[4], 0xF57C0FAF);
  FStep<12>(d, a, b, c, x[5], 0x4787C62A);
  FStep<17>(c, d, a, b, x[6], 0xA8304613);
  FStep<22>(b, c, d, a, x[7], 0xFD469501);
  FStep<7>(a, b, c, d, x[8], 0x698098D8);
  FStep<12>(d, a, b, c, x[9], 0x8B44F7AF);
  FStep<17>(c, d, a, b, x[10], 0xFFFF5BB1);
  FStep<22>(b, c, d, a, x[11], 0x895CD7BE);
  FStep<7>(a, b, c, d, x[12], 0x6B901122);
  FStep<12>(d, a, b, c, x[13], 0xFD987193);
  FStep<17>(c, d, a, b, x[14], 0xA679438E);
  FStep<22>(b, c, d, a, x[15], 0x49B40821);

  // Round 2
  GStep<5>(a, b, c, d, x[1], 0xF61E2562);
  GStep<9>(d, a, b, c, x[6], 0xC040B340);
  GStep<14>(c, d, a, b, x[11], 0x265E5A51);
  GStep<20>(b, c, d, a, x[0], 0xE9B6C7AA);
  GStep<5>(a, b, c, d, x[5], 0xD62F105D);
  GStep<9>(d, a, b, c, x[10], 0x02441453);
  GStep<14>(c, d, a, b, x[15], 0xD8A1E681);
  GStep<20>(b, c, d, a, x[4], 0xE7D3FBC8);
  GStep<5>(a, b, c, d, x[9], 0x21E1CDE6);
  GStep<9>(d, a, b, c, x[14], 0xC33707D6);
  GStep<14>(c, d, a, b, x[3], 0xF4D50D87);
  GStep<20>(b, c, d, a, x[8], 0x455A14ED);
  GStep<5>(a, b, c, d, x[13], 0xA9E3E905);
  GStep<9>(d, a, b, c, x[2], 0xFCEFA3F8);
  GStep<14>(c, d, a, b, x[7], 0x676F02D9);
  GStep<20>(b, c, d, a, x[12], 0x8D2A4C8A);

  // Round 3
  HStep<4>(a, b, c, d, x[5], 0xFFFA3942);
  HStep<11>(d, a, b, c, x[8], 0x8771F681);
  HStep<16>(c, d, a, b, x[11], 0x6D9D6122);
  HStep<23>(b, c, d, a, x[14], 0xFDE5380C);
  HStep<4>(a, b, c, d, x[1], 0xA4BEEA44);
  HStep<11>(d, a, b, c, x[4], 0x4BDECFA9);
  HStep<16>(c, d, a, b, x[7], 0xF6BB4B60);
  HStep<23>(b, c, d, a, x[10], 0xBEBFBC70);
  HStep<4>(a, b, c, d, x[13], 0x289B7EC6);
  HStep<11>(d, a, b, c, x[0], 0xEAA127FA);
  HStep<16>(c, d, a, b, x[3], 0xD4EF3085);
  HStep<23>(b, c, d, a, x[6], 0x04881D05);
  HStep<4>(a, b, c, d, x[9], 0xD9D4D039);
  HStep<11>(d, a, b, c, x[12], 0xE6DB99E5);
  HStep<16>(c, d, a, b, x[15], 0x1FA27CF8);
  HStep<23>(b, c, d, a, x[2], 0xC4AC5665);

  // Round 4
  IStep<6>(a, b, c, d, x[0], 0xF4292244);
  IStep<10>(d, a, b, c, x[7], 0x432AFF97);
  IStep<15>(c, d, a, b, x[14], 0xAB9423A7);
  IStep<21>(b, c, d, a, x[5], 0xFC93A039);
  IStep<6>(a, b, c, d, x[12], 0x655B59C3);
  IStep<10>(d, a, b, c, x[3], 0x8F0CCC92);
  IStep<15>(c, d, a, b, x[10], 0xFFEFF47D);
  IStep<21>(b, c, d, a, x[1], 0x85845DD1);
  IStep<6>(a, b, c, d, x[8], 0x6FA87E4F);
  IStep<10>(d, a, b, c, x[15], 0xFE2CE6E0);
  IStep<15>(c, d, a, b, x[6], 0xA3014314);
  IStep<21>(b, c, d, a, x[13], 0x4E0811A1);
  IStep<6>(a, b, c, d, x[4], 0xF7537E82);
  IStep<10>(d, a, b, c, x[11], 0xBD3AF235);
  IStep<15>(c, d, a, b, x[2], 0x2AD7D2BB);
  IStep<21>(b, c, d, a, x[9], 0xEB86D391);

  _mm256_store_si256(reinterpret_cast<__m256i*>(state[0]), _mm256_add_epi32(a0, a));
  _mm256_store_si256(reinterpret_cast<__m256i*>(state[1]), _mm256_add_epi32(b0, b));
  _mm256_store_si256(reinterpret_cast<__m256i*>(state[2]), _mm256_add_epi32(c0, c));
  _mm256_store_si256(reinterpret_cast<__m256i*>(state[3]), _mm256_add_epi32(d0, d));
}

#undef NORVIK_AVX2

// --- Sixteen lanes (AVX-512) ------------------------------------------------------------------
//
// The same rounds on 512-bit registers: each round function is one ternary-logic operation and
// each rotation one instruction, so a step waits for B about half as long as with AVX2, and
// twice as many buffers go through it.

#define NORVIK_AVX512 __attribute__((target("avx512f")))

constexpr size_t AVX512_LANES = 16;

// Every lane selected. The rotations, unpacks and shuffles below take their zero-masked forms
// with every lane selected, which compile to the same instructions as the plain intrinsics:
// GCC 12's plain forms pass an undefined merge source that its -Wuninitialized reports
// (GCC bug 105593).
constexpr __mmask16 ALL_DWORDS = 0xFFFF;
constexpr __mmask8 ALL_QWORDS = 0xFF;

// The truth tables of the round functions of B, C and D, for the ternary-logic operation.
constexpr int F_TABLE = 0xCA;  // (B & C) | (~B & D)
constexpr int G_TABLE = 0xE4;  // (B & D) | (C & ~D)
constexpr int H_TABLE = 0x96;  // B ^ C ^ D
constexpr int I_TABLE = 0x39;  // C ^ (B | ~D)

template <int Table, int S>
NORVIK_AVX512 inline void Step16(__m512i& a, __m512i b, __m512i c, __m512i d, __m512i x,
                                 uint32_t k) {
  const __m512i early =
      _mm512_add_epi32(a, _mm512_add_epi32(x, _mm512_set1_epi32(static_cast<int>(k))));
  const __m512i f = _mm512_ternarylogic_epi32(b, c, d, Table);
  a = _mm512_add_epi32(_mm512_maskz_rol_epi32(ALL_DWORDS, _mm512_add_epi32(early, f), S), b);
}

// Rows to columns: R[I] holds the sixteen words of lane I before, and word I of the sixteen
// lanes after.
NORVIK_AVX512 inline void Transpose16(__m512i r[16]) {
  __m512i t[16];
  for (int k = 0; k < 8; ++k) {
    t[2 * k] = _mm512_maskz_unpacklo_epi32(ALL_DWORDS, r[2 * k], r[2 * k + 1]);
    t[2 * k + 1] = _mm512_maskz_unpackhi_epi32(ALL_DWORDS, r[2 * k], r[2 * k + 1]);
  }
  // U[4K + M], 128-bit part J: word 4J + M of lanes 4K ... 4K + 3.
  __m512i u[16];
  for (int k = 0; k < 4; ++k) {
    u[4 * k] = _mm512_maskz_unpacklo_epi64(ALL_QWORDS, t[4 * k], t[4 * k + 2]);
    u[4 * k + 1] = _mm512_maskz_unpackhi_epi64(ALL_QWORDS, t[4 * k], t[4 * k + 2]);
    u[4 * k + 2] = _mm512_maskz_unpacklo_epi64(ALL_QWORDS, t[4 * k + 1], t[4 * k + 3]);
    u[4 * k + 3] = _mm512_maskz_unpackhi_epi64(ALL_QWORDS, t[4 * k + 1], t[4 * k + 3]);
  }
  // Word 4J + M of every lane: part J of U[M], U[4 + M], U[8 + M] and U[12 + M].
  for (int m = 0; m < 4; ++m) {
    const __m512i low01 = _mm512_maskz_shuffle_i32x4(ALL_DWORDS, u[m], u[4 + m], 0x44);
    const __m512i high01 = _mm512_maskz_shuffle_i32x4(ALL_DWORDS, u[m], u[4 + m], 0xEE);
    const __m512i low23 = _mm512_maskz_shuffle_i32x4(ALL_DWORDS, u[8 + m], u[12 + m], 0x44);
    const __m512i high23 = _mm512_maskz_shuffle_i32x4(ALL_DWORDS, u[8 + m], u[12 + m], 0xEE);
    r[m] = _mm512_maskz_shuffle_i32x4(ALL_DWORDS, low01, low23, 0x88);
    r[4 + m] = _mm512_maskz_shuffle_i32x4(ALL_DWORDS, low01, low23, 0xDD);
    r[8 + m] = _mm512_maskz_shuffle_i32x4(ALL_DWORDS, high01, high23, 0x88);
    r[12 + m] = _mm512_maskz_shuffle_i32x4(ALL_DWORDS, high01, high23, 0xDD);
  }
}

// The same on sixteen lanes (State 64-byte aligned).
NORVIK_AVX512 void TransformLanes16(uint32_t (*state)[AVX512_LANES], const uint8_t* const* blocks) {
  __m512i x[16];
  for (size_t i = 0; i < AVX512_LANES; ++i) x[i] = _mm512_loadu_si512(blocks[i]);
  Transpose16(x);
  const __m512i a0 = _mm512_load_si512(state[0]), b0 = _mm512_load_si512(state[1]);
  const __m512i c0 = _mm512_load_si512(state[2]), d0 = _mm512_load_si512(state[3]);
  __m512i a = a0, b = b0, c = c0, d = d0;

  // Round 1
  Step16<F_TABLE, 7>(a, b, c, d, x[0], 0xD76AA478);
  Step16<F_TABLE, 12>(d, a, b, c, x[1], 0xE8C7B756);
  Step16<F_TABLE, 17>(c, d, a, b, x[2], 0x242070DB);
  Step16<F_TABLE, 22>(b, c, d, a, x[3], 0xC1BDCEEE);
  Step16<F_TABLE, 7>(a, b, c, d, x[4], 0xF57C0FAF);
  Step16<F_TABLE, 12>(d, a, b, c, x[5], 0x4787C62A);
  Step16<F_TABLE, 17>(c, d, a, b, x[6], 0xA8304613);
  Step16<F_TABLE, 22>(b, c, d, a, x[7], 0xFD469501);
  Step16<F_TABLE, 7>(a, b, c, d, x[8], 0x698098D8);
  Step16<F_TABLE, 12>(d, a, b, c, x[9], 0x8B44F7AF);
  Step16<F_TABLE, 17>(c, d, a, b, x[10], 0xFFFF5BB1);
  Step16<F_TABLE, 22>(b, c, d, a, x[11], 0x895CD7BE);
  Step16<F_TABLE, 7>(a, b, c, d, x[12], 0x6B901122);
  Step16<F_TABLE, 12>(d, a, b, c, x[13], 0xFD987193);
  Step16<F_TABLE, 17>(c, d, a, b, x[14], 0xA679438E);
  Step16<F_TABLE, 22>(b, c, d, a, x[15], 0x49B40821);

  // Round 2
  Step16<G_TABLE, 5>(a, b, c, d, x[1], 0xF61E2562);
  Step16<G_TABLE, 9>(d, a, b, c, x[6], 0xC040B340);
  Step16<G_TABLE, 14>(c, d, a, b, x[11], 0x265E5A51);
  Step16<G_TABLE, 20>(b, c, d, a, x[0], 0xE9B6C7AA);
  Step16<G_TABLE, 5>(a, b, c, d, x[5], 0xD62F105D);
  Step16<G_TABLE, 9>(d, a, b, c, x[10], 0x02441453);
  Step16<G_TABLE, 14>(c, d, a, b, x[15], 0xD8A1E681);
  Step16<G_TABLE, 20>(b, c, d, a, x[4], 0xE7D3FBC8);
  Step16<G_TABLE, 5>(a, b, c, d, x[9], 0x21E1CDE6);
  Step16<G_TABLE, 9>(d, a, b, c, x[14], 0xC33707D6);
  Step16<G_TABLE, 14>(c, d, a, b, x[3], 0xF4D50D87);
  Step16<G_TABLE, 20>(b, c, d, a, x[8], 0x455A14ED);
  Step16<G_TABLE, 5>(a, b, c, d, x[13], 0xA9E3E905);
  Step16<G_TABLE, 9>(d, a, b, c, x[2], 0xFCEFA3F8);
  Step16<G_TABLE, 14>(c, d, a, b, x[7], 0x676F02D9);
  Step16<G_TABLE, 20>(b, c, d, a, x[12], 0x8D2A4C8A);

  // Round 3
  Step16<H_TABLE, 4>(a, b, c, d, x[5], 0xFFFA3942);
  Step16<H_TABLE, 11>(d, a, b, c, x[8], 0x8771F681);
  Step16<H_TABLE, 16>(c, d, a, b, x[11], 0x6D9D6122);
  Step16<H_TABLE, 23>(b, c, d, a, x[14], 0xFDE5380C);
  Step16<H_TABLE, 4>(a, b, c, d, x[1], 0xA4BEEA44);
  Step16<H_TABLE, 11>(d, a, b, c, x[4], 0x4BDECFA9);
  Step16<H_TABLE, 16>(c, d, a, b, x[7], 0xF6BB4B60);
  Step16<H_TABLE, 23>(b, c, d, a, x[10], 0xBEBFBC70);
  Step16<H_TABLE, 4>(a, b, c, d, x[13], 0x289B7EC6);
  Step16<H_TABLE, 11>(d, a, b, c, x[0], 0xEAA127FA);
  Step16<H_TABLE, 16>(c, d, a, b, x[3], 0xD4EF3085);
  Step16<H_TABLE, 23>(b, c, d, a, x[6], 0x04881D05);
  Step16<H_TABLE, 4>(a, b, c, d, x[9], 0xD9D4D039);
  Step16<H_TABLE, 11>(d, a, b, c, x[12], 0xE6DB99E5);
  Step16<H_TABLE, 16>(c, d, a, b, x[15], 0x1FA27CF8);
  Step16<H_TABLE, 23>(b, c, d, a, x[2], 0xC4AC5665);

  // Round 4
  Step16<I_TABLE, 6>(a, b, c, d, x[0], 0xF4292244);
  Step16<I_TABLE, 10>(d, a, b, c, x[7], 0x432AFF97);
  Step16<I_TABLE, 15>(c, d, a, b, x[14], 0xAB9423A7);
  Step16<I_TABLE, 21>(b, c, d, a, x[5], 0xFC93A039);
  Step16<I_TABLE, 6>(a, b, c, d, x[12], 0x655B59C3);
  Step16<I_TABLE, 10>(d, a, b, c, x[3], 0x8F0CCC92);
  Step16<I_TABLE, 15>(c, d, a, b, x[10], 0xFFEFF47D);
  Step16<I_TABLE, 21>(b, c, d, a, x[1], 0x85845DD1);
  Step16<I_TABLE, 6>(a, b, c, d, x[8], 0x6FA87E4F);
  Step16<I_TABLE, 10>(d, a, b, c, x[15], 0xFE2CE6E0);
  Step16<I_TABLE, 15>(c, d, a, b, x[6], 0xA3014314);
  Step16<I_TABLE, 21>(b, c, d, a, x[13], 0x4E0811A1);
  Step16<I_TABLE, 6>(a, b, c, d, x[4], 0xF7537E82);
  Step16<I_TABLE, 10>(d, a, b, c, x[11], 0xBD3AF235);
  Step16<I_TABLE, 15>(c, d, a, b, x[2], 0x2AD7D2BB);
  Step16<I_TABLE, 21>(b, c, d, a, x[9], 0xEB86D391);

  _mm512_store_si512(state[0], _mm512_add_epi32(a0, a));
  _mm512_store_si512(state[1], _mm512_add_epi32(b0, b));
  _mm512_store_si512(state[2], _mm512_add_epi32(c0, c));
  _mm512_store_si512(state[3], _mm512_add_epi32(d0, d));
}

#undef NORVIK_AVX512

// Up to Width buffers of one length side by side through Transform, which runs the four rounds
// on one 64-byte block of each lane and adds them into the state (word W of lane I in
// State[W][I]); lanes past Count repeat the first buffer and their digests are dropped.
template <size_t Width>
void HashLanesWith(void (*transform)(uint32_t (*)[Width], const uint8_t* const*),
                   const uint8_t* const* buffers, size_t count, size_t length,
                   TMD5Digest* digests) {
  alignas(64) uint32_t state[4][Width];
  const uint32_t initial[4] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476};
  for (int w = 0; w < 4; ++w) std::fill(state[w], state[w] + Width, initial[w]);
  const uint8_t* lane[Width];
  for (size_t i = 0; i < Width; ++i) lane[i] = buffers[i < count ? i : 0];
  const size_t whole = length & ~size_t{63};
  const uint8_t* blocks[Width];
  for (size_t at = 0; at < whole; at += 64) {
    for (size_t i = 0; i < Width; ++i) blocks[i] = lane[i] + at;
    transform(state, blocks);
  }
  // The rest of each buffer with its padding and bit count.
  alignas(64) uint8_t tails[Width][128];
  size_t tailLength = 0;
  for (size_t i = 0; i < Width; ++i) tailLength = MD5PadTail(lane[i], length, tails[i]);
  for (size_t at = 0; at < tailLength; at += 64) {
    for (size_t i = 0; i < Width; ++i) blocks[i] = tails[i] + at;
    transform(state, blocks);
  }
  for (size_t i = 0; i < count; ++i) {
    const uint32_t laneState[4] = {state[0][i], state[1][i], state[2][i], state[3][i]};
    digests[i] = MD5StateDigest(laneState);
  }
}

}  // namespace

bool MD5LanesAvailable(TMD5Lanes lanes) {
  switch (lanes) {
    case TMD5Lanes::Avx512: {
      static const bool has = __builtin_cpu_supports("avx512f");
      return has;
    }
    case TMD5Lanes::Avx2: {
      static const bool has = __builtin_cpu_supports("avx2");
      return has;
    }
    case TMD5Lanes::Single:
      return true;
  }
  return false;
}

void MD5Buffers(TMD5Lanes lanes, const uint8_t* const* buffers, size_t count, size_t length,
                TMD5Digest* digests) {
  size_t done = 0;
  if (MD5LanesAvailable(lanes) && lanes != TMD5Lanes::Single) {
    const size_t width = lanes == TMD5Lanes::Avx512 ? AVX512_LANES : AVX2_LANES;
    while (count - done > 1) {
      const size_t run = std::min(count - done, width);
      if (lanes == TMD5Lanes::Avx512) {
        HashLanesWith<AVX512_LANES>(TransformLanes16, buffers + done, run, length, digests + done);
      } else {
        HashLanesWith<AVX2_LANES>(TransformLanes, buffers + done, run, length, digests + done);
      }
      done += run;
    }
  }
  for (; done < count; ++done) digests[done] = MD5Buffer(buffers[done], length);
}

void MD5Buffers(const uint8_t* const* buffers, size_t count, size_t length, TMD5Digest* digests) {
  static const TMD5Lanes widest = MD5LanesAvailable(TMD5Lanes::Avx512) ? TMD5Lanes::Avx512
                                  : MD5LanesAvailable(TMD5Lanes::Avx2) ? TMD5Lanes::Avx2
                                                                       : TMD5Lanes::Single;
  MD5Buffers(widest, buffers, count, length, digests);
}

}  // namespace norvik

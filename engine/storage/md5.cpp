#include "engine/storage/md5.h"

#include <bit>
#include <cstring>

namespace norvik {
namespace {

inline uint32_t RotL(uint32_t x, int n) {
  return (x << n) | (x >> (32 - n));
}

// The steps are written for the chain that runs through them: each step needs B from the step
// before, so the message word, the constant and A are added first (none waits for B), and each
// round function is arranged to take as few operations after B as it can. F = (B & C) | (~B & D)
// is ((C ^ D) & B) ^ D; the two halves of G = (B & D) | (C & ~D) share no bit, so their union
// is their sum and the half without B is added early; H and I take B last.
inline void FF(uint32_t& a, uint32_t b, uint32_t c, uint32_t d, uint32_t x, int s, uint32_t ac) {
  a = RotL((a + x + ac) + (((c ^ d) & b) ^ d), s) + b;
}
inline void GG(uint32_t& a, uint32_t b, uint32_t c, uint32_t d, uint32_t x, int s, uint32_t ac) {
  a = RotL((a + x + ac + (c & ~d)) + (b & d), s) + b;
}
inline void HH(uint32_t& a, uint32_t b, uint32_t c, uint32_t d, uint32_t x, int s, uint32_t ac) {
  a = RotL((a + x + ac) + ((c ^ d) ^ b), s) + b;
}
inline void II(uint32_t& a, uint32_t b, uint32_t c, uint32_t d, uint32_t x, int s, uint32_t ac) {
  a = RotL((a + x + ac) + (c ^ (b | ~d)), s) + b;
}

// Words to bytes, little-endian.
void MD5Encode(uint8_t* out, const uint32_t* in, size_t words) {
  for (size_t i = 0; i < words; ++i) {
    out[4 * i] = static_cast<uint8_t>(in[i]);
    out[4 * i + 1] = static_cast<uint8_t>(in[i] >> 8);
    out[4 * i + 2] = static_cast<uint8_t>(in[i] >> 16);
    out[4 * i + 3] = static_cast<uint8_t>(in[i] >> 24);
  }
}

// Bytes to words, little-endian.
void MD5Decode(uint32_t* out, const uint8_t* in, size_t words) {
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(out, in, words * sizeof(uint32_t));
    return;
  }
  for (size_t i = 0; i < words; ++i) {
    out[i] = uint32_t{in[4 * i]} | uint32_t{in[4 * i + 1]} << 8 | uint32_t{in[4 * i + 2]} << 16 |
             uint32_t{in[4 * i + 3]} << 24;
  }
}

}  // namespace

void MD5Init(TMD5Context& context) {
  std::memset(&context, 0, sizeof context);
  context.State[0] = 0x67452301;
  context.State[1] = 0xEFCDAB89;
  context.State[2] = 0x98BADCFE;
  context.State[3] = 0x10325476;
}

void MD5Update(TMD5Context& context, const void* data, size_t length) {
  const auto* input = static_cast<const uint8_t*>(data);
  size_t index = (context.Count[0] >> 3) & 0x3F;
  uint64_t bits = (uint64_t{context.Count[1]} << 32 | context.Count[0]) + uint64_t{length} * 8;
  context.Count[0] = static_cast<uint32_t>(bits);
  context.Count[1] = static_cast<uint32_t>(bits >> 32);

  size_t i = 0;
  const size_t partLength = 64 - index;
  if (length >= partLength) {
    std::memcpy(&context.Buffer[index], input, partLength);
    MD5Transform(context.State, context.Buffer);
    for (i = partLength; i + 63 < length; i += 64) MD5Transform(context.State, &input[i]);
    index = 0;
  }
  if (length > i) std::memcpy(&context.Buffer[index], &input[i], length - i);
}

void MD5Final(TMD5Digest& digest, TMD5Context& context) {
  static const uint8_t kPadding[64] = {0x80};
  uint8_t bits[8];
  MD5Encode(bits, context.Count, 2);
  const size_t index = (context.Count[0] >> 3) & 0x3F;
  const size_t padLength = (index < 56) ? (56 - index) : (120 - index);
  MD5Update(context, kPadding, padLength);
  MD5Update(context, bits, 8);
  MD5Encode(digest.v.data(), context.State, 4);
  std::memset(&context, 0, sizeof context);
}

void MD5Transform(uint32_t state[4], const uint8_t block[64]) {
  uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
  uint32_t x[16];
  MD5Decode(x, block, 16);

  // Round 1
  FF(a, b, c, d, x[0], 7, 0xD76AA478);
  FF(d, a, b, c, x[1], 12, 0xE8C7B756);
  FF(c, d, a, b, x[2], 17, 0x242070DB);
  FF(b, c, d, a, x[3], 22, 0xC1BDCEEE);
  FF(a, b, c, d, x[4], 7, 0xF57C0FAF);
  FF(d, a, b, c, x[5], 12, 0x4787C62A);
  FF(c, d, a, b, x[6], 17, 0xA8304613);
  FF(b, c, d, a, x[7], 22, 0xFD469501);
  FF(a, b, c, d, x[8], 7, 0x698098D8);
  FF(d, a, b, c, x[9], 12, 0x8B44F7AF);
  FF(c, d, a, b, x[10], 17, 0xFFFF5BB1);
  FF(b, c, d, a, x[11], 22, 0x895CD7BE);
  FF(a, b, c, d, x[12], 7, 0x6B901122);
  FF(d, a, b, c, x[13], 12, 0xFD987193);
  FF(c, d, a, b, x[14], 17, 0xA679438E);
  FF(b, c, d, a, x[15], 22, 0x49B40821);

  // Round 2
  GG(a, b, c, d, x[1], 5, 0xF61E2562);
  GG(d, a, b, c, x[6], 9, 0xC040B340);
  GG(c, d, a, b, x[11], 14, 0x265E5A51);
  GG(b, c, d, a, x[0], 20, 0xE9B6C7AA);
  GG(a, b, c, d, x[5], 5, 0xD62F105D);
  GG(d, a, b, c, x[10], 9, 0x02441453);
  GG(c, d, a, b, x[15], 14, 0xD8A1E681);
  GG(b, c, d, a, x[4], 20, 0xE7D3FBC8);
  GG(a, b, c, d, x[9], 5, 0x21E1CDE6);
  GG(d, a, b, c, x[14], 9, 0xC33707D6);
  GG(c, d, a, b, x[3], 14, 0xF4D50D87);
  GG(b, c, d, a, x[8], 20, 0x455A14ED);
  GG(a, b, c, d, x[13], 5, 0xA9E3E905);
  GG(d, a, b, c, x[2], 9, 0xFCEFA3F8);
  GG(c, d, a, b, x[7], 14, 0x676F02D9);
  GG(b, c, d, a, x[12], 20, 0x8D2A4C8A);

  // Round 3
  HH(a, b, c, d, x[5], 4, 0xFFFA3942);
  HH(d, a, b, c, x[8], 11, 0x8771F681);
  HH(c, d, a, b, x[11], 16, 0x6D9D6122);
  HH(b, c, d, a, x[14], 23, 0xFDE5380C);
  HH(a, b, c, d, x[1], 4, 0xA4BEEA44);
  HH(d, a, b, c, x[4], 11, 0x4BDECFA9);
  HH(c, d, a, b, x[7], 16, 0xF6BB4B60);
  HH(b, c, d, a, x[10], 23, 0xBEBFBC70);
  HH(a, b, c, d, x[13], 4, 0x289B7EC6);
  HH(d, a, b, c, x[0], 11, 0xEAA127FA);
  HH(c, d, a, b, x[3], 16, 0xD4EF3085);
  HH(b, c, d, a, x[6], 23, 0x04881D05);
  HH(a, b, c, d, x[9], 4, 0xD9D4D039);
  HH(d, a, b, c, x[12], 11, 0xE6DB99E5);
  HH(c, d, a, b, x[15], 16, 0x1FA27CF8);
  HH(b, c, d, a, x[2], 23, 0xC4AC5665);

  // Round 4
  II(a, b, c, d, x[0], 6, 0xF4292244);
  II(d, a, b, c, x[7], 10, 0x432AFF97);
  II(c, d, a, b, x[14], 15, 0xAB9423A7);
  II(b, c, d, a, x[5], 21, 0xFC93A039);
  II(a, b, c, d, x[12], 6, 0x655B59C3);
  II(d, a, b, c, x[3], 10, 0x8F0CCC92);
  II(c, d, a, b, x[10], 15, 0xFFEFF47D);
  II(b, c, d, a, x[1], 21, 0x85845DD1);
  II(a, b, c, d, x[8], 6, 0x6FA87E4F);
  II(d, a, b, c, x[15], 10, 0xFE2CE6E0);
  II(c, d, a, b, x[6], 15, 0xA3014314);
  II(b, c, d, a, x[13], 21, 0x4E0811A1);
  II(a, b, c, d, x[4], 6, 0xF7537E82);
  II(d, a, b, c, x[11], 10, 0xBD3AF235);
  II(c, d, a, b, x[2], 15, 0x2AD7D2BB);
  II(b, c, d, a, x[9], 21, 0xEB86D391);

  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
}

size_t MD5PadTail(const uint8_t* input, size_t length, uint8_t tail[128]) {
  const size_t whole = length & ~size_t{63};
  const size_t rest = length - whole;
  // One block, or two when fewer than 8 bytes are left for the count.
  const size_t tailLength = rest < 56 ? 64 : 128;
  std::memset(tail, 0, tailLength);
  if (rest > 0) std::memcpy(tail, input + whole, rest);
  tail[rest] = 0x80;
  const uint64_t bits = uint64_t{length} * 8;
  for (size_t i = 0; i < 8; ++i) tail[tailLength - 8 + i] = static_cast<uint8_t>(bits >> (8 * i));
  return tailLength;
}

TMD5Digest MD5StateDigest(const uint32_t state[4]) {
  TMD5Digest digest;
  MD5Encode(digest.v.data(), state, 4);
  return digest;
}

TMD5Digest MD5Buffer(const void* buffer, size_t length) {
  // Init, Update and Final in one pass without a context (record hashes take one per record):
  // the whole blocks straight from the buffer, then the rest with its padding and bit count.
  const auto* input = static_cast<const uint8_t*>(buffer);
  uint32_t state[4] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476};
  const size_t whole = length & ~size_t{63};
  for (size_t i = 0; i < whole; i += 64) MD5Transform(state, input + i);
  uint8_t tail[128];
  const size_t tailLength = MD5PadTail(input, length, tail);
  for (size_t at = 0; at < tailLength; at += 64) MD5Transform(state, tail + at);
  return MD5StateDigest(state);
}

TMD5Digest MD5String(std::string_view s) {
  return MD5Buffer(s.data(), s.size());
}

std::string MD5DigestToString(const TMD5Digest& digest) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string text(32, '0');
  for (size_t i = 0; i < digest.v.size(); ++i) {
    text[2 * i] = kHex[digest.v[i] >> 4];
    text[2 * i + 1] = kHex[digest.v[i] & 0x0F];
  }
  return text;
}

}  // namespace norvik

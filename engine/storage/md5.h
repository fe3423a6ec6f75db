// MD5 message digests (RFC 1321), written here so that the engine has no crypto dependency.
//
// Digests serve as file signatures, password digests, encryption keys, record hashes and
// protocol signatures. The 16 digest bytes are in the RFC's output order; where a digest is
// stored or sent, those 16 bytes are written as they are.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace norvik {

// A 16-byte MD5 digest. The four little-endian 32-bit words of the bytes are the chaining
// values A, B, C and D.
struct TMD5Digest {
  std::array<uint8_t, 16> v{};

  friend bool operator==(const TMD5Digest&, const TMD5Digest&) = default;
};

// The working state of one digest.
struct TMD5Context {
  uint32_t State[4];   // chaining values A, B, C, D
  uint32_t Count[2];   // number of bits hashed so far, low word first
  uint8_t Buffer[64];  // the partial input block
};

// Zero-fills the context and sets the four initial chaining values.
void MD5Init(TMD5Context& context);
// Adds length bytes; whole 64-byte blocks are transformed at once, the rest waits in Buffer.
void MD5Update(TMD5Context& context, const void* data, size_t length);
// Pads, appends the bit count, writes the digest and zero-fills the context.
void MD5Final(TMD5Digest& digest, TMD5Context& context);
// The four rounds of 16 steps on one 64-byte block.
void MD5Transform(uint32_t state[4], const uint8_t block[64]);
// The last blocks of a message of Length bytes: the bytes after its whole 64-byte blocks, the
// padding and the bit count, in Tail; returns their length, 64 or 128.
size_t MD5PadTail(const uint8_t* input, size_t length, uint8_t tail[128]);
// The digest of the chaining values A, B, C and D.
TMD5Digest MD5StateDigest(const uint32_t state[4]);

// Init, Update and Final over one buffer.
TMD5Digest MD5Buffer(const void* buffer, size_t length);
// The digest of the bytes of an 8-bit string (no terminator).
TMD5Digest MD5String(std::string_view s);
// 32 upper-case hexadecimal characters, two per byte, in byte order.
std::string MD5DigestToString(const TMD5Digest& digest);
// True when both digests are equal.
inline bool MD5DigestCompare(const TMD5Digest& d1, const TMD5Digest& d2) {
  return d1 == d2;
}

}  // namespace norvik

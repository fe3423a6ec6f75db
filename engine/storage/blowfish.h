// Blowfish (16 rounds, the published key schedule and pi-derived tables), written here so
// that the engine has no crypto dependency.
//
// Each 64-bit block is taken as two big-endian 32-bit halves. The CBC routines chain through
// LastBlock; BFReset restarts the chain from InitBlock, which is how the engine makes every
// encrypted buffer decryptable on its own.
#pragma once

#include <cstddef>
#include <cstdint>

namespace norvik {

// The key-scheduled state of one Blowfish key (4184 bytes).
struct TBlowfishData {
  uint8_t InitBlock[8];    // the initialisation vector
  uint8_t LastBlock[8];    // the current CBC chaining value
  uint32_t SBoxM[4][256];  // the four S-boxes
  uint32_t PBoxM[18];      // the P-array
};
static_assert(sizeof(TBlowfishData) == 4184);

// Schedules key (keyLength bytes, taken cyclically) into data. InitBlock and LastBlock become
// the 8-byte iv, or zeros when iv is null.
void BFInit(TBlowfishData& data, const void* key, size_t keyLength, const uint8_t* iv = nullptr);

// One 8-byte block alone. In and out may be the same buffer.
void BFEncryptECB(const TBlowfishData& data, const uint8_t in[8], uint8_t out[8]);
void BFDecryptECB(const TBlowfishData& data, const uint8_t in[8], uint8_t out[8]);

// CBC decryption of Blocks consecutive 8-byte blocks in place, chained from Previous (the
// stored block before the first, or the IV): the bytes that BFDecrypt gives block by block
// from a LastBlock of Previous, without touching any state, so any thread may call it.
void BFDecryptChained(const TBlowfishData& data, const uint8_t previous[8], uint8_t* bytes,
                      size_t blocks);

// out[i] = in1[i] XOR in2[i] for size bytes.
void XorBlock(const uint8_t* in1, const uint8_t* in2, uint8_t* out, size_t size);

// CBC encryption and decryption of one block, chained through LastBlock. In and out may be
// the same buffer.
void BFEncrypt(TBlowfishData& data, const uint8_t in[8], uint8_t out[8]);
void BFDecrypt(TBlowfishData& data, const uint8_t in[8], uint8_t out[8]);

// Restarts the chain: LastBlock := InitBlock.
void BFReset(TBlowfishData& data);

}  // namespace norvik

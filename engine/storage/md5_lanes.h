// MD5 digests of several buffers of one length at once: the record hashes of a run of new
// records. Where the processor has AVX-512, sixteen buffers go through the rounds side by side,
// one in each 32-bit lane; with AVX2 eight; elsewhere (and for a single buffer) each is hashed
// on its own. The digests are those MD5Buffer gives.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/storage/md5.h"

namespace norvik {

// The buffers hashed side by side at most.
inline constexpr size_t MD5_LANES = 16;

// The ways of hashing side by side, narrowest first.
enum class TMD5Lanes { Single, Avx2, Avx512 };
// Whether this processor has the instructions of Lanes.
bool MD5LanesAvailable(TMD5Lanes lanes);

// Digests[i] := MD5Buffer(Buffers[i], Length) for each of the Count buffers, by the widest way
// that the processor has.
void MD5Buffers(const uint8_t* const* buffers, size_t count, size_t length, TMD5Digest* digests);
// The same by Lanes (one by one where the processor does not have it).
void MD5Buffers(TMD5Lanes lanes, const uint8_t* const* buffers, size_t count, size_t length,
                TMD5Digest* digests);

}  // namespace norvik

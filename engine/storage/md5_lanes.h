// MD5 digests of several buffers of one length at once: the record hashes of a run of new
// records. Where the processor has AVX2, eight buffers go through the rounds side by side, one
// in each 32-bit lane; elsewhere (and for a single buffer) each is hashed on its own. The
// digests are those MD5Buffer gives.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/storage/md5.h"

namespace norvik {

// The buffers hashed side by side at most.
inline constexpr size_t MD5_LANES = 8;

// Digests[i] := MD5Buffer(Buffers[i], Length) for each of the Count buffers.
void MD5Buffers(const uint8_t* const* buffers, size_t count, size_t length, TMD5Digest* digests);

}  // namespace norvik

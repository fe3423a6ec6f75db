// CRC-32 with zlib's polynomial (reflected 0xEDB88320), the checksum of the journal's header
// and entries: the same values as zlib's crc32, computed by folding 16 bytes at a time with
// carry-less multiplication where the processor has it, and by zlib for the rest.
#pragma once

#include <cstddef>
#include <cstdint>

namespace norvik {

// The CRC of Size bytes continued from Crc (0 to begin), as zlib's crc32(Crc, Bytes, Size).
uint32_t Crc32(uint32_t crc, const uint8_t* bytes, size_t size);

}  // namespace norvik

// Unscrambling of data written by engine versions before 4.00: table files being upgraded and
// old server configuration files.
#pragma once

#include <cstddef>
#include <cstdint>

namespace norvik {

// XORs Length bytes in place: byte i (from 0) with K2 - i and with K1 + i, both modulo 256.
// K1 and K2 are keys of the old file formats.
void V123DecryptBuffer(void* buffer, size_t length, uint8_t k1, uint8_t k2);

}  // namespace norvik

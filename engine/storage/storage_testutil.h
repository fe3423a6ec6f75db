// Helpers shared by the storage tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace norvik::testing {

// The bytes of a hexadecimal text ("0A1B...").
std::vector<uint8_t> Hex(const std::string& text);
// The upper-case hexadecimal text of size bytes.
std::string ToHex(const void* bytes, size_t size);

}  // namespace norvik::testing

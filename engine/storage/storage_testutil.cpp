/*
 * Converts between bytes and hexadecimal text, two digits to a byte, high digit first.
 */
#include "engine/storage/storage_testutil.h"

namespace norvik::testing {

std::vector<uint8_t> Hex(const std::string& text) {
  std::vector<uint8_t> bytes;
  // An odd last digit is dropped: "0A1" gives the single byte 0A.
  for (size_t i = 0; i + 1 < text.size(); i += 2) {
    bytes.push_back(static_cast<uint8_t>(std::stoi(text.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}

std::string ToHex(const void* bytes, size_t size) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  const auto* p = static_cast<const uint8_t*>(bytes);
  std::string text;
  for (size_t i = 0; i < size; ++i) {
    text += kHex[p[i] >> 4];
    text += kHex[p[i] & 15];
  }
  return text;
}

}  // namespace norvik::testing

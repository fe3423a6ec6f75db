/*
 * XORs each byte with a mask made from its position and two keys; running it again restores the
 * input.
 */
#include "engine/library/legacy_unscramble.h"

namespace norvik {

void V123DecryptBuffer(void* buffer, size_t length, uint8_t k1, uint8_t k2) {
  auto* bytes = static_cast<uint8_t*>(buffer);
  for (size_t i = 0; i < length; ++i) {
    bytes[i] ^= static_cast<uint8_t>(k2 - i) ^ static_cast<uint8_t>(k1 + i);
  }
}

}  // namespace norvik

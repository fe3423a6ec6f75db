// Rights masks: the server's user and database rights as bits of a 32-bit set.
#pragma once

#include <cstdint>

namespace norvik {

// Bit N mod 32 of Rights.
inline bool IsRightSet(uint32_t rights, int n) {
  return (rights >> (n & 31)) & 1u;
}

inline void SetRight(uint32_t& rights, int n, bool value) {
  const uint32_t bit = 1u << (n & 31);
  rights = value ? (rights | bit) : (rights & ~bit);
}

}  // namespace norvik

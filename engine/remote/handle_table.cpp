/*
 * Turns a running counter into unique nonzero handles through four keyed mixing rounds, whose keys
 * are drawn once at construction.
 */
#include "engine/remote/handle_table.h"

#include <stdexcept>

#include "engine/library/password_hash.h"

namespace norvik {
namespace {

// Need not be reversible: Next only XORs the result into the other half, which keeps the mapping
// one-to-one.
uint16_t Round(uint16_t half, uint16_t key) {
  uint32_t x = (static_cast<uint32_t>(half) ^ key) * 0x9E37u;
  x ^= x >> 7;
  return static_cast<uint16_t>(x * 0x6B43u >> 3);
}

}  // namespace

THandleSequence::THandleSequence() {
  if (!RandomBytes(FKeys.data(), sizeof FKeys)) {
    throw std::runtime_error("no random numbers for the server's handles");
  }
}

uint32_t THandleSequence::Next() {
  for (;;) {
    // The 64-bit counter can pass UINT32_MAX, so exhaustion keeps returning 0 instead of wrapping.
    if (FCounter > UINT32_MAX) return 0;
    const auto value = static_cast<uint32_t>(FCounter++);
    auto left = static_cast<uint16_t>(value >> 16);
    auto right = static_cast<uint16_t>(value);
    for (uint16_t key : FKeys) {
      const uint16_t next = static_cast<uint16_t>(left ^ Round(right, key));
      left = right;
      right = next;
    }
    const uint32_t handle = (static_cast<uint32_t>(left) << 16) | right;
    if (handle != 0) return handle;
  }
}

}  // namespace norvik

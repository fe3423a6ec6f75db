// fuzz-libs: norvik_storage norvik_library
// Decompression of untrusted buffers (stored BLOBs, compressed copies, remote bodies): any
// input either inflates within the output limit or fails with ECompressionError.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "engine/storage/buffer_compression.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  constexpr size_t kLimit = 1 << 20;
  try {
    const std::vector<uint8_t> out = norvik::DecompressBuf(data, size, kLimit);
    if (out.size() > kLimit) std::abort();
  } catch (const norvik::ECompressionError&) {
  }
  return 0;
}

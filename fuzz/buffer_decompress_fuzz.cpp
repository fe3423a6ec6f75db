// fuzz-libs: norvik_storage norvik_library
// Decompression of untrusted buffers (stored BLOBs, compressed copies, remote bodies): any
// input either inflates within the output limit or fails with ECompressionError.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "engine/storage/buffer_compression.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A limit past the first 64 KB step of the output and short of the second whole one: the
  // growth, the partial last step and the stop at the limit all run, while a stream that
  // inflates to the limit costs an eighth of what it did under a 1 MB limit.
  constexpr size_t kLimit = 2 * 65536 - 4096;
  try {
    const std::vector<uint8_t> out = norvik::DecompressBuf(data, size, kLimit);
    if (out.size() > kLimit) std::abort();
  } catch (const norvik::ECompressionError&) {
  }
  return 0;
}

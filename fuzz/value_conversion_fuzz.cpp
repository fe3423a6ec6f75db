// fuzz-libs: norvik_library
// ConvertExpression between arbitrary types and sizes over arbitrary bytes: it never raises
// and never reads or writes outside max(source size, destination size) bytes (the buffer is
// allocated at exactly that size, so the sanitizer sees any overrun).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "engine/library/value_conversion.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 6) return 0;
  const uint8_t sourceType = data[0] % 24, destType = data[1] % 24;
  const int32_t sourceSize = data[2] % 80, destSize = data[3] % 80;
  const uint8_t sourceDecimals = data[4] % 8, destDecimals = data[5] % 8;
  const size_t bytes = std::max<size_t>(1, std::max(sourceSize, destSize));
  auto buffer = std::make_unique<uint8_t[]>(bytes);
  std::memset(buffer.get(), 0, bytes);
  std::memcpy(buffer.get(), data + 6, std::min(bytes, size - 6));
  norvik::ConvertExpression(sourceType, sourceSize, sourceDecimals, destType, destSize,
                            destDecimals, buffer.get());
  return 0;
}

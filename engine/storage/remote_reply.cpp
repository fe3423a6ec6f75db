/*
 * Turns the values of a reply into numbers and text, in the order in which they stand there. Each
 * fixed-width read goes through UnpackExactly, so a wrong length raises before a byte is decoded.
 */
#include "engine/storage/remote_reply.h"

#include <cstring>

#include "engine/library/engine_errors.h"

namespace norvik {
namespace {

template <typename T>
T DecodeLittleEndian(const uint8_t* bytes) {
  T value = 0;
  // Shifting promotes a uint16_t to int, hence the cast back to T; bytes 34 12 give 0x1234.
  for (size_t i = 0; i < sizeof(T); ++i) value = static_cast<T>(value | (T(bytes[i]) << (8 * i)));
  return value;
}

}  // namespace

void TRemoteReply::UnpackExactly(uint8_t* buffer, int32_t size) {
  // The source refuses only values longer than size; a shorter one would leave the end of buffer
  // unset.
  if (FChannel.Unpack(buffer, size) != size) RaiseError(NORVIK_UNCOMPRESS);
}

int32_t TRemoteReply::UnpackAtMost(uint8_t* buffer, int32_t capacity) {
  const int32_t length = FChannel.Unpack(buffer, capacity);
  if (length < 0 || length > capacity) RaiseError(NORVIK_UNCOMPRESS);
  return length;
}

uint8_t TRemoteReply::UnpackUInt8() {
  uint8_t value = 0;
  UnpackExactly(&value, 1);
  return value;
}

uint16_t TRemoteReply::UnpackUInt16() {
  uint8_t bytes[2];
  UnpackExactly(bytes, 2);
  return DecodeLittleEndian<uint16_t>(bytes);
}

int32_t TRemoteReply::UnpackInt32() {
  uint8_t bytes[4];
  UnpackExactly(bytes, 4);
  return static_cast<int32_t>(DecodeLittleEndian<uint32_t>(bytes));
}

double TRemoteReply::UnpackDouble() {
  uint8_t bytes[8];
  UnpackExactly(bytes, 8);
  const uint64_t bits = DecodeLittleEndian<uint64_t>(bytes);
  double value;
  // Copies the bit pattern; a cast would convert the integer's numeric value.
  std::memcpy(&value, &bits, sizeof(value));
  return value;
}

std::string TRemoteReply::UnpackString() {
  std::string text;
  FChannel.UnpackString(text);
  return text;
}

}  // namespace norvik

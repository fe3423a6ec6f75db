// Reading and writing the fields of stored and sent layouts: little-endian integers and
// doubles at a byte position, and the short string of the file formats, string[n]: one length
// byte followed by n character bytes, of which only the first <length> are significant.
//
// Layouts are encoded and decoded field by field with these, never by copying an in-memory
// struct, so that every byte of a stored record is accounted for.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace norvik {

inline void PutUInt8(uint8_t* p, uint8_t value) {
  p[0] = value;
}
inline void PutBool(uint8_t* p, bool value) {
  p[0] = value ? 1 : 0;
}
inline void PutUInt16(uint8_t* p, uint16_t value) {
  p[0] = static_cast<uint8_t>(value);
  p[1] = static_cast<uint8_t>(value >> 8);
}
inline void PutUInt32(uint8_t* p, uint32_t value) {
  p[0] = static_cast<uint8_t>(value);
  p[1] = static_cast<uint8_t>(value >> 8);
  p[2] = static_cast<uint8_t>(value >> 16);
  p[3] = static_cast<uint8_t>(value >> 24);
}
inline void PutInt32(uint8_t* p, int32_t value) {
  PutUInt32(p, static_cast<uint32_t>(value));
}
inline void PutUInt64(uint8_t* p, uint64_t value) {
  PutUInt32(p, static_cast<uint32_t>(value));
  PutUInt32(p + 4, static_cast<uint32_t>(value >> 32));
}
inline void PutFloat64(uint8_t* p, double value) {
  uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  PutUInt64(p, bits);
}

inline uint8_t GetUInt8(const uint8_t* p) {
  return p[0];
}
// Any byte other than 0 reads as true.
inline bool GetBool(const uint8_t* p) {
  return p[0] != 0;
}
inline uint16_t GetUInt16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
inline uint32_t GetUInt32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
inline int32_t GetInt32(const uint8_t* p) {
  return static_cast<int32_t>(GetUInt32(p));
}
inline uint64_t GetUInt64(const uint8_t* p) {
  return GetUInt32(p) | (static_cast<uint64_t>(GetUInt32(p + 4)) << 32);
}
inline double GetFloat64(const uint8_t* p) {
  const uint64_t bits = GetUInt64(p);
  double value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

// Writes string[capacity] at p (capacity + 1 bytes): the length, then the text cut to
// capacity characters, then zeros up to the end of the field.
inline void PutShortString(uint8_t* p, size_t capacity, std::string_view text) {
  const size_t length = text.size() < capacity ? text.size() : capacity;
  p[0] = static_cast<uint8_t>(length);
  std::memcpy(p + 1, text.data(), length);
  std::memset(p + 1 + length, 0, capacity - length);
}

// Reads string[capacity] at p. False, with text untouched, when the length byte is larger
// than the field (a damaged record).
inline bool GetShortString(const uint8_t* p, size_t capacity, std::string& text) {
  if (p[0] > capacity) return false;
  text.assign(reinterpret_cast<const char*>(p + 1), p[0]);
  return true;
}

// Reads string[capacity] at p as header repair must see it, without refusing damage: with
// keepLength a length byte larger than the field is kept, and the bytes that follow the field
// are read as the stored record lies (at most 255, so the caller's record must hold p + 256);
// otherwise the text is cut at the field.
inline void GetDamagedShortString(const uint8_t* p, size_t capacity, bool keepLength,
                                  std::string& text) {
  const size_t length = keepLength || p[0] <= capacity ? p[0] : capacity;
  text.assign(reinterpret_cast<const char*>(p + 1), length);
}

}  // namespace norvik

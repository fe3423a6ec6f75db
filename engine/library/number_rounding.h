// Rounding of float and currency values to a number of decimals, and the small numeric
// helpers that go with them (powers, limits, the wrapping counter, old-format decimals).
//
// Floats round on their shortest decimal text, the digits a user sees: RoundFloat(1.005, 2) is
// 1.01 and TruncateFloat(0.29, 2) is 0.29, where scaling by a power of ten in binary would give
// 1.00 and 0.28. Halves round away from zero. Currency values (four implied decimals) round
// exactly in integer arithmetic; results beyond the currency range saturate.
#pragma once

#include <cstdint>

#include "engine/library/native_types.h"

namespace norvik {

// Decimals above 20 count as 20.
double TruncateFloat(double value, uint8_t decimals);
double RoundFloat(double value, uint8_t decimals);
// The integer part, truncated toward zero (Decimals is not used).
double FloorFloat(double value, uint8_t decimals);
// Value to the power Count (1 for Count 0).
double PowerFloat(double value, uint8_t count);

// The same on currency values; Decimals above 4 count as 4.
TCurrency TruncateCurr(TCurrency value, uint8_t decimals);
TCurrency RoundCurr(TCurrency value, uint8_t decimals);
TCurrency FloorCurr(TCurrency value, uint8_t decimals);
TCurrency PowerCurr(TCurrency value, uint8_t count);

// The currency value of a decimal of the version 1 table format: a 64-bit integer whose last
// decimal digit is the number of decimal places of the digits before it (12342 is 12.34).
TCurrency CompToCurr(int64_t value);

// Value + 1, but 1 after 2147483647, so that a counter never becomes zero or negative (record
// identifiers, auto-increment values, BLOB signatures, update stamps).
inline int32_t WrapIncInteger(int32_t value) {
  return value == INT32_MAX ? 1 : value + 1;
}

inline int32_t MaximumInteger(int32_t a, int32_t b) {
  return a > b ? a : b;
}
inline int32_t MinimumInteger(int32_t a, int32_t b) {
  return a < b ? a : b;
}
inline int64_t MaximumLargeInt(int64_t a, int64_t b) {
  return a > b ? a : b;
}
inline int64_t MinimumLargeInt(int64_t a, int64_t b) {
  return a < b ? a : b;
}
inline uint16_t MaximumWord(uint16_t a, uint16_t b) {
  return a > b ? a : b;
}
inline uint16_t MinimumWord(uint16_t a, uint16_t b) {
  return a < b ? a : b;
}
inline int16_t MaximumSmallInt(int16_t a, int16_t b) {
  return a > b ? a : b;
}
inline int16_t MinimumSmallInt(int16_t a, int16_t b) {
  return a < b ? a : b;
}
inline TCurrency MaximumBCD(TCurrency a, TCurrency b) {
  return a > b ? a : b;
}
inline TCurrency MinimumBCD(TCurrency a, TCurrency b) {
  return a < b ? a : b;
}
inline double MaximumFloat(double a, double b) {
  return a > b ? a : b;
}
inline double MinimumFloat(double a, double b) {
  return a < b ? a : b;
}
inline uint8_t MaximumByte(uint8_t a, uint8_t b) {
  return a > b ? a : b;
}
inline uint8_t MinimumByte(uint8_t a, uint8_t b) {
  return a < b ? a : b;
}

}  // namespace norvik

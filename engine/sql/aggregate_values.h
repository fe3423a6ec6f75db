// Arithmetic on the native values that aggregate columns hold in result rows: sums, extremes,
// averages and the double form used by STDDEV. Values are the stored native forms of one type
// (native_types.h): DATE, INTEGER and TIME signed 32-bit, SMALLINT signed 16-bit, WORD
// unsigned 16-bit, LARGEINT signed 64-bit, FLOAT and TIMESTAMP doubles, BCD the 34-byte record
// computed as a money value (4 decimals), strings zero-terminated.
#pragma once

#include <cstdint>

namespace norvik {

// Sum += Value (SUM, RUNSUM, AVG). Types without a sum are left alone. An integer, DATE, TIME
// or BCD sum that does not fit its type gives false and leaves Sum unchanged (AVG sums dates and
// times in a LARGEINT column of its own).
[[nodiscard]] bool AddNativeValue(uint8_t DataType, uint8_t Decimals, uint8_t* Sum,
                                  const uint8_t* Value);
// <0, 0, >0 as First is below, equal to or above Second; strings by the locale's collation.
int CompareNativeValues(uint8_t DataType, const uint8_t* First, const uint8_t* Second,
                        int32_t LocaleID);
// Sum := Sum / Count (AVG): integers truncate toward zero, BCD rounds to 4 decimals, a count
// of 0 gives 0.
void DivideNativeValue(uint8_t DataType, uint8_t Decimals, uint8_t* Sum, int32_t Count);
// The value as a double (0 for types without one).
double NativeToDouble(uint8_t DataType, const uint8_t* Value);

}  // namespace norvik

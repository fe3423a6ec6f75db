// Conversion of a constant into the type of the value it is compared with, for filter
// preparation: a folded constant takes the type of the field on the other side of its
// comparison so that an index can answer the comparison with a key of that type.
//
// A conversion may not keep the value exactly; FitConstant says how the converted value V lies
// against the constant C, so that the caller can keep the comparison's meaning. V is then
// always the nearest value of the target type on its side of C (integers and dates have no
// value between C and V), so that for a field f of the target type:
//   V below C:  f > C  is  f > V,   f >= C  is  f > V,   f < C  is  f <= V,   f <= C  is  f <= V
//   V above C:  f > C  is  f >= V,  f >= C  is  f >= V,  f < C  is  f < V,   f <= C  is  f < V
// and f = C never holds. Comparisons between the two types are those of the evaluator
// (exp_operators.h), so a BCD V is compared with a FLOAT C as doubles, a DATE V with a
// TIMESTAMP C as its midnight.
//
// Conversions (others give ctNoConversion and leave the target unchanged):
//   DATE       from TIMESTAMP: its day (the timestamp rounded to whole milliseconds)
//   BOOLEAN    from SMALLINT, INTEGER, WORD, LARGEINT: true when not 0
//   SMALLINT, INTEGER, WORD, LARGEINT
//              from any of them and from FLOAT and BCD (truncated toward zero): the value,
//              or the nearest limit of the target with RangeError set; from BOOLEAN 0 or 1,
//              which is no fit (an integer compares with a BOOLEAN by truth)
//   FLOAT      from SMALLINT, INTEGER, WORD, LARGEINT, BCD: the value
//   BCD        from SMALLINT, INTEGER, WORD, LARGEINT, FLOAT: the value in currency units
//              (rounded, stored with four decimals), or the nearest currency limit with
//              RangeError set
//   TIMESTAMP  from DATE: its midnight
// A FLOAT that is not a number, and a TIMESTAMP that is no valid moment, have no conversion.
#pragma once

#include <cstdint>

#include "engine/library/native_types.h"

namespace norvik {

enum class TConstantFit : uint8_t {
  ctExact,         // V equals C
  ctBelow,         // V is the nearest value of the target type below C
  ctAbove,         // V is the nearest value of the target type above C
  ctNoConversion,  // no value of the target type stands for C in comparisons
};

// Converts the value at SourceBuffer (SourceDataType, at least TYPE_BCD_SIZE bytes readable)
// into DestDataType at DestBuffer (at least TYPE_BCD_SIZE bytes) and says how it fits.
// RangeError is set when C lay beyond the target type's range.
TConstantFit FitConstant(TNativeType SourceDataType, const void* SourceBuffer,
                         TNativeType DestDataType, uint8_t DestDataDecimals, void* DestBuffer,
                         bool& RangeError);

// The same conversion without the fit.
void ConvertConstant(TNativeType SourceDataType, const void* SourceBuffer, TNativeType DestDataType,
                     uint8_t DestDataDecimals, void* DestBuffer, bool& RangeError);

}  // namespace norvik

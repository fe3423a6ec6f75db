/*
 * Converts a constant to another type and reports on which side of the original the result lies.
 * FitConstant picks a helper by target type; the integer and currency helpers bring the source to
 * a whole number plus a remainder or a rounded value, limit it to the target's range and only then
 * write. The target buffer is written after the source has been accepted, so a refused pair leaves
 * it as it was. The one result that is both written and reported as no conversion is a BOOLEAN
 * turned into an integer.
 */
#include "engine/expr/exp_constant_conversion.h"

#include <cmath>

#include "engine/library/bcd.h"
#include "engine/library/date_time.h"

namespace norvik {
namespace {

// 2^63 as a double: doubles in [-2^63, 2^63) truncate into a signed 64-bit integer.
constexpr double kInt64Limit = 9223372036854775808.0;
// Currency values count ten-thousandths, so 1.5 is 15000.
constexpr int64_t kCurrencyScale = 10000;

bool IsInteger(TNativeType type) {
  return type == TYPE_INT16 || type == TYPE_INT32 || type == TYPE_UINT16 || type == TYPE_INT64;
}

// Callers pass integer types or BOOLEAN; another type would be read as eight raw bytes. WORD is
// widened without a sign, so 40000 stays 40000.
int64_t ReadInteger(TNativeType type, const void* buffer) {
  switch (type) {
    case TYPE_INT16:
      return LoadNative<int16_t>(buffer);
    case TYPE_UINT16:
      return LoadNative<uint16_t>(buffer);
    case TYPE_INT32:
      return LoadNative<int32_t>(buffer);
    case TYPE_BOOL:
      return LoadNative<uint16_t>(buffer) != 0;
    default:
      return LoadNative<int64_t>(buffer);
  }
}

// Does no range check, so the value must already fit. Both 16-bit types share one store because
// their bit patterns are the same: -1 is written as 65535.
void WriteInteger(TNativeType type, int64_t value, void* buffer) {
  switch (type) {
    case TYPE_INT16:
    case TYPE_UINT16:
      StoreNative<uint16_t>(buffer, static_cast<uint16_t>(value));
      break;
    case TYPE_INT32:
      StoreNative<int32_t>(buffer, static_cast<int32_t>(value));
      break;
    default:
      StoreNative<int64_t>(buffer, value);
      break;
  }
}

void Limits(TNativeType type, int64_t& low, int64_t& high) {
  switch (type) {
    case TYPE_INT16:
      low = INT16_MIN, high = INT16_MAX;
      break;
    case TYPE_UINT16:
      low = 0, high = UINT16_MAX;
      break;
    case TYPE_INT32:
      low = INT32_MIN, high = INT32_MAX;
      break;
    default:
      low = INT64_MIN, high = INT64_MAX;
      break;
  }
}

// A value of the target's range with its fit: Whole is the source's integer part (as a
// 128-bit integer) and Rest the sign of what truncation dropped.
TConstantFit Clamp(__int128 whole, int rest, int64_t low, int64_t high, int64_t& value,
                   bool& rangeError) {
  // The flag is only set here, never cleared; FitConstant clears it first. For 70000 into SMALLINT
  // the value becomes 32767, which lies below the constant, hence ctBelow.
  if (whole > high) {
    value = high;
    rangeError = true;
    return TConstantFit::ctBelow;
  }
  if (whole < low) {
    value = low;
    rangeError = true;
    return TConstantFit::ctAbove;
  }
  value = static_cast<int64_t>(whole);
  // Truncation goes toward zero, so the side depends on the sign: 2.7 becomes 2 with rest 1,
  // below; -2.7 becomes -2 with rest -1, above.
  return rest > 0   ? TConstantFit::ctBelow
         : rest < 0 ? TConstantFit::ctAbove
                    : TConstantFit::ctExact;
}

// Reduces each source to a whole part and the sign of its fraction, and leaves range and fit to
// Clamp.
TConstantFit ToInteger(TNativeType source, const void* sourceBuffer, TNativeType dest,
                       void* destBuffer, bool& rangeError) {
  int64_t low = 0, high = 0, value = 0;
  Limits(dest, low, high);
  TConstantFit fit;
  if (source == TYPE_BOOL) {
    WriteInteger(dest, ReadInteger(source, sourceBuffer), destBuffer);
    return TConstantFit::ctNoConversion;  // integers compare with booleans by truth
  }
  if (IsInteger(source)) {
    fit = Clamp(ReadInteger(source, sourceBuffer), 0, low, high, value, rangeError);
  } else if (source == TYPE_FLOAT) {
    const double x = LoadNative<double>(sourceBuffer);
    // A NaN fails both limit comparisons below and would reach the cast to a 64-bit integer, which
    // is undefined for it.
    if (std::isnan(x)) return TConstantFit::ctNoConversion;
    const double whole = std::trunc(x);
    // Casting a double outside the 64-bit range is undefined, so such values become one past the
    // limit, which Clamp then reports as out of range even for LARGEINT: 1e19 becomes 2^63. The
    // lower test is strict because -2^63 itself fits.
    const __int128 integer = whole >= kInt64Limit   ? __int128{INT64_MAX} + 1
                             : whole < -kInt64Limit ? __int128{INT64_MIN} - 1
                                                    : __int128{static_cast<int64_t>(whole)};
    fit = Clamp(integer, (x > whole) - (x < whole), low, high, value, rangeError);
  } else if (source == TYPE_BCD) {
    const TCurrency currency = TBCDToCurr(LoadBCD(sourceBuffer));
    // The remainder takes the sign of the dividend: -12500 units give whole part -1 and rest
    // -2500, so -1 lies above -1.25.
    const int64_t rest = currency % kCurrencyScale;
    fit = Clamp(currency / kCurrencyScale, (rest > 0) - (rest < 0), low, high, value, rangeError);
  } else {
    return TConstantFit::ctNoConversion;
  }
  WriteInteger(dest, value, destBuffer);
  return fit;
}

// Integers scale exactly or hit a limit; a FLOAT is rounded to the nearest unit, so its result can
// lie on either side of the source.
TConstantFit ToCurrency(TNativeType source, const void* sourceBuffer, void* destBuffer,
                        bool& rangeError) {
  int64_t currency = 0;
  TConstantFit fit;
  if (IsInteger(source)) {
    // The product is formed in 128 bits, since a LARGEINT times 10000 can overflow 64 bits before
    // Clamp sees it.
    fit = Clamp(__int128{ReadInteger(source, sourceBuffer)} * kCurrencyScale, 0, INT64_MIN,
                INT64_MAX, currency, rangeError);
  } else if (source == TYPE_FLOAT) {
    const double x = LoadNative<double>(sourceBuffer);
    if (std::isnan(x)) return TConstantFit::ctNoConversion;
    // 1.23456 rounds to 12346 units, above the source, and 1.23454 to 12345, below it.
    const double units = std::round(x * kCurrencyScale);
    // Checked before the cast, which is undefined out of range; infinities, including a product
    // that overflowed, end here too.
    if (units >= kInt64Limit || units < -kInt64Limit) {
      currency = units > 0 ? INT64_MAX : INT64_MIN;
      rangeError = true;
      fit = units > 0 ? TConstantFit::ctBelow : TConstantFit::ctAbove;
    } else {
      currency = static_cast<int64_t>(units);
      // Compared as the evaluator compares a BCD with a FLOAT: as doubles.
      const double back = static_cast<double>(currency) / kCurrencyScale;
      fit = x > back   ? TConstantFit::ctBelow
            : x < back ? TConstantFit::ctAbove
                       : TConstantFit::ctExact;
    }
  } else {
    return TConstantFit::ctNoConversion;
  }
  StoreBCD(CurrToTBCD(currency, MAX_NUM_DECIMALS), destBuffer);
  return fit;
}

TConstantFit ToDate(TNativeType source, const void* sourceBuffer, void* destBuffer) {
  if (source != TYPE_TIMESTAMP) return TConstantFit::ctNoConversion;
  const double stamp = LoadNative<double>(sourceBuffer);
  const TTimeStamp moment = NativeTimeStampToTimeStamp(stamp);
  // Tested before the store, so an invalid moment leaves the target unchanged.
  if (!IsValidTimeStamp(moment)) return TConstantFit::ctNoConversion;
  StoreNative<int32_t>(destBuffer, moment.Date);
  const double midnight = static_cast<double>(moment.Date) * MSECS_PER_DAY;
  // The unrounded stamp is compared: 0.4 ms before a midnight rounds up to that day, whose
  // midnight then lies above the constant.
  return stamp > midnight   ? TConstantFit::ctBelow
         : stamp < midnight ? TConstantFit::ctAbove
                            : TConstantFit::ctExact;
}

}  // namespace

// Apart from the integer types, a source that already has the target's type gives ctNoConversion,
// so callers must not take that result as a sign of differing types.
TConstantFit FitConstant(TNativeType SourceDataType, const void* SourceBuffer,
                         TNativeType DestDataType, uint8_t DestDataDecimals, void* DestBuffer,
                         bool& RangeError) {
  // The helpers only ever set the flag, so a value left from an earlier call has to be cleared
  // here.
  RangeError = false;
  switch (DestDataType) {
    case TYPE_DATE:
      return ToDate(SourceDataType, SourceBuffer, DestBuffer);
    case TYPE_BOOL:
      if (!IsInteger(SourceDataType)) return TConstantFit::ctNoConversion;
      StoreNative<uint16_t>(DestBuffer, ReadInteger(SourceDataType, SourceBuffer) != 0 ? 1 : 0);
      return TConstantFit::ctExact;
    case TYPE_INT16:
    case TYPE_INT32:
    case TYPE_UINT16:
    case TYPE_INT64:
      return ToInteger(SourceDataType, SourceBuffer, DestDataType, DestBuffer, RangeError);
    case TYPE_FLOAT:
      if (IsInteger(SourceDataType))
        StoreNative<double>(DestBuffer,
                            static_cast<double>(ReadInteger(SourceDataType, SourceBuffer)));
      else if (SourceDataType == TYPE_BCD)
        StoreNative<double>(
            DestBuffer, static_cast<double>(TBCDToCurr(LoadBCD(SourceBuffer))) / kCurrencyScale);
      else
        return TConstantFit::ctNoConversion;
      return TConstantFit::ctExact;
    case TYPE_BCD:
      return ToCurrency(SourceDataType, SourceBuffer, DestBuffer, RangeError);
    case TYPE_TIMESTAMP:
      if (SourceDataType != TYPE_DATE) return TConstantFit::ctNoConversion;
      // The day becomes a double before the multiplication: day 739000 gives 63849600000000 ms,
      // far beyond 32 bits.
      StoreNative<double>(DestBuffer,
                          static_cast<double>(LoadNative<int32_t>(SourceBuffer)) * MSECS_PER_DAY);
      return TConstantFit::ctExact;
    default:
      return TConstantFit::ctNoConversion;
  }
}

// With the fit dropped, a pair without conversion shows only as an unchanged target with
// RangeError false, so the caller must know beforehand that the pair converts.
void ConvertConstant(TNativeType SourceDataType, const void* SourceBuffer, TNativeType DestDataType,
                     uint8_t DestDataDecimals, void* DestBuffer, bool& RangeError) {
  FitConstant(SourceDataType, SourceBuffer, DestDataType, DestDataDecimals, DestBuffer, RangeError);
}

}  // namespace norvik

/*
 * Checks constant conversion through a table of source values, target types and expected results,
 * then through the variant without a fit. Of and Currency build source buffers, and Read turns a
 * converted buffer back into one integer, so that a single column can hold the expectation for
 * every target type. The first test also checks that refused pairs write nothing; the second
 * checks that the range flag is reset between calls.
 */
#include "engine/expr/exp_constant_conversion.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>

#include "engine/library/bcd.h"
#include "engine/library/date_time.h"

namespace norvik {
namespace {

using TValue = std::array<uint8_t, TYPE_BCD_SIZE>;

// The buffer has the full TYPE_BCD_SIZE bytes because FitConstant requires that many to be
// readable, whatever the type; bytes behind a shorter value are zero.
template <typename T>
TValue Of(T value) {
  TValue bytes{};
  StoreNative(bytes.data(), value);
  return bytes;
}
// Takes ten-thousandths, so Currency(-12500) stands for -1.25.
TValue Currency(TCurrency value) {
  TValue bytes{};
  StoreBCD(CurrToTBCD(value, MAX_NUM_DECIMALS), bytes.data());
  return bytes;
}
// The value of a converted buffer as a 64-bit integer (currency units for BCD, milliseconds
// for TIMESTAMP, the double's integer part for FLOAT).
int64_t Read(TNativeType type, const TValue& bytes) {
  // WORD and SMALLINT need separate reads: the bits of 65535 would come back as -1 through the
  // signed one.
  switch (type) {
    case TYPE_INT16:
      return LoadNative<int16_t>(bytes.data());
    case TYPE_UINT16:
    case TYPE_BOOL:
      return LoadNative<uint16_t>(bytes.data());
    case TYPE_INT32:
    case TYPE_DATE:
      return LoadNative<int32_t>(bytes.data());
    case TYPE_BCD:
      return TBCDToCurr(LoadBCD(bytes.data()));
    case TYPE_FLOAT:
    case TYPE_TIMESTAMP:
      // The cast drops the fraction, which is why the case that converts 2.5 to FLOAT expects 2.
      return static_cast<int64_t>(LoadNative<double>(bytes.data()));
    default:
      return LoadNative<int64_t>(bytes.data());
  }
}

constexpr auto kExact = TConstantFit::ctExact;
constexpr auto kBelow = TConstantFit::ctBelow;
constexpr auto kAbove = TConstantFit::ctAbove;
constexpr auto kNone = TConstantFit::ctNoConversion;

// The rows pair values just inside and outside each limit, and fractions of both signs, since the
// fit changes side with the sign: 2.7 is kept below as 2, -2.7 above as -2.
TEST(ConstantConversion, EveryPairWithItsFitAndRange) {
  const int32_t day = 739000;  // 2024-04-21
  struct Case {
    TNativeType Source;
    TValue Value;
    TNativeType Dest;
    // In the units that Read returns. For a kNone row it is compared only when the source is
    // BOOLEAN; otherwise it just appears in the failure message.
    int64_t Expected;
    TConstantFit Fit;
    // Independent of the fit: 32767.5 into SMALLINT is kBelow without a range error because its
    // whole part fits, while 70000 is kBelow with one.
    bool Range;
  } cases[] = {
      {TYPE_TIMESTAMP, Of(day * 86400000.0), TYPE_DATE, day, kExact, false},
      {TYPE_TIMESTAMP, Of(day * 86400000.0 + 1), TYPE_DATE, day, kBelow, false},
      {TYPE_TIMESTAMP, Of(day * 86400000.0 - 0.4), TYPE_DATE, day, kAbove, false},
      {TYPE_INT32, Of<int32_t>(5), TYPE_BOOL, 1, kExact, false},
      {TYPE_INT64, Of<int64_t>(0), TYPE_BOOL, 0, kExact, false},
      {TYPE_BOOL, Of<uint16_t>(1), TYPE_INT16, 1, kNone, false},
      {TYPE_INT32, Of<int32_t>(70000), TYPE_INT16, 32767, kBelow, true},
      {TYPE_INT64, Of<int64_t>(-70000), TYPE_INT16, -32768, kAbove, true},
      {TYPE_FLOAT, Of(2.7), TYPE_INT16, 2, kBelow, false},
      {TYPE_FLOAT, Of(-2.7), TYPE_INT16, -2, kAbove, false},
      {TYPE_FLOAT, Of(32767.5), TYPE_INT16, 32767, kBelow, false},
      {TYPE_FLOAT, Of(1e300), TYPE_INT16, 32767, kBelow, true},
      {TYPE_BCD, Currency(-12500), TYPE_INT16, -1, kAbove, false},
      {TYPE_UINT16, Of<uint16_t>(40000), TYPE_INT16, 32767, kBelow, true},
      {TYPE_INT16, Of<int16_t>(-1), TYPE_UINT16, 0, kAbove, true},
      {TYPE_INT32, Of<int32_t>(70000), TYPE_UINT16, 65535, kBelow, true},
      {TYPE_FLOAT, Of(-0.5), TYPE_UINT16, 0, kAbove, false},
      {TYPE_UINT16, Of<uint16_t>(65535), TYPE_INT32, 65535, kExact, false},
      {TYPE_INT64, Of<int64_t>(int64_t{1} << 40), TYPE_INT32, INT32_MAX, kBelow, true},
      {TYPE_FLOAT, Of(-1e10), TYPE_INT32, INT32_MIN, kAbove, true},
      {TYPE_BCD, Currency(30000), TYPE_INT32, 3, kExact, false},
      {TYPE_FLOAT, Of(1e19), TYPE_INT64, INT64_MAX, kBelow, true},
      {TYPE_FLOAT, Of(-9223372036854775808.0), TYPE_INT64, INT64_MIN, kExact, false},
      {TYPE_BCD, Currency(INT64_MAX), TYPE_INT64, 922337203685477, kBelow, false},
      {TYPE_INT64, Of<int64_t>(-3), TYPE_FLOAT, -3, kExact, false},
      {TYPE_BCD, Currency(25000), TYPE_FLOAT, 2, kExact, false},
      {TYPE_INT32, Of<int32_t>(-3), TYPE_BCD, -30000, kExact, false},
      {TYPE_FLOAT, Of(1.5), TYPE_BCD, 15000, kExact, false},
      {TYPE_FLOAT, Of(1.23456), TYPE_BCD, 12346, kAbove, false},
      {TYPE_FLOAT, Of(1.23454), TYPE_BCD, 12345, kBelow, false},
      {TYPE_INT64, Of<int64_t>(INT64_MAX), TYPE_BCD, INT64_MAX, kBelow, true},
      {TYPE_FLOAT, Of(-1e300), TYPE_BCD, INT64_MIN, kAbove, true},
      {TYPE_DATE, Of<int32_t>(day), TYPE_TIMESTAMP, int64_t{day} * 86400000, kExact, false},
      {TYPE_FLOAT, Of<double>(NAN), TYPE_INT32, 0, kNone, false},
      {TYPE_FLOAT, Of<double>(NAN), TYPE_BCD, 0, kNone, false},
      {TYPE_DATE, Of<int32_t>(day), TYPE_INT32, 0, kNone, false},
      {TYPE_TIME, Of<int32_t>(5), TYPE_TIMESTAMP, 0, kNone, false},
      {TYPE_FLOAT, Of(1.0), TYPE_BOOL, 0, kNone, false},
  };
  for (const Case& c : cases) {
    // A fresh zeroed buffer for each case lets the last check recognise a target that was not
    // written.
    TValue converted{};
    bool range = false;
    // Two decimals are passed for every pair, yet BCD results are expected in full
    // ten-thousandths, as with 12346 for 1.23456.
    const TConstantFit fit =
        FitConstant(c.Source, c.Value.data(), c.Dest, 2, converted.data(), range);
    EXPECT_EQ(fit, c.Fit) << int(c.Source) << " -> " << int(c.Dest) << " " << c.Expected;
    EXPECT_EQ(range, c.Range) << int(c.Source) << " -> " << int(c.Dest) << " " << c.Expected;
    // A BOOLEAN source reports no fit but still writes 0 or 1, so its value is checked like a
    // converted one.
    if (fit != kNone || c.Source == TYPE_BOOL)
      EXPECT_EQ(Read(c.Dest, converted), c.Expected) << int(c.Source) << " -> " << int(c.Dest);
    else
      EXPECT_EQ(converted, TValue{}) << "a pair without conversion leaves the target alone";
  }
}

TEST(ConstantConversion, ConvertConstantReportsRangeErrors) {
  TValue converted{};
  // Starts as true so that the first call has to clear it; the table test starts from false and
  // cannot show this.
  bool range = true;
  ConvertConstant(TYPE_INT32, Of<int32_t>(12).data(), TYPE_INT16, 0, converted.data(), range);
  EXPECT_FALSE(range);
  EXPECT_EQ(LoadNative<int16_t>(converted.data()), 12);
  // The same buffer and flag are reused, so the flag must go from false to true here and back to
  // false in the next call.
  ConvertConstant(TYPE_INT32, Of<int32_t>(70000).data(), TYPE_INT16, 0, converted.data(), range);
  EXPECT_TRUE(range);
  EXPECT_EQ(LoadNative<int16_t>(converted.data()), 32767);
  // Without the fit, the integer written for a BOOLEAN is the visible result.
  ConvertConstant(TYPE_BOOL, Of<uint16_t>(1).data(), TYPE_INT32, 0, converted.data(), range);
  EXPECT_FALSE(range);
  EXPECT_EQ(LoadNative<int32_t>(converted.data()), 1);
}

}  // namespace
}  // namespace norvik

/*
 * Checks the float and currency rounding from tables of cases, then the powers, the old decimal
 * format and the small helpers. Currency values are written as raw integers in units of 1/10000,
 * so 25000 stands for 2.5.
 */
#include "engine/library/number_rounding.h"

#include <gtest/gtest.h>

#include <cmath>

namespace norvik {
namespace {

TEST(NumberRounding, FloatsRoundHalvesAwayFromZeroOnTheirDecimalDigits) {
  struct Case {
    double Value;
    uint8_t Decimals;
    double Rounded, Truncated;
  };
  const Case cases[] = {
      {2.5, 0, 3, 2},           {-2.5, 0, -3, -2},
      {0.5, 0, 1, 0},           {1.005, 2, 1.01, 1.0},
      {-1.005, 2, -1.01, -1.0}, {0.29, 2, 0.29, 0.29},  // scaling in binary would truncate to 0.28
      {2.675, 2, 2.68, 2.67},   {0.125, 2, 0.13, 0.12},
      {9.995, 2, 10.0, 9.99},  // the carry runs into a new digit
      {0.006, 2, 0.01, 0.0},    {0.004, 2, 0.0, 0.0},
      {0.0004, 2, 0.0, 0.0},    {123456.789, 1, 123456.8, 123456.7},
      {1e300, 5, 1e300, 1e300}, {1.5e-300, 20, 0.0, 0.0},
      {0.0, 3, 0.0, 0.0},
  };
  // Exact comparison works because a rounded value is read back from decimal text and so is the
  // same double as the literal.
  for (const Case& c : cases) {
    EXPECT_EQ(RoundFloat(c.Value, c.Decimals), c.Rounded) << c.Value;
    EXPECT_EQ(TruncateFloat(c.Value, c.Decimals), c.Truncated) << c.Value;
  }
  // Decimals above 20 count as 20.
  EXPECT_EQ(TruncateFloat(1.0 / 3, 25), TruncateFloat(1.0 / 3, 20));
  // One third has 16 digits and is returned unchanged at either setting; here the cap shows, since
  // 20 decimals keep 6 digits and 25 would keep 11.
  EXPECT_EQ(RoundFloat(1.23456789012345678e-15, 25), RoundFloat(1.23456789012345678e-15, 20));
  // NaN is unequal even to itself, so it needs isnan.
  EXPECT_TRUE(std::isnan(RoundFloat(std::nan(""), 2)));
}

TEST(NumberRounding, FloorAndPowerOfFloats) {
  // The cut is toward zero, where a mathematical floor would give -3.
  EXPECT_EQ(FloorFloat(-2.7, 5), -2.0);
  EXPECT_EQ(FloorFloat(2.7, 0), 2.0);
  EXPECT_EQ(PowerFloat(3, 0), 1.0);
  EXPECT_EQ(PowerFloat(3, 1), 3.0);
  EXPECT_EQ(PowerFloat(-2, 3), -8.0);
  EXPECT_EQ(PowerFloat(0, 4), 0.0);
}

TEST(NumberRounding, CurrencyRoundsExactly) {
  struct Case {
    TCurrency Value;
    uint8_t Decimals;
    TCurrency Rounded, Truncated;
  };
  // At 2 decimals the unit is 100: -12345 leaves -45, less than half, and stays at -12300, while
  // -12355 leaves -55 and goes to -12400. INT64_MAX at 0 decimals leaves 5807 of 10000, would
  // round up past the range and saturates.
  const Case cases[] = {
      {25000, 0, 30000, 20000},
      {-25000, 0, -30000, -20000},
      {12345, 3, 12350, 12340},
      {-12345, 2, -12300, -12300},
      {-12355, 2, -12400, -12300},
      {12345, 9, 12345, 12345},
      {INT64_MAX, 0, INT64_MAX, INT64_MAX / 10000 * 10000},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RoundCurr(c.Value, c.Decimals), c.Rounded) << c.Value;
    EXPECT_EQ(TruncateCurr(c.Value, c.Decimals), c.Truncated) << c.Value;
  }
  EXPECT_EQ(FloorCurr(-27000, 2), -20000);
  EXPECT_EQ(PowerCurr(15000, 2), 22500);  // 1.5^2
  // Two steps: -2 times -2 is 40000, and that times -2 is -80000.
  EXPECT_EQ(PowerCurr(-20000, 3), -80000);
  EXPECT_EQ(PowerCurr(12345, 0), 10000);
  EXPECT_EQ(PowerCurr(INT64_MAX, 2), INT64_MAX);
}

TEST(NumberRounding, OldFormatDecimals) {
  EXPECT_EQ(CompToCurr(12342), 123400);  // 12.34
  // The last digit 2 asks for two places but only the digit 5 is left, so a zero has to be filled
  // in.
  EXPECT_EQ(CompToCurr(-52), -500);      // -0.05
  EXPECT_EQ(CompToCurr(1230), 1230000);  // 123, no places
  EXPECT_EQ(CompToCurr(0), 0);
  EXPECT_EQ(CompToCurr(1234565), 12346);  // 1.23456 rounds to 1.2346
}

TEST(NumberRounding, CountersAndLimits) {
  EXPECT_EQ(WrapIncInteger(INT32_MAX), 1);
  // Only INT32_MAX wraps; a negative value simply steps up by one.
  EXPECT_EQ(WrapIncInteger(-5), -4);
  EXPECT_EQ(MaximumInteger(-1, 3), 3);
  EXPECT_EQ(MinimumLargeInt(INT64_MIN, 0), INT64_MIN);
  EXPECT_EQ(MaximumWord(65535, 1), 65535);
  EXPECT_EQ(MinimumSmallInt(-32768, 5), -32768);
  EXPECT_EQ(MaximumBCD(-1, -2), -1);
  EXPECT_EQ(MinimumFloat(1.5, -1.5), -1.5);
  EXPECT_EQ(MaximumByte(7, 200), 200);
}

}  // namespace
}  // namespace norvik

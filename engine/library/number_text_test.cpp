/*
 * Pins the exact texts and values that the number formatting and parsing functions give, through
 * tables of literal cases and some single checks. The table loops stream the expected or input
 * text into the failure message, so a failing row can be told from the others. The parser tables
 * compare the value only when the parse succeeds, which leaves the output after a failure open.
 * Currency values are raw integers in units of 1/10000.
 */
#include "engine/library/number_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/library/convert_error.h"

namespace norvik {
namespace {

TEST(NumberText, IntegersReadDecimalTextWithinRange) {
  struct Case {
    const char* Text;
    bool Ok;
    int32_t Value;
  };
  // Both 32-bit limits stand beside the first value past them, so an off-by-one range check fails
  // here. The 23-digit text does not fit 64 bits either, so reading into a wider integer and then
  // comparing is not enough to reject it.
  const Case cases[] = {
      {"0", true, 0},
      {"-2147483648", true, INT32_MIN},
      {"2147483647", true, INT32_MAX},
      {"  +42 ", true, 42},
      {"2147483648", false, 0},
      {"-2147483649", false, 0},
      {"", false, 0},
      {"-", false, 0},
      {"1.0", false, 0},
      {"0x10", false, 0},
      {"12a", false, 0},
      {"99999999999999999999999", false, 0},
  };
  for (const Case& c : cases) {
    int32_t value = 0;
    EXPECT_EQ(TryStrToInt(c.Text, value), c.Ok) << c.Text;
    if (c.Ok) {
      EXPECT_EQ(value, c.Value) << c.Text;
    }
  }
  int64_t big;
  EXPECT_TRUE(TryStrToInt64("-9223372036854775808", big));
  EXPECT_EQ(big, INT64_MIN);
  EXPECT_FALSE(TryStrToInt64("9223372036854775808", big));
  EXPECT_THROW(StrToInteger("abc"), EConvertError);
  EXPECT_EQ(IntToString(INT64_MIN), "-9223372036854775808");
  EXPECT_EQ(IntToString(int32_t{-5}), "-5");
}

TEST(NumberText, FloatsUseTheGeneralFormWithFifteenDigits) {
  struct Case {
    double Value;
    const char* Text;
  };
  // The sum 0.1 + 0.2 is slightly above 0.3 as a double, and rounding to 15 digits removes the
  // excess. 1234567890123456 has 16 digits before the point, so it takes the exponent form and its
  // last digits 56 round to 6. The negative zero row requires the sign to be dropped.
  const Case cases[] = {
      {0.0, "0"},
      {-0.0, "0"},
      {1.5, "1.5"},
      {-2.25, "-2.25"},
      {100, "100"},
      {0.1 + 0.2, "0.3"},
      {1.0 / 3, "0.333333333333333"},
      {123456789012345.0, "123456789012345"},
      {1234567890123456.0, "1.23456789012346E15"},
      {1e20, "1E20"},
      {0.00001, "0.00001"},
      {0.000001, "1E-6"},
      {1.5e-7, "1.5E-7"},
      {-1e300, "-1E300"},
      {std::numeric_limits<double>::infinity(), "INF"},
      {-std::numeric_limits<double>::infinity(), "-INF"},
      {std::nan(""), "NAN"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FormatFloatGeneral(c.Value, '.'), c.Text) << c.Text;
  }
  EXPECT_EQ(FormatFloatGeneral(-2.25, ','), "-2,25");
  EXPECT_EQ(FormatFloatGeneral(1.5e-7, ','), "1,5E-7");
}

TEST(NumberText, FloatsReadOnlyWithTheGivenSeparator) {
  struct Case {
    const char* Text;
    char Separator;
    bool Ok;
    double Value;
  };
  // The value 0 in the failing rows is a filler and is not compared. "1e999" must fail instead of
  // giving infinity, and "1e" and "1e+" must fail instead of being read as 1.
  const Case cases[] = {
      {"1.5", '.', true, 1.5},  {" -2.5e3 ", '.', true, -2500}, {".5", '.', true, 0.5},
      {"5.", '.', true, 5},     {"1E20", '.', true, 1e20},      {"1,5", ',', true, 1.5},
      {"1.5", ',', false, 0},   {"1,5", '.', false, 0},         {"", '.', false, 0},
      {".", '.', false, 0},     {"1e", '.', false, 0},          {"1e+", '.', false, 0},
      {"INF", '.', false, 0},   {"nan", '.', false, 0},         {"1..2", '.', false, 0},
      {"1e999", '.', false, 0}, {"0x1p3", '.', false, 0},       {"1 2", '.', false, 0},
  };
  for (const Case& c : cases) {
    double value = 0;
    EXPECT_EQ(TryTextToFloat(c.Text, c.Separator, value), c.Ok) << c.Text;
    if (c.Ok) {
      EXPECT_EQ(value, c.Value) << c.Text;
    }
  }
}

TEST(NumberText, FloatTextReadsBackToTheSameFifteenDigits) {
  // 1e15 - 1 is 999999999999999, the largest whole number still written in fixed notation. The
  // texts are compared, not the doubles, because 15 digits do not identify every double.
  for (double v : {3.14159265358979, -1e-300, 6.02214076e23, 123.456, 1e15 - 1}) {
    double back;
    // A failed parse has to end the test here, since back has no initial value and is formatted
    // next.
    ASSERT_TRUE(TryTextToFloat(FormatFloatGeneral(v, '.'), '.', back)) << v;
    EXPECT_EQ(FormatFloatGeneral(back, '.'), FormatFloatGeneral(v, '.'));
  }
}

TEST(NumberText, CurrencyTextIsExact) {
  EXPECT_EQ(FormatCurrGeneral(125000, '.'), "12.5");
  EXPECT_EQ(FormatCurrGeneral(30000, '.'), "3");
  EXPECT_EQ(FormatCurrGeneral(-1, ','), "-0,0001");
  EXPECT_EQ(FormatCurrGeneral(INT64_MIN, '.'), "-922337203685477.5808");
  EXPECT_EQ(FormatCurrFixed(125000, 2, '.'), "12.50");
  EXPECT_EQ(FormatCurrFixed(125050, 2, '.'), "12.51");  // half away from zero
  EXPECT_EQ(FormatCurrFixed(-125050, 2, '.'), "-12.51");
  EXPECT_EQ(FormatCurrFixed(-4000, 0, '.'), "0");  // no sign on a rounded zero
  // The value holds four decimals, so the fifth and sixth are padding zeros.
  EXPECT_EQ(FormatCurrFixed(10000, 6, ','), "1,000000");
}

TEST(NumberText, CurrencyReadsDecimalsExactly) {
  struct Case {
    const char* Text;
    bool Ok;
    TCurrency Value;
  };
  // "25e-5" is 0.00025, or 2.5 units, and rounds away from zero to 3. The positive limit ends in
  // 5807 and the negative one in 5808, so the sign must be known before the range is judged. A
  // zero mantissa stays zero under a huge exponent, which must not count as overflow.
  const Case cases[] = {
      {"12.5", true, 125000},
      {"-0.00005", true, -1},  // half away from zero at the fifth decimal
      {"0.00004", true, 0},
      {"1.5E2", true, 1500000},
      {"25e-5", true, 3},
      {"922337203685477.5807", true, INT64_MAX},
      {"-922337203685477.5808", true, INT64_MIN},
      {"922337203685477.5808", false, 0},
      {"1e15", false, 0},
      {"0e99999999", true, 0},
      {"abc", false, 0},
      {"1.2.3", false, 0},
  };
  for (const Case& c : cases) {
    TCurrency value = 0;
    EXPECT_EQ(TryTextToCurr(c.Text, '.', value), c.Ok) << c.Text;
    if (c.Ok) {
      EXPECT_EQ(value, c.Value) << c.Text;
    }
  }
}

}  // namespace
}  // namespace norvik

/*
 * Evaluates expression texts over a small fake record and compares each result, written as its
 * type and value, with the expected text. The record's fields supply types and limits that
 * literals do not, such as BCD and 16-bit integers, and unset fields supply NULL. Pi and RAND are
 * tested on prepared trees instead, since they need the exact double or many draws from one tree.
 */
#include "engine/expr/exp_numeric_functions.h"

#include <gtest/gtest.h>

#include <bit>
#include <string>

#include "engine/expr/exp_eval_testutil.h"
#include "engine/expr/exp_value.h"
#include "engine/library/engine_errors.h"

namespace norvik {
namespace {

using testing::EvaluateText;

// Over a record whose A, B and F stay NULL.
class ExpressionNumericFunctions : public testing::TFakeRecordTest {
 protected:
  // S is the smallest signed and W the largest unsigned 16-bit value, and L is 2^40, which needs
  // more than 32 bits. C and C4 are BCD values with a fraction, one negative and one positive.
  ExpressionNumericFunctions() {
    Record.Set("C", "-1.25");
    Record.Set("C4", "2.5");
    Record.Set("S", "-32768");
    Record.Set("W", "65535");
    Record.Set("L", "1099511627776");
  }
};

// ABS of the smallest value of a signed type has no value in that type: an overflow, never
// the value itself.
TEST_F(ExpressionNumericFunctions, AbsOfTheSmallestValueOfItsTypeRaisesAnOverflow) {
  EXPECT_THROW(EvaluateText("ABS(S)", Record), ENORVIKEngineError);
  // The smallest INTEGER is written as a subtraction because the literal -2147483648 is a
  // LARGEINT, as the MOD cases below show, and its absolute value would fit.
  EXPECT_THROW(EvaluateText("ABS(-2147483647 - 1)", Record), ENORVIKEngineError);
}

TEST_F(ExpressionNumericFunctions, AbsoluteValuesRoundingAndSigns) {
  // ROUND(1.005 TO 2) expects 1.01 although the nearest double to 1.005 lies slightly below it.
  // MOD takes the sign of the dividend, so MOD(-7, 3) is -1, and MOD by -1 of the smallest integer
  // must give 0 without a trap.
  Check({
      {"ABS(-5)", "INTEGER 5"},
      {"ABS(-2.5)", "FLOAT 2.5"},
      {"ABS(C)", "BCD 1.25"},
      {"ABS(S + 1)", "INTEGER 32767"},
      {"ABS(W)", "WORD 65535"},
      {"ABS(A)", "NULL"},
      {"ROUND(2.345, 2)", "FLOAT 2.35"},
      {"ROUND(1.005 TO 2)", "FLOAT 1.01"},
      {"ROUND(-2.5)", "FLOAT -3"},
      {"ROUND(C4)", "BCD 3"},
      {"ROUND(C, 1)", "BCD -1.3"},
      {"ROUND(7)", "INTEGER 7"},
      {"ROUND(F, 2)", "NULL"},
      {"TRUNCATE(2.789, 1)", "FLOAT 2.7"},
      {"TRUNC(C, 1)", "BCD -1.2"},
      {"TRUNCATE(-2.9)", "FLOAT -2"},
      {"SIGN(-3)", "INTEGER -1"},
      {"SIGN(0)", "INTEGER 0"},
      {"SIGN(2.5)", "INTEGER 1"},
      {"SIGN(C)", "INTEGER -1"},
      {"SIGN(L)", "INTEGER 1"},
      {"SIGN(F)", "NULL"},
      {"MOD(7, 3)", "INTEGER 1"},
      {"MOD(-7, 3)", "INTEGER -1"},
      {"MOD(7, 0)", "NULL"},
      {"MOD(L, 1000)", "LARGEINT 776"},
      {"MOD(-2147483648, -1)", "LARGEINT 0"},
      {"MOD(CAST(-2147483648 AS INTEGER), -1)", "INTEGER 0"},
  });
}

TEST_F(ExpressionNumericFunctions, CeilingAndFloorIn64Bits) {
  // The values around 10000000000.5 would fail if the result passed through 32 bits. -1E19 lies
  // below -2^63, about -9.22E18, and so gives NULL.
  Check({
      {"CEILING(2.1)", "LARGEINT 3"},
      {"CEIL(-2.1)", "LARGEINT -2"},
      {"FLOOR(-2.1)", "LARGEINT -3"},
      {"FLOOR(2.9)", "LARGEINT 2"},
      {"CEILING(2)", "LARGEINT 2"},
      {"CEILING(10000000000.5)", "LARGEINT 10000000001"},
      {"FLOOR(-10000000000.5)", "LARGEINT -10000000001"},
      {"CEILING(L)", "LARGEINT 1099511627776"},
      {"FLOOR(C)", "LARGEINT -2"},
      {"CEILING(C)", "LARGEINT -1"},
      {"CEILING(C4)", "LARGEINT 3"},
      {"CEILING(1E300)", "NULL"},
      {"FLOOR(-1E19)", "NULL"},
      {"CEILING(F)", "NULL"},
  });
}

TEST_F(ExpressionNumericFunctions, ResultsOutsideTheDomainAreNull) {
  // 1 / 3 is a FLOAT even for integer operands, so POWER(-8, 1 / 3) has a fractional exponent on a
  // negative base and no real result. 1 / 0 = 1 / 0 is TRUE because two NULLs count as equal.
  Check({
      {"ACOS(1)", "FLOAT 0"},
      {"ACOS(2)", "NULL"},
      {"ASIN(-1.5)", "NULL"},
      {"LOG(0)", "NULL"},
      {"LOG(-1)", "NULL"},
      {"LOG10(1000)", "FLOAT 3"},
      {"EXP(0)", "FLOAT 1"},
      {"EXP(1000)", "NULL"},
      {"SQRT(16)", "FLOAT 4"},
      {"SQRT(-1)", "NULL"},
      {"COT(0)", "NULL"},
      {"COS(0)", "FLOAT 1"},
      {"SIN(0)", "FLOAT 0"},
      {"TAN(0)", "FLOAT 0"},
      {"ATAN(0)", "FLOAT 0"},
      {"DEGREES(PI())", "FLOAT 180"},
      {"RADIANS(180) = PI()", "TRUE"},
      {"ATAN2(1, 1) * 4 = PI", "TRUE"},
      {"ATAN2(A, 1)", "NULL"},
      {"POWER(2, 10)", "FLOAT 1024"},
      {"POWER(2 TO 0.5) = SQRT(2)", "TRUE"},
      {"POWER(2, 2000)", "NULL"},
      {"POWER(-8, 1 / 3)", "NULL"},
      {"POWER(F, 2)", "NULL"},
      {"SQRT(F)", "NULL"},
      {"1 / 0 = 1 / 0", "TRUE"},
  });
}

TEST_F(ExpressionNumericFunctions, PiAndRandom) {
  TExpTree pi = testing::PrepareExpression("PI()", Record);
  testing::EvaluateOver(pi.get(), Record);
  // Comparing bits demands the exact double nearest to pi, where a tolerance would let a rounded
  // constant pass.
  EXPECT_EQ(std::bit_cast<uint64_t>(ReadValue<double>(*pi)), 0x400921FB54442D18u);

  // The trees are prepared once and evaluated repeatedly, so a RAND folded into a constant would
  // fail the check on variation.
  TExpTree fraction = testing::PrepareExpression("RAND()", Record);
  TExpTree whole = testing::PrepareExpression("RAND(RANGE 10)", Record);
  TExpTree zero = testing::PrepareExpression("RAND(0)", Record);
  bool varies = false;
  double first = -1;
  for (int i = 0; i < 200; ++i) {
    testing::EvaluateOver(fraction.get(), Record);
    testing::EvaluateOver(whole.get(), Record);
    testing::EvaluateOver(zero.get(), Record);
    const double f = ReadValue<double>(*fraction);
    const double w = ReadValue<double>(*whole);
    EXPECT_TRUE(f >= 0 && f < 1) << f;
    EXPECT_TRUE(w >= 0 && w < 10 && w == static_cast<int>(w)) << w;
    EXPECT_EQ(ReadValue<double>(*zero), 0);
    if (i == 0) first = f;
    // One draw that differs from the first is enough; 200 equal draws are practically impossible
    // for a working generator.
    varies = varies || f != first;
  }
  EXPECT_TRUE(varies);
  EXPECT_EQ(EvaluateText("RAND(A) < 1", Record), "TRUE");  // a NULL range is no range
}

}  // namespace
}  // namespace norvik

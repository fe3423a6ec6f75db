/*
 * Tests the string functions from expression text to result. Each case pairs an expression with
 * the expected result as text, where a MEMO or INTEGER prefix names the type and quotes alone mean
 * a string. The fixture fills the record fields that the expressions name, and a test may
 * overwrite them before its own checks. Empty text results are expected as NULL throughout.
 */
#include "engine/expr/exp_string_functions.h"
#include "engine/expr/exp_value.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/expr/exp_eval_testutil.h"

namespace norvik {
namespace {

using testing::EvaluateText;

// Over a record whose N2 and M2 stay NULL.
class ExpressionStringFunctions : public testing::TFakeRecordTest {
 protected:
  // The cases depend on these exact values: M has 9 characters, and FX ends in two blanks that
  // LENGTH counts and RTRIM removes.
  ExpressionStringFunctions() {
    Record.Set("N", "abc");
    Record.Set("M", "Memo text");
    Record.Set("FX", "ab  ");
  }
};

TEST_F(ExpressionStringFunctions, CaseMapping) {
  // UCASE behaves as UPPER, and a memo argument gives a memo result.
  Check({
      {"UPPER('aBc')", "'ABC'"},
      {"LOWER('aBc')", "'abc'"},
      {"UCASE(N)", "'ABC'"},
      {"UPPER(M)", "MEMO 'MEMO TEXT'"},
      {"UPPER(N2)", "NULL"},
      {"LOWER('')", "NULL"},
  });
}

TEST_F(ExpressionStringFunctions, SubstringPositions) {
  // Starts of 0 and -5 read from the first character with the count unchanged. Start and count of
  // 2147483647 together would overflow a 32-bit sum.
  Check({
      {"SUBSTRING('abcdef', 3, 2)", "'cd'"},
      {"SUBSTRING('abcdef' FROM 3 FOR 2)", "'cd'"},
      {"SUBSTRING('abc', 2)", "'bc'"},
      {"SUBSTRING('abc', 3)", "'c'"},
      {"SUBSTRING('abc', 5)", "NULL"},
      {"SUBSTRING('abc', 0, 2)", "'ab'"},
      {"SUBSTRING('abc', -5, 100)", "'abc'"},
      {"SUBSTRING('abc', 2, 0)", "NULL"},
      {"SUBSTRING('abc', 2, -1)", "NULL"},
      {"SUBSTRING('abc', 2147483647, 2147483647)", "NULL"},
      {"SUBSTRING('abc', 1, 2147483647)", "'abc'"},
      {"SUBSTRING(N2, 1, 2)", "NULL"},
      {"SUBSTRING(N, 2, 1)", "'b'"},
      {"SUBSTRING(M, 6)", "MEMO 'text'"},
  });
}

TEST_F(ExpressionStringFunctions, SearchingAndReplacing) {
  // Matches do not overlap, so 'aa' occurs twice in 'aaaa', not three times. An empty or NULL
  // search finds nothing and leaves the text of a REPLACE alone, while a NULL replacement deletes:
  // 'banana' without both 'an' is 'ba'.
  Check({
      {"POS('c', 'abc')", "INTEGER 3"},
      {"POSITION('bc' IN 'abcbc')", "INTEGER 2"},
      {"POS('x', 'abc')", "INTEGER 0"},
      {"POS('x', N2)", "INTEGER 0"},
      {"POS(N2, 'abc')", "INTEGER 0"},
      {"POS('', 'abc')", "INTEGER 0"},
      {"OCCURS('an', 'banana')", "INTEGER 2"},
      {"OCCURS('aa' IN 'aaaa')", "INTEGER 2"},
      {"OCCURS('a', N2)", "INTEGER 0"},
      {"OCCURS('', 'abc')", "INTEGER 0"},
      {"REPLACE('a', 'xy', 'banana')", "'bxynxynxy'"},
      {"REPLACE('an' WITH 'AN' IN 'banana')", "'bANANa'"},
      {"REPLACE('an', N2, 'banana')", "'ba'"},
      {"REPLACE('', 'x', 'abc')", "'abc'"},
      {"REPLACE(N2, 'x', 'abc')", "'abc'"},
      {"REPLACE('a', 'b', N2)", "NULL"},
      {"REPLACE('abc', '', 'abc')", "NULL"},
      {"REPLACE('e', 'E', M)", "MEMO 'MEmo tExt'"},
  });
}

TEST_F(ExpressionStringFunctions, TrimVariants) {
  // LTRIM, RTRIM and ALLTRIM name no character and remove blanks.
  Check({
      {"TRIM(LEADING 'x' FROM 'xxaxx')", "'axx'"},
      {"TRIM(TRAILING 'x' FROM 'xxaxx')", "'xxa'"},
      {"TRIM(BOTH 'x' FROM 'xxaxx')", "'a'"},
      {"TRIM(BOTH 'xy' FROM 'xxayy')", "'ayy'"},
      {"TRIM(BOTH 'x' FROM 'xxxx')", "NULL"},
      {"TRIM(BOTH '' FROM ' a ')", "' a '"},
      {"TRIM(BOTH 'x' FROM N2)", "NULL"},
      {"LTRIM('  a ')", "'a '"},
      {"RTRIM('  a ')", "'  a'"},
      {"ALLTRIM('  a ')", "'a'"},
      {"ALLTRIM('   ')", "NULL"},
      {"RTRIM(FX)", "'ab'"},
      {"LTRIM(M)", "MEMO 'Memo text'"},
  });
}

TEST_F(ExpressionStringFunctions, LengthsAndPieces) {
  // Counts outside the text are cut to it: LEFT with 5 gives all of 'abc', and -1 gives an empty
  // text and so NULL.
  Check({
      {"LENGTH('abc')", "INTEGER 3"},
      {"LENGTH(N2)", "INTEGER 0"},
      {"LENGTH('')", "INTEGER 0"},
      {"LENGTH(M)", "INTEGER 9"},
      {"LENGTH(FX)", "INTEGER 4"},
      {"LEFT('abc', 2)", "'ab'"},
      {"LEFT('abc' FOR 5)", "'abc'"},
      {"LEFT('abc', -1)", "NULL"},
      {"LEFT(N2, 2)", "NULL"},
      {"RIGHT('abc', 2)", "'bc'"},
      {"RIGHT('abc', 0)", "NULL"},
      {"RIGHT('abc', 2147483647)", "'abc'"},
      {"RIGHT(M, 4)", "MEMO 'text'"},
  });
}

TEST_F(ExpressionStringFunctions, RepeatAndConcat) {
  // One NULL operand of CONCAT reads as empty and leaves the other text; only two of them give
  // NULL. The case with + 'x' uses a REPEAT result as an operand.
  Check({
      {"REPEAT('ab', 3)", "'ababab'"},
      {"REPEAT('ab' FOR 1)", "'ab'"},
      {"REPEAT('ab', 0)", "NULL"},
      {"REPEAT('ab', -2)", "NULL"},
      {"REPEAT(N2, 3)", "NULL"},
      {"REPEAT(N, 2) + 'x'", "'abcabcx'"},
      {"CONCAT('ab', 'cd')", "'abcd'"},
      {"CONCAT('ab' WITH N2)", "'ab'"},
      {"CONCAT(N2, N2)", "NULL"},
      {"CONCAT(M, N)", "MEMO 'Memo textabc'"},
      {"'ab' || N", "'ababc'"},
  });
}

TEST_F(ExpressionStringFunctions, RepeatCountsAreBounded) {
  // A count read from a record can be anything; the result stops at whole repetitions that
  // fit the limit.
  Record.Set("A", "2000000000");
  // The 'ab' case fills the limit exactly. For 'abc' the integer division drops the remainder,
  // leaving the largest multiple of 3 within the limit.
  Check({{"LENGTH(REPEAT('ab', A))", "INTEGER " + std::to_string(MAX_STRING_RESULT_LENGTH)},
         {"LENGTH(REPEAT('abc', A))",
          "INTEGER " + std::to_string(MAX_STRING_RESULT_LENGTH / 3 * 3)}});
  // A negative count from a field acts as 0.
  Record.Set("A", "-7");
  Check({{"REPEAT('ab', A)", "NULL"}});
  // Replacing into a result beyond the limit gives NULL.
  Record.Set("M", std::string(100000, 'a'));
  // 100000 characters replaced by 200 each would need 20000000, which is over the limit; replaced
  // by 2 each they need 200000, which still fits. Both results are longer than the text itself, so
  // the constant decides.
  const std::string longReplacement = "REPLACE('a', '" + std::string(200, 'b') + "', M)";
  EXPECT_EQ(EvaluateText(longReplacement, Record), "NULL");
  Check({{"LENGTH(REPLACE('a', 'bc', M))", "INTEGER 200000"}});
}

}  // namespace
}  // namespace norvik

/*
 * Runs the expression operators over tables of operand pairs and compares the text DescribeValue
 * gives for each result with the expected text. Small factories build constant operand nodes, and
 * two helpers allocate a new result node, evaluate one operator under locale 0 and describe what
 * the node holds. Tests that depend on a result node's earlier contents, position, buffer or raw
 * value build that node themselves and call the evaluator directly. Table rows own their operands
 * through shared pointers, and no state passes from one test to another.
 */
#include "engine/expr/exp_operators.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <span>
#include <string>

#include "engine/expr/exp_eval_testutil.h"
#include "engine/expr/exp_value.h"
#include "engine/library/bcd.h"
#include "engine/library/date_time.h"
#include "engine/library/engine_errors.h"
#include "engine/library/native_types.h"

namespace norvik {
namespace {

using testing::DescribeValue;
using TTok = std::shared_ptr<TExpToken>;

// The common base of the operand factories, and also the source of the empty result nodes. It sets
// the type and data size but stores no value, so a caller that needs a particular value must write
// it afterwards.
TTok Typed(uint8_t type, int32_t size) {
  auto token = std::make_shared<TExpToken>();
  token->FTokenType = etCONST;
  token->FDataType = type;
  token->SetDataSize(size);
  return token;
}
// The data size comes from sizeof(T), so the C++ type of the argument decides how many bytes the
// node holds. It has to agree with the type tag, which is why the wrappers below fix their
// parameter types.
template <typename T>
TTok Native(uint8_t type, T value) {
  TTok token = Typed(type, sizeof(T));
  StoreNative(token->GetValue(), value);
  return token;
}
TTok Int(int32_t v) {
  return Native(TYPE_INT32, v);
}
TTok Small(int16_t v) {
  return Native(TYPE_INT16, v);
}
TTok Word(uint16_t v) {
  return Native(TYPE_UINT16, v);
}
TTok Large(int64_t v) {
  return Native(TYPE_INT64, v);
}
TTok Flt(double v) {
  return Native(TYPE_FLOAT, v);
}
// The template argument is spelled out because the conditional yields an int: deduction would
// build a 4-byte value, while a boolean node holds 16 bits.
TTok Bool(bool v) {
  return Native<uint16_t>(TYPE_BOOL, v ? 1 : 0);
}
TTok Time(int32_t msecs) {
  return Native(TYPE_TIME, msecs);
}
// A date that cannot be encoded is recorded as a test failure, but a node is still returned, so
// the table being built stays complete.
TTok Day(int y, int m, int d) {
  int32_t day = 0;
  EXPECT_TRUE(TryEncodeDay(y, m, d, day));
  return Native(TYPE_DATE, day);
}
// The braces take the milliseconds within the day first and the day number second, the reverse of
// this function's own parameter order.
TTok Stamp(int y, int m, int d, int32_t msecs) {
  int32_t day = 0;
  EXPECT_TRUE(TryEncodeDay(y, m, d, day));
  return Native(TYPE_TIMESTAMP, TimeStampToNativeTimeStamp({msecs, day}));
}
// Currency counts ten-thousandths, so 15000 is 1.5 and 1 is 0.0001. The decimals argument only
// sets the node's declared scale; the value is always converted with MAX_NUM_DECIMALS, so
// Bcd(15000, 2) and Bcd(15000, 4) hold the same number.
TTok Bcd(TCurrency currency, uint8_t decimals = 4) {
  TTok token = Typed(TYPE_BCD, TYPE_BCD_SIZE);
  token->FDataDecimals = decimals;
  StoreBCD(CurrToTBCD(currency, MAX_NUM_DECIMALS), token->GetValue());
  return token;
}
// The extra byte in the data size is for the terminator: "ab" makes a node of size 3.
TTok Text(const std::string& text, uint8_t type = TYPE_ZSTRING) {
  TTok token = Typed(type, static_cast<int32_t>(text.size() + 1));
  if (type == TYPE_BLOB) token->FSubType = SUBTYPE_MEMO;
  SetTextValue(*token, text);
  return token;
}
TTok Memo(const std::string& text) {
  return Text(text, TYPE_BLOB);
}
// Unlike text, the data size is exactly the number of bytes, with no terminator. Embedded zeros
// count, so a caller must pass the length with them, as in {"ab\0c", 4}.
TTok Bytes(const std::string& bytes, uint8_t type = TYPE_BYTES) {
  TTok token = Typed(type, static_cast<int32_t>(bytes.size()));
  std::copy(bytes.begin(), bytes.end(), token->GetValue());
  return token;
}
// A typed NULL: the type still selects the rule that applies, while the size matters little to the
// outcome. Callers pass 2 for booleans and 8 for floats to match those types.
TTok Null(uint8_t type, int32_t size = 4) {
  TTok token = Typed(type, size);
  token->FIsNull = true;
  return token;
}
// An untyped NULL of size 0, distinct from a NULL of a known type, because the ordering rules name
// the literal separately.
TTok NullLiteral() {
  return Null(TYPE_UNKNOWN, 0);
}

// Every call gets a new result node, so no case can pass on a value left by an earlier one. The
// result size defaults to 8 whatever the result type is.
std::string Binary(TExpOperator op, const TTok& left, const TTok& right, uint8_t resultType,
                   int32_t resultSize = 8) {
  TTok result = Typed(resultType, resultSize);
  EvaluateBinary(op, *left, *right, *result, 0);
  return DescribeValue(*result);
}

std::string Boolean(TExpOperator op, const TTok& left, const TTok& right) {
  return Binary(op, left, right, TYPE_BOOL, 2);
}

// The operator and its operands, to name a failing case.
std::string Operands(TExpOperator op, const TTok& left, const TTok& right) {
  // The operator appears as its enumeration number, not as a symbol.
  return std::to_string(op) + " " + DescribeValue(*left) + ", " + DescribeValue(*right);
}

// A comparison or logic operator over two operands and the truth it gives.
struct BooleanCase {
  TExpOperator Op;
  TTok Left, Right;
  const char* Expected;
};

// Rows share one source line, so the operands are added to the message to tell them apart. EXPECT
// instead of ASSERT lets the remaining rows run after a failure.
void ExpectBooleans(std::span<const BooleanCase> cases) {
  for (const BooleanCase& c : cases)
    EXPECT_EQ(Boolean(c.Op, c.Left, c.Right), c.Expected) << Operands(c.Op, c.Left, c.Right);
}

// The minimum has no positive counterpart: 2147483648 is one more than the 32-bit maximum.
// Negation, subtraction and remainder by -1 are tested with it for that reason.
constexpr int32_t kIntMin = std::numeric_limits<int32_t>::min();
constexpr int64_t kLargeMin = std::numeric_limits<int64_t>::min();

TEST(ExpressionOperators, NullRulesAreTwoValued) {
  // The same pair can differ by operator and type. NULL <= NULL is false for integers but true for
  // strings, where both read as empty; yet a NULL string is not equal to "", because = looks at
  // NULL before it looks at text.
  const BooleanCase cases[] = {
      {eoEQ, Null(TYPE_INT32), Null(TYPE_INT32), "TRUE"},
      {eoEQ, Null(TYPE_INT32), Int(1), "FALSE"},
      {eoEQ, Int(1), Null(TYPE_INT32), "FALSE"},
      {eoNE, Null(TYPE_INT32), Null(TYPE_INT32), "FALSE"},
      {eoNE, Null(TYPE_INT32), Int(1), "TRUE"},
      {eoNE, Int(1), NullLiteral(), "TRUE"},
      {eoEQ, NullLiteral(), Null(TYPE_ZSTRING), "TRUE"},
      {eoEQ, Text("a"), NullLiteral(), "FALSE"},
      {eoLT, Null(TYPE_INT32), Int(1), "FALSE"},
      {eoGE, Int(1), Null(TYPE_INT32), "FALSE"},
      {eoLE, Null(TYPE_INT32), Null(TYPE_INT32), "FALSE"},
      {eoGT, Null(TYPE_DATE), Day(2024, 1, 1), "FALSE"},
      // Strings order with a NULL read as the empty text.
      {eoGT, Text("a"), Null(TYPE_ZSTRING), "TRUE"},
      {eoLT, Null(TYPE_ZSTRING), Text("a"), "TRUE"},
      {eoGE, Null(TYPE_ZSTRING), Null(TYPE_ZSTRING), "TRUE"},
      {eoLE, Null(TYPE_BLOB), Text(""), "TRUE"},
      {eoGE, Text("a"), NullLiteral(), "TRUE"},
      {eoGT, Text("a"), NullLiteral(), "TRUE"},
      {eoLT, Text("a"), NullLiteral(), "FALSE"},
      {eoLE, Null(TYPE_ZSTRING), NullLiteral(), "TRUE"},
      {eoEQ, Null(TYPE_ZSTRING), Text(""), "FALSE"},
      // Logic reads a NULL boolean as false.
      {eoAND, Null(TYPE_BOOL, 2), Bool(true), "FALSE"},
      {eoOR, Null(TYPE_BOOL, 2), Bool(true), "TRUE"},
      {eoOR, Null(TYPE_BOOL, 2), Null(TYPE_BOOL, 2), "FALSE"},
  };
  ExpectBooleans(cases);

  // This node is kept instead of going through Binary so that its stored value can be read too: a
  // NULL sum must leave 0 behind, not only set the flag.
  TTok result = Typed(TYPE_INT32, 4);
  EvaluateBinary(eoADD, *Int(1), *Null(TYPE_INT32), *result, 0);
  EXPECT_TRUE(result->FIsNull);
  EXPECT_EQ(ReadValue<int32_t>(*result), 0);
  EXPECT_EQ(Binary(eoMUL, Null(TYPE_FLOAT, 8), Flt(2), TYPE_FLOAT), "NULL");
  EXPECT_EQ(Binary(eoDIV, Int(5), Int(0), TYPE_FLOAT), "NULL");
  EXPECT_EQ(Binary(eoDIV, Flt(5), Flt(0), TYPE_FLOAT), "NULL");
  EXPECT_EQ(Binary(eoMOD, Int(5), Int(0), TYPE_INT32), "NULL");
  EXPECT_EQ(Binary(eoDIV, Bcd(50000), Bcd(0), TYPE_BCD), "NULL");
  // Size 3 is exactly "ab" and its terminator, since the NULL operand adds no characters.
  EXPECT_EQ(Binary(eoADD, Text("ab"), Null(TYPE_ZSTRING), TYPE_ZSTRING, 3), "'ab'");
  EXPECT_EQ(Binary(eoADD, Null(TYPE_BLOB), Text("cd"), TYPE_BLOB), "MEMO 'cd'");

  TTok negated = Typed(TYPE_INT32, 4);
  EvaluateUnary(eoMINUS, *Null(TYPE_INT32), *negated);
  EXPECT_TRUE(negated->FIsNull);
  // A NULL boolean counts as false, so NOT turns it into TRUE and not into NULL.
  TTok inverted = Typed(TYPE_BOOL, 2);
  EvaluateUnary(eoNOT, *Null(TYPE_BOOL, 2), *inverted);
  EXPECT_EQ(DescribeValue(*inverted), "TRUE");
}

TEST(ExpressionOperators, ComparisonsAcrossTypes) {
  // Some rows fail if operands are narrowed or scaled carelessly. Word(65535) and Small(-1) share
  // the same 16 bits but differ as numbers. 922337203685478 in currency units is
  // 9223372036854780000, past the 64-bit maximum of 9223372036854775807, so it must be compared in
  // something wider.
  const BooleanCase cases[] = {
      {eoEQ, Int(5), Small(5), "TRUE"},
      {eoGT, Word(65535), Small(-1), "TRUE"},
      {eoLT, Small(-1), Word(0), "TRUE"},
      {eoGT, Large(int64_t{1} << 40), Int(2147483647), "TRUE"},
      {eoEQ, Large(-1), Int(-1), "TRUE"},
      // Integers of every width compare as numbers, signed and unsigned apart, at their ends.
      {eoNE, Word(65535), Small(-1), "TRUE"},
      {eoLE, Large(INT64_MIN), Small(-32768), "TRUE"},
      {eoGE, Int(INT32_MIN), Large(INT32_MIN), "TRUE"},
      {eoLT, Large(INT64_MAX), Word(0), "FALSE"},
      {eoLT, Int(2), Flt(2.5), "TRUE"},
      {eoEQ, Int(3), Bcd(30000), "TRUE"},
      {eoLT, Bcd(15000), Flt(1.6), "TRUE"},
      {eoEQ, Bcd(15000), Flt(1.5), "TRUE"},
      {eoGE, Bcd(15000, 2), Bcd(15000, 4), "TRUE"},
      // Beyond the currency range an integer still compares exactly with a BCD.
      {eoGT, Large(922337203685478), Bcd(INT64_MAX), "TRUE"},
      {eoLT, Large(-922337203685478), Bcd(INT64_MIN), "TRUE"},
      {eoEQ, Bool(true), Int(5), "TRUE"},
      {eoEQ, Int(0), Bool(false), "TRUE"},
      {eoNE, Bool(true), Word(0), "TRUE"},
      {eoEQ, Bool(true), Bool(true), "TRUE"},
      {eoGT, Bool(true), Bool(false), "FALSE"},
      {eoEQ, Day(2024, 3, 1), Day(2024, 3, 1), "TRUE"},
      {eoLT, Day(2024, 3, 1), Stamp(2024, 3, 1, 1), "TRUE"},
      {eoEQ, Stamp(2024, 3, 1, 0), Day(2024, 3, 1), "TRUE"},
      {eoGT, Stamp(2024, 3, 2, 0), Day(2024, 3, 1), "TRUE"},
      {eoLT, Time(1000), Time(2000), "TRUE"},
      {eoGE, Stamp(2024, 3, 1, 5), Stamp(2024, 3, 1, 5), "TRUE"},
      {eoEQ, Bytes({"ab\0c", 4}), Bytes({"ab\0c", 4}, TYPE_VARBYTES), "TRUE"},
      {eoNE, Bytes({"ab\0c", 4}), Bytes({"ab\0d", 4}), "TRUE"},
      {eoGT, Bytes("b"), Bytes("a"), "FALSE"},
      {eoLT, Text("abc"), Text("abd"), "TRUE"},
      {eoEQ, Memo("x"), Text("x"), "TRUE"},
      {eoLT, Text("B"), Text("a"), "TRUE"},  // locale 0 orders bytes
      {eoNE, Text("a"), Text("A"), "TRUE"},
      // Pairs without a comparison never hold, not even <>.
      {eoEQ, Day(2024, 3, 1), Int(1), "FALSE"},
      {eoNE, Day(2024, 3, 1), Int(1), "FALSE"},
      {eoNE, Text("1"), Int(1), "FALSE"},
      {eoEQ, Time(0), Day(2024, 3, 1), "FALSE"},
      {eoEQ, Flt(NAN), Flt(NAN), "FALSE"},
      {eoNE, Flt(NAN), Flt(1), "FALSE"},
  };
  ExpectBooleans(cases);
}

TEST(ExpressionOperators, ArithmeticAcrossTypes) {
  // Each row names its result type because the operator writes into whatever type the node has:
  // DATE - DATE asks for an integer, DATE minus a number for a DATE. The remainder takes the sign
  // of the left operand, so -7 MOD 2 is -1 and 7 MOD -2 is 1. A TIMESTAMP minus a TIME counts
  // milliseconds from day 0: day 1 at 5000 less 1000 is 86400000 + 4000 = 86404000.
  struct Case {
    TExpOperator Op;
    TTok Left, Right;
    uint8_t ResultType;
    const char* Expected;
  } cases[] = {
      {eoDIV, Int(7), Int(2), TYPE_FLOAT, "FLOAT 3.5"},
      {eoMOD, Int(7), Int(2), TYPE_INT32, "INTEGER 1"},
      {eoMOD, Int(-7), Int(2), TYPE_INT32, "INTEGER -1"},
      {eoMOD, Int(7), Int(-2), TYPE_INT32, "INTEGER 1"},
      {eoMOD, Large(int64_t{1} << 40), Int(7), TYPE_INT64, "LARGEINT 2"},
      {eoADD, Bcd(15000), Int(2), TYPE_BCD, "BCD 3.5"},
      {eoSUB, Int(2), Bcd(15000), TYPE_BCD, "BCD 0.5"},
      {eoMUL, Bcd(12500), Bcd(12500), TYPE_BCD, "BCD 1.5625"},
      {eoMUL, Bcd(1), Bcd(5000), TYPE_BCD, "BCD 0.0001"},  // 0.00005 rounds away from zero
      {eoDIV, Bcd(100000), Int(3), TYPE_BCD, "BCD 3.3333"},
      {eoDIV, Int(2), Bcd(30000), TYPE_BCD, "BCD 0.6667"},
      {eoDIV, Bcd(-20000), Bcd(30000), TYPE_BCD, "BCD -0.6667"},
      {eoADD, Flt(0.5), Bcd(15000), TYPE_FLOAT, "FLOAT 2"},
      {eoMUL, Small(300), Small(300), TYPE_INT32, "INTEGER 90000"},
      {eoADD, Word(65535), Word(1), TYPE_INT32, "INTEGER 65536"},
      {eoSUB, Word(0), Word(1), TYPE_INT32, "INTEGER -1"},
      {eoADD, Large(5), Small(-7), TYPE_INT64, "LARGEINT -2"},
      {eoMUL, Flt(1e308), Flt(10), TYPE_FLOAT, "NULL"},
      {eoDIV, Flt(1), Flt(1e-320), TYPE_FLOAT, "NULL"},
      {eoADD, Day(2024, 2, 28), Int(2), TYPE_DATE, "DATE 2024-03-01"},
      {eoADD, Small(1), Day(2024, 12, 31), TYPE_DATE, "DATE 2025-01-01"},
      {eoADD, Large(-1), Day(2024, 3, 1), TYPE_DATE, "DATE 2024-02-29"},
      {eoSUB, Day(2024, 3, 1), Day(2024, 2, 1), TYPE_INT32, "INTEGER 29"},
      {eoSUB, Day(2024, 3, 1), Word(1), TYPE_DATE, "DATE 2024-02-29"},
      {eoADD, Time(1000), Int(500), TYPE_TIME, "TIME 00:00:01.500"},
      {eoSUB, Time(5000), Time(1000), TYPE_INT32, "INTEGER 4000"},
      {eoADD, Stamp(2024, 3, 1, 0), Int(1000), TYPE_TIMESTAMP, "TIMESTAMP 2024-03-01 00:00:01"},
      {eoADD, Int(60000), Stamp(2024, 3, 1, 0), TYPE_TIMESTAMP, "TIMESTAMP 2024-03-01 00:01"},
      {eoSUB, Stamp(2024, 3, 2, 1000), Day(2024, 3, 1), TYPE_FLOAT, "FLOAT 86401000"},
      {eoSUB, Stamp(1, 1, 1, 5000), Time(1000), TYPE_FLOAT, "FLOAT 86404000"},
      {eoSUB, Stamp(2024, 3, 1, 5000), Stamp(2024, 3, 1, 1000), TYPE_FLOAT, "FLOAT 4000"},
      {eoSUB, Stamp(2024, 3, 1, 5000), Int(1000), TYPE_TIMESTAMP, "TIMESTAMP 2024-03-01 00:00:04"},
      {eoADD, Text("ab"), Text("cd"), TYPE_ZSTRING, "'abcd'"},
      {eoADD, Memo("ab"), Text("cd"), TYPE_BLOB, "MEMO 'abcd'"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Binary(c.Op, c.Left, c.Right, c.ResultType), c.Expected)
        << Operands(c.Op, c.Left, c.Right);
}

// Integer arithmetic never wraps: a result that does not fit the result's type raises an
// integer overflow (at the node's position), one that fits right at the limit is kept.
TEST(ExpressionOperators, IntegerResultsPastTheirTypeRaiseAnOverflow) {
  // There is no expected value, since every row of this table has to raise.
  struct Case {
    TExpOperator Op;
    TTok Left;
    TTok Right;
    uint8_t ResultType;
  };
  // Each row lands just outside its type or well beyond it. 65536 * 32768 is 2147483648, one past
  // the 32-bit maximum. Word 0 - 1 is -1, which an INTEGER result can hold but a UINT16 result
  // cannot, so it is the result's type that decides.
  const Case overflows[] = {
      {eoADD, Int(2147483647), Int(1), TYPE_INT32},
      {eoSUB, Int(kIntMin), Int(1), TYPE_INT32},
      {eoMUL, Int(65536), Int(32768), TYPE_INT32},
      {eoADD, Small(32767), Small(1), TYPE_INT16},
      {eoSUB, Word(0), Word(1), TYPE_UINT16},
      {eoMUL, Large(INT64_MAX), Large(2), TYPE_INT64},
      {eoSUB, Large(kLargeMin), Large(1), TYPE_INT64},
      {eoADD, Large(INT64_MAX), Int(1), TYPE_INT64},
  };
  for (const Case& c : overflows) {
    TTok result = Typed(c.ResultType, c.ResultType == TYPE_INT64 ? 8 : 4);
    // The position is set on the result node because the message checked below must report it.
    result->FLine = 3;
    result->FColumn = 14;
    // A plain try block is used in place of EXPECT_THROW because the error's code and text are
    // checked too; reaching the line after the call means nothing was raised.
    try {
      EvaluateBinary(c.Op, *c.Left, *c.Right, *result, 0);
      ADD_FAILURE() << Operands(c.Op, c.Left, c.Right) << " gave " << DescribeValue(*result);
    } catch (const ENORVIKEngineError& error) {
      EXPECT_EQ(error.ErrorCode(), NORVIK_SQLEXEC) << Operands(c.Op, c.Left, c.Right);
      EXPECT_NE(std::string(error.what()).find("Integer overflow at line 3, column 14"),
                std::string::npos)
          << error.what();
    }
  }
  // The other side of the limit: a result equal to the type's maximum or minimum must be kept, so
  // the range check has to be inclusive.
  EXPECT_EQ(Binary(eoADD, Int(2147483646), Int(1), TYPE_INT32), "INTEGER 2147483647");
  EXPECT_EQ(Binary(eoSUB, Large(kLargeMin + 1), Large(1), TYPE_INT64),
            "LARGEINT -9223372036854775808");
  TTok negated = Typed(TYPE_INT32, 4);
  EXPECT_THROW(EvaluateUnary(eoMINUS, *Int(kIntMin), *negated), ENORVIKEngineError);
  TTok large = Typed(TYPE_INT64, 8);
  EXPECT_THROW(EvaluateUnary(eoMINUS, *Large(kLargeMin), *large), ENORVIKEngineError);
  // The node that took part in the failed negation above is used again, and must receive a normal
  // value.
  EvaluateUnary(eoMINUS, *Int(-2147483647), *negated);
  EXPECT_EQ(DescribeValue(*negated), "INTEGER 2147483647");
}

TEST(ExpressionOperators, OverflowingIntegerAndCurrencyOperationsDoNotTrap) {
  // The remainder is 0, but C++ leaves the minimum % -1 undefined because the matching quotient
  // does not fit, and x86 division faults on it. The third row mixes widths, so the divisor of -1
  // must be recognised after widening as well.
  EXPECT_EQ(Binary(eoMOD, Int(kIntMin), Int(-1), TYPE_INT32), "INTEGER 0");
  EXPECT_EQ(Binary(eoMOD, Large(kLargeMin), Large(-1), TYPE_INT64), "LARGEINT 0");
  EXPECT_EQ(Binary(eoMOD, Large(kLargeMin), Int(-1), TYPE_INT64), "LARGEINT 0");
  // Integer division here writes a FLOAT, which can hold 2147483648 although a 32-bit integer
  // cannot.
  EXPECT_EQ(Binary(eoDIV, Int(kIntMin), Int(-1), TYPE_FLOAT), "FLOAT 2147483648");
  // The product of two moderate BCD values needs more than 64 bits in currency units.
  EXPECT_EQ(Binary(eoMUL, Bcd(4000000000), Bcd(3000000000), TYPE_BCD), "BCD 120000000000");
  // The product is 1200000000000000 currency units and fits, but scaling 300000 to units first
  // gives an intermediate of 12000000000000000000, beyond 64 bits.
  EXPECT_EQ(Binary(eoMUL, Bcd(4000000000), Int(300000), TYPE_BCD), "BCD 120000000000");
  // Dividing by 0.5 in currency units means scaling the dividend by 10000 first, to 9 * 10^21,
  // which needs the wide intermediate even though the quotient fits.
  EXPECT_EQ(Binary(eoDIV, Bcd(900000000000000000), Bcd(5000), TYPE_BCD), "BCD 180000000000000");
  // Results beyond the currency range are NULL rather than wrapped.
  EXPECT_EQ(Binary(eoMUL, Bcd(9000000000000000000), Int(2), TYPE_BCD), "NULL");
  EXPECT_EQ(Binary(eoADD, Bcd(INT64_MAX), Bcd(1), TYPE_BCD), "NULL");
  // If the integer is scaled to currency units before multiplying, the product is about 8.5 *
  // 10^41, which exceeds even 128 bits. The range must therefore be checked before that step can
  // wrap.
  EXPECT_EQ(Binary(eoMUL, Large(INT64_MAX), Bcd(INT64_MAX), TYPE_BCD), "NULL");

  // Negating the lowest currency value goes one unit past the highest, and for BCD that gives NULL
  // where an integer would raise. The node is then reused, so the next evaluation has to clear the
  // NULL flag.
  TTok bcd = Typed(TYPE_BCD, TYPE_BCD_SIZE);
  EvaluateUnary(eoMINUS, *Bcd(INT64_MIN), *bcd);
  EXPECT_EQ(DescribeValue(*bcd), "NULL");
  EvaluateUnary(eoMINUS, *Bcd(15000), *bcd);
  EXPECT_EQ(DescribeValue(*bcd), "BCD -1.5");
  EvaluateUnary(eoPLUS, *Bcd(-15000), *bcd);
  EXPECT_EQ(DescribeValue(*bcd), "BCD -1.5");
  // The day number itself is negated, so the raw integer is read back instead of a formatted date.
  TTok day = Typed(TYPE_DATE, 4);
  EvaluateUnary(eoMINUS, *Native<int32_t>(TYPE_DATE, 5), *day);
  EXPECT_EQ(ReadValue<int32_t>(*day), -5);
}

TEST(ExpressionOperators, PairsWithoutARuleGiveADefinedResult) {
  // The result node still holds the previous record's value; it must not survive.
  TTok truth = Typed(TYPE_BOOL, 2);
  // A TRUE is planted first and asserted, so the FALSE expected afterwards can only come from the
  // second evaluation writing its result.
  EvaluateBinary(eoEQ, *Int(1), *Int(1), *truth, 0);
  ASSERT_EQ(DescribeValue(*truth), "TRUE");
  EvaluateBinary(eoEQ, *Text("x"), *Int(1), *truth, 0);
  EXPECT_EQ(DescribeValue(*truth), "FALSE");

  TTok sum = Typed(TYPE_INT32, 4);
  EvaluateBinary(eoADD, *Int(2), *Int(3), *sum, 0);
  ASSERT_EQ(DescribeValue(*sum), "INTEGER 5");
  EvaluateBinary(eoMUL, *Day(2024, 1, 1), *Int(3), *sum, 0);
  EXPECT_EQ(DescribeValue(*sum), "NULL");
  // The sum is stored again so that the node holds 5, not NULL, before the next pair without a
  // rule is tried.
  EvaluateBinary(eoADD, *Int(2), *Int(3), *sum, 0);
  EvaluateBinary(eoMOD, *Flt(2), *Int(3), *sum, 0);
  EXPECT_EQ(DescribeValue(*sum), "NULL");
  EvaluateBinary(eoADD, *Int(2), *Int(3), *sum, 0);
  // LIKE is not among the operators EvaluateBinary computes, so even two valid integers give NULL.
  EvaluateBinary(eoLIKE, *Int(2), *Int(3), *sum, 0);
  EXPECT_EQ(DescribeValue(*sum), "NULL");
  EvaluateUnary(eoUPPER, *Int(2), *sum);
  EXPECT_EQ(DescribeValue(*sum), "NULL");
}

TEST(ExpressionOperators, ConcatenationFitsAnyLength) {
  const std::string left(3000, 'a');
  const std::string right(2000, 'b');
  // The result must grow from 10 to 5001 bytes: 3000 + 2000 characters and a single terminator,
  // not one for each operand.
  TTok result = Typed(TYPE_ZSTRING, 10);  // far too small for the operands
  EvaluateBinary(eoADD, *Text(left), *Text(right), *result, 0);
  EXPECT_EQ(TokenText(*result), left + right);
  EXPECT_EQ(result->GetDataSize(), 5001);
  TTok memo = Typed(TYPE_BLOB, 8);
  memo->FSubType = SUBTYPE_MEMO;
  EvaluateBinary(eoADD, *Memo(left), *Text("c"), *memo, 0);
  // A memo takes its size from the text as well: 3000 + 1 characters and the terminator.
  EXPECT_EQ(memo->GetDataSize(), 3002);
}

TEST(ExpressionOperators, StringEqualityWithCaseAndPrefixOptions) {
  // A partial length of 2 compares only "ab" in "abc" and "abx", so they are equal. It does not
  // excuse a shorter string: "a" still differs from "ab". The last row is false although "a" sorts
  // before "b", because this function answers only = and <>.
  struct Case {
    TExpOperator Op;
    uint16_t Partial;
    bool CaseInsensitive;
    TTok Left, Right;
    const char* Expected;
  } cases[] = {
      {eoEQ, 0, true, Text("Abc"), Text("aBC"), "TRUE"},
      {eoEQ, 0, false, Text("Abc"), Text("aBC"), "FALSE"},
      {eoNE, 0, true, Text("Abc"), Text("aBC"), "FALSE"},
      {eoEQ, 2, false, Text("abc"), Text("abx"), "TRUE"},
      {eoEQ, 2, false, Text("abc"), Text("ab"), "TRUE"},
      {eoEQ, 2, false, Text("a"), Text("ab"), "FALSE"},
      {eoNE, 2, true, Text("ABc"), Text("ab"), "FALSE"},
      {eoEQ, 0, false, Memo("x"), Text("x"), "TRUE"},
      {eoEQ, 0, false, NullLiteral(), Null(TYPE_ZSTRING), "TRUE"},
      {eoEQ, 0, false, NullLiteral(), Text("a"), "FALSE"},
      {eoNE, 2, false, Null(TYPE_ZSTRING), Text("ab"), "TRUE"},
      {eoEQ, 0, false, Text("1"), Int(1), "FALSE"},
      {eoLT, 0, false, Text("a"), Text("b"), "FALSE"},
  };
  // EvaluateCompare is called directly because the Binary helper has no way to pass the prefix
  // length and the case option.
  for (const Case& c : cases) {
    TTok result = Typed(TYPE_BOOL, 2);
    EvaluateCompare(c.Op, c.Partial, c.CaseInsensitive, *c.Left, *c.Right, *result, 0);
    EXPECT_EQ(DescribeValue(*result), c.Expected)
        << DescribeValue(*c.Left) << " " << c.Op << " " << DescribeValue(*c.Right);
  }
}

TEST(ExpressionOperators, ReadersStayInsideShortBuffers) {
  // Nodes of a peer may carry no value buffer at all.
  TTok empty = Typed(TYPE_BCD, TYPE_BCD_SIZE);
  // The buffer is emptied after the data size was set, so a reader that relied on the declared
  // size would run past the end. The absent bytes count as zeros, which makes this BCD equal to 0
  // and the string below equal to "".
  empty->ResizeValueBuffer(0);
  TTok text = Typed(TYPE_ZSTRING, 50);
  text->ResizeValueBuffer(0);
  EXPECT_EQ(Boolean(eoEQ, empty, Bcd(0)), "TRUE");
  EXPECT_EQ(Boolean(eoEQ, text, Text("")), "TRUE");
  TTok result = Typed(TYPE_INT32, 4);
  // The same condition on the writing side: storing the sum must first provide room for it.
  result->ResizeValueBuffer(0);
  EvaluateBinary(eoADD, *Int(1), *Int(2), *result, 0);
  EXPECT_EQ(DescribeValue(*result), "INTEGER 3");
}

}  // namespace
}  // namespace norvik

/*
 * Runs the type checker over parsed expression text and compares the tree it leaves behind, or the
 * error it raises, with tables of expected results. Text goes through the filter parser, then a
 * verifier set up with a fixed field table as its callback, and a test reads types, sizes, parent
 * links and rewritten nodes from the same tree, since verification works in place. Successful
 * cases and failing cases have separate helpers, the latter catching the error so that its code,
 * message and position can be compared. Trees are parsed afresh for each verification because a
 * tree is meant to be verified once. A few tests skip the helpers to supply a custom client, a
 * hand-built node or a very deep tree.
 */
#include "engine/expr/exp_verifier.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "engine/expr/exp_context.h"
#include "engine/expr/exp_literal.h"
#include "engine/expr/exp_parser.h"
#include "engine/expr/exp_testutil.h"
#include "engine/library/native_types.h"

namespace norvik {
namespace {

using testing::DescribeTree;

// The values LookUpField copies into a field node. For strings DataSize is one more than the
// length, so N with 21 holds 20 characters; byte fields have no such extra, and BCD fields keep
// size 34 whatever their decimals.
struct FieldSpec {
  uint16_t Number;
  uint8_t DataType;
  uint8_t SubType;
  int32_t DataSize;
  uint8_t Decimals;
};

// The fields of the table the filters below run over.
const std::map<std::string, FieldSpec>& Fields() {
  // Keys must be upper case, because LookUpField converts the name before searching: "Active" in a
  // case finds "ACTIVE". Several tests rely on particular rows, such as number 9 for ACTIVE,
  // number 2 for N and the size 21 of N, so a changed row changes expected results further down.
  // The map is built on the first call and shared by later ones.
  static const std::map<std::string, FieldSpec> fields = {
      {"A", {1, TYPE_INT32, 0, 4, 0}},
      {"N", {2, TYPE_ZSTRING, 0, 21, 0}},
      {"D", {3, TYPE_DATE, 0, 4, 0}},
      {"T", {4, TYPE_TIME, 0, 4, 0}},
      {"TS", {5, TYPE_TIMESTAMP, 0, 8, 0}},
      {"M", {6, TYPE_BLOB, SUBTYPE_MEMO, 8, 0}},
      {"B", {7, TYPE_BLOB, 0, 8, 0}},
      {"GR", {8, TYPE_BLOB, SUBTYPE_GRAPHIC, 8, 0}},
      {"ACTIVE", {9, TYPE_BOOL, 0, 2, 0}},
      {"F", {10, TYPE_FLOAT, 0, 8, 0}},
      {"MO", {11, TYPE_FLOAT, SUBTYPE_MONEY, 8, 0}},
      {"C", {12, TYPE_BCD, 0, 34, 2}},
      {"C4", {13, TYPE_BCD, 0, 34, 4}},
      {"S", {14, TYPE_INT16, 0, 2, 0}},
      {"W", {15, TYPE_UINT16, 0, 2, 0}},
      {"L", {16, TYPE_INT64, 0, 8, 0}},
      {"AI", {17, TYPE_INT32, SUBTYPE_AUTOINC, 4, 0}},
      {"G", {18, TYPE_ZSTRING, SUBTYPE_GUID, 39, 0}},
      {"FX", {19, TYPE_ZSTRING, SUBTYPE_FIXED, 11, 0}},
      {"WC", {20, TYPE_ZSTRING, SUBTYPE_UNICODE, 21, 0}},
      {"BY", {21, TYPE_BYTES, 0, 8, 0}},
      {"VB", {22, TYPE_VARBYTES, 0, 8, 0}},
      {"N5", {23, TYPE_ZSTRING, 0, 6, 0}},
  };
  return fields;
}

// Field callback of the tests. It ignores the client, so a test may pass a null client, a query or
// a cursor without affecting how fields resolve.
bool LookUpField(TExpContext*, TExpToken* token) {
  const auto it = Fields().find(testing::UpperName(token->FFieldName));
  // An unknown name leaves the node untouched; the verifier turns the false into "Expected column
  // name", as the Zzz cases expect.
  if (it == Fields().end()) return false;
  token->FFieldNumber = it->second.Number;
  token->FDataType = it->second.DataType;
  token->FSubType = it->second.SubType;
  token->SetDataSize(it->second.DataSize);
  token->FDataDecimals = it->second.Decimals;
  return true;
}

// Shared by the helpers as their default. The case texts use aggregates, COUNT(*) and ?
// placeholders, which the parser has to let through before the verifier can see them.
constexpr TParseOptions kSQL = {pmAllowExtPredicates, pmAllowAggregates, pmAllowAllFields,
                                pmAllowParameters};

// Gives a verifier the error settings the tests compare against: the code is checked in the error
// table, and the context becomes the " in filter expression" ending of each message. It can be
// called again on the same verifier to swap the client.
void SetUpVerifier(TExpressionVerifier& verifier, TExpContext* client = nullptr) {
  verifier.FErrorCode = NORVIK_INVALIDFILTER;
  verifier.FErrorTableName = "Customer";
  verifier.FErrorContext = "filter expression";
  verifier.SetFieldCallback(client, LookUpField);
}

// Parses and verifies text that is expected to be valid and hands the tree to the caller. The
// verifier is local and gone on return, so callers inspect only the tree. An error is not caught
// here and therefore fails the test that called it.
TExpTree Verified(const std::string& text, TParseOptions options = kSQL, bool transform = true,
                  bool allowUnknown = true, TCustomFunctionHost* functions = nullptr) {
  // The custom functions go to the parser as well as the verifier: the first must recognise the
  // call, the second checks its arguments.
  TExpTree tree = testing::ParseFilterText(text, options, functions);
  TExpressionVerifier verifier(nullptr);
  SetUpVerifier(verifier);
  verifier.FCustomFunctions = functions;
  verifier.VerifyExpression(tree.get(), transform, allowUnknown);
  return tree;
}

// Counterpart of Verified for texts that may fail: returns the caught error, whose Raised is false
// when verification succeeds.
testing::TCaughtError VerifyError(const std::string& text, TParseOptions options = kSQL,
                                  bool allowUnknown = true,
                                  TCustomFunctionHost* functions = nullptr) {
  // Parsing stays outside CatchError, so a text the parser rejects is not mistaken for a type
  // error.
  TExpTree tree = testing::ParseFilterText(text, options, functions);
  TExpressionVerifier verifier(nullptr);
  SetUpVerifier(verifier);
  verifier.FCustomFunctions = functions;
  return testing::CatchError([&] { verifier.VerifyExpression(tree.get(), true, allowUnknown); });
}

// Covers where a bare value counts as a condition: at the root and as an operand of NOT, AND or
// OR. A value result such as Active inside IF stays as it is while the IF itself is wrapped, an
// existing comparison is left alone, and LENGTH(N) is not wrapped although its result is an
// integer, unlike COALESCE(S, 1).
TEST(ExpressionVerifier, LoneBooleanConditionsBecomeComparisonsWithTrue) {
  struct Case {
    const char* Text;
    // Expected tree in DescribeTree's prefix notation, for example EQ(Active,TRUE) for a
    // comparison whose left operand is the field.
    const char* Shape;
  } cases[] = {
      {"Active", "EQ(Active,TRUE)"},
      {"A", "EQ(A,TRUE)"},
      {"NOT Active AND A > 1", "AND(NOT(EQ(Active,TRUE)),GT(A,1))"},
      {"Active OR W", "OR(EQ(Active,TRUE),EQ(W,TRUE))"},
      {"TRUE", "EQ(TRUE,TRUE)"},
      {"LENGTH(N)", "LENGTH(N)"},
      {"CAST(A AS BOOLEAN)", "EQ(CAST(A),TRUE)"},
      {"TEXTSEARCH('x' IN M)", "EQ(TEXTSEARCH('x',M),TRUE)"},
      {"IF(A > 1, Active, FALSE)", "EQ(IF(GT(A,1),Active,FALSE),TRUE)"},
      {"COALESCE(S, 1)", "EQ(COALESCE(S,1),TRUE)"},
      {"Active = FALSE", "EQ(Active,FALSE)"},
      {"UPPER(N) = 'X' AND L", "AND(EQ(UPPER(N),'X'),EQ(L,TRUE))"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Text);
    TExpTree tree = Verified(c.Text);
    EXPECT_EQ(DescribeTree(tree.get()), c.Shape);
  }
  // The caller holds a pointer to the root, so the rewrite cannot replace that object. The root
  // node itself becomes the "=" and its former content moves to a new left child, which the next
  // checks follow.
  TExpTree rewritten = Verified("Active");
  EXPECT_EQ(rewritten->FDataType, TYPE_BOOL);
  EXPECT_EQ(rewritten->GetDataSize(), 2);
  EXPECT_EQ(rewritten->FTokenLiteral, "=");
  EXPECT_EQ(BuildExpressionLiteral(rewritten.get()), "Active = TRUE");
  EXPECT_EQ(rewritten->FLeftExpToken->FUpperExpToken, rewritten.get());
  // The field's resolved number has to travel with the moved content; 9 is ACTIVE's number in the
  // field table.
  EXPECT_EQ(rewritten->FLeftExpToken->FFieldNumber, 9);
  // The added TRUE constant is stored as a boolean whose first byte is 1.
  EXPECT_EQ(rewritten->FRightExpToken->GetValue()[0], 1);
  EXPECT_EQ(rewritten->FRightExpToken->FDataType, TYPE_BOOL);
  // Without the option nothing is rewritten.
  EXPECT_EQ(DescribeTree(Verified("Active", kSQL, false).get()), "Active");
  // A rewritten function's arguments get the moved node as their parent.
  TExpTree cast = Verified("CAST(A AS BOOLEAN)");
  // The argument A was first linked to the root object, which is now the "=". Its parent link must
  // be redirected to the moved CAST, otherwise walking upward from A would skip the call.
  const TExpToken* moved = cast->FLeftExpToken;
  EXPECT_EQ(moved->GetArgumentExpToken(0)->FUpperExpToken, moved);
}

// Expected type, subtype, size and decimals of the root after verification. The size is in the
// same units as in FieldSpec, so string results include the extra one.
struct ResultCase {
  const char* Text;
  uint8_t DataType;
  uint8_t SubType;
  int32_t DataSize;
  uint8_t Decimals;
};

// Verifies each case's text (lone booleans kept) and expects its root's type and size.
void ExpectResults(std::span<const ResultCase> cases, TCustomFunctionHost* functions = nullptr) {
  for (const ResultCase& c : cases) {
    SCOPED_TRACE(c.Text);
    // The rewrite is switched off because it would put a boolean "=" of size 2 at the root, hiding
    // the type of an integer or boolean expression such as A * 2.
    TExpTree tree = Verified(c.Text, kSQL, false, true, functions);
    EXPECT_EQ(tree->FDataType, c.DataType);
    EXPECT_EQ(tree->FSubType, c.SubType);
    EXPECT_EQ(tree->GetDataSize(), c.DataSize);
    EXPECT_EQ(tree->FDataDecimals, c.Decimals);
  }
}

// Covers the result rules of unary, arithmetic, concatenation and comparison operators.
// Comparisons and predicates give a boolean of size 2, whatever their operands.
TEST(ExpressionVerifier, OperatorsGiveTheirResultTypesAndSizes) {
  // Concatenation adds the sizes and takes one off: N + N is 21 + 21 - 1 = 41, N || 'abc' is 21 +
  // 4 - 1 = 24, N + M is 21 + 8 - 1 = 28 and a memo. Integers widen, so S + W gives INT32 and A +
  // L gives INT64, while A / 2 is a float. BCD results take the larger number of decimals, 4 for C
  // + C4. Two dates subtract to an integer, but a timestamp minus a date, time or timestamp gives
  // a float. An untyped NULL operand leaves NULL + 1 without type or size.
  const ResultCase cases[] = {
      {"D - D", TYPE_INT32, 0, 4, 0},
      {"D + 1", TYPE_DATE, 0, 4, 0},
      {"1 + D", TYPE_DATE, 0, 4, 0},
      {"D - 1", TYPE_DATE, 0, 4, 0},
      {"T + 1000", TYPE_TIME, 0, 4, 0},
      {"T - T", TYPE_INT32, 0, 4, 0},
      {"TS + 1", TYPE_TIMESTAMP, 0, 8, 0},
      {"TS - D", TYPE_FLOAT, 0, 8, 0},
      {"TS - T", TYPE_FLOAT, 0, 8, 0},
      {"TS - TS", TYPE_FLOAT, 0, 8, 0},
      {"L + TS", TYPE_TIMESTAMP, 0, 8, 0},
      {"A / 2", TYPE_FLOAT, 0, 8, 0},
      {"A * 2", TYPE_INT32, 0, 4, 0},
      {"S + W", TYPE_INT32, 0, 4, 0},
      {"A + L", TYPE_INT64, 0, 8, 0},
      {"A + F", TYPE_FLOAT, 0, 8, 0},
      {"A + C", TYPE_BCD, 0, 34, 2},
      {"C + C4", TYPE_BCD, 0, 34, 4},
      {"C / A", TYPE_BCD, 0, 34, 2},
      {"C / F", TYPE_FLOAT, 0, 8, 0},
      {"MO * 2", TYPE_FLOAT, SUBTYPE_MONEY, 8, 0},
      {"A MOD 2", TYPE_INT32, 0, 4, 0},
      {"L MOD S", TYPE_INT64, 0, 8, 0},
      {"N + N", TYPE_ZSTRING, 0, 41, 0},
      {"N || 'abc'", TYPE_ZSTRING, 0, 24, 0},
      {"N + M", TYPE_BLOB, SUBTYPE_MEMO, 28, 0},
      {"M + M", TYPE_BLOB, SUBTYPE_MEMO, 15, 0},
      {"-A", TYPE_INT32, 0, 4, 0},
      {"-C", TYPE_BCD, 0, 34, 2},
      {"+AI", TYPE_INT32, SUBTYPE_AUTOINC, 4, 0},
      {"NOT Active", TYPE_BOOL, 0, 2, 0},
      {"A = 1", TYPE_BOOL, 0, 2, 0},
      {"N <> FX", TYPE_BOOL, 0, 2, 0},
      {"N > G", TYPE_BOOL, 0, 2, 0},
      {"Active = A", TYPE_BOOL, 0, 2, 0},
      {"A = Active", TYPE_BOOL, 0, 2, 0},
      {"BY = VB", TYPE_BOOL, 0, 2, 0},
      {"BY > 1", TYPE_BOOL, 0, 2, 0},
      {"D = TS", TYPE_BOOL, 0, 2, 0},
      {"A IN (1, 2.5, L)", TYPE_BOOL, 0, 2, 0},
      {"N LIKE 'a%' ESCAPE '!'", TYPE_BOOL, 0, 2, 0},
      {"M LIKE 'a%'", TYPE_BOOL, 0, 2, 0},
      {"D BETWEEN '2024-01-01' AND TS", TYPE_BOOL, 0, 2, 0},
      {"NULL = NULL", TYPE_BOOL, 0, 2, 0},
      {"NULL + 1", TYPE_UNKNOWN, 0, 0, 0},
      {"A IS NULL", TYPE_BOOL, 0, 2, 0},
  };
  ExpectResults(cases);
}

// Covers the result rules of aggregates, string, numeric and date functions, conditionals and one
// custom function.
TEST(ExpressionVerifier, FunctionsGiveTheirResultTypesAndSizes) {
  testing::TFakeCustomFunctions functions;
  // The first parameter is a float, yet the Tax(A, N) case passes an integer field; the result
  // takes the type and subtype registered here.
  functions.AddFunction("Tax", TYPE_FLOAT, SUBTYPE_MONEY, {{TYPE_FLOAT, 0}, {TYPE_ZSTRING, 0}});
  // REPEAT with a constant count multiplies the length: 20 * 3 + 1 = 61, and a count of 0 leaves
  // 1. With a field as count the size cannot be worked out, so N's 21 stays. SUBSTRING and LEFT
  // also keep the source size. Conditionals take the larger of their results in either order, 21
  // for N and 'abc'. IFNULL(N, 'x', 'yy') has size 3 because N is only tested and 'yy' needs 2 +
  // 1. SUM widens INT32 to INT64 and INT16 to INT32, and MAX(AI) drops the AUTOINC subtype that
  // +AI keeps.
  const ResultCase cases[] = {
      {"SUM(A)", TYPE_INT64, 0, 8, 0},
      {"SUM(S)", TYPE_INT32, 0, 4, 0},
      {"RUNSUM(W)", TYPE_INT32, 0, 4, 0},
      {"SUM(C)", TYPE_BCD, 0, 34, 2},
      {"SUM(NULL)", TYPE_FLOAT, 0, 8, 0},
      {"AVG(F)", TYPE_FLOAT, 0, 8, 0},
      {"AVG(D)", TYPE_DATE, 0, 4, 0},
      {"COUNT(*)", TYPE_INT32, 0, 4, 0},
      {"MIN(N)", TYPE_ZSTRING, 0, 21, 0},
      {"MAX(AI)", TYPE_INT32, 0, 4, 0},
      {"MAX(NULL)", TYPE_FLOAT, 0, 8, 0},
      {"STDDEV(A)", TYPE_FLOAT, 0, 8, 0},
      {"LIST(N, ',')", TYPE_BLOB, SUBTYPE_MEMO, 0, 0},
      {"UPPER(N)", TYPE_ZSTRING, 0, 21, 0},
      {"LOWER(M)", TYPE_BLOB, SUBTYPE_MEMO, 8, 0},
      {"UPPER(FX)", TYPE_ZSTRING, SUBTYPE_FIXED, 11, 0},
      {"SUBSTRING(N FROM 2 FOR 3)", TYPE_ZSTRING, 0, 21, 0},
      {"LEFT(N, 2)", TYPE_ZSTRING, 0, 21, 0},
      {"RIGHT(M, 2)", TYPE_BLOB, SUBTYPE_MEMO, 8, 0},
      {"REPEAT(N, 3)", TYPE_ZSTRING, 0, 61, 0},
      {"REPEAT(N, 0)", TYPE_ZSTRING, 0, 1, 0},
      {"REPEAT(N, A)", TYPE_ZSTRING, 0, 21, 0},
      {"REPLACE('a', 'bb', N)", TYPE_ZSTRING, 0, 21, 0},
      {"POS('a', N)", TYPE_INT32, 0, 4, 0},
      {"OCCURS('a' IN M)", TYPE_INT32, 0, 4, 0},
      {"TRIM(BOTH ' ' FROM N)", TYPE_ZSTRING, 0, 21, 0},
      {"LTRIM(M)", TYPE_BLOB, SUBTYPE_MEMO, 8, 0},
      {"LENGTH(N)", TYPE_INT32, 0, 4, 0},
      {"CONCAT(N, 'ab')", TYPE_ZSTRING, 0, 23, 0},
      {"CONCAT(N WITH M)", TYPE_BLOB, SUBTYPE_MEMO, 28, 0},
      {"EXTRACT(YEAR FROM D)", TYPE_INT32, 0, 4, 0},
      {"EXTRACT(HOUR FROM '10:30')", TYPE_INT32, 0, 4, 0},
      {"YEARSFROMMSECS(L)", TYPE_INT32, 0, 4, 0},
      {"ABS(C)", TYPE_BCD, 0, 34, 2},
      {"ROUND(F, 2)", TYPE_FLOAT, 0, 8, 0},
      {"TRUNCATE(MO)", TYPE_FLOAT, SUBTYPE_MONEY, 8, 0},
      {"MOD(A, 3)", TYPE_INT32, 0, 4, 0},
      {"MOD(L, 3)", TYPE_INT64, 0, 8, 0},
      {"SQRT(A)", TYPE_FLOAT, 0, 8, 0},
      {"ATAN2(A, F)", TYPE_FLOAT, 0, 8, 0},
      {"POWER(2 TO 10)", TYPE_FLOAT, 0, 8, 0},
      {"CEILING(F)", TYPE_INT64, 0, 8, 0},
      {"FLOOR(C)", TYPE_INT64, 0, 8, 0},
      {"PI()", TYPE_FLOAT, 0, 8, 0},
      {"RAND(10)", TYPE_FLOAT, 0, 8, 0},
      {"SIGN(F)", TYPE_INT32, 0, 4, 0},
      {"TEXTOCCURS('x' IN M)", TYPE_INT32, 0, 4, 0},
      {"LASTAUTOINC('Orders')", TYPE_INT32, 0, 4, 0},
      {"IDENT_CURRENT('Orders')", TYPE_INT32, 0, 4, 0},
      {"CURRENT_DATE", TYPE_DATE, 0, 4, 0},
      {"CURRENT_TIME", TYPE_TIME, 0, 4, 0},
      {"CURRENT_TIMESTAMP", TYPE_TIMESTAMP, 0, 8, 0},
      {"CURRENT_GUID", TYPE_ZSTRING, 0, 39, 0},
      {"IF(A > 1, N, 'abc')", TYPE_ZSTRING, 0, 21, 0},
      {"IF(A > 1, 'abc', N)", TYPE_ZSTRING, 0, 21, 0},
      {"IF(A > 1, A, C)", TYPE_BCD, 0, 34, 2},
      {"IFNULL(N, 'x', 'yy')", TYPE_ZSTRING, 0, 3, 0},
      {"COALESCE(NULL, S, A)", TYPE_INT32, 0, 4, 0},
      {"NULLIF(A, 0)", TYPE_INT32, 0, 4, 0},
      {"CASE A WHEN 1 THEN 'x' ELSE N END", TYPE_ZSTRING, 0, 21, 0},
      {"CASE WHEN A > 1 THEN F END", TYPE_FLOAT, 0, 8, 0},
      {"Tax(A, N)", TYPE_FLOAT, SUBTYPE_MONEY, 8, 0},
  };
  ExpectResults(cases, &functions);
}

// Covers the size a CAST gets from its target type and the source types each target accepts.
TEST(ExpressionVerifier, CastTargetsGetTheirSizesAndSources) {
  // Character targets get the length plus one, 11 for VARCHAR(10) and 513 for CHAR(512), while
  // BYTES(4) gets exactly 4. DECIMAL(10,4) takes its decimals from the scale, and plain DECIMAL
  // has 0. The memo made from D has size 4, the same as its source. A NULL source is accepted.
  const ResultCase cases[] = {
      {"CAST(A AS VARCHAR(10))", TYPE_ZSTRING, 0, 11, 0},
      {"CAST(A AS CHAR(512))", TYPE_ZSTRING, SUBTYPE_FIXED, 513, 0},
      {"CAST(A AS GUID)", TYPE_ZSTRING, SUBTYPE_GUID, 39, 0},
      {"CAST(N AS DATE)", TYPE_DATE, 0, 4, 0},
      {"CAST(TS AS TIME)", TYPE_TIME, 0, 4, 0},
      {"CAST(D AS TIMESTAMP)", TYPE_TIMESTAMP, 0, 8, 0},
      {"CAST(N AS INTEGER)", TYPE_INT32, 0, 4, 0},
      {"CAST(F AS SMALLINT)", TYPE_INT16, 0, 2, 0},
      {"CAST(Active AS WORD)", TYPE_UINT16, 0, 2, 0},
      {"CAST(BY AS LARGEINT)", TYPE_INT64, 0, 8, 0},
      {"CAST(MO AS FLOAT)", TYPE_FLOAT, 0, 8, 0},
      {"CAST(A AS MONEY)", TYPE_FLOAT, SUBTYPE_MONEY, 8, 0},
      {"CAST(A AS DECIMAL(10,4))", TYPE_BCD, 0, 34, 4},
      {"CAST(A AS DECIMAL)", TYPE_BCD, 0, 34, 0},
      {"CAST(A AS BOOLEAN)", TYPE_BOOL, 0, 2, 0},
      {"CAST(D AS MEMO)", TYPE_BLOB, SUBTYPE_MEMO, 4, 0},
      {"CAST(A AS BYTES(4))", TYPE_BYTES, 0, 4, 0},
      {"CAST(TS AS VARBYTES(8))", TYPE_VARBYTES, 0, 8, 0},
      {"CAST(NULL AS DATE)", TYPE_DATE, 0, 4, 0},
      {"CAST(FX AS INTEGER)", TYPE_INT32, 0, 4, 0},
  };
  ExpectResults(cases);
  // The target type is an argument node of the call, so the rebuilt text separates it with a comma
  // instead of AS, and its length argument is still there after sizing.
  TExpTree cast = Verified("CAST(A AS VARCHAR(10))", kSQL, false);
  EXPECT_EQ(BuildExpressionLiteral(cast.get()), "CAST(A,VARCHAR(10))");
}

// Column definitions of the SQL processor: a type node read by ParseDataTypeExpression.
TEST(ExpressionVerifier, TypeNodesOfColumnDefinitionsGetTheirSizes) {
  // The lengths sit on both sides of each limit: WIDECHAR takes 256 and refuses 257, VARCHAR takes
  // 512 and refuses 513, and a length of 0 is refused.
  struct Case {
    const char* Type;
    int32_t DataSize;  // 0: the length error
    uint8_t Decimals;
  } cases[] = {
      {"WIDECHAR(256)", 257, 0},
      {"WIDECHAR(257)", 0, 0},
      {"VARCHAR(512)", 513, 0},
      {"VARCHAR(513)", 0, 0},
      {"CHAR(1)", 2, 0},
      {"GUID", 39, 0},
      {"BYTES(512)", 512, 0},
      {"VARBYTES(0)", 0, 0},
      {"NUMERIC(20, 3)", 34, 3},
      {"DECIMAL", 34, 0},
      {"MEMO", 0, 0},
      {"TIMESTAMP", 8, 0},
      {"WORD", 2, 0},
      {"AUTOINC", 4, 0},
      {"LARGEINT", 8, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Type);
    TExpressionParser parser(nullptr);
    testing::SetUpFilterParser(parser, c.Type);
    // Stands in for a column definition: a field node made by hand, whose type and arguments
    // ParseDataTypeExpression then fills in. No field is looked up, since VerifyDataTypeToken is
    // called directly and VerifyExpression never runs.
    TExpTree type(new TExpToken);
    type->FTokenType = etFIELD;
    type->FTokenLiteral = "Col";
    // Set by hand because no parser positioned this node, and verification errors report a line
    // and column.
    type->FLine = 1;
    type->FColumn = 1;
    parser.ParseDataTypeExpression(type.get(), {}, false);
    TExpressionVerifier verifier(nullptr);
    SetUpVerifier(verifier);
    const testing::TCaughtError error =
        testing::CatchError([&] { verifier.VerifyDataTypeToken(type.get()); });
    // A DataSize of 0 marks an expected error, except for MEMO, which really has size 0. The blob
    // test sends it on to the success checks below.
    if (c.DataSize == 0 && type->FDataType != TYPE_BLOB) {
      EXPECT_EQ(error.Message,
                "Length argument must be greater than 0 and less than or equal to 512 in filter "
                "expression");
      continue;
    }
    EXPECT_FALSE(error.Raised) << error.Message;
    // For instance, NUMERIC(20, 3) must give size 34 and 3 decimals: the precision does not change
    // the size, the scale sets the decimals.
    EXPECT_EQ(type->GetDataSize(), c.DataSize);
    EXPECT_EQ(type->FDataDecimals, c.Decimals);
  }
}

// A text that must fail, with the error it must give. Column counts from 1 within Text.
struct ErrorCase {
  const char* Text;
  const char* Message;  // without " in filter expression"
  int32_t Column;
};

// Checks both the list of accepted types in a message and the node that gets the blame, so a
// change to a type set or to the order of checks shows up here.
TEST(ExpressionVerifier, RaisesTypeErrorsAtTheOffendingNode) {
  // The left operand is checked against the operator first, the right one against what the left
  // allows: Active > 1 is blamed on column 1, A > Active on column 5. A string that is no valid
  // date, like '2024-02-30', stays a string and fails the date check. Length errors point at the
  // CAST in column 1, scale errors at the scale itself in column 22. A length must be a constant,
  // so the integer field L is refused. When the results of IF are all NULL or ?, the error points
  // at the first result, column 11, not at the condition.
  const ErrorCase cases[] = {
      {"N = 5",
       "Expected NULL, FixedChar, GUID, String, Memo, or BLOB expression but instead "
       "found 5",
       5},
      {"D = '2024-02-30'",
       "Expected NULL, Date, Time, or Timestamp expression but instead found "
       "'2024-02-30'",
       5},
      {"D + D",
       "Expected NULL, SmallInt, Word, AutoInc, Integer, or LargeInt expression but "
       "instead found D",
       5},
      {"A MOD 2.5",
       "Expected NULL, SmallInt, Word, AutoInc, Integer, or LargeInt expression but "
       "instead found 2.5",
       7},
      {"B = N", "Expected NULL expression but instead found N", 5},
      {"Zzz = 1", "Expected column name but instead found Zzz", 1},
      {"CAST(A AS VARCHAR(0))",
       "Length argument must be greater than 0 and less than or equal "
       "to 512",
       1},
      // WIDECHAR is no CAST target: the target's subtype must be one the types admit.
      {"CAST(A AS WIDECHAR(30))",
       "Expected NULL, FixedChar, GUID, String, Bytes, VarBytes, "
       "Boolean, SmallInt, Word, AutoInc, Integer, LargeInt, Currency, "
       "Float, BCD, Date, Time, Timestamp, Memo, Graphic, or BLOB "
       "expression but instead found CAST",
       1},
      {"CAST(A AS BYTES(513))",
       "Length argument must be greater than 0 and less than or equal "
       "to 512",
       1},
      {"CAST(A AS DECIMAL(10,5))",
       "Scale argument must be an integer less than or equal to 4 but "
       "greater than or equal to 0",
       22},
      {"CAST(A AS DECIMAL(10,'x'))",
       "Expected NULL, SmallInt, Word, AutoInc, Integer, or "
       "LargeInt expression but instead found 'x'",
       22},
      {"CAST(A AS VARCHAR(L))",
       "Expected NULL, SmallInt, Word, AutoInc, Integer, or LargeInt "
       "expression but instead found L",
       19},
      {"CAST(A AS DATE)",
       "Expected NULL, FixedChar, String, Bytes, VarBytes, Date, or Timestamp "
       "expression but instead found A",
       6},
      {"CAST(D AS INTEGER)",
       "Expected NULL, FixedChar, String, Bytes, VarBytes, Boolean, "
       "SmallInt, Word, AutoInc, Integer, LargeInt, Currency, Float, or BCD "
       "expression but instead found D",
       6},
      {"CAST(A AS TIME)",
       "Expected NULL, FixedChar, String, Bytes, VarBytes, Time, or Timestamp "
       "expression but instead found A",
       6},
      {"COALESCE(NULL, NULL)",
       "At least one of the COALESCE expression arguments must be a "
       "non-NULL value",
       10},
      {"IF(A > 1, NULL, ?)", "At least one of the IF expression arguments must be a non-NULL value",
       11},
      {"NULLIF('', '')",
       "At least one of the NULLIF expression arguments must be a non-NULL "
       "value",
       8},
      {"CASE A WHEN 1 THEN NULL END",
       "At least one of the CASE..THEN expression arguments must be "
       "a non-NULL value",
       20},
      {"IF(A > 1, N, 5)",
       "Expected NULL, FixedChar, GUID, String, Memo, or BLOB expression but "
       "instead found 5",
       14},
      {"NOT N", "Expected NULL, Boolean expression but instead found N", 5},
      {"-N",
       "Expected NULL, SmallInt, Word, AutoInc, Integer, LargeInt, Currency, Float, or BCD "
       "expression but instead found N",
       2},
      {"A > Active",
       "Expected NULL, SmallInt, Word, AutoInc, Integer, LargeInt, Currency, Float, "
       "or BCD expression but instead found Active",
       5},
      {"Active > 1",
       "Expected NULL, FixedChar, GUID, String, Bytes, VarBytes, SmallInt, Word, "
       "AutoInc, Integer, LargeInt, Currency, Float, BCD, Date, Time, Timestamp, "
       "Memo, or BLOB expression but instead found Active",
       1},
      {"GR > GR",
       "Expected NULL, FixedChar, GUID, String, Bytes, VarBytes, SmallInt, Word, "
       "AutoInc, Integer, LargeInt, Currency, Float, BCD, Date, Time, Timestamp, Memo, "
       "or BLOB expression but instead found GR",
       1},
      {"WC = N",
       "Expected NULL, FixedChar, GUID, String, Bytes, VarBytes, Boolean, SmallInt, "
       "Word, AutoInc, Integer, LargeInt, Currency, Float, BCD, Date, Time, Timestamp, "
       "Memo, Graphic, or BLOB expression but instead found WC",
       1},
      {"N = WC", "Expected NULL, FixedChar, GUID, or String expression but instead found WC", 5},
      {"BY = N", "Expected NULL, Bytes, or VarBytes expression but instead found N", 6},
      {"T = D", "Expected NULL, Time expression but instead found D", 5},
      {"N LIKE 5", "Expected NULL, FixedChar, GUID, String, or Memo expression but instead found 5",
       8},
      {"UPPER(A)", "Expected NULL, FixedChar, GUID, String, or Memo expression but instead found A",
       7},
      {"SUBSTRING(N, 'x')",
       "Expected NULL, SmallInt, Word, AutoInc, Integer, or LargeInt "
       "expression but instead found 'x'",
       14},
      {"SUM(N)",
       "Expected NULL, SmallInt, Word, AutoInc, Integer, LargeInt, Currency, Float, or "
       "BCD expression but instead found N",
       5},
      {"MIN(Active)",
       "Expected NULL, FixedChar, GUID, String, SmallInt, Word, AutoInc, Integer, "
       "LargeInt, Currency, Float, BCD, Date, Time, or Timestamp expression but "
       "instead found Active",
       5},
      {"EXTRACT(YEAR FROM 'x')",
       "Expected NULL, Date, Time, or Timestamp expression but instead "
       "found 'x'",
       19},
      {"EXTRACT(YEAR FROM N)",
       "Expected NULL, Date, Time, or Timestamp expression but instead "
       "found N",
       19},
      {"TEXTSEARCH('x' IN 'y')", "Expected column name but instead found 'y'", 19},
      {"LASTAUTOINC(N)", "Expected constant value but instead found N", 13},
      {"A IN (1, 'x')",
       "Expected NULL, Boolean, SmallInt, Word, AutoInc, Integer, LargeInt, "
       "Currency, Float, or BCD expression but instead found 'x'",
       10},
      {"D BETWEEN '2024-01-01' AND 'x'",
       "Expected NULL, Date, Time, or Timestamp expression but "
       "instead found 'x'",
       28},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.Text);
    testing::TCaughtError error = VerifyError(c.Text);
    // The remaining checks mean nothing without an error, so a case that verifies cleanly ends the
    // whole test here; later cases then do not run.
    ASSERT_TRUE(error.Raised);
    EXPECT_EQ(error.Code, NORVIK_INVALIDFILTER);
    // The table leaves out the ending that comes from FErrorContext, so it is added back for the
    // comparison.
    EXPECT_EQ(error.Message, std::string(c.Message) + " in filter expression");
    EXPECT_EQ(error.Column, c.Column);
  }
}

// Accepting side of the error table above. Operand order matters: N = B passes here although B = N
// raises there, because the right operand's allowed types depend on the left one.
TEST(ExpressionVerifier, AcceptsWhatTheTypeRulesAllow) {
  // Also covers sets of mixed numeric types in IN, booleans compared with integers in both orders,
  // date arithmetic feeding a date comparison, and integer or boolean fields used directly as the
  // condition of CASE and IF.
  for (const char* text : {"N = B",
                           "N = M",
                           "M = N",
                           "M = 'x'",
                           "N > 'x'",
                           "FX = N",
                           "G = N",
                           "Active = 1",
                           "A = Active",
                           "S = 2.5",
                           "C > F",
                           "D > TS",
                           "TS = D",
                           "T < '10:00'",
                           "BY = VB",
                           "N + M = M",
                           "D - 1 = D",
                           "L + D > D",
                           "A + 1 > 2",
                           "N LIKE M",
                           "M LIKE 'x%'",
                           "A IN (S, W, L, F, C)",
                           "D IN ('2024-01-01', TS)",
                           "NULL = A",
                           "? = A",
                           "IF(Active THEN 1 ELSE 2) = 1",
                           "CASE WHEN A THEN 1 END = 1"}) {
    SCOPED_TRACE(text);
    // The streamed message is evaluated only when the check fails; it then parses and verifies the
    // text a second time, on a fresh tree.
    EXPECT_FALSE(VerifyError(text).Raised) << VerifyError(text).Message;
  }
}

// A ? has no type until a value is bound, so AllowUnknownTypes decides whether it may stand as an
// operand.
TEST(ExpressionVerifier, UntypedOperandsPassOnlyWhenAllowed) {
  EXPECT_FALSE(VerifyError("? = A", kSQL, true).Raised);
  // With untyped operands refused, the left operand is reported against the full set a comparison
  // with "=" accepts, not against the type of A on the other side.
  EXPECT_EQ(VerifyError("? = A", kSQL, false).Message,
            "Expected NULL, FixedChar, GUID, String, Bytes, VarBytes, Boolean, SmallInt, Word, "
            "AutoInc, Integer, LargeInt, Currency, Float, BCD, Date, Time, Timestamp, Memo, "
            "Graphic, or BLOB expression but instead found ? in filter expression");
  // The same rule has to hold on the right, which is checked separately from the left.
  EXPECT_FALSE(VerifyError("A = ?", kSQL, true).Raised);
  EXPECT_TRUE(VerifyError("A = ?", kSQL, false).Raised);
}

// Checks that a string constant is rewritten to the binary form of the date or time it is compared
// with, so the types and the stored values are both examined.
TEST(ExpressionVerifier, DateAndTimeConstantsAreConvertedToTheTypeTheyMeet) {
  TExpTree date = Verified("D = '2024-02-03'");
  const TExpToken* constant = date->FRightExpToken;
  EXPECT_EQ(date->FDataType, TYPE_BOOL);
  EXPECT_EQ(constant->FDataType, TYPE_DATE);
  // The constant's size shrinks as well: the text of 10 characters gives way to a 4-byte day
  // number.
  EXPECT_EQ(constant->GetDataSize(), 4);
  // Dates are stored as a count of days in which 1 January of year 1 is day 1. 1 January 2024 is
  // day 738886, and 33 days later gives 738919.
  EXPECT_EQ(LoadNative<int32_t>(constant->GetValue()), 738919);

  // The constant is on the left here, so conversion has to work from either side of a comparison.
  TExpTree reversed = Verified("'2024-02-03' < D");
  EXPECT_EQ(reversed->FLeftExpToken->FDataType, TYPE_DATE);

  TExpTree time = Verified("T >= '10:30'");
  // Times are milliseconds since midnight: 10:30 is 630 minutes, and 630 * 60000 = 37800000.
  EXPECT_EQ(LoadNative<int32_t>(time->FRightExpToken->GetValue()), (10 * 60 + 30) * 60000);

  TExpTree stamp = Verified("TS = '2024-02-03 10:30'");
  EXPECT_EQ(stamp->FRightExpToken->GetDataSize(), 8);
  // Timestamps are a double holding the day number times the 86400000 milliseconds of a day, plus
  // the time of day: 63842601600000 + 37800000 = 63842639400000.
  EXPECT_DOUBLE_EQ(LoadNative<double>(stamp->FRightExpToken->GetValue()),
                   738919.0 * 86400000.0 + (10 * 60 + 30) * 60000.0);

  // EXTRACT has no second operand to supply a type, so the form of the text decides: a time alone
  // becomes TIME, a date alone DATE, and both together TIMESTAMP. The two YEAR cases below show
  // that the extracted part does not decide it.
  TExpTree extract = Verified("EXTRACT(HOUR FROM '10:30') = 10");
  const TExpToken* argument = extract->FLeftExpToken->GetArgumentExpToken(0);
  EXPECT_EQ(argument->FDataType, TYPE_TIME);
  EXPECT_EQ(LoadNative<int32_t>(argument->GetValue()), (10 * 60 + 30) * 60000);
  TExpTree extractDate = Verified("EXTRACT(YEAR FROM '2024-02-03') = 2024");
  EXPECT_EQ(extractDate->FLeftExpToken->GetArgumentExpToken(0)->FDataType, TYPE_DATE);
  TExpTree extractStamp = Verified("EXTRACT(YEAR FROM '2024-02-03 10:30') = 2024");
  EXPECT_EQ(extractStamp->FLeftExpToken->GetArgumentExpToken(0)->FDataType, TYPE_TIMESTAMP);

  // Arguments of a conditional are matched like operands: the string takes the DATE type of the D
  // before it.
  TExpTree coalesce = Verified("COALESCE(D, '2024-02-03') = D");
  EXPECT_EQ(coalesce->FLeftExpToken->GetArgumentExpToken(1)->FDataType, TYPE_DATE);
}

// Parent links must be right for operands, function arguments and the arguments of extended
// operators alike, and the root must have none.
TEST(ExpressionVerifier, EveryVisitedNodeGetsItsParent) {
  TExpTree tree = Verified("UPPER(N) = 'X' OR A BETWEEN 1 AND 2");
  EXPECT_EQ(tree->FUpperExpToken, nullptr);
  const TExpToken* equal = tree->FLeftExpToken;
  EXPECT_EQ(equal->FUpperExpToken, tree.get());
  EXPECT_EQ(equal->FLeftExpToken->FUpperExpToken, equal);
  EXPECT_EQ(equal->FLeftExpToken->GetArgumentExpToken(0)->FUpperExpToken, equal->FLeftExpToken);
  // BETWEEN keeps its operands as arguments instead of left and right children; index 2 is the
  // upper bound.
  const TExpToken* between = tree->FRightExpToken;
  EXPECT_EQ(between->GetArgumentExpToken(2)->FUpperExpToken, between);
}

// Verification appends a third argument to a NULLIF written with two, so code that counts
// arguments sees a different number before and after.
TEST(ExpressionVerifier, NullIfGetsItsWorkingNode) {
  TExpTree tree = Verified("NULLIF(A, 0) = 1");
  const TExpToken* nullIf = tree->FLeftExpToken;
  // Asserted, not just expected, because the next lines read the argument at index 2.
  ASSERT_EQ(nullIf->GetArgumentCount(), 3);
  // The added node has the type and size that comparisons get, boolean and 2.
  EXPECT_EQ(nullIf->GetArgumentExpToken(2)->FDataType, TYPE_BOOL);
  EXPECT_EQ(nullIf->GetArgumentExpToken(2)->GetDataSize(), 2);
  // The extra argument must not show up in the rebuilt text.
  EXPECT_EQ(BuildExpressionLiteral(tree.get()), "NULLIF(A,0) = 1");
}

// Covers argument checks against registered parameters, resolution of fields inside a call, and a
// verifier that has no custom functions.
TEST(ExpressionVerifier, CustomFunctionArgumentsAreCheckedAgainstTheirParameters) {
  testing::TFakeCustomFunctions functions;
  functions.AddFunction("Tax", TYPE_FLOAT, SUBTYPE_MONEY, {{TYPE_FLOAT, 0}, {TYPE_ZSTRING, 0}});
  functions.AddFunction("IsGood", TYPE_BOOL, 0, {{TYPE_DATE, 0}});
  // An integer field is good enough for a float parameter; the string N in the same place is
  // refused below, at column 5 where the argument starts.
  EXPECT_FALSE(VerifyError("Tax(A, N) > 1", kSQL, true, &functions).Raised);
  const testing::TCaughtError error = VerifyError("Tax(N, N) > 1", kSQL, true, &functions);
  EXPECT_EQ(error.Message,
            "Expected NULL, SmallInt, Word, AutoInc, Integer, LargeInt, Currency, Float, or BCD "
            "expression but instead found N in filter expression");
  EXPECT_EQ(error.Column, 5);
  EXPECT_EQ(VerifyError("Tax(A, Zzz) > 1", kSQL, true, &functions).Message,
            "Expected column name but instead found Zzz in filter expression");
  // A boolean result makes the call a lone condition like any other, so it is compared with TRUE.
  // DescribeTree prints CUSTOMFUNC instead of the registered name.
  TExpTree good = Verified("IsGood(D)", kSQL, true, true, &functions);
  EXPECT_EQ(DescribeTree(good.get()), "EQ(CUSTOMFUNC(D),TRUE)");
  // An engine that no longer knows the function leaves the parser's type; fields still resolve.
  TExpTree tree = testing::ParseFilterText("Tax(A, N)", kSQL, &functions);
  // FCustomFunctions stays null here even though the parser knew the function.
  TExpressionVerifier verifier(nullptr);
  SetUpVerifier(verifier);
  verifier.VerifyExpression(tree.get(), true, true);
  // The rewrite is on but does not touch the root, because a float is neither a boolean nor an
  // integer condition.
  EXPECT_EQ(tree->FDataType, TYPE_FLOAT);
  EXPECT_EQ(tree->GetArgumentExpToken(1)->FFieldNumber, 2);
}

// An SQL query as the verifier's client: LASTAUTOINC's table becomes an extra source table.
class TFakeQuery : public TExpContext {
 public:
  // Records each requested name and returns the same table every time, which stays owned by this
  // object; callers get a plain pointer.
  TExpContext* AddExtraSourceTable(const std::string& TableName) override {
    Tables.push_back(TableName);
    return &Table;
  }
  // Names in the order of the calls, so a test can check the order of the visits too.
  std::vector<std::string> Tables;
  TExpContext Table;
};

TEST(ExpressionVerifier, LastAutoIncNamesAnExtraSourceTableOfTheQuery) {
  // Declared before the tree because the verified nodes keep a pointer to query.Table.
  TFakeQuery query;
  TExpTree tree = testing::ParseFilterText("LASTAUTOINC('Orders') + IDENT_CURRENT('Items')", kSQL);
  TExpressionVerifier verifier(nullptr);
  SetUpVerifier(verifier, &query);
  verifier.VerifyExpression(tree.get(), false, true);
  // Both function names go through the query, and the left operand is visited before the right
  // one.
  EXPECT_EQ(query.Tables, (std::vector<std::string>{"Orders", "Items"}));
  EXPECT_EQ(tree->FLeftExpToken->FDataSource, &query.Table);
  // Verified with a cursor (not a query) as client, nothing is created.
  TExpContext cursor;
  TExpTree second = testing::ParseFilterText("LASTAUTOINC('Orders')", kSQL);
  // Reuses the verifier with another client; the settings made for the query are overwritten.
  SetUpVerifier(verifier, &cursor);
  verifier.VerifyExpression(second.get(), false, true);
  EXPECT_EQ(second->FDataSource, nullptr);
}

// Checks the wording that error messages are built from. NULL leads each type list, even for empty
// sets, and a single type follows it without "or", giving "NULL, Boolean expression".
TEST(ExpressionVerifier, ListsNameTheExpectedTypesAndKinds) {
  EXPECT_EQ(TExpressionVerifier::GetTypeLiterals({TYPE_DATE, TYPE_TIME, TYPE_TIMESTAMP}, {0}),
            "NULL, Date, Time, or Timestamp expression");
  EXPECT_EQ(TExpressionVerifier::GetTypeLiterals({TYPE_BOOL}, {0}), "NULL, Boolean expression");
  EXPECT_EQ(TExpressionVerifier::GetTypeLiterals({}, {}), "NULL expression");
  // The subtype set picks the name: TYPE_FLOAT with SUBTYPE_MONEY alone is listed as Currency and
  // not as Float.
  EXPECT_EQ(TExpressionVerifier::GetTypeLiterals({TYPE_FLOAT}, {SUBTYPE_MONEY}),
            "NULL, Currency expression");
  EXPECT_EQ(TExpressionVerifier::GetTokenTypeLiterals({etFIELD, etCONST}),
            "column name, or constant value");
  EXPECT_EQ(TExpressionVerifier::GetTokenTypeLiterals({etFIELD}), "column name");
  // A byte set keeps no insertion order, so the order of the names comes from the function and not
  // from this list.
  EXPECT_EQ(TExpressionVerifier::GetTokenTypeLiterals(
                {etUNARY, etBINARY, etCOMPARE, etEXTBINARY, etFUNC}),
            "unary operator, binary operator, compare operator, extended binary operator, or "
            "function name");
  // The root is the "+" operator, neither a field nor a constant, so calling the check directly on
  // the unverified tree must raise and quote "+".
  TExpTree tree = testing::ParseFilterText("1 + 2");
  TExpressionVerifier verifier(nullptr);
  SetUpVerifier(verifier);
  EXPECT_EQ(testing::CatchError([&] { verifier.CheckFieldConstantTokenType(tree.get()); }).Message,
            "Expected column name, or constant value but instead found + in filter expression");
}

TEST(ExpressionVerifier, GeneralErrorsReportTheLaterStartingOperand) {
  TExpTree tree = testing::ParseFilterText("A +\n  B");
  TExpressionVerifier verifier(nullptr);
  SetUpVerifier(verifier);
  const testing::TCaughtError error =
      testing::CatchError([&] { verifier.GeneralError(tree.get(), "Bad"); });
  EXPECT_EQ(error.Message, "Bad in filter expression");
  EXPECT_EQ(error.Line, 2);
  EXPECT_EQ(error.Column, 3);
}

// The recognisers look only at the shape of the tree, so the parsed trees are used unverified.
TEST(ExpressionVerifier, CaseInsensitiveAndTextSearchRecognisers) {
  TExpTree upper = testing::ParseFilterText("UPPER(N)");
  // The argument is a concatenation, so this counts as a case-insensitive call but not as a
  // case-insensitive field.
  TExpTree lower = testing::ParseFilterText("LOWER(N || 'x')");
  TExpTree search = testing::ParseFilterText("TEXTSEARCH('x' IN M)");
  EXPECT_TRUE(TExpressionVerifier::IsCaseInsensitiveToken(upper.get()));
  EXPECT_TRUE(TExpressionVerifier::IsCaseInsensitiveField(upper.get()));
  EXPECT_TRUE(TExpressionVerifier::IsCaseInsensitiveToken(lower.get()));
  EXPECT_FALSE(TExpressionVerifier::IsCaseInsensitiveField(lower.get()));
  EXPECT_FALSE(TExpressionVerifier::IsCaseInsensitiveToken(search.get()));
  EXPECT_TRUE(TExpressionVerifier::IsTextSearchFunc(search.get()));
}

// A constant count is checked while the result size is computed, before any evaluation.
TEST(ExpressionVerifier, RepeatCountsThatWouldOverflowTheSizeRaise) {
  // 20 characters times 2000000000 is 40000000000, far beyond what a 32-bit size can hold. The
  // second case needs only 4 * 5000000 + 1 = 20000001, which would fit, so it shows that a lower
  // limit applies as well.
  EXPECT_EQ(VerifyError("REPEAT(N, 2000000000) = 'x'").Message,
            "Repeat count argument is too large in filter expression");
  // Results beyond what evaluation would produce are refused before anything is allocated.
  EXPECT_EQ(VerifyError("REPEAT('abcd', 5000000) = 'x'").Message,
            "Repeat count argument is too large in filter expression");
}

// Verification recurses into operands, so its depth is capped and a tree beyond
// MAX_EXPRESSION_DEPTH gives an ordinary error instead of using up the stack.
TEST(ExpressionVerifier, TreesDeeperThanTheLimitRaise) {
  // Ten levels over the limit, taken from a helper instead of parsed text so that the verifier's
  // own check is the one being tested.
  TExpTree deep = testing::BuildDeepChain(MAX_EXPRESSION_DEPTH + 10);
  TExpressionVerifier verifier(nullptr);
  SetUpVerifier(verifier);
  EXPECT_EQ(
      testing::CatchError([&] { verifier.VerifyExpression(deep.get(), false, true); }).Message,
      "Expression nested too deeply in filter expression");
}

}  // namespace
}  // namespace norvik

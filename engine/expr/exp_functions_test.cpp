/*
 * Checks the function keywords by parsing short expressions and comparing the resulting trees,
 * node types and error messages with expected values. Two tables carry most of the cases: one
 * pairs a text with the shape, type and size of its node, the other pairs a faulty text with a
 * message and column. The remaining tests look at details the shape text does not show, such as
 * literals and parts the parser supplies, and at the effect of parse options. The tests share only
 * constants, so they can run in any order.
 */
#include "engine/expr/exp_functions.h"

#include <gtest/gtest.h>

#include "engine/expr/exp_parser.h"
#include "engine/expr/exp_shape.h"
#include "engine/expr/exp_testutil.h"
#include "engine/library/native_types.h"

namespace norvik {
namespace {

using testing::DescribeTree;
using testing::ParseFilterError;
using testing::ParseFilterText;

// Aggregates are absent here, which is what makes SUM, COUNT and LIST fail in the error table.
constexpr TParseOptions kFilter = {pmAllowExtPredicates};
// Allows aggregates, so the error that remains for SUM(*) is about the star and not about SUM.
constexpr TParseOptions kSQL = {pmAllowAggregates, pmAllowExtPredicates, pmAllowTableQualifier};

// One row of the keyword table. Shape is the text DescribeTree gives: the operator's name and its
// arguments. An alias therefore shows as its operator, lcase(N) as LOWER(N), and a word such as
// FOR or WITH between arguments shows as a comma.
struct FunctionCase {
  const char* Text;
  const char* Shape;
  uint8_t DataType;  // the type the parser gives the node
  int32_t DataSize;
};

TEST(ExpressionFunctions, EveryKeywordParsesIntoItsNodeWithItsArgumentsInOrder) {
  // The blank that the parser supplies has a bare space as its literal, hence TRIMLEADING( ,N) for
  // LTRIM, while a typed blank keeps its quotes and shows as ' '. TRUE, FALSE and NULL have no
  // row, since each row must give an etFUNC node and those are constants.
  const FunctionCase cases[] = {
      {"SUM(Q)", "SUM(Q)", 0, 0},
      {"RUNSUM(Q)", "RUNSUM(Q)", 0, 0},
      {"AVG(Q)", "AVG(Q)", 0, 0},
      {"STDDEV(Q)", "STDDEV(Q)", 0, 0},
      {"MIN(Q)", "MIN(Q)", 0, 0},
      {"MAX(Q)", "MAX(Q)", 0, 0},
      {"COUNT(*)", "COUNT(*)", 0, 0},
      {"COUNT(Q)", "COUNT(Q)", 0, 0},
      {"LIST(N)", "LIST(N)", 0, 0},
      {"LIST(N, ';')", "LIST(N,';')", 0, 0},
      {"LOWER(N)", "LOWER(N)", TYPE_ZSTRING, 0},
      {"lcase(N)", "LOWER(N)", TYPE_ZSTRING, 0},
      {"UPPER(N)", "UPPER(N)", TYPE_ZSTRING, 0},
      {"UCASE(N)", "UPPER(N)", TYPE_ZSTRING, 0},
      {"LEFT(N FOR 2)", "LEFT(N,2)", TYPE_ZSTRING, 0},
      {"RIGHT(N, 2)", "RIGHT(N,2)", TYPE_ZSTRING, 0},
      {"REPEAT(N FOR 3)", "REPEAT(N,3)", TYPE_ZSTRING, 0},
      {"CONCAT(N WITH M)", "CONCAT(N,M)", TYPE_ZSTRING, 0},
      {"CONCAT(N, M)", "CONCAT(N,M)", TYPE_ZSTRING, 0},
      {"LENGTH(N)", "LENGTH(N)", TYPE_INT32, 4},
      {"SUBSTRING(N, 2)", "SUBSTRING(N,2)", TYPE_ZSTRING, 0},
      {"SUBSTRING(N FROM 2 FOR 3)", "SUBSTRING(N,2,3)", TYPE_ZSTRING, 0},
      {"REPLACE('a' WITH 'b' IN N)", "REPLACE('a','b',N)", TYPE_ZSTRING, 0},
      {"REPLACE('a', 'b', N)", "REPLACE('a','b',N)", TYPE_ZSTRING, 0},
      {"POS('a' IN N)", "POS('a',N)", TYPE_INT32, 4},
      {"POSITION('a', N)", "POS('a',N)", TYPE_INT32, 4},
      {"OCCURS('a' IN N)", "OCCURS('a',N)", TYPE_INT32, 4},
      {"TRIM(LEADING 'x' FROM N)", "TRIMLEADING('x',N)", TYPE_ZSTRING, 0},
      {"TRIM(TRAILING 'x', N)", "TRIMTRAILING('x',N)", TYPE_ZSTRING, 0},
      {"TRIM(BOTH ' ' FROM N)", "TRIMBOTH(' ',N)", TYPE_ZSTRING, 0},
      {"LTRIM(N)", "TRIMLEADING( ,N)", TYPE_ZSTRING, 0},
      {"RTRIM(N)", "TRIMTRAILING( ,N)", TYPE_ZSTRING, 0},
      {"ALLTRIM(N)", "TRIMBOTH( ,N)", TYPE_ZSTRING, 0},
      {"CAST(A AS VARCHAR(10))", "CAST(A,10)", TYPE_ZSTRING, 0},
      {"CAST(A, DECIMAL(10,2))", "CAST(A,10,2)", TYPE_BCD, 0},
      {"CAST(A = 1 AS BOOLEAN)", "CAST(EQ(A,1))", TYPE_BOOL, 0},
      {"EXTRACT(YEAR FROM D)", "EXTRACTYEAR(D)", TYPE_INT32, 4},
      {"EXTRACT(MONTH, D)", "EXTRACTMONTH(D)", TYPE_INT32, 4},
      {"EXTRACT(WEEK FROM D)", "EXTRACTWEEK(D)", TYPE_INT32, 4},
      {"EXTRACT(DAY FROM D)", "EXTRACTDAY(D)", TYPE_INT32, 4},
      {"EXTRACT(DAYOFWEEK FROM D)", "EXTRACTDAYOFWEEK(D)", TYPE_INT32, 4},
      {"EXTRACT(DAYOFYEAR FROM D)", "EXTRACTDAYOFYEAR(D)", TYPE_INT32, 4},
      {"EXTRACT(HOUR, T)", "EXTRACTHOUR(T)", TYPE_INT32, 4},
      {"EXTRACT(MINUTE FROM T)", "EXTRACTMINUTE(T)", TYPE_INT32, 4},
      {"EXTRACT(SECOND FROM T)", "EXTRACTSECOND(T)", TYPE_INT32, 4},
      {"EXTRACT(MSECOND FROM T)", "EXTRACTMSECOND(T)", TYPE_INT32, 4},
      {"YEARSFROMMSECS(X)", "MSECSYEARS(X)", TYPE_INT32, 4},
      {"DAYSFROMMSECS(X)", "MSECSDAYS(X)", TYPE_INT32, 4},
      {"HOURSFROMMSECS(X)", "MSECSHOURS(X)", TYPE_INT32, 4},
      {"MINSFROMMSECS(X)", "MSECSMINS(X)", TYPE_INT32, 4},
      {"SECSFROMMSECS(X)", "MSECSSECS(X)", TYPE_INT32, 4},
      {"MSECSFROMMSECS(X)", "MSECSMSECS(X)", TYPE_INT32, 4},
      {"CURRENT_DATE", "CURDATE()", TYPE_DATE, 4},
      {"CURRENT_TIME()", "CURTIME()", TYPE_TIME, 4},
      {"CURRENT_TIMESTAMP", "CURTIMESTAMP()", TYPE_TIMESTAMP, 8},
      {"CURRENT_GUID", "CURGUID()", TYPE_ZSTRING, 39},
      {"ABS(X)", "ABS(X)", 0, 0},
      {"ROUND(X)", "ROUND(X)", 0, 0},
      {"ROUND(X TO 2)", "ROUND(X,2)", 0, 0},
      {"TRUNCATE(X, 2)", "TRUNCATE(X,2)", 0, 0},
      {"TRUNC(X)", "TRUNCATE(X)", 0, 0},
      {"MOD(X, 2)", "MOD(X,2)", 0, 0},
      {"ATAN2(X, Y)", "ATAN2(X,Y)", TYPE_FLOAT, 8},
      {"POWER(X TO 2)", "POWER(X,2)", TYPE_FLOAT, 8},
      {"ACOS(X)", "ACOS(X)", TYPE_FLOAT, 8},
      {"ASIN(X)", "ASIN(X)", TYPE_FLOAT, 8},
      {"ATAN(X)", "ATAN(X)", TYPE_FLOAT, 8},
      {"COS(X)", "COS(X)", TYPE_FLOAT, 8},
      {"COT(X)", "COT(X)", TYPE_FLOAT, 8},
      {"DEGREES(X)", "DEGREES(X)", TYPE_FLOAT, 8},
      {"EXP(X)", "EXP(X)", TYPE_FLOAT, 8},
      {"LOG(X)", "LOG(X)", TYPE_FLOAT, 8},
      {"LOG10(X)", "LOG10(X)", TYPE_FLOAT, 8},
      {"RADIANS(X)", "RADIANS(X)", TYPE_FLOAT, 8},
      {"SIN(X)", "SIN(X)", TYPE_FLOAT, 8},
      {"SQRT(X)", "SQRT(X)", TYPE_FLOAT, 8},
      {"TAN(X)", "TAN(X)", TYPE_FLOAT, 8},
      {"CEILING(X)", "CEILING(X)", TYPE_INT64, 8},
      {"CEIL(X)", "CEILING(X)", TYPE_INT64, 8},
      {"FLOOR(X)", "FLOOR(X)", TYPE_INT64, 8},
      {"SIGN(X)", "SIGN(X)", TYPE_INT32, 4},
      {"PI", "PI()", TYPE_FLOAT, 8},
      {"PI()", "PI()", TYPE_FLOAT, 8},
      {"RAND", "RAND()", TYPE_FLOAT, 8},
      {"RAND()", "RAND()", TYPE_FLOAT, 8},
      {"RAND(RANGE 10)", "RAND(10)", TYPE_FLOAT, 8},
      {"RAND(10)", "RAND(10)", TYPE_FLOAT, 8},
      {"IF(A > 1 THEN 'x' ELSE 'y')", "IF(GT(A,1),'x','y')", 0, 0},
      {"IF(A LIKE 'a%', 1, 2)", "IF(LIKE(A,'a%'),1,2)", 0, 0},
      {"IFNULL(A THEN 1 ELSE 2)", "IFNULL(A,1,2)", 0, 0},
      {"NULLIF(A, 0)", "NULLIF(A,0)", 0, 0},
      {"COALESCE(A)", "COALESCE(A)", 0, 0},
      {"COALESCE(A, B, 0)", "COALESCE(A,B,0)", 0, 0},
      {"CASE A WHEN 1 THEN 'x' END", "CASE(CASEOPTION(EQ(A,1)),CASERESULT('x',NULL))", 0, 0},
      {"CASE WHEN A > 1 THEN 'x' ELSE 'y' END", "CASE(CASEOPTION(GT(A,1)),CASERESULT('x','y'))", 0,
       0},
      {"CASE A WHEN 1 THEN 'x' WHEN 2 THEN 'y' ELSE 'z' END",
       "CASE(CASEOPTION(EQ(A,1),EQ(A,2)),CASERESULT('x','y','z'))", 0, 0},
      {"TEXTSEARCH('word' IN Memo)", "TEXTSEARCH('word',Memo)", TYPE_BOOL, 0},
      {"TEXTOCCURS('word', Memo)", "TEXTOCCURS('word',Memo)", TYPE_UINT16, 0},
      {"LASTAUTOINC('Orders')", "LASTAUTOINC('Orders')", TYPE_INT32, 4},
      {"IDENT_CURRENT('Orders')", "IDENTCURRENT('Orders')", TYPE_INT32, 4},
  };
  for (const FunctionCase& c : cases) {
    // Adds the row's text to each failure reported in this pass; the expectations below do not say
    // which row they belong to.
    SCOPED_TRACE(c.Text);
    // The aggregate rows need the SQL options; under kFilter they would raise an error instead of
    // giving a tree.
    TExpTree tree = ParseFilterText(c.Text, kSQL.With(pmAllowParameters));
    EXPECT_EQ(DescribeTree(tree.get()), c.Shape);
    // This holds for words written without parentheses too: CURRENT_DATE and PI give function
    // nodes with no arguments, not fields.
    EXPECT_EQ(tree->FTokenType, etFUNC);
    EXPECT_EQ(tree->FDataType, c.DataType);
    EXPECT_EQ(tree->GetDataSize(), c.DataSize);
    // The node takes the position of its keyword, which starts each text, and not that of the
    // parenthesis or the first argument. Lines and columns count from 1.
    EXPECT_EQ(tree->FLine, 1);
    EXPECT_EQ(tree->FColumn, 1);
    // The argument count is within what the operator's syntax allows (exp_shape.h).
    EXPECT_EQ(CheckExpressionShape(tree.get()), nullptr);
  }
}

// Looks at what the shape text hides: the spelling as typed, the nodes the parser adds by itself,
// and the bytes and flags stored in them.
TEST(ExpressionFunctions, NodesKeepTheKeywordAsWrittenAndTheirPieces) {
  TExpTree upper = ParseFilterText("upper(Name) = 'A'");
  // The literal keeps the typed spelling while the operator identifies the function, so code that
  // compares functions must use the operator.
  EXPECT_EQ(upper->FLeftExpToken->FTokenLiteral, "upper");
  EXPECT_EQ(upper->FLeftExpToken->FTokenOperator, eoUPPER);

  TExpTree trim = ParseFilterText("LTRIM(Name)");
  // Argument 0 is the blank that LTRIM implies; the field to be trimmed is argument 1.
  const TExpToken* blank = trim->GetArgumentExpToken(0);
  EXPECT_EQ(blank->FTokenType, etCONST);
  EXPECT_EQ(blank->FTokenLiteral, " ");
  EXPECT_EQ(blank->FDataType, TYPE_ZSTRING);
  // One character plus the terminating zero, the two bytes that the next lines read.
  EXPECT_EQ(blank->GetDataSize(), 2);
  EXPECT_EQ(blank->GetValue()[0], ' ');
  EXPECT_EQ(blank->GetValue()[1], 0);

  TExpTree count = ParseFilterText("COUNT(*)", kSQL);
  EXPECT_EQ(count->GetArgumentExpToken(0)->FFieldName, "*");

  TExpTree simple = ParseFilterText("CASE A WHEN 1 THEN 'x' END");
  // A CASE node holds two lists: argument 0 has the conditions and argument 1 the results.
  const TExpToken* options = simple->GetArgumentExpToken(0);
  const TExpToken* results = simple->GetArgumentExpToken(1);
  EXPECT_EQ(options->FTokenLiteral, "CASE A");
  EXPECT_EQ(results->FTokenLiteral, "CASE A");
  // The simple form becomes a comparison for each WHEN, so CASE A WHEN 1 gives A = 1, with an
  // equals sign that was never typed.
  EXPECT_EQ(options->GetArgumentExpToken(0)->FTokenLiteral, "=");
  // One WHEN gives two results: index 0 is 'x' and index 1 is the ELSE result, which the parser
  // fills with a NULL constant when no ELSE is written. The result list is therefore one longer
  // than the condition list.
  EXPECT_EQ(results->GetArgumentExpToken(1)->FTokenLiteral, "NULL");
  EXPECT_TRUE(results->GetArgumentExpToken(1)->FIsNull);

  TExpTree searched = ParseFilterText("CASE WHEN A > 1 THEN 'x' END");
  EXPECT_EQ(searched->GetArgumentExpToken(0)->FTokenLiteral, "CASE WHEN");

  // The fixed length of CHAR is recorded in the subtype, which the keyword table does not check.
  TExpTree cast = ParseFilterText("CAST(A AS CHAR(5))");
  EXPECT_EQ(cast->FSubType, SUBTYPE_FIXED);
  TExpTree constant = ParseFilterText("true");
  EXPECT_EQ(constant->FTokenType, etCONST);
  EXPECT_EQ(constant->FTokenLiteral, "true");
}

// Without brackets, Left is read as a function, and the error table shows Left = 1 failing for
// want of a parenthesis. In the last line the bracketed NULL is a field, while the other one
// belongs to IS NULL.
TEST(ExpressionFunctions, BracketedAndQuotedNamesAreNeverKeywords) {
  EXPECT_EQ(DescribeTree(ParseFilterText("[Left] = 1").get()), "EQ(Left,1)");
  EXPECT_EQ(DescribeTree(ParseFilterText("\"Count\" = 1").get()), "EQ(Count,1)");
  EXPECT_EQ(DescribeTree(ParseFilterText("[NULL] IS NULL").get()), "EQ(NULL,null)");
}

// One row of the error table. Options stand in each row because a text can be an error under one
// set and accepted under the other, as COUNT(*) is.
struct FunctionErrorCase {
  const char* Text;
  TParseOptions Options;
  const char* Message;  // without " in filter expression"
  // Counted from 1. When the text ends too early it is one past the last character, so UPPER(N,
  // which has 7, reports 8.
  int32_t Column;
};

TEST(ExpressionFunctions, RaiseTheirErrorsAtTheOffendingToken) {
  // Where a further argument is optional, the parser asks for the closing parenthesis, as in
  // ROUND(X 2); where it is required, it names the separator, as in POWER(X 2). CASE END reports a
  // missing WHEN because END is taken as the operand and the text then stops. ROUND(X, -2) fails
  // because the second argument must be a primary, which a signed number is not.
  const FunctionErrorCase cases[] = {
      {"SUM(Qty)", kFilter, "Invalid expression SUM found ", 1},
      {"COUNT(*)", kFilter, "Invalid expression COUNT found ", 1},
      {"LIST(N)", kFilter, "Invalid expression LIST found ", 1},
      {"SUM(*)", kSQL, "Invalid expression * found ", 5},
      {"Left = 1", kFilter, "Expected ( but instead found =", 6},
      {"UPPER N", kFilter, "Expected ( but instead found N", 7},
      {"UPPER(N", kFilter, "Missing )", 8},
      {"LEFT(N 2)", kFilter, "Expected FOR or , but instead found 2", 8},
      {"CONCAT(N M)", kFilter, "Expected WITH or , but instead found M", 10},
      {"SUBSTRING(N 2)", kFilter, "Expected FROM or , but instead found 2", 13},
      {"SUBSTRING(N, 2 3)", kFilter, "Expected ) but instead found 3", 16},
      {"REPLACE('a' 'b' IN N)", kFilter, "Expected WITH or , but instead found 'b'", 13},
      {"REPLACE('a', 'b' N)", kFilter, "Expected IN or , but instead found N", 18},
      {"POS('a' N)", kFilter, "Expected IN or , but instead found N", 9},
      {"TRIM('x' FROM N)", kFilter, "Expected LEADING, TRAILING, or BOTH but instead found 'x'", 6},
      {"TRIM(LEADING 'x' N)", kFilter, "Expected FROM or , but instead found N", 18},
      {"CAST(A VARCHAR(10))", kFilter, "Expected AS or , but instead found VARCHAR", 8},
      {"CAST(A AS TEXT)", kFilter, "Expected SQL data type but instead found TEXT", 11},
      {"EXTRACT(CENTURY FROM D)", kFilter,
       "Expected YEAR, MONTH, WEEK, DAY, DAYOFWEEK, DAYOFYEAR, HOUR, MINUTE, SECOND, or MSECOND "
       "but instead found CENTURY",
       9},
      {"EXTRACT(YEAR D)", kFilter, "Expected FROM or , but instead found D", 14},
      {"ROUND(X, -2)", kFilter, "Expected expression but instead found -", 10},
      {"ROUND(X 2)", kFilter, "Expected ) but instead found 2", 9},
      {"MOD(X 2)", kFilter, "Expected , but instead found 2", 7},
      {"ATAN2(X TO 2)", kFilter, "Expected , but instead found TO", 9},
      {"POWER(X 2)", kFilter, "Expected TO or , but instead found 2", 9},
      {"PI(1)", kFilter, "Expected ) but instead found 1", 4},
      {"RAND(RANGE)", kFilter, "Expected expression but instead found )", 11},
      {"IF(A 1 ELSE 2)", kFilter, "Expected THEN or , but instead found 1", 6},
      {"IF(A THEN 1 2)", kFilter, "Expected ELSE or , but instead found 2", 13},
      {"IFNULL(A, 1 2)", kFilter, "Expected ELSE or , but instead found 2", 13},
      {"NULLIF(A B)", kFilter, "Expected , but instead found B", 10},
      {"COALESCE()", kFilter, "Expected expression but instead found )", 10},
      {"CASE END", kFilter, "Missing WHEN", 9},
      {"CASE A END", kFilter, "Expected WHEN but instead found END", 8},
      {"CASE WHEN A 1 END", kFilter, "Expected THEN but instead found 1", 13},
      {"CASE WHEN A THEN 1", kFilter, "Missing END", 19},
      {"CASE WHEN A THEN 1 ELSE 2 3", kFilter, "Expected END but instead found 3", 27},
      {"TEXTSEARCH('w' M)", kFilter, "Expected IN or , but instead found M", 16},
      {"TEXTSEARCH('w' IN M + 1)", kFilter, "Expected ) but instead found +", 21},
      {"LASTAUTOINC(A || B)", kFilter, "Expected ) but instead found |", 15},
  };
  for (const FunctionErrorCase& c : cases) {
    SCOPED_TRACE(c.Text);
    testing::TCaughtError error = ParseFilterError(c.Text, c.Options);
    // An assertion rather than an expectation: without an error the message and column mean
    // nothing, so the whole test stops at that row.
    ASSERT_TRUE(error.Raised);
    // Messages in the table that end in a space give two spaces once the suffix is added, and the
    // parser's text must match that exactly.
    EXPECT_EQ(error.Message, std::string(c.Message) + " in filter expression");
    EXPECT_EQ(error.Column, c.Column);
  }
}

TEST(ExpressionFunctions, IfAddsExtendedPredicatesToTheOptionsItReceived) {
  // IF's arguments accept LIKE even where the surrounding options do not.
  EXPECT_EQ(DescribeTree(ParseFilterText("IF(A LIKE 'x', 1, 2) = 1", {}).get()),
            "EQ(IF(LIKE(A,'x'),1,2),1)");
  // IFNULL, unlike IF, adds nothing to its options, so with none set LIKE is refused.
  EXPECT_EQ(ParseFilterError("IFNULL(A LIKE 'x', 1, 2)", {}).Message,
            "Invalid expression LIKE found  in filter expression");
}

// Letter case must not matter, so the names are given in lower, mixed and upper case.
TEST(ExpressionFunctions, AggregateNamesGiveTheirOperators) {
  EXPECT_EQ(GetOperatorForAggregate("sum"), eoSUM);
  EXPECT_EQ(GetOperatorForAggregate("RunSum"), eoRUNSUM);
  EXPECT_EQ(GetOperatorForAggregate("AVG"), eoAVG);
  EXPECT_EQ(GetOperatorForAggregate("STDDEV"), eoSTDDEV);
  EXPECT_EQ(GetOperatorForAggregate("MIN"), eoMIN);
  EXPECT_EQ(GetOperatorForAggregate("max"), eoMAX);
  EXPECT_EQ(GetOperatorForAggregate("COUNT"), eoCOUNT);
  EXPECT_EQ(GetOperatorForAggregate("LIST"), eoLIST);
  // These are two different misses: UPPER is a keyword whose syntax is not an aggregate's, and
  // TOTAL is no keyword at all.
  EXPECT_EQ(GetOperatorForAggregate("UPPER"), eoNOTDEFINED);
  EXPECT_EQ(GetOperatorForAggregate("TOTAL"), eoNOTDEFINED);
}

}  // namespace
}  // namespace norvik

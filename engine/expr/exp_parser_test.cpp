/*
 * Checks the trees, constants, positions and errors that the expression parser produces from short
 * texts. Most tests walk a table of texts, parse each with a fresh parser through the helpers of
 * exp_testutil.h and compare the tree, written out by DescribeTree, or the caught error. Tests
 * that need an owner, a starting position or the state left after parsing set up a
 * TExpressionParser themselves and must call NextToken after SetExpression. Sub-selects and
 * parameters run against a fake statement and fake queries, which record what the parser hands
 * them.
 */
#include "engine/expr/exp_parser.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/expr/exp_context.h"
#include "engine/expr/exp_testutil.h"
#include "engine/library/native_types.h"

namespace norvik {
namespace {

using testing::DescribeTree;
using testing::ParseFilterError;
using testing::ParseFilterText;

// The options that cursor filters parse with.
constexpr TParseOptions kFilter = {pmAllowExtPredicates};
// Without modifiers even LIKE and IS NULL are refused, which the error tests rely on.
constexpr TParseOptions kNone = {};
// Holds each of the six modifiers, as the tests with sub-selects and parameters need.
constexpr TParseOptions kAll = {pmAllowAggregates, pmAllowAllFields,  pmAllowExtPredicates,
                                pmAllowParameters, pmAllowSubSelects, pmAllowTableQualifier};

// Shape is the expected DescribeTree text, in which an operator is followed by its operands in
// parentheses, such as ADD(1,MUL(2,3)).
struct ShapeCase {
  const char* Text;
  TParseOptions Options;
  const char* Shape;
};

// Covers precedence, left associativity and the spellings that lead to the same tree. Operators of
// one level group to the left, so 1 - 2 - 3 is SUB(SUB(1,2),3).
TEST(ExpressionParser, BuildsTreesWithThePrecedenceAndPredicatesOfTheLanguage) {
  // Some rows show rules that are easy to miss. IS NULL is stored as EQ with a null constant and
  // "||" as ADD. The two characters of an operator may be apart, even with a comment between them.
  // In NOT NOT the second word has no operand left and is read as a name, and brackets turn the
  // keyword Left into a field. A table qualifier loses its path and the data-file extension, so
  // [C:\data\Cust.dat] becomes Cust.
  const ShapeCase cases[] = {
      {"A = 1 OR B = 2 AND C = 3", kFilter, "OR(EQ(A,1),AND(EQ(B,2),EQ(C,3)))"},
      {"A OR B OR C", kFilter, "OR(OR(A,B),C)"},
      {"A AND B AND C", kFilter, "AND(AND(A,B),C)"},
      {"1 + 2 * 3", kFilter, "ADD(1,MUL(2,3))"},
      {"1 - 2 - 3", kFilter, "SUB(SUB(1,2),3)"},
      {"8 / 4 / 2", kFilter, "DIV(DIV(8,4),2)"},
      {"7 MOD 2 * 3", kFilter, "MUL(MOD(7,2),3)"},
      {"(1 + 2) * 3", kFilter, "MUL(ADD(1,2),3)"},
      {"NOT A = 1", kFilter, "NOT(EQ(A,1))"},
      {"NOT NOT", kFilter, "NOT(NOT)"},
      {"- A * B", kFilter, "MUL(MINUS(A),B)"},
      {"+A", kFilter, "PLUS(A)"},
      {"A || B", kFilter, "ADD(A,B)"},
      {"A | | B", kFilter, "ADD(A,B)"},
      {"A < > 1", kFilter, "NE(A,1)"},
      {"A >< 1", kFilter, "NE(A,1)"},
      {"A <> 1", kFilter, "NE(A,1)"},
      {"A <= 1", kFilter, "LE(A,1)"},
      {"A >= 1", kFilter, "GE(A,1)"},
      {"A < 1", kFilter, "LT(A,1)"},
      {"A > 1", kFilter, "GT(A,1)"},
      {"A < /* c */ = 1", kFilter, "LE(A,1)"},
      {"A BETWEEN 1 AND 5", kFilter, "BETWEEN(A,1,5)"},
      {"A NOT BETWEEN 1 + 1 AND 5", kFilter, "NOTBETWEEN(A,ADD(1,1),5)"},
      {"A LIKE 'x%'", kFilter, "LIKE(A,'x%')"},
      {"A LIKE 'x%' ESCAPE '!'", kFilter, "LIKE(A,'x%','!')"},
      {"A NOT LIKE 'x%'", kFilter, "NOTLIKE(A,'x%')"},
      {"A IN (1, 2, 3)", kFilter, "IN(A,1,2,3)"},
      {"A NOT IN (1)", kFilter, "NOTIN(A,1)"},
      {"A IS NULL", kFilter, "EQ(A,null)"},
      {"A IS NOT NULL", kFilter, "NE(A,null)"},
      {"A IS NULL AND B", kFilter, "AND(EQ(A,null),B)"},
      {"[ Qty ] > 0", kFilter, "GT(Qty,0)"},
      {"\"Unit Price\" > 0", kFilter, "GT(Unit Price,0)"},
      {"[Left] = 1", kFilter, "EQ(Left,1)"},
      {"t.Name = 'x'", {pmAllowTableQualifier}, "EQ(t.Name,'x')"},
      {"[C:\\data\\Cust.dat].[Name] = 1", {pmAllowTableQualifier}, "EQ(Cust.Name,1)"},
      {"t.*", {pmAllowTableQualifier, pmAllowAllFields}, "t.*"},
      {"*", {pmAllowAllFields}, "*"},
      {"?", {pmAllowParameters}, "?"},
      {"A = -5", kFilter, "EQ(A,MINUS(5))"},
      {"-- comment\nA", kFilter, "A"},
      {"A /* one\ntwo */ = 1", kFilter, "EQ(A,1)"},
      {"TRUE AND FALSE OR NULL", kFilter, "OR(AND(TRUE,FALSE),NULL)"},
  };
  for (const ShapeCase& c : cases) {
    // Adds the text of the row to a failure message, since the rows share the same expectations.
    SCOPED_TRACE(c.Text);
    TExpTree tree = ParseFilterText(c.Text, c.Options);
    EXPECT_EQ(DescribeTree(tree.get()), c.Shape);
  }
}

// Operators of several tokens keep the spacing of the source, so NOT and BETWEEN with two blanks
// between them stay that way. A sign is joined to its operand without the gap: "- x" gives "-x".
TEST(ExpressionParser, NodeLiteralsAreTheSourceTextTheyStandFor) {
  struct Case {
    const char* Text;
    const char* RootLiteral;
  } cases[] = {
      {"A < > 1", "< >"},
      {"A IS NOT NULL", "IS NOT NULL"},
      {"A NOT  BETWEEN 1 AND 2", "NOT  BETWEEN"},
      {"A | | B", "| |"},
      {"-5", "-5"},
      {"- x", "-x"},
      {"a and b", "and"},
      {"t.[Name]", "t.[Name]"},
      {"[ Qty ]", "[ Qty ]"},
      {"'It''s'", "'It''s'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Text);
    // Table qualifiers are allowed here for the row t.[Name], whose literal keeps the brackets.
    TExpTree tree = ParseFilterText(c.Text, {pmAllowExtPredicates, pmAllowTableQualifier});
    EXPECT_EQ(tree->FTokenLiteral, c.RootLiteral);
  }
}

// String sizes count the terminating zero, so It's with its doubled quote reduced to one takes 4 +
// 1 = 5 bytes. An empty string is null with size 1. 2147483647 is the largest value that stays
// TYPE_INT32; one more makes it TYPE_INT64. The integer bytes are expected lowest first.
TEST(ExpressionParser, ConstantsGetTheirTypesSizesAndValues) {
  struct Case {
    const char* Text;
    uint8_t DataType;
    int32_t DataSize;
    bool IsNull;
    // Values with zero bytes are built with an explicit length, because a plain literal would end
    // at the first zero.
    std::string Value;  // leading value bytes
  } cases[] = {
      {"'It''s'", TYPE_ZSTRING, 5, false, std::string("It's\0", 5)},
      {"''", TYPE_ZSTRING, 1, true, std::string("\0", 1)},
      {"#65", TYPE_ZSTRING, 3, false, std::string("A\0", 2)},
      {"#", TYPE_UNKNOWN, 0, false, ""},
      {"5", TYPE_INT32, 4, false, std::string("\5\0\0\0", 4)},
      {"2147483647", TYPE_INT32, 4, false, std::string("\xFF\xFF\xFF\x7F", 4)},
      {"2147483648", TYPE_INT64, 8, false, std::string("\0\0\0\x80\0\0\0\0", 8)},
      {"TRUE", TYPE_BOOL, 2, false, std::string("\1\0", 2)},
      {"FALSE", TYPE_BOOL, 2, false, std::string("\0\0", 2)},
      {"NULL", TYPE_UNKNOWN, 0, true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Text);
    // An unknown type without the null flag marks the row whose text must fail. NULL has the
    // unknown type too, so the flag is what tells them apart.
    if (c.DataType == TYPE_UNKNOWN && !c.IsNull) {
      EXPECT_EQ(ParseFilterError(c.Text).Message,
                "Expected character constant but instead found # in filter expression");
      continue;
    }
    TExpTree tree = ParseFilterText(c.Text);
    EXPECT_EQ(tree->FTokenType, etCONST);
    EXPECT_EQ(tree->FDataType, c.DataType);
    EXPECT_EQ(tree->GetDataSize(), c.DataSize);
    EXPECT_EQ(tree->FIsNull, c.IsNull);
    // Only as many bytes as the row lists are compared: two of the three for #65, and none for
    // NULL.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(tree->GetValue()), c.Value.size()),
              c.Value);
  }
  double value = 0;
  // Twenty nines exceed the 64-bit range of about 9.2e18, so the constant becomes a float. The
  // nearest double is 1e20.
  TExpTree huge = ParseFilterText("99999999999999999999");
  EXPECT_EQ(huge->FDataType, TYPE_FLOAT);
  // The value is held as raw bytes, so it is copied into a double instead of being read through a
  // cast pointer.
  std::memcpy(&value, huge->GetValue(), 8);
  EXPECT_DOUBLE_EQ(value, 1e20);
  TExpTree fraction = ParseFilterText(".5e1");
  std::memcpy(&value, fraction->GetValue(), 8);
  EXPECT_EQ(fraction->FDataType, TYPE_FLOAT);
  EXPECT_DOUBLE_EQ(value, 5.0);
}

// The parser does not combine operand types: 1 + 2.5 starts as TYPE_INT32 because its left operand
// is an integer. Logic and comparison nodes are boolean whatever they compare.
TEST(ExpressionParser, ArithmeticNodesStartWithTheirLeftOperandsTypeAndLogicWithBoolean) {
  TExpTree sum = ParseFilterText("1 + 2.5");
  EXPECT_EQ(sum->FDataType, TYPE_INT32);
  TExpTree negative = ParseFilterText("-2.5");
  EXPECT_EQ(negative->FDataType, TYPE_FLOAT);
  TExpTree comparison = ParseFilterText("A = 1 AND NOT B");
  EXPECT_EQ(comparison->FDataType, TYPE_BOOL);
  EXPECT_EQ(comparison->FLeftExpToken->FDataType, TYPE_BOOL);
  EXPECT_EQ(comparison->FRightExpToken->FDataType, TYPE_BOOL);
}

// A level takes one comparison at most, so in A = B = C the second "=" at column 7 is left as the
// current token. Refusing such leftover text is up to the caller.
TEST(ExpressionParser, StopsAtTheFirstTokenItDoesNotUse) {
  TExpressionParser parser(nullptr);
  testing::SetUpFilterParser(parser, "A = B = C");
  TExpTree tree = parser.ParseExpression(kFilter);
  EXPECT_EQ(DescribeTree(tree.get()), "EQ(A,B)");
  EXPECT_TRUE(parser.CheckToken('='));
  EXPECT_EQ(parser.GetCurColumn(), 7);
}

// One row expects an error; the position is that of the token the error refers to, counted from 1.
struct ErrorCase {
  const char* Text;
  TParseOptions Options;
  const char* Message;  // without " in filter expression"
  int32_t Line;
  int32_t Column;
};

// Errors at the end of the text point one column past it, so "A = " with its four characters
// reports column 5. A construct of several words reports the position of its first word, and a
// carriage return with a line feed counts as one line break.
TEST(ExpressionParser, RaisesItsErrorsWithTheirTextLineAndColumn) {
  // In t.5 the scanner takes .5 as a number, so no qualifier is seen and the error is about text
  // after the expression. A comment that is not closed is reported together with the token before
  // it, if there is one.
  const ErrorCase cases[] = {
      {"", kFilter, "Missing expression", 1, 1},
      {"A = ", kFilter, "Missing expression", 1, 5},
      {"A = )", kFilter, "Expected expression but instead found )", 1, 5},
      {"A LIKE 'x%'", kNone, "Invalid expression LIKE found ", 1, 3},
      {"A NOT  LIKE 'x%'", kNone, "Invalid expression NOT  LIKE found ", 1, 3},
      {"A IS NOT NULL", kNone, "Invalid expression IS NOT NULL found ", 1, 3},
      {"A BETWEEN 1 OR 2", kFilter, "Expected AND but instead found OR", 1, 13},
      {"A NOT = 1", kFilter, "Expected expression but instead found =", 1, 7},
      {"A IS 1", kFilter, "Expected NULL or NOT but instead found 1", 1, 6},
      {"A IS NOT 1", kFilter, "Expected NULL but instead found 1", 1, 10},
      {"A IN 1", kFilter, "Expected ( but instead found 1", 1, 6},
      {"A IN (1", kFilter, "Missing )", 1, 8},
      {"A IN (SELECT B FROM T)", kFilter, "Invalid expression SELECT found ", 1, 7},
      {"#256", kFilter, "Expected character constant but instead found #256", 1, 1},
      {"1.2.3", kFilter, "Expected numeric expression but instead found 1.2.3", 1, 1},
      {"1e", kFilter, "Expected numeric expression but instead found 1e", 1, 1},
      {"'abc", kFilter, "Expected ' but instead found 'ab", 1, 1},
      {"[abc", kFilter, "Expected ] but instead found [ab", 1, 1},
      {"\"abc\ndef\"", kFilter, "Expected \" but instead found \"ab", 1, 1},
      {"A = 1 /* x", kFilter, "Expected / but instead found 1 /* x", 1, 5},
      {"/* x", kFilter, "Expected / but instead found /* x", 1, 1},
      {"A | B", kFilter, "Expected | but instead found B", 1, 5},
      {"t.*", {pmAllowTableQualifier}, "Invalid expression * found ", 1, 3},
      {"t.Name", kFilter, "Invalid expression . found ", 1, 2},
      {"t.'x'", {pmAllowTableQualifier}, "Expected identifier but instead found 'x'", 1, 3},
      {"t.5", {pmAllowTableQualifier}, "Expected end of text but instead found .5", 1, 2},
      {"*", kFilter, "Invalid expression * found ", 1, 1},
      {"* + 1", {pmAllowAllFields}, "Invalid expression * + found ", 1, 1},
      {"* = 1", {pmAllowAllFields}, "Invalid expression * = found ", 1, 1},
      {"?", kFilter, "Invalid expression ? found ", 1, 1},
      {"(A = 1", kFilter, "Missing )", 1, 7},
      {"A = 1\n  AND B =", kFilter, "Missing expression", 2, 10},
      {"A = 1\r\n  AND ]", kFilter, "Expected expression but instead found ]", 2, 7},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.Text);
    testing::TCaughtError error = ParseFilterError(c.Text, c.Options);
    // Ends the test when no error was raised, as the expectations below would have nothing to
    // compare.
    ASSERT_TRUE(error.Raised);
    EXPECT_EQ(error.Code, NORVIK_INVALIDFILTER);
    // The parser adds the context, so the rows list messages without it.
    EXPECT_EQ(error.Message, std::string(c.Message) + " in filter expression");
    EXPECT_EQ(error.Line, c.Line);
    EXPECT_EQ(error.Column, c.Column);
  }
}

// The database name reaches the exception but not its message text, which names only the table,
// the error number and the position. The table name comes from SetUpFilterParser.
TEST(ExpressionParser, ErrorsCarryTheNamesAndFormTheFilterMessage) {
  try {
    TExpressionParser parser(nullptr);
    testing::SetUpFilterParser(parser, "A = ");
    parser.FErrorDBName = "Sales";
    parser.ParseExpression(kFilter);
    // Leaves the test with a failure, so a parse that raises nothing cannot pass unnoticed.
    FAIL() << "no error raised";
  } catch (const ENORVIKEngineError& e) {
    EXPECT_EQ(e.ErrorDatabaseName(), "Sales");
    EXPECT_EQ(e.ErrorTableName(), "Customer");
    EXPECT_STREQ(e.what(),
                 "NORVIK Engine Error # 10051 Filter error for the table 'Customer' - Missing "
                 "expression in filter expression at line 1, column 5");
  }
}

TEST(ExpressionParser, PositionsCountFromTheGivenLineAndColumnOnTheFirstLineOnly) {
  TExpressionParser parser(nullptr);
  testing::SetUpFilterParser(parser, "A\nB\rC\r\nD", 5, 10);
  EXPECT_EQ(parser.GetCurLine(), 5);
  EXPECT_EQ(parser.GetCurColumn(), 10);
  parser.NextToken();
  EXPECT_EQ(parser.GetCurLine(), 6);
  EXPECT_EQ(parser.GetCurColumn(), 1);
  parser.NextToken();
  EXPECT_EQ(parser.GetCurLine(), 7);
  parser.NextToken();
  EXPECT_EQ(parser.GetCurLine(), 8);
  EXPECT_EQ(parser.GetCurColumn(), 1);

  TExpressionParser second(nullptr);
  testing::SetUpFilterParser(second, "X =\n  Y", 5, 10);
  TExpTree tree = second.ParseExpression(kFilter);
  EXPECT_EQ(tree->FLine, 5);
  // A binary node sits at its operator: X is at column 10, the blank at 11 and "=" at 12.
  EXPECT_EQ(tree->FColumn, 12);
  EXPECT_EQ(tree->FRightExpToken->FLine, 6);
  EXPECT_EQ(tree->FRightExpToken->FColumn, 3);
}

TEST(ExpressionParser, SavedTokenKeepsItsColumnAcrossLines) {
  testing::TCaughtError error = ParseFilterError("A IS\n   NOT 5", kFilter);
  EXPECT_EQ(error.Message, "Expected NULL but instead found 5 in filter expression");
  EXPECT_EQ(error.Line, 2);
  testing::TCaughtError saved = ParseFilterError("A NOT\nLIKE 'a'", kNone);
  EXPECT_EQ(saved.Message, "Invalid expression NOT\nLIKE found  in filter expression");
  EXPECT_EQ(saved.Line, 1);
  EXPECT_EQ(saved.Column, 3);
}

// An SQL statement and its queries as the parser sees them.
class TFakeStatement : public TExpContext {
 public:
  // Keeps plain pointers to nodes owned by the parsed tree, so they are valid only while that tree
  // lives.
  void AddConstantParameter(TExpToken* Parameter) override { Parameters.push_back(Parameter); }
  // Defined below TFakeQuery, because it has to create one.
  TExpContext* CreateSubSelect(TExpContext* ContextQuery) override;

  std::vector<TExpToken*> Parameters;
  // The calling query of each sub-select, in the order of creation.
  std::vector<TExpContext*> CreatedFor;
  // Owns the queries. Tree nodes refer to them as source objects, so the statement has to outlive
  // any use of those pointers.
  std::vector<std::unique_ptr<TExpContext>> Queries;
};

class TFakeQuery : public TExpContext {
 public:
  // Called with SELECT as the current token. It records the calling query and the parser's context
  // so that the test can check both, and it leaves the first token it does not use, the closing
  // parenthesis, to the parser.
  void ParseSubSelect(TExpressionParser& Parser, TExpContext* CallingQuery) override {
    Caller = CallingQuery;
    ContextWhileParsing = Parser.FObjectContext;
    // A stand-in for the query grammar: SELECT name FROM name [WHERE expression].
    Parser.MarkStatement();
    Parser.ErrorIfNotSymbol("SELECT");
    // The first call steps over SELECT and the second over the field name, which is not checked.
    // The table name after FROM is skipped the same way.
    Parser.NextToken();
    Parser.NextToken();
    Parser.ErrorIfNotSymbol("FROM");
    Parser.NextToken();
    Parser.NextToken();
    if (Parser.CheckTokenSymbol("WHERE")) {
      Parser.NextToken();
      // Runs the same parser again while the outer expression is still in progress. The finished
      // tree belongs to this query and not to the outer tree.
      Where = Parser.ParseExpression({pmAllowExtPredicates});
    }
    // Has to come after the WHERE expression, so that the text runs from the mark at SELECT to the
    // end of the condition, without the closing parenthesis.
    Text = Parser.StatementAsString();
  }
  std::string GetStatementText() const override { return Text; }

  TExpContext* Caller = nullptr;
  TExpContext* ContextWhileParsing = nullptr;
  TExpTree Where;
  std::string Text;
};

// The query stays with the statement and only a plain pointer is returned. It remains valid when
// the vector grows, since each query is allocated on its own.
TExpContext* TFakeStatement::CreateSubSelect(TExpContext* ContextQuery) {
  CreatedFor.push_back(ContextQuery);
  Queries.push_back(std::make_unique<TFakeQuery>());
  return Queries.back().get();
}

// While a sub-select parses, FObjectContext is the new query, and afterwards the calling one
// again. C = 1 inside therefore belongs to the sub-query, and the AND after it to the main query.
TEST(ExpressionParser, SubSelectsParseInTheirOwnQueryContext) {
  TFakeStatement statement;
  TFakeQuery mainQuery;
  TExpressionParser parser(&statement);
  parser.FErrorCode = NORVIK_SQLPARSE;
  parser.FErrorContext = "SELECT SQL statement";
  parser.FObjectContext = &mainQuery;
  parser.SetExpression("A NOT IN (SELECT B FROM T WHERE C = 1) AND D", 1, 1);
  parser.NextToken();
  TExpTree tree = parser.ParseExpression(kAll);
  // The fake query's statement text stands for the sub-select in the description.
  EXPECT_EQ(DescribeTree(tree.get()), "AND(NOTSUBIN(A,SELECT B FROM T WHERE C = 1),D)");
  ASSERT_EQ(statement.Queries.size(), 1u);
  auto* query = static_cast<TFakeQuery*>(statement.Queries[0].get());
  EXPECT_EQ(statement.CreatedFor[0], &mainQuery);
  EXPECT_EQ(query->Caller, &mainQuery);
  EXPECT_EQ(query->ContextWhileParsing, query);
  EXPECT_EQ(parser.FObjectContext, &mainQuery);
  // Argument 0 is the tested value A, argument 1 the sub-select: a field node whose source object
  // is the query.
  const TExpToken* select = tree->FLeftExpToken->GetArgumentExpToken(1);
  EXPECT_EQ(select->FTokenType, etFIELD);
  EXPECT_EQ(select->FSourceObject, query);
  EXPECT_EQ(DescribeTree(query->Where.get()), "EQ(C,1)");
  EXPECT_EQ(query->Where->FSourceObject, query);
  EXPECT_EQ(tree->FSourceObject, &mainQuery);
}

// The ")" after WHERE raises an error deep inside the sub-select. The parser must still put the
// calling query back, or later use would attach nodes to the wrong query.
TEST(ExpressionParser, ContextIsRestoredWhenASubSelectFails) {
  TFakeStatement statement;
  TFakeQuery mainQuery;
  TExpressionParser parser(&statement);
  parser.FErrorCode = NORVIK_SQLPARSE;
  parser.FErrorContext = "SELECT SQL statement";
  parser.FObjectContext = &mainQuery;
  parser.SetExpression("A IN (SELECT B FROM T WHERE )", 1, 1);
  parser.NextToken();
  testing::TCaughtError error = testing::CatchError([&] { parser.ParseExpression(kAll); });
  EXPECT_EQ(error.Code, NORVIK_SQLPARSE);
  EXPECT_EQ(error.Message, "Expected expression but instead found ) in SELECT SQL statement");
  EXPECT_EQ(parser.FObjectContext, &mainQuery);
}

// The owner gets the "?" nodes in text order, and only once the outermost call has succeeded.
TEST(ExpressionParser, ParametersReachTheOwnerInOrderOnlyWithAFinishedTree) {
  TFakeStatement statement;
  TExpressionParser parser(&statement);
  parser.SetExpression("? = A OR B IN (?, ?)", 1, 1);
  parser.NextToken();
  TExpTree tree = parser.ParseExpression(kAll);
  ASSERT_EQ(statement.Parameters.size(), 3u);
  // The tree is OR(EQ(?,A),IN(B,?,?)), so the first parameter is the left side of the comparison
  // and the others are arguments 1 and 2 of IN, after B.
  EXPECT_EQ(statement.Parameters[0], tree->FLeftExpToken->FLeftExpToken);
  EXPECT_EQ(statement.Parameters[1], tree->FRightExpToken->GetArgumentExpToken(1));
  EXPECT_EQ(statement.Parameters[2], tree->FRightExpToken->GetArgumentExpToken(2));
  // A parameter starts as null with an unknown type.
  EXPECT_TRUE(statement.Parameters[0]->FIsNull);
  EXPECT_EQ(statement.Parameters[0]->FDataType, TYPE_UNKNOWN);

  TFakeStatement failing;
  TExpressionParser second(&failing);
  second.FErrorCode = NORVIK_SQLPARSE;
  // The "?" is already parsed when ")" fails. The owner must not be told of it, because its node
  // goes away with the discarded tree.
  second.SetExpression("? = A OR )", 1, 1);
  second.NextToken();
  EXPECT_TRUE(testing::CatchError([&] { second.ParseExpression(kAll); }).Raised);
  EXPECT_TRUE(failing.Parameters.empty());
}

// Names are matched without regard to case. UPPER stays the built-in function although the engine
// registers one of that name, and the bracketed [Tax] is a field even though Tax is a function.
TEST(ExpressionParser, CustomFunctionsComeAfterKeywordsAndBeforeFields) {
  testing::TFakeCustomFunctions engine;
  engine.AddFunction("Tax", TYPE_FLOAT, SUBTYPE_MONEY, {{TYPE_FLOAT, 0}, {TYPE_ZSTRING, 0}});
  engine.AddFunction("Now2", TYPE_TIMESTAMP, 0, {});
  engine.AddFunction("Upper", TYPE_INT32, 0, {{TYPE_INT32, 0}});
  TExpTree tree = ParseFilterText("tax(A + 1, 'x') > NOW2() AND UPPER(N) = 'A'", kFilter, &engine);
  const TExpToken* tax = tree->FLeftExpToken->FLeftExpToken;
  EXPECT_EQ(DescribeTree(tree.get()),
            "AND(GT(CUSTOMFUNC(ADD(A,1),'x'),CUSTOMFUNC()),EQ(UPPER(N),'A'))");
  // The literal keeps the spelling of the text, not that of the definition.
  EXPECT_EQ(tax->FTokenLiteral, "tax");
  EXPECT_EQ(tax->FDataType, TYPE_FLOAT);
  EXPECT_EQ(tax->FSubType, SUBTYPE_MONEY);
  EXPECT_EQ(tax->GetDataSize(), 8);
  EXPECT_EQ(tree->FLeftExpToken->FRightExpToken->GetDataSize(), 8);

  // The number of arguments must match the definition. A bare Tax does not fall back to a field
  // name but fails for lack of its parenthesis.
  EXPECT_EQ(ParseFilterError("Tax(1)", kFilter, &engine).Message,
            "Expected , but instead found ) in filter expression");
  EXPECT_EQ(ParseFilterError("Tax", kFilter, &engine).Message, "Missing ( in filter expression");
  EXPECT_EQ(ParseFilterError("Now2(1)", kFilter, &engine).Message,
            "Expected ) but instead found 1 in filter expression");
  EXPECT_EQ(DescribeTree(ParseFilterText("[Tax] = 1", kFilter, &engine).get()), "EQ(Tax,1)");
}

// Only the type, subtype and parameters are set, so the operator stays NOTDEFINED. The nil in
// shapes such as NOTDEFINED(nil,10,2) is slot 0, which CAST fills with its operand.
TEST(ExpressionParser, SQLTypeNamesSetTypeSubtypeAndParameters) {
  struct Case {
    const char* Text;
    uint8_t DataType;
    uint8_t SubType;
    const char* Shape;  // the type node with its parameter arguments
  } cases[] = {
      {"SMALLINT", TYPE_INT16, 0, "NOTDEFINED()"},
      {"WORD", TYPE_UINT16, 0, "NOTDEFINED()"},
      {"INTEGER", TYPE_INT32, 0, "NOTDEFINED()"},
      {"int IDENTITY", TYPE_INT32, SUBTYPE_AUTOINC, "NOTDEFINED()"},
      {"INTEGER IDENTITY", TYPE_INT32, SUBTYPE_AUTOINC, "NOTDEFINED()"},
      {"LARGEINT", TYPE_INT64, 0, "NOTDEFINED()"},
      {"AUTOINC", TYPE_INT32, SUBTYPE_AUTOINC, "NOTDEFINED()"},
      {"DECIMAL", TYPE_BCD, 0, "NOTDEFINED()"},
      {"NUMERIC(10, 2)", TYPE_BCD, 0, "NOTDEFINED(nil,10,2)"},
      {"FLOAT(8,2)", TYPE_FLOAT, 0, "NOTDEFINED(nil,8,2)"},
      {"MONEY", TYPE_FLOAT, SUBTYPE_MONEY, "NOTDEFINED()"},
      {"CHARACTER(10)", TYPE_ZSTRING, SUBTYPE_FIXED, "NOTDEFINED(nil,10)"},
      {"CHAR(10)", TYPE_ZSTRING, SUBTYPE_FIXED, "NOTDEFINED(nil,10)"},
      {"VARCHAR(30)", TYPE_ZSTRING, 0, "NOTDEFINED(nil,30)"},
      {"WIDECHAR(5)", TYPE_ZSTRING, SUBTYPE_UNICODE, "NOTDEFINED(nil,5)"},
      {"GUID", TYPE_ZSTRING, SUBTYPE_GUID, "NOTDEFINED()"},
      {"BYTES(4)", TYPE_BYTES, 0, "NOTDEFINED(nil,4)"},
      {"BINARY(4)", TYPE_BYTES, 0, "NOTDEFINED(nil,4)"},
      {"VARBYTES(4)", TYPE_VARBYTES, 0, "NOTDEFINED(nil,4)"},
      {"VARBINARY(4)", TYPE_VARBYTES, 0, "NOTDEFINED(nil,4)"},
      {"DATE", TYPE_DATE, 0, "NOTDEFINED()"},
      {"TIME", TYPE_TIME, 0, "NOTDEFINED()"},
      {"TIMESTAMP", TYPE_TIMESTAMP, 0, "NOTDEFINED()"},
      {"BOOLEAN", TYPE_BOOL, 0, "NOTDEFINED()"},
      {"BOOL", TYPE_BOOL, 0, "NOTDEFINED()"},
      {"BIT", TYPE_BOOL, 0, "NOTDEFINED()"},
      {"BLOB", TYPE_BLOB, 0, "NOTDEFINED()"},
      {"LONGVARBINARY", TYPE_BLOB, 0, "NOTDEFINED()"},
      {"LONGVARCHAR", TYPE_BLOB, SUBTYPE_MEMO, "NOTDEFINED()"},
      {"MEMO", TYPE_BLOB, SUBTYPE_MEMO, "NOTDEFINED()"},
      {"GRAPHIC", TYPE_BLOB, SUBTYPE_GRAPHIC, "NOTDEFINED()"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Text);
    TExpressionParser parser(nullptr);
    testing::SetUpFilterParser(parser, c.Text);
    TExpTree type(new TExpToken);
    type->FTokenType = etFUNC;
    EXPECT_TRUE(parser.ParseDataTypeExpression(type.get(), kNone, false));
    // Shows that the whole text was used, including the parameters and the closing parenthesis.
    EXPECT_EQ(parser.GetToken(), tkEnd);
    EXPECT_EQ(type->FDataType, c.DataType);
    EXPECT_EQ(type->FSubType, c.SubType);
    EXPECT_EQ(DescribeTree(type.get()), c.Shape);
  }
  TExpressionParser parser(nullptr);
  testing::SetUpFilterParser(parser, "TEXT");
  TExpTree type(new TExpToken);
  // With IgnoreMissing the unknown name is not consumed, which is why the second call on the same
  // parser still finds TEXT.
  EXPECT_FALSE(parser.ParseDataTypeExpression(type.get(), kNone, true));
  EXPECT_EQ(testing::CatchError([&] {
              parser.ParseDataTypeExpression(type.get(), kNone, false);
            }).Message,
            "Expected SQL data type but instead found TEXT in filter expression");
  // A length left out, a length without parentheses, a precision without its scale, and a
  // parenthesis that is not closed.
  for (const char* text : {"CHAR", "VARCHAR 10", "DECIMAL(10)", "CHAR(10"}) {
    SCOPED_TRACE(text);
    TExpressionParser p(nullptr);
    testing::SetUpFilterParser(p, text);
    TExpTree t(new TExpToken);
    EXPECT_TRUE(
        testing::CatchError([&] { p.ParseDataTypeExpression(t.get(), kNone, false); }).Raised);
  }
}

// Two limits are covered: open constructs are counted while parsing, and the depth of the finished
// tree is checked at the end.
TEST(ExpressionParser, DeepNestingRaisesInsteadOfOverflowingTheStack) {
  const std::string tooDeep = "A = " + std::string(300, '(') + "1" + std::string(300, ')');
  testing::TCaughtError nested = ParseFilterError(tooDeep);
  EXPECT_EQ(nested.Message, "Expression nested too deeply in filter expression");
  // The first parenthesis is at column 5, so column 5 + 256 = 261 is the 257th one, the first
  // beyond the limit.
  EXPECT_EQ(nested.Column, 5 + MAX_EXPRESSION_NESTING);

  // Parentheses add no nodes, so 200 pairs around the constant leave just EQ(A,1).
  const std::string fine = "A = " + std::string(200, '(') + "1" + std::string(200, ')');
  EXPECT_EQ(DescribeTree(ParseFilterText(fine).get()), "EQ(A,1)");

  // Nesting through NOT and through function calls has to meet the same limit as plain
  // parentheses.
  std::string nots;
  for (int i = 0; i < 1000; ++i) nots += "NOT (";
  nots += "A" + std::string(1000, ')');
  EXPECT_EQ(ParseFilterError(nots).Message, "Expression nested too deeply in filter expression");

  std::string functions;
  for (int i = 0; i < 1000; ++i) functions += "UPPER(";
  functions += "A" + std::string(1000, ')');
  EXPECT_EQ(ParseFilterError(functions).Message,
            "Expression nested too deeply in filter expression");

  // A long chain nests nothing, but its tree is one node deeper per operator.
  std::string chain = "A";
  // Grouping to the left makes this tree 5001 nodes deep, although the parser never nests while
  // reading it. Only the check on the finished tree can refuse it.
  for (int i = 0; i < 5000; ++i) chain += " + A";
  testing::TCaughtError deep = ParseFilterError(chain);
  EXPECT_EQ(deep.Message, "Expression nested too deeply in filter expression");
  EXPECT_EQ(deep.Line, 1);

  std::string ors = "A = 1";
  // The 1000 OR nodes, one comparison and its operand make a depth of 1002, which must still be
  // accepted. Long filters of this kind are legal.
  for (int i = 0; i < 1000; ++i) ors += " OR A = 1";
  EXPECT_NE(ParseFilterText(ors), nullptr);
}

}  // namespace
}  // namespace norvik

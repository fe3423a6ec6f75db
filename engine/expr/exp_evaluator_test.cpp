/*
 * Tests the evaluator from expression text to result: a text is parsed, verified and evaluated
 * over a fake record, and the description of the root's value is compared with the expected one.
 * The record counts field reads, which shows the operands that were skipped, something the result
 * alone cannot. Tests about moving from record to record keep one tree and evaluate it again after
 * changing a field. Others alter or build nodes by hand to imitate trees that did not come from
 * the local parser.
 */
#include "engine/expr/exp_evaluator.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/expr/exp_eval_testutil.h"
#include "engine/expr/exp_testutil.h"
#include "engine/expr/exp_value.h"
#include "engine/library/native_types.h"

namespace norvik {
namespace {

using testing::DescribeValue;
using testing::EvaluateOver;
using testing::EvaluateText;
using testing::PrepareExpression;
using testing::TFakeRecord;

// Starts with A = 5, B = 2 and N = 'abc'; the other fields are NULL until a test sets them.
// GoogleTest builds a new fixture for each test, so changed fields do not leak into the next one.
class ExpressionEvaluator : public ::testing::Test {
 protected:
  ExpressionEvaluator() {
    Record.Set("A", "5");
    Record.Set("B", "2");
    Record.Set("N", "abc");
  }
  // Prepares a new tree on each call, so no node value carries over between cases. Tests of
  // repeated evaluation use PrepareExpression and EvaluateOver instead.
  std::string Eval(const std::string& text) { return EvaluateText(text, Record); }

  TFakeRecord Record;
};

TEST_F(ExpressionEvaluator, ShortCircuitSkipsTheUndecidingOperand) {
  struct Case {
    const char* Text;
    const char* Value;
    // Expected field reads. In "(A = 5 OR B = 2) AND (N = 'x' OR B > 1)" the first B is skipped
    // because A decides the OR, then N = 'x' is false, so B is read for B > 1: one read of each.
    int ReadsOfB;
    int ReadsOfN;
  } cases[] = {
      {"A = 0 AND B = 2", "FALSE", 0, 0},
      {"A = 5 AND B = 2", "TRUE", 1, 0},
      {"A = 5 OR B = 2", "TRUE", 0, 0},
      {"A = 0 OR B = 2", "TRUE", 1, 0},
      {"(A = 0 AND B = 2) OR N = 'abc'", "TRUE", 0, 1},
      {"(A = 5 OR B = 2) AND (N = 'x' OR B > 1)", "TRUE", 1, 1},
      {"NOT (A = 5) AND (B = 2 OR N = 'abc')", "FALSE", 0, 0},
      {"A = 0 AND IF(B = 2, N = 'abc', FALSE)", "FALSE", 0, 0},
  };
  for (const Case& c : cases) {
    // The record is shared by the cases, so counts left from the previous one would add up.
    Record.ResetReads();
    EXPECT_EQ(Eval(c.Text), c.Value) << c.Text;
    EXPECT_EQ(Record.Reads("B"), c.ReadsOfB) << c.Text;
    EXPECT_EQ(Record.Reads("N"), c.ReadsOfN) << c.Text;
    // A is the leftmost operand in each of the cases, so no short circuit can skip it.
    EXPECT_EQ(Record.Reads("A"), 1) << c.Text;
  }
}

TEST_F(ExpressionEvaluator, Predicates) {
  // The doubled backslashes are C++ escapes, so the pattern is 50\% %: a literal percent sign, a
  // blank, then anything, which fits "50% off". In the same way ab\% asks for a real percent sign
  // after "ab", so 'abc' does not match.
  Record.Set("M", "50% off");
  // Pins down how NULL behaves in predicates: it matches no LIKE pattern, so NOT LIKE is TRUE; it
  // equals a NULL in an IN list; and it lies outside the range 'a' to 'b'.
  Record.SetNull("N2");
  struct Case {
    const char* Text;
    const char* Value;
  } cases[] = {
      {"N LIKE 'a%'", "TRUE"},
      {"N LIKE 'a_c'", "TRUE"},
      {"N LIKE 'A%'", "FALSE"},
      {"N NOT LIKE 'b%'", "TRUE"},
      {"N2 LIKE '%'", "FALSE"},
      {"N2 NOT LIKE 'a%'", "TRUE"},
      {"M LIKE '50\\% %' ESCAPE '\\'", "TRUE"},
      {"M LIKE '5_\\%%' ESCAPE '\\'", "TRUE"},
      {"N LIKE 'ab\\%' ESCAPE '\\'", "FALSE"},
      {"A IN (1, 5, 7)", "TRUE"},
      {"A NOT IN (1, 7)", "TRUE"},
      {"N IN ('x', 'abc')", "TRUE"},
      {"N2 IN ('x', NULL)", "TRUE"},
      {"A BETWEEN 1 AND 5", "TRUE"},
      {"A BETWEEN 6 AND 9", "FALSE"},
      {"A NOT BETWEEN 6 AND 9", "TRUE"},
      {"N BETWEEN 'abb' AND 'abd'", "TRUE"},
      {"N2 BETWEEN 'a' AND 'b'", "FALSE"},
      {"N2 BETWEEN '' AND 'b'", "TRUE"},
      {"A IS NULL", "FALSE"},
      {"N2 IS NULL", "TRUE"},
  };
  for (const Case& c : cases) EXPECT_EQ(Eval(c.Text), c.Value) << c.Text;
}

TEST_F(ExpressionEvaluator, InListStopsAtTheFirstMatch) {
  // With A also 2 each member of the list would match, so TRUE alone proves nothing about
  // stopping. One read of B and none of A show that only the first member was evaluated.
  Record.Set("A", "2");
  TExpTree tree = PrepareExpression("2 IN (B, A, B, A)", Record);
  EvaluateOver(tree.get(), Record);
  EXPECT_EQ(DescribeValue(*tree), "TRUE");
  EXPECT_EQ(Record.Reads("B"), 1);
  EXPECT_EQ(Record.Reads("A"), 0);
}

TEST_F(ExpressionEvaluator, SubSelectMembershipGoesThroughTheSubQuery) {
  // The value 5 appears twice: membership must come out as a plain TRUE however many rows match.
  testing::TFakeSubQuery query({1, 5, 5});
  testing::TFakeStatement statement(query);
  // The statement is passed as owner because the parser needs it to create the sub-select. It
  // hands the same query object to both trees.
  TExpTree in = PrepareExpression("A IN (SELECT X FROM T)", Record, nullptr, &statement);
  TExpTree notIn = PrepareExpression("B NOT IN (SELECT X FROM T)", Record, nullptr, &statement);
  EvaluateOver(in.get(), Record);
  EvaluateOver(notIn.get(), Record);
  EXPECT_EQ(DescribeValue(*in), "TRUE");
  EXPECT_EQ(DescribeValue(*notIn), "TRUE");
  Record.Set("A", "2");
  EvaluateOver(in.get(), Record);
  EXPECT_EQ(DescribeValue(*in), "FALSE");
  // Three evaluations, three questions: the answer is not kept from one evaluation to the next.
  EXPECT_EQ(query.FCalls, 3);

  // A node that came from a peer arrives without its sub-query.
  in->GetArgumentExpToken(1)->FSourceObject = nullptr;
  const testing::TCaughtError error = testing::CatchError([&] { EvaluateOver(in.get(), Record); });
  EXPECT_EQ(error.Code, NORVIK_SQLPARSE);
  EXPECT_EQ(error.Message, "Internal error: Sub-query specified illegally");
}

TEST_F(ExpressionEvaluator, FieldsTheCallbackCannotServeRaise) {
  TExpTree tree = PrepareExpression("A + 1 > 2", Record);
  // The root is the comparison, its left operand the sum A + 1, and the left operand of that the
  // field node.
  TExpToken* field = tree->FLeftExpToken->FLeftExpToken;

  const testing::TCaughtError noCallback = testing::CatchError(
      [&] { EvaluateExpressionToken(tree.get(), nullptr, &Record, nullptr, 0, nullptr); });
  EXPECT_EQ(noCallback.Code, NORVIK_SQLPARSE);
  EXPECT_EQ(noCallback.Message, "Internal error: Column \"A\" specified illegally");
  // The position is that of the column in the text, where A is the first character.
  EXPECT_EQ(noCallback.Column, 1);

  // Field numbers and types of a peer's tree are the peer's choice.
  field->FFieldNumber = 999;
  EXPECT_EQ(testing::CatchError([&] { EvaluateOver(tree.get(), Record); }).Code, NORVIK_SQLPARSE);
  field->FFieldNumber = Record.Field("A").Number;
  // The number is valid again here, so this refusal comes from the type alone.
  field->FDataType = TYPE_ZSTRING;
  EXPECT_EQ(testing::CatchError([&] { EvaluateOver(tree.get(), Record); }).Code, NORVIK_SQLPARSE);
  field->FDataType = TYPE_INT32;
  // With number and type restored the same tree gives 5 + 1 > 2, so a raised error leaves it
  // usable.
  EvaluateOver(tree.get(), Record);
  EXPECT_EQ(DescribeValue(*tree), "TRUE");
}

TEST_F(ExpressionEvaluator, NodesOfTheWrongShapeGiveNullOrFalse) {
  // Trees from a peer are checked for shape before use, but a node built by other code is
  // never read beyond what it holds.
  auto node = [](TExpTokenType type, TExpOperator op, uint8_t dataType) {
    // The caller has to hand the new node to a TExpTree or hang it under one, which each use below
    // does.
    auto* token = new TExpToken;
    token->FTokenType = type;
    token->FTokenOperator = op;
    token->FDataType = dataType;
    token->SetDataSize(8);
    return token;
  };
  // LIKE needs a value and a pattern; with one argument the shape check fails and the predicate is
  // FALSE, not NULL.
  TExpTree like(node(etEXTBINARY, eoLIKE, TYPE_BOOL));
  like->AddArgumentExpToken(node(etCONST, eoNOTDEFINED, TYPE_ZSTRING));
  EvaluateOver(like.get(), Record);
  EXPECT_EQ(DescribeValue(*like), "FALSE");

  TExpTree substring(node(etFUNC, eoSUBSTRING, TYPE_ZSTRING));
  substring->AddArgumentExpToken(node(etCONST, eoNOTDEFINED, TYPE_ZSTRING));
  EvaluateOver(substring.get(), Record);
  EXPECT_EQ(DescribeValue(*substring), "NULL");

  TExpTree unary(node(etUNARY, eoMINUS, TYPE_INT32));
  EvaluateOver(unary.get(), Record);
  EXPECT_EQ(DescribeValue(*unary), "NULL");

  // Both operands are present, so the check for missing ones passes; NULL comes from the operator,
  // which has no meaning in a binary node.
  TExpTree binary(node(etBINARY, eoLIKE, TYPE_INT32));
  binary->FLeftExpToken = node(etCONST, eoNOTDEFINED, TYPE_INT32);
  binary->FRightExpToken = node(etCONST, eoNOTDEFINED, TYPE_INT32);
  EvaluateOver(binary.get(), Record);
  EXPECT_EQ(DescribeValue(*binary), "NULL");

  TExpTree function(node(etFUNC, eoADD, TYPE_INT32));
  EvaluateOver(function.get(), Record);
  EXPECT_EQ(DescribeValue(*function), "NULL");
}

TEST_F(ExpressionEvaluator, ConditionalsCarryLongValuesWhole) {
  // 600 characters fill LN to its declared length.
  const std::string longText(600, 'x');
  // The closing "!" makes a lost tail visible, which a run of equal characters would hide less
  // clearly.
  const std::string memo = std::string(5000, 'm') + "!";
  Record.Set("LN", longText);
  Record.Set("M", memo);
  struct Case {
    const char* Text;
    std::string Value;
  } cases[] = {
      {"IF(A = 5, LN, N)", "'" + longText + "'"},
      {"IF(A = 4, N, LN)", "'" + longText + "'"},
      {"IFNULL(N2, LN, N)", "'" + longText + "'"},
      {"COALESCE(N2, LN)", "'" + longText + "'"},
      {"CASE WHEN A = 1 THEN N WHEN A = 5 THEN LN ELSE 'x' END", "'" + longText + "'"},
      {"CASE A WHEN 1 THEN 'one' ELSE LN END", "'" + longText + "'"},
      {"COALESCE(M2, M)", "MEMO '" + memo + "'"},
      {"IF(A = 5, M, M2)", "MEMO '" + memo + "'"},
      // The verifier types this IF as N's VARCHAR(20): the memo is cut to that.
      {"IF(A = 5, M, N)", "'" + memo.substr(0, 20) + "'"},
      {"LN + N", "'" + longText + "abc'"},
      {"UPPER(M) = UPPER(M)", "TRUE"},
  };
  for (const Case& c : cases) EXPECT_EQ(Eval(c.Text), c.Value) << c.Text;
}

TEST_F(ExpressionEvaluator, ConditionalsAndCasts) {
  Record.SetNull("B");
  // Two cases depend on 16 bit limits. A * 65536 is 327680, whose low 16 bits are zero, so a
  // condition that looked only at those would take the 'no' branch. CAST(70000 AS SMALLINT) keeps
  // the low 16 bits: 70000 - 65536 = 4464.
  struct Case {
    const char* Text;
    const char* Value;
  } cases[] = {
      {"COALESCE(NULL, NULL, B)", "NULL"},
      {"COALESCE(B, A, 1)", "INTEGER 5"},
      {"IFNULL(NULL, 1, 2)", "INTEGER 1"},
      {"IFNULL(A, 1, 2)", "INTEGER 2"},
      {"NULLIF(3, 3)", "NULL"},
      {"NULLIF(A, 3)", "INTEGER 5"},
      {"IF(B > 1, 'yes', 'no')", "'no'"},
      {"IF(A * 65536, 'yes', 'no')", "'yes'"},  // an integer condition counts all its bits
      {"CASE WHEN A - 5 THEN 'x' WHEN A THEN 'y' END", "'y'"},
      {"CASE WHEN A > 9 THEN 'big' END", "NULL"},
      {"CASE A WHEN 4 THEN 'four' WHEN 5 THEN 'five' END", "'five'"},
      {"CAST('12' AS INTEGER)", "INTEGER 12"},
      {"CAST(A AS VARCHAR(3))", "'5'"},
      {"CAST(A AS FLOAT) / 2", "FLOAT 2.5"},
      {"CAST(7.25 AS DECIMAL(10, 2))", "BCD 7.25"},
      {"CAST('2024-02-29' AS DATE) + 1", "DATE 2024-03-01"},
      {"CAST(70000 AS SMALLINT)", "SMALLINT 4464"},
      {"CAST(N AS INTEGER)", "NULL"},
      {"CAST(B AS VARCHAR(3))", "NULL"},
      {"CAST(1 AS BOOLEAN)", "TRUE"},
  };
  for (const Case& c : cases) EXPECT_EQ(Eval(c.Text), c.Value) << c.Text;
}

TEST_F(ExpressionEvaluator, CaseWithoutMatchIsNullOnEveryRecord) {
  TExpTree tree = PrepareExpression("CASE WHEN A = 5 THEN 'five' END", Record);
  EvaluateOver(tree.get(), Record);
  EXPECT_EQ(DescribeValue(*tree), "'five'");
  // The node still holds 'five' from the first evaluation. With no option true it must turn NULL
  // and not show that older text.
  Record.Set("A", "6");
  EvaluateOver(tree.get(), Record);
  EXPECT_EQ(DescribeValue(*tree), "NULL");
}

TEST_F(ExpressionEvaluator, AggregateNodesCarryTheirArgument) {
  // The query only gives the statement something to own; these texts contain no sub-select. The
  // owner is what allows aggregates to be parsed.
  testing::TFakeSubQuery query({});
  testing::TFakeStatement statement(query);
  struct Case {
    const char* Text;
    const char* Value;
  } cases[] = {
      {"SUM(A)", "LARGEINT 5"},       {"AVG(S)", "NULL"},   {"MIN(N)", "'abc'"},
      {"COUNT(A)", "INTEGER 0"},      {"COUNT(S)", "NULL"}, {"MAX(A + 1)", "INTEGER 6"},
      {"LIST(N, ',')", "MEMO 'abc'"},
  };
  // S is NULL, so COUNT(S) is NULL while COUNT(A) is 0: the node tells whether there is a value
  // and holds no count.
  for (const Case& c : cases) {
    TExpTree tree = PrepareExpression(c.Text, Record, nullptr, &statement);
    EvaluateOver(tree.get(), Record);
    EXPECT_EQ(DescribeValue(*tree), c.Value) << c.Text;
  }
}

TEST_F(ExpressionEvaluator, ValueBuffersAreReusedFromRecordToRecord) {
  TExpTree tree = PrepareExpression("N = 'abc' AND A + B > 3", Record);
  EvaluateOver(tree.get(), Record);
  // The addresses are taken after a first evaluation, since buffers may be created or grow during
  // it.
  const uint8_t* root = tree->GetValue();
  const uint8_t* field = tree->FLeftExpToken->FLeftExpToken->GetValue();
  const uint8_t* sum = tree->FRightExpToken->FLeftExpToken->GetValue();
  // No value is longer than the initial 'abc', so nothing needs to grow. For "abd" and "x" the
  // left comparison is false and the sum is skipped; only "abc" computes it again.
  for (const char* value : {"abd", "abc", "x"}) {
    Record.Set("N", value);
    EvaluateOver(tree.get(), Record);
    EXPECT_EQ(tree->GetValue(), root);
    EXPECT_EQ(tree->FLeftExpToken->FLeftExpToken->GetValue(), field);
    EXPECT_EQ(tree->FRightExpToken->FLeftExpToken->GetValue(), sum);
  }
}

TEST_F(ExpressionEvaluator, EngineFunctionsAskTheDataSource) {
  Record.Set("M", "the quick brown fox and the dog");
  Record.FLastAutoInc = 41;
  // The words need not be adjacent: "quick" and "fox" both occur in the text, with "brown" between
  // them.
  EXPECT_EQ(Eval("TEXTSEARCH('quick fox' IN M)"), "TRUE");
  EXPECT_EQ(Eval("TEXTSEARCH('cat' IN M)"), "FALSE");
  EXPECT_EQ(Eval("TEXTOCCURS('the' IN M)"), "INTEGER 2");
  // Without a data source there is no text search.
  TExpTree tree = PrepareExpression("TEXTSEARCH('fox' IN M)", Record);
  // The memo does contain "fox"; the FALSE expected below comes only from the missing data source.
  tree->GetArgumentExpToken(1)->FDataSource = nullptr;
  EvaluateOver(tree.get(), Record);
  EXPECT_EQ(DescribeValue(*tree), "FALSE");
  // LASTAUTOINC has a source table only in SQL.
  EXPECT_EQ(Eval("LASTAUTOINC('Items')"), "INTEGER 0");
  TExpTree last = PrepareExpression("LASTAUTOINC('Items')", Record);
  // Sets by hand the source that preparation left empty, so the 41 stored in the record is reached
  // instead of the fallback 0.
  last->FDataSource = &Record;
  EvaluateOver(last.get(), Record);
  EXPECT_EQ(DescribeValue(*last), "INTEGER 41");
}

}  // namespace
}  // namespace norvik

/*
 * Runs the tree edits and searches on expressions prepared from text and compares the outcome in
 * the prefix notation of DescribeTree, such as GT(A,5). The tests that move nodes also check the
 * parent links, since the printed form does not show them. Where an operand leaves a tree, a
 * second TExpTree takes it over before the old parent is collapsed, so that every node has one
 * owner at the end.
 */
#include "engine/expr/exp_tree_edit.h"

#include <gtest/gtest.h>

#include "engine/expr/exp_eval_testutil.h"
#include "engine/expr/exp_testutil.h"
#include "engine/expr/exp_tree.h"

namespace norvik {
namespace {

using testing::DescribeTree;
using testing::PrepareExpression;
using testing::TFakeRecord;

// Covers the six comparisons with the constant on the left, so a correct reversal puts the field
// first, and checks that the literal follows the operator.
TEST(ExpressionTreeEdits, ReversingComparisons) {
  TFakeRecord record;
  struct Case {
    const char* Text;
    const char* Reversed;
    const char* Literal;
  } cases[] = {
      {"5 < A", "GT(A,5)", ">"},   {"5 <= A", "GE(A,5)", ">="}, {"5 > A", "LT(A,5)", "<"},
      {"5 >= A", "LE(A,5)", "<="}, {"5 = A", "EQ(A,5)", "="},   {"5 <> A", "NE(A,5)", "<>"},
  };
  for (const Case& c : cases) {
    TExpTree tree = PrepareExpression(c.Text, record);
    ReverseBinaryTokenOperator(tree.get());
    EXPECT_EQ(DescribeTree(tree.get()), c.Reversed) << c.Text;
    EXPECT_EQ(tree->FTokenLiteral, c.Literal) << c.Text;
  }
  // An addition has no mirrored operator, so ReverseBinaryOperator leaves eoADD alone, while
  // ReverseBinaryTokens exchanges the operands of this node too.
  TExpTree sum = PrepareExpression("A + 1", record);
  ReverseBinaryOperator(sum.get());
  EXPECT_EQ(sum->FTokenOperator, eoADD);
  ReverseBinaryTokens(sum.get());
  EXPECT_EQ(DescribeTree(sum.get()), "ADD(1,A)");
}

TEST(ExpressionTreeEdits, SwitchingSubtreesUnderDifferentParents) {
  TFakeRecord record;
  TExpTree tree = PrepareExpression("(A = 1 AND B = 2) OR N = 'x'", record);
  // The first operand hangs under the AND and the second under the OR above it, so the exchange
  // crosses two levels although neither node contains the other.
  TExpToken* and_ = tree->FLeftExpToken;
  TExpToken* a = and_->FLeftExpToken;
  TExpToken* n = tree->FRightExpToken;
  SwitchTokens(a, n);
  EXPECT_EQ(DescribeTree(tree.get()), "OR(AND(EQ(N,'x'),EQ(B,2)),EQ(A,1))");
  // The parent links must have been exchanged along with the slots.
  EXPECT_EQ(a->FUpperExpToken, tree.get());
  EXPECT_EQ(n->FUpperExpToken, and_);
  // Under one parent nothing moves.
  SwitchTokens(n, and_->FRightExpToken);
  EXPECT_EQ(DescribeTree(tree.get()), "OR(AND(EQ(N,'x'),EQ(B,2)),EQ(A,1))");
}

TEST(ExpressionTreeEdits, AddTokensJoinsWithAnd) {
  TFakeRecord record;
  TExpToken* root = nullptr;
  // Ownership passes through release into a raw root; nothing frees the chain until joined takes
  // it below.
  AddTokens(root, PrepareExpression("A = 1", record).release());
  AddTokens(root, PrepareExpression("B = 2", record).release());
  AddTokens(root, PrepareExpression("N = 'x'", record).release());
  TExpTree joined(root);
  EXPECT_EQ(DescribeTree(joined.get()), "AND(AND(EQ(A,1),EQ(B,2)),EQ(N,'x'))");
  EXPECT_EQ(joined->FTokenLiteral, "AND");
  EXPECT_EQ(joined->FDataType, TYPE_BOOL);
  EXPECT_EQ(joined->GetDataSize(), 2);
}

TEST(ExpressionTreeEdits, CollapsingAnAndWhoseOperandsWentElsewhere) {
  TFakeRecord record;
  // The root's left operand goes to another holder: the right one becomes the root.
  TExpTree tree = PrepareExpression("A = 1 AND B = 2", record);
  // For a moment both holders reach A = 1. The collapse ends that by cutting the links of the old
  // AND before freeing it.
  TExpTree taken(tree->FLeftExpToken);
  EXPECT_FALSE(CollapseReducedNode(tree.get(), true, false, tree));
  EXPECT_EQ(DescribeTree(tree.get()), "EQ(B,2)");
  // The new root must have lost its link to the freed AND.
  EXPECT_EQ(tree->FUpperExpToken, nullptr);

  // Below the root, the remaining operand takes the AND's place under its parent; the moved
  // node keeps its identity.
  tree = PrepareExpression("N = 'x' OR (A = 1 AND B = 2)", record);
  TExpToken* and_ = tree->FRightExpToken;
  TExpToken* a = and_->FLeftExpToken;
  // Frees A = 1 from the first part and takes B = 2 out of the new tree.
  taken.reset(and_->FRightExpToken);
  EXPECT_FALSE(CollapseReducedNode(and_, false, true, tree));
  EXPECT_EQ(DescribeTree(tree.get()), "OR(EQ(N,'x'),EQ(A,1))");
  // Same pointer as before the collapse, so the node was moved and not copied.
  EXPECT_EQ(tree->FRightExpToken, a);
  EXPECT_EQ(a->FUpperExpToken, tree.get());

  // Both operands gone: the node itself goes, and says so.
  tree = PrepareExpression("N = 'x' OR (A = 1 AND B = 2)", record);
  and_ = tree->FRightExpToken;
  TExpTree left(and_->FLeftExpToken);
  taken.reset(and_->FRightExpToken);
  EXPECT_TRUE(CollapseReducedNode(and_, true, true, tree));
  // The OR still points at the freed AND, so the slot is emptied before the tree is described and
  // destroyed.
  tree->FRightExpToken = nullptr;
  EXPECT_EQ(DescribeTree(tree.get()), "OR(EQ(N,'x'))");
}

TEST(ExpressionTreeEdits, Searches) {
  TFakeRecord record;
  testing::TFakeSubQuery query({});
  testing::TFakeStatement statement(query);
  // One text with the expected answer of seven searches, in the order of the checks below.
  // Neighbouring rows differ in one point: SUM(A) > 1 has a field but none outside the aggregate,
  // and SUM(A) + B gains one through B.
  struct Case {
    const char* Text;
    // Outside is true for the aggregate rows as well, not just for RAND and the CURRENT_
    // functions.
    bool Nots, Fields, FieldsOutside, Constants, TextSearch, Aggregates, Outside;
  } cases[] = {
      {"1 = 2", false, false, false, true, false, false, false},
      {"NOT (A = 1)", true, true, true, true, false, false, false},
      {"NOT (NOT (A = 1))", true, true, true, true, false, false, false},
      {"B = 1 OR NOT (A = 1)", true, true, true, true, false, false, false},
      {"-A", false, true, true, false, false, false, false},
      {"UPPER(N) LIKE 'a%'", false, true, true, true, false, false, false},
      {"TEXTSEARCH('x' IN M)", false, true, true, true, true, false, false},
      {"SUM(A) > 1", false, true, false, true, false, true, true},
      {"SUM(A) + B", false, true, true, false, false, true, true},
      {"COUNT(1)", false, false, false, true, false, true, true},
      {"IF(A IN (1, 2), LIST(N), 'x')", false, true, true, true, false, true, true},
      {"A > 1 AND RAND() < 2", false, true, true, true, false, false, true},
      {"N = CURRENT_GUID OR A = 1", false, true, true, true, false, false, true},
      {"IF(A > 1, CURRENT_DATE, CURRENT_DATE) IS NULL", false, true, true, true, false, false,
       true},
  };
  for (const Case& c : cases) {
    TExpTree tree = PrepareExpression(c.Text, record, nullptr, &statement);
    EXPECT_EQ(ContainsNots(tree.get()), c.Nots) << c.Text;
    EXPECT_EQ(ContainsFields(tree.get()), c.Fields) << c.Text;
    EXPECT_EQ(ContainsFieldsOutsideAggregates(tree.get()), c.FieldsOutside) << c.Text;
    EXPECT_EQ(ContainsConstants(tree.get()), c.Constants) << c.Text;
    EXPECT_EQ(ContainsTextSearch(tree.get()), c.TextSearch) << c.Text;
    EXPECT_EQ(ContainsAggregates(tree.get()), c.Aggregates) << c.Text;
    EXPECT_EQ(ContainsOutsideValues(tree.get()), c.Outside) << c.Text;
  }
  EXPECT_FALSE(ContainsFields(nullptr));
}

}  // namespace
}  // namespace norvik

/*
 * Tests single expression nodes first, then operations on whole trees. The node tests cover buffer
 * sizing, copying, comparing, argument slots and the form in which custom functions receive
 * values. The tree tests cover deep copies, structural comparison, searches, renumbering of node
 * types and very deep trees. Trees mostly come from ParseFilterText, and DescribeTree gives a text
 * form for comparing them. Where a test lends nodes to a second parent, it removes those links
 * again before the objects go out of scope.
 */
#include "engine/expr/exp_tree.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/expr/exp_testutil.h"
#include "engine/library/native_types.h"

namespace norvik {
namespace {

using testing::DescribeTree;
using testing::ParseFilterText;

// Up to 1024 bytes the buffer keeps its minimum size, above that it follows the data size, and
// size 0 leaves no buffer: 2000 gives 2000, 5 gives 1024, 0 gives 0.
TEST(ExpressionToken, ValueBufferFollowsItsSizingRule) {
  TExpToken node;
  EXPECT_EQ(node.GetValueBufferSize(), 1024);
  EXPECT_TRUE(
      std::all_of(node.GetValue(), node.GetValue() + 1024, [](uint8_t b) { return b == 0; }));
  node.SetDataSize(2000);
  EXPECT_EQ(node.GetValueBufferSize(), 2000);
  EXPECT_EQ(node.GetValue()[1999], 0);
  node.SetDataSize(5);
  EXPECT_EQ(node.GetValueBufferSize(), 1024);
  node.SetDataSize(3000);
  node.ResizeValueBuffer(2500);  // larger sizes never shrink the buffer
  EXPECT_EQ(node.GetValueBufferSize(), 3000);
  node.SetDataSize(0);
  EXPECT_EQ(node.GetValueBufferSize(), 0);
  EXPECT_EQ(node.GetDataSize(), 0);
}

TEST(ExpressionToken, CopySharesChildrenAndLeavesPositionAndLinksBehind) {
  TExpTree tree = ParseFilterText("A = 'xy'");
  TExpToken* source = tree->FRightExpToken;
  // Set so that the last check can show CopyValue leaving this link behind.
  source->FParamExpToken = tree.get();
  TExpToken copy;
  copy.Copy(*tree);
  EXPECT_EQ(copy.FLeftExpToken, tree->FLeftExpToken);
  EXPECT_EQ(copy.FRightExpToken, tree->FRightExpToken);
  EXPECT_EQ(copy.FTokenLiteral, "=");
  EXPECT_EQ(copy.FLine, 0);
  EXPECT_EQ(copy.FColumn, 0);
  // The operands belong to tree, so the copy on the stack drops its pointers to them before it is
  // destroyed.
  copy.FLeftExpToken = copy.FRightExpToken = nullptr;

  TExpToken value;
  // An operator unlike the source's shows that CopyValue takes over the value and type but not the
  // operator.
  value.FTokenOperator = eoADD;
  value.CopyValue(*source);
  EXPECT_EQ(value.FTokenOperator, eoADD);
  EXPECT_EQ(value.FDataType, TYPE_ZSTRING);
  // Two characters and the terminating zero.
  EXPECT_EQ(value.GetDataSize(), 3);
  EXPECT_STREQ(reinterpret_cast<const char*>(value.GetValue()), "xy");
  EXPECT_EQ(value.FParamExpToken, nullptr);
}

TEST(ExpressionToken, CompareLooksAtKindTypeNamesAndConstantValues) {
  TExpTree a = ParseFilterText("Name = 'x'");
  // Letter case and spacing differ, and with the spacing the columns, yet the nodes must count as
  // equal.
  TExpTree b = ParseFilterText("NAME   =   'x'");
  EXPECT_TRUE(a->Compare(*b));
  EXPECT_TRUE(a->FLeftExpToken->Compare(*b->FLeftExpToken));
  EXPECT_TRUE(a->FRightExpToken->Compare(*b->FRightExpToken));
  TExpTree c = ParseFilterText("'y'");
  EXPECT_FALSE(a->FRightExpToken->Compare(*c));
  // The text is still 'x' on both sides; the NULL flag alone makes the difference.
  b->FRightExpToken->FIsNull = true;
  EXPECT_FALSE(a->FRightExpToken->Compare(*b->FRightExpToken));
  // A qualified name differs from the bare one, while two qualified names that differ only in case
  // are equal.
  TExpTree d = ParseFilterText("t.Name", {pmAllowTableQualifier});
  EXPECT_FALSE(a->FLeftExpToken->Compare(*d));
  TExpTree e = ParseFilterText("T.name", {pmAllowTableQualifier});
  EXPECT_TRUE(d->Compare(*e));
}

TEST(ExpressionToken, ArgumentSlotsGrowOnDemand) {
  TExpToken node;
  EXPECT_EQ(node.GetArgumentExpToken(0), nullptr);
  TExpToken argument;
  // Filling slot 2 first gives a count of 3, with slots 0 and 1 empty. Reading past the end, as
  // with index 3, yields nullptr.
  node.SetArgumentExpToken(2, &argument);
  EXPECT_EQ(node.GetArgumentCount(), 3);
  EXPECT_EQ(node.GetArgumentExpToken(0), nullptr);
  EXPECT_EQ(node.GetArgumentExpToken(2), &argument);
  EXPECT_EQ(node.GetArgumentExpToken(3), nullptr);
  // The argument lives on the stack, so the node must not hold it when it is destroyed.
  node.FArgumentExpTokens.clear();
}

TEST(ExpressionToken, CustomFunctionsSeeLongStringsAndBlobsAsLengthAndAddress) {
  TExpToken shortText;
  shortText.FDataType = TYPE_ZSTRING;
  // 513 bytes, room for 512 characters and the terminator, is the largest string passed by value;
  // at 514 the same type is passed as a memo blob.
  shortText.SetDataSize(513);
  std::memcpy(shortText.GetValue(), "abc", 4);
  EXPECT_EQ(shortText.GetParamDataType(), TYPE_ZSTRING);
  EXPECT_EQ(shortText.GetParamDataSize(), 513);
  std::vector<uint8_t> copied(513);
  shortText.GetParamData(copied.data());
  EXPECT_STREQ(reinterpret_cast<const char*>(copied.data()), "abc");

  TExpToken longText;
  longText.FDataType = TYPE_ZSTRING;
  longText.SetDataSize(514);
  EXPECT_EQ(longText.GetParamDataType(), TYPE_BLOB);
  EXPECT_EQ(longText.GetParamSubType(), SUBTYPE_MEMO);
  // The slot holds a 32-bit length and a whole pointer of this process.
  EXPECT_EQ(longText.GetParamDataSize(), 4 + static_cast<int32_t>(sizeof(void*)));
  std::vector<uint8_t> slot(static_cast<size_t>(longText.GetParamDataSize()));
  longText.GetParamData(slot.data());
  int32_t length = 0;
  const uint8_t* address = nullptr;
  // Copied bytewise, because the address starts at offset 4 and need not be aligned for a pointer.
  std::memcpy(&length, slot.data(), 4);
  std::memcpy(&address, slot.data() + 4, sizeof(address));
  EXPECT_EQ(length, 514);
  EXPECT_EQ(address, longText.GetValue());

  TExpToken memo;
  memo.FDataType = TYPE_BLOB;
  memo.FSubType = SUBTYPE_MEMO;
  memo.SetDataSize(10);
  memo.GetParamData(slot.data());
  std::memcpy(&length, slot.data(), 4);
  // A memo reports one byte less than its data size, 9 for 10, whereas the long string above
  // reports its full 514.
  EXPECT_EQ(length, 9);
  EXPECT_EQ(memo.GetParamSubType(), SUBTYPE_MEMO);
}

TEST(ExpressionTree, DeepCopiesCompareEqualShareNothingAndKeepPositions) {
  // Mixes CASE, a function call, a comparison, OR and NOT, so the copy has to follow operands as
  // well as arguments.
  TExpTree tree = ParseFilterText("CASE A WHEN 1 THEN UPPER(N) ELSE 'x' END = N OR NOT B");
  TExpTree copy(CopyExpressionTokens(tree.get()));
  EXPECT_TRUE(CompareExpressionTokens(tree.get(), copy.get()));
  EXPECT_EQ(DescribeTree(copy.get()), DescribeTree(tree.get()));
  EXPECT_NE(copy->FLeftExpToken, tree->FLeftExpToken);
  EXPECT_NE(copy->FLeftExpToken->FLeftExpToken->GetArgumentExpToken(0),
            tree->FLeftExpToken->FLeftExpToken->GetArgumentExpToken(0));
  // Errors about a copy point at the text of its source.
  const TExpToken* notNode = copy->FRightExpToken;
  // Columns count from 1: NOT starts at 49 and B at 53 in the text above.
  EXPECT_EQ(notNode->FLeftExpToken->FColumn, 53);
  EXPECT_EQ(notNode->FColumn, 49);
  EXPECT_EQ(notNode->FLine, 1);
  EXPECT_EQ(CopyExpressionTokens(nullptr), nullptr);
}

TEST(ExpressionTree, StructuralComparisonSeesEveryDifference) {
  EXPECT_TRUE(CompareExpressionTokens(nullptr, nullptr));
  TExpTree a = ParseFilterText("SUBSTRING(N, 2, 3)");
  EXPECT_FALSE(CompareExpressionTokens(a.get(), nullptr));
  TExpTree b = ParseFilterText("SUBSTRING(N, 2, 3)");
  EXPECT_TRUE(CompareExpressionTokens(a.get(), b.get()));
  // One function has no third argument in its slot, the other a constant.
  TExpToken* third = b->GetArgumentExpToken(2);
  b->SetArgumentExpToken(2, nullptr);
  EXPECT_FALSE(CompareExpressionTokens(a.get(), b.get()));
  // Emptying the slot took the constant out of the tree, so the test has to free it.
  FreeExpressionTokens(third);
  EXPECT_FALSE(
      CompareExpressionTokens(ParseFilterText("A + 1").get(), ParseFilterText("A + 2").get()));
  EXPECT_FALSE(
      CompareExpressionTokens(ParseFilterText("A + 1").get(), ParseFilterText("A - 1").get()));
  // The minus adds a node above the field, so the shapes differ from the root on.
  EXPECT_FALSE(CompareExpressionTokens(ParseFilterText("-A").get(), ParseFilterText("A").get()));
}

TEST(ExpressionTree, FieldAndLeftMostSearches) {
  TExpTree upper = ParseFilterText("UPPER(Name) = 'X'");
  EXPECT_EQ(GetFieldToken(upper.get()), upper->FLeftExpToken->GetArgumentExpToken(0));
  EXPECT_EQ(GetFieldToken(ParseFilterText("1 = 1").get()), nullptr);
  TExpTree right = ParseFilterText("1 = B + C");
  // Of two fields the one in the left operand is found first.
  EXPECT_EQ(GetFieldToken(right.get())->FFieldName, "B");

  TExpTree sum = ParseFilterText("A + B");
  // The operand that stands later in the text is the result, here B and not A.
  EXPECT_EQ(GetLeftMostToken(sum.get()), sum->FRightExpToken);
  TExpTree lines = ParseFilterText("A\n+ B");
  EXPECT_EQ(GetLeftMostToken(lines.get()), lines->FRightExpToken);
  // The right operand starts earlier only when it was moved there.
  std::swap(lines->FLeftExpToken, lines->FRightExpToken);
  EXPECT_EQ(GetLeftMostToken(lines.get())->FFieldName, "B");
  TExpTree negation = ParseFilterText("NOT (A = UPPER(B))");
  // The search goes through the NOT and the comparison but stops at the function; it does not
  // enter the arguments.
  EXPECT_EQ(GetLeftMostToken(negation.get())->FTokenOperator, eoUPPER);
  TExpTree function = ParseFilterText("UPPER(B)");
  EXPECT_EQ(GetLeftMostToken(function.get()), function.get());
}

TEST(ExpressionTree, RenumberingForOlderPeersRoundTrips) {
  TExpTree tree = ParseFilterText("NOT A IN (UPPER(B)) AND C = -1");
  const std::string before = DescribeTree(tree.get());
  TranslateExpressionTokens(tree.get());
  // The left operand of the AND is the NOT, and the IN node hangs below it.
  EXPECT_EQ(tree->FLeftExpToken->FLeftExpToken->FTokenType, 12);  // the IN node
  EXPECT_EQ(tree->FRightExpToken->FLeftExpToken->FTokenType, 4);  // the field C
  UntranslateExpressionTokens(tree.get());
  EXPECT_EQ(DescribeTree(tree.get()), before);
  EXPECT_TRUE(
      CompareExpressionTokens(tree.get(), ParseFilterText("NOT A IN (UPPER(B)) AND C = -1").get()));
  // A full round trip over the whole range shows that no two node types share a translated number.
  for (int kind = 0; kind <= MAX_EXP_TOKEN_TYPE; ++kind)
    EXPECT_EQ(UntranslateTokenType(TranslateTokenType(static_cast<uint8_t>(kind))), kind);
  EXPECT_EQ(TranslateTokenType(9), 9);
  TranslateExpressionTokens(nullptr);
}

TEST(ExpressionTree, WholeTreeOperationsWorkAtAnyDepth) {
  // A walk that calls itself once per level could run out of stack at this depth.
  TExpTree deep = testing::BuildDeepChain(30000);
  TExpTree copy(CopyExpressionTokens(deep.get()));
  EXPECT_TRUE(CompareExpressionTokens(deep.get(), copy.get()));
  EXPECT_EQ(GetFieldToken(deep.get())->FFieldName, "A");
  EXPECT_NE(GetLeftMostToken(deep.get()), nullptr);
  EXPECT_NE(FindTokenBeyondDepth(deep.get(), MAX_EXPRESSION_DEPTH), nullptr);
  // With the limit just above the chain's length no node lies beyond it.
  EXPECT_EQ(FindTokenBeyondDepth(deep.get(), 30001), nullptr);
  // Works on the copy, so the node types in deep stay as they were built.
  TranslateExpressionTokens(copy.get());
  TExpToken* raw = copy.release();
  FreeExpressionTokens(raw);
  EXPECT_EQ(raw, nullptr);
}

}  // namespace
}  // namespace norvik

/*
 * Checks the packer and the reader of the packed expression form against each other and against
 * blocks built by hand. The Add functions write single items, Record strings 19 of them into one
 * node record, and the tests compare such records with the packer's output or feed them to the
 * reader. Trees come from filter text or, for the depth test, from BuildDeepChain, so the expected
 * bytes also depend on the literals, data types and tree shapes the parser gives. Malformed input
 * is made by damaging a good block, cutting it short, reading it in the wrong numbering or
 * building records of the wrong shape.
 */
#include "engine/expr/exp_pack.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/expr/exp_testutil.h"
#include "engine/library/native_types.h"

namespace norvik {
namespace {

using Bytes = std::vector<uint8_t>;
using testing::DescribeTree;
using testing::ParseFilterText;

// Hand-built packed records.
void AddInt32(Bytes& out, int32_t value) {
  // The cast to unsigned comes before the shift so that negative values split into plain two's
  // complement bytes: -1 gives FF FF FF FF, and 300 gives 2C 01 00 00.
  for (int i = 0; i < 4; ++i)
    out.push_back(static_cast<uint8_t>(static_cast<uint32_t>(value) >> (8 * i)));
}
// Count first, then content. Empty content still writes its four count bytes, which is why an
// absent literal, field name or value keeps its place in the record.
void AddItem(Bytes& out, const Bytes& content) {
  AddInt32(out, static_cast<int32_t>(content.size()));
  out.insert(out.end(), content.begin(), content.end());
}
void AddText(Bytes& out, const std::string& text) {
  AddItem(out, Bytes(text.begin(), text.end()));
}
void AddByte(Bytes& out, uint8_t value) {
  AddItem(out, {value});
}
// Eight bytes in all: the count 4, then the value. The tests that step back from the end of a
// record rely on this width.
void AddLong(Bytes& out, int32_t value) {
  AddInt32(out, 4);
  AddInt32(out, value);
}

// The parts of a node record that the tests vary; Record writes zero for the others. The defaults
// describe a constant without a value, so a test names only what differs.
struct RecordSpec {
  std::string Literal;
  uint8_t TokenType = etCONST;
  uint8_t Operator = eoNOTDEFINED;
  std::string FieldName;
  uint16_t FieldNumber = 0;
  // Supplies both the data size item and the value item, so a record built here always has the two
  // in agreement. Disagreement is tested by overwriting bytes in a finished block.
  Bytes Value;
  uint8_t IsNull = 0;
  uint8_t DataType = 0;
  // Positions count from the first byte of the whole block, not from this record, so the caller
  // has to work them out from the sizes of the records in front.
  int32_t Left = 0, Right = 0, ArgumentCount = 0, Arguments = 0;
};

// The order of the calls is the format; moving one breaks every expectation below. The 19 counts
// take 76 bytes and the fixed contents 35, which makes the 111 bytes that each record has besides
// its literal, field name and value.
Bytes Record(const RecordSpec& r) {
  Bytes out;
  AddText(out, r.Literal);
  AddByte(out, r.TokenType);
  AddByte(out, r.Operator);
  AddByte(out, 0);  // optimise level
  AddText(out, r.FieldName);
  // Low byte first, cut to 8 bits by the cast: field number 3 becomes 03 00.
  AddItem(out, {static_cast<uint8_t>(r.FieldNumber), static_cast<uint8_t>(r.FieldNumber >> 8)});
  AddLong(out, static_cast<int32_t>(r.Value.size()));
  AddItem(out, r.Value);
  AddByte(out, r.IsNull);
  AddLong(out, 0);  // partial length
  AddByte(out, 0);  // case-insensitive
  AddByte(out, 0);  // descending
  AddByte(out, r.DataType);
  AddByte(out, 0);  // subtype
  AddByte(out, 0);  // decimals
  AddLong(out, r.Left);
  AddLong(out, r.Right);
  AddLong(out, r.ArgumentCount);
  AddLong(out, r.Arguments);
  return out;
}

Bytes Pack(const TExpToken* tree, bool older = false) {
  Bytes out;
  PackExpressionTokens(tree, out, older);
  return out;
}

// Expects the reader to report every byte as read, so use it only on blocks with nothing after the
// tree.
TExpTree Unpack(const Bytes& bytes, bool older = false) {
  TExpTree tree;
  EXPECT_EQ(UnpackExpressionTokens(bytes.data(), static_cast<int32_t>(bytes.size()), tree, older),
            static_cast<int32_t>(bytes.size()));
  return tree;
}

// True only when all three hold: an error was raised, it carries the code for malformed data, and
// the tree that was empty before the call is still empty. Another error code counts as a failure.
bool UnpackRaises(const Bytes& bytes, bool older = false) {
  TExpTree tree;
  const testing::TCaughtError error = testing::CatchError([&] {
    UnpackExpressionTokens(bytes.data(), static_cast<int32_t>(bytes.size()), tree, older);
  });
  return error.Raised && error.Code == NORVIK_UNCOMPRESS && !tree;
}

TEST(PackedExpression, AConstantPacksInto116BytesLaidOutItemByItem) {
  TExpTree five = ParseFilterText("5");
  const Bytes packed = Pack(five.get());
  // 111 fixed bytes, 1 for the literal "5" and 4 for the 32-bit value.
  ASSERT_EQ(packed.size(), 116u);
  const Bytes expected =
      Record({.Literal = "5", .TokenType = etCONST, .Value = {5, 0, 0, 0}, .DataType = TYPE_INT32});
  EXPECT_EQ(packed, expected);
  // Reads the hand-built block rather than the packer's output, so the reader is held to the
  // format too and not merely to the packer.
  EXPECT_TRUE(CompareExpressionTokens(Unpack(expected).get(), five.get()));
}

TEST(PackedExpression, SubtreesFollowTheirNodeInPreOrderWithTheirOffsets) {
  TExpTree tree = ParseFilterText("A = 1");
  // Set by hand so that the field number item carries something other than zero.
  tree->FLeftExpToken->FFieldNumber = 3;
  // Built without offsets just to learn its size. Offsets have a fixed width, so the final record
  // with them filled in is equally long.
  const Bytes root =
      Record({.Literal = "=", .TokenType = etBINARY, .Operator = eoEQ, .DataType = TYPE_BOOL});
  const int32_t rootSize = static_cast<int32_t>(root.size());
  const Bytes field =
      Record({.Literal = "A", .TokenType = etFIELD, .FieldName = "A", .FieldNumber = 3});
  const Bytes one = Record({.Literal = "1", .Value = {1, 0, 0, 0}, .DataType = TYPE_INT32});
  // With the sizes filled in, the root takes 111 + 1 = 112 bytes and the field 111 + 1 + 1 = 113,
  // so the left subtree starts at 112 and the right one at 112 + 113 = 225.
  Bytes expected = Record({.Literal = "=",
                           .TokenType = etBINARY,
                           .Operator = eoEQ,
                           .DataType = TYPE_BOOL,
                           .Left = rootSize,
                           .Right = rootSize + static_cast<int32_t>(field.size())});
  expected.insert(expected.end(), field.begin(), field.end());
  expected.insert(expected.end(), one.begin(), one.end());
  EXPECT_EQ(Pack(tree.get()), expected);

  TExpTree back = Unpack(expected);
  EXPECT_TRUE(CompareExpressionTokens(back.get(), tree.get()));
  EXPECT_EQ(back->FLeftExpToken->FFieldNumber, 3);
  EXPECT_EQ(back->FLeftExpToken->FTokenLiteral, "A");
}

TEST(PackedExpression, ArgumentsFollowTheOperandsWithTheirCountAndOffset) {
  TExpTree tree = ParseFilterText("A IN (1, 2)");
  const Bytes packed = Pack(tree.get());
  // Serves only for its size, 111 + 2 = 113. The arguments offset is left at zero here because it
  // does not change the length.
  const Bytes head = Record({.Literal = "IN",
                             .TokenType = etEXTBINARY,
                             .Operator = eoIN,
                             .DataType = TYPE_BOOL,
                             .ArgumentCount = 3});
  // The IN node has no left or right subtree, so its first argument starts right where its own
  // record ends, at 113.
  const int32_t headSize = static_cast<int32_t>(head.size());
  // The root record ends with the argument count 3 and the first argument's position.
  Bytes tail;
  AddLong(tail, 3);
  AddLong(tail, headSize);
  // The last two items take 8 bytes each, so they begin 16 bytes before the end of the root
  // record, at 113 - 16 = 97.
  EXPECT_TRUE(std::equal(tail.begin(), tail.end(), packed.begin() + headSize - 16));
  EXPECT_EQ(DescribeTree(Unpack(packed).get()), "IN(A,1,2)");
}

TEST(PackedExpression, RoundTripsGiveBackTheSameTree) {
  testing::TFakeCustomFunctions functions;
  // Makes Tax known to the parser; without it the text that calls Tax would not parse as a
  // function call.
  functions.AddFunction("Tax", TYPE_FLOAT, 0, {{TYPE_FLOAT, 0}});
  const std::string texts[] = {
      "A = 1 OR B = 2 AND C = 3",
      "NOT A IS NULL",
      "-A * (B + 2.5) / 3 MOD 2",
      "A BETWEEN 1 AND 5 AND N LIKE 'x!%%' ESCAPE '!'",
      "A NOT IN (1, 2, 3)",
      "UPPER(N) || LOWER(M) = 'ab'",
      "SUBSTRING(N FROM 2 FOR 3) = LEFT(N, 2)",
      "CAST(A AS VARCHAR(10)) = TRIM(LEADING 'x' FROM N)",
      "EXTRACT(YEAR FROM D) = 2024",
      "CASE A WHEN 1 THEN 'x' WHEN 2 THEN 'y' ELSE 'z' END = 'x'",
      "IF(A > 1 THEN Tax(B) ELSE 0) > 1",
      "COALESCE(A, NULL, 3) = NULLIF(B, 0)",
      "TEXTSEARCH('w' IN Memo) AND CURRENT_DATE > D",
      "'" + std::string(3000, 'x') + "' = N",
      "[Unit Price] * #65 <> ''",
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    TExpTree tree = ParseFilterText(text, {pmAllowExtPredicates}, &functions);
    const Bytes packed = Pack(tree.get());
    TExpTree back = Unpack(packed);
    EXPECT_TRUE(CompareExpressionTokens(back.get(), tree.get()));
    EXPECT_EQ(DescribeTree(back.get()), DescribeTree(tree.get()));
    // Packing the unpacked tree again must give identical bytes, which also covers packed items
    // that the two tree comparisons might not look at.
    EXPECT_EQ(Pack(back.get()), packed);
    // The older numbering travels too, and reads back into the current one.
    EXPECT_TRUE(CompareExpressionTokens(Unpack(Pack(tree.get(), true), true).get(), tree.get()));
  }
}

TEST(PackedExpression, OnlyTheListedAttributesTravel) {
  // The qualifier gives the field a source alias, so the empty alias expected after unpacking
  // shows that it was dropped on the way.
  TExpTree tree = ParseFilterText("t.A = 1", {pmAllowTableQualifier, pmAllowExtPredicates});
  tree->FOptimizeLevel = olPartial;
  tree->FOptimizeCount = 7;
  tree->FCaseInsensitive = true;
  tree->FPartialLength = 2;
  tree->FInvalidValue = true;
  TExpTree back = Unpack(Pack(tree.get()));
  EXPECT_EQ(back->FOptimizeLevel, olPartial);
  EXPECT_TRUE(back->FCaseInsensitive);
  EXPECT_EQ(back->FPartialLength, 2);
  EXPECT_EQ(back->FOptimizeCount, 0);
  EXPECT_FALSE(back->FInvalidValue);
  EXPECT_EQ(back->FLine, 0);
  EXPECT_EQ(back->FColumn, 0);
  EXPECT_EQ(back->FLeftExpToken->FSourceAlias, "");
  EXPECT_EQ(back->FLeftExpToken->FUpperExpToken, nullptr);
}

TEST(PackedExpression, EmptyTreesAndBuffersGiveNothing) {
  Bytes untouched = {1, 2, 3};
  EXPECT_EQ(PackExpressionTokens(nullptr, untouched), 0);
  EXPECT_EQ(untouched, (Bytes{1, 2, 3}));
  TExpTree tree = ParseFilterText("A");
  TExpToken* before = tree.get();
  // The size of 10 goes with a null pointer, so the reader has to test the pointer before it
  // relies on the size. The pointer comparison that follows shows that the old tree was not even
  // replaced by an equal one.
  EXPECT_EQ(UnpackExpressionTokens(nullptr, 10, tree), 0);
  EXPECT_EQ(tree.get(), before);
}

TEST(PackedExpression, EmptyArgumentSlotsDoNotTravel) {
  TExpTree tree = ParseFilterText("COALESCE(A, B)");
  // Slots 0 and 1 hold A and B. Setting slot 3 stretches the list to four, with slots 2 and 3
  // empty; after the round trip only the two filled ones are left.
  tree->SetArgumentExpToken(3, nullptr);
  ASSERT_EQ(tree->GetArgumentCount(), 4);
  EXPECT_EQ(DescribeTree(Unpack(Pack(tree.get())).get()), "COALESCE(A,B)");
}

// A packed "A = 'xy'" with each field's position, for damaging one at a time.
struct DamagedCase {
  const char* What;
  size_t Offset;  // into the packed block
  // Overwrites bytes in place and never inserts any, so the block keeps its length and every other
  // item stays where it was.
  Bytes Replacement;
};

TEST(PackedExpression, MalformedBlocksRaiseTheEnginesErrorAndYieldNoTree) {
  TExpTree tree = ParseFilterText("A = 'xy'");
  const Bytes good = Pack(tree.get());
  // The undamaged block has to be accepted first; otherwise the cases below would prove nothing
  // about the damage.
  ASSERT_FALSE(UnpackRaises(good));
  // The records are built only for their sizes, 112 and 113, which puts the constant at 225.
  const size_t root = Record({.Literal = "=", .TokenType = etBINARY}).size();
  const size_t field = Record({.Literal = "A", .TokenType = etFIELD, .FieldName = "A"}).size();
  const size_t constant = root + field;  // start of the record of 'xy'
  // Offsets within a record whose literal and field name have lengths l and f.
  auto typeAt = [](size_t l) { return 4 + l + 4; };
  // Each helper gives the position of an item's content, or of its count where the name says so. A
  // step of 5 is one content byte plus the next item's count. For a literal of one character the
  // type is at 9, the operator at 14 and the level at 19.
  auto operatorAt = [&](size_t l) { return typeAt(l) + 5; };
  auto levelAt = [&](size_t l) { return operatorAt(l) + 5; };
  auto fieldNameCountAt = [&](size_t l) { return levelAt(l) + 1; };
  // Skips the field name's count and text, then 6 bytes of field number item and the 4 count bytes
  // of the data size. For the constant, whose literal 'xy' has 4 characters with its quotes, that
  // is 23 + 4 + 0 + 6 + 4 = 37.
  auto dataSizeAt = [&](size_t l, size_t f) { return fieldNameCountAt(l) + 4 + f + 6 + 4; };
  auto valueCountAt = [&](size_t l, size_t f) { return dataSizeAt(l, f) + 4; };
  const size_t valueSize = 3;  // "xy" and its terminator
  auto isNullAt = [&](size_t l, size_t f, size_t v) { return valueCountAt(l, f) + 4 + v + 4; };
  auto dataTypeAt = [&](size_t l, size_t f, size_t v) {
    return isNullAt(l, f, v) + 1 + 8 + 5 + 5 + 4;
  };
  // The record ends with the arguments offset item of 8 bytes, preceded by the 4 content bytes of
  // the argument count, hence 12. Going back 8 more bytes gives the right offset's content, which
  // the case with root - 20 clears.
  auto argumentCountAt = [&](size_t recordEnd) { return recordEnd - 12; };

  const DamagedCase cases[] = {
      {"literal count past the end", 0, {0xFF, 0xFF, 0, 0}},
      {"negative literal count", 0, {0xFF, 0xFF, 0xFF, 0xFF}},
      {"type item two bytes long", typeAt(1) - 4, {2, 0, 0, 0}},
      {"unknown node kind", typeAt(1), {9}},
      {"older node kind", typeAt(1), {12}},
      {"unknown operator", operatorAt(1), {110}},
      {"unknown optimise level", levelAt(1), {3}},
      {"field name longer than the block", root + fieldNameCountAt(1), {0, 0, 1, 0}},
      {"negative data size", constant + dataSizeAt(4, 0), {0xFF, 0xFF, 0xFF, 0xFF}},
      {"data size larger than the value", constant + dataSizeAt(4, 0), {4, 0, 0, 0}},
      {"value longer than the data size", constant + valueCountAt(4, 0), {4, 0, 0, 0}},
      {"string without its terminator", constant + valueCountAt(4, 0) + 4 + 2, {'z'}},
      {"null flag other than 0 or 1", constant + isNullAt(4, 0, valueSize), {2}},
      {"unknown data type", constant + dataTypeAt(4, 0, valueSize), {24}},
      {"argument count without arguments", argumentCountAt(good.size()), {1, 0, 0, 0}},
      {"binary node without a right operand", root - 20, {0, 0, 0, 0}},
      {"huge argument count", root - 12, {0xFF, 0xFF, 0xFF, 0x7F}},
  };
  for (const DamagedCase& c : cases) {
    SCOPED_TRACE(c.What);
    Bytes damaged = good;
    ASSERT_LE(c.Offset + c.Replacement.size(), damaged.size());
    std::copy(c.Replacement.begin(), c.Replacement.end(), damaged.begin() + c.Offset);
    EXPECT_TRUE(UnpackRaises(damaged));
  }
  // Every proper prefix must fail, wherever the cut falls. The loop starts at 1 because an empty
  // vector may hand over a null pointer, for which the reader returns 0 instead of raising.
  for (size_t length = 1; length < good.size(); ++length) {
    SCOPED_TRACE(length);
    EXPECT_TRUE(UnpackRaises(Bytes(good.begin(), good.begin() + length)));
  }
}

TEST(PackedExpression, NodesMustHaveTheOperandsAndArgumentsTheyNeed) {
  struct Case {
    const char* What;
    RecordSpec Root;
    // The leaves are really present behind the root, so the argument count can be met and what is
    // left to object to is the shape of the node.
    int Children;  // leaf records that follow
  } cases[] = {
      {"unary without operand", {.Literal = "NOT", .TokenType = etUNARY, .Operator = eoNOT}, 0},
      {"BETWEEN with two arguments",
       {.Literal = "BETWEEN",
        .TokenType = etEXTBINARY,
        .Operator = eoBETWEEN,
        .ArgumentCount = 2,
        .Arguments = 1},
       2},
      {"SUBSTRING with one argument",
       {.Literal = "SUBSTRING",
        .TokenType = etFUNC,
        .Operator = eoSUBSTRING,
        .ArgumentCount = 1,
        .Arguments = 1},
       1},
      {"CASE without its option and result nodes",
       {.Literal = "CASE",
        .TokenType = etFUNC,
        .Operator = eoCASE,
        .ArgumentCount = 2,
        .Arguments = 1},
       2},
      {"PI with an argument",
       {.Literal = "PI", .TokenType = etFUNC, .Operator = eoPI, .ArgumentCount = 1, .Arguments = 1},
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    Bytes block = Record(c.Root);
    for (int i = 0; i < c.Children; ++i) {
      const Bytes leaf = Record({.Literal = "1", .Value = {1, 0, 0, 0}, .DataType = TYPE_INT32});
      block.insert(block.end(), leaf.begin(), leaf.end());
    }
    EXPECT_TRUE(UnpackRaises(block));
  }
}

TEST(PackedExpression, OlderPeersNodeKindsAreReadAndWrittenInTheirNumbering) {
  TExpTree tree = ParseFilterText("UPPER(A) IN ('X')");
  const Bytes older = Pack(tree.get(), true);
  const Bytes expectedHead = Record({.Literal = "IN",
                                     .TokenType = 12,
                                     .Operator = eoIN,
                                     .DataType = TYPE_BOOL,
                                     .ArgumentCount = 2});
  // Position 10: the literal's count, the two letters of "IN" and the count of the type item come
  // before it.
  EXPECT_EQ(older[4 + 2 + 4], 12);                        // etEXTBINARY, after "IN"
  // The UPPER record starts at 113, where the IN record ends; its type lies 4 + 5 + 4 bytes
  // further on.
  EXPECT_EQ(older[expectedHead.size() + 4 + 5 + 4], 10);  // etFUNC, after "UPPER"
  EXPECT_EQ(tree->FTokenType, etEXTBINARY);               // the tree itself is not renumbered
  // Kind 12 does not exist in the current numbering, so a block read with the wrong setting is
  // refused here.
  EXPECT_TRUE(UnpackRaises(older, false));
  EXPECT_EQ(DescribeTree(Unpack(older, true).get()), "IN(UPPER(A),'X')");
  // A kind of the current numbering that the older one lacks is refused from an older peer.
  EXPECT_TRUE(UnpackRaises(Pack(ParseFilterText("PI()").get()), true));
}

TEST(PackedExpression, TreesDeeperThanTheLimitAreRefused) {
  // Pack runs outside the call that catches errors, so packing has to cope with every one of these
  // depths, 5000 included; only the reader applies the limit.
  EXPECT_FALSE(UnpackRaises(Pack(testing::BuildDeepChain(MAX_EXPRESSION_DEPTH - 2).get())));
  EXPECT_TRUE(UnpackRaises(Pack(testing::BuildDeepChain(MAX_EXPRESSION_DEPTH).get())));
  EXPECT_TRUE(UnpackRaises(Pack(testing::BuildDeepChain(5000).get())));
}

}  // namespace
}  // namespace norvik

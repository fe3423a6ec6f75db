/*
 * Pins down the edge cases of the string helpers on short literals: missing and empty delimiters,
 * ranges running past either end, runs of quotes and neighbouring control characters. The list
 * comparisons also rest on how OSCompareStrings treats the given locale.
 */
#include "engine/library/string_helpers.h"

#include <gtest/gtest.h>

namespace norvik {
namespace {

using TList = std::vector<std::string>;

TEST(StringHelpers, ExtractAndListsSplitAtDelimiters) {
  std::string s = "a,,b";
  EXPECT_EQ(Extract(s, ","), "a");
  EXPECT_EQ(s, ",b");
  std::string none = "abc";
  EXPECT_EQ(Extract(none, ";"), "abc");
  EXPECT_EQ(none, "");
  std::string empty = "a,b";
  EXPECT_EQ(Extract(empty, ""), "a,b");

  // The stale item shows that the list is cleared, not appended to.
  TList list{"stale"};
  StringToList("a,b,", ",", list);
  EXPECT_EQ(list, (TList{"a", "b"}));
  StringToList("a,,b", ",", list);
  EXPECT_EQ(list, (TList{"a", "", "b"}));
  StringToList("", ",", list);
  EXPECT_TRUE(list.empty());
  StringToList("x::y", "::", list);
  EXPECT_EQ(list, (TList{"x", "y"}));
}

TEST(StringHelpers, CharSets) {
  // The explicit length of 5 keeps the embedded zero byte and what follows; built from the bare
  // literal, the string would stop after "cab".
  const TCharSet set = StringToCharSet(std::string("cab\0\xff", 5));
  EXPECT_TRUE(set.test(0));
  EXPECT_EQ(CharSetToString(set), "abc\xff");  // code 0 is never emitted
}

TEST(StringHelpers, PiecesOfStrings) {
  EXPECT_EQ(PadLeft("7", 3, '0'), "007");
  EXPECT_EQ(PadRight("ab", 4, '.'), "ab..");
  EXPECT_EQ(PadLeft("long", 2, '0'), "long");
  EXPECT_EQ(Replicate("ab", 3), "ababab");
  EXPECT_EQ(Replicate("ab", -1), "");
  EXPECT_EQ(GetLeft("abcdef", 2), "ab");
  EXPECT_EQ(GetLeft("ab", 5), "ab");
  EXPECT_EQ(GetRight("abcdef", 2), "ef");
  EXPECT_EQ(GetRight("ab", 5), "ab");
  EXPECT_EQ(Substr("abcdef", 2, 3), "bcd");
  EXPECT_EQ(Substr("abcdef", 5, 10), "ef");
  EXPECT_EQ(Substr("abcdef", 7, 1), "");
  EXPECT_EQ(Substr("abcdef", 0, 2), "ab");
  EXPECT_EQ(At("b", "abcabc"), 2);
  EXPECT_EQ(Rat("b", "abcabc"), 5);
  EXPECT_EQ(At("x", "abc"), 0);
  // A plain rfind finds an empty text at the end, which would give 4 here; the early return makes
  // it 0.
  EXPECT_EQ(Rat("", "abc"), 0);
  EXPECT_EQ(StripCRLFs("a\r\nb\nc\r"), "abc");
}

TEST(StringHelpers, QuotesCollapseFromTheEnd) {
  EXPECT_EQ(ConvertQuotes('\'', "it''s"), "it's");
  EXPECT_EQ(ConvertQuotes('\'', "a\"\"b"), "a\"\"b");  // only single quotes
  EXPECT_EQ(ConvertQuotes('"', "a\"\"b''"), "a\"b''");
  // Quote 0 names neither kind, so the double and the single pair both collapse.
  EXPECT_EQ(ConvertQuotes(0, "a\"\"b''"), "a\"b'");
  EXPECT_EQ(ConvertQuotes('\'', "'''"), "''");  // the last two pair up
  // Two separate pairs give two quotes: one kept from a pair is not paired again.
  EXPECT_EQ(ConvertQuotes('\'', "''''"), "''");
}

TEST(StringHelpers, LiteralsQuoteAndSpliceControlCharacters) {
  EXPECT_EQ(ConvertToLiteral("it's"), "'it''s'");
  EXPECT_EQ(ConvertToLiteral("a\r\nb"), "'a'+#13+''+#10+'b'");
  EXPECT_EQ(ConvertToLiteral(""), "''");
}

TEST(StringHelpers, ListsCompareItemByItemIgnoringCase) {
  const TList a{"Alpha", "beta"}, b{"ALPHA", "Beta"}, c{"alpha"};
  EXPECT_TRUE(CompareTStrings(0, &a, &b));
  EXPECT_FALSE(CompareTStrings(0, &a, &c));
  EXPECT_FALSE(CompareTStrings(0, &a, nullptr));
  EXPECT_TRUE(CompareTStrings(0, nullptr, nullptr));
  // The same two lists are equal under 0x0409 and different under locale 0, which shows that the
  // locale argument reaches the comparison.
  const TList accented{"r\xe9sum\xe9"}, plain{"RESUME"};
  EXPECT_TRUE(CompareTStrings(0x0409, &accented, &plain));  // accents never count there
  EXPECT_FALSE(CompareTStrings(0, &accented, &plain));
}

}  // namespace
}  // namespace norvik

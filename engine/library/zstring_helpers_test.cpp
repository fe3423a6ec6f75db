#include "engine/library/zstring_helpers.h"

#include <gtest/gtest.h>

#include "engine/library/code_page.h"

#include <cstring>
#include <string>
#include <vector>

namespace norvik {
namespace {

TEST(ZStringHelpers, TrimsWorkInPlace) {
  char a[] = "xxabcxx";
  EXPECT_STREQ(TrimString(a, 'x'), "abc");
  char b[] = "  abc  ";
  EXPECT_STREQ(LeftTrimString(b, ' '), "abc  ");
  char c[] = "  abc  ";
  EXPECT_STREQ(RightTrimString(c, ' '), "  abc");
  char d[] = "....";
  EXPECT_STREQ(RightTrimString(d, '.'), "");
  char e[] = "....";
  EXPECT_STREQ(LeftTrimString(e, '.'), "");
}

TEST(ZStringHelpers, PiecesIntoTheCallersBuffer) {
  char out[32];
  EXPECT_STREQ(LeftString("abcdef", 2, out), "ab");
  EXPECT_STREQ(LeftString("ab", 9, out), "ab");
  EXPECT_STREQ(RightString("abcdef", 2, out), "ef");
  EXPECT_STREQ(RightString("abcdef", 0, out), "");
  EXPECT_STREQ(RepeatString("ab", 3, out), "ababab");
  EXPECT_STREQ(RepeatString("ab", 0, out), "ab");
  EXPECT_STREQ(RepeatString("", 5, out), "");
}

// Every count from 1 to 40 of texts of several lengths: the whole repetitions and the end
// mark, nothing written past them.
TEST(ZStringHelpers, RepeatStringLongCounts) {
  for (const std::string_view text : {"x", "ab", "abc", "abcdefg"}) {
    for (int n = 1; n <= 40; ++n) {
      std::string expected;
      for (int i = 0; i < n; ++i) expected += text;
      std::string out(expected.size() + 8, '#');
      RepeatString(text, n, out.data());
      EXPECT_EQ(out.substr(0, expected.size()), expected) << text << " x" << n;
      EXPECT_EQ(out[expected.size()], '\0');
      EXPECT_EQ(out.substr(expected.size() + 1), std::string(7, '#'));
    }
  }
}

TEST(ZStringHelpers, SearchAndCount) {
  EXPECT_EQ(PosString("cd", "abcdcd"), 3);
  EXPECT_EQ(PosString("x", "abc"), 0);
  EXPECT_EQ(PosString("", "abc"), 0);
  EXPECT_EQ(OccursString("aa", "aaaaa"), 2);  // non-overlapping, from the left
  EXPECT_EQ(OccursString("b", "abcb"), 2);
  // An empty search string occurs nowhere (it must not loop forever).
  EXPECT_EQ(OccursString("", "abc"), 0);
  EXPECT_EQ(OccursString("", ""), 0);
}

TEST(ZStringHelpers, PositionsStartOnCharactersUnderADoubleByteCodePage) {
  ASSERT_TRUE(SetProcessCodePage(932));
  // 0x82 0xA0 is one character; its trail byte 0xA0 is not a match for a single 0xA0.
  EXPECT_EQ(PosString("\xA0", "\x82\xA0\xA0"), 3);
  EXPECT_EQ(PosString("\x82\xA0", "a\x82\xA0"), 2);
  ASSERT_TRUE(SetProcessCodePage(1256));
  EXPECT_EQ(PosString("\xA0", "\x82\xA0\xA0"), 2);
}

TEST(ZStringHelpers, ReplaceFillsExactlyTheCalculatedSize) {
  struct Case {
    const char *Old, *New, *Text, *Result;
  };
  const Case cases[] = {
      {"ab", "x", "abcabab", "xcxx"}, {"a", "aaa", "banana", "baaanaaanaaa"},
      {"aa", "b", "aaaaa", "bba"},    {"q", "z", "abc", "abc"},
      {"", "zz", "abc", "abc"},  // an empty search string replaces nothing
      {"b", "b", "abc", "abc"},       {"abc", "", "abcabc", ""},
  };
  for (const Case& c : cases) {
    const size_t size = CalculateReplaceSize(c.Old, c.New, c.Text);
    EXPECT_EQ(size, std::strlen(c.Result)) << c.Text;
    std::vector<char> dest(size + 1, '#');
    EXPECT_STREQ(ReplaceString(c.Old, c.New, c.Text, dest.data()), c.Result);
  }
}

}  // namespace
}  // namespace norvik

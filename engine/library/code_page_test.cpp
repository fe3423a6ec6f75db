#include "engine/library/code_page.h"

#include <gtest/gtest.h>

namespace norvik {
namespace {

TEST(CodePage, ConvertsWithFallbacks) {
  const TCodePage& arabic = *TCodePage::Find(1256);
  // Persian yeh and keheh, a Persian and an Arabic-Indic digit, and a character that
  // windows-1256 lacks altogether.
  EXPECT_EQ(arabic.FromUTF8("ی ي ک ۱ ١ ✓"), "\xED \xED \x98 1 1 ?");
  EXPECT_EQ(arabic.ToUTF8("\xC8\x81\xCA abc"), "بپت abc");
  EXPECT_EQ(arabic.FromUTF8(arabic.ToUTF8("\xC8\x81\xCA")), "\xC8\x81\xCA");
}

TEST(CodePage, CaseTablesKeepBytesWithoutACasePartner) {
  const TCodePage& western = *TCodePage::Find(1252);
  EXPECT_EQ(western.Upper('a'), 'A');
  EXPECT_EQ(western.Lower('A'), 'a');
  EXPECT_EQ(western.Upper(0xE0), 0xC0);  // à -> À
  EXPECT_EQ(western.Upper(0xFF), 0x9F);  // ÿ -> Ÿ
  EXPECT_EQ(western.Upper(0xB5), 0xB5);  // µ: its capital is Greek
  EXPECT_EQ(western.Upper(0xDF), 0xDF);  // ß has no single capital
  const TCodePage& arabic = *TCodePage::Find(1256);
  EXPECT_EQ(arabic.Upper(0xE9), 0xE9);  // é: É is not in windows-1256
  EXPECT_EQ(arabic.Upper(0xC8), 0xC8);  // Arabic letters have no case
  std::string text = "abc\xE9";
  arabic.UpperBytes(text.data(), text.size());
  EXPECT_EQ(text, "ABC\xE9");
}

TEST(CodePage, DoubleByteCodePagesKnowTheirLeadBytes) {
  const TCodePage& japanese = *TCodePage::Find(932);
  EXPECT_TRUE(japanese.IsMultiByte());
  EXPECT_TRUE(japanese.IsLeadByte(0x82));
  EXPECT_FALSE(japanese.IsLeadByte('a'));
  // The trail byte 0x61 ('a') of a double-byte character is not upper-cased.
  std::string text =
      "\x83\x61"
      "a";
  japanese.UpperBytes(text.data(), text.size());
  EXPECT_EQ(text,
            "\x83\x61"
            "A");
  EXPECT_FALSE(TCodePage::Find(1256)->IsMultiByte());
}

TEST(CodePage, ProcessCodePageIsASetting) {
  EXPECT_EQ(ProcessCodePage().Number(), 1256);
  EXPECT_FALSE(SetProcessCodePage(4242));
  EXPECT_EQ(ProcessCodePage().Number(), 1256);
  ASSERT_TRUE(SetProcessCodePage(1252));
  EXPECT_EQ(ProcessCodePage().Upper(0xE0), 0xC0);
  ASSERT_TRUE(SetProcessCodePage(1256));
}

}  // namespace
}  // namespace norvik

// Tests of the small base helpers: buffers, rights, character classes, SQL texts, validity
// tests and the unscrambling of old data.
#include <gtest/gtest.h>

#include "engine/library/char_classes.h"
#include "engine/library/format_settings_testutil.h"
#include "engine/library/legacy_unscramble.h"
#include "engine/library/memory_buffer.h"
#include "engine/library/query_plan_texts.h"
#include "engine/library/rights_mask.h"
#include "engine/library/validity_tests.h"

namespace norvik {
namespace {

// An exact multiple stays put, while one byte more moves to the next block: 1025 needs three
// blocks of 512, giving 1536.
TEST(BaseHelpers, BlockOffsetRoundsUp) {
  EXPECT_EQ(BlockOffset(1024, 512), 1024);
  EXPECT_EQ(BlockOffset(1025, 512), 1536);
  EXPECT_EQ(BlockOffset(0, 512), 0);
}

// The last argument allows shrinking. Existing bytes must survive growth, which the 9 in the first
// byte tracks through each step.
TEST(BaseHelpers, ResizeBufferGrowsWithZerosAndShrinksOnlyWhenAsked) {
  TByteBuffer buffer;
  ResizeBuffer(4, buffer, false);
  EXPECT_EQ(buffer, (TByteBuffer{0, 0, 0, 0}));
  buffer[0] = 9;
  ResizeBuffer(6, buffer, false);
  EXPECT_EQ(buffer, (TByteBuffer{9, 0, 0, 0, 0, 0}));
  // Without permission to shrink, the request for 2 bytes leaves all 6 in place, so callers can't
  // take the buffer's size as the size they asked for.
  ResizeBuffer(2, buffer, false);
  EXPECT_EQ(buffer.size(), 6u);
  ResizeBuffer(2, buffer, true);
  EXPECT_EQ(buffer, (TByteBuffer{9, 0}));
  // Size 0 is the exception: it empties the buffer and gives up its memory even though shrinking
  // was not asked for.
  ResizeBuffer(0, buffer, false);
  EXPECT_TRUE(buffer.empty());
  EXPECT_EQ(buffer.capacity(), 0u);
}

// The destination starts with two entries to show that they are replaced, not appended to. The
// entries are pointers and compare equal as such, so both lists refer to the same object
// afterwards.
TEST(BaseHelpers, CopyListKeepsCapacity) {
  std::vector<int*> source;
  source.reserve(10);
  int a = 1;
  source.push_back(&a);
  std::vector<int*> dest{nullptr, nullptr};
  CopyList(source, dest);
  EXPECT_EQ(dest, source);
  EXPECT_GE(dest.capacity(), 10u);
}

// Right numbers 32 apart share a bit: 35 modulo 32 is 3. Clearing right 3 therefore also clears
// what was set as 35, leaving only bit 31.
TEST(BaseHelpers, RightsAreBitsModulo32) {
  uint32_t rights = 0;
  SetRight(rights, 3, true);
  SetRight(rights, 35, true);  // bit 3 again
  SetRight(rights, 31, true);
  EXPECT_EQ(rights, 0x80000008u);
  EXPECT_TRUE(IsRightSet(rights, 3));
  EXPECT_FALSE(IsRightSet(rights, 4));
  SetRight(rights, 3, false);
  EXPECT_EQ(rights, 0x80000000u);
}

TEST(BaseHelpers, CharacterClasses) {
  // Runs through all 256 byte values, because char may be signed and the upper half is where a
  // missing cast would show. Byte 255 is the one upper value that is not a letter.
  for (int c = 0; c < 256; ++c) {
    const char ch = static_cast<char>(c);
    const bool alpha =
        (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || (c >= 128 && c <= 254);
    EXPECT_EQ(IsAlpha(ch), alpha) << c;
    EXPECT_EQ(IsAlphaNumeric(ch), alpha || (c >= '0' && c <= '9')) << c;
  }
  EXPECT_TRUE(IsNonLeading('@'));
  EXPECT_FALSE(IsNonLeading('#'));
  for (char c : std::string("*+,-./:;<=>\\`")) EXPECT_TRUE(IsSpace(c)) << c;
  // The blank is not in this class despite the function's name, so a caller that splits on blanks
  // must test for them separately.
  EXPECT_FALSE(IsSpace(' '));
  EXPECT_FALSE(IsSpace('a'));
}

TEST(BaseHelpers, QueryPlanTexts) {
  EXPECT_EQ(GetOptimizeLevelText(olPartial), "PARTIALLY-OPTIMIZED");
  EXPECT_EQ(GetJoinTypeText(jtNone), "CARTESIAN JOIN");
  // A join type without a text of its own yields an empty string, not an error.
  EXPECT_EQ(GetJoinTypeText(jtRightOuter), "");
  EXPECT_EQ(GetMergeTypeText(mtIntersectAll), "INTERSECT ALL");
  EXPECT_EQ(GetMergeTypeText(mtNone), "");
  // String sizes count one byte more than the declared length, so size 31 gives VARCHAR(30), while
  // BYTES and VARBYTES print their size unchanged. The subtype is what separates CHAR, WIDECHAR
  // and GUID from VARCHAR. The last case shows that a type with no SQL name gives an empty text.
  struct Case {
    TNativeType Type;
    TNativeSubType SubType;
    int32_t Size, Scale;
    const char* Text;
  };
  const Case cases[] = {
      {TYPE_ZSTRING, 0, 31, 0, "VARCHAR(30)"},
      {TYPE_ZSTRING, SUBTYPE_FIXED, 11, 0, "CHAR(10)"},
      {TYPE_ZSTRING, SUBTYPE_UNICODE, 21, 0, "WIDECHAR(20)"},
      {TYPE_ZSTRING, SUBTYPE_GUID, 39, 0, "GUID"},
      {TYPE_DATE, 0, 4, 0, "DATE"},
      {TYPE_BLOB, SUBTYPE_MEMO, 8, 0, "MEMO"},
      {TYPE_BLOB, SUBTYPE_GRAPHIC, 8, 0, "GRAPHIC"},
      {TYPE_BLOB, 0, 8, 0, "BLOB"},
      {TYPE_BOOL, 0, 2, 0, "BOOLEAN"},
      {TYPE_INT16, 0, 2, 0, "SMALLINT"},
      {TYPE_INT32, SUBTYPE_AUTOINC, 4, 0, "AUTOINC"},
      {TYPE_INT32, 0, 4, 0, "INTEGER"},
      {TYPE_FLOAT, SUBTYPE_MONEY, 8, 0, "MONEY"},
      {TYPE_FLOAT, 0, 8, 0, "FLOAT"},
      {TYPE_BCD, 0, 34, 2, "DECIMAL(0,2)"},
      {TYPE_BYTES, 0, 16, 0, "BYTES(16)"},
      {TYPE_TIME, 0, 4, 0, "TIME"},
      {TYPE_TIMESTAMP, 0, 8, 0, "TIMESTAMP"},
      {TYPE_UINT16, 0, 2, 0, "WORD"},
      {TYPE_VARBYTES, 0, 9, 0, "VARBYTES(9)"},
      {TYPE_INT64, 0, 8, 0, "LARGEINT"},
      {TYPE_UINT32, 0, 4, 0, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NativeDataTypeToSQLString(c.Type, c.SubType, c.Size, c.Scale), c.Text);
  }
}

// The integer tests sit on both sides of each type's limits, so an off-by-one in a range check
// shows up. The dates use 29 February in a leap year and in a common year.
TEST(BaseHelpers, ValidityTests) {
  EXPECT_TRUE(IsAWord("65535"));
  EXPECT_FALSE(IsAWord("65536"));
  EXPECT_FALSE(IsAWord("-1"));
  EXPECT_TRUE(IsASmallInt("-32768"));
  EXPECT_FALSE(IsASmallInt("32768"));
  EXPECT_TRUE(IsAnInteger("-2147483648"));
  EXPECT_FALSE(IsAnInteger("2147483648"));
  EXPECT_TRUE(IsALargeInt("2147483648"));
  EXPECT_TRUE(IsABoolean("false"));
  EXPECT_FALSE(IsABoolean("0"));
  EXPECT_TRUE(IsAFloat("1.5e3"));
  EXPECT_TRUE(IsABCD("12.3456"));
  EXPECT_FALSE(IsABCD("1e20"));
  EXPECT_TRUE(IsADate("2024-02-29"));
  EXPECT_FALSE(IsADate("2023-02-29"));
  EXPECT_TRUE(IsATime("23:59:59.999"));
  EXPECT_TRUE(IsADateTime("2024-02-29 1:00 PM"));
  // The NonAnsi tests follow the process's format settings, so the date order and separator are
  // fixed here first. The ANSI form of the same day is then refused.
  TFormatSettings settings;
  settings.DateSeparator = '/';
  settings.ShortDateFormat = "dd/mm/yyyy";
  TScopedFormatSettings use(settings);
  EXPECT_TRUE(IsADateNonAnsi("29/02/2024"));
  EXPECT_FALSE(IsADateNonAnsi("2024-02-29"));
  EXPECT_TRUE(IsATimeNonAnsi("1:00 PM"));
  EXPECT_TRUE(IsADateTimeNonAnsi("29/02/2024 13:00"));
}

TEST(BaseHelpers, OldDataUnscramblesWithTwoRunningKeys) {
  // XOR with zero leaves just the combined keys, so the results show the key sequence directly:
  // 0x30, 0x0E, 0x0C.
  uint8_t data[4] = {0, 0, 0, 0xFF};
  V123DecryptBuffer(data, 3, 0x10, 0x20);
  // Byte i is XORed with 0x20 - i and 0x10 + i; the fourth byte is beyond the length.
  EXPECT_EQ(data[0], 0x20 ^ 0x10);
  EXPECT_EQ(data[1], 0x1F ^ 0x11);
  EXPECT_EQ(data[2], 0x1E ^ 0x12);
  EXPECT_EQ(data[3], 0xFF);
  // Starts each key at the end of its range, so the second byte needs one to step from 0xFF up to
  // 0 and the other from 0 down to 0xFF.
  uint8_t wrap[2] = {0, 0};
  V123DecryptBuffer(wrap, 2, 0xFF, 0x00);
  EXPECT_EQ(wrap[0], 0x00 ^ 0xFF);
  EXPECT_EQ(wrap[1], 0xFF ^ 0x00);  // both keys wrap modulo 256
}

}  // namespace
}  // namespace norvik

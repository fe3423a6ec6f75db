/*
 * Pins down the conversion rules of TVariant: what Empty and Null read as, how numbers round and
 * scale, how texts follow the format settings, and how arrays share and separate. The cases run on
 * the process-wide format settings, and the one that changes them puts the saved ones back before
 * it goes on.
 */
#include "platform/data/variant.h"

#include <gtest/gtest.h>

#include "engine/library/convert_error.h"
#include "engine/library/format_settings.h"

namespace norvik {
namespace {

TEST(VariantTest, EmptyAndNullReadAsNothing) {
  const TVariant empty;
  EXPECT_TRUE(empty.IsEmpty());
  EXPECT_TRUE(empty.IsClear());
  EXPECT_EQ(empty.AsInteger(), 0);
  EXPECT_EQ(empty.AsString(), "");
  EXPECT_FALSE(empty.AsBoolean());

  const TVariant null = TVariant::Null();
  EXPECT_TRUE(null.IsNull());
  EXPECT_EQ(null.AsString(), "");
  EXPECT_THROW(null.AsInteger(), EConvertError);
  EXPECT_THROW(null.AsFloat(), EConvertError);
  // EXPECT_THROW checks only the exception type, so the wording is compared in a separate call.
  try {
    null.AsInteger();
  } catch (const EConvertError& e) {
    EXPECT_STREQ(e.what(), "Could not convert variant of type (Null) into type (Integer)");
  }
}

TEST(VariantTest, NumbersConvertBetweenKinds) {
  struct Case {
    TVariant value;
    int32_t integer;
    double number;
    std::string text;
  };
  // Each row gives the value, then its expected integer, double and text. The 0 in the 2^40 row is
  // a filler: that value does not fit 32 bits and the loop expects an exception for it.
  const Case cases[] = {
      {TVariant(42), 42, 42.0, "42"},
      {TVariant::FromSmallint(-7), -7, -7.0, "-7"},
      {TVariant::FromWord(65535), 65535, 65535.0, "65535"},
      {TVariant(int64_t{1} << 40), 0, 1099511627776.0, "1099511627776"},
      {TVariant(2.5), 2, 2.5, "2.5"},  // halves round to even
      {TVariant(3.5), 4, 3.5, "3.5"},
      {TVariant::FromCurrency(123456), 12, 12.3456, "12.3456"},
      {TVariant(true), -1, -1.0, "True"},
      {TVariant("17"), 17, 17.0, "17"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    if (c.value.VarType() == TVarType::varInt64) {
      EXPECT_THROW(c.value.AsInteger(), EConvertError);  // out of range
    } else {
      EXPECT_EQ(c.value.AsInteger(), c.integer);
    }
    EXPECT_DOUBLE_EQ(c.value.AsFloat(), c.number);
    EXPECT_EQ(c.value.AsString(), c.text);
  }
  // Currency results are scaled by 10,000, so 2.25 becomes 22500.
  EXPECT_EQ(TVariant(2.25).AsCurrency(), 22500);
  EXPECT_EQ(TVariant("1.5").AsCurrency(), 15000);
  EXPECT_THROW(TVariant("abc").AsInteger(), EConvertError);
  EXPECT_THROW(TVariant("abc").AsFloat(), EConvertError);
}

TEST(VariantTest, TextsFollowTheProcessFormatSettings) {
  // Keeps the settings in force at the start, so that they can be restored before the date checks
  // below, which expect the original formats.
  const TFormatSettingsRef saved = CurrentFormatSettings();
  TFormatSettings settings = *saved;
  settings.DecimalSeparator = ',';
  SetFormatSettings(settings);
  EXPECT_EQ(TVariant(1.5).AsString(), "1,5");
  EXPECT_DOUBLE_EQ(TVariant("2,25").AsFloat(), 2.25);
  SetFormatSettings(*saved);

  // Date-times: the short date format, then the long time format when there is a time.
  const TVariant date = TVariant::FromDateTime(39877.0);  // 2009-03-05
  EXPECT_EQ(date.AsString(), "2009-03-05");
  // The fraction is the part of the day: .5 is noon.
  EXPECT_EQ(TVariant::FromDateTime(39877.5).AsString(), "2009-03-05 12:00:00");
  EXPECT_DOUBLE_EQ(TVariant("2009-03-05 12:00").AsDateTime(), 39877.5);
  EXPECT_THROW(TVariant("not a date").AsDateTime(), EConvertError);
}

TEST(VariantTest, BooleansAndBytes) {
  EXPECT_TRUE(TVariant("TRUE").AsBoolean());
  EXPECT_FALSE(TVariant("false").AsBoolean());
  EXPECT_TRUE(TVariant(5).AsBoolean());
  EXPECT_THROW(TVariant("maybe").AsBoolean(), EConvertError);
  const TVariant bytes = TVariant::FromBytes({0x41, 0x00, 0x42});
  // The explicit length is needed because a plain literal would end at the zero byte.
  EXPECT_EQ(bytes.AsString(), std::string("A\0B", 3));
  EXPECT_EQ(bytes.AsBytes(), (TBytes{0x41, 0x00, 0x42}));
}

TEST(VariantTest, ArraysCopyOnWrite) {
  TVariant a = TVariant::Array({TVariant(1), TVariant("x"), TVariant::Null()});
  EXPECT_TRUE(a.IsArray());
  EXPECT_EQ(a.ArrayCount(), 3);
  // Both variants share one array here; the indexed write to b gives b its own copy and leaves a
  // at 1.
  TVariant b = a;
  b[0] = TVariant(9);
  EXPECT_EQ(a[0].AsInteger(), 1);
  EXPECT_EQ(b[0].AsInteger(), 9);
  EXPECT_TRUE(a[2].IsNull());
  // Three elements make 2 the last valid index.
  EXPECT_THROW(a[3], EConvertError);
  EXPECT_THROW(a.AsString(), EConvertError);
  EXPECT_FALSE(a == b);
  // The arrays are now separate but hold the same elements, so equality must depend on content and
  // not on sharing.
  b[0] = TVariant(1);
  EXPECT_TRUE(a == b);
}

}  // namespace
}  // namespace norvik

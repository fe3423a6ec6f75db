// The typed fields: conversions, native forms (checked against bytes laid out by hand),
// null values, range checks, validation and change events.

#include "platform/data/field.h"

#include <gtest/gtest.h>

#include <cstring>

#include "engine/library/convert_error.h"
#include "platform/data/blob_field.h"
#include "platform/data/data_errors.h"
#include "platform/data/data_fields.h"
#include "platform/data/memory_dataset_testutil.h"

namespace norvik {
namespace {

// Opens a dataset with one column for each tested type and leaves it in a new, unposted record, so
// a test can write fields at once. The columns are numbered 1 to 15 in the order in which SetUp
// adds them, and some tests rely on that order.
class FieldTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ds.FieldDefs().Add("Text", ftString, 10);
    ds.FieldDefs().Add("Fixed", ftFixedChar, 4);
    ds.FieldDefs().Add("Small", ftSmallint);
    ds.FieldDefs().Add("Unsigned", ftWord);
    ds.FieldDefs().Add("Int", ftInteger);
    ds.FieldDefs().Add("Big", ftLargeint);
    ds.FieldDefs().Add("Real", ftFloat);
    ds.FieldDefs().Add("Money", ftCurrency);
    ds.FieldDefs().Add("Decimal", ftBCD, 2);
    ds.FieldDefs().Add("Flag", ftBoolean);
    ds.FieldDefs().Add("Day", ftDate);
    ds.FieldDefs().Add("Clock", ftTime);
    ds.FieldDefs().Add("Stamp", ftDateTime);
    ds.FieldDefs().Add("Raw", ftBytes, 3);
    ds.FieldDefs().Add("Notes", ftMemo);
    ds.Open();
    ds.Append();
  }
  // Unposted values are dropped before the dataset is destroyed; a test that ends in browse state
  // has nothing to cancel.
  void TearDown() override {
    if (ds.State() == dsInsert || ds.State() == dsEdit) ds.Cancel();
  }
  TField* F(const char* name) { return ds.FieldByName(name); }
  // Reads the stored bytes of a field that has a value. For a null field GetData returns false,
  // which fails the expectation, and the returned bytes stay zero.
  std::vector<uint8_t> Native(const char* name) {
    TField* field = F(name);
    std::vector<uint8_t> bytes(static_cast<size_t>(field->DataSize()));
    EXPECT_TRUE(field->GetData(bytes.data()));
    return bytes;
  }

  TMemoryDataSet ds;
};

TEST_F(FieldTest, DefaultFieldsHaveTheClassesAndSizesOfTheirTypes) {
  EXPECT_NE(dynamic_cast<TStringField*>(F("Text")), nullptr);
  // Ten characters and the closing zero byte.
  EXPECT_EQ(F("Text")->DataSize(), 11);
  EXPECT_TRUE(static_cast<TStringField*>(F("Fixed"))->FixedChar());
  EXPECT_EQ(F("Small")->DataSize(), 2);
  EXPECT_EQ(F("Int")->DataSize(), 4);
  EXPECT_EQ(F("Stamp")->DataSize(), 8);
  EXPECT_EQ(F("Day")->DataSize(), 4);
  EXPECT_EQ(F("Decimal")->DataSize(), 34);
  EXPECT_EQ(F("Decimal")->Size(), 2);
  EXPECT_TRUE(F("Notes")->IsBlob());
  EXPECT_TRUE(static_cast<TBlobField*>(F("Notes"))->IsMemo());
  // FieldNo counts the definitions from 1 while Index counts the fields from 0, so the fifth
  // column has 5 and 4.
  EXPECT_EQ(F("Int")->FieldNo(), 5);
  EXPECT_EQ(F("Int")->Index(), 4);
}

TEST_F(FieldTest, NullValuesReadAsNothing) {
  // The appended record starts with all null flags at 0, so the loop meets each type, the memo
  // included, before anything is written.
  for (TField* field : ds.Fields()) {
    SCOPED_TRACE(field->FieldName());
    EXPECT_TRUE(field->IsNull());
    EXPECT_TRUE(field->Value().IsNull());
    EXPECT_EQ(field->AsString(), "");
  }
  EXPECT_EQ(F("Int")->AsInteger(), 0);
  EXPECT_EQ(F("Real")->AsFloat(), 0.0);
  EXPECT_FALSE(F("Flag")->AsBoolean());
  F("Int")->SetAsInteger(5);
  EXPECT_FALSE(F("Int")->IsNull());
  F("Int")->Clear();
  EXPECT_TRUE(F("Int")->IsNull());
  // Storing a null variant has the same effect as Clear.
  F("Int")->SetValue(TVariant::Null());
  EXPECT_TRUE(F("Int")->IsNull());
}

TEST_F(FieldTest, NativeFormsAreTheStoredLayouts) {
  F("Text")->SetAsString("abc");
  EXPECT_EQ(Native("Text"), (std::vector<uint8_t>{'a', 'b', 'c', 0, 0, 0, 0, 0, 0, 0, 0}));
  F("Small")->SetAsInteger(-2);
  // -2 in 16 bits is 0xFFFE, stored with the low byte first.
  EXPECT_EQ(Native("Small"), (std::vector<uint8_t>{0xFE, 0xFF}));
  F("Flag")->SetAsBoolean(true);
  // A boolean takes two bytes, not one.
  EXPECT_EQ(Native("Flag"), (std::vector<uint8_t>{1, 0}));
  // 2009-03-05 is day 733471 counted from 0001-01-01 as day 1.
  F("Day")->SetAsString("2009-03-05");
  // 733471 is 0x000B311F, low byte first.
  EXPECT_EQ(Native("Day"), (std::vector<uint8_t>{0x1F, 0x31, 0x0B, 0x00}));
  // 13:05:07.250 is 47107250 milliseconds.
  F("Clock")->SetAsDateTime(F("Clock")->AsDateTime() + (47107250.0 / 86400000.0));
  // 47107250 is 0x02CECCB2, low byte first.
  EXPECT_EQ(Native("Clock"), (std::vector<uint8_t>{0xB2, 0xCC, 0xCE, 0x02}));
  // Day number * 86400000 + milliseconds, as a double.
  F("Stamp")->SetAsDateTime(39877.0 + 47107250.0 / 86400000.0);
  EXPECT_EQ(Native("Stamp"),
            (std::vector<uint8_t>{0x00, 0x59, 0xF8, 0x07, 0x77, 0xD1, 0xCC, 0x42}));
  EXPECT_EQ(F("Stamp")->AsString(), "2009-03-05 13:05:07");
  // BCD: precision 32, 2 places, digits ...0012|50 right-aligned in the 32 digit nibbles.
  F("Decimal")->SetAsString("12.5");
  // Two header bytes come first, then two digits in each byte. The 32 digits therefore fill bytes
  // 2 to 17, and 12.50 ends up as 0x12 in byte 16 and 0x50 in byte 17.
  std::vector<uint8_t> bcd(34, 0);
  bcd[0] = 32;
  bcd[1] = 2;
  bcd[16] = 0x12;
  bcd[17] = 0x50;
  EXPECT_EQ(Native("Decimal"), bcd);
  // Currency values are integers scaled by 10000, so 12.5 becomes 125000.
  EXPECT_EQ(F("Decimal")->AsCurrency(), 125000);
  // Writing native bytes reads back as the typed value.
  const uint8_t day[4] = {0x1F, 0x31, 0x0B, 0x00};
  F("Day")->SetData(day);
  // A date value counts from 1899-12-30, which is day 693594 of the stored count: 733471 - 693594
  // = 39877.
  EXPECT_DOUBLE_EQ(F("Day")->AsDateTime(), 39877.0);
}

TEST_F(FieldTest, ConversionsBetweenTypes) {
  F("Text")->SetAsInteger(42);
  EXPECT_EQ(F("Text")->AsString(), "42");
  EXPECT_EQ(F("Text")->AsInteger(), 42);
  F("Text")->SetAsString("much too long for ten");
  // Text longer than the field's size is cut to its first ten characters without an error.
  EXPECT_EQ(F("Text")->AsString(), "much too l");
  F("Text")->SetAsString("abc");
  // Text that is no number raises a conversion error; a number that doesn't fit raises a database
  // error, as the Big field shows below.
  EXPECT_THROW(F("Text")->AsInteger(), EConvertError);
  F("Text")->SetAsString("yes");
  EXPECT_TRUE(F("Text")->AsBoolean());

  F("Int")->SetAsString("-17");
  EXPECT_EQ(F("Int")->AsInteger(), -17);
  EXPECT_EQ(F("Int")->Value(), TVariant(-17));
  F("Int")->SetAsFloat(2.5);  // halves round to even
  EXPECT_EQ(F("Int")->AsInteger(), 2);
  // Empty text makes a number field null rather than 0 and is no conversion error.
  F("Int")->SetAsString("");
  EXPECT_TRUE(F("Int")->IsNull());
  EXPECT_THROW(F("Int")->SetAsString("x1"), EConvertError);

  F("Real")->SetAsString("1.25");
  EXPECT_DOUBLE_EQ(F("Real")->AsFloat(), 1.25);
  EXPECT_EQ(F("Real")->AsCurrency(), 12500);
  F("Money")->SetAsCurrency(15000);
  EXPECT_EQ(F("Money")->AsString(), "1.5");
  F("Big")->SetAsLargeInt(int64_t{1} << 40);
  EXPECT_EQ(F("Big")->AsString(), "1099511627776");
  // 2 to the power of 40 needs more than 32 bits, so reading it as an integer is refused instead
  // of cut.
  EXPECT_THROW(F("Big")->AsInteger(), EDatabaseError);
  F("Flag")->SetAsString("False");
  EXPECT_EQ(F("Flag")->AsString(), "False");
  EXPECT_THROW(F("Flag")->SetAsString("perhaps"), EConvertError);
  F("Raw")->SetValue(TVariant::FromBytes({1, 2}));
  // Two bytes in a field of size 3 are filled up with a zero byte.
  EXPECT_EQ(F("Raw")->Value().AsBytes(), (TBytes{1, 2, 0}));
  F("Stamp")->SetValue(TVariant("2009-03-05 13:05"));
  EXPECT_DOUBLE_EQ(F("Stamp")->AsDateTime(), 39877.0 + 13.0 / 24 + 5.0 / 1440);
}

TEST_F(FieldTest, AccessesAndValuesOutOfRangeAreRefused) {
  F("Flag")->SetAsBoolean(true);
  try {
    F("Flag")->AsDateTime();
    FAIL() << "read a boolean as a date";
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "Cannot access field 'Flag' as type DateTime");
  }
  try {
    // The largest 16-bit signed value is 32767.
    F("Small")->SetAsInteger(40000);
    FAIL() << "stored 40000 in a 16-bit field";
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "40000 is not a valid value for field 'Small'");
  }
  EXPECT_THROW(F("Unsigned")->SetAsInteger(-1), EDatabaseError);
  // The highest value a word holds is still accepted, and it reads back as an unsigned variant.
  F("Unsigned")->SetAsInteger(65535);
  EXPECT_EQ(F("Unsigned")->Value().VarType(), TVarType::varWord);
  EXPECT_THROW(F("Day")->SetAsDateTime(-700000.0), EDatabaseError);  // before year 1
}

TEST_F(FieldTest, ValidateSeesTheNewValueAndChangeFollowsTheWrite) {
  std::vector<std::string> seen;
  TField* text = F("Text");
  // While the handler runs, the field reads as the value about to be stored. An exception from
  // here stops the write, so the old value stays and OnChange isn't called.
  text->OnValidate = [&](TField& field) {
    seen.push_back("validate " + field.AsString());
    if (field.AsString() == "bad") throw EDatabaseError("refused");
  };
  text->OnChange = [&](TField& field) { seen.push_back("change " + field.AsString()); };
  text->SetAsString("good");
  EXPECT_THROW(text->SetAsString("bad"), EDatabaseError);
  EXPECT_EQ(text->AsString(), "good");
  EXPECT_EQ(seen, (std::vector<std::string>{"validate good", "change good", "validate bad"}));
}

TEST_F(FieldTest, BlobFieldsKeepTheirValueUntilPosted) {
  auto* notes = static_cast<TBlobField*>(F("Notes"));
  notes->SetAsString("first text");
  EXPECT_TRUE(notes->Modified());
  EXPECT_EQ(notes->AsString(), "first text");
  // Until here the text waits beside the record buffer; posting moves it into the row, and it must
  // read the same from either place.
  ds.Post();
  EXPECT_EQ(notes->AsString(), "first text");
  EXPECT_EQ(notes->Value(), TVariant("first text"));

  ds.Edit();
  TMemoryStream source(std::vector<uint8_t>{'n', 'e', 'w'});
  notes->LoadFromStream(source);
  EXPECT_EQ(notes->AsString(), "new");
  // Cancel throws away the waiting "new", so the field falls back to the text in the row.
  ds.Cancel();
  EXPECT_EQ(notes->AsString(), "first text");
  TMemoryStream target;
  notes->SaveToStream(target);
  // "first text" has 10 bytes, and no closing zero is written.
  EXPECT_EQ(target.Bytes().size(), 10u);
  // Writing a BLOB needs an edit.
  EXPECT_THROW(notes->SetAsString("x"), EDatabaseError);
  ds.Edit();
  notes->Clear();
  ds.Post();
  EXPECT_TRUE(notes->IsNull());
  EXPECT_EQ(notes->AsString(), "");
  ds.Append();
}

TEST_F(FieldTest, BindingChecksTypesAndTakesTheDefinitionsSize) {
  // Fields can be joined only while the dataset is closed. Closing also destroys the default
  // fields, and with persistent fields present the next open makes no new ones.
  ds.Cancel();
  ds.Close();
  TComponent owner;
  auto* persistent = new TStringField(&owner);  // size 20 by default
  persistent->SetFieldName("Text");
  persistent->SetDataSet(&ds);
  auto* wrong = new TBooleanField(&owner);
  wrong->SetFieldName("Int");
  wrong->SetDataSet(&ds);
  try {
    ds.Open();
    FAIL() << "bound a boolean field to an integer column";
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "Type mismatch for field 'Int', expecting: Boolean actual: Integer");
  }
  // Once the mismatched field is gone the same dataset opens, so the failed open must not have
  // left it half open.
  delete wrong;
  ds.Open();
  // One field for fifteen definitions: columns without a persistent field get none.
  EXPECT_EQ(ds.FieldCount(), 1);
  // The definition's size replaces the default of 20.
  EXPECT_EQ(persistent->Size(), 10);
  EXPECT_FALSE(ds.DefaultFields());
  EXPECT_THROW(persistent->SetFieldName("Other"), EDatabaseError);  // dataset is open
  ds.Close();
  EXPECT_EQ(ds.FieldCount(), 1);  // persistent fields stay
  ds.Open();
  ds.Append();
}

}  // namespace
}  // namespace norvik

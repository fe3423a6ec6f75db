/*
 * Pins down how a field definition is stored as bytes and how its sizes, default expressions and
 * names are judged. The layout test compares the encoder's output with a record built by hand, so
 * an error made alike in encoder and decoder still shows. The damage test then spoils single
 * length bytes of an encoded record and expects the decoder to refuse it. The remaining tests run
 * tables of cases through the size, expression and name rules.
 */
#include "engine/library/field_definition.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/library/native_types.h"

namespace norvik {
namespace {

// Bytes of a stored definition written by hand from the format table.
class TStored {
 public:
  // Starts all zero, so each byte a test does not set is also a claim: the encoder must write zero
  // there.
  TStored() : FBytes(FIELD_DEFINITION_SIZE, 0) {}
  TStored& Byte(int at, uint8_t v) {
    FBytes[at] = v;
    return *this;
  }
  TStored& Word(int at, uint16_t v) {
    // Low byte first: 300 (0x012C) is stored as 0x2C, 0x01.
    FBytes[at] = v & 0xFF;
    FBytes[at + 1] = v >> 8;
    return *this;
  }
  TStored& Text(int at, const std::string& s) {
    // A length byte, then the characters without a terminator. Nothing checks the room, so the
    // text must end within the record and stay under 256 characters.
    FBytes[at] = static_cast<uint8_t>(s.size());
    std::memcpy(&FBytes[at + 1], s.data(), s.size());
    return *this;
  }
  const std::vector<uint8_t>& Bytes() const { return FBytes; }

 private:
  std::vector<uint8_t> FBytes;
};

TFieldDefinition AmountField() {
  TFieldDefinition d;
  d.FieldNum = 3;
  d.FieldName = "Amount";
  d.Description = "Price paid";
  d.DataType = TYPE_BCD;
  d.Decimals = 2;
  d.DataSize = 34;
  d.DataDecimals = 2;
  d.Offset = 37;
  d.Required = true;
  d.CharCase = UPPER_CASE;
  d.Minimum = "0";
  d.Maximum = "1000";
  d.Default = "5";
  d.Compression = 6;
  d.Hidden = true;
  d.FieldOrigin = "Items.Amount";
  d.OriginFieldNum = 7;
  d.FieldPos = 3;
  d.FieldDatabaseOrigin = "Shop";
  return d;
}

TEST(FieldDefinition, EncodesEveryFieldAtItsOffsetWithZerosElsewhere) {
  const TStored golden = TStored()
                             .Word(0, 3)
                             .Text(2, "Amount")
                             .Text(63, "Price paid")
                             .Byte(164, 8)
                             .Word(169, 34)
                             .Byte(168, 2)
                             .Byte(171, 2)
                             .Word(172, 37)
                             .Byte(174, 1)
                             .Byte(175, 2)
                             .Text(176, "0")
                             .Text(277, "1000")
                             .Text(378, "5")
                             .Byte(479, 6)
                             .Byte(485, 1)
                             .Text(486, "Items.Amount")
                             .Word(587, 7)
                             .Word(589, 3)
                             .Text(591, "Shop");
  TFieldDefinition d = AmountField();
  // The in-memory expression never reaches the file.
  d.ExpressionTokens = reinterpret_cast<TExpToken*>(&d);
  // Filled with 0xAA rather than zero, so a byte the encoder skips differs from the golden record.
  std::vector<uint8_t> bytes(FIELD_DEFINITION_SIZE, 0xAA);
  EncodeFieldDefinition(d, bytes.data());
  EXPECT_EQ(bytes, golden.Bytes());

  TFieldDefinition back;
  // Decoding the golden bytes and encoding the result again covers every stored field without
  // comparing them one by one; a field lost in decoding would change the second encoding.
  ASSERT_TRUE(DecodeFieldDefinition(golden.Bytes().data(), back));
  std::vector<uint8_t> again(FIELD_DEFINITION_SIZE);
  EncodeFieldDefinition(back, again.data());
  EXPECT_EQ(again, golden.Bytes());
  EXPECT_EQ(back.FieldName, "Amount");
  EXPECT_EQ(back.FieldDatabaseOrigin, "Shop");
  EXPECT_EQ(back.ExpressionTokens, nullptr);
}

TEST(FieldDefinition, LongTextsAreCutAndOverlongLengthBytesAreDamage) {
  TFieldDefinition d;
  d.FieldName = std::string(70, 'N');
  d.Description = std::string(120, 'D');
  std::vector<uint8_t> bytes(FIELD_DEFINITION_SIZE);
  EncodeFieldDefinition(d, bytes.data());
  // The length byte must hold the cut length, 60 of 70 characters, not the original one.
  EXPECT_EQ(bytes[2], 60);
  EXPECT_EQ(bytes[63], 100);
  TFieldDefinition back;
  ASSERT_TRUE(DecodeFieldDefinition(bytes.data(), back));
  EXPECT_EQ(back.FieldName, std::string(60, 'N'));

  // Every text of the record, one past its capacity.
  const struct {
    // Each text takes its capacity plus the length byte, so the name at 2 ends where the
    // description at 63 begins (2 + 1 + 60).
    int Offset, Capacity;
  } kTexts[] = {{2, 60}, {63, 100}, {176, 100}, {277, 100}, {378, 100}, {486, 100}, {591, 100}};
  for (const auto& t : kTexts) {
    // A fresh copy for each text, so exactly one length byte is wrong at a time.
    std::vector<uint8_t> damaged = bytes;
    damaged[t.Offset] = static_cast<uint8_t>(t.Capacity + 1);
    // Starts with known content, so that a decode which fills some fields before it finds the
    // damage is caught below.
    TFieldDefinition out = AmountField();
    EXPECT_FALSE(DecodeFieldDefinition(damaged.data(), out)) << t.Offset;
    EXPECT_EQ(out.FieldName, "Amount") << "a failed decode leaves the definition alone";
    // A length equal to the capacity is still valid; only one more is damage.
    damaged[t.Offset] = static_cast<uint8_t>(t.Capacity);
    EXPECT_TRUE(DecodeFieldDefinition(damaged.data(), out)) << t.Offset;
  }
}

TEST(FieldDefinition, DataSizeByType) {
  // Strings need Length plus one byte, and Unicode strings two bytes per character plus one: 10
  // gives 21, and 256 gives 513, the same as 512 single-byte characters. Byte types take Length as
  // it is; the other types here have fixed sizes.
  const struct {
    uint8_t Type, SubType;
    uint16_t Length, DataSize;
  } kCases[] = {
      {TYPE_ZSTRING, 0, 10, 11},
      {TYPE_ZSTRING, SUBTYPE_FIXED, 512, 513},
      {TYPE_ZSTRING, SUBTYPE_UNICODE, 10, 21},
      {TYPE_ZSTRING, SUBTYPE_UNICODE, 256, 513},
      {TYPE_DATE, 0, 0, 4},
      {TYPE_INT32, SUBTYPE_AUTOINC, 0, 4},
      {TYPE_TIME, 0, 0, 4},
      {TYPE_BLOB, SUBTYPE_MEMO, 0, 8},
      {TYPE_FLOAT, SUBTYPE_MONEY, 0, 8},
      {TYPE_TIMESTAMP, 0, 0, 8},
      {TYPE_INT64, 0, 0, 8},
      {TYPE_BOOL, 0, 0, 2},
      {TYPE_INT16, 0, 0, 2},
      {TYPE_UINT16, 0, 0, 2},
      {TYPE_BCD, 0, 0, 34},
      {TYPE_BYTES, 0, 16, 16},
      {TYPE_VARBYTES, 0, 300, 300},
      {TYPE_BYTES, SUBTYPE_MD5, 16, 16},
  };
  for (const auto& c : kCases) {
    TFieldDefinition d;
    d.DataType = c.Type;
    d.SubType = c.SubType;
    d.Length = c.Length;
    // Set for every type, as the decimals are expected to be carried over whatever the type is.
    d.Decimals = 3;
    UpdateFieldSize(d);
    UpdateFieldDecimals(d);
    EXPECT_EQ(d.DataSize, c.DataSize) << int(c.Type) << "/" << int(c.SubType);
    EXPECT_EQ(d.DataDecimals, 3);
  }
}

TEST(FieldDefinition, BasicExpressionsByType) {
  // Numbers are tried at the edges of their types: 32768, 65536 and 2147483648 are each one past
  // the largest value. The current-value keywords ignore case, and a timestamp takes CURRENT_DATE
  // while a date refuses CURRENT_TIME.
  const struct {
    const char* Text;
    uint8_t Type;
    bool Valid;
  } kCases[] = {
      {"anything", TYPE_ZSTRING, true},
      {"", TYPE_BLOB, true},
      {"x", TYPE_BLOB, false},
      {"current_date", TYPE_DATE, true},
      {"CURRENT_TIME", TYPE_DATE, false},
      {"2024-02-29", TYPE_DATE, true},
      {"2023-02-29", TYPE_DATE, false},
      {"current_time", TYPE_TIME, true},
      {"12:30", TYPE_TIME, true},
      {"Current_Timestamp", TYPE_TIMESTAMP, true},
      {"CURRENT_DATE", TYPE_TIMESTAMP, true},
      {"2024-01-02 03:04:05", TYPE_TIMESTAMP, true},
      {"True", TYPE_BOOL, true},
      {"maybe", TYPE_BOOL, false},
      {"32768", TYPE_INT16, false},
      {"-32768", TYPE_INT16, true},
      {"2147483648", TYPE_INT32, false},
      {"1.5", TYPE_FLOAT, true},
      {"12.34", TYPE_BCD, true},
      {"65536", TYPE_UINT16, false},
      {"9223372036854775807", TYPE_INT64, true},
      {"\x01\x02", TYPE_BYTES, true},
      {"whatever", TYPE_UINT32, true},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(VerifyBasicExpression(c.Text, c.Type), c.Valid) << c.Text << " " << int(c.Type);
  }
}

TEST(FieldDefinition, NamesCompareIgnoringCase) {
  EXPECT_TRUE(SameFieldName("RecordID", "recordid"));
  // A name that is a prefix of the other is different, and so is one with a trailing blank.
  EXPECT_FALSE(SameFieldName("RecordID", "RecordIDs"));
  EXPECT_FALSE(SameFieldName("Amount", "Amount "));
}

}  // namespace
}  // namespace norvik

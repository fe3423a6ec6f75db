/*
 * Checks the type tables, the size rule and the decoding of engine definitions against chosen
 * examples. The table checks cover both directions, including types without a counterpart. Sizes
 * are tried at the edges of their ranges, and decoding is tried once per subtype rule and once for
 * a full definition.
 */
#include "engine/components/field_type_maps.h"

#include <gtest/gtest.h>

#include "platform/data/data_errors.h"

namespace norvik {
namespace {

TEST(FieldTypeMapsTest, TablesAgreeOnTheTypesBothWays) {
  EXPECT_EQ(FldTypeMap[ftString], TYPE_ZSTRING);
  EXPECT_EQ(FldTypeMap[ftWord], TYPE_UINT16);
  EXPECT_EQ(FldTypeMap[ftLargeint], TYPE_INT64);
  EXPECT_EQ(FldTypeMap[ftGuid], TYPE_ZSTRING);
  EXPECT_EQ(FldTypeMap[ftVariant], TYPE_UNKNOWN);
  EXPECT_EQ(FldTypeMap[ftSingle], TYPE_UNKNOWN);
  EXPECT_EQ(FldSubTypeMap[ftCurrency], SUBTYPE_MONEY);
  EXPECT_EQ(FldSubTypeMap[ftFmtMemo], SUBTYPE_MEMO);
  EXPECT_EQ(TypeSizes[ftGuid], 38);
  EXPECT_EQ(TypeSizes[ftBCD], 4);
  EXPECT_EQ(DataTypeMap[TYPE_UINT32], ftInteger);
  // The table starts at the memo subtype, so that value is subtracted to get the index.
  EXPECT_EQ(BlobTypeMap[SUBTYPE_GRAPHIC - SUBTYPE_MEMO], ftGraphic);
  EXPECT_EQ(BlobTypeMap[SUBTYPE_HMEMO - SUBTYPE_MEMO], ftMemo);
}

TEST(FieldTypeMapsTest, SizesAreCheckedByType) {
  struct Case {
    TFieldType type;
    uint16_t size;
    bool valid;
  };
  // The pairs sit on both sides of each limit: 0 and 1, 512 and 513 for texts, 32 and 33 for BCD.
  // The integer shows that a type of fixed width accepts no size.
  const Case cases[] = {{ftString, 0, false},  {ftString, 513, false}, {ftString, 1, true},
                        {ftString, 512, true}, {ftBCD, 0, true},       {ftBCD, 32, true},
                        {ftBCD, 33, false},    {ftInteger, 4, false},  {ftMemo, 0, true},
                        {ftUnknown, 0, true}};
  for (const Case& c : cases) {
    // Names the type and size in a failure message, since the cases share the same two checks.
    SCOPED_TRACE(std::string(FieldTypeName(c.type)) + " " + std::to_string(c.size));
    if (c.valid) {
      EXPECT_NO_THROW(CheckTypeSize(c.type, c.size));
    } else {
      EXPECT_THROW(CheckTypeSize(c.type, c.size), EDatabaseError);
    }
  }
}

TEST(FieldTypeMapsTest, DecodingGivesTheFieldTypeItWasEncodedFrom) {
  struct Case {
    uint8_t type;
    uint8_t subType;
    TFieldType expected;
  };
  // A formatted memo comes back as ftMemo, so the way back is not exact for it. Type 24 is the
  // first number past DataTypeMap.
  const Case cases[] = {
      {TYPE_FLOAT, SUBTYPE_MONEY, ftCurrency},
      {TYPE_INT32, SUBTYPE_AUTOINC, ftAutoInc},
      {TYPE_UINT16, 0, ftWord},
      {TYPE_BLOB, SUBTYPE_GRAPHIC, ftGraphic},
      {TYPE_BLOB, SUBTYPE_FMTMEMO, ftMemo},
      {TYPE_BLOB, 0, ftBlob},
      {TYPE_ZSTRING, SUBTYPE_FIXED, ftFixedChar},
      {TYPE_ZSTRING, SUBTYPE_UNICODE, ftWideString},
      {TYPE_ZSTRING, SUBTYPE_GUID, ftGuid},
      {24, 0, ftUnknown},
  };
  for (const Case& c : cases) {
    TFieldDefinition definition;
    definition.DataType = c.type;
    definition.SubType = c.subType;
    definition.Length = 38;
    // The casts in the message print numbers, as a uint8_t would be streamed as a character.
    EXPECT_EQ(DecodeFieldDefinition(definition).DataType, c.expected)
        << int(c.type) << "/" << int(c.subType);
  }
  // A definition with most values set, to show that they are carried over and that Size comes from
  // Decimals.
  TFieldDefinition bcd;
  bcd.FieldNum = 3;
  bcd.FieldName = "Price";
  bcd.DataType = TYPE_BCD;
  bcd.Decimals = 2;
  bcd.Required = true;
  bcd.Default = "0";
  bcd.Description = "what it costs";
  bcd.CharCase = UPPER_CASE;
  const TDecodedField decoded = DecodeFieldDefinition(bcd);
  EXPECT_EQ(decoded.DataType, ftBCD);
  EXPECT_EQ(decoded.Size, 2);
  EXPECT_EQ(decoded.FieldNo, 3);
  EXPECT_EQ(decoded.Name, "Price");
  EXPECT_TRUE(decoded.Required);
  EXPECT_EQ(decoded.DefaultValue, "0");
  EXPECT_EQ(decoded.Description, "what it costs");
  EXPECT_EQ(decoded.CharCase, fcUpperCase);
}

}  // namespace
}  // namespace norvik

/*
 * Checks the translation of field and index definitions without a database. Field cases are
 * encoded and decoded again to see which type comes back, and long texts are measured after
 * cutting. Index cases use a small lookup over three invented fields in place of a real table,
 * which also supplies the error for an unknown name.
 */
#include "engine/components/structure_definitions.h"

#include <gtest/gtest.h>

#include "engine/library/database_error.h"
#include "platform/data/data_errors.h"

namespace norvik {
namespace {

// Encodes a field from just a type and a size, the two values that decide length and decimals.
TFieldDefinition Encoded(TFieldType type, uint16_t size) {
  TDecodedField field;
  field.Name = "F";
  field.DataType = type;
  field.Size = size;
  TFieldDefinition definition;
  EncodeFieldDefinition(definition, field);
  return definition;
}

// Each case gives the type put in, its size and the type expected back, which is not always the
// same.
TEST(StructureDefinitionsTest, FieldTypesSurviveEncodingAndDecoding) {
  struct Case {
    TFieldType encoded;
    uint16_t size;
    TFieldType decoded;
  };
  // The first two cases come back as a different type: the engine stores them as a plain memo and
  // a plain blob, so the finer distinction is lost.
  const Case cases[] = {{ftFmtMemo, 0, ftMemo},
                        {ftParadoxOle, 0, ftBlob},
                        {ftCurrency, 0, ftCurrency},
                        {ftAutoInc, 0, ftAutoInc},
                        {ftWord, 0, ftWord},
                        {ftGraphic, 0, ftGraphic},
                        {ftFixedChar, 10, ftFixedChar},
                        {ftWideString, 8, ftWideString},
                        {ftGuid, 5, ftGuid},
                        {ftBCD, 4, ftBCD},
                        {ftString, 30, ftString},
                        {ftVarBytes, 16, ftVarBytes}};
  for (const Case& c : cases) {
    // Names the type in a failure message, since all cases share the same check.
    SCOPED_TRACE(std::string(FieldTypeName(c.encoded)));
    const TFieldDefinition definition = Encoded(c.encoded, c.size);
    EXPECT_EQ(DecodeFieldDefinition(definition).DataType, c.decoded);
  }
  const TFieldDefinition memo = Encoded(ftFmtMemo, 0);
  EXPECT_EQ(memo.DataType, TYPE_BLOB);
  EXPECT_EQ(memo.SubType, SUBTYPE_MEMO);
  EXPECT_EQ(Encoded(ftParadoxOle, 0).SubType, 0);
  // The size of 5 is ignored for a GUID.
  EXPECT_EQ(Encoded(ftGuid, 5).Length, 38);
  EXPECT_EQ(Encoded(ftString, 30).Length, 30);
  EXPECT_EQ(Encoded(ftBCD, 4).Decimals, 4);
  // The 4 of a BCD field goes to Decimals, and Length stays empty.
  EXPECT_EQ(Encoded(ftBCD, 4).Length, 0);
  EXPECT_EQ(Encoded(ftInteger, 0).Length, 0);
}

TEST(StructureDefinitionsTest, LongTextsAreCut) {
  TDecodedField field;
  // Each text is longer than its limit: 70 bytes against 60 for the name, 150 and 120 against 100
  // for the others.
  field.Name = std::string(70, 'n');
  field.DataType = ftInteger;
  field.Description = std::string(150, 'd');
  field.DefaultValue = std::string(120, '1');
  field.FieldNo = 3;
  field.Required = true;
  field.CharCase = fcUpperCase;
  field.Compression = 6;
  TFieldDefinition definition;
  definition.Hidden = true;  // the encoding starts from nothing
  EncodeFieldDefinition(definition, field);
  EXPECT_EQ(definition.FieldName, std::string(60, 'n'));
  EXPECT_EQ(definition.Description, std::string(100, 'd'));
  EXPECT_EQ(definition.Default, std::string(100, '1'));
  EXPECT_EQ(definition.FieldNum, 3);
  EXPECT_TRUE(definition.Required);
  EXPECT_EQ(definition.CharCase, fcUpperCase);
  EXPECT_EQ(definition.Compression, 6);
  EXPECT_FALSE(definition.Hidden);
}

// Stands in for a table's lookup. Numbers start at 1, so "City" is 3; an unknown name raises and
// never returns a number.
uint16_t NumberOf(const std::string& name) {
  static const std::vector<std::string> names = {"ID", "Name", "City"};
  for (size_t i = 0; i < names.size(); ++i) {
    if (SameFieldName(names[i], name)) return static_cast<uint16_t>(i + 1);
  }
  DatabaseErrorFmt(SFieldNotFound, {name});
}

// Encodes an index and decodes the result, so both directions are checked against the same values.
TEST(StructureDefinitionsTest, IndexFieldsEncodeAsNumbers) {
  TDecodedIndex index;
  index.Name = "ByName";
  // The lower-case spelling and the blank after the semicolon must not matter; the key becomes
  // 0xFFFF followed by 2.
  index.Fields = "recordid; Name";
  index.DescFields = "Name;City";  // City is no key field: nothing for it
  index.Options = TIndexOptions{ixPrimary, ixUnique, ixCaseInsensitive};
  index.Compression = icFull;
  index.NoKeyStats = true;
  TIndexDefinition definition;
  EncodeIndexDefinition(definition, index, NumberOf);
  ASSERT_EQ(definition.KeyFieldCount, 2);
  EXPECT_EQ(definition.KeyFields[0], 0xFFFF);
  EXPECT_EQ(definition.KeyFields[1], 2);
  EXPECT_FALSE(definition.KeyDescendingFields[0]);
  // "Name" resolves to 2, which sits at position 1 of the key. "City" resolves to 3, which matches
  // no position.
  EXPECT_TRUE(definition.KeyDescendingFields[1]);
  EXPECT_TRUE(definition.KeyUnique);
  EXPECT_TRUE(definition.KeyCaseInsensitive);
  EXPECT_FALSE(definition.KeyDescending);
  EXPECT_EQ(definition.KeyCompressionType, icFull);
  EXPECT_TRUE(definition.NoKeyStatistics);

  const TDecodedIndex decoded = DecodeIndexDefinition(definition, 3, {"ID", "Name", "City"});
  EXPECT_EQ(decoded.Name, "ByName");
  // The pseudo field comes back in its standard spelling, not as it was typed.
  EXPECT_EQ(decoded.Fields, "RecordID;Name");
  EXPECT_EQ(decoded.DescFields, "Name");
  // ixPrimary was among the options encoded, yet slot 3 decodes without it: the slot decides, not
  // the stored definition.
  EXPECT_FALSE(decoded.Options.Contains(ixPrimary));
  EXPECT_TRUE(decoded.Options.Contains(ixUnique));
  EXPECT_TRUE(decoded.Options.Contains(ixCaseInsensitive));
  // The same definition in slot 0 is primary, even with no field names to decode against.
  EXPECT_TRUE(DecodeIndexDefinition(definition, 0, {}).Options.Contains(ixPrimary));
  // A key field beyond the table's fields contributes no name.
  EXPECT_EQ(DecodeIndexDefinition(definition, 3, {"ID"}).Fields, "RecordID");
}

// An unknown name raises while it is within the limit and is ignored beyond it.
TEST(StructureDefinitionsTest, IndexEncodingChecksNamesAndLimitsKeyFields) {
  TDecodedIndex index;
  index.Fields = "ID;Nope";
  TIndexDefinition definition;
  try {
    EncodeIndexDefinition(definition, index, NumberOf);
    FAIL() << "no error";
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "Field 'Nope' not found");
  }
  index.Fields.clear();
  // Repeating one field is accepted, so 129 names are enough to pass the limit of 128. The loop
  // stops when it reaches the 129th, before the unknown name.
  for (int i = 0; i < 129; ++i) index.Fields += "ID;";
  index.Fields += "Nope";  // the 130th name is never looked at
  EncodeIndexDefinition(definition, index, NumberOf);
  EXPECT_EQ(definition.KeyFieldCount, 128);
}

}  // namespace
}  // namespace norvik

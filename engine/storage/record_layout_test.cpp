/*
 * Checks the record layout against fixed bytes and numbers rather than against the functions' own
 * results alone: where the header fields lie, how a list of fields turns into a record length,
 * which limits raise which error, how the pseudo-fields map onto the header, and which offsets a
 * stored field may have. The length tests go through two helpers. LengthOf builds the pointer list
 * that CalculateRecordLength takes, and LengthError turns a raised engine error into a code that
 * can be compared.
 */
#include "engine/storage/record_layout.h"

#include <gtest/gtest.h>

#include <vector>

#include "engine/library/native_types.h"
#include "engine/storage/table_files_testutil.h"

namespace norvik {
namespace {

using testing::MakeField;
using testing::TGoldenBytes;

TEST(RecordLayout, HeaderBytesAndSingleFields) {
  TRecordHeader h;
  h.StatusFlag = RECORD_DELETED;
  h.NextFreeNumber = 0x01020304;
  h.ID = -5;
  h.Hash = MD5String("record");
  // The record is longer than the header and filled with 0xEE, so that a write past byte 24 would
  // show up in the comparison below.
  std::vector<uint8_t> record(40, 0xEE);
  EncodeRecordHeader(h, record.data());
  TGoldenBytes golden(40);
  golden.U8(0, 1).I32(1, 0x01020304).I32(5, -5).Digest(9, MD5String("record"));
  for (size_t i = 25; i < 40; ++i) golden.U8(i, 0xEE);
  EXPECT_EQ(record, golden.Bytes());

  const TRecordHeader back = DecodeRecordHeader(record.data());
  EXPECT_EQ(back.StatusFlag, RECORD_DELETED);
  EXPECT_EQ(back.NextFreeNumber, 0x01020304);
  EXPECT_EQ(back.ID, -5);
  EXPECT_EQ(back.Hash, MD5String("record"));

  SetRecordStatus(record.data(), RECORD_MODIFIED);
  SetRecordNextFreeNumber(record.data(), 9);
  SetRecordID(record.data(), 12);
  SetRecordHash(record.data(), MD5String("x"));
  // Each setter may touch only its own bytes: the whole record is compared again, including the
  // 0xEE filler that the golden copy still holds from above.
  golden.U8(0, 3).I32(1, 9).I32(5, 12).Digest(9, MD5String("x"));
  EXPECT_EQ(record, golden.Bytes());
  EXPECT_EQ(GetRecordStatus(record.data()), RECORD_MODIFIED);
  EXPECT_EQ(GetRecordNextFreeNumber(record.data()), 9);
  EXPECT_EQ(GetRecordID(record.data()), 12);
  EXPECT_EQ(GetRecordHash(record.data()), MD5String("x"));
}

// The pointers refer to the elements of the by-value parameter, which lives until the call
// returns. The list is built only after the vector is complete, so no reallocation can invalidate
// them.
uint16_t LengthOf(std::vector<TFieldDefinition> fields) {
  std::vector<const TFieldDefinition*> list;
  for (const TFieldDefinition& f : fields) list.push_back(&f);
  return CalculateRecordLength(list.data(), static_cast<int>(list.size()), {.TableName = "T"});
}

// Returns the code of the raised error, or NORVIK_NONE when the length was accepted. It also
// checks that the table name handed in by LengthOf arrives in the error.
TErrorCode LengthError(std::vector<TFieldDefinition> fields) {
  try {
    LengthOf(std::move(fields));
  } catch (const ENORVIKEngineError& e) {
    EXPECT_EQ(e.ErrorTableName(), "T");
    return e.ErrorCode();
  }
  return NORVIK_NONE;
}

TEST(RecordLayout, RecordLengthTable) {
  // The header alone takes 25 bytes, which round up to 32.
  EXPECT_EQ(LengthOf({}), 32);
  // One string of 10 characters: 25 + 12 = 37, rounded up to 40.
  EXPECT_EQ(LengthOf({MakeField(1, "S", TYPE_ZSTRING, 0, 10)}), 40);
  // A wide string of 10 characters takes 21 value bytes: 25 + 22 = 47 -> 48.
  EXPECT_EQ(LengthOf({MakeField(1, "W", TYPE_ZSTRING, SUBTYPE_UNICODE, 10)}), 48);
  EXPECT_EQ(LengthOf({MakeField(1, "A", TYPE_INT32), MakeField(2, "B", TYPE_BCD),
                      MakeField(3, "C", TYPE_BLOB, SUBTYPE_MEMO)}),
            80);  // 25 + 5 + 35 + 9 = 74 -> 80

  // Expression fields are not stored.
  TFieldDefinition computed = MakeField(2, "E", TYPE_BYTES, 0, 500);
  computed.ExpressionField = true;
  EXPECT_EQ(LengthOf({MakeField(1, "S", TYPE_ZSTRING, 0, 10), computed}), 40);

  // The 65534 limit: 65528 is the largest multiple of 8 below it.
  EXPECT_EQ(LengthOf({MakeField(1, "B", TYPE_BYTES, 0, 65502)}), 65528);
  // One byte more gives 25 + 65504 = 65529, which rounds up to 65536 and passes the limit.
  EXPECT_EQ(LengthError({MakeField(1, "B", TYPE_BYTES, 0, 65503)}), NORVIK_RECTOOBIG);
  // Here the unrounded sum is 25 + 65509 = 65534, exactly the limit, so this case shows that the
  // rounded length is the one tested.
  EXPECT_EQ(LengthError({MakeField(1, "B", TYPE_BYTES, 0, 65508)}), NORVIK_RECTOOBIG);

  // The BLOB field limit, tested before the record length.
  std::vector<TFieldDefinition> blobs;
  for (int i = 1; i <= 128; ++i) blobs.push_back(MakeField(i, "B", TYPE_BLOB));
  EXPECT_EQ(LengthOf(blobs), 25 + 128 * 9 + 7);
  blobs.push_back(MakeField(129, "B", TYPE_BLOB));
  // With this field the sum is also above 65534, so both limits are broken and the expected code
  // shows which one is tested first.
  blobs.push_back(MakeField(130, "Big", TYPE_BYTES, 0, 65000));
  EXPECT_EQ(LengthError(blobs), NORVIK_BLOBLIMIT);
}

TEST(RecordLayout, PseudoFieldsPointIntoTheHeader) {
  const TFieldDefinition& id = RecordIDField();
  // FieldNum is unsigned, so the field numbers -1 and -2 appear as 65535 and 65534.
  EXPECT_EQ(id.FieldNum, 65535);
  EXPECT_EQ(id.FieldName, "RecordID");
  EXPECT_EQ(id.DataType, TYPE_INT32);
  EXPECT_EQ(id.DataSize, 4);
  EXPECT_EQ(id.Offset, 5);
  const TFieldDefinition& hash = RecordHashField();
  EXPECT_EQ(hash.FieldNum, 65534);
  EXPECT_EQ(hash.FieldName, "RecordHash");
  EXPECT_EQ(hash.DataType, TYPE_BYTES);
  EXPECT_EQ(hash.SubType, SUBTYPE_MD5);
  EXPECT_EQ(hash.Length, 16);
  EXPECT_EQ(hash.DataSize, 16);
  EXPECT_EQ(hash.Offset, 9);
  EXPECT_TRUE(IsPseudoField(65535));
  EXPECT_TRUE(IsPseudoField(65534));
  EXPECT_FALSE(IsPseudoField(1));
}

TEST(RecordLayout, StoredFieldsMustLieInsideTheRecord) {
  TFieldDefinition f = MakeField(1, "S", TYPE_ZSTRING, 0, 10);  // 11 value bytes
  f.Offset = 25;
  EXPECT_TRUE(FieldFitsRecord(f, 40));
  // The field ends at 25 + 1 + 11 = 37, so 37 is the shortest record length that holds it and 36
  // is one byte short.
  EXPECT_TRUE(FieldFitsRecord(f, 37));
  EXPECT_FALSE(FieldFitsRecord(f, 36));
  f.Offset = 24;  // would overlap the record header
  EXPECT_FALSE(FieldFitsRecord(f, 40));
  f.Offset = 65000;
  EXPECT_FALSE(FieldFitsRecord(f, 40));
  // The offset is still 65000, so only the expression flag can make the field fit.
  f.ExpressionField = true;
  EXPECT_TRUE(FieldFitsRecord(f, 40));
}

}  // namespace
}  // namespace norvik

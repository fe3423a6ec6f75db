/*
 * Checks index keys against expected hex strings. A small record class lays out fields, takes
 * values for them and builds the key of one field in an index of its own; the tests use it for the
 * form of each native type, for string case and terminators, and for pseudo-fields and the record
 * ID suffix. Definitions whose KeySize is too small are passed to BuildIndexKey directly.
 */
#include "engine/storage/index_key.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/library/bcd.h"
#include "engine/library/native_types.h"
#include "engine/storage/record_layout.h"
#include "engine/storage/storage_testutil.h"
#include "engine/storage/table_files_testutil.h"

namespace norvik {
namespace {

using testing::Hex;
using testing::MakeField;
using testing::ToHex;

// A record of the given fields laid out one after the other, with a value per field.
class TTestRecord {
 public:
  // Each field takes a has-value byte and DataSize value bytes, starting after the record header.
  // The bytes begin as zero, so a field that is never put stays null.
  explicit TTestRecord(std::vector<TFieldDefinition> fields) : FFields(std::move(fields)) {
    uint16_t offset = RECORD_HEADER_SIZE;
    for (TFieldDefinition& f : FFields) {
      f.Offset = offset;
      offset += f.DataSize + 1;
    }
    FBytes.assign(offset, 0);
    // Four different bytes make the order visible: the key form is 80010203.
    SetRecordID(FBytes.data(), 0x00010203);
    SetRecordHash(FBytes.data(), MD5String("h"));
  }
  // T must be as wide as the field's DataSize. A wider value would run into the next field's
  // has-value byte.
  template <typename T>
  void Put(int field, T value) {
    FBytes[FFields[field].Offset] = 1;
    std::memcpy(&FBytes[FFields[field].Offset + 1], &value, sizeof value);
  }
  void PutBytes(int field, const std::vector<uint8_t>& bytes) {
    FBytes[FFields[field].Offset] = 1;
    std::memcpy(&FBytes[FFields[field].Offset + 1], bytes.data(), bytes.size());
  }
  // The key of one field (or pseudo-field) in an index of its own.
  std::string Key(const TFieldDefinition& field, bool caseInsensitive = false,
                  bool unique = true) const {
    TIndexDefinition index;
    index.KeyUnique = unique;
    index.KeyCaseInsensitive = caseInsensitive;
    index.KeyFieldCount = 1;
    // An INTEGER gives 4 + 1 = 5 bytes, or 9 with the record ID suffix.
    index.KeySize = static_cast<uint16_t>(GetIndexedSize(field) + 1 + (unique ? 0 : 4));
    const TFieldDefinition* fields[] = {&field};
    // The 0xEE filler would show up in the result if building left a byte neither cleared nor
    // written.
    std::vector<uint8_t> key(index.KeySize, 0xEE);
    BuildIndexKey(index, fields, FBytes.data(), 0, key.data(), {.TableName = "T"});
    return ToHex(key.data(), key.size());
  }
  const TFieldDefinition& Field(int i) const { return FFields[i]; }
  std::vector<uint8_t>& Bytes() { return FBytes; }

 private:
  std::vector<TFieldDefinition> FFields;
  std::vector<uint8_t> FBytes;
};

// Signed integers are stored high byte first with the sign bit flipped, so -1 becomes 7FFFFFFF.
// The double 1.0 is 3FF0... and only its sign bit is flipped, giving BFF0...; -1.0 is BFF0... and
// has all its bits inverted, giving 400FFF..., which sorts below it.
TEST(IndexKey, IndexedFormOfEveryType) {
  TTestRecord r({MakeField(1, "I", TYPE_INT32), MakeField(2, "D", TYPE_DATE),
                 MakeField(3, "T", TYPE_TIME), MakeField(4, "B", TYPE_BOOL),
                 MakeField(5, "W", TYPE_UINT16), MakeField(6, "S", TYPE_INT16),
                 MakeField(7, "F", TYPE_FLOAT), MakeField(8, "TS", TYPE_TIMESTAMP),
                 MakeField(9, "N", TYPE_BCD), MakeField(10, "L", TYPE_INT64),
                 MakeField(11, "Y", TYPE_BYTES, 0, 3), MakeField(12, "V", TYPE_VARBYTES, 0, 2),
                 MakeField(13, "Null", TYPE_INT32)});
  r.Put<int32_t>(0, -1);
  r.Put<int32_t>(1, 738000);
  r.Put<int32_t>(2, 0);
  r.Put<uint16_t>(3, 1);
  r.Put<uint16_t>(4, 65535);
  r.Put<int16_t>(5, -32768);
  r.Put<double>(6, 1.0);
  r.Put<double>(7, -1.0);
  uint8_t bcd[TYPE_BCD_SIZE];
  // The currency value counts ten-thousandths, so 12.34 is 123400, or hex 1E208, as in the
  // expected key.
  StoreBCD(CurrToTBCD(123400, 2), bcd);  // 12.34
  r.PutBytes(8, std::vector<uint8_t>(bcd, bcd + TYPE_BCD_SIZE));
  r.Put<int64_t>(9, 1);
  r.PutBytes(10, {0xFF, 0x00, 0x7F});
  r.PutBytes(11, {0x01, 0x02});
  const struct {
    // A position in the record's field list, counted from 0, so one less than the field number.
    int Field;
    const char* Key;
  } kCases[] = {
      {0, "017FFFFFFF"},
      {1, "01800B42D0"},
      {2, "0180000000"},
      {3, "010001"},
      {4, "01FFFF"},
      {5, "010000"},
      {6, "01BFF0000000000000"},
      {7, "01400FFFFFFFFFFFFF"},
      {8, "01800000000001E208"},
      {9, "018000000000000001"},
      {10, "01FF007F"},
      {11, "010102"},
      {12, "0080000000"},  // null: no value, the form of the zero bytes
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(r.Key(r.Field(c.Field)), c.Key) << r.Field(c.Field).FieldName;
  }
}

// Field "S" has 6 value bytes, 5 characters and a terminator, so its key is 7 bytes long.
TEST(IndexKey, StringsCaseAndTerminator) {
  TTestRecord r({MakeField(1, "S", TYPE_ZSTRING, 0, 5), MakeField(2, "Full", TYPE_ZSTRING, 0, 3)});
  r.PutBytes(0, {'a', 'B', 'c', 0, 'x', 'y'});  // bytes after the terminator do not count
  EXPECT_EQ(r.Key(r.Field(0)), "01614263000000");
  EXPECT_EQ(r.Key(r.Field(0), true), "01414243000000");
  r.PutBytes(0, {'A', 'b', 'C', 0, 0, 0});
  EXPECT_EQ(r.Key(r.Field(0), true), "01414243000000") << "another case builds the same key";
  // A value without a terminator is taken to the end of the field and no further.
  r.PutBytes(1, {'x', 'y', 'z', 'w'});
  EXPECT_EQ(r.Key(r.Field(1), true), "0158595A57");
}

TEST(IndexKey, PseudoFieldsSuffixAndDamagedDefinitions) {
  TTestRecord r({MakeField(1, "I", TYPE_INT32)});
  r.Put<int32_t>(0, 5);
  // The record ID takes the INTEGER form, while the 16 hash bytes go in unchanged.
  EXPECT_EQ(r.Key(RecordIDField()), "0180010203");
  EXPECT_EQ(r.Key(RecordHashField()), "01" + ToHex(MD5String("h").v.data(), 16));
  // A non-unique key ends with the record ID in order-preserving form.
  EXPECT_EQ(r.Key(r.Field(0), false, false), "018000000580010203");

  // Two key fields in one index.
  TIndexDefinition index;
  index.KeyUnique = true;
  index.KeyFieldCount = 2;
  // Both fields take 5 bytes, so 10 is the smallest size that holds them.
  index.KeySize = 10;
  const TFieldDefinition* fields[] = {&r.Field(0), &RecordIDField()};
  std::vector<uint8_t> key(10);
  BuildIndexKey(index, fields, r.Bytes().data(), 0, key.data(), {});
  EXPECT_EQ(ToHex(key.data(), 10), "01800000050180010203");

  // A key size too small for its fields is damage, not an overrun.
  for (uint16_t size : {9, 0}) {
    index.KeySize = size;
    key.assign(10, 0xEE);
    try {
      BuildIndexKey(index, fields, r.Bytes().data(), 0, key.data(), {.TableName = "T"});
      ADD_FAILURE() << size;
    } catch (const ENORVIKEngineError& e) {
      EXPECT_EQ(e.ErrorCode(), NORVIK_INDEXCORRUPT);
      EXPECT_EQ(e.ErrorTableName(), "T");
    }
    // Byte 9 lies past both key sizes, so it must keep its filler even though the build failed
    // partway.
    EXPECT_EQ(key[9], 0xEE);
  }
  // With no key fields nothing fails in the field loop; the error comes from the suffix, as 3 - 4
  // leaves a negative room.
  index.KeySize = 3;
  index.KeyUnique = false;
  index.KeyFieldCount = 0;
  EXPECT_THROW(BuildIndexKey(index, fields, r.Bytes().data(), 0, key.data(), {}),
               ENORVIKEngineError);
}

}  // namespace
}  // namespace norvik

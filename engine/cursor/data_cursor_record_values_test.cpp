/*
 * Checks the values a cursor puts into a record buffer or refuses there: defaults, validity
 * checks, autoincrement values, record IDs and the record hash. Each test describes a table
 * structure, opens a cursor on it and calls the cursor's methods on one buffer held by the
 * fixture, then reads the raw bytes back through small helpers. No record is written to the table,
 * so counters change only through the calls a test makes itself. State carries over from step to
 * step within a test, so the order of the steps matters.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine/cursor/cursor_testutil.h"
#include "engine/cursor/data_cursor.h"
#include "engine/library/bcd.h"
#include "engine/library/date_time.h"
#include "engine/library/native_types.h"
#include "engine/library/number_rounding.h"
#include "engine/library/stored_bytes.h"
#include "engine/storage/data_session.h"
#include "engine/storage/md5.h"
#include "engine/storage/table_limits.h"

namespace norvik {
namespace {

using testing::Field;
using testing::RaisedCode;
using testing::Structure;

// Holds the record buffer the tests work on and the helpers that read and fill it. The helpers use
// one number both as a field's position and as its field number, so they suit structures numbered
// from 1 in order.
class RecordValues : public testing::TCursorTest {
 protected:
  // Must come before any use of FRecord, which gets its size here. The zeros make every field null
  // at the start.
  TDataCursor* Open(TTableStructure structure) {
    Create("Values", std::move(structure));
    TDataCursor* cursor = NewCursor("Values");
    cursor->OpenCursor();
    FRecord.assign(cursor->FRecordSize, 0);
    return cursor;
  }
  const uint8_t* Value(TDataCursor* cursor, uint16_t fieldNum) {
    return FRecord.data() + cursor->GetFieldDefinitionByPos(fieldNum).Offset + 1;
  }
  bool IsNull(TDataCursor* cursor, uint16_t fieldNum) {
    return FRecord[cursor->GetFieldDefinitionByPos(fieldNum).Offset] != 1;
  }
  // Reads up to the first zero byte, so it is meant for string fields only. A null string reads as
  // empty.
  std::string Text(TDataCursor* cursor, uint16_t fieldNum) {
    return reinterpret_cast<const char*>(Value(cursor, fieldNum));
  }
  void PutText(TDataCursor* cursor, uint16_t fieldNum, const std::string& text) {
    cursor->PutField(fieldNum, FRecord.data(), reinterpret_cast<const uint8_t*>(text.c_str()));
  }
  // Put is one of the native writers, such as PutInt32, or a lambda of the same shape. The buffer
  // takes values of up to 8 bytes; a BCD needs a larger one and is stored by hand in its test.
  template <typename Put, typename T>
  void PutValue(TDataCursor* cursor, uint16_t fieldNum, Put put, T value) {
    uint8_t buffer[8] = {};
    put(buffer, value);
    cursor->PutField(fieldNum, FRecord.data(), buffer);
  }

  std::vector<uint8_t> FRecord;
};

TEST_F(RecordValues, NewRecordsWithoutDefaultsAreAllNull) {
  TDataCursor* cursor = Open(Structure({Field("Name", TYPE_ZSTRING, 10), Field("N", TYPE_INT32)}));
  // Starts from a dirty buffer, so the zeros expected below can only come from InitRecord.
  FRecord.assign(FRecord.size(), 0xAB);
  cursor->InitRecord(FRecord.data());
  EXPECT_EQ(FRecord, std::vector<uint8_t>(FRecord.size(), 0));
}

// One field for each type with a fixed form, plus strings, the keywords and a BLOB. The default
// texts are matched to the fields by position, so a new field needs its text at the same place in
// the list.
TEST_F(RecordValues, DefaultsOfEveryTypeAreStoredInTheirNativeForm) {
  TTableStructure structure =
      Structure({Field("S", TYPE_ZSTRING, 10), Field("D", TYPE_DATE), Field("T", TYPE_TIME),
                 Field("TS", TYPE_TIMESTAMP), Field("B", TYPE_BOOL), Field("I16", TYPE_INT16),
                 Field("I32", TYPE_INT32), Field("U16", TYPE_UINT16), Field("I64", TYPE_INT64),
                 Field("F", TYPE_FLOAT), Field("BCD", TYPE_BCD, 10, 0),
                 Field("G", TYPE_ZSTRING, 38), Field("G2", TYPE_ZSTRING, 38),
                 Field("Today", TYPE_TIMESTAMP), Field("Memo", TYPE_BLOB, 0, SUBTYPE_MEMO)});
  // Index 10 is field 11, the BCD: indexes into the definitions start at 0, field numbers at 1.
  structure.FieldDefinitions[10].Decimals = 2;
  const char* defaults[] = {"a very long default",
                            "2024-03-07",
                            "10:30:05",
                            "2024-03-07 01:02",
                            "true",
                            "-7",
                            "123456",
                            "65000",
                            "-5000000000",
                            "1.5",
                            "12.25",
                            "current_guid",
                            "CURRENT_GUID",
                            "CURRENT_DATE",
                            ""};
  for (size_t i = 0; i < std::size(defaults); ++i)
    structure.FieldDefinitions[i].Default = defaults[i];
  TDataCursor* cursor = Open(structure);
  cursor->InitRecord(FRecord.data());

  EXPECT_EQ(Text(cursor, 1), "a very lon");
  int32_t day = 0;
  ASSERT_TRUE(TryEncodeDay(2024, 3, 7, day));
  EXPECT_EQ(GetInt32(Value(cursor, 2)), day);
  // 10:30:05 is 37805 seconds, stored as 37805000 milliseconds since midnight.
  EXPECT_EQ(GetInt32(Value(cursor, 3)), (10 * 3600 + 30 * 60 + 5) * 1000);
  // The day in milliseconds plus 01:02, which is 62 minutes or 3720000 milliseconds.
  EXPECT_EQ(GetFloat64(Value(cursor, 4)), double(day) * MSECS_PER_DAY + 3720000);
  EXPECT_EQ(GetUInt16(Value(cursor, 5)), 1);
  EXPECT_EQ(static_cast<int16_t>(GetUInt16(Value(cursor, 6))), -7);
  EXPECT_EQ(GetInt32(Value(cursor, 7)), 123456);
  // 65000 does not fit a signed 16-bit value, so this also shows that the field is read back
  // unsigned.
  EXPECT_EQ(GetUInt16(Value(cursor, 8)), 65000);
  EXPECT_EQ(static_cast<int64_t>(GetUInt64(Value(cursor, 9))), -5000000000LL);
  EXPECT_EQ(GetFloat64(Value(cursor, 10)), 1.5);
  // Currency values count ten-thousandths, so 12.25 is 122500.
  EXPECT_EQ(TBCDToCurr(LoadBCD(Value(cursor, 11))), 122500);
  // The lower-case keyword works like the upper-case one. The text is 38 characters with its
  // braces, and the second field must have drawn a GUID of its own.
  const std::string guid = Text(cursor, 12);
  EXPECT_EQ(guid.size(), 38u);
  EXPECT_EQ(guid.front(), '{');
  EXPECT_NE(guid, Text(cursor, 13));
  const double today = GetFloat64(Value(cursor, 14));
  // CURRENT_DATE in a timestamp is midnight, so the value is a whole number of days.
  EXPECT_EQ(static_cast<int64_t>(today) % MSECS_PER_DAY, 0);
  EXPECT_EQ(static_cast<int32_t>(today / MSECS_PER_DAY), DateTimeToTimeStamp(CurrentDate()).Date);
  EXPECT_TRUE(IsNull(cursor, 15));
  EXPECT_EQ(TDataCursor::GetRecordStatus(FRecord.data()), 0);
}

// With day 0 the value is just the time of day, at most 86399999, and so below one full day. The
// mixed case shows that keywords ignore case here too.
TEST_F(RecordValues, CurrentTimeInATimestampHasNoDate) {
  TTableStructure structure = Structure({Field("TS", TYPE_TIMESTAMP)});
  structure.FieldDefinitions[0].Default = "Current_Time";
  TDataCursor* cursor = Open(structure);
  cursor->InitRecord(FRecord.data());
  EXPECT_LT(GetFloat64(Value(cursor, 1)), MSECS_PER_DAY);
}

// Begins with a null record and mends one field at a time until it passes, then tries single
// values against the other bounds.
TEST_F(RecordValues, ValidityChecks) {
  TTableStructure structure =
      Structure({Field("Req", TYPE_ZSTRING, 10), Field("Min", TYPE_ZSTRING, 10),
                 Field("Flag", TYPE_BOOL), Field("Flag2", TYPE_BOOL), Field("Big", TYPE_INT64),
                 Field("Money", TYPE_BCD, 10), Field("When", TYPE_DATE)});
  structure.FieldDefinitions[0].Required = true;
  structure.FieldDefinitions[1].Minimum = "b";
  structure.FieldDefinitions[2].Minimum = "FALSE";
  structure.FieldDefinitions[3].Maximum = "TRUE";
  structure.FieldDefinitions[4].Maximum = "5000000000";
  structure.FieldDefinitions[5].Minimum = "-1.5";
  structure.FieldDefinitions[6].Maximum = "2000-01-01";
  TDataCursor* cursor = Open(structure);
  // Gives the code of the error raised, or 0 when the record passes.
  auto check = [&] { return RaisedCode([&] { cursor->CheckRecordValidity(FRecord.data()); }); };

  // Required first, then the minimum of a null string (the empty string is below "b").
  EXPECT_EQ(check(), NORVIK_REQDERR);
  // Storing an empty text does not satisfy a required field: the error is raised only for a field
  // whose flag is not 1, so the field is still null after this.
  PutText(cursor, 1, "");
  TErrorArgs names;
  EXPECT_EQ(RaisedCode([&] { cursor->CheckRecordValidity(FRecord.data()); }, &names),
            NORVIK_REQDERR);
  EXPECT_EQ(names.FieldName, "Req");
  EXPECT_EQ(names.TableName, "Values");
  PutText(cursor, 1, "x");
  EXPECT_EQ(check(), NORVIK_MINVALERR);
  PutText(cursor, 2, "b");
  // Fields 3 to 7 have bounds but are still null, and null values other than strings are not
  // checked against bounds.
  EXPECT_EQ(check(), 0);

  struct Case {
    uint16_t Field;
    std::function<void()> Put;
    TErrorCode Expected;
  };
  auto i64 = [](uint8_t* p, int64_t v) { PutUInt64(p, static_cast<uint64_t>(v)); };
  // Values next to a bound show that the bound itself is allowed: 5000000000 passes and 5000000001
  // does not. The two flags show the order of booleans from both ends, as a minimum of FALSE
  // refuses 1 and a maximum of TRUE refuses 0.
  const std::vector<Case> cases = {
      {3, [&] { PutValue(cursor, 3, PutUInt16, 1); }, NORVIK_MINVALERR},  // TRUE below FALSE
      {3, [&] { PutValue(cursor, 3, PutUInt16, 0); }, 0},
      {4, [&] { PutValue(cursor, 4, PutUInt16, 0); }, NORVIK_MAXVALERR},
      {4, [&] { PutValue(cursor, 4, PutUInt16, 1); }, 0},
      {5, [&] { PutValue(cursor, 5, i64, 5000000001LL); }, NORVIK_MAXVALERR},
      {5, [&] { PutValue(cursor, 5, i64, 5000000000LL); }, 0},
      {6,
       [&] {
         // -15001 is -1.5001, just below the minimum of -1.5, which is -15000. The comparison has
         // to keep all four places to tell them apart.
         uint8_t bcd[34];
         StoreBCD(CurrToTBCD(-15001, 4), bcd);
         cursor->PutField(6, FRecord.data(), bcd);
       },
       NORVIK_MINVALERR},
      {7, [&] { PutValue(cursor, 7, PutInt32, 800000); }, NORVIK_MAXVALERR},
  };
  for (const Case& c : cases) {
    c.Put();
    EXPECT_EQ(check(), c.Expected) << "field " << c.Field;
    // Makes the field null again, or a refused value would also fail the cases after it.
    cursor->PutField(c.Field, FRecord.data(), nullptr);
  }
}

TEST_F(RecordValues, AutoIncrementValuesWrapAndFollowExplicitValues) {
  TTableStructure structure = Structure({Field("Id", TYPE_INT32, 0, SUBTYPE_AUTOINC)});
  // The table starts as if 20 had been the last value given out, so the first null field gets 21.
  structure.NewLastAutoIncID = 20;
  TDataCursor* cursor = Open(structure);
  cursor->SetAutoIncFields(FRecord.data(), false);
  EXPECT_EQ(GetInt32(Value(cursor, 1)), 21);

  PutValue(cursor, 1, PutInt32, 500);
  // The field already has a value, so the first step must leave 500 alone; the second step below
  // then takes it as the table's last value.
  cursor->SetAutoIncFields(FRecord.data(), false);
  EXPECT_EQ(GetInt32(Value(cursor, 1)), 500);
  cursor->SetAutoIncFields(FRecord.data(), true);
  EXPECT_EQ(cursor->GetLastAutoIncID(), 500);
  EXPECT_EQ(cursor->GetDataSession().GetSessionLastAutoInc(), 500);
  // A smaller explicit value leaves the table's value alone.
  PutValue(cursor, 1, PutInt32, 7);
  cursor->SetAutoIncFields(FRecord.data(), true);
  EXPECT_EQ(cursor->GetLastAutoIncID(), 500);

  // The field has to be null again for a value to be generated, and the one after the largest
  // integer is 1.
  cursor->SetLastAutoIncID(INT32_MAX);
  cursor->PutField(1, FRecord.data(), nullptr);
  cursor->SetAutoIncFields(FRecord.data(), false);
  EXPECT_EQ(GetInt32(Value(cursor, 1)), 1);
}

// Covers the wrap to 1, then an ID that is kept because record IDs are suppressed. The kept 77
// still raises the last ID from 10, while the lower 3 leaves it at 77.
TEST_F(RecordValues, RecordIDsWrapAndCanBeKept) {
  TDataCursor* cursor = Open(Structure({Field("N", TYPE_INT32)}));
  cursor->SetLastRecordID(INT32_MAX);
  cursor->SetRecordID(FRecord.data(), false);
  EXPECT_EQ(TDataCursor::GetRecordID(FRecord.data()), 1);

  cursor->SetLastRecordID(10);
  TDataCursor::PutRecordID(FRecord.data(), 77);
  cursor->FSuppressRecordIDs = true;
  cursor->SetRecordID(FRecord.data(), false);
  EXPECT_EQ(TDataCursor::GetRecordID(FRecord.data()), 77);
  cursor->SetRecordID(FRecord.data(), true);
  EXPECT_EQ(cursor->GetLastRecordID(), 77);
  TDataCursor::PutRecordID(FRecord.data(), 3);
  cursor->SetRecordID(FRecord.data(), true);
  EXPECT_EQ(cursor->GetLastRecordID(), 77);
}

// Compares two tables with the same hidden field. Without a BLOB the hash covers the bytes as they
// lie, so changing the hidden field changes it; with a BLOB the hash is taken from the copied
// fields and the same change has no effect.
TEST_F(RecordValues, HashLeavesOutBlobsAndHiddenFieldsOnlyWhereTheTableHasBlobs) {
  TTableStructure plain = Structure({Field("Name", TYPE_ZSTRING, 10), Field("Secret", TYPE_INT32)});
  plain.FieldDefinitions[1].Hidden = true;
  TDataCursor* cursor = Open(plain);
  PutText(cursor, 1, "abc");
  TMD5Digest hash;
  cursor->CalcRecordHash(FRecord.data(), hash);
  // Without BLOB fields: the whole record after its header, hidden fields included.
  EXPECT_EQ(hash, MD5Buffer(FRecord.data() + RECORD_HEADER_SIZE,
                            cursor->GetPhysicalRecordSize() - RECORD_HEADER_SIZE));
  PutValue(cursor, 2, PutInt32, 9);
  TMD5Digest changed;
  cursor->CalcRecordHash(FRecord.data(), changed);
  EXPECT_NE(hash, changed);
  cursor->CloseCursor(false);
  delete cursor;

  TTableStructure withBlob =
      Structure({Field("Name", TYPE_ZSTRING, 10), Field("Secret", TYPE_INT32),
                 Field("Memo", TYPE_BLOB, 0, SUBTYPE_MEMO)});
  withBlob.FieldDefinitions[1].Hidden = true;
  Create("Blobs", withBlob);
  cursor = NewCursor("Blobs");
  cursor->OpenCursor();
  // The second table has a record size of its own, so the buffer is sized again and starts all
  // null.
  FRecord.assign(cursor->FRecordSize, 0);
  PutText(cursor, 1, "abc");
  cursor->CalcRecordHash(FRecord.data(), hash);
  // The hidden field, the BLOB field and the record ID all change between the two hashes, and none
  // of them may show in the result.
  PutValue(cursor, 2, PutInt32, 9);
  PutValue(cursor, 3, PutInt32, -4);
  TDataCursor::PutRecordID(FRecord.data(), 12);
  cursor->CalcRecordHash(FRecord.data(), changed);
  EXPECT_EQ(hash, changed);
  // A visible field must still count, or the equality above would prove nothing.
  PutText(cursor, 1, "abd");
  cursor->CalcRecordHash(FRecord.data(), changed);
  EXPECT_NE(hash, changed);
}

}  // namespace
}  // namespace norvik

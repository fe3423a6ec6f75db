// Record IDs and the automatic primary index: a new record's fresh ID is taken without a
// search of the index, and an ID that the caller supplies is still checked against it.
#include <gtest/gtest.h>

#include <vector>

#include "engine/cursor/cursor_testutil.h"
#include "engine/cursor/data_cursor.h"
#include "engine/library/engine_errors.h"
#include "engine/library/native_types.h"

namespace norvik {
namespace {

using testing::RaisedCode;

class RecordIDs : public testing::TCursorTest {
 protected:
  // Appends a record with the value V, under the given record ID when it is not 0.
  TErrorCode Append(TDataCursor& cursor, int32_t value, int32_t id) {
    std::vector<uint8_t> record = testing::EmptyRecord(cursor);
    testing::PutInteger(cursor, record, 1, value);
    cursor.FSuppressRecordIDs = id != 0;
    if (id != 0) TDataCursor::PutRecordID(record.data(), id);
    const TErrorCode code = RaisedCode([&] { cursor.AppendRecord(record.data(), true); });
    cursor.FSuppressRecordIDs = false;
    return code;
  }
};

TEST_F(RecordIDs, TheAutomaticPrimaryIndexRefusesOnlyIDsItHolds) {
  Create("T", testing::Structure({testing::Field("V", TYPE_INT32)}));
  TDataCursor* cursor = NewCursor("T", false);
  cursor->OpenCursor();
  for (int32_t value = 1; value <= 3; ++value) EXPECT_EQ(Append(*cursor, value, 0), 0);
  EXPECT_EQ(cursor->GetLastRecordID(), 3);
  struct TCase {
    int32_t ID;
    TErrorCode Expected;
    int32_t LastAfter;
  };
  const TCase cases[] = {
      {2, NORVIK_KEYVIOL, 3},   // an ID the index holds
      {10, 0, 10},              // above the last: new
      {7, 0, 10},               // below the last, but held by no record
      {7, NORVIK_KEYVIOL, 10},  // now held
      {10, NORVIK_KEYVIOL, 10},
  };
  for (const TCase& item : cases) {
    EXPECT_EQ(Append(*cursor, 100 + item.ID, item.ID), item.Expected) << item.ID;
    EXPECT_EQ(cursor->GetLastRecordID(), item.LastAfter) << item.ID;
  }
  // The next record takes the ID after the last, which no record holds.
  EXPECT_EQ(Append(*cursor, 4, 0), 0);
  EXPECT_EQ(cursor->GetLastRecordID(), 11);
  EXPECT_EQ(cursor->GetRecordCount(), 6);
}

}  // namespace
}  // namespace norvik

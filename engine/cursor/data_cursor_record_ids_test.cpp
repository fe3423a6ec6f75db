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

// Inserts that hold their keys of the automatic primary index back (as INSERT ... SELECT does
// for a run of rows) leave the index as inserts one by one would, once holding ends: also
// with a secondary index kept as they go, and with an insert in between that the cursor
// stands on afterwards.
TEST_F(RecordIDs, HeldKeysJoinTheAutomaticPrimaryIndexWhenHoldingEnds) {
  TTableStructure structure = testing::Structure({testing::Field("V", TYPE_INT32)}, 1024);
  testing::AddIndex(structure, "ByV", {1});
  Create("T", structure);
  TTableStructure keyed = testing::Structure({testing::Field("V", TYPE_INT32)});
  keyed.IndexDefinitions[0].KeyFieldCount = 1;
  keyed.IndexDefinitions[0].KeyFields[0] = 1;
  keyed.IndexDefinitions[0].KeyUnique = true;
  Create("K", keyed);
  TDataCursor* cursor = NewCursor("T", false);
  cursor->OpenCursor();
  TDataCursor* other = NewCursor("K", false);
  other->OpenCursor();
  // Outside a transaction every record is written through: its key goes with it.
  EXPECT_FALSE(cursor->CanHoldPrimaryKeys());
  FDatabase->StartTransaction(false, {});
  EXPECT_TRUE(cursor->CanHoldPrimaryKeys());
  // A primary index of the table's own fields is not in the order of the inserts.
  EXPECT_FALSE(other->CanHoldPrimaryKeys());

  cursor->HoldPrimaryKeys(true);
  const auto append = [&](int32_t value, bool refresh) {
    std::vector<uint8_t> record = testing::EmptyRecord(*cursor);
    testing::PutInteger(*cursor, record, 1, value);
    cursor->AppendRecord(record.data(), refresh);
  };
  for (int32_t value = 1; value <= 300; ++value) append(1000 - value, false);
  cursor->AddHeldPrimaryKeys();
  for (int32_t value = 301; value < 400; ++value) append(1000 - value, false);
  append(600, true);
  // The cursor stands on that record, in the primary index beside the one before it.
  std::vector<uint8_t> record(cursor->FRecordSize);
  ASSERT_EQ(cursor->GetPriorRecord(record.data()), 0);
  EXPECT_EQ(testing::GetInteger(*cursor, record.data(), 1), 601);
  for (int32_t value = 401; value <= 700; ++value) append(1000 - value, false);
  cursor->HoldPrimaryKeys(false);
  FDatabase->CommitTransaction(false, true, false);
  delete cursor;
  delete other;

  cursor = NewCursor("T");
  EXPECT_TRUE(cursor->RepairTable(true, false, false, false, false, false));
  cursor->OpenCursor();
  // The primary index holds the records in the order of their IDs, that is of the inserts.
  int32_t expected = 1000;
  cursor->SetToBegin();
  while (cursor->GetNextRecord(record.data()) == 0) {
    EXPECT_EQ(testing::GetInteger(*cursor, record.data(), 1), --expected);
  }
  EXPECT_EQ(expected, 300);
  EXPECT_EQ(cursor->GetRecordCount(), 700);
}

}  // namespace
}  // namespace norvik

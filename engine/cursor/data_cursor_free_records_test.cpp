// The free slots that the table keeps between walks in physical order: the live records found
// with them are the model's after deletes and inserts (which keep them up to date), after a
// rollback, and after another user of the table freed and took slots.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "engine/cursor/data_cursor.h"
#include "engine/cursor/navigation_testutil.h"
#include "engine/storage/data_table.h"

namespace norvik {
namespace {

using testing::TRow;

class FreeRecords : public testing::TNavigationTest {
 protected:
  // Deletes the model's record at Index through the cursor.
  void DeleteRow(TDataCursor* cursor, size_t index) {
    Delete(cursor, FRows[index].Number);
    FRows.erase(FRows.begin() + static_cast<std::ptrdiff_t>(index));
  }
  static bool Kept(TDataCursor* cursor) { return cursor->FDataTable->GetFreeRecords().IsValid(); }
};

TEST_F(FreeRecords, FollowDeletesInsertsAndRollbacks) {
  MakeTable();
  TDataCursor* cursor = Open(false);
  for (int i = 0; i < 60; ++i) Insert(cursor, Name(i), i);
  for (size_t index : {50u, 41u, 30u, 12u, 3u, 0u}) DeleteRow(cursor, index);
  ExpectPhysicalOrderMatchesModel(cursor);
  EXPECT_TRUE(Kept(cursor));
  EXPECT_EQ(cursor->FDataTable->GetFreeRecords().GetCount(), 6);

  // Inserts take the freed slots, the head first, then grow the file; deletes free more.
  for (int i = 60; i < 68; ++i) {
    Insert(cursor, Name(i), i);
    ExpectPhysicalOrderMatchesModel(cursor);
  }
  for (size_t index : {20u, 7u, 33u}) {
    DeleteRow(cursor, index);
    ExpectPhysicalOrderMatchesModel(cursor);
  }
  EXPECT_TRUE(Kept(cursor));

  // A rollback takes the transaction's deletes and inserts back.
  const std::vector<TRow> before = FRows;
  FDatabase->StartTransaction(false, {});
  for (size_t index : {40u, 2u, 15u}) DeleteRow(cursor, index);
  Insert(cursor, Name(70), 70);
  DeleteRow(cursor, 10);
  ExpectPhysicalOrderMatchesModel(cursor);
  FDatabase->RollbackTransaction(false);
  FRows = before;
  ExpectPhysicalOrderMatchesModel(cursor);
  ExpectIndexOrderMatchesModel(cursor);
}

TEST_F(FreeRecords, AnotherUsersChangesAreFound) {
  MakeTable();
  TDataCursor* cursor = Open(false);
  for (int i = 0; i < 40; ++i) Insert(cursor, Name(i), i);
  const int32_t first = FRows[10].Number;
  const int32_t second = FRows[20].Number;
  for (size_t index : {20u, 10u}) DeleteRow(cursor, index);
  ExpectPhysicalOrderMatchesModel(cursor);
  ASSERT_TRUE(Kept(cursor));

  // The other user takes both free slots, frees another and then the first one again: the
  // chain's head, its length and the records used are what they were, the slots behind the
  // head are not.
  TDataCursor* other = NewForeignCursor("T");
  other->OpenCursor();
  EXPECT_EQ(Insert(other, Name(40), 40), first);
  EXPECT_EQ(Insert(other, Name(41), 41), second);
  const auto index = [&](int32_t number) {
    return static_cast<size_t>(std::find_if(FRows.begin(), FRows.end(),
                                            [&](const TRow& row) { return row.Number == number; }) -
                               FRows.begin());
  };
  DeleteRow(other, index(FRows[30].Number));
  DeleteRow(other, index(first));
  // The first cursor's next read lock finds the other user's changes.
  cursor->Refresh();
  ExpectPhysicalOrderMatchesModel(cursor);
  ExpectPhysicalOrderMatchesModel(other);
}

}  // namespace
}  // namespace norvik

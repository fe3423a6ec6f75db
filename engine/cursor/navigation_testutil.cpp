/*
 * Checks cursor navigation against an in-memory model. Insert writes a record and notes its
 * values, ID and physical number in FRows; the Expect methods sort that list as the index or the
 * table should order it and step the cursor through with Next and Prior. The delete helpers leave
 * FRows alone, so the row must be taken out of it separately before the model is compared again.
 */
#include "engine/cursor/navigation_testutil.h"

#include <algorithm>

#include "engine/library/native_types.h"
#include "engine/library/stored_bytes.h"
#include "engine/storage/record_layout.h"

namespace norvik::testing {

void TNavigationTest::MakeTable(int32_t pageSize) {
  TTableStructure structure =
      Structure({Field("Name", TYPE_ZSTRING, 40), Field("Count", TYPE_INT32)}, pageSize);
  AddIndex(structure, "ByName", {1});
  AddIndex(structure, "ByCount", {2});
  AddIndex(structure, "ByNameCount", {1, 2}, true);
  Create("T", structure);
}

TDataCursor* TNavigationTest::Open(bool exclusive) {
  TDataCursor* cursor = NewCursor("T", exclusive);
  cursor->OpenCursor();
  return cursor;
}

int32_t TNavigationTest::Insert(TDataCursor* cursor, const std::string& name, int32_t count) {
  std::vector<uint8_t> record = EmptyRecord(*cursor);
  PutText(*cursor, record, 1, name);
  PutInteger(*cursor, record, 2, count);
  cursor->AppendRecord(record.data(), true);
  const int32_t number = TDataCursor::GetRecordNo(record.data());
  FRows.push_back({name, count, cursor->GetLastRecordID(), number});
  return number;
}

void TNavigationTest::Delete(TDataCursor* cursor, int32_t number) {
  // The bookmark built here is just the four-byte record number, which fits physical order, so the
  // active index is set aside for the positioning and the delete.
  const uint8_t active = cursor->FIndexPos;
  cursor->SetIndexPos(PHYSICAL_INDEX_POS);
  uint8_t bookmark[4];
  PutInt32(bookmark, number);
  ASSERT_TRUE(cursor->SetToBookmark(bookmark, false, false)) << number;
  DeleteCurrent(cursor);
  cursor->SetIndexPos(active);
}

void TNavigationTest::DeleteCurrent(TDataCursor* cursor) {
  std::vector<uint8_t> record(cursor->FRecordSize);
  ASSERT_EQ(cursor->GetCurrentRecord(record.data(), false), 0);
  cursor->DeleteRecord(record.data(), true);
}

std::string TNavigationTest::Name(int i) {
  // 7919 shares no factor with 1000, so i from 0 to 999 gives 1000 different names in scattered
  // order: 1 gives "name 919" and 2 gives "name 838". Dots then pad each to 30 characters.
  std::string name = "name " + std::to_string(i * 7919 % 1000);
  name.resize(30, '.');
  return name;
}

void TNavigationTest::Next(TDataCursor* cursor) {
  // Before the first record there is no key to step from, so the first step positions on the first
  // key instead of skipping.
  if (cursor->FBOF) {
    cursor->GotoFirstIndexPosition();
  } else {
    cursor->SkipIndexKeys(1);
  }
  cursor->RefreshCurrentRecord(1);
  cursor->VerifyCurrentRecord(1);
}

void TNavigationTest::Prior(TDataCursor* cursor) {
  if (cursor->FEOF) {
    cursor->GotoLastIndexPosition();
  } else {
    cursor->SkipIndexKeys(-1);
  }
  cursor->RefreshCurrentRecord(2);
  cursor->VerifyCurrentRecord(2);
}

int32_t TNavigationTest::CurrentCount(TDataCursor* cursor) {
  return GetInteger(*cursor, cursor->GetCurrentRecordBuffer(), 2);
}

std::string TNavigationTest::CurrentName(TDataCursor* cursor) {
  return GetText(*cursor, cursor->GetCurrentRecordBuffer(), 1);
}

void TNavigationTest::SetCountRange(TDataCursor* cursor, int32_t low, int32_t high) {
  std::vector<uint8_t> begin = EmptyRecord(*cursor);
  std::vector<uint8_t> end = EmptyRecord(*cursor);
  PutInteger(*cursor, begin, 2, low);
  PutInteger(*cursor, end, 2, high);
  cursor->SetRange(false, begin.data(), 0, end.data(), 0);
}

std::vector<int32_t> TNavigationTest::PhysicalWalk(TDataCursor* cursor) {
  std::vector<int32_t> numbers;
  cursor->SetToBegin();
  // SetToBegin leaves the cursor before the first record, so the loop's first Next lands on it.
  // The order is that of the active index; physical order needs the caller to select that slot.
  for (Next(cursor); !cursor->FEOF; Next(cursor)) {
    numbers.push_back(cursor->GetPhysicalRecordNumber());
    EXPECT_EQ(TDataCursor::GetRecordStatus(cursor->GetCurrentRecordBuffer()), RECORD_VALID);
  }
  return numbers;
}

int32_t TNavigationTest::GetInt32Key(const uint8_t* key) {
  // Bytes 1 to 4 hold the value high byte first with the sign bit flipped, so negative numbers
  // order before positive ones bytewise. 80 00 00 05 reads as 5 and 7F FF FF FF as -1; byte 0 is
  // not part of the number.
  const uint32_t flipped = (uint32_t{key[1]} << 24) | (uint32_t{key[2]} << 16) |
                           (uint32_t{key[3]} << 8) | uint32_t{key[4]};
  return static_cast<int32_t>(flipped ^ 0x80000000u);
}

void TNavigationTest::ExpectIndexOrderMatchesModel(TDataCursor* cursor) {
  std::vector<TRow> rows = FRows;
  // Rows of equal Count follow their ID, so the cursor's active index must order by Count, as
  // ByCount does.
  std::sort(rows.begin(), rows.end(), [](const TRow& a, const TRow& b) {
    return a.Count != b.Count ? a.Count < b.Count : a.ID < b.ID;
  });
  const int32_t total = static_cast<int32_t>(rows.size());
  ASSERT_EQ(cursor->GetRecordCount(), total);
  cursor->SetToBegin();
  for (int32_t k = 1; k <= total; ++k) {
    Next(cursor);
    ASSERT_FALSE(cursor->FEOF) << k;
    ASSERT_EQ(cursor->GetRecordNumber(), k);
    ASSERT_EQ(cursor->GetPhysicalRecordNumber(), rows[k - 1].Number) << k;
  }
  Next(cursor);
  EXPECT_TRUE(cursor->FEOF);
  cursor->SetToEnd();
  for (int32_t k = total; k >= 1; --k) {
    Prior(cursor);
    ASSERT_FALSE(cursor->FBOF) << k;
    ASSERT_EQ(cursor->GetRecordNumber(), k);
    ASSERT_EQ(CurrentCount(cursor), rows[k - 1].Count);
  }
  Prior(cursor);
  EXPECT_TRUE(cursor->FBOF);
  for (int32_t k = 1; k <= total; k += 13) {
    ASSERT_TRUE(cursor->SetToRecordNumber(k)) << k;
    ASSERT_EQ(cursor->GetPhysicalRecordNumber(), rows[k - 1].Number) << k;
    cursor->SkipIndexKeys(11);
    cursor->RefreshCurrentRecord(1);
    // Skipping past the end stops on the last record with FEOF set: with 20 rows, k = 14 gives 20
    // and FEOF, while k = 1 gives 12 without it. Landing exactly on the last row must not set it.
    const int32_t skipped = std::min(k + 11, total);
    ASSERT_EQ(cursor->GetRecordNumber(), skipped);
    ASSERT_EQ(cursor->GetPhysicalRecordNumber(), rows[skipped - 1].Number);
    ASSERT_EQ(cursor->FEOF, k + 11 > total);
  }
}

void TNavigationTest::ExpectPhysicalOrderMatchesModel(TDataCursor* cursor) {
  const uint8_t active = cursor->FIndexPos;
  cursor->SetIndexPos(PHYSICAL_INDEX_POS);
  std::vector<int32_t> expected;
  for (const TRow& row : FRows) expected.push_back(row.Number);
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(cursor->GetRecordCount(), static_cast<int32_t>(expected.size()));
  EXPECT_EQ(PhysicalWalk(cursor), expected);
  cursor->SetIndexPos(active);
}

}  // namespace norvik::testing

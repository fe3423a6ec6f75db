/*
 * Builds the Items table and drives it through a cursor's own operations, so the tests exercise
 * the write paths they check. MakeItems has to run before OpenItems, which returns the opened
 * cursor that the other helpers take. Row fills the buffers that Insert appends and Seek searches
 * with. Seek and NamesByCount leave the cursor on the index they chose, while ExpectIndexesSound
 * puts the active one back.
 */
#include "engine/cursor/record_write_testutil.h"

#include "engine/library/native_types.h"

namespace norvik::testing {

void TRecordWriteTest::MakeItems(int32_t pageSize) {
  TTableStructure structure =
      Structure({Field("Name", TYPE_ZSTRING, 20), Field("Count", TYPE_INT32),
                 Field("Number", TYPE_INT32, 0, SUBTYPE_AUTOINC)},
                pageSize);
  AddIndex(structure, "ByName", {1}, true);
  AddIndex(structure, "ByCount", {2});
  Create("Items", structure);
}

TDataCursor* TRecordWriteTest::OpenItems(bool exclusive) {
  TDataCursor* cursor = NewCursor("Items", exclusive);
  cursor->OpenCursor();
  return cursor;
}

std::vector<uint8_t> TRecordWriteTest::Row(TDataCursor* cursor, const std::string& name,
                                           int32_t count) {
  std::vector<uint8_t> record(cursor->FRecordSize);
  cursor->InitRecord(record.data());
  PutText(*cursor, record, 1, name);
  PutInteger(*cursor, record, 2, count);
  return record;
}

int32_t TRecordWriteTest::Insert(TDataCursor* cursor, const std::string& name, int32_t count) {
  std::vector<uint8_t> record = Row(cursor, name, count);
  cursor->AppendRecord(record.data(), true);
  // The append leaves the new record's number in the buffer, so it is read from there.
  return TDataCursor::GetRecordNo(record.data());
}

bool TRecordWriteTest::Seek(TDataCursor* cursor, const std::string& name,
                            std::vector<uint8_t>& record) {
  cursor->SetIndexName("ByName");
  // ByName is keyed on field 1 alone, so the count of 0 plays no part in the match.
  std::vector<uint8_t> key = Row(cursor, name, 0);
  record.assign(cursor->FRecordSize, 0);
  if (!cursor->Find(false, key.data(), 0, false, 0, nullptr)) return false;
  return cursor->GetCurrentRecord(record.data(), false) == 0;
}

void TRecordWriteTest::ExpectIndexesSound(TDataCursor* cursor, int32_t expected) {
  // Page reads may take the table read lock; the scope gives it back.
  TCursorReadScope operation(*cursor, false);
  EXPECT_EQ(cursor->GetTotalRecordCount(), expected);
  const uint8_t active = cursor->FIndexPos;
  // The bound is inclusive because slot 0 comes on top of the count: a count of 2 checks slots 0,
  // 1 and 2.
  for (int32_t slot = 0; slot <= cursor->GetIndexCount(); ++slot) {
    cursor->InternalSetIndexPos(static_cast<uint8_t>(slot));
    const int32_t root = cursor->GetRootPageNumber();
    // Without records an index has no root page, so there is no tree to verify.
    if (expected == 0) {
      EXPECT_EQ(root, 0) << "slot " << slot;
      continue;
    }
    EXPECT_TRUE(cursor->VerifyNextIndexPage(root, nullptr, expected)) << "slot " << slot;
  }
  cursor->InternalSetIndexPos(active);
}

std::vector<std::string> TRecordWriteTest::NamesByCount(TDataCursor* cursor) {
  cursor->SetIndexName("ByCount");
  cursor->SetToBegin();
  std::vector<std::string> names;
  std::vector<uint8_t> record(cursor->FRecordSize);
  while (cursor->GetNextRecord(record.data()) == 0) {
    names.push_back(GetText(*cursor, record.data(), 1));
  }
  return names;
}

}  // namespace norvik::testing

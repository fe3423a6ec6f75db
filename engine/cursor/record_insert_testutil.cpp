/*
 * Writes and removes records below the cursor's own insert and delete, and moves field values in
 * and out of record buffers. Each write holds a TTestWrite for its whole length, changes the slot
 * and every index, and keeps the total record count in step. The scope's destructor then flushes,
 * unlocks and refreshes the cursor.
 */
#include "engine/cursor/record_insert_testutil.h"

#include <cstring>

#include "engine/library/stored_bytes.h"
#include "engine/storage/record_layout.h"

namespace norvik::testing {

namespace {

// Runs Change on every index of the table (the keys of one record), the active index kept.
template <typename TChange>
void ForEachIndex(TDataCursor& cursor, TChange change) {
  // The key calls made inside the change work on the active index, so the loop switches it and
  // puts the caller's back afterwards.
  const uint8_t active = cursor.FIndexPos;
  for (int32_t slot = 0; slot <= cursor.FDataTable->GetIndexCount(); ++slot) {
    cursor.InternalSetIndexPos(static_cast<uint8_t>(slot));
    change();
  }
  cursor.InternalSetIndexPos(active);
}

// The table's write lock for one test write.
class TTestWrite {
 public:
  explicit TTestWrite(TDataCursor& cursor) : FCursor(cursor) { FCursor.WriteLockTable(); }
  ~TTestWrite() {
    // The flush comes before the unlock, so that the changes are out of the buffers when the next
    // writer gets the table.
    FCursor.FlushBuffers(false, false, true, true, false);
    FCursor.WriteUnlockTable();
    FCursor.RefreshRangeAndFilters();
  }

 private:
  TDataCursor& FCursor;
};

}  // namespace

int32_t InsertTestRecord(TDataCursor& cursor, const uint8_t* recordBuffer) {
  TTestWrite write(cursor);
  // Declared after the lock scope and so destroyed before it: the slot is let go before the flush
  // and unlock.
  THeldRecord slot;
  cursor.GetNextFreeRecord(slot);
  const int32_t number = slot->GetNumber();
  // The copy must come before the ID is set, since the ID lies in the record buffer and would be
  // overwritten.
  slot->CopyBuffer(recordBuffer);
  slot->SetStatus(RECORD_VALID);
  slot->SetID(cursor.GetNextRecordID());
  slot->SetOriginalNumber(number);
  cursor.IncTotalRecordCount();
  ForEachIndex(cursor, [&] {
    TKeyBuffer key{};
    // Keys come from the slot's buffer, not the caller's, because only the slot has the new ID.
    cursor.GetKeyValues(slot->GetBuffer(), key.data());
    cursor.AddIndexKey(key.data(), number);
  });
  return number;
}

void DeleteTestRecord(TDataCursor& cursor, int32_t recordNumber) {
  TTestWrite write(cursor);
  THeldRecord record;
  // Repeats until GetRecord returns true; the keys below are built from the record it delivers.
  while (!cursor.GetRecord(recordNumber, false, 0, record, true)) {
  }
  ForEachIndex(cursor, [&] {
    TKeyBuffer key{};
    cursor.GetKeyValues(record->GetBuffer(), key.data());
    cursor.RemoveIndexKey(key.data());
  });
  // Comes after the index loop, which still needs the record's field values to build its keys.
  cursor.SetNextFreeRecord(*record);
  cursor.DecTotalRecordCount();
}

std::vector<uint8_t> EmptyRecord(const TDataCursor& cursor) {
  return std::vector<uint8_t>(cursor.FRecordSize, 0);
}

void PutText(TDataCursor& cursor, std::vector<uint8_t>& record, uint16_t fieldNum,
             const std::string& text) {
  cursor.PutField(fieldNum, record.data(), reinterpret_cast<const uint8_t*>(text.c_str()));
}

void PutInteger(TDataCursor& cursor, std::vector<uint8_t>& record, uint16_t fieldNum,
                int32_t value) {
  uint8_t bytes[4];
  PutInt32(bytes, value);
  cursor.PutField(fieldNum, record.data(), bytes);
}

std::string GetText(TDataCursor& cursor, const uint8_t* record, uint16_t fieldNum) {
  const TFieldDefinition& field = cursor.GetFieldDefinitionByNumber(fieldNum);
  // The extra zero byte ends a text that fills the whole field.
  std::vector<uint8_t> value(field.DataSize + 1, 0);
  bool blank = false;
  cursor.GetField(fieldNum, record, value.data(), blank);
  return blank ? "<null>" : std::string(reinterpret_cast<const char*>(value.data()));
}

// A null and a stored 0 look the same here; GetText tells them apart. The field must be a 4-byte
// integer to fit the buffer.
int32_t GetInteger(TDataCursor& cursor, const uint8_t* record, uint16_t fieldNum) {
  uint8_t value[4] = {};
  bool blank = false;
  cursor.GetField(fieldNum, record, value, blank);
  return blank ? 0 : GetInt32(value);
}

}  // namespace norvik::testing

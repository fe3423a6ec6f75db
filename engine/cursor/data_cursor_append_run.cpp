// Appending a run of new records: the inserts of INSERT ... SELECT, built and hashed ahead a
// run at a time, go into a table of the transaction one after another.
//
// Each record is written as a single insert that leaves the cursor where it was writes it:
// the new image with its record ID, the validity and unique-key checks, the slot, the
// full-text keys and the key of every index (that of the automatic primary index held back
// while the cursor holds them), with the engine's error hook asked about a failure as there.
// What a single insert does around that is done once for the run. Inside a transaction whose
// table lock covers the records, the locks of one write take no record lock and its flush
// only moves the header stamps, so the run checks for other writers' changes once, moves the
// stamps once at its end, and takes the last record written as the cursor's current record.
// Without triggers, the images are nobody's but the caller's: they are made in place.

#include <cstring>
#include <exception>

#include "engine/cursor/data_cursor.h"
#include "engine/cursor/index_slot_scope.h"
#include "engine/cursor/record_write_scopes.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/engine_hooks.h"
#include "engine/storage/engine_instance.h"
#include "engine/storage/record_layout.h"

namespace norvik {

bool TDataCursor::CanAppendRecordRuns() const {
  return !GetIsRemote() && !FCachedUpdates && GetInTransaction() && RecordsNeedNoLocks() &&
         GetBlobFieldCount() == 0 && !FHasAutoIncFields &&
         (FSuppressTriggers || !DataEngine().HasTrigger());
}

void TDataCursor::AppendRecordRun(uint8_t* const* records, size_t count, size_t& done) {
  done = 0;
  if (count == 0) return;
  CheckNotReadOnly();
  CheckForCursorChanges();
  TIndexSlotScope remembered(*this);
  // The last record written (the error hook may skip one).
  const uint8_t* written = nullptr;
  // What each single insert ends with, for the records written.
  const auto finish = [&] {
    if (!written) return;
    FlushBuffers(!KeepsWritesInMemory(), {.ForceDataHeader = true, .ForceIndexHeader = true});
    // As the stored record reads (TakeStoredRecord).
    uint8_t* current = FCurrentRecord->GetBuffer();
    std::memcpy(current, written, GetPhysicalRecordSize());
    if (FHasExpressionFields) CalculateExpressionFields(current);
  };
  try {
    for (; done < count; ++done) {
      uint8_t* image = records[done];
      RunRecordWrite(
          ERROR_EVENT_INSERT, image, [] { return -1; },
          [&] {
            AppendRunRecord(image);
            written = image;
          });
    }
  } catch (...) {
    try {
      finish();
    } catch (const std::exception&) {
      // The record that failed is what the caller hears of.
    }
    throw;
  }
  finish();
}

int32_t TDataCursor::AppendRecordAside(const uint8_t* image) {
  const int32_t used = GetPhysicalRecordsUsed();
  // Free slots are reused first.
  if (GetNextFreeRecordNumber() != used + 1) return 0;
  const TFreeRecordState before = FDataTable->GetFreeRecordState();
  const int32_t number = FDataTable->GetDataFile().AppendRecordAside(image);
  if (number != 0) {
    FDataTable->GetFreeRecords().Taken(number, before, FDataTable->GetFreeRecordState());
  }
  return number;
}

void TDataCursor::AppendRunRecord(uint8_t* image) {
  PutRecordNo(image, 0);
  if (FHasValidityChecks) CheckRecordValidity(image);
  SetRecordID(image, false);
  CheckUniqueKeys(image, nullptr);
  TWriteUndoScope undo(*this);
  // The image is stored as it is: a new record at the end goes straight in with it.
  PutRecordStatus(image, RECORD_VALID);
  THeldRecord slot;
  int32_t recordNumber = AppendRecordAside(image);
  if (recordNumber == 0) {
    GetNextFreeRecord(slot);
    recordNumber = slot->GetNumber();
  }
  AddTextIndexes(image, recordNumber);
  if (slot) StoreRecordImage(*slot, image);
  IncTotalRecordCount();
  SetRecordID(image, true);
  AddNewRecordKeys(image, recordNumber, FHoldPrimaryKeys);
  slot.Release();
  undo.Commit();
  FCurRecordNumber = recordNumber;
  PutRecordNo(image, recordNumber);
}

}  // namespace norvik

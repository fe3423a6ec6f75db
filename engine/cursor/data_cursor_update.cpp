// Updating records through a cursor, and abandoning an edit.
//
// An edit begins with GetCurrentRecord(..., true), which keeps the record as it was in
// FLastRecord and, under pessimistic locking, locks it until the post or the cancel. Under
// optimistic locking the post locks the record only for its own duration, and finds out from
// the record hash whether someone else changed or deleted the record meanwhile. A post that
// fails leaves the edit open: another post or CancelRecord ends it.

#include <cstring>

#include "engine/cursor/blob_post_scope.h"
#include "engine/cursor/data_cursor.h"
#include "engine/cursor/index_slot_scope.h"
#include "engine/cursor/record_write_scopes.h"
#include "engine/storage/engine_hooks.h"
#include "engine/storage/record_layout.h"

namespace norvik {

void TDataCursor::ModifyRecord(uint8_t* recordBuffer, bool unlockIt, bool refreshFilter,
                               bool skipKeyChecks) {
  CheckNotReadOnly();
  if (GetIsRemote()) {
    Remote().ModifyRecord(recordBuffer, unlockIt, refreshFilter);
    return ClearRecord(FLastRecord->GetBuffer());
  }
  RunRecordWrite(
      ERROR_EVENT_UPDATE, recordBuffer, [&] { return GetRecordNo(FLastRecord->GetBuffer()); },
      [&] { UpdateAttempt(recordBuffer, unlockIt, refreshFilter, skipKeyChecks); });
  ClearRecord(FLastRecord->GetBuffer());
}

void TDataCursor::UpdateAttempt(uint8_t* recordBuffer, bool unlockIt, bool refreshFilter,
                                bool skipKeyChecks) {
  uint8_t* last = FLastRecord->GetBuffer();
  const int32_t recordNumber = GetRecordNo(last);
  TBlobCopiesScope blobCopies(*this, last);
  FireTrigger(TRIGGER_BEFOREUPDATE, recordNumber, recordBuffer, last);
  {
    const bool pessimistic = UsesPessimisticLocking();
    // Optimistic locking holds the record for the post only; a pessimistic edit holds it
    // already.
    TRecordWriteLocks locks(*this, [&] { return pessimistic ? 0 : recordNumber; });
    THeldRecord stored;
    ReadStoredRecord(recordNumber, stored);
    if (!FExclusive && !pessimistic &&
        (stored->GetStatus() == RECORD_DELETED || stored->GetHash() != GetRecordHash(last))) {
      RaiseCursorError(NORVIK_KEYORRECDELETED);
    }
    // The record as stored is the image the new one replaces.
    TakeStoredRecord(*stored, *FCurrentRecord);
    FCurRecordNumber = recordNumber;
    {
      TIndexSlotScope remembered(*this);
      uint8_t* scratch = FScratchRecord->GetBuffer();
      std::memcpy(scratch, recordBuffer, FRecordSize);
      // A cached-update copy's record keeps the number of the source record it stands for.
      PutRecordNo(scratch, FCachedUpdates ? stored->GetOriginalNumber() : recordNumber);
      if (FHasValidityChecks) CheckRecordValidity(scratch);
      if (!FSuppressRecordIDs) PutRecordID(scratch, stored->GetID());
      if (!FCachedUpdates) {
        TMD5Digest hash;
        CalcRecordHash(scratch, hash);
        PutRecordHash(scratch, hash);
      }
      if (!skipKeyChecks) CheckUniqueKeys(scratch, FCurrentRecord->GetBuffer());
      WriteChangedRecord(scratch, stored);
    }
    if (unlockIt && pessimistic) UnlockRecord(recordNumber);
    if (refreshFilter) {
      RefreshRangeAndFilterUpdate(recordNumber, FCurrentRecord->GetBuffer(), last);
      RepositionCurrentRecord();
    } else {
      RefreshRangeLeftAlone();
    }
  }
  FireTrigger(TRIGGER_AFTERUPDATE, recordNumber, FScratchRecord->GetBuffer(), last);
}

void TDataCursor::WriteChangedRecord(uint8_t* scratch, THeldRecord& stored) {
  TWriteUndoScope undo(*this);
  TBlobPostScope blobs(*this);
  const int32_t recordNumber = stored->GetNumber();
  // The full-text keys move while the old BLOB values are still in their chains and the
  // changed ones open.
  bool indexModified = ModifyTextIndexes(scratch, FCurrentRecord->GetBuffer(), recordNumber);
  // The record keeps its own chains: changed values are rewritten into them.
  bool blobModified = false;
  if (GetBlobFieldCount() > 0) {
    CarryBlobBlocks(stored->GetBuffer(), scratch, recordNumber, false);
    blobModified = PostBlobValues(scratch);
  }
  StoreRecordImage(*stored, scratch);
  SetRecordID(stored->GetBuffer(), true);
  // Each key is built whole (its FKeySize bytes) before it is compared or used.
  TKeyBuffer newKey;
  TKeyBuffer oldKey;
  for (int32_t index = 0; index <= GetIndexCount(); ++index) {
    InternalSetIndexPos(static_cast<uint8_t>(index));
    GetKeyValues(stored->GetBuffer(), newKey.data());
    GetKeyValues(FCurrentRecord->GetBuffer(), oldKey.data());
    if (std::memcmp(newKey.data(), oldKey.data(), FKeySize) == 0) continue;
    UpdateIndexKey(oldKey.data(), newKey.data(), recordNumber);
    indexModified = true;
  }
  FinishRecordWrite(stored, indexModified, blobModified, undo, blobs);
}

void TDataCursor::CancelRecord() {
  if (GetIsRemote()) {
    Remote().CancelRecord();
    return ClearRecord(FLastRecord->GetBuffer());
  }
  if (UsesPessimisticLocking() && GetRecordNo(FLastRecord->GetBuffer()) != 0) {
    UnlockRecord(GetRecordNo(FLastRecord->GetBuffer()));
  }
  ClearRecord(FLastRecord->GetBuffer());
}

void TDataCursor::ReadStoredRecord(int32_t recordNumber, THeldRecord& record) {
  // Under the write lock nobody else changes the table: a read that reports changes has
  // dropped stale blocks and is simply made again.
  while (!GetRecord(recordNumber, false, 0, record, true)) {
  }
}

}  // namespace norvik

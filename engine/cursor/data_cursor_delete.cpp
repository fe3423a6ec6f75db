// Deleting records through a cursor.
//
// The caller's copy of the current record says which record it means to delete: unless the
// cursor is exclusive, a record that someone else changed or deleted since is not deleted
// (8708). The record's keys leave every index and its slot goes to the head of the free
// chain, where the next insert takes it.

#include <cstring>

#include "engine/cursor/blob_post_scope.h"
#include "engine/cursor/data_cursor.h"
#include "engine/cursor/index_slot_scope.h"
#include "engine/cursor/record_write_scopes.h"
#include "engine/storage/engine_hooks.h"
#include "engine/storage/record_layout.h"

namespace norvik {

void TDataCursor::DeleteRecord(uint8_t* recordBuffer, bool refreshFilter) {
  CheckNotReadOnly();
  if (GetIsRemote()) return Remote().DeleteRecord(recordBuffer, refreshFilter);
  RunRecordWrite(
      ERROR_EVENT_DELETE, recordBuffer, [&] { return GetRecordNo(FLastRecord->GetBuffer()); },
      [&] { DeleteAttempt(recordBuffer, refreshFilter); });
}

void TDataCursor::DeleteAttempt(uint8_t* recordBuffer, bool refreshFilter) {
  uint8_t* last = FLastRecord->GetBuffer();
  std::memcpy(last, FCurrentRecord->GetBuffer(), FRecordSize);
  TClearLastRecordScope clearLast(*this);
  TBlobCopiesScope blobCopies(*this, last);
  const int32_t recordNumber = FBOF && FEOF ? 0 : FCurRecordNumber;
  FireTrigger(TRIGGER_BEFOREDELETE, recordNumber, FCurrentRecord->GetBuffer(), last);
  {
    TRecordWriteLocks locks(*this, [&] {
      // An empty set has no record to lock: that is the error to report.
      if (recordNumber == 0 || (FBOF && FEOF)) {
        ClearRecord(recordBuffer);
        RaiseCursorError(NORVIK_NOCURRREC);
      }
      return recordNumber;
    });
    THeldRecord stored;
    ReadStoredRecord(recordNumber, stored);
    if (!FExclusive && (stored->GetStatus() == RECORD_DELETED ||
                        stored->GetHash() != GetRecordHash(recordBuffer))) {
      RaiseCursorError(NORVIK_KEYORRECDELETED);
    }
    {
      TIndexSlotScope remembered(*this);
      RemoveStoredRecord(stored);
    }
    if (refreshFilter) {
      RefreshRangeAndFilterDelete(recordNumber, recordBuffer);
      RepositionCurrentRecord();
    } else {
      RefreshRangeLeftAlone();
    }
  }
  uint8_t* scratch = FScratchRecord->GetBuffer();
  ClearRecord(scratch);
  PutRecordNo(scratch, recordNumber);
  FireTrigger(TRIGGER_AFTERDELETE, recordNumber, scratch, last);
}

void TDataCursor::RemoveStoredRecord(THeldRecord& stored) {
  TWriteUndoScope undo(*this);
  TBlobPostScope blobs(*this);
  TKeyBuffer key;
  for (int32_t index = 0; index <= GetIndexCount(); ++index) {
    InternalSetIndexPos(static_cast<uint8_t>(index));
    GetKeyValues(stored->GetBuffer(), key.data());
    RemoveIndexKey(key.data());
  }
  DecTotalRecordCount();
  // The full-text keys go while the BLOBs still hold their values. The BLOBs are emptied; the
  // block numbers stay in the freed slot for the next insert to reuse.
  RemoveTextIndexes(stored->GetBuffer());
  bool blobModified = false;
  if (GetBlobFieldCount() > 0) {
    uint8_t* image = stored->GetBuffer();
    DeleteAllBlobs(image);
    blobModified = PostBlobValues(image);
  }
  SetNextFreeRecord(*stored);
  stored->SetIsDirty(true);
  FinishRecordWrite(stored, true, blobModified, undo, blobs);
}

}  // namespace norvik

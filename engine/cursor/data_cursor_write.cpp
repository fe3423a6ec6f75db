// What inserts, updates and deletes share: the engine's error hook that their attempt loop
// (record_write_scopes.h) asks, the triggers, and the undo of a write that failed after it
// began to change the table.
//
// A write changes the table only in the block caches until its closing flush: the record
// slot, the index pages and the headers. Outside a transaction every earlier write has been
// flushed, so a failure anywhere before the flush is taken back by dropping the cached blocks
// and reading the headers again, and the files stay exactly as they were (an exclusive
// cursor's writes flush through for that reason, rather than collecting in memory). Inside a
// transaction the caches hold the transaction's earlier changes too; there the failure is
// raised without asking the hook, and the transaction's rollback takes the write back. A
// scratch table that keeps its writes in memory (FKeepWritesInMemory) is in the same place
// without a rollback: its failure is raised as it is, and its owner discards the table.

#include <cstring>
#include <exception>

#include "engine/cursor/blob_post_scope.h"
#include "engine/cursor/data_cursor.h"
#include "engine/cursor/record_write_scopes.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/data_session.h"
#include "engine/storage/engine_hooks.h"
#include "engine/storage/engine_instance.h"
#include "engine/storage/record_layout.h"

namespace norvik {

uint8_t TDataCursor::AskWriteErrorHook(uint8_t errorEvent, uint8_t* recordBuffer,
                                       int32_t recordNumber, const std::exception& error) {
  uint8_t response = ERROR_RESPONSE_FAIL;
  DataEngine().Error(errorEvent, &GetDataSession(), FDataDirectory, this, recordNumber,
                     recordBuffer, error, response);
  return response;
}

void TDataCursor::UndoFailedWrite() {
  if (GetInTransaction() || KeepsWritesInMemory()) {
    FWriteLeftChanges = true;
    return;
  }
  try {
    FreeBuffers(false, true, false);
  } catch (const std::exception&) {
    // The headers could not be read again: the next operation's change detection or lock
    // reads them, and the write's own failure is what the caller hears of.
  }
}

void TDataCursor::FireTrigger(uint8_t triggerType, int32_t recordNumber, uint8_t* newRecord,
                              uint8_t* oldRecord) {
  if (FSuppressTriggers) return;
  TDataEngine& engine = DataEngine();
  if (!engine.HasTrigger()) return;
  engine.Trigger(triggerType, &GetDataSession(), FDataDirectory, this, recordNumber, newRecord,
                 oldRecord);
}

void TDataCursor::StoreRecordImage(TRecord& stored, const uint8_t* image) {
  std::memcpy(stored.GetBuffer(), image, GetPhysicalRecordSize());
  // The status is the table's to say, whatever the caller's buffer carries.
  stored.SetStatus(FCachedUpdates ? RECORD_MODIFIED : RECORD_VALID);
  stored.SetIsDirty(true);
}

void TDataCursor::TakeStoredRecord(const TRecord& stored, TRecord& target) {
  std::memcpy(target.GetBuffer(), stored.GetBuffer(), GetPhysicalRecordSize());
  PutRecordNo(target.GetBuffer(), stored.GetNumber());
  if (FHasExpressionFields) CalculateExpressionFields(target.GetBuffer());
}

void TDataCursor::FinishRecordWrite(THeldRecord& stored, bool indexModified, bool blobModified,
                                    TWriteUndoScope& undo, TBlobPostScope& blobs) {
  TakeStoredRecord(*stored, *FScratchRecord);
  // A held record is not written by the flush.
  stored.Release();
  FlushBuffers(!KeepsWritesInMemory(), {.ForceDataHeader = true,
                                        .ForceIndexHeader = indexModified,
                                        .ForceBlobHeader = blobModified});
  undo.Commit();
  blobs.Commit();
  std::memcpy(FCurrentRecord->GetBuffer(), FScratchRecord->GetBuffer(), FRecordSize);
}

bool TDataCursor::KeepsWritesInMemory() const {
  // Every other table flushes each write: an exclusive one too, since dropping the cached
  // blocks takes a failed write back; and a cached-update copy, though temporary and
  // exclusive, has its cached blocks dropped and read again after it is filled.
  return FKeepWritesInMemory && FTemporary && FExclusive;
}

bool TDataCursor::UsesPessimisticLocking() const {
  return GetDataSession().GetLockProtocol() == LOCK_PESSIMISTIC;
}

}  // namespace norvik

// The frames of one record write through a cursor: the attempt loop with the engine's error
// hook, and, each released on every exit in the reverse order of taking, the table write lock
// (or, inside a transaction of the table, only the cursor brought up to date), the record
// lock, the old-record image of the triggers, and the undo of a write that failed after it
// began to change the table.
#pragma once

#include <cstdint>
#include <exception>

#include "engine/cursor/data_cursor.h"
#include "engine/library/silent_abort.h"
#include "engine/storage/engine_hooks.h"

namespace norvik {

// A template, so that the write's closures are called directly rather than wrapped (and
// allocated) anew for every record.
template <typename TRecordNumber, typename TAttempt>
void TDataCursor::RunRecordWrite(uint8_t errorEvent, uint8_t* recordBuffer,
                                 const TRecordNumber& recordNumber, const TAttempt& attempt) {
  for (;;) {
    FWriteLeftChanges = false;
    try {
      attempt();
      return;
    } catch (const EAbort&) {
      throw;
    } catch (const std::exception& e) {
      if (FSuppressTriggers || FWriteLeftChanges) throw;
      switch (AskWriteErrorHook(errorEvent, recordBuffer, recordNumber(), e)) {
        case ERROR_RESPONSE_RETRY:
          continue;
        case ERROR_RESPONSE_ABORT:
          throw EAbort();
        case ERROR_RESPONSE_SKIP:
          return;
        default:
          throw;
      }
    }
  }
}

// Outside a transaction the table write lock, released at the end; inside one the
// transaction's locks stand in for it and the cursor only looks for other writers' changes.
class TTableWriteScope {
 public:
  explicit TTableWriteScope(TDataCursor& cursor) : FCursor(cursor) {
    if (FCursor.GetInTransaction()) {
      FCursor.CheckForCursorChanges();
    } else {
      FCursor.WriteLockTable();
      FLocked = true;
    }
  }
  ~TTableWriteScope() {
    if (!FLocked) return;
    try {
      FCursor.WriteUnlockTable();
    } catch (const std::exception&) {
      // The write's own outcome stands; the close releases the lock.
    }
  }
  TTableWriteScope(const TTableWriteScope&) = delete;
  TTableWriteScope& operator=(const TTableWriteScope&) = delete;

 private:
  TDataCursor& FCursor;
  bool FLocked = false;
};

// A record lock taken now and released at the end (nothing for an exclusive cursor).
class TRecordLockScope {
 public:
  TRecordLockScope(TDataCursor& cursor, int32_t recordNumber)
      : FCursor(cursor), FRecordNumber(recordNumber) {
    FCursor.LockRecord(FRecordNumber);
  }
  ~TRecordLockScope() {
    try {
      FCursor.UnlockRecord(FRecordNumber);
    } catch (const std::exception&) {
      // As above: the lock goes with the close at the latest.
    }
  }
  TRecordLockScope(const TRecordLockScope&) = delete;
  TRecordLockScope& operator=(const TRecordLockScope&) = delete;

 private:
  TDataCursor& FCursor;
  int32_t FRecordNumber;
};

// The old-record image (FLastRecord) that an insert or delete hands to its triggers, cleared
// on every exit.
class TClearLastRecordScope {
 public:
  explicit TClearLastRecordScope(TDataCursor& cursor) : FCursor(cursor) {}
  ~TClearLastRecordScope() { FCursor.ClearRecord(FCursor.FLastRecord->GetBuffer()); }
  TClearLastRecordScope(const TClearLastRecordScope&) = delete;
  TClearLastRecordScope& operator=(const TClearLastRecordScope&) = delete;

 private:
  TDataCursor& FCursor;
};

// The part of a write that changes the table: unless Commit is reached, its changes are
// taken back (TDataCursor::UndoFailedWrite).
class TWriteUndoScope {
 public:
  explicit TWriteUndoScope(TDataCursor& cursor) : FCursor(cursor) {}
  ~TWriteUndoScope() {
    if (!FCommitted) FCursor.UndoFailedWrite();
  }
  void Commit() { FCommitted = true; }
  TWriteUndoScope(const TWriteUndoScope&) = delete;
  TWriteUndoScope& operator=(const TWriteUndoScope&) = delete;

 private:
  TDataCursor& FCursor;
  bool FCommitted = false;
};

}  // namespace norvik

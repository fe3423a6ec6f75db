// The frames of one record write through a cursor: the attempt loop with the engine's error
// hook, and, each released on every exit in the reverse order of taking, the table write lock
// (or, inside a transaction of the table, only the cursor brought up to date) with the record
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
      // The hook may use the table: the keys held back by the inserts before go in first.
      AddHeldPrimaryKeys();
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

// The locks of one record write, released on every exit, the record's first: outside a
// transaction the table write lock (inside one the transaction's locks stand in for it and the
// cursor only looks for other writers' changes), and the lock of the record that ChooseRecord
// names (0: none to take, as for a pessimistic post, whose edit holds it). ChooseRecord runs
// under the write lock and may raise; nothing is held then.
//
// A writer never waits for a record while it holds the table write lock: an edit in another
// process holds its record until it posts, and its post needs the write lock, as does every
// other writer of the table and every reader's read lock. So under the write lock the record
// gets one attempt; when another process holds it, the write lock goes, a pause of the session's
// lock wait passes (lock_retry.h) and both are taken again, the record chosen anew (an insert's
// free slot may have changed meanwhile), until the wait is spent (then NORVIK_RECLOCKFAILED). A
// conflict on one record thus delays only the writes of that record. Inside a transaction the
// record lock waits as LockRecord does: the transaction keeps its locks until it ends in any case.
// A pessimistic post holds its record while it waits for the write lock; should a transaction
// that holds the table want that record, the post's waiting writer's mark makes the transaction
// give it up at once (TDataTable::LockRecord).
class TRecordWriteLocks {
 public:
  template <typename TChooseRecord>
  TRecordWriteLocks(TDataCursor& cursor, const TChooseRecord& chooseRecord) : FCursor(cursor) {
    if (FCursor.GetInTransaction()) {
      FCursor.CheckForCursorChanges();
      const int32_t record = chooseRecord();
      // Under a table lock the record needs no lock of its own (locking it would do nothing).
      if (record != 0 && !FCursor.RecordsNeedNoLocks()) {
        FCursor.LockRecord(record);
        FRecordNumber = record;
      }
      return;
    }
    TLockBackoff backoff = FCursor.RecordLockBackoff();
    for (;;) {
      FCursor.WriteLockTable();
      int32_t record = 0;
      bool locked = false;
      try {
        record = chooseRecord();
        locked = record == 0 || FCursor.TryLockRecord(record);
      } catch (...) {
        ReleaseWriteLock();
        throw;
      }
      if (locked) {
        FWriteLocked = true;
        FRecordNumber = record;
        return;
      }
      FCursor.WriteUnlockTable();
      FCursor.WaitToRetryRecordLock(backoff);
    }
  }
  ~TRecordWriteLocks() {
    if (FRecordNumber != 0) {
      try {
        FCursor.UnlockRecord(FRecordNumber);
      } catch (const std::exception&) {
        // The write's own outcome stands; the lock goes with the close at the latest.
      }
    }
    if (FWriteLocked) ReleaseWriteLock();
  }
  TRecordWriteLocks(const TRecordWriteLocks&) = delete;
  TRecordWriteLocks& operator=(const TRecordWriteLocks&) = delete;

 private:
  void ReleaseWriteLock() {
    try {
      FCursor.WriteUnlockTable();
    } catch (const std::exception&) {
      // As above: the close releases the lock.
    }
  }

  TDataCursor& FCursor;
  int32_t FRecordNumber = 0;
  bool FWriteLocked = false;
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

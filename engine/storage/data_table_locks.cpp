// The table object's locks: records, the whole table and semaphores on the data file (waiting
// with the session's retries and wait), and its lock-file entry's read and write locks with the
// change detection that a newly taken lock brings.
#include <algorithm>
#include <utility>
#include <vector>

#include "engine/storage/data_engine.h"
#include "engine/storage/data_file_locks.h"
#include "engine/storage/data_table.h"
#include "engine/storage/data_table_owner.h"
#include "engine/storage/engine_instance.h"
#include "engine/storage/lock_layout.h"
#include "engine/storage/lock_retry.h"
#include "engine/storage/table_locks.h"

namespace norvik {
namespace {

// How many records after its own a transaction's insert at the end of the file locks.
constexpr int32_t RECORD_LOCKS_AHEAD = 255;
// How many of its records a waiting writer marks (an edit holds one; more are held only by
// explicit record locks).
constexpr int32_t MAX_WAITING_WRITER_MARKS = 64;

bool SameWaitingWriterSlot(int32_t a, int32_t b) {
  return (a - 1) % WAITING_WRITER_SLOTS == (b - 1) % WAITING_WRITER_SLOTS;
}

}  // namespace

// --- Records -----------------------------------------------------------------------------------

void TDataTable::GrowRecordLocks(int32_t recordNumber) {
  if (recordNumber <= FRecordLocks.GetBitCount()) return;
  // Doubling keeps a run of growing record numbers from resizing at every lock.
  const int32_t count = static_cast<int32_t>(
      std::min<int64_t>(std::max<int64_t>(recordNumber, 2LL * FRecordLocks.GetBitCount()),
                        DataEngine().FMaximumNumRecords));
  FRecordLocks.SetBitCount(count);
  FTransactionRecordLocks.SetBitCount(count);
}

void TDataTable::CheckRecordToLock(int32_t recordNumber) {
  // A number beyond the largest table can't be locked (and would size the bitmaps by it).
  if (recordNumber <= 0 || recordNumber > DataEngine().FMaximumNumRecords ||
      RecordIsLocked(recordNumber)) {
    RaiseError(NORVIK_RECLOCKFAILED, Names());
  }
}

void TDataTable::NoteRecordLocked(int32_t recordNumber) {
  GrowRecordLocks(recordNumber);
  FRecordLocks.SetBit(recordNumber);
  FTransactionRecordLocks.ClearBit(recordNumber);
}

bool TDataTable::HoldsRecordByte(int32_t recordNumber) const {
  return FTransactionRecordLocks.BitSet(recordNumber) || GetIsRemote();
}

bool TDataTable::LockRecordsAhead(int32_t recordNumber) {
  // A record past the end of the file exists for nobody else while this process holds the
  // table's transaction byte: no other process or session can add records before the
  // transaction ends. So a transaction's insert at the end locks the records after it too,
  // in one call, and keeps them as the records it released are kept: the next inserts find
  // their records held, and the end of the transaction gives them back with the rest. Others
  // see the records locked that they will find locked once they exist; the records that the
  // transaction does not fill they could not have locked usefully.
  if (!FInTransaction || GetIsRemote() || !FDataTableLocks ||
      !FDataTableLocks->HoldsTransactionByte() || recordNumber <= GetPhysicalRecordsUsed()) {
    return false;
  }
  const int32_t last = static_cast<int32_t>(std::min<int64_t>(
      int64_t{recordNumber} + RECORD_LOCKS_AHEAD, DataEngine().FMaximumNumRecords));
  if (last <= recordNumber || !LockRecordRun(FDataFile, recordNumber, last)) return false;
  GrowRecordLocks(last);
  for (int32_t record = recordNumber + 1; record <= last; ++record) {
    FTransactionRecordLocks.SetBit(record);
  }
  return true;
}

bool TDataTable::LockRecord(int32_t recordNumber) {
  if (UnderTableLock()) return false;
  CheckRecordToLock(recordNumber);
  bool changed = false;
  if (!HoldsRecordByte(recordNumber) && !LockRecordsAhead(recordNumber)) {
    const TDataTableSession& session = Session();
    const bool readLock = !session.GetStrictChangeDetection();
    if (readLock) changed = ReadLockTable();
    TLockBackoff backoff(session.GetLockRetries(), session.GetLockWait());
    while (!FDataFile.LockRecord(recordNumber)) {
      // Writers need the table read lock free while this one waits.
      if (readLock) ReadUnlockTable();
      // A transaction that holds the table and wants a record whose holder waits for the
      // table would wait in a circle until one side's patience ran out, every other writer of
      // the table stopped behind it: it gives the record up at once instead, still open, to
      // be retried or rolled back by its caller, and the writer goes on once it ends.
      if (RecordHolderWaitsForTransaction(recordNumber) || !backoff.Wait()) {
        RaiseError(NORVIK_RECLOCKFAILED, Names());
      }
      if (readLock) changed = ReadLockTable() || changed;
    }
  }
  NoteRecordLocked(recordNumber);
  return changed;
}

bool TDataTable::TryLockRecord(int32_t recordNumber) {
  if (UnderTableLock()) return true;
  CheckRecordToLock(recordNumber);
  if (!HoldsRecordByte(recordNumber) && !FDataFile.LockRecord(recordNumber)) return false;
  NoteRecordLocked(recordNumber);
  return true;
}

TLockBackoff TDataTable::RecordLockBackoff() const {
  const TDataTableSession& session = Session();
  return {session.GetLockRetries(), session.GetLockWait()};
}

void TDataTable::WaitToRetryRecordLock(TLockBackoff& backoff) {
  if (!backoff.Wait()) RaiseError(NORVIK_RECLOCKFAILED, Names());
}

void TDataTable::MarkWaitingWriter() {
  if (GetIsRemote()) return;
  int32_t tried = 0;
  for (int32_t n = 0; tried < MAX_WAITING_WRITER_MARKS && FRecordLocks.NextBitSet(n); ++tried) {
    const bool marked =
        std::any_of(FWaitingWriterMarks.begin(), FWaitingWriterMarks.end(),
                    [&](int32_t record) { return SameWaitingWriterSlot(record, n); });
    if (!marked && LockWaitingWriterRegion(FDataFile, n, true)) FWaitingWriterMarks.push_back(n);
  }
}

void TDataTable::ClearWaitingWriterMarks() noexcept {
  for (const int32_t record : FWaitingWriterMarks)
    LockWaitingWriterRegion(FDataFile, record, false);
  FWaitingWriterMarks.clear();
}

bool TDataTable::RecordHolderWaitsForTransaction(int32_t recordNumber) {
  return FInTransaction && !GetIsRemote() && FDataTableLocks &&
         FDataTableLocks->HoldsTransactionByte() &&
         WaitingWriterRegionLocked(FDataFile, recordNumber);
}

bool TDataTable::AnyRecordHolderWaitsForTransaction() {
  return FInTransaction && !GetIsRemote() && FDataTableLocks &&
         FDataTableLocks->HoldsTransactionByte() && AnyWaitingWriterMarked(FDataFile);
}

bool TDataTable::UnlockRecordByte(int32_t recordNumber) {
  return GetIsRemote() || FDataFile.UnlockRecord(recordNumber);
}

void TDataTable::UnlockRecord(int32_t recordNumber) {
  if (UnderTableLock()) return;
  if (!RecordIsLocked(recordNumber)) RaiseError(NORVIK_UNLOCKFAILED, Names());
  if (FInTransaction) {
    FTransactionRecordLocks.SetBit(recordNumber);
  } else if (!UnlockRecordByte(recordNumber)) {
    RaiseError(NORVIK_UNLOCKFAILED, Names());
  }
  FRecordLocks.ClearBit(recordNumber);
}

void TDataTable::UnlockAll(bool transactionLocks) {
  // Locks kept by a transaction stay until it ends.
  if (transactionLocks && FInTransaction) return;
  TDataBitmap& records = transactionLocks ? FTransactionRecordLocks : FRecordLocks;
  // The runs of neighbouring records (the inserts of a transaction) and the scattered ones go
  // back together, in as few calls as the file's handle allows.
  std::vector<std::pair<int32_t, int32_t>> runs;
  for (int32_t n = 0; records.NextBitSet(n);) {
    int32_t last = n;
    while (last < records.GetBitCount() && records.BitSet(last + 1)) ++last;
    runs.emplace_back(n, last);
    for (int32_t record = n; record <= last; ++record) records.ClearBit(record);
    n = last;
  }
  bool failed = false;
  if (!runs.empty() && !GetIsRemote() && !UnlockRecordRuns(FDataFile, runs)) {
    // Whatever is still held goes record by record.
    failed = true;
    for (const auto& [first, last] : runs) {
      for (int32_t record = first; record <= last; ++record) UnlockRecordByte(record);
    }
  }
  bool& tableLock = transactionLocks ? FTransactionTableLock : FTableLock;
  if (tableLock) {
    failed = !(GetIsRemote() || FDataFile.UnlockTable()) || failed;
    tableLock = false;
  }
  if (failed) RaiseError(NORVIK_UNLOCKFAILED, Names());
}

// --- The whole table ---------------------------------------------------------------------------

bool TDataTable::LockTable() {
  if (FTableLock || CheckForRecordLock() || CheckForTransactionRecordLock()) {
    RaiseError(NORVIK_LOCKED, Names());
  }
  if (FTransactionTableLock) {
    // Still held from earlier in the transaction: it is the table's again, no longer only
    // kept until the end.
    FTransactionTableLock = false;
    FTableLock = true;
    return false;
  }
  bool changed = false;
  if (!GetIsRemote()) {
    const TDataTableSession& session = Session();
    // A transaction that holds the table waits for every record: when a writer holding one of
    // them waits for the table, the two would wait in a circle until one side's patience ran
    // out. The transaction gives way at once, as its record locks do.
    if (!LockTableWaiting(FDataFile, session.GetLockRetries(), session.GetLockWait(), [this] {
          if (AnyRecordHolderWaitsForTransaction()) RaiseError(NORVIK_LOCKED, Names());
        })) {
      RaiseError(NORVIK_LOCKED, Names());
    }
    if (!FDataTableLocks || FDataTableLocks->GetLockStates() == 0) {
      try {
        changed = PerformChangeDetection();
      } catch (...) {
        FDataFile.UnlockTable();
        throw;
      }
    }
  }
  FTableLock = true;
  return changed;
}

bool TDataTable::LockTableForTransaction() {
  if (UnderTableLock()) return true;
  // One attempt, no waiting: while another process holds a record of the table, its records
  // are locked one by one as before. Inside the transaction the write lock keeps other
  // writers out, so no change detection is due.
  if (!FInTransaction || GetIsRemote() || CheckForRecordLock() || CheckForTransactionRecordLock() ||
      !LockTableRegion(FDataFile, true)) {
    return false;
  }
  FTransactionTableLock = true;
  return true;
}

void TDataTable::UnlockTable() {
  if (!FTableLock && !FTransactionTableLock) RaiseError(NORVIK_UNLOCKFAILED, Names());
  if (FInTransaction) {
    FTransactionTableLock = true;
  } else {
    if (!GetIsRemote() && !FDataFile.UnlockTable()) RaiseError(NORVIK_UNLOCKFAILED, Names());
    FTransactionTableLock = false;
  }
  FTableLock = false;
}

// --- Semaphores ----------------------------------------------------------------------------------

bool TDataTable::LockSemaphore(int32_t semaphoreNumber) {
  if (semaphoreNumber < 1 || semaphoreNumber > DataEngine().FSemaphoreLockRange) return false;
  const TDataTableSession& session = Session();
  if (!LockSemaphoreWaiting(FDataFile, semaphoreNumber, session.GetLockRetries(),
                            session.GetLockWait())) {
    return false;
  }
  if (semaphoreNumber > FSemaphoreLocks.GetBitCount()) {
    FSemaphoreLocks.SetBitCount(semaphoreNumber);
  }
  FSemaphoreLocks.SetBit(semaphoreNumber);
  return true;
}

bool TDataTable::UnlockSemaphore(int32_t semaphoreNumber) {
  if (semaphoreNumber < 1 || semaphoreNumber > DataEngine().FSemaphoreLockRange) return false;
  if (!FDataFile.UnlockSemaphore(semaphoreNumber)) return false;
  FSemaphoreLocks.ClearBit(semaphoreNumber);
  return true;
}

void TDataTable::UnlockAllSemaphores() {
  for (int32_t n = 0; FSemaphoreLocks.NextBitSet(n);) UnlockSemaphore(n);
}

// --- Lock-file read and write locks ------------------------------------------------------------

bool TDataTable::ReadLockTable() {
  if (!FDataTableLocks || UnderTableLock() || !FDataTableLocks->ReadLock()) return false;
  try {
    return PerformChangeDetection();
  } catch (...) {
    FDataTableLocks->ReadUnlock();
    throw;
  }
}

void TDataTable::ReadUnlockTable() {
  // The entry knows whether it holds the lock, even when a table lock came in between.
  if (FDataTableLocks) FDataTableLocks->ReadUnlock();
}

bool TDataTable::WriteLockTable() {
  if (!FDataTableLocks || UnderTableLock()) return false;
  bool tookTransByte = false;
  if (FInTransaction) {
    tookTransByte = FDataTableLocks->WriteLock(false);
  } else {
    // While it waits for the transaction byte, the records this object holds are marked.
    struct TMarks {
      TDataTable& Table;
      ~TMarks() { Table.ClearWaitingWriterMarks(); }
    } marks{*this};
    tookTransByte = FDataTableLocks->WriteLock(true, [this] { MarkWaitingWriter(); });
  }
  if (!tookTransByte) return false;
  try {
    return PerformChangeDetection();
  } catch (...) {
    FDataTableLocks->WriteUnlock(!FInTransaction);
    throw;
  }
}

bool TDataTable::TryWriteLockTable(bool& changed) {
  changed = false;
  if (!FDataTableLocks || UnderTableLock() || FDataTableLocks->HasLockState(lsWriteLocked)) {
    return true;
  }
  if (!FDataTableLocks->TryWriteLock(!FInTransaction)) return false;
  try {
    changed = PerformChangeDetection();
  } catch (...) {
    FDataTableLocks->WriteUnlock(!FInTransaction);
    throw;
  }
  return true;
}

void TDataTable::WriteUnlockTable() {
  // Only a held write lock is released: a transaction byte without it belongs to a transaction
  // (the directory's database transaction lock covers every table's byte).
  if (FDataTableLocks && FDataTableLocks->HasLockState(lsWriteLocked)) {
    FDataTableLocks->WriteUnlock(!FInTransaction);
  }
}

}  // namespace norvik

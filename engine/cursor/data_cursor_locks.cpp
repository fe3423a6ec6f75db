// Record, table and semaphore locks taken through a cursor. The locks themselves belong to the
// table object (shared by the table's cursors in one directory) and its data file and lock
// file; the cursor adds what it needs of them: a lock that finds another process's changes
// brings the cursor up to date before the caller goes on. An exclusive or marked read-only
// cursor has nobody to share the table with and takes no locks at all.

#include "engine/cursor/data_cursor.h"
#include "engine/storage/table_locks.h"

namespace norvik {

bool TDataCursor::ReadLockHeld() const {
  const TDataTableLocks* locks = FDataTable->GetDataTableLocks();
  return locks && locks->HasLockState(lsReadLocked);
}

void TDataCursor::LockRecord(int32_t recordToLock) {
  if (FExclusive || FMarkedReadOnly) return;
  // The server locks a remote cursor's record for an edit it starts (GetCurrentRecord).
  if (GetIsRemote()) RaiseLocalOnly("Locking a record");
  const int32_t record = recordToLock == 0 ? GetPhysicalRecordNumber() : recordToLock;
  // The table takes the read lock while it waits; it is the caller's to release, unless an
  // operation around this one holds it.
  const bool heldBefore = ReadLockHeld();
  try {
    const bool changed = FDataTable->LockRecord(record);
    if (changed || PerformChangeDetection()) ForceRefresh();
  } catch (...) {
    if (!heldBefore) ReadUnlockTable();
    throw;
  }
  if (!heldBefore) ReadUnlockTable();
}

void TDataCursor::UnlockRecord(int32_t recordToUnlock) {
  if (FExclusive || FMarkedReadOnly) return;
  if (GetIsRemote()) return Remote().UnlockRecord(recordToUnlock);
  FDataTable->UnlockRecord(recordToUnlock == 0 ? GetPhysicalRecordNumber() : recordToUnlock);
}

bool TDataCursor::TryLockRecord(int32_t recordToLock) {
  if (FExclusive || FMarkedReadOnly) return true;
  return FDataTable->TryLockRecord(recordToLock);
}

TLockBackoff TDataCursor::RecordLockBackoff() const {
  return FDataTable->RecordLockBackoff();
}

void TDataCursor::WaitToRetryRecordLock(TLockBackoff& backoff) {
  FDataTable->WaitToRetryRecordLock(backoff);
}

bool TDataCursor::RecordIsLocked() const {
  if (FExclusive || FMarkedReadOnly) return false;
  const int32_t record = GetPhysicalRecordNumber();
  return record != 0 && FDataTable->RecordIsLocked(record);
}

void TDataCursor::LockTable() {
  if (FExclusive || FMarkedReadOnly) return;
  if (GetIsRemote()) return Remote().LockTable();
  const bool changed = FDataTable->LockTable();
  try {
    if (changed || PerformChangeDetection()) ForceRefresh();
  } catch (...) {
    FDataTable->UnlockTable();
    throw;
  }
}

bool TDataCursor::LockTableForTransaction() {
  if (FExclusive || FMarkedReadOnly) return true;
  return FDataTable->LockTableForTransaction();
}

void TDataCursor::UnlockTable() {
  if (FExclusive || FMarkedReadOnly) return;
  if (GetIsRemote()) return Remote().UnlockTable();
  FDataTable->UnlockTable();
}

bool TDataCursor::TableIsLocked() const {
  return FDataTable->TableIsLocked();
}

bool TDataCursor::RecordsNeedNoLocks() const {
  return FDataTable->RecordsNeedNoLocks();
}

void TDataCursor::WriteLockTable() {
  if (FExclusive || FMarkedReadOnly) return;
  const bool changed = FDataTable->WriteLockTable();
  try {
    if (changed || PerformChangeDetection()) ForceRefresh();
  } catch (...) {
    FDataTable->WriteUnlockTable();
    throw;
  }
}

bool TDataCursor::TryWriteLockTable() {
  if (FExclusive || FMarkedReadOnly) return true;
  bool changed = false;
  if (!FDataTable->TryWriteLockTable(changed)) return false;
  try {
    if (changed || PerformChangeDetection()) ForceRefresh();
  } catch (...) {
    FDataTable->WriteUnlockTable();
    throw;
  }
  return true;
}

void TDataCursor::WriteUnlockTable() {
  if (FExclusive || FMarkedReadOnly) return;
  FDataTable->WriteUnlockTable();
}

bool TDataCursor::LockSemaphore(int32_t semaphoreToLock) {
  if (FExclusive || FMarkedReadOnly) return true;
  if (GetIsRemote()) return Remote().LockSemaphore(semaphoreToLock);
  return FDataTable->LockSemaphore(semaphoreToLock);
}

bool TDataCursor::UnlockSemaphore(int32_t semaphoreToUnlock) {
  if (FExclusive || FMarkedReadOnly) return true;
  if (GetIsRemote()) return Remote().UnlockSemaphore(semaphoreToUnlock);
  return FDataTable->UnlockSemaphore(semaphoreToUnlock);
}

}  // namespace norvik

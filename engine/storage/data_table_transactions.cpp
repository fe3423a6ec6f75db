// The table object's transactions, the write-back and dropping of its caches, and the change
// detection through the data header's update stamp.
#include "engine/storage/data_table.h"
#include "engine/storage/data_table_owner.h"
#include "engine/storage/table_locks.h"

namespace norvik {

// --- Transactions ------------------------------------------------------------------------------

void TDataTable::StartTransaction() {
  if (FReadOnly || FInTransaction) return;
  if (!GetIsRemote()) {
    if (FExclusive) FlushBuffers(false, false, false, false, false);
    if (FDataTableLocks && FDataDirectory->GetRestrictedTransaction()) {
      if (FDataTableLocks->TransLock()) {
        try {
          PerformChangeDetection();
        } catch (...) {
          FDataTableLocks->TransUnlock();
          throw;
        }
      }
    } else if (FDataTableLocks) {
      // The directory holds the database transaction lock, which covers this table's byte.
      FDataTableLocks->SetLockState(lsTransLocked, true);
      PerformChangeDetection();
    }
  }
  FInTransaction = true;
}

void TDataTable::WriteTransaction(bool releaseLocks, bool forceFlush) {
  const bool restricted = FDataTableLocks && FDataDirectory->GetRestrictedTransaction();
  // A restricted transaction writes under the table's write lock; its transaction byte is
  // held already. A full one writes under the directory's transaction write lock.
  if (restricted) FDataTableLocks->WriteLock(false);
  try {
    FlushBuffers(releaseLocks, false, false, false, forceFlush);
  } catch (...) {
    if (restricted) FDataTableLocks->WriteUnlock(false);
    throw;
  }
  if (!restricted) return;
  FDataTableLocks->WriteUnlock(false);
  if (releaseLocks) FDataTableLocks->TransUnlock();
}

void TDataTable::CommitTransaction(bool forceFlush, bool releaseLocks) {
  if (FReadOnly || !FInTransaction) return;
  FInTransaction = false;
  if (!GetIsRemote()) {
    try {
      WriteTransaction(releaseLocks, forceFlush);
    } catch (...) {
      // Back in the transaction, with the blocks that were not written still cached: the
      // commit can be tried again or the transaction rolled back.
      FInTransaction = true;
      throw;
    }
  }
  if (!releaseLocks) {
    FInTransaction = true;
    return;
  }
  UnlockAll(true);
}

void TDataTable::RollbackTransaction() {
  if (FReadOnly || !FInTransaction) return;
  FInTransaction = false;
  const bool restricted =
      !GetIsRemote() && FDataTableLocks && FDataDirectory->GetRestrictedTransaction();
  try {
    // Every change of the transaction lived only in the caches.
    if (!GetIsRemote()) FreeBuffers(true, true, false);
  } catch (...) {
    // The kept locks go whatever the headers' read did.
    try {
      UnlockAll(true);
      if (restricted) FDataTableLocks->TransUnlock();
    } catch (...) {
      // The read's error is the one to report.
    }
    throw;
  }
  UnlockAll(true);
  if (restricted) FDataTableLocks->TransUnlock();
}

// --- Buffers -------------------------------------------------------------------------------------

bool TDataTable::FlushFile(TBufferedFile& file, bool adjustBuffers, bool forceHeader,
                           bool forceOSFlush) {
  const bool blocks = file.FlushBuffers();
  const bool header = file.WriteHeader(forceHeader || blocks);
  bool definitions = false;
  if (&file == &FDataFile) definitions = FDataFile.WriteFields();
  if (&file == &FIndexFile) definitions = FIndexFile.WriteIndexes(false);
  if ((blocks || header || definitions) && (forceOSFlush || GetForceBufferFlush())) file.Flush();
  if (adjustBuffers) file.AdjustBuffers();
  return header;
}

void TDataTable::FlushBuffers(bool adjustBuffers, bool forceDataHeader, bool forceIndexHeader,
                              bool forceBlobHeader, bool forceOSFlush) {
  if (FReadOnly) return;
  if (FInTransaction) {
    UpdateHeaderStamps(forceDataHeader, forceIndexHeader, forceBlobHeader);
    return;
  }
  bool dataHeader = false;
  bool otherHeader = false;
  if (FDataFile.GetIsOpen()) {
    dataHeader = FlushFile(FDataFile, adjustBuffers, forceDataHeader, forceOSFlush);
  }
  if (FIndexFile.GetIsOpen()) {
    otherHeader = FlushFile(FIndexFile, adjustBuffers, forceIndexHeader, forceOSFlush);
  }
  if (HasBlobFields() && FBlobFile.GetIsOpen()) {
    otherHeader = FlushFile(FBlobFile, adjustBuffers, forceBlobHeader, forceOSFlush) || otherHeader;
  }
  // Other processes compare only the data header's stamp.
  if (FDataFile.GetIsOpen() && !dataHeader && otherHeader) {
    FDataFile.WriteHeader(true);
    if (forceOSFlush || GetForceBufferFlush()) FDataFile.Flush();
  }
}

void TDataTable::UpdateHeaderStamps(bool updateDataHeader, bool updateIndexHeader,
                                    bool updateBlobHeader) {
  if (updateDataHeader && FDataFile.GetIsOpen()) FDataFile.UpdateHeaderStamp();
  if (updateIndexHeader && FIndexFile.GetIsOpen()) FIndexFile.UpdateHeaderStamp();
  if (updateBlobHeader && HasBlobFields() && FBlobFile.GetIsOpen()) {
    FBlobFile.UpdateHeaderStamp();
  }
}

void TDataTable::FreeBuffers(bool adjustBuffers, bool readHeaders, bool readIndexes) {
  for (TBufferedFile* file : TableFiles()) {
    if (!file->GetIsOpen()) continue;
    file->FreeBuffers();
    if (adjustBuffers) file->AdjustBuffers();
    if (readHeaders) file->ReadHeader();
  }
  if (readIndexes && FIndexFile.GetIsOpen()) FIndexFile.ReadIndexes();
}

void TDataTable::FlushOSBuffers() {
  if (FReadOnly || GetForceBufferFlush()) return;
  for (TBufferedFile* file : TableFiles()) {
    if (file->GetIsOpen()) file->Flush();
  }
}

bool TDataTable::PerformChangeDetection() {
  if (!FDataFile.GetIsOpen() || !FDataFile.CheckForChanges()) return false;
  FDataFile.FreeBuffers();
  if (FIndexFile.GetIsOpen()) {
    FIndexFile.ReadHeader();
    FIndexFile.FreeBuffers();
  }
  if (HasBlobFields() && FBlobFile.GetIsOpen()) {
    FBlobFile.ReadHeader();
    FBlobFile.FreeBuffers();
  }
  return true;
}

}  // namespace norvik

// The table object's transactions, the write-back and dropping of its caches, and the change
// detection through the data header's update stamp.
#include "engine/storage/data_table.h"

#include "engine/library/engine_errors.h"
#include "engine/storage/data_table_owner.h"
#include "engine/storage/table_locks.h"

namespace norvik {

// --- Transactions ------------------------------------------------------------------------------

void TDataTable::StartTransaction() {
  if (FReadOnly || FInTransaction) return;
  if (!GetIsRemote()) {
    if (FExclusive) FlushBuffers();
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
    FlushBuffers({.AdjustBuffers = releaseLocks, .ForceOSFlush = forceFlush});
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
  // Blocks written early go back first; when that fails the mark stays for whoever locks the
  // table next.
  if (FJournal.Begun()) FJournal.Abort();
  FJournal.Disarm();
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
  const bool force = forceOSFlush || GetForceBufferFlush();
  const bool blocks = file.FlushBuffers();
  bool definitions = false;
  if (&file == &FDataFile) definitions = FDataFile.WriteFields();
  if (&file == &FIndexFile) definitions = FIndexFile.WriteIndexes(false);
  // The data header ends a journaled flush: everything before it reaches the device first.
  const bool commitPoint = &file == &FDataFile && FJournal.Begun();
  if (commitPoint && force && (blocks || definitions)) file.Flush();
  const bool header = &file == &FIndexFile ? FIndexFile.WriteChangedHeader(forceHeader || blocks)
                                           : file.WriteHeader(forceHeader || blocks || commitPoint);
  if ((blocks || header || definitions) && force) file.Flush();
  if (adjustBuffers) file.AdjustBuffers();
  // Whatever this file wrote, the data header's stamp moves with it.
  return header || blocks || definitions;
}

void TDataTable::FlushBuffers(const TFlushOptions& options) {
  const bool adjustBuffers = options.AdjustBuffers;
  const bool forceDataHeader = options.ForceDataHeader;
  const bool forceIndexHeader = options.ForceIndexHeader;
  const bool forceBlobHeader = options.ForceBlobHeader;
  const bool forceOSFlush = options.ForceOSFlush;
  if (FReadOnly) return;
  if (FInTransaction) {
    UpdateHeaderStamps(forceDataHeader, forceIndexHeader, forceBlobHeader);
    return;
  }
  const bool journaled = UsesJournal();
  // A transaction that wrote early keeps its journal through a failed commit: the early
  // blocks left the cache, so only its rollback can take them back.
  const bool early = FJournal.Begun();
  if (journaled) {
    FJournal.Arm(JournalFiles(), forceOSFlush || GetForceBufferFlush());
    // An index header whose stamp alone would move is not written: nor copied beforehand.
    if (FIndexFile.GetIsOpen()) FJournal.ForeseeHeader(1, FIndexFile.HeaderMayChange());
  }
  try {
    // The index and BLOB files first, the data file last: its header is the commit point, and
    // other processes compare only its stamp, so it is written whenever another file was.
    bool otherHeader = false;
    if (FIndexFile.GetIsOpen()) {
      otherHeader = FlushFile(FIndexFile, adjustBuffers, forceIndexHeader, forceOSFlush);
    }
    if (HasBlobFields() && FBlobFile.GetIsOpen()) {
      otherHeader =
          FlushFile(FBlobFile, adjustBuffers, forceBlobHeader, forceOSFlush) || otherHeader;
    }
    if (FDataFile.GetIsOpen()) {
      FlushFile(FDataFile, adjustBuffers, forceDataHeader || otherHeader, forceOSFlush);
    }
  } catch (...) {
    if (journaled && !early) {
      // Back to the files as they were, with everything written queued again, so that the
      // flush can be tried again or its changes dropped.
      if (FJournal.Begun() && FJournal.Abort()) {
        for (TBufferedFile* file : TableFiles()) {
          if (file->GetIsOpen()) file->RequeueJournaled();
        }
      }
      FJournal.Disarm();
    }
    throw;
  }
  if (journaled) {
    FJournal.Finish();
    FJournal.Disarm();
  }
}

bool TDataTable::BeginAtomicWrite() {
  if (!UsesJournal() || FInTransaction || FJournal.Armed() || !FDataFile.GetIsOpen()) {
    return false;
  }
  // What was cached before belongs to earlier writes, which end here.
  FlushBuffers();
  FJournal.Arm(JournalFiles(), GetForceBufferFlush());
  return true;
}

void TDataTable::CommitAtomicWrite() {
  // The flush finds the journal armed: its data header ends the whole write.
  FlushBuffers({.AdjustBuffers = true});
}

void TDataTable::AbortAtomicWrite() noexcept {
  try {
    if (FJournal.Begun()) FJournal.Abort();
    FJournal.Disarm();
    // The cached blocks and headers hold the write's changes: the files' own come back.
    FreeBuffers(true, true, true);
  } catch (...) {
    // A mark left on disk is rolled back by whoever takes the table next.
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

std::array<TBufferedFile*, JOURNAL_FILE_COUNT> TDataTable::JournalFiles() {
  return {FDataFile.GetIsOpen() ? &FDataFile : nullptr,
          FIndexFile.GetIsOpen() ? &FIndexFile : nullptr,
          HasBlobFields() && FBlobFile.GetIsOpen() ? &FBlobFile : nullptr};
}

bool TDataTable::UsesJournal() const {
  return !FReadOnly && !FTemporary && !FDataFile.FInMemory && !GetIsRemote() &&
         FCreatedName.empty();
}

void TDataTable::RecoverCommit() {
  const TDataTableSession& session = Session();
  TLockBackoff backoff(session.GetLockRetries(), session.GetLockWait());
  while (FDataFile.GetCommitMark() != 0) {
    bool busy = false;
    FJournal.Recover(JournalFiles(), FDataFile.GetCommitMark(), !FReadOnly, FRepairOpen, busy);
    if (busy && !backoff.Wait()) RaiseError(NORVIK_LOCKED, Names());
    FDataFile.ReadHeader();
  }
}

bool TDataTable::WriteEarly(TBufferedFile& file) {
  if (!FInTransaction || !UsesJournal()) return false;
  // Readers that hold the read lock finish first; later ones find the commit mark.
  const bool lock = FDataTableLocks && !FDataTableLocks->HasLockState(lsWriteLocked);
  if (lock) {
    try {
      FDataTableLocks->WriteLock(false);
    } catch (const ENORVIKEngineError&) {
      return false;
    }
  }
  try {
    // Ordered, whatever the session's setting: the commit may be forced.
    FJournal.Arm(JournalFiles(), GetForceBufferFlush(), true);
    file.FlushUnheld();
  } catch (...) {
    if (lock) FDataTableLocks->WriteUnlock(false);
    throw;
  }
  if (lock) FDataTableLocks->WriteUnlock(false);
  return true;
}

bool TDataTable::PerformChangeDetection() {
  // A transaction that wrote early: the files hold its own changes under its own mark.
  if (!FDataFile.GetIsOpen() || FJournal.Armed()) return false;
  bool changed = FDataFile.CheckForChanges();
  if (FDataFile.GetCommitMark() != 0) {
    RecoverCommit();
    changed = true;
  }
  if (!changed) return false;
  FDataFile.FreeBuffers();
  // The headers of a table that others change are read again at every change: from a view of
  // each file's head, mapped once, rather than with a read each time.
  if (FIndexFile.GetIsOpen()) {
    FIndexFile.MapHead(TABLE_HEADER_SIZE);
    FIndexFile.ReadHeader();
    FIndexFile.FreeBuffers();
  }
  if (HasBlobFields() && FBlobFile.GetIsOpen()) {
    FBlobFile.MapHead(TABLE_HEADER_SIZE);
    FBlobFile.ReadHeader();
    FBlobFile.FreeBuffers();
  }
  return true;
}

}  // namespace norvik

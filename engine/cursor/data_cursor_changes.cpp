// Change detection: another process (or another table object) that writes the table advances
// the update stamps in its file headers; the table object re-reads them when it takes a lock
// or reads an uncached block, and the cursor compares them with the stamps it last saw.

#include "engine/cursor/data_cursor.h"
#include "engine/storage/data_directory.h"
#include "engine/storage/data_session.h"

namespace norvik {

bool TDataCursor::PerformChangeDetection() {
  if (FExclusive || FMarkedReadOnly) return false;
  return FDataTable->GetDataLastUpdateStamp() != FLastDataUpdateStamp ||
         FDataTable->GetIndexLastUpdateStamp() != FLastIndexUpdateStamp ||
         FDataTable->GetBlobLastUpdateStamp() != FLastBlobUpdateStamp;
}

void TDataCursor::SynchLastUpdateStamps() {
  FLastDataUpdateStamp = FDataTable->GetDataLastUpdateStamp();
  FLastIndexUpdateStamp = FDataTable->GetIndexLastUpdateStamp();
  FLastBlobUpdateStamp = FDataTable->GetBlobLastUpdateStamp();
}

void TDataCursor::CheckForCursorChanges() {
  if (!FNoCursorChangeDetection && PerformChangeDetection()) ForceRefresh();
}

void TDataCursor::CheckForChangeDetection() {
  if (GetStrictChangeDetection()) {
    ReadLockTable();
  } else {
    CheckForCursorChanges();
  }
}

void TDataCursor::ForceRefresh() {
  SynchLastUpdateStamps();
  RefreshRangeAndFilters();
  RepositionCurrentRecord();
}

void TDataCursor::Refresh() {
  if (GetIsRemote()) return Remote().Refresh();
  TCursorReadScope scope(*this, false);
  ReadLockTable();
}

bool TDataCursor::GetStrictChangeDetection() const {
  return GetDataSession().GetStrictChangeDetection();
}

// --- The table read lock -------------------------------------------------------------------------

void TDataCursor::ReadLockTable() {
  if (FExclusive || FMarkedReadOnly) return;
  const bool changed = FDataTable->ReadLockTable();
  // Callback filters may answer differently without any write: they are asked again.
  if (changed || PerformChangeDetection() || HasCallbackFilters()) ForceRefresh();
}

void TDataCursor::ReadUnlockTable() {
  if (FExclusive || FMarkedReadOnly) return;
  FDataTable->ReadUnlockTable();
}

bool TDataCursor::InternalReadLockTable() {
  if (FExclusive || FMarkedReadOnly) return false;
  return FDataTable->ReadLockTable();
}

// --- TCursorReadScope ----------------------------------------------------------------------------

TCursorReadScope::TCursorReadScope(TDataCursor& cursor, bool detectChanges) : FCursor(cursor) {
  if (!detectChanges) return;
  try {
    FCursor.CheckForChangeDetection();
  } catch (...) {
    FCursor.ReadUnlockTable();
    throw;
  }
}

TCursorReadScope::~TCursorReadScope() {
  try {
    FCursor.ReadUnlockTable();
  } catch (const std::exception&) {
    // The operation's own outcome stands; an unlock that fails leaves the lock to the close.
  }
}

}  // namespace norvik

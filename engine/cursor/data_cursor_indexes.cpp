// Whole indexes of a table: adding a primary or secondary index over the records a table
// already holds, rebuilding an index file that had to be made anew, and deleting indexes with
// their pages.
//
// Adding and deleting need the table exclusively, so no other cursor reads a tree while it is
// built or freed. A build reads the data file once in physical order and builds the tree
// bottom-up from the sorted keys; when that cannot be done (equal keys, a key that cannot be
// built, too many keys for memory) it inserts each record's key through the ordinary B-tree
// insert instead, where a record that breaks a new unique index is either an error or, as the
// caller's data-lost answer says, removed from the table. Until the build has
// succeeded the index file is kept as a backup copy, and a build that stops puts it back.

#include <cmath>
#include <exception>
#include <string>
#include <vector>

#include "engine/cursor/data_cursor.h"
#include "engine/cursor/index_slot_scope.h"
#include "engine/library/ascii_text.h"
#include "engine/storage/atomic_table_write.h"
#include "engine/storage/index_key.h"
#include "engine/storage/record_layout.h"

namespace norvik {

namespace {

// The full-text index definition of an index file made anew: no key fields, so nothing is
// indexed until the table's full-text fields are set again.
TIndexDefinition EmptyTextIndex() {
  TIndexDefinition text;
  text.IndexName = TEXT_INDEX_NAME;
  text.KeySize = TEXT_KEY_SIZE;
  text.KeyCompressionType = icFull;
  text.NoKeyStatistics = true;
  return text;
}

std::string_view TrimBlanksView(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

}  // namespace

// --- Counts and flags ----------------------------------------------------------------------------

bool TDataCursor::GetAutoPrimaryIndex() const {
  return FDataTable->GetAutoPrimaryIndex();
}

uint8_t TDataCursor::GetIndexCount() const {
  return FDataTable->GetIndexCount();
}

void TDataCursor::SetIndexCount(uint8_t count) {
  FDataTable->SetIndexCount(count);
}

// --- Adding --------------------------------------------------------------------------------------

void TDataCursor::CompleteNewIndexDefinition(TIndexDefinition& definition, bool primary) {
  int32_t keySize = 0;
  int keyFieldCount = 0;
  while (keyFieldCount < MAX_NUM_FLDSINKEY && definition.KeyFields[keyFieldCount] != 0) {
    const TFieldDefinition* field =
        FDataTable->GetFieldDefinitionByNumber(definition.KeyFields[keyFieldCount]);
    if (!field) {
      TErrorArgs args = Names();
      args.IndexName = primary ? std::string(PRIMARY_INDEX_NAME) : definition.IndexName;
      RaiseError(NORVIK_INVALIDIDXDESC, args);
    }
    keySize += GetIndexedSize(*field) + 1;
    ++keyFieldCount;
  }
  if (keySize > MAX_KEYLEN || keySize > GetIndexPageBufferSize() / 3 ||
      (!primary && keySize == 0)) {
    TErrorArgs args = Names();
    args.IndexName = primary ? std::string(PRIMARY_INDEX_NAME) : definition.IndexName;
    RaiseError(NORVIK_INVALIDKEY, args);
  }
  if (!primary && !definition.KeyUnique) keySize += KEY_SUFFIX_SIZE;
  definition.KeySize = static_cast<uint16_t>(keySize);
  definition.KeyFieldCount = static_cast<uint8_t>(keyFieldCount);
}

void TDataCursor::AddPrimaryIndex(TIndexDefinition& newIndexDefinition, bool suppressKeyViolation,
                                  bool sendProgress, bool sendDataLost) {
  // Progress and data-lost questions reach this process's callbacks directly; the two flags
  // tell a server whether to forward them to its client.
  CheckTransaction();
  CheckExclusive();
  CheckNotReadOnly();
  CompleteNewIndexDefinition(newIndexDefinition, true);
  if (GetIsRemote()) return Remote().AddIndex(true, newIndexDefinition, sendProgress, sendDataLost);
  BuildNewIndex(
      0,
      [&] {
        // The automatic index's pages are of no further use (a failure from here on puts the
        // backup back).
        if (GetAutoPrimaryIndex()) {
          TIndexSlotScope slot(*this, 0);
          if (const int32_t root = GetRootPageNumber(); root != 0) DeleteNextIndexPage(root);
        }
        FDataTable->AddPrimaryIndex(newIndexDefinition);
      },
      suppressKeyViolation);
}

void TDataCursor::AddSecondaryIndex(TIndexDefinition& newIndexDefinition, bool suppressKeyViolation,
                                    bool sendProgress, bool sendDataLost) {
  CheckExclusive();
  CheckNotReadOnly();
  CompleteNewIndexDefinition(newIndexDefinition, false);
  if (GetIsRemote())
    return Remote().AddIndex(false, newIndexDefinition, sendProgress, sendDataLost);
  BuildNewIndex(
      GetIndexCount() + 1, [&] { FDataTable->AddSecondaryIndex(newIndexDefinition); },
      suppressKeyViolation);
}

void TDataCursor::BuildNewIndex(int32_t newSlot, const std::function<void()>& install,
                                bool suppressKeyViolation) {
  InternalBackupIndex(FDataDirectory);
  bool continueBuild = true;
  {
    // Pages the cache writes while the index is built are journaled with the rest: a killed
    // build leaves the index file as it was.
    TAtomicTableWrite write(*FDataTable);
    TIndexSlotScope remembered(*this);
    try {
      install();
      // A definition installed over the active slot changes its keys.
      RetakeActiveIndex();
      continueBuild = FillNewIndex(newSlot, suppressKeyViolation);
    } catch (...) {
      RestoreIndexBackup();
      throw;
    }
    if (continueBuild) {
      // The new tree reaches the file before its backup goes.
      FlushBuffers(true, {.ForceDataHeader = true, .ForceIndexHeader = true});
      write.Commit();
      InternalRestoreIndex(FDataDirectory, true, true);
    } else {
      RestoreIndexBackup();
    }
  }
  CancelRange();
  CheckForActiveFilters();
  RefreshRangeAndFilters();
  SetToBegin();
}

void TDataCursor::RestoreIndexBackup() {
  // The cached pages of the build go first, so that none of them is written over the copy.
  FreeBuffers(false, false, false);
  InternalRestoreIndex(FDataDirectory, false, true);
  FreeBuffers(false, true, true);
  RetakeActiveIndex();
}

bool TDataCursor::FillNewIndex(int32_t newSlot, bool suppressKeyViolation) {
  const int32_t recordsUsed = GetPhysicalRecordsUsed();
  if (recordsUsed == 0) return true;
  if (BulkFillNewIndex(newSlot, recordsUsed)) return true;
  const bool unique = newSlot == 0 || IsUniqueIndex(newSlot);
  const int32_t progressStep = GetProgressPercent();
  int32_t lastReported = 0;
  bool continueBuild = true;
  bool stopAsking = false;
  TKeyBuffer key{};
  InternalSetIndexPos(PHYSICAL_INDEX_POS);
  // The data cache reads ahead along the records.
  TDataBitmap every;
  every.SetBitCount(recordsUsed);
  every.SetBits();
  TWalkReadAhead readAhead(*this, every);
  for (int32_t recordNumber = 1; recordNumber <= recordsUsed && continueBuild; ++recordNumber) {
    readAhead.At(recordNumber);
    THeldRecord record;
    while (!GetRecord(recordNumber, true, READ_FORWARD, record, true)) {
    }
    if (record->GetStatus() != RECORD_DELETED) {
      try {
        TIndexSlotScope slot(*this, static_cast<uint8_t>(newSlot));
        GetKeyValues(record->GetBuffer(), key.data());
        if (unique && CheckForKeyViolation(key.data())) {
          if (!suppressKeyViolation) RaiseKeyViolationError();
          record.Release();
          RemoveDuplicateRecord(recordNumber, newSlot);
        } else {
          AddIndexKey(key.data(), recordNumber);
        }
      } catch (const ENORVIKEngineError& e) {
        record.Release();
        if (e.ErrorCode() == NORVIK_KEYVIOL) {
          if (!stopAsking)
            DoDataLost(dlKeyViolation, e.ErrorIndexName(), continueBuild, stopAsking);
          if (continueBuild) RemoveDuplicateRecord(recordNumber, newSlot);
        } else if (!stopAsking) {
          DoDataLost(dlUnknown, std::string(), continueBuild, stopAsking);
        }
      } catch (const std::exception&) {
        record.Release();
        if (!stopAsking) DoDataLost(dlUnknown, std::string(), continueBuild, stopAsking);
      }
    }
    const auto percent = static_cast<int32_t>(std::lround(100.0 * recordNumber / recordsUsed));
    if (percent - lastReported >= progressStep) {
      DoProgress(static_cast<uint16_t>(percent));
      lastReported = percent;
    }
  }
  if (lastReported != 100) DoProgress(100);
  return continueBuild;
}

void TDataCursor::ReadRecordForMaintenance(int32_t recordNumber, THeldRecord& record) {
  while (!GetRecord(recordNumber, false, 0, record, true)) {
  }
}

// --- Rebuilding --------------------------------------------------------------------------------

void TDataCursor::RebuildMissingIndex() {
  // Another cursor of the table may have rebuilt the file already.
  if (GetIndexDefinition(TEXT_INDEX_POS).KeySize == TEXT_KEY_SIZE) return;
  WriteLockTable();
  struct TUnlock {
    TDataCursor& Cursor;
    ~TUnlock() {
      try {
        Cursor.WriteUnlockTable();
      } catch (const std::exception&) {
        // The rebuild's own outcome stands; the close releases what is left.
      }
    }
  } unlock{*this};
  try {
    FDataTable->SetIndexDefinition(0, AutoPrimaryIndex());
    FDataTable->SetIndexDefinition(TEXT_INDEX_POS, EmptyTextIndex());
    FIndexPos = NULL_INDEX_POS;
    AddAutoPrimaryIndex();
  } catch (...) {
    try {
      FlushBuffers(true, {.ForceIndexHeader = true});
    } catch (const std::exception&) {
      // The rebuild's failure is the one to report.
    }
    throw;
  }
  FlushBuffers(true, {.ForceIndexHeader = true});
}

void TDataCursor::AddAutoPrimaryIndex() {
  SetTotalRecordCount(0);
  const int32_t recordsUsed = GetPhysicalRecordsUsed();
  TIndexSlotScope slot(*this, 0);
  TKeyBuffer key{};
  for (int32_t recordNumber = 1; recordNumber <= recordsUsed; ++recordNumber) {
    THeldRecord record;
    ReadRecordForMaintenance(recordNumber, record);
    if (record->GetStatus() == RECORD_DELETED) continue;
    IncTotalRecordCount();
    GetKeyValues(record->GetBuffer(), key.data());
    AddIndexKey(key.data(), recordNumber);
  }
}

// --- Deleting ------------------------------------------------------------------------------------

void TDataCursor::DeleteIndex(std::string_view deleteIndexName) {
  CheckExclusive();
  CheckNotReadOnly();
  const std::string_view wanted = TrimBlanksView(deleteIndexName);
  int32_t found = -1;
  for (int32_t slot = 0; slot <= GetIndexCount(); ++slot) {
    if (AsciiEqualsIgnoreCase(TrimBlanksView(GetIndexDefinition(slot).IndexName), wanted)) {
      found = slot;
      break;
    }
  }
  if (found < 0) {
    TErrorArgs args = Names();
    args.IndexName = std::string(deleteIndexName);
    RaiseError(NORVIK_INVALIDINDEXNAME, args);
  }
  if (GetIsRemote()) return Remote().DeleteIndex(found, deleteIndexName);
  CancelRange();
  {
    TAtomicTableWrite write(*FDataTable);
    DeleteIndexByPos(found, true, true);
    write.Commit();
  }
  InternalSetIndexPos(0);
  RefreshRangeAndFilters();
  SetToBegin();
}

void TDataCursor::DeleteIndexByPos(int32_t curIndexPos, bool addPrimaryIfNeeded,
                                   bool adjustIndexDefinitions) {
  const bool wasAutomatic = GetAutoPrimaryIndex();
  if (curIndexPos != 0 || !wasAutomatic) {
    TIndexSlotScope slot(*this, static_cast<uint8_t>(curIndexPos));
    if (const int32_t root = GetRootPageNumber(); root != 0) DeleteNextIndexPage(root);
  }
  FDataTable->DeleteIndex(curIndexPos, adjustIndexDefinitions);
  RetakeActiveIndex();
  if (curIndexPos == 0 && !wasAutomatic && addPrimaryIfNeeded) AddAutoPrimaryIndex();
}

void TDataCursor::DeleteAllIndexes() {
  CheckExclusive();
  CheckNotReadOnly();
  if (GetIsRemote()) return Remote().DeleteAllIndexes();
  CancelRange();
  {
    TAtomicTableWrite write(*FDataTable);
    for (int32_t slot = GetIndexCount(); slot >= 0; --slot) DeleteIndexByPos(slot, true, true);
    write.Commit();
  }
  InternalSetIndexPos(0);
  RefreshRangeAndFilters();
  SetToBegin();
}

void TDataCursor::DeleteNextIndexPage(int32_t pageNumber) {
  ActiveTree().FreeSubtree(pageNumber);
}

void TDataCursor::RetakeActiveIndex() {
  if (FIndexPos >= INDEX_SLOT_COUNT) return;
  uint8_t slot = FIndexPos;
  if (slot != TEXT_INDEX_POS && slot > GetIndexCount()) slot = 0;
  FIndexPos = NULL_INDEX_POS;
  InternalSetIndexPos(slot);
}

}  // namespace norvik

// Inserting records through a cursor.
//
// An insert chooses its record slot (the head of the free chain, or a new record at the end)
// and locks it before anything else, builds the new image with its autoincrement values,
// record ID and hash, checks it against the validity checks and every unique index, and only
// then takes the slot, stores the record and adds its key to every index. The cursor then
// stands on the new record, and the caller's buffer carries its physical number: in index
// order at the place that the insert into the active index found for the key (when neither a
// range nor a filter can leave the record out of the set), else where a search finds it.

#include <cstring>
#include <utility>
#include <vector>

#include "engine/cursor/blob_post_scope.h"
#include "engine/cursor/data_cursor.h"
#include "engine/cursor/index_slot_scope.h"
#include "engine/cursor/record_write_scopes.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/engine_hooks.h"
#include "engine/storage/engine_instance.h"

namespace norvik {

void TDataCursor::AppendRecord(uint8_t* recordBuffer, bool refreshFilter,
                               const TAppendOptions& options) {
  CheckNotReadOnly();
  // The server inserts with the defaults of the options.
  if (GetIsRemote()) return Remote().AppendRecord(recordBuffer, refreshFilter);
  RunRecordWrite(
      ERROR_EVENT_INSERT, recordBuffer, [] { return -1; },
      [&] { InsertAttempt(recordBuffer, refreshFilter, options); });
}

void TDataCursor::InsertAttempt(uint8_t* recordBuffer, bool refreshFilter,
                                const TAppendOptions& options) {
  // An insert that the cursor stands on afterwards finds every key before it in the index.
  if (refreshFilter) AddHeldPrimaryKeys();
  uint8_t* last = FLastRecord->GetBuffer();
  ClearRecord(last);
  // The old image stays empty for the triggers, and is cleared again whatever happens.
  TClearLastRecordScope clearLast(*this);
  FireTrigger(TRIGGER_BEFOREINSERT, -1, recordBuffer, last);

  int32_t recordNumber = 0;
  // The place of the new key in the active index is noted by its insert, and forgotten
  // whatever happens.
  struct TInsertPlaceScope {
    TDataCursor& Cursor;
    ~TInsertPlaceScope() { Cursor.FInsertPlace = TInsertPlace{}; }
  } place{*this};
  FInsertPlace = TInsertPlace{};
  if (refreshFilter && !FFiltersInEffect && !FRangeInEffect && FIndexPos < INDEX_SLOT_COUNT &&
      FIndexPos != TEXT_INDEX_POS && !FNoKeyStatistics) {
    FInsertPlace.IndexPos = FIndexPos;
  }
  {
    TRecordWriteLocks locks(*this, [&] {
      recordNumber = GetNextFreeRecordNumber();
      PutRecordNo(last, recordNumber);
      return recordNumber;
    });
    {
      TIndexSlotScope remembered(*this);
      uint8_t* scratch = MakeNewImage(recordBuffer, options.SetRecordHash, options.SkipAutoInc,
                                      options.CopyRecordNo);
      if (!options.SkipKeyChecks) CheckUniqueKeys(scratch, nullptr);
      WriteNewRecord(scratch, recordNumber,
                     FHoldPrimaryKeys && !refreshFilter && GetInTransaction());
    }
    PutRecordNo(recordBuffer, recordNumber);
    if (refreshFilter) {
      // The cursor stands on the record it wrote: a crack it stood on before (both ends of an
      // empty set, or either end) is not carried over to the new record.
      FBOF = FEOF = false;
      RefreshRangeAndFilterUpdate(recordNumber, FCurrentRecord->GetBuffer(), nullptr);
      if (!StandOnInsertPlace(recordNumber)) RepositionCurrentRecord();
    } else {
      RefreshRangeLeftAlone();
    }
  }
  FireTrigger(TRIGGER_AFTERINSERT, recordNumber, FCurrentRecord->GetBuffer(), last);
}

uint8_t* TDataCursor::MakeNewImage(const uint8_t* recordBuffer, bool setRecordHash,
                                   bool skipAutoInc, bool copyRecordNo) {
  uint8_t* scratch = FScratchRecord->GetBuffer();
  std::memcpy(scratch, recordBuffer, FRecordSize);
  if (!copyRecordNo) PutRecordNo(scratch, 0);
  if (!skipAutoInc && FHasAutoIncFields) SetAutoIncFields(scratch, false);
  if (FHasValidityChecks) CheckRecordValidity(scratch);
  SetRecordID(scratch, false);
  if (setRecordHash) {
    TMD5Digest hash;
    CalcRecordHash(scratch, hash);
    PutRecordHash(scratch, hash);
  }
  return scratch;
}

bool TDataCursor::StandOnInsertPlace(int32_t recordNumber) {
  const TInsertPlace place = std::exchange(FInsertPlace, TInsertPlace{});
  if (!place.Noted || place.IndexPos != FIndexPos) return false;
  TIndexWalk walk;
  // A read that found another writer's change leaves the search to find the record.
  if (!GetPage(place.PageNumber, walk.Page)) return false;
  const TPage& leaf = *walk.Page;
  if (!leaf.IsLeaf() || place.KeyPos < 1 || place.KeyPos > leaf.GetNumberOfKeys() ||
      leaf.GetRecordNumber(place.KeyPos) != recordNumber) {
    return false;
  }
  walk.KeyPos = place.KeyPos;
  walk.Sequence = CheckedSequence(place.Sequence);
  StorePosition(walk, false, false);
  LoadCurrentRecord(READ_CURRENT);
  return true;
}

void TDataCursor::CheckUniqueKeys(const uint8_t* newImage, const uint8_t* oldImage) {
  // Key building fills the key size of each index: the rest of the buffers is never read.
  TKeyBuffer newKey;
  TKeyBuffer oldKey;
  for (int32_t slot = 0; slot <= GetIndexCount(); ++slot) {
    if (!IsUniqueIndex(slot)) continue;
    // A new record's fresh record ID needs no search of the automatic primary index.
    if (slot == 0 && !oldImage && AutoPrimaryKeyIsNew(newImage)) continue;
    InternalSetIndexPos(static_cast<uint8_t>(slot));
    GetKeyValues(newImage, newKey.data());
    if (oldImage) {
      // An update that keeps the key keeps its own entry.
      GetKeyValues(oldImage, oldKey.data());
      if (CompareKeys(newKey.data(), oldKey.data(), FKeySize) == 0) continue;
    }
    if (CheckForKeyViolation(newKey.data())) RaiseKeyViolationError();
  }
}

void TDataCursor::WriteNewRecord(uint8_t* scratch, int32_t recordNumber, bool holdPrimaryKey) {
  TWriteUndoScope undo(*this);
  TBlobPostScope blobs(*this);
  THeldRecord slot;
  GetNextFreeRecord(slot);
  // The chain head was read under the write lock; a slot other than the locked one means the
  // chain changed under us, which the lock order rules out.
  if (slot->GetNumber() != recordNumber) RaiseCursorError(NORVIK_FILECORRUPT);
  // The full-text keys come from the new image while its changed BLOBs are still open. The
  // BLOB chains that the slot keeps from a deleted record are reused by the new record's values.
  AddTextIndexes(scratch, recordNumber);
  bool blobModified = false;
  if (GetBlobFieldCount() > 0) {
    CarryBlobBlocks(slot->GetBuffer(), scratch, recordNumber, true);
    blobModified = PostBlobValues(scratch);
  }
  StoreRecordImage(*slot, scratch);
  IncTotalRecordCount();
  uint8_t* stored = slot->GetBuffer();
  if (FHasAutoIncFields) SetAutoIncFields(stored, true);
  SetRecordID(stored, true);
  AddNewRecordKeys(stored, recordNumber, holdPrimaryKey);
  FinishRecordWrite(slot, true, blobModified, undo, blobs);
  FCurRecordNumber = recordNumber;
}

void TDataCursor::AddNewRecordKeys(const uint8_t* stored, int32_t recordNumber,
                                   bool holdPrimaryKey) {
  TKeyBuffer key;
  TKeyBuffer primaryKey;
  int32_t primaryKeySize = 0;
  for (int32_t index = 0; index <= GetIndexCount(); ++index) {
    InternalSetIndexPos(static_cast<uint8_t>(index));
    if (index == 0 && holdPrimaryKey) {
      GetKeyValues(stored, primaryKey.data());
      primaryKeySize = FKeySize;
      continue;
    }
    GetKeyValues(stored, key.data());
    AddIndexKey(key.data(), recordNumber);
  }
  if (!holdPrimaryKey) return;
  // Held once every other key is in: a record whose write failed has no key held.
  std::vector<uint8_t>& keys = FHeldPrimaryKeys.Keys;
  const size_t at = keys.size();
  keys.resize(at + static_cast<size_t>(primaryKeySize));
  std::memcpy(keys.data() + at, primaryKey.data(), static_cast<size_t>(primaryKeySize));
  FHeldPrimaryKeys.Records.push_back(recordNumber);
}

bool TDataCursor::CanHoldPrimaryKeys() const {
  return !GetIsRemote() && !FCachedUpdates && !FSuppressRecordIDs && GetInTransaction() &&
         IsAutoPrimaryIndex(GetIndexDefinition(0)) &&
         (FSuppressTriggers || !DataEngine().HasTrigger());
}

void TDataCursor::HoldPrimaryKeys(bool hold) {
  if (!hold && FHoldPrimaryKeys) {
    FHoldPrimaryKeys = false;
    AddHeldPrimaryKeys();
  }
  FHoldPrimaryKeys = hold;
}

void TDataCursor::AddHeldPrimaryKeys() {
  if (FHeldPrimaryKeys.Records.empty()) return;
  // Emptied whatever happens (keys that fail to go in are not offered again); the memory is
  // kept for the next run.
  struct TEmptyScope {
    TBulkIndexKeys& Keys;
    ~TEmptyScope() {
      Keys.Keys.clear();
      Keys.Records.clear();
    }
  } empty{FHeldPrimaryKeys};
  TIndexSlotScope remembered(*this, 0);
  AddKeysAtRightEdge(FHeldPrimaryKeys);
}

}  // namespace norvik

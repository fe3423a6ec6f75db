// Filling a rebuild's work table in bulk: the record copy loop appends each record at the end
// of the data file and only gathers its index keys; once every record is in, each index is
// built bottom-up from its sorted keys.
//
// The work table is private (a temporary name that no other cursor opens) and held
// exclusively, and a rebuild that fails discards it whole. So an append takes no locks, keeps
// no undo and flushes nothing: the block caches write what does not fit in them, and the
// table is written out once its indexes are built.

#include <algorithm>
#include <vector>

#include "engine/cursor/blob_post_scope.h"
#include "engine/cursor/bulk_copy_keys.h"
#include "engine/cursor/data_cursor.h"
#include "engine/cursor/index_slot_scope.h"
#include "engine/storage/index_key.h"

namespace norvik {

bool TBulkCopyKeys::Prepare(TDataCursor& cursor, int32_t records) {
  Slots.clear();
  const auto count = static_cast<size_t>(std::max(records, 0));
  size_t bytes = 0;
  std::vector<TSlot> slots(static_cast<size_t>(cursor.GetIndexCount()) + 1);
  for (size_t slot = 0; slot < slots.size(); ++slot) {
    TIndexSlotScope scope(cursor, static_cast<uint8_t>(slot));
    slots[slot].Definition = cursor.GetIndexDefinition(static_cast<int32_t>(slot));
    slots[slot].KeyFields = cursor.FKeyFieldDefinitions;
    bytes += count * (slots[slot].Definition.KeySize + sizeof(int32_t));
  }
  if (bytes > MAX_BYTES) return false;
  for (TSlot& slot : slots) {
    slot.Keys.Keys.reserve(count * slot.Definition.KeySize);
    slot.Keys.Records.reserve(count);
  }
  Slots = std::move(slots);
  return true;
}

size_t TBulkCopyKeys::GatheredBytes() const {
  size_t bytes = 0;
  for (const TSlot& slot : Slots)
    bytes += slot.Keys.Keys.size() + slot.Keys.Records.size() * sizeof(int32_t);
  return bytes;
}

void TDataCursor::BulkAppendRecord(uint8_t* image, TBulkCopyKeys& keys) {
  TBlobPostScope blobs(*this);
  THeldRecord slot;
  GetNextFreeRecord(slot);
  const int32_t recordNumber = slot->GetNumber();
  AddTextIndexes(image, recordNumber);
  if (GetBlobFieldCount() > 0) {
    CarryBlobBlocks(slot->GetBuffer(), image, recordNumber, true);
    PostBlobValues(image);
  }
  StoreRecordImage(*slot, image);
  IncTotalRecordCount();
  const uint8_t* stored = slot->GetBuffer();
  TKeyBuffer key{};
  for (TBulkCopyKeys::TSlot& index : keys.Slots) {
    if (!TryBuildIndexKey(index.Definition, index.KeyFields.data(), stored, FLocaleID,
                          key.data())) {
      TErrorArgs args = Names();
      args.IndexName = index.Definition.IndexName;
      RaiseError(NORVIK_INDEXCORRUPT, args);
    }
    index.Keys.Keys.insert(index.Keys.Keys.end(), key.data(),
                           key.data() + index.Definition.KeySize);
    index.Keys.Records.push_back(recordNumber);
  }
  slot.Release();
  blobs.Commit();
}

void TDataCursor::BulkBuildIndexes(TBulkCopyKeys& keys) {
  for (size_t slot = 0; slot < keys.Slots.size(); ++slot) {
    TIndexSlotScope scope(*this, static_cast<uint8_t>(slot));
    TBulkIndexKeys& built = keys.Slots[slot].Keys;
    if (!BulkLoadIndex(built)) {
      // Equal keys: inserted one by one in the order of their records, where the second
      // record of a unique key raises the index's violation.
      const bool unique = slot == 0 || IsUniqueIndex(static_cast<int32_t>(slot));
      for (size_t entry = 0; entry < built.Records.size(); ++entry) {
        const uint8_t* key = built.Keys.data() + entry * FKeySize;
        if (unique && CheckForKeyViolation(key)) RaiseKeyViolationError();
        AddIndexKey(key, built.Records[entry]);
      }
    }
    built = TBulkIndexKeys{};
  }
  FlushBuffers(!KeepsWritesInMemory(), {.ForceDataHeader = true,
                                        .ForceIndexHeader = true,
                                        .ForceBlobHeader = GetBlobFieldCount() > 0});
}

bool TDataCursor::CanBulkInsert() const {
  return FIsOpen && KeepsWritesInMemory() && FSuppressTriggers && !GetIsRemote() &&
         GetIndexCount() == 0 && GetBlobFieldCount() == 0 && GetTotalRecordCount() == 0 &&
         GetPhysicalRecordsUsed() == 0 && FDataTable->GetRootPageNumber(0) == 0;
}

void TDataCursor::BulkInsertRecord(uint8_t* recordBuffer, bool setRecordHash,
                                   TBulkCopyKeys& keys) {
  uint8_t* scratch = MakeNewImage(recordBuffer, setRecordHash, true, false);
  BulkAppendRecord(scratch, keys);
  if (FHasAutoIncFields) SetAutoIncFields(scratch, true);
  SetRecordID(scratch, true);
}

}  // namespace norvik

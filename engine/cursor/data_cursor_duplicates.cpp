// Removing a record that breaks a unique index while an index is built (index creation, the
// index rebuild of an alter): its keys leave every index that holds them and its slot goes
// back on the free chain.
//
// Which indexes already hold the record's keys depends on where the build stands: a new
// primary index is built in slot 0 while every secondary index holds the record, a new
// secondary index in the last slot, and an alter rebuilds some slots while others keep their
// keys. So every slot but the one that found the duplicate is asked whether its key for the
// record is there, record number included: a unique index may hold the same key for another
// record, which must keep it.

#include "engine/cursor/data_cursor.h"
#include "engine/cursor/index_slot_scope.h"
#include "engine/storage/record_layout.h"

namespace norvik {

void TDataCursor::RemoveDuplicateRecord(int32_t recordToRemove, int32_t indexToSkip) {
  THeldRecord record;
  ReadRecordForMaintenance(recordToRemove, record);
  if (record->GetStatus() == RECORD_DELETED) return;
  {
    TIndexSlotScope remembered(*this);
    TKeyBuffer key{};
    for (int32_t slot = 0; slot <= GetIndexCount(); ++slot) {
      if (slot == indexToSkip || GetIndexDefinition(slot).KeySize == 0) continue;
      InternalSetIndexPos(static_cast<uint8_t>(slot));
      GetKeyValues(record->GetBuffer(), key.data());
      if (VerifyIndexKey(key.data(), recordToRemove)) RemoveIndexKey(key.data());
    }
    RemoveTextIndexes(record->GetBuffer());
  }
  DecTotalRecordCount();
  // The record's BLOB blocks go with it once the table keeps them.
  SetNextFreeRecord(*record);
  record->SetIsDirty(true);
}

}  // namespace norvik

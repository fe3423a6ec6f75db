// What repair and verify read of the cursor besides their services (table_repair.h,
// table_repair_blobs.h): the sorted lists a run keeps of record IDs and of the blocks of one
// chain, the BLOB space count, and the headers of the open table.

#include <algorithm>
#include <string>

#include "engine/cursor/data_cursor.h"
#include "engine/library/data_bitmap.h"
#include "engine/library/stored_bytes.h"
#include "engine/storage/blob_block.h"
#include "engine/storage/blob_file.h"

namespace norvik {

namespace {

// The halving search of an ascending list: true when found; else Index is where the value
// belongs.
bool HalvingSearch(const std::vector<int32_t>& list, int32_t value, int32_t& index) {
  int32_t low = 0;
  int32_t high = static_cast<int32_t>(list.size()) - 1;
  index = 0;
  while (low <= high) {
    const int32_t probe = low + (high - low) / 2;
    if (list[static_cast<size_t>(probe)] < value) {
      low = probe + 1;
      index = low;
    } else if (list[static_cast<size_t>(probe)] > value) {
      high = probe - 1;
      index = probe;
    } else {
      index = probe;
      return true;
    }
  }
  return false;
}

}  // namespace

bool TDataCursor::FindRecordID(int32_t recordID, int32_t& recordIDIndex) const {
  return HalvingSearch(FRecordIDList, recordID, recordIDIndex);
}

bool TDataCursor::FindBlockOffset(int32_t blockOffset, int32_t& blockOffsetIndex) const {
  return HalvingSearch(FBlockOffsetList, blockOffset, blockOffsetIndex);
}

int64_t TDataCursor::GetBlobSpaceUsed() {
  if (!FIsOpen || GetBlobFieldCount() == 0) return 0;
  TCursorReadScope operation(*this, false);
  const int64_t blockSize = GetBlobBlockSize();
  const int64_t capacity = std::max(GetBlobBlockBufferSize(), 1);
  const int32_t blocks = GetPhysicalBlocksUsed();
  int64_t used = 0;
  const std::vector<const TFieldDefinition*> fields = BlobFields(true);
  for (int32_t recordNum = 1; recordNum <= GetPhysicalRecordsUsed(); ++recordNum) {
    THeldRecord record;
    while (!GetRecord(recordNum, true, READ_FORWARD, record, false)) {
    }
    for (const TFieldDefinition* field : fields) {
      const int32_t first = GetInt32(record->GetBuffer() + field->Offset + 1);
      if (first < 1 || first > blocks) continue;
      THeldBlock block;
      while (!GetBlock(first, false, block, 1)) {
      }
      const int64_t total = std::max(block->GetTotalLength(), 0);
      used += std::max<int64_t>((total + capacity - 1) / capacity, 1) * blockSize;
    }
  }
  // The free list, each block once: a list that loops or leaves the file ends there.
  TDataBitmap visited;
  visited.SetBitCount(std::max(blocks, 1));
  for (int32_t free = GetNextFreeBlockNumber();
       free >= 1 && free <= blocks && !visited.BitSet(free);) {
    visited.SetBit(free);
    used += blockSize;
    THeldBlock block;
    while (!GetBlock(free, false, block, 1)) {
    }
    free = block->GetNextNumber();
  }
  return used;
}

void TDataCursor::GetIndexHeader(TIndexHeader& header) const {
  if (FDataTable) header = FDataTable->GetIndexHeader();
}

void TDataCursor::GetBlobHeader(TBlobHeader& header) const {
  if (FDataTable) header = FDataTable->GetBlobHeader();
}

void TDataCursor::UpdateDataHeader(int32_t newLocaleID, uint16_t newUserMajorVersion,
                                   uint16_t newUserMinorVersion, bool newEncrypted,
                                   const std::string& newPassword,
                                   const std::string& newDescription, int32_t newIndexPageSize,
                                   int32_t newBlobBlockSize, int32_t newLastAutoIncID) {
  FDataTable->UpdateDataHeader(newLocaleID, newUserMajorVersion, newLastAutoIncID, newBlobBlockSize,
                               newIndexPageSize, newDescription, newPassword, newEncrypted,
                               newUserMinorVersion);
}

}  // namespace norvik

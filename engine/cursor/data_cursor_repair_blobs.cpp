// The BLOB side of repair and verify: the check of one record's block chain, the sorted lists a
// run keeps of record IDs and of the blocks of one chain, the BLOB space count, and the headers
// of the open table.
//
// A chain is followed only through block numbers that the file holds and that the chain has not
// met before, so a chain that loops or leaves the file is a finding, never a walk without end or
// a read past the file.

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

bool TDataCursor::RepairBlob(bool verifyOnly, int32_t& blobBlock, int32_t blobSignature,
                             int32_t recordNum, int32_t recordID, bool fixBlobSignatures) {
  if (blobBlock == 0) return true;
  const auto report = [&](const char* what) {
    DoLog(std::string(what) + std::to_string(recordNum) + " (logical record ID of " +
          std::to_string(recordID) + (verifyOnly ? ")" : "), error fixed"));
  };
  // Blocks both the header and the file hold: a verify keeps a header that disagrees.
  TBlobFile& file = FDataTable->GetBlobFile();
  const int64_t inFile = (file.GetSize() - file.GetHeaderSize()) / std::max(GetBlobBlockSize(), 1);
  const auto blocks = static_cast<int32_t>(std::clamp<int64_t>(inFile, 0, GetPhysicalBlocksUsed()));
  if (blobBlock < 1 || blobBlock > blocks) {
    report("Invalid BLOB offset in BLOB file for physical record # ");
    if (!verifyOnly) blobBlock = 0;
    return false;
  }
  FBlockOffsetList.clear();
  THeldBlock block;
  while (!GetBlock(blobBlock, false, block, 1)) {
  }
  if (block->GetSignature() != blobSignature) {
    if (!fixBlobSignatures) {
      report("Invalid BLOB offset in BLOB file for physical record # ");
      if (!verifyOnly) blobBlock = 0;
      return false;
    }
    if (!verifyOnly) block->SetSignature(blobSignature);
  }
  const int32_t totalLength = block->GetTotalLength();
  const int32_t capacity = GetBlobBlockBufferSize();
  int64_t counted = 0;
  bool sound = true;
  if (!verifyOnly) block->SetPrevNumber(0);
  FBlockOffsetList.push_back(blobBlock);
  int32_t current = blobBlock;
  if (totalLength > 0) {
    while (block->GetNextNumber() != 0) {
      if (counted < totalLength &&
          block->GetLength() != std::min<int64_t>(capacity, totalLength - counted)) {
        report("Invalid block size in BLOB file for physical record # ");
        if (!verifyOnly) block->SetNextNumber(0);
        sound = false;
        break;
      }
      const int32_t next = block->GetNextNumber();
      int32_t position = 0;
      if (next > blocks || next <= 0) {
        report("Invalid intra-block pointer in BLOB file for physical record # ");
        if (!verifyOnly) block->SetNextNumber(0);
        sound = false;
        break;
      }
      if (FindBlockOffset(next, position)) {
        report("Recursive intra-block pointer in BLOB file for physical record # ");
        if (!verifyOnly) block->SetNextNumber(0);
        sound = false;
        break;
      }
      FBlockOffsetList.insert(FBlockOffsetList.begin() + position, next);
      // The rest of the chain, as far as the bytes still missing reach.
      const int64_t missing = std::max<int64_t>(totalLength - counted - block->GetLength(), 0);
      const auto ahead = static_cast<int32_t>(
          std::min<int64_t>((missing + capacity - 1) / std::max(capacity, 1), blocks));
      THeldBlock nextBlock;
      while (!GetBlock(next, true, nextBlock, std::max(ahead, 1))) {
      }
      if (counted < totalLength) counted += block->GetLength();
      if (!verifyOnly) nextBlock->SetPrevNumber(current);
      current = next;
      block = std::move(nextBlock);
    }
  }
  if (counted < totalLength) counted += block->GetLength();
  if (counted != totalLength) {
    report("BLOB size mismatch in BLOB file for physical record # ");
    if (!verifyOnly) {
      // The chain goes back to its first block, which holds the total.
      block.Release();
      while (!GetBlock(blobBlock, false, block, 1)) {
      }
      block->SetTotalLength(static_cast<int32_t>(counted));
    }
    sound = false;
  }
  return sound;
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

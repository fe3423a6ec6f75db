// The check of one record's BLOB chain (table_repair_blobs.h).

#include "engine/cursor/table_repair_blobs.h"

#include <algorithm>
#include <string>

#include "engine/cursor/data_cursor.h"
#include "engine/storage/blob_block.h"
#include "engine/storage/blob_file.h"

namespace norvik {

// Walks one BLOB chain from the record's reference to its end and returns false when it finds
// damage that it reports. The reference is checked first, then the first block's signature, then
// each link. The walk adds up block lengths, which are compared at the end with the total the
// first block holds. A repair mends as it goes: it clears a bad reference through blobBlock, cuts
// the chain at a bad link and rewrites back pointers, while a verify changes neither reference nor
// blocks.
bool TBlobChainRepair::Run(int32_t& blobBlock, int32_t blobSignature, int32_t recordNum,
                           int32_t recordID) {
  const bool verifyOnly = FOptions.VerifyOnly;
  const bool fixBlobSignatures = FOptions.FixBlobSignatures;
  if (blobBlock == 0) return true;
  const auto report = [&](const char* what) {
    FCursor.DoLog(std::string(what) + std::to_string(recordNum) + " (logical record ID of " +
                  std::to_string(recordID) + (verifyOnly ? ")" : "), error fixed"));
  };
  // Blocks both the header and the file hold: a verify keeps a header that disagrees.
  TBlobFile& file = FCursor.FDataTable->GetBlobFile();
  const int64_t inFile =
      (file.GetSize() - file.GetHeaderSize()) / std::max(FCursor.GetBlobBlockSize(), 1);
  // The lower of the two counts wins: with room for 10 whole blocks in the file and 12 in the
  // header, block 11 is out of range. A file shorter than its header gives 0, so every reference
  // fails.
  const auto blocks =
      static_cast<int32_t>(std::clamp<int64_t>(inFile, 0, FCursor.GetPhysicalBlocksUsed()));
  if (blobBlock < 1 || blobBlock > blocks) {
    report("Invalid BLOB offset in BLOB file for physical record # ");
    if (!verifyOnly) blobBlock = 0;
    return false;
  }
  FCursor.FBlockOffsetList.clear();
  THeldBlock block;
  while (!FCursor.GetBlock(blobBlock, false, block, 1)) {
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
  const int32_t capacity = FCursor.GetBlobBlockBufferSize();
  int64_t counted = 0;
  bool sound = true;
  if (!verifyOnly) block->SetPrevNumber(0);
  FCursor.FBlockOffsetList.push_back(blobBlock);
  int32_t current = blobBlock;
  // A total of 0 ends the check here as sound. A negative one also skips the walk but fails the
  // comparison below, and a repair sets it to 0.
  if (totalLength > 0) {
    while (block->GetNextNumber() != 0) {
      // A block with a successor must be full up to the total. Once the total is reached, lengths
      // no longer matter and only the links are checked.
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
      // Without this a chain such as 5, 9, 5 would never end; here block 9 becomes its last.
      if (FCursor.FindBlockOffset(next, position)) {
        report("Recursive intra-block pointer in BLOB file for physical record # ");
        if (!verifyOnly) block->SetNextNumber(0);
        sound = false;
        break;
      }
      FCursor.FBlockOffsetList.insert(FCursor.FBlockOffsetList.begin() + position, next);
      // The rest of the chain, as far as the bytes still missing reach.
      const int64_t missing = std::max<int64_t>(totalLength - counted - block->GetLength(), 0);
      // With a capacity of 100, a total of 250 and a full first block, 150 bytes are missing, so
      // ahead is 2.
      const auto ahead = static_cast<int32_t>(
          std::min<int64_t>((missing + capacity - 1) / std::max(capacity, 1), blocks));
      THeldBlock nextBlock;
      while (!FCursor.GetBlock(next, true, nextBlock, std::max(ahead, 1))) {
      }
      if (counted < totalLength) counted += block->GetLength();
      if (!verifyOnly) nextBlock->SetPrevNumber(current);
      current = next;
      block = std::move(nextBlock);
    }
  }
  if (counted < totalLength) counted += block->GetLength();
  // A cut chain usually lands here too, so one record can log two findings. The total then shrinks
  // to the bytes still linked.
  if (counted != totalLength) {
    report("BLOB size mismatch in BLOB file for physical record # ");
    if (!verifyOnly) {
      // The chain goes back to its first block, which holds the total.
      block.Release();
      while (!FCursor.GetBlock(blobBlock, false, block, 1)) {
      }
      block->SetTotalLength(static_cast<int32_t>(counted));
    }
    sound = false;
  }
  return sound;
}

}  // namespace norvik

// TBlobFile: a table's BLOB file (".blb"), read and written through a block cache whose
// blocks are BLOB blocks (TBlock). It exists only for tables with BLOB fields.
//
// File layout:
//
//   file offset  size                 content
//   -----------  -------------------  ----------------------------------------------------
//   0            512                  TBlobHeader (blob_format.h), encrypted as one buffer
//   512          BlobBlockSize each   the blocks; block N (from 1) at
//                                     512 + (N - 1) x BlobBlockSize, each encrypted by itself
//
// Each BLOB value is a chain of blocks (blob_chain.h); free blocks form a list from the
// header's NextFreeBlock through the blocks' NextNumber. BlobBlockSize comes from the data
// file's header.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>

#include "engine/storage/blob_block.h"
#include "engine/storage/blob_format.h"
#include "engine/storage/table_file.h"

namespace norvik {

class TTableFileOwner;

class TBlobFile : public TTableFile {
 public:
  explicit TBlobFile(TTableFileOwner* dataTable);
  ~TBlobFile() override;

  // Opens the file and reads the header; raises NORVIK_OLDVERSION or NORVIK_BADSIGNATURE for
  // another version or a foreign signature.
  void OpenFile() override;
  // Creates the file with an empty version-6 header (dirty).
  void CreateFile() override;

  // --- Block cache --------------------------------------------------------------------------

  std::unique_ptr<TBuffer> CreateBuffer() override;
  [[noreturn]] void CorruptError() override;
  void IncNextBuffer() override;
  int32_t CalculateCapacity() override;
  int32_t CalculateReadAhead() override { return 1; }
  int32_t GetIOBlockSize() override { return GetBlobBlockSize(); }
  int32_t GetBufferSize() override { return GetBlobBlockSize() - BLOCK_HEADER_SIZE; }
  int64_t GetHeaderSize() override { return TABLE_HEADER_SIZE; }
  // A damaged header's ending number (an open for repair) counts as an empty file.
  int32_t GetIOBlocksUsed() override { return std::max(FHeader.NextEndingBlock, 1) - 1; }
  int32_t GetMRUBuffers() override { return 4; }
  int32_t GetBufferExpand() override { return 32; }
  int32_t GetBufferMemory() override;
  // The blocks the cursor asks to read ahead, at most the cache's capacity.
  int32_t GetReadAheadBuffers(TCacheCursor* cursor, int32_t direction) override;
  // Forward only, while the cursor walks on: the blocks of the values that it reads next. The
  // window starts small and doubles after each window that served the first block of a later
  // value and gave at least half of its blocks; one that served none, or gave less than a
  // quarter of its blocks (the values lie apart, as a walk through a scattered set of records
  // finds them), halves it, so that scattered values cost little more than their own blocks.
  int32_t GetWindowReadAhead(TCacheCursor* cursor, int32_t direction, int32_t maximum) override;
  // Counts a value whose first block the read window served.
  void NoteValueFromWindow() { ++FValuesFromWindow; }

  // --- Header --------------------------------------------------------------------------------

  // Reads and decrypts the header; IsDirty is cleared.
  void ReadHeader() override;
  // Empties the file: truncates it after the header and resets the stamp and the counters.
  void ClearHeader() override;
  // Raises NORVIK_HEADERCORRUPT unless NextEndingBlock is the blocks in the file plus one and
  // NextFreeBlock a valid block number.
  void CheckHeader() override;
  bool RepairHeader(TCacheCursor* cursor, bool verifyOnly) override;

  TBlobHeader GetHeader() const { return FHeader; }
  // The head of the free block list, or the block after the last one when it is empty.
  int32_t GetNextFreeBlockNumber() const;
  void SetNextFreeBlockNumber(int32_t block);
  int32_t GetBlobBlockSize() const;
  // 0, or a block that exists (1 to the blocks used).
  bool CheckBlockNumber(int32_t block) const;
  // A remote table's BLOB file: the 512 header bytes as the server sends them; an ending or
  // free block number that no file can have raises NORVIK_HEADERCORRUPT.
  void LoadStaticTableInfo(const uint8_t* header);

  // Takes a free block for a BLOB chain: the head of the free list (whose NextNumber becomes
  // the new head) or a new block at the end, held for the caller with its header and data
  // cleared. False when the read found the table changed by another process. A free-list
  // head outside the file, or a free block that names itself as the next, raises
  // NORVIK_MEMOCORRUPT.
  bool GetNextFreeBlock(TCacheCursor* cursor, TBlock*& block);

 protected:
  TTableFileHeader& CommonHeader() override { return FHeader; }
  void EncodeHeader(uint8_t* bytes) override;

 private:
  void SetHeaderDirty() { FHeader.IsDirty = true; }

  TBlobHeader FHeader;
  // The blocks of the last read window, and the values it found counted when it was read.
  int32_t FWindowBlocks = 0;
  int64_t FValuesFromWindow = 0;
  int64_t FValuesSeen = 0;
  int64_t FBlocksTakenSeen = 0;
};

}  // namespace norvik

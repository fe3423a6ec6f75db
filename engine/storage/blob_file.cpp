/*
 * Keeps the header of a table's BLOB file in memory and gives the inherited block cache its block
 * objects, capacity and read-ahead. Two header numbers steer allocation: NextFreeBlock heads the
 * list of free blocks, and NextEndingBlock is one past the last block, so GetNextFreeBlock empties
 * the list before the file grows. CheckHeader compares both numbers with the file's real size, and
 * RepairHeader sets them right from it. Block links are judged against NextEndingBlock, so that
 * number must be right before the others can be.
 */
#include "engine/storage/blob_file.h"

#include <algorithm>

#include "engine/storage/cache_cursor.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/engine_instance.h"
#include "engine/storage/table_file_checks.h"
#include "engine/storage/table_file_owner.h"
#include "engine/storage/table_file_version.h"
#include "engine/storage/table_limits.h"

namespace norvik {

TBlobFile::TBlobFile(TTableFileOwner* dataTable) : TTableFile(dataTable, true) {
  DecryptWindowsAhead();
}

TBlobFile::~TBlobFile() {
  // Closing here lets virtual calls made during the close still reach this class's overrides, such
  // as EncodeHeader; from a base destructor they would not.
  CloseFile();
}

int32_t TBlobFile::GetBlobBlockSize() const {
  return Owner() ? Owner()->GetBlobBlockSize() : DEFAULT_BLOCK_SIZE;
}

// --- Open, create --------------------------------------------------------------------------------

void TBlobFile::OpenFile() {
  TBufferedFile::OpenFile();
  // If a check below raises, the header is left empty and does not keep numbers from an earlier
  // open.
  FHeader = TBlobHeader{};
  const int32_t blockSize = GetBlobBlockSize();
  if (blockSize < MIN_BLOCK_SIZE || blockSize > MAX_BLOCK_SIZE) HeaderCorrupt();
  uint8_t bytes[TABLE_HEADER_SIZE];
  ReadHeaderBytes(bytes);
  // The version is checked on the raw bytes, before they are decoded into FHeader by this
  // version's layout.
  CheckTableFileVersion(bytes, Names());
  FHeader = DecodeBlobHeader(bytes);
  FHeader.IsDirty = false;
  InitializeBuffers();
}

void TBlobFile::CreateFile() {
  TBufferedFile::CreateFile();
  FHeader = TBlobHeader{};
  FHeader.NextEndingBlock = 1;
  StartNewHeader();
}

// --- Block cache ---------------------------------------------------------------------------------

std::unique_ptr<TBuffer> TBlobFile::CreateBuffer() {
  return std::make_unique<TBlock>(this);
}

void TBlobFile::CorruptError() {
  RaiseError(NORVIK_MEMOCORRUPT, Names());
}

void TBlobFile::IncNextBuffer() {
  ++FHeader.NextEndingBlock;
  SetHeaderDirty();
}

int32_t TBlobFile::GetBufferMemory() {
  return TBufferedFile::GetBufferMemory() + static_cast<int32_t>(sizeof(TBlock) - sizeof(TBuffer));
}

int32_t TBlobFile::CalculateCapacity() {
  const TDataEngine& engine = DataEngine();
  return std::max(1, CapacityFor(engine.FMaxBlobBufferSize, engine.FMaxBlobBufferCount,
                                 GetBufferSize(), static_cast<int32_t>(sizeof(TBlock))));
}

int32_t TBlobFile::GetReadAheadBuffers(TCacheCursor* cursor, int32_t direction) {
  if (!cursor) return 1;
  return std::max(1, cursor->GetNumReadAheadBlocks(GetCapacity(), direction));
}

int32_t TBlobFile::GetWindowReadAhead(TCacheCursor* cursor, int32_t direction, int32_t maximum) {
  constexpr int32_t FIRST_WINDOW_BLOCKS = 8;
  const bool forward = direction == 0 || direction == 1;
  const int32_t wanted = cursor && forward ? cursor->GetWindowBlobBlocks(maximum) : 0;
  if (wanted <= 1) {
    FWindowBlocks = 0;
    return 0;
  }
  // Blocks of the previous window that were used since it was read. With a window of 8 and a new
  // value counted, 4 blocks taken give 16, 2 or 3 keep 8, and 1 gives 4.
  const int64_t taken = GetWindowBlocksTaken() - FBlocksTakenSeen;
  if (FWindowBlocks == 0) {
    FWindowBlocks = FIRST_WINDOW_BLOCKS;
  } else if (FValuesFromWindow == FValuesSeen || taken * 4 < FWindowBlocks) {
    FWindowBlocks /= 2;
  } else if (taken * 2 >= FWindowBlocks) {
    FWindowBlocks *= 2;
  }
  // At least 2 blocks are wanted here, so the bounds are in order. The lower bound also keeps
  // halving from reaching 0, which would mean that no window has been read yet.
  FWindowBlocks = std::clamp(FWindowBlocks, 2, wanted);
  FValuesSeen = FValuesFromWindow;
  FBlocksTakenSeen = GetWindowBlocksTaken();
  return FWindowBlocks;
}

// --- Header --------------------------------------------------------------------------------------

void TBlobFile::ReadHeader() {
  uint8_t bytes[TABLE_HEADER_SIZE];
  ReadHeaderBytes(bytes);
  FHeader = DecodeBlobHeader(bytes);
  FHeader.IsDirty = false;
}

void TBlobFile::EncodeHeader(uint8_t* bytes) {
  EncodeBlobHeader(FHeader, bytes);
}

void TBlobFile::ClearHeader() {
  TTableFile::ClearHeader();
  FHeader.VersionNum = TABLE_FILE_VERSION;
  FHeader.NextEndingBlock = 1;
  FHeader.NextFreeBlock = 0;
}

void TBlobFile::LoadStaticTableInfo(const uint8_t* header) {
  // Decoded into a local first, so that a refused header leaves FHeader as it was.
  TBlobHeader decoded = DecodeBlobHeader(header);
  if (decoded.NextEndingBlock < 1 || decoded.NextFreeBlock < 0 ||
      decoded.NextFreeBlock >= decoded.NextEndingBlock) {
    HeaderCorrupt();
  }
  FHeader = decoded;
  FHeader.IsDirty = false;
}

int32_t TBlobFile::GetNextFreeBlockNumber() const {
  return FHeader.NextFreeBlock != 0 ? FHeader.NextFreeBlock : FHeader.NextEndingBlock;
}

void TBlobFile::SetNextFreeBlockNumber(int32_t block) {
  if (FHeader.NextFreeBlock == block) return;
  FHeader.NextFreeBlock = block;
  SetHeaderDirty();
}

bool TBlobFile::CheckBlockNumber(int32_t block) const {
  // 0 passes as the end of a list or chain; a caller that needs a real block must also refuse
  // numbers below 1.
  return block == 0 || (block >= 1 && block < FHeader.NextEndingBlock);
}

bool TBlobFile::GetNextFreeBlock(TCacheCursor* cursor, TBlock*& block) {
  block = nullptr;
  const int32_t number = GetNextFreeBlockNumber();
  const bool fromList = number != FHeader.NextEndingBlock;
  if (fromList && (number < 1 || !CheckBlockNumber(number))) CorruptError();
  TBuffer* buffer = nullptr;
  if (!GetBuffer(cursor, 0, number, false, 1, buffer)) return false;
  block = static_cast<TBlock*>(buffer);
  if (fromList) {
    // The link must be read before Clear wipes it. A block linked to itself would stay the head
    // and be handed out again for another value; it goes back to the cache before the error,
    // because CorruptError does not return.
    const int32_t next = block->GetNextNumber();
    if (next == number) {
      PutBuffer(block);
      block = nullptr;
      CorruptError();
    }
    SetNextFreeBlockNumber(next);
  }
  block->Clear();
  return true;
}

// --- Header check and repair ---------------------------------------------------------------------

void TBlobFile::CheckHeader() {
  // The count comes first because CheckBlockNumber measures the free pointer against it. A file of
  // three whole blocks needs 4 here.
  if (FHeader.NextEndingBlock != WholeBlocks() + 1) HeaderCorrupt();
  if (!CheckBlockNumber(FHeader.NextFreeBlock)) HeaderCorrupt();
}

bool TBlobFile::RepairHeader(TCacheCursor* cursor, bool verifyOnly) {
  THeaderRepairLog log(cursor, verifyOnly);
  // The block size comes from the data header, which checks it only while it counts BLOB
  // fields: without a size no block can be counted, and none is guessed.
  if (GetBlobBlockSize() < MIN_BLOCK_SIZE || GetBlobBlockSize() > MAX_BLOCK_SIZE) {
    log.NotFixed("Invalid BLOB block size in table header");
    return log.Valid();
  }
  const int64_t blocks = RepairWholeBlocks(log, TABLE_HEADER_SIZE, GetBlobBlockSize(),
                                           "BLOB blocks not aligned on even block size boundaries");
  // When repairing, the count is corrected before the free pointer is tested, so the pointer is
  // judged against the blocks that are really there.
  if (FHeader.NextEndingBlock != blocks + 1) {
    log.Fixed("Physical BLOB block count not correct");
    if (log.Repairing()) FHeader.NextEndingBlock = static_cast<int32_t>(blocks + 1);
  }
  if (!CheckBlockNumber(FHeader.NextFreeBlock)) {
    log.Fixed("Invalid free BLOB block pointer in header");
    // This empties the free list: the next block is then taken at the end of the file.
    if (log.Repairing()) FHeader.NextFreeBlock = 0;
  }
  if (log.Repairing()) {
    FHeader.VersionNum = TABLE_FILE_VERSION;
    SetHeaderDirty();
  }
  return log.Valid();
}

}  // namespace norvik

// The blocks that a file appends inside its owner's transaction, kept aside from the cache.
//
// A bulk insert appends thousands of records in one transaction, and as cached buffers each of
// them cost an eviction, a place in the lookup and the recency chain, a place in the write
// list and, at the statement's end, a trip to the buffer pool. Kept aside, a new block is
// filled in a buffer lent to its writer, and once put back changed its stored bytes are copied
// behind those of the blocks appended before it; the buffer is lent again for the next block.
// Nothing else changes for the file:
//
//   - The next flush writes the blocks aside first (a block aside that was cached since and
//     changed is written after them), in runs of at most MAX_WRITE_RUN_BYTES, under the same
//     journal as the queued buffers. They stay aside until the next append or flush: a flush
//     that its journal rolls back queues them again (RequeueJournaled).
//   - A miss of a block aside caches it from its bytes there; reads of the file (read ahead,
//     the read window, scattered reads) skip the blocks aside, which the file may not hold yet.
//   - Dropping the cache drops them, as it drops every changed buffer of a transaction rolled
//     back; a lent buffer still held is orphaned like any held buffer.
//   - A transaction that appends more than the engine's FTransactionBufferSize bytes has them
//     written early, as its changed buffers would be.
//   - One block is lent at a time. A new block that cannot be lent (another is lent, a stale
//     cached buffer of a file emptied before holds its number) and a lent block put back
//     unchanged or out of order take the cache's own way.

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>

#include "engine/storage/buffered_file.h"
#include "engine/storage/buffered_file_owner.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/engine_instance.h"

namespace norvik {

bool TBufferedFile::KeepsAppendAside(int32_t number) {
  if (FExclusive || FBufferAll || (FAppendBuffer && FAppendBuffer->FUseCount > 0)) return false;
  if (FAsideCount > 0 && !FAsideWritten && number != FAsideFirst + FAsideCount) return false;
  return AppendsAside() && InTransaction() && GetIOBlockSize() > 0 && !FindCached(number);
}

void TBufferedFile::MakeRoomAside() {
  const int64_t waiting = FAsideWritten ? 0 : int64_t{FAsideCount} * GetIOBlockSize();
  if (waiting > 0 && waiting >= DataEngine().FTransactionBufferSize && FDataTable) {
    FDataTable->WriteEarly(*this);
  }
  if (FAsideWritten) ClearAside();
}

uint8_t* TBufferedFile::AppendAside(int32_t& number) {
  number = GetIOBlocksUsed() + 1;
  if (!KeepsAppendAside(number)) return nullptr;
  CheckMaxBuffers();
  MakeRoomAside();
  uint8_t* block = GrowAside();
  ++FContentGeneration;
  ++FChangeGeneration;
  FStash.Forget(number);
  if (FAsideCount == 0) FAsideFirst = number;
  ++FAsideCount;
  ++FCacheHits;
  IncNextBuffer();
  return block;
}

uint8_t* TBufferedFile::GrowAside() {
  const auto blockSize = static_cast<size_t>(GetIOBlockSize());
  const size_t at = static_cast<size_t>(FAsideCount) * blockSize;
  if (FAsideCapacity < at + blockSize) {
    // Grown without zeroing: every block is filled whole before it is read or written.
    const size_t capacity = std::max({at + blockSize, FAsideCapacity * 2, MAX_WRITE_RUN_BYTES});
    auto grown = std::make_unique_for_overwrite<uint8_t[]>(capacity);
    if (at > 0) std::memcpy(grown.get(), FAsideBytes.get(), at);
    FAsideBytes = std::move(grown);
    FAsideCapacity = capacity;
  }
  return FAsideBytes.get() + at;
}

TBuffer* TBufferedFile::LendAppendBuffer(int32_t definitionPos, int32_t number) {
  MakeRoomAside();
  if (!FAppendBuffer || FAppendBuffer->FSize != GetBufferSize()) {
    FAppendBuffer = TakeSpareBuffer();
    if (!FAppendBuffer) FAppendBuffer = CreateBuffer();
  }
  TBuffer* lent = FAppendBuffer.get();
  lent->Initialize(definitionPos);
  lent->SetNumber(number);
  lent->FKnownSlot = NEW_BLOCK_SLOT;
  lent->FNextBuffer = lent->FPrevBuffer = nullptr;
  lent->IncUseCount();
  return lent;
}

bool TBufferedFile::ReturnAppendBuffer(TBuffer* buffer) {
  if (FAsideWritten) ClearAside();
  const int32_t blockSize = GetIOBlockSize();
  if (buffer->FIsDirty && blockSize > 0 &&
      (FAsideCount == 0 || buffer->FNumber == FAsideFirst + FAsideCount)) {
    uint8_t* block = GrowAside();
    if (FAsideCount == 0) FAsideFirst = buffer->FNumber;
    // As a flush writes a block (which leaves the buffer clean).
    FillBlock(*buffer, block);
    ++FAsideCount;
    return true;
  }
  // The cache's own way, as though it had been made there (PutBuffer queues it).
  std::unique_ptr<TBuffer> owned = std::move(FAppendBuffer);
  LinkAtHead(owned.get());
  InsertInList(std::move(owned));
  return false;
}

int32_t TBufferedFile::FirstHeldAside() const {
  int32_t first = FAsideCount > 0 ? FAsideFirst : INT32_MAX;
  if (FAppendBuffer && FAppendBuffer->FUseCount > 0) {
    first = std::min(first, FAppendBuffer->FNumber);
  }
  return first;
}

TBuffer* TBufferedFile::TakeHeldAside(int32_t definitionPos, int32_t number) {
  TBuffer* held;
  if (FAppendBuffer && FAppendBuffer->FUseCount > 0 && FAppendBuffer->FNumber == number) {
    ++FCacheHits;
    held = FAppendBuffer.get();
  } else {
    ++FCacheMisses;
    ++FContentGeneration;
    const size_t at =
        static_cast<size_t>(number - FAsideFirst) * static_cast<size_t>(GetIOBlockSize());
    std::unique_ptr<TBuffer> created = GetNewBuffer(definitionPos, number);
    try {
      created->Read(FAsideBytes.get() + at);
    } catch (...) {
      Unlink(created.get());
      throw;
    }
    // Not known as stored bytes while the file may not hold them yet.
    created->FKnownSlot = NEW_BLOCK_SLOT;
    held = InsertInList(std::move(created));
  }
  held->IncUseCount();
  return held;
}

void TBufferedFile::WriteAsideBlocks() {
  const int32_t blockSize = GetIOBlockSize();
  const int64_t start = GetHeaderSize() + int64_t{FAsideFirst - 1} * blockSize;
  const size_t total = static_cast<size_t>(FAsideCount) * static_cast<size_t>(blockSize);
  const size_t run = BlocksPerRun() * static_cast<size_t>(blockSize);
  for (size_t done = 0; done < total; done += run) {
    const size_t bytes = std::min(run, total - done);
    WriteAt(start + static_cast<int64_t>(done), FAsideBytes.get() + done,
            static_cast<int32_t>(bytes));
    ++FWrites;
  }
  FAsideWritten = true;
  if (FDataTable) FDataTable->SetWrittenTo();
}

void TBufferedFile::DropAside() {
  ClearAside();
  FAsideBytes.reset();
  FAsideCapacity = 0;
  if (FAppendBuffer && FAppendBuffer->FUseCount > 0) {
    FAppendBuffer->FIsDirty = FAppendBuffer->FWriteFlag = false;
    FOrphans.push_back(std::move(FAppendBuffer));
  }
  FAppendBuffer.reset();
}

}  // namespace norvik

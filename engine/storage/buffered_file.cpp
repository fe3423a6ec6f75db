#include "engine/storage/buffered_file.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "engine/library/engine_errors.h"
#include "engine/library/os_system.h"
#include "engine/storage/buffer_pool.h"
#include "engine/storage/buffered_file_owner.h"
#include "engine/storage/cache_cursor.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/engine_instance.h"
#include "engine/storage/table_journal.h"

namespace norvik {
namespace {

// The longest read whose memory a file keeps for the next one.
constexpr size_t MAX_KEPT_READ_BYTES = 64 * 1024;
// The memory of a cached block beside its bytes and its object: its four buckets of the lookup
// by number (64 bytes), its place in the write list and the allocator's headers (an estimate
// that errs high).
constexpr int32_t CACHE_ENTRY_MEMORY = 96;

// Resets a member for the rest of a scope (the read in progress, the write list).
template <typename F>
class TOnExit {
 public:
  explicit TOnExit(F action) : FAction(std::move(action)) {}
  ~TOnExit() { FAction(); }
  TOnExit(const TOnExit&) = delete;
  TOnExit& operator=(const TOnExit&) = delete;

 private:
  F FAction;
};

}  // namespace

TBufferedFile::TBufferedFile(TBufferedFileOwner* dataTable) : FDataTable(dataTable) {}

TBufferedFile::~TBufferedFile() {
  FreeBuffers();
}

void TBufferedFile::OpenFile() {
  if (!GetIsOpen()) {
    FWindowSize = 0;
    DropKnownBytes();
    TEngineFile::OpenFile();
  }
}

void TBufferedFile::CloseFile() {
  if (GetIsOpen()) FreeBuffers();
  NoteWindowBytesChanging(nullptr);
  ReleaseKnownStore();
  FWindowSize = 0;
  FStash.Clear();
  TEngineFile::CloseFile();
}

void TBufferedFile::CreateFile() {
  FWindowSize = 0;
  DropKnownBytes();
  TEngineFile::CreateFile();
}

int32_t TBufferedFile::GetReadAheadBuffers(TCacheCursor*, int32_t) {
  return 1;
}

int32_t TBufferedFile::GetScatteredReadAhead(TCacheCursor*, int32_t, int32_t, int32_t*, int32_t) {
  return 0;
}

int32_t TBufferedFile::GetWindowReadAhead(TCacheCursor*, int32_t, int32_t) {
  return 0;
}

void TBufferedFile::InitializeBuffers() {
  FCacheHits = FCacheMisses = FReads = FWrites = 0;
  FTotalReads = 0;
  FCapacity = std::max(CalculateCapacity(), 1);
  FReadAheadBuffers = std::max(CalculateReadAhead(), 1);
  FWriteBuffers.reserve(static_cast<size_t>(FCapacity));
}

void TBufferedFile::ClearHeader() {
  TruncateAt(GetHeaderSize());
  if (FDataTable) FDataTable->SetWrittenTo();
}

void TBufferedFile::ReadAt(int64_t offset, void* bytes, int32_t count) {
  TEngineFileLock lock(*this);
  Seek(0, offset);
  Read(bytes, count);
}

void TBufferedFile::WriteAt(int64_t offset, const void* bytes, int32_t count) {
  if (FJournal) FJournal->BeforeWrite(*this, offset, count == 0 ? -1 : count);
  WriteUnjournaled(offset, bytes, count);
}

void TBufferedFile::WriteUnjournaled(int64_t offset, const void* bytes, int32_t count) {
  ++FWriteSerial;
  ++FChangeGeneration;
  try {
    TEngineFileLock lock(*this);
    Seek(0, offset);
    Write(bytes, count);
  } catch (...) {
    // What reached the file is not known.
    FWindowSize = 0;
    DropKnownBytes();
    NoteStoredWrite(offset, nullptr, 0);
    throw;
  }
  NoteWrite(offset, bytes, count);
  NoteKnownWrite(offset, static_cast<const uint8_t*>(bytes), count);
  NoteStoredWrite(offset, static_cast<const uint8_t*>(bytes), count);
}

void TBufferedFile::NoteWrite(int64_t offset, const void* bytes, int32_t count) {
  if (!FStash.Empty()) {
    const int32_t blockSize = GetIOBlockSize();
    const int64_t headerSize = GetHeaderSize();
    if (count <= 0 || blockSize <= 0) {
      FStash.Forget();
    } else if (offset + count > headerSize) {
      const int64_t from = std::max<int64_t>(offset - headerSize, 0);
      const int64_t to = offset + count - headerSize - 1;
      FStash.ForgetBlocks(static_cast<int32_t>(from / blockSize + 1),
                          static_cast<int32_t>(to / blockSize + 1));
    }
  }
  if (FWindowSize == 0) return;
  const int64_t end = FWindowPos + FWindowSize;
  if (count <= 0) {
    // A cut of the file.
    if (offset < end) FWindowSize = static_cast<int32_t>(std::max<int64_t>(offset - FWindowPos, 0));
    return;
  }
  const int64_t from = std::max(offset, FWindowPos);
  const int64_t to = std::min(offset + count, end);
  if (from >= to) return;
  NoteWindowBytesChanging(FWindow.data());
  std::memcpy(FWindow.data() + (from - FWindowPos),
              static_cast<const uint8_t*>(bytes) + (from - offset), static_cast<size_t>(to - from));
}

bool TBufferedFile::KeepsKnownBytes() const {
  return FDataTable && FDataTable->GetKeepsStoredBytes() && !FBufferAll && !FInMemory &&
         !FTemporary;
}

void TBufferedFile::KeepKnownBlock(TBuffer& buffer, const uint8_t* data) {
  const int32_t blockSize = GetIOBlockSize();
  if (blockSize <= 0) return;
  if (buffer.FKnownSlot >= 0 && blockSize == FKnownSlotSize) {
    std::memcpy(FKnownStore.data() + static_cast<size_t>(buffer.FKnownSlot) * blockSize, data,
                static_cast<size_t>(blockSize));
    return;
  }
  ForgetKnownBlock(buffer);
  if (!KeepsKnownBytes()) return;
  // A transaction's cache may grow far beyond its capacity: its blocks' stored bytes are kept
  // up to the memory the transaction may hold in changed blocks; the journal reads the others.
  if (FDataTable->GetInTransaction() && static_cast<int64_t>(FKnownBlockCount + 1) * blockSize >
                                            DataEngine().FTransactionBufferSize) {
    return;
  }
  if (FKnownSlotSize != blockSize) {
    // The block size changed (a restructure): the slots are cut anew.
    if (FKnownBlockCount > 0) ForgetKnownBlocks();
    FKnownStore.clear();
    FFreeKnownSlots.clear();
    FKnownOwners.clear();
    FKnownSlotSize = blockSize;
  }
  int32_t slot;
  if (!FFreeKnownSlots.empty()) {
    slot = FFreeKnownSlots.back();
    FFreeKnownSlots.pop_back();
  } else {
    slot = static_cast<int32_t>(FKnownStore.size() / static_cast<size_t>(blockSize));
    FKnownStore.resize(FKnownStore.size() + static_cast<size_t>(blockSize));
    FKnownOwners.resize(static_cast<size_t>(slot) + 1, nullptr);
  }
  std::memcpy(FKnownStore.data() + static_cast<size_t>(slot) * blockSize, data,
              static_cast<size_t>(blockSize));
  buffer.FKnownSlot = slot;
  FKnownOwners[static_cast<size_t>(slot)] = &buffer;
  ++FKnownBlockCount;
}

void TBufferedFile::ForgetKnownBlock(TBuffer& buffer) {
  if (buffer.FKnownSlot < 0) {
    buffer.FKnownSlot = -1;
    return;
  }
  FFreeKnownSlots.push_back(buffer.FKnownSlot);
  FKnownOwners[static_cast<size_t>(buffer.FKnownSlot)] = nullptr;
  buffer.FKnownSlot = -1;
  --FKnownBlockCount;
}

void TBufferedFile::ForgetKnownBlocks() {
  for (TBuffer* owner : FKnownOwners) {
    if (owner) owner->FKnownSlot = -1;
  }
  FKnownOwners.clear();
  FKnownBlockCount = 0;
  FFreeKnownSlots.clear();
  // The store's memory stays for the blocks that the cache reads next: a table shared with
  // another process drops its cache at every change the other one makes, and growing a new
  // store would cost its reallocations and the page faults of fresh memory each time. A store
  // grown beyond what the cache holds (by a transaction; twice that, as a vector grows by
  // doubling) is given back.
  constexpr size_t KEPT_STORE_BYTES = 256 * 1024;
  const size_t cacheBytes = static_cast<size_t>(std::max(FCapacity, 1)) *
                            static_cast<size_t>(std::max(FKnownSlotSize, 0));
  if (FKnownStore.capacity() > std::max(KEPT_STORE_BYTES, 2 * cacheBytes)) {
    ReleaseKnownStore();
  } else {
    FKnownStore.clear();
  }
}

void TBufferedFile::ReleaseKnownStore() {
  TScratchBytes().swap(FKnownStore);
}

void TBufferedFile::KeepKnownHead(const uint8_t* bytes, int32_t count) {
  if (KeepsKnownBytes() && count > 0) {
    FKnownHead.assign(bytes, bytes + count);
  } else {
    FKnownHead.clear();
  }
}

void TBufferedFile::DropKnownBytes() {
  ForgetKnownBlocks();
  FKnownHead.clear();
  FStash.Forget();
}

void TBufferedFile::NoteKnownWrite(int64_t offset, const uint8_t* bytes, int32_t count) {
  if (count <= 0) {
    // A cut: what lay beyond it is gone.
    if (offset < static_cast<int64_t>(FKnownHead.size())) FKnownHead.clear();
    ForgetKnownBlocks();
    return;
  }
  const int64_t end = offset + count;
  const auto patch = [&](std::vector<uint8_t>& known, int64_t start) {
    const int64_t from = std::max(offset, start);
    const int64_t to = std::min(end, start + static_cast<int64_t>(known.size()));
    if (from < to) {
      std::memcpy(known.data() + (from - start), bytes + (from - offset),
                  static_cast<size_t>(to - from));
    }
  };
  patch(FKnownHead, 0);
  const int32_t blockSize = GetIOBlockSize();
  const int64_t headerSize = GetHeaderSize();
  if (blockSize <= 0 || end <= headerSize) return;
  const auto first = static_cast<int32_t>((std::max(offset, headerSize) - headerSize) / blockSize);
  const auto last = static_cast<int32_t>((end - 1 - headerSize) / blockSize);
  const bool keep = KeepsKnownBytes();
  if (!keep && FKnownBlockCount == 0) return;
  for (int32_t index = first; index <= last; ++index) {
    const int32_t number = index + 1;
    const int64_t start = headerSize + int64_t{index} * blockSize;
    TBuffer* cached = FindCached(number);
    if (!cached) continue;
    if (cached->FKnownSlot == NEW_BLOCK_SLOT) {
      cached->FKnownSlot = -1;
    } else if (start >= offset && start + blockSize <= end) {
      KeepKnownBlock(*cached, bytes + (start - offset));
    } else if (cached->FKnownSlot >= 0 && FKnownSlotSize == blockSize) {
      // A write of part of the block.
      const int64_t from = std::max(offset, start);
      const int64_t to = std::min(end, start + blockSize);
      std::memcpy(
          FKnownStore.data() + static_cast<size_t>(cached->FKnownSlot) * blockSize + (from - start),
          bytes + (from - offset), static_cast<size_t>(to - from));
    }
  }
}

bool TBufferedFile::CopyKnownBytes(int64_t offset, uint8_t* dest, int64_t count) const {
  if (count <= 0 || offset < 0) return false;
  const int64_t end = offset + count;
  int64_t at = offset;
  const auto headSize = static_cast<int64_t>(FKnownHead.size());
  if (at < headSize) {
    const int64_t to = std::min(end, headSize);
    std::memcpy(dest, FKnownHead.data() + at, static_cast<size_t>(to - at));
    at = to;
  }
  if (at == end) return true;
  auto& self = const_cast<TBufferedFile&>(*this);
  const int32_t blockSize = self.GetIOBlockSize();
  const int64_t headerSize = self.GetHeaderSize();
  if (FKnownBlockCount == 0 || blockSize <= 0 || blockSize != FKnownSlotSize || at < headerSize) {
    return false;
  }
  // Whole blocks or parts of them (a write narrowed to the sectors it changes).
  while (at < end) {
    const int64_t index = (at - headerSize) / blockSize;
    const int64_t start = headerSize + index * blockSize;
    const int64_t to = std::min(end, start + blockSize);
    const uint8_t* known = KnownBlock(static_cast<int32_t>(index + 1));
    if (!known) return false;
    std::memcpy(dest + (at - offset), known + (at - start), static_cast<size_t>(to - at));
    at = to;
  }
  return true;
}

const uint8_t* TBufferedFile::KnownBlock(int32_t number) const {
  const TBuffer* cached = FindCached(number);
  return cached && cached->FKnownSlot >= 0 ? KnownSlot(cached->FKnownSlot) : nullptr;
}

bool TBufferedFile::NarrowsWrites() {
  const int32_t blockSize = GetIOBlockSize();
  return FKnownBlockCount > 0 && blockSize == FKnownSlotSize && blockSize > 0 &&
         blockSize % WRITE_SECTOR_SIZE == 0 && GetHeaderSize() % WRITE_SECTOR_SIZE == 0;
}

namespace {

// The offset of the first sector of Size bytes at Bytes that differs from Known; -1 when none.
int64_t FirstChangedSector(const uint8_t* known, const uint8_t* bytes, int64_t size,
                           int64_t sector) {
  for (int64_t at = 0; at < size; at += sector) {
    if (std::memcmp(known + at, bytes + at, static_cast<size_t>(sector)) != 0) return at;
  }
  return -1;
}

// The end of the last sector that differs; -1 when none.
int64_t LastChangedSectorEnd(const uint8_t* known, const uint8_t* bytes, int64_t size,
                             int64_t sector) {
  for (int64_t at = size; at > 0; at -= sector) {
    if (std::memcmp(known + at - sector, bytes + at - sector, static_cast<size_t>(sector)) != 0) {
      return at;
    }
  }
  return -1;
}

}  // namespace

void TBufferedFile::NarrowToChange(int64_t& offset, int64_t& count, const uint8_t*& bytes) {
  const int32_t blockSize = GetIOBlockSize();
  const int64_t headerSize = GetHeaderSize();
  const auto firstNumber = static_cast<int32_t>((offset - headerSize) / blockSize + 1);
  const auto blocks = static_cast<int32_t>(count / blockSize);
  // From the front, up to the first changed sector; a block of unknown bytes counts as changed.
  int64_t begin = -1;
  for (int32_t i = 0; i < blocks && begin < 0; ++i) {
    const int64_t at = int64_t{i} * blockSize;
    const uint8_t* known = KnownBlock(firstNumber + i);
    const int64_t changed =
        known ? FirstChangedSector(known, bytes + at, blockSize, WRITE_SECTOR_SIZE) : 0;
    if (changed >= 0) begin = at + changed;
  }
  if (begin < 0) {
    count = 0;
    return;
  }
  // From the back, down to the end of the last changed sector.
  int64_t end = begin;
  for (int32_t i = blocks - 1; i >= 0; --i) {
    const int64_t at = int64_t{i} * blockSize;
    const uint8_t* known = KnownBlock(firstNumber + i);
    const int64_t changed =
        known ? LastChangedSectorEnd(known, bytes + at, blockSize, WRITE_SECTOR_SIZE) : blockSize;
    if (changed >= 0) {
      end = at + changed;
      break;
    }
  }
  offset += begin;
  bytes += begin;
  count = end - begin;
}

void TBufferedFile::TruncateAt(int64_t offset) {
  WriteAt(offset, nullptr, 0);
  if (FDataTable && FDataTable->GetForceBufferFlush()) Flush();
}

void TBufferedFile::TruncateUnjournaled(int64_t offset) {
  WriteUnjournaled(offset, nullptr, 0);
}

void TBufferedFile::SetJournal(TTableJournal* journal) {
  FJournal = journal;
  FJournaledBlocks.clear();
}

void TBufferedFile::CollectWriteRanges(std::vector<std::pair<int64_t, int64_t>>& ranges) {
  const int32_t blockSize = GetIOBlockSize();
  const int64_t headerSize = GetHeaderSize();
  // Blocks queued one after another on the file (an append's records) make one range; the
  // ranges the caller listed before stay as they are.
  const size_t own = ranges.size();
  auto add = [&](const TBuffer* buffer) {
    const int64_t offset = headerSize + int64_t{buffer->FNumber - 1} * blockSize;
    if (ranges.size() > own && ranges.back().first + ranges.back().second == offset) {
      ranges.back().second += blockSize;
    } else {
      ranges.emplace_back(offset, blockSize);
    }
  };
  // What the next flush writes: the blocks waiting aside, and an exclusive file's queued
  // buffers that nobody holds.
  if (FAsideCount > 0 && !FAsideWritten) {
    ranges.emplace_back(headerSize + int64_t{FAsideFirst - 1} * blockSize,
                        int64_t{FAsideCount} * blockSize);
  }
  if (!FExclusive && FWriteBuffers.size() <= MAX_NARROWED_COLLECT_BLOCKS && NarrowsWrites()) {
    CollectNarrowedRanges(ranges);
    return;
  }
  for (const TBuffer* buffer : FWriteBuffers) {
    if (!FExclusive || (buffer->FWriteFlag && buffer->FUseCount == 0)) add(buffer);
  }
}

void TBufferedFile::CollectNarrowedRanges(std::vector<std::pair<int64_t, int64_t>>& ranges) {
  // The runs that WriteQueued will write, each as it will narrow it: the queue in block order,
  // each buffer once, its bytes made as the write makes them (the buffer stays queued).
  std::vector<TBuffer*>& order = FCollectOrder;
  order.assign(FWriteBuffers.begin(), FWriteBuffers.end());
  const auto byNumber = [](const TBuffer* a, const TBuffer* b) { return a->FNumber < b->FNumber; };
  std::sort(order.begin(), order.end(), byNumber);
  order.erase(std::unique(order.begin(), order.end()), order.end());
  const int32_t blockSize = GetIOBlockSize();
  const int64_t headerSize = GetHeaderSize();
  const size_t runBlocks = BlocksPerRun();
  for (size_t begin = 0; begin < order.size();) {
    const size_t end = RunEnd(order, begin, runBlocks);
    const size_t runBytes = (end - begin) * static_cast<size_t>(blockSize);
    if (FCollectScratch.size() < runBytes) FCollectScratch.resize(runBytes);
    for (size_t i = begin; i < end; ++i) {
      TBuffer& buffer = *order[i];
      const bool dirty = buffer.FIsDirty;
      const bool queued = buffer.FWriteFlag;
      FillBlock(buffer, FCollectScratch.data() + (i - begin) * static_cast<size_t>(blockSize));
      buffer.FIsDirty = dirty;
      buffer.FWriteFlag = queued;
    }
    int64_t offset = headerSize + int64_t{order[begin]->FNumber - 1} * blockSize;
    auto count = static_cast<int64_t>(runBytes);
    const uint8_t* bytes = FCollectScratch.data();
    NarrowToChange(offset, count, bytes);
    if (count > 0) ranges.emplace_back(offset, count);
    begin = end;
  }
}

size_t TBufferedFile::BlocksPerRun() {
  return std::max<size_t>(1,
                          MAX_WRITE_RUN_BYTES / static_cast<size_t>(std::max(GetIOBlockSize(), 1)));
}

size_t TBufferedFile::RunEnd(const std::vector<TBuffer*>& buffers, size_t begin, size_t runBlocks) {
  size_t end = begin + 1;
  while (end < buffers.size() && end - begin < runBlocks &&
         buffers[end]->FNumber == buffers[end - 1]->FNumber + 1) {
    ++end;
  }
  return end;
}

void TBufferedFile::FillBlock(TBuffer& buffer, uint8_t* block) {
  const int32_t blockSize = GetIOBlockSize();
  const int32_t filled = std::clamp(buffer.FilledBytes(), 0, blockSize);
  buffer.Write(block);
  std::memset(block + filled, 0, static_cast<size_t>(blockSize - filled));
}

void TBufferedFile::RequeueJournaled() {
  // Blocks aside that the rolled-back flush wrote wait to be written again.
  FAsideWritten = false;
  for (int32_t number : FJournaledBlocks) {
    TBuffer* buffer = FindCached(number);
    if (!buffer) continue;
    buffer->FIsDirty = true;
    // A held buffer is queued when it is put back.
    if (!buffer->FWriteFlag && buffer->FUseCount == 0) {
      buffer->FWriteFlag = true;
      FWriteBuffers.push_back(buffer);
    }
  }
  FJournaledBlocks.clear();
}

int32_t TBufferedFile::CapacityFor(int32_t maxBufferSize, int32_t maxBufferCount, int32_t blockSize,
                                   int32_t objectSize) {
  if (blockSize <= 0) return maxBufferCount;
  const int64_t bySize = std::max<int64_t>(maxBufferSize, 0) / (int64_t{blockSize} + objectSize);
  return static_cast<int32_t>(std::max<int64_t>(1, std::min<int64_t>(bySize, maxBufferCount)));
}

int32_t TBufferedFile::GetBufferMemory() {
  return std::max(GetBufferSize(), 0) + static_cast<int32_t>(sizeof(TBuffer)) + CACHE_ENTRY_MEMORY;
}

int64_t TBufferedFile::GetFileSize() {
  return GetHeaderSize() + int64_t{GetIOBlocksUsed()} * GetIOBlockSize();
}

std::string TBufferedFile::GetTableName() const {
  return FDataTable ? FDataTable->GetProperTableName() : GetProperFileName();
}

std::string TBufferedFile::GetProperDataDirectoryName() const {
  return FDataTable ? FDataTable->GetProperDataDirectoryName() : std::string();
}

bool TBufferedFile::InTransaction() const {
  return FDataTable && FDataTable->GetInTransaction();
}

// --- Lists and the recency chain --------------------------------------------------------------

void TBufferedFile::LinkAtHead(TBuffer* buffer) {
  buffer->FPrevBuffer = nullptr;
  buffer->FNextBuffer = FFirstBuffer;
  if (FFirstBuffer) FFirstBuffer->FPrevBuffer = buffer;
  FFirstBuffer = buffer;
  if (!FLastBuffer) FLastBuffer = buffer;
}

void TBufferedFile::Unlink(TBuffer* buffer) {
  if (buffer->FPrevBuffer) {
    buffer->FPrevBuffer->FNextBuffer = buffer->FNextBuffer;
  } else if (FFirstBuffer == buffer) {
    FFirstBuffer = buffer->FNextBuffer;
  }
  if (buffer->FNextBuffer) {
    buffer->FNextBuffer->FPrevBuffer = buffer->FPrevBuffer;
  } else if (FLastBuffer == buffer) {
    FLastBuffer = buffer->FPrevBuffer;
  }
  buffer->FNextBuffer = buffer->FPrevBuffer = nullptr;
}

void TBufferedFile::MoveToHead(TBuffer* buffer) {
  if (FFirstBuffer == buffer) return;
  Unlink(buffer);
  LinkAtHead(buffer);
}

std::unique_ptr<TBuffer> TBufferedFile::RemoveFromList(TBuffer* buffer) {
  std::unique_ptr<TBuffer> removed = FBuffers.Extract(buffer);
  if (!removed) CorruptError();
  ForgetKnownBlock(*buffer);
  return removed;
}

TBuffer* TBufferedFile::InsertInList(std::unique_ptr<TBuffer> buffer) {
  return FBuffers.Insert(std::move(buffer));
}

// --- Getting and releasing blocks -------------------------------------------------------------

bool TBufferedFile::GetBuffer(TCacheCursor* cursor, int32_t definitionPos, int32_t number,
                              bool readAhead, int32_t direction, TBuffer*& buffer) {
  buffer = nullptr;
  if (number <= 0) CorruptError();
  const int32_t used = GetIOBlocksUsed();
  if (number == used + 1) {
    CheckMaxBuffers();
    ++FContentGeneration;
    ++FChangeGeneration;
    FStash.Forget(number);
    if (KeepsAppendAside(number)) {
      buffer = LendAppendBuffer(definitionPos, number);
      ++FCacheHits;
      IncNextBuffer();
      return true;
    }
    TBuffer* added = FindCached(number);
    if (added) {
      // A stale buffer of a block beyond the end (after the file was emptied) is reused.
      if (added->FUseCount > 0) CorruptError();
      ForgetKnownBlock(*added);
      added->Initialize(definitionPos);
      MoveToHead(added);
    } else {
      added = InsertInList(GetNewBuffer(definitionPos, number));
    }
    added->FKnownSlot = NEW_BLOCK_SLOT;
    added->IncUseCount();
    ++FCacheHits;
    IncNextBuffer();
    buffer = added;
    return true;
  }

  TBuffer* cached = FFirstBuffer;
  for (int32_t scanned = GetMRUBuffers(); cached && scanned > 0; --scanned) {
    if (cached->FNumber == number) break;
    cached = cached->FNextBuffer;
  }
  if (!cached || cached->FNumber != number) cached = FindCached(number);
  if (cached) {
    MoveToHead(cached);
    ++FCacheHits;
    cached->IncUseCount();
    buffer = cached;
    return true;
  }
  if (HeldAside(number)) {
    buffer = TakeHeldAside(definitionPos, number);
    return true;
  }

  const bool ahead = readAhead && direction != 0;
  // A read ahead stops short of the blocks held aside: the file may not hold them yet.
  const int32_t aside = FirstHeldAside();
  const int32_t last = aside > number ? std::min(used, aside - 1) : used;
  const int32_t available = direction == 1 ? last - number + 1 : number;
  const int32_t blockSize = std::max(GetIOBlockSize(), 1);
  int32_t count = 1;
  if (ahead) {
    count = std::clamp(std::min(GetReadAheadBuffers(cursor, direction), available), 1,
                       std::max(1, INT32_MAX / blockSize));
  }
  TBuffer* read = nullptr;
  if (!ReadFromWindow(definitionPos, number, direction, count, read)) {
    if (cursor && !cursor->GetStrictChangeDetection() && cursor->InternalReadLockTable()) {
      return false;
    }
    // A block copied for a second visit: the lock above found the table unchanged since (else
    // the cache and the copies are gone).
    if (const uint8_t* copy = cursor ? FStash.Take(number) : nullptr) {
      ++FCacheMisses;
      ++FContentGeneration;
      read = CacheBlock(definitionPos, number, copy);
      read->IncUseCount();
      buffer = read;
      return true;
    }
    // The window may reach further than the cache takes.
    int32_t windowCount = count;
    int32_t markSize = 0;
    if (ahead && FDataTable && FDataTable->ViewChangeMark(markSize)) {
      const auto windowBlocks = static_cast<int32_t>(MAX_KEPT_READ_BYTES) / blockSize;
      windowCount =
          std::clamp(std::min(GetWindowReadAhead(cursor, direction, windowBlocks), available),
                     count, std::max(count, windowBlocks));
    }
    ReadBuffers(definitionPos, number, direction, windowCount, count, read);
  }
  if (!read || read->FNumber != number) CorruptError();
  read->IncUseCount();
  buffer = read;
  if (count == 1 && ahead) ReadScattered(cursor, definitionPos, number, direction);
  return true;
}

TBuffer* TBufferedFile::CacheBlock(int32_t definitionPos, int32_t number, const uint8_t* data) {
  const uint64_t writeSerial = FWriteSerial;
  std::unique_ptr<TBuffer> created = GetNewBuffer(definitionPos, number);
  try {
    created->Read(data);
  } catch (...) {
    // A block that does not decode (a damaged page or block) is not kept: it leaves the
    // recency chain, and its next use reads it again.
    Unlink(created.get());
    throw;
  }
  KeepKnownBlock(*created, data);
  // Making room may have written blocks that a scattered read's bytes predate.
  if (FWriteSerial == writeSerial) FStash.Keep(number, data);
  return InsertInList(std::move(created));
}

bool TBufferedFile::ReadFromWindow(int32_t definitionPos, int32_t number, int32_t direction,
                                   int32_t count, TBuffer*& buffer) {
  if (FWindowSize == 0) return false;
  const int32_t blockSize = GetIOBlockSize();
  const int64_t start = FWindowPos - GetHeaderSize();
  if (blockSize <= 0 || start < 0 || start % blockSize != 0) return false;
  const auto first = static_cast<int32_t>(start / blockSize) + 1;
  const int32_t last = first + FWindowSize / blockSize - 1;
  if (number < first || number > last) return false;
  if (!WindowCurrent()) return false;
  ++FCacheMisses;
  ++FContentGeneration;
  const bool forward = direction == 0 || direction == 1;
  // The requested block comes last, so that making room for the others never evicts it.
  const int32_t from =
      forward ? std::min(last, number + count - 1) : std::max(first, number - count + 1);
  const int32_t step = forward ? -1 : 1;
  for (int32_t block = from;; block += step) {
    const bool requested = block == number;
    if (requested || (!FindCached(block) && !HeldAside(block))) {
      // Making room may flush (whose writes are copied into the window) but never drops it;
      // should it be gone all the same, the requested block goes to the file.
      const uint8_t* data = WindowBlock(block);
      if (!data) return false;
      TBuffer* cached = CacheBlock(definitionPos, block, data);
      ++FWindowBlocksTaken;
      if (requested) {
        buffer = cached;
        FWindowWentStale = false;
        ++FWindowHits;
        return true;
      }
    }
  }
}

bool TBufferedFile::WindowCurrent() {
  // Asked for every record a walk copies from the window: the view of the mark comes straight
  // from the file that holds it while that file stays open (its closing takes the view away,
  // and the window counts as stale).
  int32_t markSize = 0;
  const uint8_t* mark = nullptr;
  if (FWindowMarkFile) {
    markSize = static_cast<int32_t>(FWindowMark.size());
    mark = FWindowMarkFile->MappedHead(markSize);
  } else if (FDataTable) {
    mark = FDataTable->ViewChangeMark(markSize);
  }
  if (!mark || static_cast<size_t>(markSize) != FWindowMark.size() ||
      std::memcmp(mark, FWindowMark.data(), FWindowMark.size()) != 0) {
    if (FWindowSize != 0) FWindowWentStale = true;
    FWindowSize = 0;
    return false;
  }
  return true;
}

const uint8_t* TBufferedFile::WindowBlock(int32_t number) {
  const int32_t blockSize = GetIOBlockSize();
  if (FWindowSize == 0 || blockSize <= 0) return nullptr;
  const int64_t position = GetHeaderSize() + int64_t{number - 1} * blockSize;
  if (position < FWindowPos || position + blockSize > FWindowPos + FWindowSize) return nullptr;
  return FWindow.data() + (position - FWindowPos);
}

bool TBufferedFile::ReadFromWindowInto(int32_t number, TBuffer& target) {
  if (target.FUseCount > 0 || target.FSize > GetIOBlockSize() || number < 1 ||
      number > GetIOBlocksUsed()) {
    return false;
  }
  const uint8_t* data = WindowBlock(number);
  // A cached block, or one held aside, may hold what the file does not yet.
  if (!data || FindCached(number) || HeldAside(number) || !WindowCurrent()) return false;
  target.FIsDirty = false;
  target.FReadFlag = false;
  target.Read(data);
  target.FNumber = number;
  FWindowWentStale = false;
  ++FWindowHits;
  ++FWindowBlocksTaken;
  FStash.Keep(number, data);
  return true;
}

void TBufferedFile::ReadScattered(TCacheCursor* cursor, int32_t definitionPos, int32_t number,
                                  int32_t direction) {
  // A few dozen at most, read in one batch (one system call where the kernel takes batches).
  constexpr int32_t MAX_SCATTERED_BLOCKS = 64;
  int32_t numbers[MAX_SCATTERED_BLOCKS];
  const int32_t count =
      std::clamp(GetScatteredReadAhead(cursor, number, direction, numbers,
                                       std::min(FReadAheadBuffers, MAX_SCATTERED_BLOCKS)),
                 0, MAX_SCATTERED_BLOCKS);
  const int32_t used = GetIOBlocksUsed();
  const int32_t blockSize = GetIOBlockSize();
  int32_t wanted[MAX_SCATTERED_BLOCKS];
  int32_t reads = 0;
  for (int32_t i = 0; i < count; ++i) {
    const int32_t next = numbers[i];
    if (next < 1 || next > used || next == number || FindCached(next) || HeldAside(next)) {
      continue;
    }
    wanted[reads++] = next;
  }
  if (reads == 0 || blockSize <= 0) return;
  const size_t bytes = static_cast<size_t>(reads) * static_cast<size_t>(blockSize);
  if (FScatterScratch.size() < bytes) FScatterScratch.resize(bytes);
  TOSReadRequest requests[MAX_SCATTERED_BLOCKS];
  for (int32_t i = 0; i < reads; ++i) {
    requests[i].Buffer = FScatterScratch.data() + static_cast<size_t>(i) * blockSize;
    requests[i].Count = static_cast<size_t>(blockSize);
    requests[i].Offset = GetHeaderSize() + int64_t{wanted[i] - 1} * blockSize;
  }
  const uint64_t writeSerial = FWriteSerial;
  {
    TEngineFileLock lock(*this);
    ReadBatch(requests, static_cast<size_t>(reads));
  }
  ++FContentGeneration;
  for (int32_t i = 0; i < reads; ++i) {
    const int32_t next = wanted[i];
    // A number listed twice (a damaged leaf) is cached by its first read.
    if (FindCached(next)) continue;
    // A read that failed or came short, and bytes read before a write of the file (a flush to
    // make room) are not taken: the block is read alone, which reports what fails.
    if (requests[i].Result != blockSize || FWriteSerial != writeSerial) {
      TBuffer* extra = nullptr;
      ReadBuffers(definitionPos, next, 1, 1, 1, extra);
      continue;
    }
    ++FCacheMisses;
    ++FReads;
    FTotalReads += blockSize;
    CacheBlock(definitionPos, next, static_cast<const uint8_t*>(requests[i].Buffer));
  }
}

void TBufferedFile::PutBuffer(TBuffer* buffer) {
  if (!buffer) return;
  if (!FOrphans.empty()) {
    const auto orphan = std::find_if(FOrphans.begin(), FOrphans.end(),
                                     [&](const auto& o) { return o.get() == buffer; });
    if (orphan != FOrphans.end()) {
      buffer->DecUseCount();
      if (buffer->FUseCount == 0) FOrphans.erase(orphan);
      return;
    }
  }
  buffer->DecUseCount();
  // A changed block no longer reads as its copy.
  if (buffer->FIsDirty) FStash.Forget(buffer->FNumber);
  // Only a buffer whose bytes changed since its last put moves the generation: a dirty one
  // that was only read (a page of a transaction or of a canned result) leaves copies of it
  // current.
  if (buffer->FIsDirty && buffer->FChanges != buffer->FPutChanges) {
    buffer->FPutChanges = buffer->FChanges;
    ++FContentGeneration;
    ++FChangeGeneration;
  }
  // The lent buffer of a new block waits for its last hold, then joins the blocks aside or the
  // cache.
  if (buffer == FAppendBuffer.get() && (buffer->FUseCount > 0 || ReturnAppendBuffer(buffer))) {
    return;
  }
  if (buffer->FIsDirty && !buffer->FWriteFlag) {
    buffer->FWriteFlag = true;
    FWriteBuffers.push_back(buffer);
  }
}

// --- Eviction and growth ----------------------------------------------------------------------

TBuffer* TBufferedFile::FindBufferToDelete() {
  if (FWriteBuffers.size() >= FBuffers.size()) return nullptr;
  // Each buffer is looked at once: the ones passed go ahead of the first, so that a search
  // that finds nothing leaves the chain in its order.
  TBuffer* const first = FFirstBuffer;
  for (TBuffer* buffer = FLastBuffer; buffer;) {
    ++FEvictionSteps;
    if (!buffer->FIsDirty && buffer->FUseCount == 0) return buffer;
    TBuffer* previous = buffer == first ? nullptr : buffer->FPrevBuffer;
    MoveToHead(buffer);
    buffer = previous;
  }
  return nullptr;
}

TBuffer* TBufferedFile::FindVictim() {
  if (!FExclusive) {
    const size_t keep = FWriteBuffers.size() + static_cast<size_t>(FReadAheadBuffers);
    return FBuffers.size() > keep ? FindBufferToDelete() : nullptr;
  }
  if (FBufferAll) return nullptr;
  if (static_cast<int64_t>(FBuffers.size()) * std::max(GetIOBlockSize(), 1) < FKeepBytes) {
    return nullptr;
  }
  if (TBuffer* victim = FindBufferToDelete()) return victim;
  if (InTransaction()) return nullptr;
  return FlushBuffers() ? FindBufferToDelete() : nullptr;
}

std::unique_ptr<TBuffer> TBufferedFile::GetNewBuffer(int32_t definitionPos, int32_t number) {
  std::unique_ptr<TBuffer> buffer;
  if (static_cast<int32_t>(FBuffers.size()) >= FCapacity) {
    TBuffer* victim = FindVictim();
    if (!victim && InTransaction() && FDataTable && !FBufferAll &&
        FWriteBuffers.size() * 2 >= static_cast<size_t>(FCapacity) &&
        static_cast<int64_t>(FWriteBuffers.size()) * GetBufferMemory() >=
            DataEngine().FTransactionBufferSize &&
        FDataTable->WriteEarly(*this)) {
      victim = FindBufferToDelete();
    }
    if (victim) {
      buffer = RemoveFromList(victim);
      MoveToHead(victim);
    } else {
      FCapacity += std::max(GetBufferExpand(), 1);
    }
  }
  if (!buffer) {
    buffer = TakeSpareBuffer();
    if (!buffer) buffer = CreateBuffer();
    LinkAtHead(buffer.get());
  }
  buffer->Initialize(definitionPos);
  buffer->SetNumber(number);
  return buffer;
}

bool TBufferedFile::DeleteColdBuffers(size_t capacity) {
  // The buffers that go are kept as spares up to the memory a transaction may hold in changed
  // blocks: the next transaction that grows the cache as far takes them back instead of
  // making (and zeroing) new ones.
  const int64_t spareMemory = DataEngine().FTransactionBufferSize;
  const int64_t bufferMemory = std::max(GetBufferMemory(), 1);
  const int32_t bufferSize = GetBufferSize();
  for (TBuffer* buffer = FLastBuffer; buffer && FBuffers.size() > capacity;) {
    TBuffer* previous = buffer->FPrevBuffer;
    if (!buffer->FIsDirty && buffer->FUseCount == 0) {
      Unlink(buffer);
      std::unique_ptr<TBuffer> removed = RemoveFromList(buffer);
      if (removed->FSize == bufferSize &&
          static_cast<int64_t>(FSpareBuffers.size() + 1) * bufferMemory <= spareMemory) {
        removed->FNextBuffer = removed->FPrevBuffer = nullptr;
        FSpareBuffers.push_back(std::move(removed));
      }
    }
    buffer = previous;
  }
  return FBuffers.size() <= capacity;
}

std::unique_ptr<TBuffer> TBufferedFile::TakeSpareBuffer() {
  const int32_t bufferSize = GetBufferSize();
  while (!FSpareBuffers.empty()) {
    std::unique_ptr<TBuffer> spare = std::move(FSpareBuffers.back());
    FSpareBuffers.pop_back();
    if (spare->FSize == bufferSize) return spare;
  }
  return nullptr;
}

std::unique_ptr<TBuffer> TBufferedFile::TakePooledBuffer() {
  if (!FBufferPool) return nullptr;
  std::unique_ptr<TBuffer> pooled = FBufferPool->Take(GetBufferSize());
  if (pooled) pooled->FBufferedFile = this;
  return pooled;
}

void TBufferedFile::Detach(TBuffer& buffer) {
  // Out of every list of this cache, and this file's no more.
  buffer.FNextBuffer = buffer.FPrevBuffer = buffer.FHashNext = nullptr;
  buffer.FKnownSlot = -1;
  buffer.FIsDirty = buffer.FWriteFlag = buffer.FReadFlag = false;
  buffer.FBufferedFile = nullptr;
}

void TBufferedFile::AdjustBuffers() {
  const int32_t capacity = std::max(CalculateCapacity(), 1);
  const auto target = static_cast<size_t>(capacity);
  if (!DeleteColdBuffers(target) && FExclusive && !InTransaction() && FlushBuffers()) {
    DeleteColdBuffers(target);
  }
  FCapacity = std::max(static_cast<int32_t>(FBuffers.size()), capacity);
  FWriteBuffers.reserve(static_cast<size_t>(FCapacity));
}

void TBufferedFile::FreeBuffers() {
  ++FContentGeneration;
  ++FDropGeneration;
  ++FChangeGeneration;
  FWindowSize = 0;
  NoteWindowBytesChanging(nullptr);
  DropAside();
  FStash.Forget();
  // The head's bytes go with the header, which is read again whenever the cache is dropped for
  // a change of the file.
  ForgetKnownBlocks();
  FWriteBuffers.clear();
  std::vector<std::unique_ptr<TBuffer>> released = std::move(FSpareBuffers);
  FSpareBuffers.clear();
  FFirstBuffer = FLastBuffer = nullptr;
  FBuffers.Clear([this, &released](std::unique_ptr<TBuffer>&& buffer) {
    if (buffer->FUseCount == 0) {
      if (FBufferPool) released.push_back(std::move(buffer));
      return;
    }
    buffer->FNextBuffer = buffer->FPrevBuffer = nullptr;
    buffer->FIsDirty = buffer->FWriteFlag = false;
    FOrphans.push_back(std::move(buffer));
  });
  if (FBufferPool && !released.empty()) {
    for (std::unique_ptr<TBuffer>& buffer : released) Detach(*buffer);
    FBufferPool->GiveAll(released);
  }
}

// --- Disk transfers ---------------------------------------------------------------------------

void TBufferedFile::ReadBuffers(int32_t definitionPos, int32_t number, int32_t direction,
                                int32_t count, int32_t cached, TBuffer*& buffer) {
  ++FCacheMisses;
  ++FContentGeneration;
  const int32_t blockSize = GetIOBlockSize();
  const bool forward = direction == 0 || direction == 1;
  const int32_t first = forward ? number : number - count + 1;
  TOnExit reset([this] {
    FReadSize = 0;
    FReadFilePos = 0;
  });
  FReadSize = count * blockSize;
  FReadFilePos = GetHeaderSize() + int64_t{first - 1} * blockSize;
  // Reads of up to 64 KiB go through memory kept between reads; longer ones (long BLOB chains)
  // get their own. Not cleared: only the whole blocks that the read brings are used.
  const auto size = static_cast<size_t>(FReadSize);
  std::unique_ptr<uint8_t[]> ownBuffer;
  uint8_t* readBuffer;
  if (size <= MAX_KEPT_READ_BYTES) {
    NoteWindowBytesChanging(FReadScratch.data());
    if (FReadScratch.size() < size) FReadScratch.resize(std::max(size, FReadScratch.size() * 2));
    readBuffer = FReadScratch.data();
  } else {
    ownBuffer = std::make_unique_for_overwrite<uint8_t[]>(size);
    readBuffer = ownBuffer.get();
  }
  // A read of several blocks becomes the window (a single block leaves it as it is), with the
  // change mark from before the read: any later write of the table moves it.
  int32_t markSize = 0;
  const uint8_t* mark = count > 1 && size <= MAX_KEPT_READ_BYTES && FDataTable
                            ? FDataTable->ViewChangeMark(markSize)
                            : nullptr;
  if (mark) {
    FWindowMark.assign(mark, mark + markSize);
    FWindowSize = 0;
    // Only a file that shows the very view the owner gave serves the checks.
    FWindowMarkFile = FDataTable->GetChangeMarkFile();
    if (FWindowMarkFile && FWindowMarkFile->MappedHead(markSize) != mark) FWindowMarkFile = nullptr;
  }
  const uint64_t writeSerial = FWriteSerial;
  int32_t bytes;
  {
    TEngineFileLock lock(*this);
    Seek(0, FReadFilePos);
    bytes = Read(readBuffer, FReadSize, true);
  }
  if (bytes < FReadSize) {
    const bool accepted =
        (FExclusive || InTransaction()) && FDataTable && FDataTable->GetWrittenTo();
    if (!accepted) {
      RaiseError(NORVIK_READERR,
                 {.DatabaseName = GetProperDataDirectoryName(), .TableName = GetTableName()});
    }
  }
  ++FReads;
  FTotalReads += bytes;
  const int32_t blocks = blockSize > 0 ? bytes / blockSize : 0;
  if (blocks == 0) return;
  const int32_t last = first + blocks - 1;
  // The requested block comes last, so that making room for the others never evicts it.
  const int32_t keep = std::max(cached, 1);
  const int32_t from =
      forward ? std::min(last, number + keep - 1) : std::max(first, number - keep + 1);
  const int32_t step = forward ? -1 : 1;
  if (number < first || number > last) return;
  // The blocks that may become the window can be decrypted ahead while this read's are taken.
  const bool windowCandidate = mark && readBuffer == FReadScratch.data();
  if (windowCandidate) NoteWindowRead(readBuffer, blocks * blockSize);
  for (int32_t block = from;; block += step) {
    // A block held aside is newer than the file's bytes.
    if (block != number && HeldAside(block)) continue;
    const uint8_t* data = readBuffer + static_cast<size_t>(block - first) * blockSize;
    TBuffer* target = FindCached(block);
    std::unique_ptr<TBuffer> created;
    if (!target) created = GetNewBuffer(definitionPos, block);
    TBuffer* reading = target ? target : created.get();
    try {
      reading->Read(data);
    } catch (...) {
      // A block that does not decode (a damaged page or block) is not kept: it leaves the
      // recency chain and the list, and its next use reads it again.
      Unlink(reading);
      if (target) RemoveFromList(target);
      throw;
    }
    if (created) target = InsertInList(std::move(created));
    // Bytes read before a write of the same block (a flush to make room) are not its bytes.
    if (FWriteSerial == writeSerial) {
      KeepKnownBlock(*target, data);
      FStash.Keep(block, data);
    }
    if (block == number) {
      buffer = target;
      break;
    }
  }
  // The bytes read stay as the window, unless something was written meanwhile (a flush to make
  // room) that they don't show.
  if (mark && FWriteSerial == writeSerial && readBuffer == FReadScratch.data()) {
    std::swap(FWindow, FReadScratch);
    FWindowPos = FReadFilePos;
    FWindowSize = blocks * blockSize;
  } else if (windowCandidate) {
    NoteWindowBytesChanging(readBuffer);
  }
}

bool TBufferedFile::FlushUnheld() {
  // A buffer initialised again after it was queued (a stale block reused at the end of the
  // file) is queued anew when it is put back; a held one waits for the next flush.
  std::vector<TBuffer*> held;
  size_t kept = 0;
  for (TBuffer* buffer : FWriteBuffers) {
    if (!buffer->FWriteFlag) continue;
    if (buffer->FUseCount > 0) {
      held.push_back(buffer);
    } else {
      FWriteBuffers[kept++] = buffer;
    }
  }
  FWriteBuffers.resize(kept);
  bool written = false;
  try {
    written = WriteQueued();
  } catch (...) {
    FWriteBuffers.insert(FWriteBuffers.end(), held.begin(), held.end());
    throw;
  }
  FWriteBuffers.insert(FWriteBuffers.end(), held.begin(), held.end());
  return written;
}

bool TBufferedFile::FlushBuffers() {
  // An exclusive file may flush while its owner holds a changed buffer.
  return FExclusive ? FlushUnheld() : WriteQueued();
}

bool TBufferedFile::WriteQueued() {
  // Blocks aside that an earlier flush wrote are the file's now.
  if (FAsideWritten) ClearAside();
  const bool aside = FAsideCount > 0;
  if (FWriteBuffers.empty() && !aside) return false;
  // First: a block aside that was cached since and changed is written after it.
  if (aside) WriteAsideBlocks();
  if (FWriteBuffers.empty()) return true;
  // In block order, so that every run of consecutive blocks is written with one write. Blocks
  // appended one after another are queued in that order already.
  const auto byNumber = [](const TBuffer* a, const TBuffer* b) { return a->FNumber < b->FNumber; };
  if (!std::is_sorted(FWriteBuffers.begin(), FWriteBuffers.end(), byNumber)) {
    std::stable_sort(FWriteBuffers.begin(), FWriteBuffers.end(), byNumber);
  }
  // A buffer queued twice (initialised again in between) is written once.
  FWriteBuffers.erase(std::unique(FWriteBuffers.begin(), FWriteBuffers.end()), FWriteBuffers.end());
  const int32_t blockSize = GetIOBlockSize();
  const int64_t headerSize = GetHeaderSize();
  const size_t runBlocks = BlocksPerRun();
  TScratchBytes& writeBuffer = FWriteScratch;
  // Only the sectors that differ from the stored bytes known for them are written (and
  // journaled): a page whose key counts moved costs a sector, not the page.
  const bool narrow = NarrowsWrites();
  for (size_t begin = 0; begin < FWriteBuffers.size();) {
    const size_t end = RunEnd(FWriteBuffers, begin, runBlocks);
    try {
      for (size_t i = begin; i < end; ++i) {
        if (FWriteBuffers[i]->FUseCount > 0) CorruptError();
      }
      // Each block is filled by its buffer, and what the buffer leaves is zeroed: no byte of an
      // earlier run reaches the file.
      // The scratch only grows: sizing it down and up again would zero its growth each time,
      // bytes that the buffers overwrite anyway.
      const size_t runBytes = (end - begin) * static_cast<size_t>(blockSize);
      if (writeBuffer.size() < runBytes) writeBuffer.resize(runBytes);
      for (size_t i = begin; i < end; ++i) {
        TBuffer* buffer = FWriteBuffers[i];
        FillBlock(*buffer, writeBuffer.data() + (i - begin) * static_cast<size_t>(blockSize));
        // A read in progress must not overwrite the buffer with the older bytes it read.
        const int64_t position = headerSize + int64_t{buffer->FNumber - 1} * blockSize;
        if (FReadSize > 0 && position >= FReadFilePos && position < FReadFilePos + FReadSize) {
          buffer->FReadFlag = true;
        }
      }
      int64_t offset = headerSize + int64_t{FWriteBuffers[begin]->FNumber - 1} * blockSize;
      auto count = static_cast<int64_t>(runBytes);
      const uint8_t* bytes = writeBuffer.data();
      if (narrow) NarrowToChange(offset, count, bytes);
      if (count > 0) WriteAt(offset, bytes, static_cast<int32_t>(count));
    } catch (...) {
      // The blocks of this run and the later ones are not on disk: they stay dirty and queued,
      // so that they are neither dropped as clean nor lost for a later flush.
      for (size_t i = begin; i < FWriteBuffers.size(); ++i) {
        FWriteBuffers[i]->FIsDirty = true;
        FWriteBuffers[i]->FWriteFlag = true;
      }
      FWriteBuffers.erase(FWriteBuffers.begin(),
                          FWriteBuffers.begin() + static_cast<ptrdiff_t>(begin));
      throw;
    }
    if (FDataTable) FDataTable->SetWrittenTo();
    // A transaction's early writes are taken back only by a rollback of the journal.
    if (FJournal && !InTransaction()) {
      for (size_t i = begin; i < end; ++i) FJournaledBlocks.push_back(FWriteBuffers[i]->FNumber);
    }
    ++FWrites;
    begin = end;
  }
  FWriteBuffers.clear();
  return true;
}

}  // namespace norvik

#include "engine/storage/blob_chain.h"

#include <algorithm>
#include <cstdint>
#include <unordered_set>
#include <utility>

#include "engine/storage/cache_cursor.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/engine_instance.h"

namespace norvik {

namespace {

// The cursor as the BLOB cache sees it during one walk: the cursor's own locks and change
// detection, with the read-ahead that the walk asks for.
class TChainCursor : public TCacheCursor {
 public:
  explicit TChainCursor(TCacheCursor* cursor) : FCursor(cursor) {}

  bool InternalReadLockTable() override { return FCursor && FCursor->InternalReadLockTable(); }
  bool GetStrictChangeDetection() const override {
    return !FCursor || FCursor->GetStrictChangeDetection();
  }
  int32_t GetNumReadAheadRecords(int32_t maximum, int32_t direction) override {
    return FCursor ? FCursor->GetNumReadAheadRecords(maximum, direction) : 1;
  }
  int32_t GetNumReadAheadBlocks(int32_t maximum, int32_t) override {
    return std::min(FBlocks, maximum);
  }
  int32_t GetWindowBlobBlocks(int32_t maximum) override {
    return FCursor ? FCursor->GetWindowBlobBlocks(maximum) : 0;
  }
  void DoLog(const std::string& logMessage) override {
    if (FCursor) FCursor->DoLog(logMessage);
  }

  int32_t FBlocks = 1;

 private:
  TCacheCursor* FCursor;
};

// A block held in the BLOB file's cache, released when the holder lets go of it.
class THeldBlock {
 public:
  explicit THeldBlock(TBlobFile& file) : FFile(file) {}
  ~THeldBlock() { Release(); }
  THeldBlock(const THeldBlock&) = delete;
  THeldBlock& operator=(const THeldBlock&) = delete;

  // Reads block Number; false when the read found the table changed.
  bool Get(TChainCursor& cursor, int32_t number) {
    Release();
    TBuffer* buffer = nullptr;
    if (!FFile.GetBuffer(&cursor, 0, number, true, 1, buffer)) return false;
    FBlock = static_cast<TBlock*>(buffer);
    return true;
  }
  // Takes a free block for the chain; false when the read found the table changed.
  bool GetFree(TChainCursor& cursor) {
    Release();
    return FFile.GetNextFreeBlock(&cursor, FBlock);
  }
  // Takes over the other holder's block, releasing its own.
  void TakeFrom(THeldBlock& other) {
    Release();
    FBlock = std::exchange(other.FBlock, nullptr);
  }
  void Release() {
    if (FBlock) FFile.PutBuffer(std::exchange(FBlock, nullptr));
  }
  TBlock* operator->() const { return FBlock; }

 private:
  TBlobFile& FFile;
  TBlock* FBlock = nullptr;
};

// Finds a chain that comes back to a block it passed, without remembering every block: the
// block kept for comparison moves on after 1, 2, 4, ... steps, so a loop is met again at most
// about twice its length plus its lead-in after it starts.
class TChainLoopCheck {
 public:
  explicit TChainLoopCheck(int32_t first) : FKept(first) {}

  // True when the next block of the walk is the one kept.
  bool Revisits(int32_t next) {
    if (next == FKept) return true;
    if (++FSteps == FLimit) {
      FKept = next;
      FSteps = 0;
      FLimit *= 2;
    }
    return false;
  }

 private:
  int32_t FKept;
  int64_t FSteps = 0;
  int64_t FLimit = 1;
};

// Memory taken ahead for a value; a longer one grows as its blocks come in.
constexpr int64_t kReservedBytes = 1 << 20;

// A link read from a block (or a record) must name a block of the file.
void CheckLink(TBlobFile& file, int32_t number) {
  if (number < 1 || !file.CheckBlockNumber(number)) file.CorruptError();
}

}  // namespace

int32_t GetBlockCount(int64_t totalBytes, int64_t bytesRead, int32_t blockBufferSize) {
  if (totalBytes <= 0 || bytesRead >= totalBytes || blockBufferSize <= 0) return 1;
  const int64_t blocks = (totalBytes - bytesRead + blockBufferSize - 1) / blockBufferSize;
  return static_cast<int32_t>(std::min<int64_t>(blocks, INT32_MAX));
}

TBlobReadResult ReadBlobChain(TBlobFile& file, TCacheCursor* cursor, TBlobBuffer& buffer) {
  if (buffer.FBlockNumber == 0) {
    ResizeBuffer(0, buffer.FBuffer, true);
    buffer.FIsDirty = false;
    return TBlobReadResult::Read;
  }
  CheckLink(file, buffer.FBlockNumber);
  const int32_t blockBufferSize = file.GetBufferSize();
  TChainCursor chainCursor(cursor);
  THeldBlock current(file);
  const int64_t windowHits = file.GetWindowHits();
  if (!current.Get(chainCursor, buffer.FBlockNumber)) return TBlobReadResult::TableChanged;
  if (file.GetWindowHits() != windowHits) file.NoteValueFromWindow();
  if (current->GetSignature() != buffer.FSignature) return TBlobReadResult::SignatureChanged;
  const int64_t total = current->GetTotalLength();
  // No chain holds more than every block of the file.
  if (total < 0 || total > int64_t{file.GetIOBlocksUsed()} * blockBufferSize) {
    file.CorruptError();
  }
  // The buffer grows with the blocks read, so that a length the chain does not hold costs
  // no memory; a chain that loops is caught before it reads much more than its blocks.
  TChainLoopCheck loopCheck(buffer.FBlockNumber);
  buffer.FBuffer.clear();
  buffer.FBuffer.reserve(static_cast<size_t>(std::min<int64_t>(total, kReservedBytes)));
  int64_t read = 0;
  while (read < total) {
    const int32_t asked = static_cast<int32_t>(std::min<int64_t>(blockBufferSize, total - read));
    buffer.FBuffer.resize(static_cast<size_t>(read + asked));
    const int32_t got = current->GetBlockData(0, asked, buffer.FBuffer.data() + read);
    read += got;
    if (got < asked || read == total) break;
    const int32_t next = current->GetNextNumber();
    if (next == 0) break;
    CheckLink(file, next);
    if (loopCheck.Revisits(next)) file.CorruptError();
    chainCursor.FBlocks = GetBlockCount(total, read, blockBufferSize);
    THeldBlock following(file);
    if (!following.Get(chainCursor, next)) return TBlobReadResult::TableChanged;
    // A chain that comes back to the block in hand.
    if (following->GetUseCount() > 1) file.CorruptError();
    current.TakeFrom(following);
  }
  if (read < total) RaiseError(NORVIK_ENDOFBLOB, file.Names());
  buffer.FIsDirty = false;
  buffer.Decompress();
  return TBlobReadResult::Read;
}

bool WriteBlobChain(TBlobFile& file, TCacheCursor* cursor, TBlobBuffer& buffer) {
  if (buffer.GetSize() == 0) return RemoveBlobChain(file, cursor, buffer);
  TByteBuffer compressed;
  const uint8_t* data = buffer.GetBuffer();
  int64_t size = buffer.GetSize();
  if (buffer.Compresses()) {
    compressed =
        DataEngine().Compress(data, buffer.GetSize(), buffer.FFieldDefinition->Compression);
    data = compressed.data();
    size = static_cast<int64_t>(compressed.size());
    if (size > INT32_MAX) RaiseError(NORVIK_INVALIDBLOBLEN, file.Names());
  }
  const int32_t blockBufferSize = file.GetBufferSize();
  TChainCursor chainCursor(cursor);
  THeldBlock current(file);
  int64_t oldTotal = 0;
  if (buffer.FBlockNumber != 0) {
    CheckLink(file, buffer.FBlockNumber);
    if (!current.Get(chainCursor, buffer.FBlockNumber)) return false;
    oldTotal = std::max(current->GetTotalLength(), 0);
  } else {
    if (!current.GetFree(chainCursor)) return false;
    buffer.FBlockNumber = current->GetNumber();
  }
  current->SetSignature(buffer.FSignature);
  current->SetTotalLength(static_cast<int32_t>(size));
  // The blocks of this value so far: a link back to one of them would overwrite it.
  std::unordered_set<int32_t> chain = {current->GetNumber()};
  int64_t written = 0;
  for (;;) {
    const int32_t chunk = static_cast<int32_t>(std::min<int64_t>(blockBufferSize, size - written));
    current->PutBlockData(0, chunk, data + written);
    written += chunk;
    if (written >= size) break;
    const int32_t next = current->GetNextNumber();
    THeldBlock following(file);
    if (next != 0) {
      CheckLink(file, next);
      if (chain.count(next)) file.CorruptError();
      chainCursor.FBlocks = GetBlockCount(oldTotal, written, blockBufferSize);
      if (!following.Get(chainCursor, next)) return false;
    } else {
      if (!following.GetFree(chainCursor)) return false;
      if (chain.count(following->GetNumber())) file.CorruptError();
      current->SetNextNumber(following->GetNumber());
    }
    following->SetPrevNumber(current->GetNumber());
    following->SetSignature(0);
    following->SetTotalLength(0);
    chain.insert(following->GetNumber());
    current.TakeFrom(following);
  }
  buffer.FIsDirty = false;
  return true;
}

bool RemoveBlobChain(TBlobFile& file, TCacheCursor* cursor, TBlobBuffer& buffer) {
  if (buffer.FBlockNumber != 0) {
    CheckLink(file, buffer.FBlockNumber);
    TChainCursor chainCursor(cursor);
    THeldBlock first(file);
    if (!first.Get(chainCursor, buffer.FBlockNumber)) return false;
    first->SetTotalLength(0);
    first->SetSignature(buffer.FSignature);
  }
  buffer.FIsDirty = false;
  return true;
}

}  // namespace norvik

#include "engine/storage/buffered_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <functional>
#include <iterator>
#include <utility>
#include <vector>

#include "engine/library/engine_errors.h"
#include "engine/library/native_types.h"
#include "engine/library/os_fault_system.h"
#include "engine/storage/blob_block.h"
#include "engine/storage/buffered_file_owner.h"
#include "engine/storage/cache_cursor.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/data_record.h"
#include "engine/storage/engine_instance.h"
#include "engine/storage/index_page.h"
#include "engine/storage/storage_files_testutil.h"
#include "engine/storage/table_files_testutil.h"

namespace norvik {
namespace {

using testing::RaisedCode;

constexpr int32_t kHeader = 16;
constexpr int32_t kBlock = 8;

class TTestOwner : public TBufferedFileOwner {
 public:
  bool GetInTransaction() const override { return InTransaction; }
  bool GetWrittenTo() const override { return WrittenTo; }
  void SetWrittenTo() override { WrittenTo = true; }
  bool GetForceBufferFlush() const override { return false; }
  std::string GetProperTableName() const override { return "Blocks"; }
  std::string GetProperDataDirectoryName() const override { return "Db"; }
  void Encrypt(void*, int32_t) override {}
  void Decrypt(void*, int32_t) override {}
  const uint8_t* ViewChangeMark(int32_t& length) override {
    length = Viewable ? static_cast<int32_t>(Mark.size()) : 0;
    return Viewable ? Mark.data() : nullptr;
  }
  bool GetKeepsStoredBytes() const override { return KeepsStoredBytes; }
  // Early writes flush the file as the table's journaled early write would.
  bool WriteEarly(TBufferedFile& file) override {
    if (!EarlyWrites) return false;
    ++EarlyWritten;
    file.FlushBuffers();
    return true;
  }

  bool EarlyWrites = false;
  int EarlyWritten = 0;
  bool InTransaction = false;
  bool KeepsStoredBytes = false;
  bool WrittenTo = false;
  // The stored change mark as other writers leave it, and whether it can be viewed.
  std::vector<uint8_t> Mark = {1, 2, 3, 4};
  bool Viewable = false;
};

class TTestCursor : public TCacheCursor {
 public:
  bool InternalReadLockTable() override {
    ++ReadLocks;
    return Changed;
  }
  bool GetStrictChangeDetection() const override { return Strict; }
  int32_t GetNumReadAheadRecords(int32_t maximum, int32_t) override {
    return std::min(Wanted, maximum);
  }
  int32_t GetNumReadAheadBlocks(int32_t maximum, int32_t) override {
    return std::min(Wanted, maximum);
  }
  int32_t GetWindowRecords(int32_t maximum, int32_t) override { return std::min(Window, maximum); }
  void DoLog(const std::string&) override {}

  int32_t Window = 0;
  int ReadLocks = 0;
  bool Changed = false;
  bool Strict = false;
  int32_t Wanted = 16;
};

// A file of 8-byte blocks after a 16-byte header, with a settable capacity.
class TTestBlockFile : public TBufferedFile {
 public:
  explicit TTestBlockFile(TTestOwner* owner) : TBufferedFile(owner) {}

  std::unique_ptr<TBuffer> CreateBuffer() override { return std::make_unique<TBuffer>(this); }
  [[noreturn]] void CorruptError() override {
    RaiseError(NORVIK_FILECORRUPT, {.TableName = GetTableName()});
  }
  void CheckMaxBuffers() override {
    if (Used >= 1000) RaiseError(NORVIK_TABLEFULL, {.TableName = GetTableName()});
  }
  void IncNextBuffer() override { ++Used; }
  int32_t CalculateCapacity() override { return Capacity; }
  int32_t CalculateReadAhead() override { return std::max(1, GetCapacity() / 4); }
  int32_t GetIOBlockSize() override { return BlockSize; }
  int32_t GetBufferSize() override { return BlockSize; }
  int64_t GetHeaderSize() override { return HeaderSize; }
  int32_t GetIOBlocksUsed() override { return Used; }
  int32_t GetLastUpdateStamp() override { return 0; }
  int32_t GetMRUBuffers() override { return 4; }
  int32_t GetBufferExpand() override { return 64; }
  int32_t GetReadAheadBuffers(TCacheCursor* cursor, int32_t direction) override {
    return cursor->GetNumReadAheadRecords(GetReadAheadAllowance(), direction);
  }
  int32_t GetWindowReadAhead(TCacheCursor* cursor, int32_t direction, int32_t maximum) override {
    return cursor->GetWindowRecords(maximum, direction);
  }
  void ReadHeader() override {}
  bool WriteHeader(bool) override { return false; }
  void UpdateHeaderStamp() override {}
  void CheckHeader() override {}
  bool RepairHeader(TCacheCursor*, bool) override { return true; }
  bool CheckForChanges() override { return false; }

  bool AppendsAside() const override { return Aside; }

  int32_t Used = 0;
  int32_t Capacity = 8;
  bool Aside = false;
  int32_t BlockSize = kBlock;
  int64_t HeaderSize = kHeader;
};

class BlockCache : public testing::TTestDirectory {
 protected:
  // A file of `blocks` blocks, block N filled with the byte N, opened with the given mode.
  void Open(int32_t blocks, bool exclusive, int32_t capacity) {
    std::vector<uint8_t> bytes(kHeader, 'H');
    for (int32_t n = 1; n <= blocks; ++n) bytes.insert(bytes.end(), kBlock, uint8_t(n));
    std::ofstream(Name("blocks.dat"), std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    FFile.FFileName = Name("blocks.dat");
    FFile.FExclusive = exclusive;
    FFile.OpenFile();
    FFile.Used = blocks;
    FFile.Capacity = capacity;
    FFile.InitializeBuffers();
  }
  void TearDown() override {
    FFile.CloseFile();
    TTestDirectory::TearDown();
  }

  std::vector<uint8_t> Contents() {
    std::ifstream in(Name("blocks.dat"), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  void Put(const std::vector<uint8_t>& bytes) {
    std::fstream(Name("blocks.dat"), std::ios::binary | std::ios::in | std::ios::out)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }
  void PutAt(int32_t block, uint8_t value) {
    std::vector<uint8_t> bytes = Contents();
    std::fill_n(bytes.begin() + kHeader + (block - 1) * kBlock, kBlock, value);
    Put(bytes);
  }

  TBuffer* Get(int32_t number, bool readAhead = false, int32_t direction = 0) {
    TBuffer* buffer = nullptr;
    EXPECT_TRUE(FFile.GetBuffer(&FCursor, 0, number, readAhead, direction, buffer));
    return buffer;
  }
  // Changes a block to the value and releases it.
  void Change(int32_t number, uint8_t value) {
    TBuffer* buffer = Get(number);
    std::fill_n(buffer->GetBuffer(), kBlock, value);
    buffer->SetIsDirty(true);
    FFile.PutBuffer(buffer);
  }
  // Appends a block filled with the value, changed and released.
  void Append(uint8_t value) {
    TBuffer* buffer = Get(FFile.Used + 1);
    std::fill_n(buffer->GetBuffer(), kBlock, value);
    buffer->SetIsDirty(true);
    FFile.PutBuffer(buffer);
  }
  // The file's blocks (after the header) as their first bytes.
  std::vector<uint8_t> Blocks() {
    const std::vector<uint8_t> bytes = Contents();
    std::vector<uint8_t> blocks;
    for (size_t at = kHeader; at + kBlock <= bytes.size(); at += kBlock) {
      EXPECT_TRUE(std::all_of(bytes.begin() + long(at), bytes.begin() + long(at + kBlock),
                              [&](uint8_t b) { return b == bytes[at]; }));
      blocks.push_back(bytes[at]);
    }
    return blocks;
  }
  uint8_t FirstByte(int32_t number) {
    TBuffer* buffer = Get(number);
    const uint8_t value = buffer->GetBuffer()[0];
    FFile.PutBuffer(buffer);
    return value;
  }

  TTestOwner FOwner;
  TTestCursor FCursor;
  TTestBlockFile FFile{&FOwner};
};

TEST_F(BlockCache, ANewBlockAtTheEndIsMadeWithoutReading) {
  Open(3, false, 8);
  TFaultOSSystem faults;
  TScopedOSSystem use(faults);
  TBuffer* buffer = Get(4);
  ASSERT_NE(buffer, nullptr);
  EXPECT_EQ(buffer->GetNumber(), 4);
  EXPECT_EQ(buffer->GetUseCount(), 1);
  EXPECT_EQ(FFile.Used, 4);
  EXPECT_EQ(FFile.GetCacheHits(), 1);
  EXPECT_EQ(faults.Count(TOSCall::Read), 0);
  EXPECT_EQ(FCursor.ReadLocks, 0);
  FFile.PutBuffer(buffer);
}

TEST_F(BlockCache, ReadAheadIsOneReadWithinTheAllowanceAndTheFile) {
  Open(10, false, 8);
  EXPECT_EQ(FFile.GetReadAheadAllowance(), 2);  // max(1, 8 div 4)
  TFaultOSSystem faults;
  TScopedOSSystem use(faults);
  struct TCase {
    int32_t Number, Direction;
    std::vector<int32_t> Cached;  // blocks that the miss brings in
  };
  const TCase cases[] = {
      {1, 1, {1, 2}},   // forward: the allowance of 2 although the cursor asks 16
      {10, 1, {10}},    // the last block: nothing beyond the end of the file
      {6, -1, {5, 6}},  // backward
  };
  int64_t reads = 0;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Number);
    FFile.FreeBuffers();
    const int64_t before = FFile.GetTotalReads();
    TBuffer* buffer = Get(c.Number, true, c.Direction);
    EXPECT_EQ(buffer->GetBuffer()[0], c.Number);
    FFile.PutBuffer(buffer);
    EXPECT_EQ(faults.Count(TOSCall::Read), ++reads);
    EXPECT_EQ(FFile.GetTotalReads() - before, int64_t(c.Cached.size()) * kBlock);
    EXPECT_EQ(FFile.GetBufferCount(), int32_t(c.Cached.size()));
    for (int32_t n : c.Cached) EXPECT_EQ(FirstByte(n), n);
    EXPECT_EQ(faults.Count(TOSCall::Read), reads);  // all of them were cached by that read
  }
  // Backward from block 1 never reads before the first block.
  FFile.FreeBuffers();
  EXPECT_EQ(FirstByte(1), 1);
  FFile.FreeBuffers();
  TBuffer* first = Get(1, true, -1);
  EXPECT_EQ(first->GetBuffer()[0], 1);
  FFile.PutBuffer(first);
  EXPECT_EQ(FFile.GetBufferCount(), 1);
}

TEST_F(BlockCache, AFlushWritesEachRunOfConsecutiveBlocksOnce) {
  Open(12, false, 16);
  std::vector<uint8_t> expected = Contents();
  for (int32_t n : {9, 3, 5, 4}) {
    Change(n, uint8_t(0xA0 + n));
    std::fill_n(expected.begin() + kHeader + (n - 1) * kBlock, kBlock, uint8_t(0xA0 + n));
  }
  EXPECT_EQ(FFile.GetWriteBufferCount(), 4);
  TFaultOSSystem faults;
  TScopedOSSystem use(faults);
  EXPECT_TRUE(FFile.FlushBuffers());
  EXPECT_EQ(faults.Count(TOSCall::Write), 2);  // blocks 3 to 5, then block 9
  EXPECT_EQ(FFile.GetWrites(), 2);
  EXPECT_EQ(Contents(), expected);
  EXPECT_TRUE(FOwner.WrittenTo);
  EXPECT_FALSE(FFile.FlushBuffers());
  EXPECT_EQ(faults.Count(TOSCall::Write), 2);
}

TEST_F(BlockCache, WhatABufferLeavesOfItsBlockIsWrittenAsZeros) {
  Open(4, false, 16);
  // A first run leaves its bytes in the flush's memory.
  Change(1, 0xEE);
  Change(2, 0xEE);
  ASSERT_TRUE(FFile.FlushBuffers());
  // A buffer shorter than the block fills only its own bytes.
  TBuffer* shorter = Get(3);
  shorter->SetSize(kBlock / 2);
  std::fill_n(shorter->GetBuffer(), kBlock / 2, uint8_t(0x33));
  shorter->SetIsDirty(true);
  FFile.PutBuffer(shorter);
  ASSERT_TRUE(FFile.FlushBuffers());
  const std::vector<uint8_t> bytes = Contents();
  const std::vector<uint8_t> block3(bytes.begin() + kHeader + 2 * kBlock,
                                    bytes.begin() + kHeader + 3 * kBlock);
  EXPECT_EQ(block3, (std::vector<uint8_t>{0x33, 0x33, 0x33, 0x33, 0, 0, 0, 0}));
}

TEST_F(BlockCache, ALongRunIsWrittenIn32KiBPieces) {
  // 4096 blocks of 8 bytes fill one write; the 4100th block starts the second.
  constexpr int32_t blocks = 4100;
  Open(blocks, false, blocks + 16);
  std::vector<uint8_t> expected = Contents();
  for (int32_t n = 1; n <= blocks; ++n) {
    Change(n, 0xEE);
    std::fill_n(expected.begin() + kHeader + (n - 1) * kBlock, kBlock, uint8_t(0xEE));
  }
  TFaultOSSystem faults;
  TScopedOSSystem use(faults);
  EXPECT_TRUE(FFile.FlushBuffers());
  EXPECT_EQ(faults.Count(TOSCall::Write), 2);
  EXPECT_EQ(Contents(), expected);
}

TEST_F(BlockCache, AReleasedDirtyBlockIsQueuedOnce) {
  Open(4, false, 8);
  TBuffer* buffer = Get(2);
  buffer->IncUseCount();
  buffer->SetIsDirty(true);
  FFile.PutBuffer(buffer);
  FFile.PutBuffer(buffer);
  EXPECT_EQ(FFile.GetWriteBufferCount(), 1);
  EXPECT_TRUE(buffer->GetWriteFlag());
  FFile.PutBuffer(nullptr);
}

TEST_F(BlockCache, AReadRefreshesCleanCachedBlocksAndKeepsDirtyOnes) {
  for (bool dirty : {false, true}) {
    SCOPED_TRACE(dirty);
    FFile.CloseFile();
    Open(16, false, 16);  // read-ahead allowance 4
    if (dirty) {
      Change(11, 0xDD);
    } else {
      EXPECT_EQ(FirstByte(11), 11);
    }
    for (int32_t n = 10; n <= 13; ++n) PutAt(n, uint8_t(0x50 + n));  // another writer
    TBuffer* ten = Get(10, true, 1);                                 // reads 10 to 13
    FFile.PutBuffer(ten);
    EXPECT_EQ(FFile.GetReads(), 2);  // block 11, then 10 to 13 in one read
    EXPECT_EQ(FirstByte(10), 0x5A);
    EXPECT_EQ(FirstByte(11), dirty ? 0xDD : 0x5B);
    EXPECT_EQ(FirstByte(13), 0x5D);
  }
}

TEST_F(BlockCache, ASharedFileGrowsWhenNothingCanBeEvicted) {
  Open(10, false, 4);
  for (int32_t n = 1; n <= 4; ++n) Change(n, 0xEE);
  EXPECT_EQ(FFile.GetCapacity(), 4);
  EXPECT_EQ(FirstByte(5), 5);
  EXPECT_EQ(FFile.GetCapacity(), 4 + 64);
  EXPECT_EQ(FFile.GetBufferCount(), 5);
  EXPECT_EQ(FFile.GetWrites(), 0);
}

TEST_F(BlockCache, AnExclusiveFileFlushesToMakeRoom) {
  Open(10, true, 4);
  for (int32_t n = 1; n <= 4; ++n) Change(n, 0xEE);
  TFaultOSSystem faults;
  TScopedOSSystem use(faults);
  EXPECT_EQ(FirstByte(5), 5);
  EXPECT_EQ(faults.Count(TOSCall::Write), 1);  // the four dirty blocks in one run
  EXPECT_EQ(FFile.GetCapacity(), 4);
  EXPECT_EQ(FFile.GetBufferCount(), 4);
  EXPECT_EQ(Contents()[kHeader], 0xEE);

  FFile.FBufferAll = true;  // result tables keep every block
  for (int32_t n = 6; n <= 9; ++n) EXPECT_EQ(FirstByte(n), n);
  EXPECT_EQ(FFile.GetBufferCount(), 8);
}

// An exclusive file flushes while its owner still holds a changed block: the others are
// written, and the held one waits, queued, for the flush after it is put back.
TEST_F(BlockCache, AnExclusiveFlushLeavesAHeldBlockQueuedForTheNext) {
  Open(6, true, 8);
  Change(1, 0xA1);
  Change(3, 0xA3);
  TBuffer* held = Get(3);
  Change(4, 0xA4);
  EXPECT_TRUE(FFile.FlushBuffers());
  EXPECT_EQ(Contents()[kHeader], 0xA1);
  EXPECT_EQ(Contents()[kHeader + 2 * kBlock], 3);
  EXPECT_EQ(Contents()[kHeader + 3 * kBlock], 0xA4);
  std::fill_n(held->GetBuffer(), kBlock, 0xB3);
  held->SetIsDirty(true);
  FFile.PutBuffer(held);
  EXPECT_EQ(FFile.GetWriteBufferCount(), 1);
  EXPECT_TRUE(FFile.FlushBuffers());
  EXPECT_EQ(Contents()[kHeader + 2 * kBlock], 0xB3);
  EXPECT_FALSE(FFile.FlushBuffers());
}

// A transaction's changed blocks at the cold end stay cached while the clean ones go, coldest
// first; the search for a buffer to reuse passes each changed one once, not at every new block
// (a cache of 200 changed and 100 clean blocks read 100 new ones: 20,000 steps before).
TEST_F(BlockCache, ReuseWalksPastEachChangedBlockOnce) {
  Open(600, true, 300);
  FOwner.InTransaction = true;
  for (int32_t n = 1; n <= 200; ++n) Change(n, 0xC0);
  for (int32_t n = 201; n <= 300; ++n) FirstByte(n);
  const int64_t before = FFile.GetEvictionSteps();
  TFaultOSSystem faults;
  TScopedOSSystem use(faults);
  for (int32_t n = 301; n <= 400; ++n) EXPECT_EQ(FirstByte(n), uint8_t(n));
  EXPECT_LE(FFile.GetEvictionSteps() - before, 2 * 300);
  EXPECT_EQ(FFile.GetCapacity(), 300);
  EXPECT_EQ(faults.Count(TOSCall::Write), 0);
  // Every changed block is still cached, and the clean blocks read before went.
  const int64_t reads = faults.Count(TOSCall::Read);
  for (int32_t n = 1; n <= 200; ++n) EXPECT_EQ(FirstByte(n), 0xC0);
  EXPECT_EQ(faults.Count(TOSCall::Read), reads);
  EXPECT_EQ(FirstByte(201), 201);
  EXPECT_EQ(faults.Count(TOSCall::Read), reads + 1);
}

TEST_F(BlockCache, ATransactionNeverReachesTheFileBeforeItsEnd) {
  for (bool exclusive : {true, false}) {
    SCOPED_TRACE(exclusive);
    FFile.CloseFile();
    Open(6, exclusive, 4);
    const std::vector<uint8_t> before = Contents();
    FOwner.InTransaction = true;
    TFaultOSSystem faults;
    TScopedOSSystem use(faults);
    // Far more dirty blocks than the cache holds: changed ones and new ones at the end.
    for (int32_t n = 1; n <= 6; ++n) Change(n, 0x77);
    for (int32_t n = 7; n <= 12; ++n) Change(n, 0x78);
    FFile.AdjustBuffers();
    EXPECT_EQ(faults.Count(TOSCall::Write), 0);
    EXPECT_EQ(FFile.GetBufferCount(), 12);
    EXPECT_GE(FFile.GetCapacity(), 12);
    // The rollback drops the blocks; the file is as it was, byte for byte.
    FFile.FreeBuffers();
    FOwner.InTransaction = false;
    FFile.Used = 6;
    EXPECT_EQ(Contents(), before);
    EXPECT_EQ(FirstByte(3), 3);
  }
}

// What the cache knows of the stored bytes of blocks 1 and up from First, Count of them; empty
// when it does not know every one.
std::vector<uint8_t> KnownBlocks(const TBufferedFile& file, int32_t first, int32_t count) {
  std::vector<uint8_t> bytes(static_cast<size_t>(count * kBlock));
  if (!file.CopyKnownBytes(kHeader + int64_t{first - 1} * kBlock, bytes.data(),
                           static_cast<int64_t>(bytes.size()))) {
    return {};
  }
  return bytes;
}

std::vector<uint8_t> Filled(std::initializer_list<uint8_t> values) {
  std::vector<uint8_t> bytes;
  for (uint8_t value : values) bytes.insert(bytes.end(), kBlock, value);
  return bytes;
}

TEST_F(BlockCache, TheStoredBytesOfCachedBlocksAreKnownAsLastReadOrWritten) {
  FFile.CloseFile();
  FOwner.KeepsStoredBytes = true;
  Open(12, false, 4);
  EXPECT_EQ(FirstByte(2), 2);
  EXPECT_EQ(FirstByte(3), 3);
  EXPECT_EQ(KnownBlocks(FFile, 2, 2), Filled({2, 3}));
  EXPECT_TRUE(KnownBlocks(FFile, 1, 1).empty());
  // A change is known once it is written, not before.
  Change(2, 0x55);
  EXPECT_EQ(KnownBlocks(FFile, 2, 1), Filled({2}));
  FFile.FlushBuffers();
  EXPECT_EQ(KnownBlocks(FFile, 2, 2), Filled({0x55, 3}));
  // Blocks that leave the cache are no longer known; their slots serve the blocks read next.
  for (int32_t n = 5; n <= 12; ++n) FirstByte(n);
  EXPECT_TRUE(KnownBlocks(FFile, 2, 1).empty());
  EXPECT_TRUE(KnownBlocks(FFile, 3, 1).empty());
  EXPECT_EQ(KnownBlocks(FFile, 11, 2), Filled({11, 12}));
  // A block changed by another writer and read again is known as read.
  PutAt(12, 0x66);
  FFile.FreeBuffers();
  EXPECT_TRUE(KnownBlocks(FFile, 11, 1).empty());
  EXPECT_EQ(FirstByte(12), 0x66);
  EXPECT_EQ(KnownBlocks(FFile, 12, 1), Filled({0x66}));
  // The store outlives the drop: the slots that the blocks read again take hold their bytes,
  // not what the slots held before.
  EXPECT_EQ(FirstByte(10), 10);
  EXPECT_EQ(FirstByte(11), 11);
  EXPECT_EQ(KnownBlocks(FFile, 10, 3), Filled({10, 11, 0x66}));
  // A block made at the end had no stored bytes: its first write is not kept, the next one is.
  Change(13, 0x21);
  FFile.FlushBuffers();
  EXPECT_TRUE(KnownBlocks(FFile, 13, 1).empty());
  Change(13, 0x22);
  FFile.FlushBuffers();
  EXPECT_EQ(KnownBlocks(FFile, 12, 2), Filled({0x66, 0x22}));
}

TEST_F(BlockCache, ATransactionKnowsTheStoredBytesOfItsBufferSizeAtMost) {
  FFile.CloseFile();
  FOwner.KeepsStoredBytes = true;
  Open(6, false, 8);
  TDataEngine& engine = DataEngine();
  const int32_t saved = engine.FTransactionBufferSize;
  engine.FTransactionBufferSize = 2 * kBlock;
  FOwner.InTransaction = true;
  for (int32_t n = 1; n <= 4; ++n) FirstByte(n);
  EXPECT_EQ(KnownBlocks(FFile, 1, 2), Filled({1, 2}));
  EXPECT_TRUE(KnownBlocks(FFile, 3, 1).empty());
  engine.FTransactionBufferSize = saved;
  FOwner.InTransaction = false;
  // Without a journal nothing is kept.
  FFile.FreeBuffers();
  FOwner.KeepsStoredBytes = false;
  EXPECT_EQ(FirstByte(5), 5);
  EXPECT_TRUE(KnownBlocks(FFile, 5, 1).empty());
}

TEST_F(BlockCache, AdjustingShedsTheColdestCleanBlocksAndKeepsHeldAndDirtyOnes) {
  for (bool exclusive : {false, true}) {
    SCOPED_TRACE(exclusive);
    FFile.CloseFile();
    Open(20, exclusive, 4);
    // A transaction grows the cache to twelve blocks; its commit writes them.
    FOwner.InTransaction = true;
    for (int32_t n = 1; n <= 12; ++n) Change(n, 0x70);
    FOwner.InTransaction = false;
    EXPECT_TRUE(FFile.FlushBuffers());
    EXPECT_EQ(FFile.GetBufferCount(), 12);
    // Most recent first: 7, dirty 5, held 2, then 12 down to 1.
    TBuffer* held = Get(2);
    Change(5, 0x71);
    EXPECT_EQ(FirstByte(7), 0x70);

    TFaultOSSystem faults;
    TScopedOSSystem use(faults);
    FFile.AdjustBuffers();
    EXPECT_EQ(FFile.GetBufferCount(), 4);
    EXPECT_EQ(FFile.GetCapacity(), 4);
    // The dirty block stays unwritten; the ones kept are read without the file.
    EXPECT_EQ(faults.Count(TOSCall::Write), 0);
    for (int32_t n : {7, 5, 12}) EXPECT_EQ(FirstByte(n), n == 5 ? 0x71 : 0x70);
    EXPECT_EQ(faults.Count(TOSCall::Read), 0);
    EXPECT_EQ(FirstByte(11), 0x70);
    EXPECT_EQ(faults.Count(TOSCall::Read), 1);
    FFile.PutBuffer(held);

    // Only dirty blocks left: an exclusive file writes them to make room, a shared one keeps
    // them.
    for (int32_t n : {2, 11, 12}) Change(n, 0x72);
    FFile.Capacity = 1;
    FFile.AdjustBuffers();
    EXPECT_EQ(FFile.GetBufferCount(), exclusive ? 1 : 4);
    EXPECT_EQ(faults.Count(TOSCall::Write), exclusive ? 3 : 0);  // 2, 5, then 11 and 12
    EXPECT_EQ(Contents()[kHeader + 4 * kBlock], exclusive ? 0x71 : 0x70);
  }
}

TEST_F(BlockCache, AMissAsksTheCursorWhetherTheTableChanged) {
  Open(4, false, 8);
  FCursor.Changed = true;
  TBuffer* buffer = reinterpret_cast<TBuffer*>(1);
  EXPECT_FALSE(FFile.GetBuffer(&FCursor, 0, 2, false, 0, buffer));
  EXPECT_EQ(buffer, nullptr);
  EXPECT_EQ(FCursor.ReadLocks, 1);
  FCursor.Strict = true;  // the session already locked for the whole operation
  EXPECT_EQ(FirstByte(2), 2);
  EXPECT_EQ(FCursor.ReadLocks, 1);
  FCursor.Strict = false;
  EXPECT_EQ(FirstByte(2), 2);  // a hit asks nothing
  EXPECT_EQ(FCursor.ReadLocks, 1);
}

TEST_F(BlockCache, CorruptionAndShortReads) {
  Open(4, false, 8);
  TBuffer* buffer = nullptr;
  std::string table;
  EXPECT_EQ(RaisedCode([&] { FFile.GetBuffer(&FCursor, 0, 0, false, 0, buffer); }, &table),
            NORVIK_FILECORRUPT);
  EXPECT_EQ(table, "Blocks");
  // The header claims blocks that the file does not hold.
  FFile.Used = 6;
  EXPECT_EQ(RaisedCode([&] { FFile.GetBuffer(&FCursor, 0, 5, false, 0, buffer); }), NORVIK_READERR);
  // A read-ahead past the end of the file is short; it is accepted only for a table that is
  // exclusive or in a transaction and has been written to.
  EXPECT_EQ(RaisedCode([&] { FFile.GetBuffer(&FCursor, 0, 4, true, 1, buffer); }), NORVIK_READERR);
  FOwner.InTransaction = true;
  FOwner.WrittenTo = true;
  EXPECT_EQ(FirstByte(4), 4);
  EXPECT_EQ(RaisedCode([&] { FFile.GetBuffer(&FCursor, 0, 6, false, 0, buffer); }),
            NORVIK_FILECORRUPT);
}

TEST_F(BlockCache, AFailedFlushKeepsItsBlocksDirtyAndQueued) {
  Open(6, false, 8);
  Change(2, 0x22);
  Change(5, 0x55);
  {
    TFaultOSSystem faults;
    faults.FailAfter(TOSCall::Write, 0, ENOSPC, 1);
    TScopedOSSystem use(faults);
    EXPECT_EQ(RaisedCode([&] { FFile.FlushBuffers(); }), NORVIK_WRITEERR);
  }
  EXPECT_EQ(FFile.GetWriteBufferCount(), 2);
  EXPECT_TRUE(FFile.FlushBuffers());
  const std::vector<uint8_t> bytes = Contents();
  EXPECT_EQ(bytes[kHeader + 1 * kBlock], 0x22);
  EXPECT_EQ(bytes[kHeader + 4 * kBlock], 0x55);
}

// Inside a transaction a file that keeps its appends aside caches none of them; the flush
// writes them first, in one run, and a block cached from there and changed after them.
TEST_F(BlockCache, BlocksAppendedInATransactionWaitAsideAndAreWrittenFirst) {
  Open(4, false, 8);
  FFile.Aside = true;
  FOwner.InTransaction = true;
  for (int32_t n = 5; n <= 12; ++n) Append(uint8_t(0x50 + n));
  EXPECT_EQ(FFile.Used, 12);
  EXPECT_EQ(FFile.GetBufferCount(), 0);
  EXPECT_EQ(FFile.GetWriteBufferCount(), 0);
  EXPECT_EQ(Blocks(), (std::vector<uint8_t>{1, 2, 3, 4}));
  TFaultOSSystem faults;
  TScopedOSSystem use(faults);
  // A read ahead stops at the last block the file holds; a block aside comes from there.
  FCursor.Wanted = 16;
  TBuffer* third = Get(3, true, 1);
  EXPECT_EQ(third->GetBuffer()[0], 3);
  FFile.PutBuffer(third);
  EXPECT_EQ(FFile.GetTotalReads(), 2 * kBlock);
  EXPECT_EQ(FirstByte(7), 0x57);
  Change(7, 0x77);
  EXPECT_EQ(faults.Count(TOSCall::Read), 1);
  EXPECT_TRUE(FFile.FlushBuffers());
  // Blocks 5 to 12 in one write, then block 7 again.
  EXPECT_EQ(faults.Count(TOSCall::Write), 2);
  EXPECT_EQ(Blocks(),
            (std::vector<uint8_t>{1, 2, 3, 4, 0x55, 0x56, 0x77, 0x58, 0x59, 0x5A, 0x5B, 0x5C}));
  // Written, they are the file's: the next flush writes nothing.
  EXPECT_FALSE(FFile.FlushBuffers());
  EXPECT_EQ(FirstByte(12), 0x5C);
}

// What takes the cache's own way: a file or a moment that keeps nothing aside, a second new
// block while one is lent, a lent block put back unchanged, and a block that does not follow
// the blocks aside. Whatever way each took, the flush writes every changed one.
TEST_F(BlockCache, AppendsThatCannotWaitAsideAreCached) {
  struct TCase {
    const char* Name;
    bool Aside, InTransaction, Exclusive;
    int32_t Cached;
  };
  const TCase cases[] = {
      {"no transaction", true, false, false, 1},
      {"exclusive file", true, true, true, 1},
      {"a file that keeps none aside", false, true, false, 1},
      {"aside", true, true, false, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    FFile.CloseFile();
    Open(2, c.Exclusive, 8);
    FFile.Aside = c.Aside;
    FOwner.InTransaction = c.InTransaction;
    Append(0x33);
    EXPECT_EQ(FFile.GetBufferCount(), c.Cached);
  }
  // Block 3 waits aside; 4 is lent, and 5, asked for meanwhile, is cached; 6 is lent and goes
  // back unchanged.
  TBuffer* lent = Get(4);
  TBuffer* second = Get(5);
  EXPECT_EQ(FFile.GetBufferCount(), 1);
  std::fill_n(second->GetBuffer(), kBlock, uint8_t(0x55));
  second->SetIsDirty(true);
  FFile.PutBuffer(second);
  std::fill_n(lent->GetBuffer(), kBlock, uint8_t(0x44));
  lent->SetIsDirty(true);
  FFile.PutBuffer(lent);
  TBuffer* unchanged = Get(6);
  FFile.PutBuffer(unchanged);
  EXPECT_EQ(FFile.GetBufferCount(), 2);
  // Block 7 does not follow the blocks aside (3 and 4).
  Append(0x77);
  EXPECT_EQ(FFile.GetBufferCount(), 3);
  EXPECT_TRUE(FFile.FlushBuffers());
  EXPECT_EQ(Blocks(), (std::vector<uint8_t>{1, 2, 0x33, 0x44, 0x55, 0, 0x77}));
}

// A dropped cache (a rolled-back transaction) drops the blocks aside, and a lent block held
// then is freed when put back; a failed write keeps them waiting; a flush rolled back by its
// journal queues them again.
TEST_F(BlockCache, BlocksAsideFollowTheFlushesAndTheDrops) {
  Open(2, false, 8);
  FFile.Aside = true;
  FOwner.InTransaction = true;
  Append(0x33);
  TBuffer* lent = Get(4);
  FFile.FreeBuffers();
  FFile.PutBuffer(lent);
  FFile.Used = 2;
  EXPECT_FALSE(FFile.FlushBuffers());
  EXPECT_EQ(Blocks(), (std::vector<uint8_t>{1, 2}));

  Append(0x33);
  Append(0x44);
  {
    TFaultOSSystem faults;
    faults.FailAfter(TOSCall::Write, 0, ENOSPC, 1);
    TScopedOSSystem use(faults);
    EXPECT_EQ(RaisedCode([&] { FFile.FlushBuffers(); }), NORVIK_WRITEERR);
  }
  EXPECT_EQ(Blocks(), (std::vector<uint8_t>{1, 2}));
  EXPECT_TRUE(FFile.FlushBuffers());
  EXPECT_EQ(Blocks(), (std::vector<uint8_t>{1, 2, 0x33, 0x44}));
  // The journal takes the file back to two blocks; the blocks wait to be written again.
  {
    std::vector<uint8_t> bytes = Contents();
    bytes.resize(kHeader + 2 * kBlock);
    std::ofstream(Name("blocks.dat"), std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }
  FFile.RequeueJournaled();
  EXPECT_TRUE(FFile.FlushBuffers());
  EXPECT_EQ(Blocks(), (std::vector<uint8_t>{1, 2, 0x33, 0x44}));
}

// A transaction that appends more than its buffer size has the blocks aside written early.
TEST_F(BlockCache, BlocksAsideAreWrittenEarlyPastTheTransactionsBufferSize) {
  Open(1, false, 8);
  FFile.Aside = true;
  FOwner.InTransaction = true;
  FOwner.EarlyWrites = true;
  TDataEngine& engine = DataEngine();
  const int32_t saved = engine.FTransactionBufferSize;
  engine.FTransactionBufferSize = 4 * kBlock;
  for (int32_t n = 2; n <= 7; ++n) Append(uint8_t(n));
  engine.FTransactionBufferSize = saved;
  EXPECT_EQ(FOwner.EarlyWritten, 1);
  EXPECT_EQ(Blocks(), (std::vector<uint8_t>{1, 2, 3, 4, 5}));
  EXPECT_TRUE(FFile.FlushBuffers());
  EXPECT_EQ(Blocks(), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7}));
}

TEST(BlockCacheCapacity, FromTheEnginesLimits) {
  EXPECT_EQ(TBufferedFile::CapacityFor(32768, 8192, 100, 28), 256);  // 32768 div 128
  EXPECT_EQ(TBufferedFile::CapacityFor(32768, 100, 100, 28), 100);   // the count is smaller
  EXPECT_EQ(TBufferedFile::CapacityFor(32768, 8192, 65536, 28), 1);  // never below one
  EXPECT_EQ(TBufferedFile::CapacityFor(32768, 8192, 0, 28), 8192);   // no block size yet
}

}  // namespace
}  // namespace norvik

namespace norvik {
namespace {

TEST_F(BlockCache, TheReadWindowServesLaterMissesUntilTheTableChanges) {
  Open(12, false, 8);  // the cache takes 2 blocks of a read ahead
  FOwner.Viewable = true;
  FCursor.Wanted = 16;
  FCursor.Window = 6;
  TFaultOSSystem faults;
  TScopedOSSystem use(faults);
  TBuffer* first = Get(1, true, 1);
  EXPECT_EQ(first->GetBuffer()[0], 1);
  FFile.PutBuffer(first);
  EXPECT_EQ(faults.Count(TOSCall::Read), 1);
  EXPECT_EQ(FFile.GetTotalReads(), 6 * kBlock);  // blocks 1 to 6, of which 2 are cached
  EXPECT_EQ(FFile.GetBufferCount(), 2);
  const int locks = FCursor.ReadLocks;

  // Blocks 3 to 6 come from the window: no read, no lock.
  for (int32_t n = 3; n <= 4; ++n) EXPECT_EQ(FirstByte(n), n);
  EXPECT_EQ(faults.Count(TOSCall::Read), 1);
  EXPECT_EQ(FCursor.ReadLocks, locks);

  // This file's own writes reach the window: block 5 changed, written and evicted reads back
  // as written.
  Change(5, 50);
  EXPECT_TRUE(FFile.FlushBuffers());
  FFile.Capacity = 1;
  FFile.AdjustBuffers();
  EXPECT_EQ(FirstByte(5), 50);
  EXPECT_EQ(faults.Count(TOSCall::Read), 1);

  // Another writer moves the stored mark: the miss reads the file under the lock.
  PutAt(6, 66);
  FOwner.Mark[0] = 9;
  EXPECT_EQ(FirstByte(6), 66);
  EXPECT_EQ(faults.Count(TOSCall::Read), 2);
  EXPECT_EQ(FCursor.ReadLocks, locks + 1);

  // Dropping the cache drops the window.
  TBuffer* buffer = Get(7, true, 1);
  FFile.PutBuffer(buffer);
  const int reads = faults.Count(TOSCall::Read);
  FFile.FreeBuffers();
  EXPECT_EQ(FirstByte(8), 8);
  EXPECT_EQ(faults.Count(TOSCall::Read), reads + 1);
}

TEST_F(BlockCache, AReadFromTheWindowIntoABufferLeavesTheCacheAndFollowsItsBlocksAndTheMark) {
  Open(12, false, 8);  // the cache takes 2 blocks of a read ahead
  FOwner.Viewable = true;
  FCursor.Wanted = 16;
  FCursor.Window = 6;
  TFaultOSSystem faults;
  TScopedOSSystem use(faults);
  TBuffer copy(&FFile);
  // Nothing read yet: no window to copy from.
  EXPECT_FALSE(FFile.ReadFromWindowInto(3, copy));
  FFile.PutBuffer(Get(1, true, 1));  // blocks 1 to 6 read, 1 and 2 cached
  ASSERT_EQ(FFile.GetBufferCount(), 2);

  // A block of the window that the cache lacks is copied without a read and left uncached.
  ASSERT_TRUE(FFile.ReadFromWindowInto(4, copy));
  EXPECT_EQ(copy.GetNumber(), 4);
  EXPECT_EQ(copy.GetBuffer()[0], 4);
  EXPECT_FALSE(copy.GetIsDirty());
  EXPECT_EQ(FFile.GetBufferCount(), 2);
  EXPECT_EQ(faults.Count(TOSCall::Read), 1);

  // A cached block (perhaps changed and not yet written) is the cache's to give, and blocks
  // outside the window or the file are not copied.
  Change(2, 20);
  for (const int32_t number : {2, 7, 0, 13}) EXPECT_FALSE(FFile.ReadFromWindowInto(number, copy));
  // A buffer of another size is not filled.
  TBuffer other(nullptr);
  other.SetSize(kBlock * 2);
  EXPECT_FALSE(FFile.ReadFromWindowInto(5, other));

  // Another writer moves the stored mark: the window is gone.
  FOwner.Mark[0] = 9;
  EXPECT_FALSE(FFile.ReadFromWindowInto(5, copy));
  FOwner.Mark[0] = 1;
  EXPECT_FALSE(FFile.ReadFromWindowInto(5, copy));
  EXPECT_EQ(faults.Count(TOSCall::Read), 1);
}

TEST_F(BlockCache, WithoutAViewOfTheMarkNoWindowIsKept) {
  Open(12, false, 8);
  FCursor.Window = 6;
  TFaultOSSystem faults;
  TScopedOSSystem use(faults);
  FFile.PutBuffer(Get(1, true, 1));
  EXPECT_EQ(FFile.GetTotalReads(), 2 * kBlock);  // the cache's read-ahead alone
  EXPECT_EQ(FirstByte(4), 4);
  EXPECT_EQ(faults.Count(TOSCall::Read), 2);
}

TEST_F(BlockCache, CopiesOfTheBlocksReadServeLaterMissesUntilTheBlockOrTheFileChanges) {
  Open(12, false, 2);
  FCursor.Wanted = 1;
  TFaultOSSystem faults;
  TScopedOSSystem use(faults);
  FFile.StartStash();
  for (int32_t n = 1; n <= 6; ++n) EXPECT_EQ(FirstByte(n), n);
  FFile.StopStash();
  EXPECT_EQ(FFile.GetStashCount(), 6u);
  EXPECT_EQ(FirstByte(7), 7);  // read after the copying stopped: not copied
  ASSERT_EQ(faults.Count(TOSCall::Read), 7);

  // The cache kept two of them; the others come from the copies, under the miss's lock.
  const int locks = FCursor.ReadLocks;
  for (int32_t n = 1; n <= 6; ++n) EXPECT_EQ(FirstByte(n), n);
  EXPECT_EQ(faults.Count(TOSCall::Read), 7);
  EXPECT_GT(FCursor.ReadLocks, locks);
  EXPECT_EQ(FirstByte(7), 7);
  EXPECT_EQ(faults.Count(TOSCall::Read), 8);

  // A miss that finds the table changed takes no copy.
  FCursor.Changed = true;
  TBuffer* buffer = nullptr;
  EXPECT_FALSE(FFile.GetBuffer(&FCursor, 0, 1, false, 0, buffer));
  FCursor.Changed = false;

  // A block changed here reads as changed once it left the cache, not as its copy.
  Change(3, 30);
  EXPECT_TRUE(FFile.FlushBuffers());
  for (int32_t n = 1; n <= 2; ++n) EXPECT_EQ(FirstByte(n), n);
  EXPECT_EQ(FirstByte(3), 30);

  // Dropping the cache (as another writer's change does) drops the copies.
  PutAt(4, 44);
  FFile.FreeBuffers();
  EXPECT_EQ(FFile.GetStashCount(), 0u);
  const int reads = faults.Count(TOSCall::Read);
  EXPECT_EQ(FirstByte(4), 44);
  EXPECT_EQ(faults.Count(TOSCall::Read), reads + 1);
}

TEST_F(BlockCache, BlocksCopiedOutOfTheReadWindowAreKeptToo) {
  Open(12, false, 8);  // the cache takes 2 blocks of a read ahead
  FOwner.Viewable = true;
  FCursor.Wanted = 2;
  FCursor.Window = 6;
  TFaultOSSystem faults;
  TScopedOSSystem use(faults);
  FFile.StartStash();
  FFile.PutBuffer(Get(1, true, 1));  // blocks 1 to 6 read, 1 and 2 cached
  TBuffer copy(&FFile);
  ASSERT_TRUE(FFile.ReadFromWindowInto(4, copy));
  FFile.StopStash();
  FFile.PutBuffer(Get(9, true, 1));  // another window
  FFile.Capacity = 1;
  FFile.AdjustBuffers();
  const int reads = faults.Count(TOSCall::Read);
  EXPECT_EQ(FirstByte(4), 4);
  EXPECT_EQ(FirstByte(2), 2);
  EXPECT_EQ(faults.Count(TOSCall::Read), reads);
  // A block of the window that was not copied goes to the file.
  EXPECT_EQ(FirstByte(5), 5);
  EXPECT_EQ(faults.Count(TOSCall::Read), reads + 1);
  FFile.DropStash();
  EXPECT_EQ(FFile.GetStashCount(), 0u);
}

// Every kind of table block sets each byte of its block when it is written, whatever the
// memory held before, so a flush needs to zero nothing of them.
class BlockKinds : public testing::TTestDirectory {};

TEST_F(BlockKinds, EachKindSetsEveryByteOfItsBlock) {
  for (const std::string password : {"", "secret"}) {
    SCOPED_TRACE(password);
    testing::TTestTable t(Path(), password.empty() ? "Plain" : "Secret");
    t.Create({testing::MakeField(1, "Count", TYPE_INT32),
              testing::MakeField(2, "Memo", TYPE_BLOB, SUBTYPE_MEMO)},
             1024, 512, password);
    std::unique_ptr<TBuffer> record = t.Data.CreateBuffer();
    record->Initialize(0);
    std::fill_n(record->GetBuffer(), record->GetSize(), uint8_t(0x21));
    std::unique_ptr<TBuffer> emptyPage = t.Index.CreateBuffer();
    emptyPage->Initialize(0);
    std::unique_ptr<TBuffer> leaf = t.Index.CreateBuffer();
    leaf->Initialize(0);
    auto& page = static_cast<TPage&>(*leaf);
    page.SetPageType(BOTH_NODE);
    const std::vector<uint8_t> key(page.GetKeyParams().KeySize, 0x41);
    int32_t k = 0;
    page.InsertKey(key.data(), k);
    page.SetRecordNumber(k, 7);
    page.CalculateCompressedSize(k, true, false);
    std::unique_ptr<TBuffer> block = t.Blob.CreateBuffer();
    block->Initialize(0);
    static_cast<TBlock&>(*block).SetLength(3);
    std::fill_n(block->GetBuffer(), 3, uint8_t(0x62));
    const struct {
      const char* Kind;
      TBuffer* Buffer;
      int32_t BlockSize;
    } kinds[] = {{"record", record.get(), t.Data.GetIOBlockSize()},
                 {"empty page", emptyPage.get(), t.Index.GetIOBlockSize()},
                 {"leaf page", leaf.get(), t.Index.GetIOBlockSize()},
                 {"BLOB block", block.get(), t.Blob.GetIOBlockSize()}};
    for (const auto& kind : kinds) {
      SCOPED_TRACE(kind.Kind);
      EXPECT_EQ(kind.Buffer->FilledBytes(), kind.BlockSize);
      std::vector<uint8_t> ones(static_cast<size_t>(kind.BlockSize), 0xFF);
      std::vector<uint8_t> zeros(static_cast<size_t>(kind.BlockSize), 0x00);
      kind.Buffer->Write(ones.data());
      kind.Buffer->Write(zeros.data());
      EXPECT_EQ(ones, zeros);
    }
    t.Close();
  }
}

}  // namespace
}  // namespace norvik

namespace norvik {
namespace {

// Every write that reaches the system, as (offset, count).
class TWriteLog : public TFaultOSSystem {
 public:
  ssize_t PWrite(int fd, const void* buffer, size_t count, off_t offset) override {
    Writes.emplace_back(offset, static_cast<int64_t>(count));
    return TFaultOSSystem::PWrite(fd, buffer, count, offset);
  }
  std::vector<std::pair<int64_t, int64_t>> Writes;
};

// Blocks of two sectors after a header of one, whose stored bytes the cache keeps.
class NarrowedWrites : public testing::TTestDirectory {
 protected:
  static constexpr int32_t kSector = 512;
  static constexpr int32_t kPage = 2 * kSector;

  void SetUp() override {
    TTestDirectory::SetUp();
    FFile.BlockSize = kPage;
    FFile.HeaderSize = kSector;
    FOwner.KeepsStoredBytes = true;
    // Block N holds the byte N throughout.
    FStored.assign(kSector, 'H');
    for (int32_t n = 1; n <= 4; ++n) FStored.insert(FStored.end(), kPage, uint8_t(n));
    std::ofstream(Name("pages.dat"), std::ios::binary)
        .write(reinterpret_cast<const char*>(FStored.data()), std::streamsize(FStored.size()));
    FFile.FFileName = Name("pages.dat");
    FFile.OpenFile();
    FFile.Used = 4;
    FFile.Capacity = 16;
    FFile.InitializeBuffers();
  }
  void TearDown() override {
    FFile.CloseFile();
    TTestDirectory::TearDown();
  }

  // Sets Count bytes of block Number from byte At to Value (the block read first), leaves it
  // dirty and puts it back; Count 0 changes nothing but still leaves it dirty.
  void Change(int32_t number, int32_t at, int32_t count, uint8_t value) {
    TBuffer* buffer = nullptr;
    ASSERT_TRUE(FFile.GetBuffer(&FCursor, 0, number, false, 0, buffer));
    std::fill_n(buffer->GetBuffer() + at, count, value);
    buffer->SetIsDirty(true);
    FFile.PutBuffer(buffer);
    if (number <= 4) {
      std::fill_n(FStored.begin() + kSector + (number - 1) * kPage + at, count, value);
    } else {
      FStored.resize(static_cast<size_t>(kSector + number * kPage), 0);
      std::fill_n(FStored.begin() + kSector + (number - 1) * kPage + at, count, value);
    }
  }
  void ReadAll() {
    for (int32_t n = 1; n <= 4; ++n) Change(n, 0, 0, 0);
    FFile.FlushBuffers();
  }
  std::vector<uint8_t> Contents() {
    std::ifstream in(Name("pages.dat"), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  static int64_t Page(int32_t number) { return kSector + int64_t{number - 1} * kPage; }

  TTestOwner FOwner;
  TTestBlockFile FFile{&FOwner};
  TTestCursor FCursor;
  std::vector<uint8_t> FStored;
};

TEST_F(NarrowedWrites, OnlyTheSectorsThatDifferFromTheStoredBytesAreWritten) {
  using TRanges = std::vector<std::pair<int64_t, int64_t>>;
  struct TCase {
    const char* Name;
    std::function<void()> Changes;
    TRanges Expected;
  };
  const std::vector<TCase> cases = {
      {"one byte of a page's second sector",
       [this] { Change(2, kSector + 7, 1, 0xA1); },
       {{Page(2) + kSector, kSector}}},
      {"both ends of a run of pages, the page between unchanged",
       [this] {
         Change(1, kSector, 1, 0xB1);
         Change(2, 0, 0, 0);
         Change(3, 10, 1, 0xB3);
       },
       {{Page(1) + kSector, kSector + kPage + kSector}}},
      {"bytes across a sector boundary", [this] { Change(4, 500, 24, 0xC4); }, {{Page(4), kPage}}},
      {"a dirty page as it is stored", [this] { Change(3, 0, 0, 0); }, {}},
      {"a new page, whose stored bytes are not known",
       [this] {
         Change(4, 0, 1, 0xD4);
         Change(5, kSector, 1, 0xD5);
       },
       {{Page(4), 2 * kPage}}},
  };
  for (const TCase& item : cases) {
    SCOPED_TRACE(item.Name);
    ReadAll();
    item.Changes();
    TRanges foreseen;
    FFile.CollectWriteRanges(foreseen);
    EXPECT_EQ(foreseen, item.Expected);
    TWriteLog log;
    {
      TScopedOSSystem use(log);
      FFile.FlushBuffers();
    }
    EXPECT_EQ(log.Writes, item.Expected);
    EXPECT_EQ(Contents(), FStored);
    // What was written is known as stored (a new page's first write is not kept).
    std::vector<uint8_t> known(4 * kPage);
    ASSERT_TRUE(FFile.CopyKnownBytes(kSector, known.data(), static_cast<int64_t>(known.size())));
    EXPECT_TRUE(std::equal(known.begin(), known.end(), FStored.begin() + kSector));
  }
}

TEST_F(NarrowedWrites, KnownBytesAreCopiedForPartsOfPages) {
  ReadAll();
  std::vector<uint8_t> part(kPage);
  ASSERT_TRUE(FFile.CopyKnownBytes(Page(2) + 100, part.data(), kPage));
  EXPECT_TRUE(
      std::all_of(part.begin(), part.begin() + kPage - 100, [](uint8_t b) { return b == 2; }));
  EXPECT_TRUE(
      std::all_of(part.begin() + kPage - 100, part.end(), [](uint8_t b) { return b == 3; }));
  // Past the pages the cache knows, nothing is known.
  EXPECT_FALSE(FFile.CopyKnownBytes(Page(4) + 100, part.data(), kPage));
}

}  // namespace
}  // namespace norvik

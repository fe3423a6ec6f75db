// TBufferedFile: a table file read and written in fixed-size blocks through a block cache of
// its own (data file records, index file pages, BLOB file blocks).
//
// Block N (from 1) starts at GetHeaderSize() + (N - 1) * GetIOBlockSize(). The file classes
// supply the layout, the header and the sizes through the virtual operations below; the cache
// supplies lookup (the most recent few buffers, then a hash of all of them by block number),
// recency order, eviction, read-ahead and write-back:
//
//   - GetBuffer returns a block held for the caller (PutBuffer releases it). A miss reads the
//     block, and with read-ahead the following (or preceding) blocks, in one read, never past
//     the blocks that exist; when none follow it, the blocks that the cursor visits next
//     elsewhere in the file (a walk in index order), one read each, under the miss's lock.
//   - The raw bytes of the last read with read-ahead stay in memory as the read window (at most
//     64 KiB), which may reach beyond the blocks that the cache took. A later miss inside the
//     window takes its blocks from there without a lock or a read, as long as the stored
//     change mark of the table (the data header's stamp, seen through the owner's view of it)
//     is the one seen before the read: any write of another process or table object moves it,
//     and the miss then goes to the file. This object's own writes and cuts are copied into
//     the window; dropping the cache drops it.
//   - Between StartStash and StopStash every block read is also copied aside (TBlockStash): a
//     statement that reads records and then goes back to each of them to write it finds them
//     there when the cache could not keep them (see StartStash).
//   - Changed blocks are queued when released and written by FlushBuffers, each run of
//     consecutive block numbers with one write (of at most 32 KiB). Where the stored bytes of
//     a run's blocks are known (a journaled table keeps them), the write is narrowed to the
//     512-byte sectors that differ from them, and a run that changed nothing is not written;
//     a small flush gives its journal the same narrowed ranges.
//   - Inside a transaction, a file whose AppendsAside() (the data file) keeps the blocks it
//     appends out of the cache (buffered_file_appends.cpp): the buffer of a new block is lent
//     to its writer and, once put back changed, its stored bytes join the blocks appended
//     before it. A flush writes them first, in the same runs; a miss of one of them caches it
//     from there, and no read of the file reaches for them. A bulk insert then costs no cached
//     buffer a record, and a flush no buffer a record.
//   - The cache holds CalculateCapacity() buffers. A shared file evicts only clean, unheld
//     buffers and only while it keeps more than the write list plus the read-ahead allowance;
//     otherwise it grows by GetBufferExpand(). An exclusive file flushes to make room instead
//     of growing, unless FBufferAll is set (then it never evicts) or its blocks are still
//     fewer than FKeepBytes.
//   - While the owning table has a transaction open, a full cache whose changed blocks are at
//     least half of it and take at least the engine's FTransactionBufferSize bytes of memory
//     (GetBufferMemory each; so that a transaction keeps its hot blocks in memory up to that
//     size, whatever the cache size) asks the table to write them early
//     (TBufferedFileOwner::WriteEarly):
//     the table's journal keeps what they overwrite, so a rollback still takes them back, and
//     the cache stays within its capacity. When the table can't (no journal, an in-memory or
//     temporary table), the cache grows instead (exclusive files too), and the rollback's
//     FreeBuffers leaves the file exactly as it was.
//
// The cache belongs to one table object and has no lock of its own; each disk transfer holds
// the shared file's section across its seek and transfer.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/library/scratch_bytes.h"
#include "engine/storage/block_buffer.h"
#include "engine/storage/block_map.h"
#include "engine/storage/block_stash.h"
#include "engine/storage/engine_file.h"

namespace norvik {

class TBufferPool;
class TBufferedFileOwner;
class TCacheCursor;
class TTableJournal;

class TBufferedFile : public TEngineFile {
 public:
  // The owner gives the transaction state, forced flushes and the names for messages.
  explicit TBufferedFile(TBufferedFileOwner* dataTable);
  ~TBufferedFile() override;

  // Opens the file unless it is open; closing frees every buffer first.
  void OpenFile() override;
  void CloseFile() override;
  void CreateFile() override;

  // --- Supplied by the file classes --------------------------------------------------------

  virtual std::unique_ptr<TBuffer> CreateBuffer() = 0;
  // Raises the file's corruption error (8962, 8965 or 8963).
  [[noreturn]] virtual void CorruptError() = 0;
  // Raises 9479 when the file may not grow by another block.
  virtual void CheckMaxBuffers() = 0;
  // Counts one more block as used (a new block was added at the end).
  virtual void IncNextBuffer() = 0;
  virtual int32_t CalculateCapacity() = 0;
  virtual int32_t CalculateReadAhead() = 0;
  virtual int32_t GetIOBlockSize() = 0;
  virtual int32_t GetBufferSize() = 0;
  virtual int64_t GetHeaderSize() = 0;
  virtual int32_t GetIOBlocksUsed() = 0;
  virtual int32_t GetLastUpdateStamp() = 0;
  // Buffers at the head of the recency chain looked at before the lookup by block number.
  virtual int32_t GetMRUBuffers() = 0;
  // Capacity added when nothing can be evicted.
  virtual int32_t GetBufferExpand() = 0;
  // The memory that one cached block takes: its bytes, its buffer object and its entries in
  // the cache's lists. A transaction's changed blocks are counted with it.
  virtual int32_t GetBufferMemory();
  // Blocks to read on a miss with read-ahead (1 here).
  virtual int32_t GetReadAheadBuffers(TCacheCursor* cursor, int32_t direction);
  // Blocks, at most Maximum, that are about to be read after block Number without being
  // adjacent to it, into Numbers (none here; records of a walk in index order for the data
  // file).
  virtual int32_t GetScatteredReadAhead(TCacheCursor* cursor, int32_t number, int32_t direction,
                                        int32_t* numbers, int32_t maximum);
  // Blocks, at most Maximum, that a read with read-ahead may bring into the read window beyond
  // those that the cache takes (0 here: no window).
  virtual int32_t GetWindowReadAhead(TCacheCursor* cursor, int32_t direction, int32_t maximum);
  // Zeroes the statistics and sets the capacity and the read-ahead allowance.
  virtual void InitializeBuffers();
  virtual void ReadHeader() = 0;
  virtual bool WriteHeader(bool forceHeader) = 0;
  virtual void UpdateHeaderStamp() = 0;
  // Truncates the file after its header (flushed when the session forces flushes) and marks
  // the table written to.
  virtual void ClearHeader();
  virtual void CheckHeader() = 0;
  virtual bool RepairHeader(TCacheCursor* cursor, bool verifyOnly) = 0;
  virtual bool CheckForChanges() = 0;

  // --- The cache -----------------------------------------------------------------------------

  // Returns block Number held (use count raised). Number = GetIOBlocksUsed() + 1 makes a new
  // block without reading. A miss first takes the cursor's table read lock (unless its session
  // already holds it for every operation): false, with no buffer, when that finds the table
  // changed by another process, and the caller starts its operation again. Direction 0 or 1
  // reads ahead forward, anything else backward. Block 0 raises the corruption error.
  bool GetBuffer(TCacheCursor* cursor, int32_t definitionPos, int32_t number, bool readAhead,
                 int32_t direction, TBuffer*& buffer);
  // A walk's read that bypasses the cache: block Number taken from the read window straight
  // into Target, a buffer of this file that the cache does not hold (of at most one block),
  // when the cache does not hold the block and the window holds it unchanged (as GetBuffer
  // would take it from there). False, Target untouched, otherwise: the caller goes through
  // GetBuffer.
  bool ReadFromWindowInto(int32_t number, TBuffer& target);
  // True when the last read window that was looked at again had gone stale (the table was
  // written since it was read: by this process as it walks and edits, or by another) and no
  // window has served a read since. A walk that copies records out of the window then caches
  // what it reads, as windows don't last long enough for it.
  bool GetWindowWentStale() const { return FWindowWentStale; }
  // The misses that the read window has served so far.
  int64_t GetWindowHits() const { return FWindowHits; }
  // The blocks that the read window has given the cache (or a walk's buffer) so far.
  int64_t GetWindowBlocksTaken() const { return FWindowBlocksTaken; }
  // Releases one hold; a dirty buffer is queued for writing once. Null is ignored.
  void PutBuffer(TBuffer* buffer);
  // Writes the queued buffers in runs of consecutive blocks, one write per run (an exclusive
  // file: those nobody holds, as FlushUnheld); true when anything was written.
  bool FlushBuffers();
  // Writes the queued buffers that nobody holds; held ones stay queued.
  bool FlushUnheld();
  // Drops every buffer, dirty ones included. A held buffer leaves the cache but lives until
  // its holder puts it back (change detection drops the caches while an index walk still
  // holds the pages it came through; the walk then releases them and starts again).
  void FreeBuffers();
  // Recomputes the capacity and frees buffers above it as far as they can go.
  void AdjustBuffers();
  // Forgets the read window and the known bytes, copies included (the file was rewritten
  // behind the cache).
  void DropReadWindow() {
    FWindowSize = 0;
    DropKnownBytes();
  }

  // Copies of the blocks read for a second visit (block_stash.h). From StartStash on, every
  // block read from the file or the read window is copied, until StopStash; a later miss of the
  // cache takes its block from the copies, under the same lock and change detection as a read,
  // until DropStash. The copies follow the file: a block changed, made anew or written here is
  // forgotten, and all of them when the cache is dropped or the file cut.
  void StartStash() { FStash.Start(GetIOBlockSize()); }
  void StopStash() { FStash.Stop(); }
  void DropStash() { FStash.Clear(); }
  size_t GetStashCount() const { return FStash.Count(); }

  // The capacity of a cache from the engine's limits of the file's kind: max(1,
  // min(MaxBufferSize div (block size + the memory of one buffer object), MaxBufferCount));
  // MaxBufferCount alone when the block size is 0.
  static int32_t CapacityFor(int32_t maxBufferSize, int32_t maxBufferCount, int32_t blockSize,
                             int32_t objectSize);

  // GetHeaderSize() + GetIOBlocksUsed() * GetIOBlockSize().
  int64_t GetFileSize();
  // The file's size asked of the system (GetSize), noted for SizeAsked.
  int64_t AskSize() {
    FAskedSize = GetSize();
    FAskedSerial = FWriteSerial;
    return FAskedSize;
  }
  // The size the last AskSize since ForgetAskedSize gave, while this object has written and cut
  // nothing since; -1 otherwise.
  int64_t SizeAsked() const { return FAskedSerial == FWriteSerial ? FAskedSize : -1; }
  void ForgetAskedSize() { FAskedSize = -1; }
  std::string GetTableName() const;
  std::string GetProperDataDirectoryName() const;
  TBufferedFileOwner* GetDataTable() const { return FDataTable; }

  int32_t GetCapacity() const { return FCapacity; }
  int32_t GetBufferCount() const { return static_cast<int32_t>(FBuffers.size()); }
  int32_t GetWriteBufferCount() const { return static_cast<int32_t>(FWriteBuffers.size()); }
  int32_t GetReadAheadAllowance() const { return FReadAheadBuffers; }
  int32_t GetCacheHits() const { return FCacheHits; }
  int32_t GetCacheMisses() const { return FCacheMisses; }
  int32_t GetReads() const { return FReads; }
  int32_t GetWrites() const { return FWrites; }
  int64_t GetTotalReads() const { return FTotalReads; }
  // The buffers that the searches for one to reuse have looked at.
  int64_t GetEvictionSteps() const { return FEvictionSteps; }
  // Moves whenever a cached block may have taken other contents: a block read, made anew or
  // dropped, or any block put back changed. A copy of a clean cached block taken in the same
  // generation still holds what the block holds.
  uint64_t GetContentGeneration() const { return FContentGeneration; }
  // Moves whenever every cached block is dropped (FreeBuffers): what was known of the file's
  // contents beside the cache no longer holds.
  uint64_t GetDropGeneration() const { return FDropGeneration; }
  // Moves whenever a block may have taken other bytes here: a changed buffer put back, a block
  // made anew, a write or cut of the file, or the cache dropped (which is how the writes of
  // another process or table object are met). Reads leave it: while it stands, every block
  // reads as it did.
  uint64_t GetChangeGeneration() const { return FChangeGeneration; }

  // Never evict in exclusive mode: the cache only grows (result tables).
  bool FBufferAll = false;
  // In exclusive mode the cache grows rather than evicts while its blocks take fewer bytes
  // than this: a result table that only its own cursor reads keeps its records in memory up to
  // this size, instead of writing them out while it is filled and reading them back one by
  // one in key order. 0 = the cache's capacity rules.
  int64_t FKeepBytes = 0;

  // --- The table's journal (table_journal.h) --------------------------------------------------

  // While set, every write and cut of the file is announced to the journal first, and the
  // blocks written are remembered for RequeueJournaled.
  void SetJournal(TTableJournal* journal);
  // The byte ranges (offset, length) that the next FlushBuffers will write.
  void CollectWriteRanges(std::vector<std::pair<int64_t, int64_t>>& ranges);
  // After a journaled flush was rolled back: every block it wrote that is still cached is
  // dirty and queued again, and the header is dirty, so that the next flush writes them all.
  virtual void RequeueJournaled();
  // Copies Count bytes of the file at Offset from what this object knows of them without a
  // read: the stored bytes of cached blocks and of the head of the file as they were last read
  // or written here (kept for a journaled table, inside a transaction up to the engine's
  // FTransactionBufferSize bytes, and dropped with the cache). False when it does not know every
  // one of them (Dest then holds nothing useful).
  bool CopyKnownBytes(int64_t offset, uint8_t* dest, int64_t count) const;

 protected:
  // Count bytes at an offset of the file; the seek and the transfer hold the file's section.
  void ReadAt(int64_t offset, void* bytes, int32_t count);
  // The stored bytes of the head of the file (its first Count bytes) as just read or written.
  void KeepKnownHead(const uint8_t* bytes, int32_t count);
  // Forgets every stored byte known beside the cache: the known blocks and head, and the copies
  // of blocks for a second visit.
  void DropKnownBytes();
  void WriteAt(int64_t offset, const void* bytes, int32_t count);
  // Told of every write to the file after it (Count 0: a cut at Offset, or a failed write
  // whose bytes are not known).
  virtual void NoteStoredWrite(int64_t offset, const uint8_t* bytes, int32_t count) {}
  // A read window of Size bytes at Bytes was just read (its memory stays until told otherwise).
  virtual void NoteWindowRead(const uint8_t* bytes, int32_t size) {}
  // The memory at Bytes, a read window's, is about to take other bytes or be freed (null: any
  // window's, or the cipher may change).
  virtual void NoteWindowBytesChanging(const uint8_t* bytes) {}
  // Sets the end of the file at an offset, flushed when the session forces flushes.
  void TruncateAt(int64_t offset);
  // Gives the buffers of a dropped cache to Pool (for a file whose buffers are their bytes
  // alone), so that CreateBuffer can take them back through TakePooledBuffer.
  void UseBufferPool(TBufferPool* pool) { FBufferPool = pool; }
  // A buffer of the file's buffer size from the pool, made this file's; null when it has none.
  std::unique_ptr<TBuffer> TakePooledBuffer();
  // Whether the blocks this file appends inside its owner's transaction are kept aside rather
  // than cached (see the top of this file; false here).
  virtual bool AppendsAside() const { return false; }
  // A new block at the end of the file, made straight in the blocks kept aside, as a buffer
  // lent for it and put back changed would be (the caller fills all of its block size, stored
  // bytes): its place there, with its number in Number; null (nothing done) when the file
  // would not keep the block aside.
  uint8_t* AppendAside(int32_t& number);

  TBufferedFileOwner* FDataTable;

 private:
  friend class TTableJournal;
  // A write and a cut that bypass the journal (its own rollback).
  void WriteUnjournaled(int64_t offset, const void* bytes, int32_t count);
  void TruncateUnjournaled(int64_t offset);

  // The longest single write of a flush. Writing one long run in one call lets the kernel
  // cache the range in large page-cache units, and every later small write into such a unit
  // costs in proportion to its size (several times a 4 KiB page's cost on ext4), which slows
  // each record write that follows a bulk commit. Runs of up to 32 KiB keep the units small at
  // the cost of a few more calls on big commits.
  static constexpr size_t MAX_WRITE_RUN_BYTES = 32 * 1024;
  // The known-bytes slot of a buffer made for a new block at the end of the file, until its
  // first write: nothing of it was stored before, so that write is not kept as known bytes
  // either. A journal that needs what a later flush overwrites there reads it back, which only a
  // block changed again after its first write within a transaction ever costs; the bulk appends
  // of a transaction copy nothing.
  static constexpr int32_t NEW_BLOCK_SLOT = -2;
  // The unit of a narrowed write: a device writes whole sectors, so a narrowed write rewrites no
  // sector that it leaves as it was, and the journal needs copies of only the sectors written.
  static constexpr int64_t WRITE_SECTOR_SIZE = 512;
  // A flush of at most this many queued blocks narrows the ranges that its journal copies
  // first (it makes each block's bytes once more to compare them); a larger one copies whole
  // blocks, and its writes narrow only what they write.
  static constexpr size_t MAX_NARROWED_COLLECT_BLOCKS = 64;

  // The cached buffer of a block, or null.
  TBuffer* FindCached(int32_t number) const { return FBuffers.Find(number); }
  void LinkAtHead(TBuffer* buffer);
  void Unlink(TBuffer* buffer);
  void MoveToHead(TBuffer* buffer);
  // Takes the buffer out of the list by block number (the corruption error when it is not
  // there).
  std::unique_ptr<TBuffer> RemoveFromList(TBuffer* buffer);
  // Lists a buffer whose block is not cached.
  TBuffer* InsertInList(std::unique_ptr<TBuffer> buffer);
  bool InTransaction() const;
  // The least recently used clean, unheld buffer, or null. The changed and held buffers that
  // the search passes at the cold end of the chain move to its warm end, so that the next
  // search does not walk past them again: a cold end full of changed blocks (a transaction's,
  // a canned result's) would otherwise be walked whole for every new buffer. When every
  // buffer waits to be written there is nothing to search.
  TBuffer* FindBufferToDelete();
  // A buffer to reuse, flushing an exclusive file when it must (never inside a transaction).
  TBuffer* FindVictim();
  // A buffer for block Number at the head of the chain, not yet listed by number.
  std::unique_ptr<TBuffer> GetNewBuffer(int32_t definitionPos, int32_t number);
  // Frees clean, unheld buffers from the cold end of the recency chain until at most Capacity
  // remain (keeping some as spares); false when too few could go.
  bool DeleteColdBuffers(size_t capacity);
  // A spare buffer of the file's current buffer size to use for a new block, or null.
  std::unique_ptr<TBuffer> TakeSpareBuffer();
  // Readies a buffer that leaves the cache, unheld, for the pool: in no list, no file's.
  static void Detach(TBuffer& buffer);
  // After a miss that read block Number alone: reads the scattered blocks about to follow it
  // (GetScatteredReadAhead) that are not cached, in one batch under the same lock.
  void ReadScattered(TCacheCursor* cursor, int32_t definitionPos, int32_t number,
                     int32_t direction);
  // Reads Count blocks ending (forward: starting) at Number, caches the Cached of them nearest
  // to Number (Number included) and returns Number's buffer; the bytes read become the read
  // window.
  void ReadBuffers(int32_t definitionPos, int32_t number, int32_t direction, int32_t count,
                   int32_t cached, TBuffer*& buffer);
  // A miss served from the read window: caches up to Count blocks from Number in the direction
  // of travel that the window holds and returns Number's buffer; false (Number not cached)
  // when the window does not hold it or the table changed since it was read.
  bool ReadFromWindow(int32_t definitionPos, int32_t number, int32_t direction, int32_t count,
                      TBuffer*& buffer);
  // The bytes of block Number in the read window; null when the window does not hold all of it.
  const uint8_t* WindowBlock(int32_t number);
  // Whether the read window still shows the file: the table's stored change mark is the one
  // seen before the window was read. A window that no longer does is dropped.
  bool WindowCurrent();
  // Caches block Number from the file image at Data (not yet cached); a block that does not
  // decode is not kept and its error propagates.
  TBuffer* CacheBlock(int32_t definitionPos, int32_t number, const uint8_t* data);
  // Writes every queued buffer; a held one is a fault of the caller.
  bool WriteQueued();
  // Copies a write at Offset (Count 0: a cut of the file there) into the read window.
  void NoteWrite(int64_t offset, const void* bytes, int32_t count);
  // The same for the known bytes.
  void NoteKnownWrite(int64_t offset, const uint8_t* bytes, int32_t count);
  // Whether the stored bytes of blocks read or written are kept: for a table that journals
  // its flushes.
  bool KeepsKnownBytes() const;
  // Keeps Data as the stored bytes of the cached Buffer's block.
  void KeepKnownBlock(TBuffer& buffer, const uint8_t* data);
  // Gives the slot of the buffer's known bytes back.
  void ForgetKnownBlock(TBuffer& buffer);
  // Forgets the known bytes of every block (the head's stay).
  void ForgetKnownBlocks();
  // Frees the memory of the known blocks' store (none of them is known).
  void ReleaseKnownStore();
  // The stored bytes known for block Number; null when they are not known.
  const uint8_t* KnownBlock(int32_t number) const;
  // Whether writes of whole blocks can be narrowed to the sectors they change: blocks and the
  // header are whole sectors, and the stored bytes of some blocks are known.
  bool NarrowsWrites();
  // Narrows a write of whole blocks (Count bytes at Offset, from Bytes) to the span from the
  // first to the last sector whose bytes differ from the stored bytes known for it: sectors
  // outside it would be written as they are. A block whose stored bytes are not known differs
  // throughout. Count becomes 0 when no sector differs.
  void NarrowToChange(int64_t& offset, int64_t& count, const uint8_t*& bytes);
  // The ranges that WriteQueued will write when it narrows its runs (CollectWriteRanges).
  void CollectNarrowedRanges(std::vector<std::pair<int64_t, int64_t>>& ranges);
  // The blocks of the longest run one write takes (MAX_WRITE_RUN_BYTES, at least one block).
  size_t BlocksPerRun();
  // The end of the run of consecutive blocks of Buffers from Begin (at most RunBlocks).
  static size_t RunEnd(const std::vector<TBuffer*>& buffers, size_t begin, size_t runBlocks);
  // The block's stored bytes, the rest of the block zeroed; the buffer is left clean and unqueued
  // (as TBuffer::Write leaves it).
  void FillBlock(TBuffer& buffer, uint8_t* block);
  // The known bytes of the block in Slot.
  const uint8_t* KnownSlot(int32_t slot) const {
    return FKnownStore.data() + static_cast<size_t>(slot) * static_cast<size_t>(FKnownSlotSize);
  }

  int32_t FReadSize = 0;
  int64_t FReadFilePos = 0;
  TBuffer* FFirstBuffer = nullptr;
  TBuffer* FLastBuffer = nullptr;
  // Every cached buffer by its block number.
  TBlockMap FBuffers;
  int32_t FCapacity = 1;
  std::vector<TBuffer*> FWriteBuffers;
  // The bytes of the run being written, kept between flushes.
  TScratchBytes FWriteScratch;
  // The queue in block order and the bytes of one run, for CollectNarrowedRanges.
  std::vector<TBuffer*> FCollectOrder;
  TScratchBytes FCollectScratch;
  // The bytes of the last read of up to 64 KiB, kept for the next one.
  TScratchBytes FReadScratch;
  // The blocks of a scattered read ahead, kept for the next one.
  TScratchBytes FScatterScratch;
  // The read window: FWindowSize bytes of the file from FWindowPos, and the change mark that
  // the table's stored header showed before they were read.
  TScratchBytes FWindow;
  int64_t FWindowPos = 0;
  int32_t FWindowSize = 0;
  std::vector<uint8_t> FWindowMark;
  // The file whose mapped head showed that mark, when the owner names one: each check of the
  // window reads the mark there without asking the owner (see WindowCurrent).
  const TEngineFile* FWindowMarkFile = nullptr;
  // Set when a window was found stale (the table changed since it was read) and cleared when one
  // serves a read: see GetWindowWentStale.
  bool FWindowWentStale = false;
  int64_t FWindowHits = 0;
  int64_t FWindowBlocksTaken = 0;
  // Moves with every write and cut of the file.
  uint64_t FWriteSerial = 0;
  // See AskSize.
  int64_t FAskedSize = -1;
  uint64_t FAskedSerial = 0;
  // Buffers that left the cache when it shrank after growing (a transaction's), not listed,
  // kept for its next growth; dropped with the cache.
  std::vector<std::unique_ptr<TBuffer>> FSpareBuffers;
  // Held buffers that FreeBuffers dropped from the cache, freed when put back.
  std::vector<std::unique_ptr<TBuffer>> FOrphans;
  // Where the buffers of a dropped cache go, and new buffers come from when the file has no
  // spare of its own; null: they are freed and made anew.
  TBufferPool* FBufferPool = nullptr;
  int32_t FCacheHits = 0;
  int32_t FCacheMisses = 0;
  int32_t FReads = 0;
  int32_t FWrites = 0;
  int64_t FTotalReads = 0;
  int64_t FEvictionSteps = 0;
  int32_t FReadAheadBuffers = 1;
  TTableJournal* FJournal = nullptr;
  std::vector<int32_t> FJournaledBlocks;
  // The stored bytes of cached blocks, and of the file's first bytes, as this object last read
  // or wrote them (CopyKnownBytes). A block's bytes sit in a slot of FKnownStore (of
  // FKnownSlotSize bytes each) that its buffer names; slots given back are reused, and the
  // store's memory is kept when every block is forgotten, so that keeping a block's bytes
  // costs a copy and no allocation.
  TScratchBytes FKnownStore;
  std::vector<int32_t> FFreeKnownSlots;
  // The buffer of each slot (null for a slot given back): forgetting every block's bytes then
  // visits the blocks that have some, not the whole cache.
  std::vector<TBuffer*> FKnownOwners;
  int32_t FKnownSlotSize = 0;
  int32_t FKnownBlockCount = 0;
  std::vector<uint8_t> FKnownHead;
  uint64_t FContentGeneration = 0;
  uint64_t FDropGeneration = 0;
  uint64_t FChangeGeneration = 0;
  TBlockStash FStash;

  // --- Appended blocks kept aside (buffered_file_appends.cpp) ---------------------------------

  // Whether new block Number is lent and kept aside rather than cached.
  bool KeepsAppendAside(int32_t number);
  // The buffer of new block Number, lent (held) to the caller.
  TBuffer* LendAppendBuffer(int32_t definitionPos, int32_t number);
  // Before a new block joins those aside: a transaction's blocks aside past its buffer size are
  // written early, and blocks aside that were written are forgotten.
  void MakeRoomAside();
  // The place of the next block aside, the memory grown for it.
  uint8_t* GrowAside();
  // Takes the lent buffer back once its last hold is released: a changed block that follows
  // the blocks aside joins them (true); any other takes its place in the cache as a new block
  // would (false: the caller queues it like any buffer put back).
  bool ReturnAppendBuffer(TBuffer* buffer);
  // Whether block Number is lent or waits aside (not in the cache, and not in the file unless
  // already written there).
  bool HeldAside(int32_t number) const {
    return (FAsideCount > 0 && number >= FAsideFirst && number - FAsideFirst < FAsideCount) ||
           (FAppendBuffer && FAppendBuffer->FUseCount > 0 && FAppendBuffer->FNumber == number);
  }
  // The lowest block number held aside; INT32_MAX when none is.
  int32_t FirstHeldAside() const;
  // Block Number, held aside, for the caller: the lent buffer, or the block cached from the
  // bytes aside.
  TBuffer* TakeHeldAside(int32_t definitionPos, int32_t number);
  // Writes the blocks waiting aside, in runs; they stay aside until the next flush or append
  // (a flush rolled back by its journal queues them again, see RequeueJournaled).
  void WriteAsideBlocks();
  // Forgets the blocks aside (their memory is kept).
  void ClearAside() {
    FAsideCount = 0;
    FAsideWritten = false;
  }
  // Forgets the blocks aside and lets their memory go; a lent buffer still held is orphaned.
  void DropAside();

  // The buffer lent for a new block (held while its use count is above 0), kept for the next.
  std::unique_ptr<TBuffer> FAppendBuffer;
  // The stored bytes of blocks FAsideFirst to FAsideFirst + FAsideCount - 1, in memory of
  // FAsideCapacity bytes.
  std::unique_ptr<uint8_t[]> FAsideBytes;
  size_t FAsideCapacity = 0;
  int32_t FAsideFirst = 0;
  int32_t FAsideCount = 0;
  // Whether the flush since the last append wrote them.
  bool FAsideWritten = false;
};

}  // namespace norvik

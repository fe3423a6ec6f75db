// TBuffer: one cached block of a table file (a record, an index page or a BLOB block).
//
// The buffer belongs to its file's block cache (TBufferedFile), which keeps it in its lookup by
// block number (TBlockMap) and in a recency chain. Holders raise its use count while they work
// on it; a held buffer is never refreshed from disk, evicted or written by eviction. Changed
// contents are marked dirty and queued for writing when released (PutBuffer).
//
// The record, page and block classes override Copy, Initialize, Read and Write to decode and
// encode their block format (with the table's encryption).
#pragma once

#include <cstdint>
#include <vector>

namespace norvik {

class TBufferedFile;

class TBuffer {
 public:
  // A buffer of the owner's buffer size.
  explicit TBuffer(TBufferedFile* bufferedFile);
  virtual ~TBuffer() = default;
  TBuffer(const TBuffer&) = delete;
  TBuffer& operator=(const TBuffer&) = delete;

  // Takes the other's dirty flag, number and as many bytes as the smaller size holds.
  virtual void Copy(const TBuffer& other);
  // Copies FSize bytes in (marking the buffer dirty) or out.
  virtual void CopyBuffer(const void* source);
  virtual void CopyToBuffer(void* target) const;
  // Zero-fills the block and clears the dirty, write and read flags.
  virtual void Initialize(int32_t definitionPos);
  // Takes one block from a file image, unless the buffer is held, dirty or has its read flag
  // set (which only clears the read flag); the buffer is then clean.
  virtual void Read(const uint8_t* source);
  // Puts one block into a file image and clears the write and dirty flags.
  virtual void Write(uint8_t* target);
  // The leading bytes of the block that Write sets, every one of them; a flush zeroes the rest
  // of the block.
  virtual int32_t FilledBytes() const { return BlockBytes(); }
  virtual bool IsEqualTo(const TBuffer& other) const;
  virtual bool IsEqualToBuffer(const void* memory) const;

  void IncUseCount() { ++FUseCount; }
  void DecUseCount() {
    if (FUseCount > 0) --FUseCount;
  }
  void ClearUseCount() { FUseCount = 0; }
  void SetNumber(int32_t number) { FNumber = number; }
  // Reallocates the block when the size changes.
  void SetSize(int32_t size);

  TBufferedFile* GetBufferedFile() const { return FBufferedFile; }
  int32_t GetNumber() const { return FNumber; }
  uint16_t GetUseCount() const { return FUseCount; }
  int32_t GetSize() const { return FSize; }
  uint8_t* GetBuffer() { return FBuffer.data(); }
  const uint8_t* GetBuffer() const { return FBuffer.data(); }
  bool GetIsDirty() const { return FIsDirty; }
  // Marking a buffer dirty counts as a change of its bytes (see GetChanges).
  void SetIsDirty(bool value) {
    if (value) {
      MarkChanged();
    } else {
      FIsDirty = false;
    }
  }
  // How often the buffer's bytes were changed in the cache: a copy taken at one count is still
  // the buffer's bytes while the count stands (and the buffer is the same one).
  uint32_t GetChanges() const { return FChanges; }
  bool GetWriteFlag() const { return FWriteFlag; }
  bool GetReadFlag() const { return FReadFlag; }

 protected:
  // The bytes that one block of the file holds of this buffer.
  int32_t BlockBytes() const;
  // The buffer's bytes changed: it is dirty, and its change count moves on.
  void MarkChanged() {
    FIsDirty = true;
    ++FChanges;
  }

  TBufferedFile* FBufferedFile;
  bool FIsDirty = false;
  bool FWriteFlag = false;
  bool FReadFlag = false;
  uint16_t FUseCount = 0;
  uint32_t FChanges = 0;
  // FChanges when the buffer was last put back (TBufferedFile::PutBuffer).
  uint32_t FPutChanges = 0;
  int32_t FNumber = 0;
  std::vector<uint8_t> FBuffer;
  int32_t FSize = 0;
  // The slot of the file's store of known bytes that holds this block's stored bytes; -1 when
  // they are not known, -2 for a block made at the end and not yet written.
  int32_t FKnownSlot = -1;
  TBuffer* FNextBuffer = nullptr;  // less recently used
  TBuffer* FPrevBuffer = nullptr;
  // The next buffer in its chain of the cache's lookup by number.
  TBuffer* FHashNext = nullptr;

  friend class TBufferedFile;
  friend class TBlockMap;
};

}  // namespace norvik

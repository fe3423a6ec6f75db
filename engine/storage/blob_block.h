// TBlock: one cached block of a BLOB file: its 18-byte header (blob_format.h) and, in the
// block memory, its BlobBlockSize - 18 data bytes, of which the first Length are the BLOB's.
// A block is decrypted and encrypted whole, by itself; a stored Length larger than the data
// area raises NORVIK_MEMOCORRUPT when the block is read.
#pragma once

#include <cstdint>

#include "engine/storage/blob_format.h"
#include "engine/storage/block_buffer.h"

namespace norvik {

class TBlobFile;

class TBlock : public TBuffer {
 public:
  explicit TBlock(TBlobFile* blobFile);

  // The base copy and the header.
  void Copy(const TBuffer& other) override;
  // Zeroed data and header.
  void Initialize(int32_t definitionPos) override;
  // Zeroes the header and the data of a block taken for a new chain; the block is dirty.
  void Clear();
  // Decrypts one stored block and takes its header and data, unless the block is held, dirty
  // or has its read flag set (which only clears the flag).
  void Read(const uint8_t* source) override;
  // Puts the header and the data into one stored block and encrypts it; clears the write and
  // dirty flags.
  void Write(uint8_t* target) override;
  // The header, then the data area.
  int32_t FilledBytes() const override;

  const TBlockHeader& GetBlockHeader() const { return FHeader; }
  uint16_t GetLength() const { return FHeader.Length; }
  int32_t GetTotalLength() const { return FHeader.TotalLength; }
  int32_t GetSignature() const { return FHeader.Signature; }
  int32_t GetPrevNumber() const { return FHeader.PrevNumber; }
  int32_t GetNextNumber() const { return FHeader.NextNumber; }
  // Setters mark the block dirty when the value changes.
  void SetTotalLength(int32_t length);
  void SetSignature(int32_t signature);
  void SetPrevNumber(int32_t number);
  void SetNextNumber(int32_t number);
  // A length beyond the data area raises NORVIK_INVALIDBLOBLEN.
  void SetLength(int32_t length);

  // Copies min(length, Length) bytes from offset on into dest and returns the count; reading
  // beyond the data area raises NORVIK_INVALIDBLOBLEN.
  int32_t GetBlockData(int32_t offset, int32_t length, void* dest) const;
  // Copies length bytes to offset and sets Length to offset + length; writing beyond the data
  // area raises NORVIK_INVALIDBLOBLEN.
  int32_t PutBlockData(int32_t offset, int32_t length, const void* source);
  // Length := offset and the data from offset on is zeroed; an offset at or beyond the end of
  // the data area raises NORVIK_INVALIDBLOBLEN.
  void TruncateBlockData(int32_t offset);

 private:
  TBlobFile* BlobFile() const;
  [[noreturn]] void InvalidLength() const;
  template <typename T>
  void SetHeaderValue(T& field, T value) {
    if (field == value) return;
    field = value;
    MarkChanged();
  }

  TBlockHeader FHeader;
};

}  // namespace norvik

/*
 * Carries a BLOB block between its stored form, a header followed by data, and memory, where the
 * decoded header is in FHeader and the data in FBuffer. Read decrypts and checks a stored block
 * before taking it over; Write encodes both parts into the target and encrypts them there. Changes
 * made in between mark the block dirty, which also keeps Read from replacing them.
 */
#include "engine/storage/blob_block.h"

#include <algorithm>
#include <cstring>

#include "engine/storage/blob_file.h"
#include "engine/storage/buffered_file_owner.h"

namespace norvik {

TBlock::TBlock(TBlobFile* blobFile) : TBuffer(blobFile) {}

TBlobFile* TBlock::BlobFile() const {
  return static_cast<TBlobFile*>(FBufferedFile);
}

void TBlock::InvalidLength() const {
  RaiseError(NORVIK_INVALIDBLOBLEN, BlobFile()->Names());
}

// A source that is not a TBlock leaves the header as it was.
void TBlock::Copy(const TBuffer& other) {
  TBuffer::Copy(other);
  if (const auto* block = dynamic_cast<const TBlock*>(&other)) FHeader = block->FHeader;
}

void TBlock::Initialize(int32_t definitionPos) {
  TBuffer::Initialize(definitionPos);
  FHeader = TBlockHeader{};
}

void TBlock::Clear() {
  FHeader = TBlockHeader{};
  std::fill(FBuffer.begin(), FBuffer.end(), 0);
  MarkChanged();
}

void TBlock::Read(const uint8_t* source) {
  // The stored bytes may be older than a dirty block, and a held one is in use, so neither may be
  // overwritten.
  if (FUseCount > 0 || FIsDirty || FReadFlag) {
    FReadFlag = false;
    return;
  }
  TBlobFile& file = *BlobFile();
  const uint8_t* block = file.DecryptedBlock(source);
  const TBlockHeader header = DecodeBlockHeader(block);
  // Checked before anything is assigned, so a corrupt block leaves the old header and data in
  // place.
  if (header.Length > FSize) file.CorruptError();
  FHeader = header;
  std::memcpy(FBuffer.data(), block + BLOCK_HEADER_SIZE, FSize);
  FIsDirty = false;
}

void TBlock::Write(uint8_t* target) {
  EncodeBlockHeader(FHeader, target);
  std::memcpy(target + BLOCK_HEADER_SIZE, FBuffer.data(), FSize);
  // Only the target is encrypted; the cached data stays readable.
  if (TBufferedFileOwner* owner = BlobFile()->GetDataTable()) {
    owner->Encrypt(target, BLOCK_HEADER_SIZE + FSize);
  }
  FWriteFlag = false;
  FIsDirty = false;
}

int32_t TBlock::FilledBytes() const {
  return BLOCK_HEADER_SIZE + FSize;
}

void TBlock::SetTotalLength(int32_t length) {
  SetHeaderValue(FHeader.TotalLength, length);
}

void TBlock::SetSignature(int32_t signature) {
  SetHeaderValue(FHeader.Signature, signature);
}

void TBlock::SetPrevNumber(int32_t number) {
  SetHeaderValue(FHeader.PrevNumber, number);
}

void TBlock::SetNextNumber(int32_t number) {
  SetHeaderValue(FHeader.NextNumber, number);
}

// The range is checked before narrowing, which would turn 65540 into 4.
void TBlock::SetLength(int32_t length) {
  if (length < 0 || length > FSize) InvalidLength();
  SetHeaderValue(FHeader.Length, static_cast<uint16_t>(length));
}

int32_t TBlock::GetBlockData(int32_t offset, int32_t length, void* dest) const {
  if (length > FSize) InvalidLength();
  // A negative length counts as 0 and copies nothing.
  const int32_t count = std::max(0, std::min<int32_t>(length, FHeader.Length));
  if (offset < 0 || offset > FSize - count) InvalidLength();
  std::memcpy(dest, FBuffer.data() + offset, count);
  return count;
}

int32_t TBlock::PutBlockData(int32_t offset, int32_t length, const void* source) {
  if (length < 0 || length > FSize || offset < 0 || offset > FSize - length) InvalidLength();
  // Length is set, not raised: 10 bytes put at offset 0 of a block with Length 400 leave Length
  // 10.
  FHeader.Length = static_cast<uint16_t>(offset + length);
  std::memcpy(FBuffer.data() + offset, source, length);
  MarkChanged();
  return length;
}

void TBlock::TruncateBlockData(int32_t offset) {
  if (offset < 0 || offset >= FSize) InvalidLength();
  FHeader.Length = static_cast<uint16_t>(offset);
  // Write stores the whole data area, so old bytes past the new Length would otherwise reach the
  // file.
  std::memset(FBuffer.data() + offset, 0, FSize - offset);
  MarkChanged();
}

}  // namespace norvik

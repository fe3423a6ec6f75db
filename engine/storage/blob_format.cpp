/*
 * Converts the BLOB file header and the block headers between structs and stored bytes, one field
 * at a time at fixed offsets, so struct padding never reaches the file. Each Encode shares its
 * offsets with the matching Decode, and the two must change together. Nothing here checks a
 * length: the caller supplies at least TABLE_HEADER_SIZE or BLOCK_HEADER_SIZE bytes.
 */
#include "engine/storage/blob_format.h"

#include <cstring>

#include "engine/library/stored_bytes.h"

namespace norvik {

namespace {

enum : int {
  kNextFreeBlock = TABLE_FILE_HEADER_START_SIZE,
  kNextEndingBlock = 29,
  kIsDirty = 33,
  kEmptySpace = 34,
};
// Ties the last offset to the header size: 34 + 478 = 512, so a moved field fails to compile.
static_assert(kEmptySpace + 478 == TABLE_HEADER_SIZE);

enum : int { kPrevNumber = 0, kNextNumber = 4, kLength = 8, kSignature = 10, kTotalLength = 14 };
static_assert(kTotalLength + 4 == BLOCK_HEADER_SIZE);

}  // namespace

void EncodeBlobHeader(const TBlobHeader& h, uint8_t* dest) {
  EncodeTableFileHeaderStart(h, dest);
  PutInt32(dest + kNextFreeBlock, h.NextFreeBlock);
  PutInt32(dest + kNextEndingBlock, h.NextEndingBlock);
  PutBool(dest + kIsDirty, h.IsDirty);
  // Clears the tail, so bytes left in the caller's buffer don't end up in the stored header.
  std::memset(dest + kEmptySpace, 0, TABLE_HEADER_SIZE - kEmptySpace);
}

TBlobHeader DecodeBlobHeader(const uint8_t* source) {
  TBlobHeader h;
  DecodeTableFileHeaderStart(source, h);
  h.NextFreeBlock = GetInt32(source + kNextFreeBlock);
  h.NextEndingBlock = GetInt32(source + kNextEndingBlock);
  h.IsDirty = GetBool(source + kIsDirty);
  return h;
}

void EncodeBlockHeader(const TBlockHeader& h, uint8_t* dest) {
  PutInt32(dest + kPrevNumber, h.PrevNumber);
  PutInt32(dest + kNextNumber, h.NextNumber);
  PutUInt16(dest + kLength, h.Length);
  PutInt32(dest + kSignature, h.Signature);
  PutInt32(dest + kTotalLength, h.TotalLength);
}

TBlockHeader DecodeBlockHeader(const uint8_t* source) {
  TBlockHeader h;
  h.PrevNumber = GetInt32(source + kPrevNumber);
  h.NextNumber = GetInt32(source + kNextNumber);
  h.Length = GetUInt16(source + kLength);
  h.Signature = GetInt32(source + kSignature);
  h.TotalLength = GetInt32(source + kTotalLength);
  return h;
}

}  // namespace norvik

// The stored forms of a table's BLOB file: the 512-byte TBlobHeader at the start of the file
// (encrypted as one buffer when the table is encrypted) and the 18-byte TBlockHeader at the
// start of every block. Block N (from 1) starts at 512 + (N - 1) x BlobBlockSize; after its
// header come BlobBlockSize - 18 data bytes, and each block is encrypted by itself.
//
// TBlobHeader:
//
//   offset  width     field            meaning
//   ------  --------  ---------------  ---------------------------------------------------
//        0  int32     UpdateStamp      +1 (wrapping) on every header write
//        4  4 bytes   EmptySpace1      zeros
//        8  uint8     VersionNum       6
//        9  16 bytes  FileSignature    MD5 digest of the engine signature
//       25  int32     NextFreeBlock    head of the free block list, 0 = empty
//       29  int32     NextEndingBlock  block just past the last one (blocks used + 1)
//       33  bool      IsDirty          the in-memory change flag as it was when written
//       34  478 bytes EmptySpace       zeros
//
// TBlockHeader:
//
//   offset  width   field        meaning
//   ------  ------  -----------  ---------------------------------------------------------
//        0  int32   PrevNumber   previous block of the same BLOB, 0 for the first
//        4  int32   NextNumber   next block of the same BLOB, 0 for the last
//        8  uint16  Length       BLOB bytes held in this block (at most BlobBlockSize - 18)
//       10  int32   Signature    first block: the BLOB signature the record carries; else 0
//       14  int32   TotalLength  first block: stored length of the whole BLOB; else 0
#pragma once

#include <cstdint>

#include "engine/storage/table_file_header.h"
#include "engine/storage/table_limits.h"

namespace norvik {

struct TBlobHeader : TTableFileHeader {
  int32_t NextFreeBlock = 0;
  int32_t NextEndingBlock = 0;
};

struct TBlockHeader {
  int32_t PrevNumber = 0;
  int32_t NextNumber = 0;
  uint16_t Length = 0;
  int32_t Signature = 0;
  int32_t TotalLength = 0;
};

// The 512 stored bytes of the header (plain; the BLOB file encrypts them).
void EncodeBlobHeader(const TBlobHeader& header, uint8_t* dest);
TBlobHeader DecodeBlobHeader(const uint8_t* source);

// The 18 stored bytes of a block header.
void EncodeBlockHeader(const TBlockHeader& header, uint8_t* dest);
TBlockHeader DecodeBlockHeader(const uint8_t* source);

}  // namespace norvik

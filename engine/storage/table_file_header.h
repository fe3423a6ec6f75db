// TTableFileHeader: what the headers of the data, index and BLOB files have in common. Each
// header is 512 bytes at the start of its file and begins with the same 25 bytes:
//
//   offset  width     field          meaning
//   ------  --------  -------------  ----------------------------------------------------------
//        0  int32     UpdateStamp    +1 (wrapping) on every header write; other processes
//                                    compare it to see changes
//        4  4 bytes   EmptySpace1    zeros
//        8  uint8     VersionNum     table format version, 6
//        9  16 bytes  FileSignature  MD5 digest of the engine signature
//
// The fields of each file follow from offset 25 (data_header.h, index_header.h,
// blob_format.h). IsDirty, the in-memory change flag, is stored by each header at an offset of
// its own.
#pragma once

#include <cstdint>

#include "engine/storage/md5.h"

namespace norvik {

inline constexpr int TABLE_FILE_HEADER_START_SIZE = 25;

struct TTableFileHeader {
  int32_t UpdateStamp = 0;
  uint8_t VersionNum = 0;
  TMD5Digest FileSignature;
  bool IsDirty = false;

  friend bool operator==(const TTableFileHeader&, const TTableFileHeader&) = default;
};

// Writes and reads the 25 bytes of the common start (IsDirty is not among them).
void EncodeTableFileHeaderStart(const TTableFileHeader& header, uint8_t* dest);
void DecodeTableFileHeaderStart(const uint8_t* source, TTableFileHeader& header);

// The update stamp after Stamp: +1 with a 32-bit wrap.
int32_t NextUpdateStamp(int32_t stamp);

}  // namespace norvik

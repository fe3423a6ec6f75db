// TIndexHeader: the 512-byte header at the start of a table's index file, with its stored
// form. It is encrypted as one 512-byte buffer when the table is encrypted.
//
//   offset  width       field           meaning
//   ------  ----------  --------------  ------------------------------------------------------
//        0  int32       UpdateStamp     +1 (wrapping) on every header write
//        4  4 bytes     EmptySpace1     zeros
//        8  uint8       VersionNum      6
//        9  16 bytes    FileSignature   MD5 digest of the engine signature
//       25  int32       NextFreePage    head of the free page list (linked through the pages'
//                                       RightNumber), 0 = empty
//       29  int32       NextEndingPage  page just past the last one (pages used + 1)
//       33  uint8       IndexCount      secondary indexes in use, 0 to 30
//       34  32 x int32  RootPages       root page of each slot's B-tree, 0 = empty
//      162  32 x int32  DataRootPages   first data page of each slot, 0 = none
//      290  bool        IsDirty         the in-memory change flag as it was when written
//      291  221 bytes   EmptySpace2     zeros
#pragma once

#include <array>
#include <cstdint>

#include "engine/storage/table_file_header.h"
#include "engine/storage/table_limits.h"

namespace norvik {

struct TIndexHeader : TTableFileHeader {
  int32_t NextFreePage = 0;
  int32_t NextEndingPage = 0;
  uint8_t IndexCount = 0;
  std::array<int32_t, INDEX_SLOT_COUNT> RootPages{};
  std::array<int32_t, INDEX_SLOT_COUNT> DataRootPages{};
};

// Writes and reads the 512 stored bytes (plain; the index file encrypts them).
void EncodeIndexHeader(const TIndexHeader& header, uint8_t* dest);
TIndexHeader DecodeIndexHeader(const uint8_t* source);
// Whether two stored (plain) headers differ at most in their UpdateStamp and IsDirty bytes.
bool SameIndexHeaderButStamp(const uint8_t* a, const uint8_t* b);

}  // namespace norvik

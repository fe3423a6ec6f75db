/*
 * Converts an index header to and from its 512 stored bytes and compares two stored headers. One
 * set of offsets serves all three functions, and the static asserts tie it to the slot count and
 * header size, so a change that breaks the layout stops the build.
 */
#include "engine/storage/index_header.h"

#include <cstring>

#include "engine/library/stored_bytes.h"

namespace norvik {

namespace {

enum : int {
  kNextFreePage = TABLE_FILE_HEADER_START_SIZE,
  kNextEndingPage = 29,
  kIndexCount = 33,
  kRootPages = 34,
  kDataRootPages = 162,
  kIsDirty = 290,
  kEmptySpace2 = 291,
};
// Each array takes 4 * 32 = 128 bytes, so 34 leads to 162 and 162 to 290.
static_assert(kDataRootPages == kRootPages + 4 * INDEX_SLOT_COUNT);
static_assert(kIsDirty == kDataRootPages + 4 * INDEX_SLOT_COUNT);
static_assert(kEmptySpace2 + 221 == TABLE_HEADER_SIZE);

}  // namespace

void EncodeIndexHeader(const TIndexHeader& h, uint8_t* dest) {
  EncodeTableFileHeaderStart(h, dest);
  PutInt32(dest + kNextFreePage, h.NextFreePage);
  PutInt32(dest + kNextEndingPage, h.NextEndingPage);
  PutUInt8(dest + kIndexCount, h.IndexCount);
  for (int i = 0; i < INDEX_SLOT_COUNT; ++i) {
    PutInt32(dest + kRootPages + 4 * i, h.RootPages[i]);
    PutInt32(dest + kDataRootPages + 4 * i, h.DataRootPages[i]);
  }
  PutBool(dest + kIsDirty, h.IsDirty);
  // Clears whatever the caller's buffer held in the reserved tail.
  std::memset(dest + kEmptySpace2, 0, TABLE_HEADER_SIZE - kEmptySpace2);
}

TIndexHeader DecodeIndexHeader(const uint8_t* source) {
  TIndexHeader h;
  DecodeTableFileHeaderStart(source, h);
  h.NextFreePage = GetInt32(source + kNextFreePage);
  h.NextEndingPage = GetInt32(source + kNextEndingPage);
  h.IndexCount = GetUInt8(source + kIndexCount);
  for (int i = 0; i < INDEX_SLOT_COUNT; ++i) {
    h.RootPages[i] = GetInt32(source + kRootPages + 4 * i);
    h.DataRootPages[i] = GetInt32(source + kDataRootPages + 4 * i);
  }
  h.IsDirty = GetBool(source + kIsDirty);
  return h;
}

bool SameIndexHeaderButStamp(const uint8_t* a, const uint8_t* b) {
  // Comparing bytes 4 to 289 and 291 to 511 leaves out the stamp and the flag at 290.
  constexpr int kStampEnd = 4;
  return std::memcmp(a + kStampEnd, b + kStampEnd, kIsDirty - kStampEnd) == 0 &&
         std::memcmp(a + kEmptySpace2, b + kEmptySpace2, TABLE_HEADER_SIZE - kEmptySpace2) == 0;
}

}  // namespace norvik

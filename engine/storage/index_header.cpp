#include "engine/storage/index_header.h"

#include <cstring>

#include "engine/library/stored_bytes.h"

namespace norvik {

namespace {

enum : int {
  kUpdateStamp = 0,
  kEmptySpace1 = 4,
  kVersionNum = 8,
  kFileSignature = 9,
  kNextFreePage = 25,
  kNextEndingPage = 29,
  kIndexCount = 33,
  kRootPages = 34,
  kDataRootPages = 162,
  kIsDirty = 290,
  kEmptySpace2 = 291,
};
static_assert(kDataRootPages == kRootPages + 4 * INDEX_SLOT_COUNT);
static_assert(kIsDirty == kDataRootPages + 4 * INDEX_SLOT_COUNT);
static_assert(kEmptySpace2 + 221 == TABLE_HEADER_SIZE);

}  // namespace

void EncodeIndexHeader(const TIndexHeader& h, uint8_t* dest) {
  PutInt32(dest + kUpdateStamp, h.UpdateStamp);
  PutUInt32(dest + kEmptySpace1, 0);
  PutUInt8(dest + kVersionNum, h.VersionNum);
  std::memcpy(dest + kFileSignature, h.FileSignature.v.data(), 16);
  PutInt32(dest + kNextFreePage, h.NextFreePage);
  PutInt32(dest + kNextEndingPage, h.NextEndingPage);
  PutUInt8(dest + kIndexCount, h.IndexCount);
  for (int i = 0; i < INDEX_SLOT_COUNT; ++i) {
    PutInt32(dest + kRootPages + 4 * i, h.RootPages[i]);
    PutInt32(dest + kDataRootPages + 4 * i, h.DataRootPages[i]);
  }
  PutBool(dest + kIsDirty, h.IsDirty);
  std::memset(dest + kEmptySpace2, 0, TABLE_HEADER_SIZE - kEmptySpace2);
}

TIndexHeader DecodeIndexHeader(const uint8_t* source) {
  TIndexHeader h;
  h.UpdateStamp = GetInt32(source + kUpdateStamp);
  h.VersionNum = GetUInt8(source + kVersionNum);
  std::memcpy(h.FileSignature.v.data(), source + kFileSignature, 16);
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

}  // namespace norvik

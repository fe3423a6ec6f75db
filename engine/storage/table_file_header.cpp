/*
 * Converts the 25 bytes at the start of a data, index or BLOB header to and from TTableFileHeader,
 * both directions working from one set of offsets.
 */
#include "engine/storage/table_file_header.h"

#include <cstring>

#include "engine/library/stored_bytes.h"

namespace norvik {

namespace {

enum : int {
  kUpdateStamp = 0,
  kEmptySpace1 = 4,
  kVersionNum = 8,
  kFileSignature = 9,
};
static_assert(kFileSignature + 16 == TABLE_FILE_HEADER_START_SIZE);

}  // namespace

void EncodeTableFileHeaderStart(const TTableFileHeader& h, uint8_t* dest) {
  PutInt32(dest + kUpdateStamp, h.UpdateStamp);
  // Written out so that dest need not be cleared first; decoding skips these bytes.
  PutUInt32(dest + kEmptySpace1, 0);
  PutUInt8(dest + kVersionNum, h.VersionNum);
  std::memcpy(dest + kFileSignature, h.FileSignature.v.data(), 16);
}

void DecodeTableFileHeaderStart(const uint8_t* source, TTableFileHeader& h) {
  h.UpdateStamp = GetInt32(source + kUpdateStamp);
  h.VersionNum = GetUInt8(source + kVersionNum);
  std::memcpy(h.FileSignature.v.data(), source + kFileSignature, 16);
}

int32_t NextUpdateStamp(int32_t stamp) {
  // Unsigned arithmetic makes the wrap defined: 2147483647 is followed by -2147483648.
  return static_cast<int32_t>(static_cast<uint32_t>(stamp) + 1u);
}

}  // namespace norvik

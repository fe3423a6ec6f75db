/*
 * Converts a data header between TDataHeader and its 512 stored bytes, and checks the sizes that a
 * table's files are laid out by. Encoding and decoding share one set of offsets, so a field has to
 * be added to the offsets and to both directions together. Decoding succeeds on bytes whose sizes
 * are unusable; a caller has to run DataHeaderLayoutValid before computing any position from the
 * result.
 */
#include "engine/storage/data_header.h"

#include <cstring>

#include "engine/library/stored_bytes.h"
#include "engine/storage/table_limits.h"

namespace norvik {

namespace {

enum : int {
  // Continues right after the start that the table's files have in common, which takes the first
  // 25 bytes.
  kNextFreeRecord = TABLE_FILE_HEADER_START_SIZE,
  kNextEndingRecord = 29,
  kLastRecordID = 33,
  kLastAutoIncID = 37,
  kRecordCount = 41,
  kRecordLength = 45,
  kFieldCount = 47,
  kBlobFieldCount = 49,
  kBlobBlockSize = 51,
  kLastBlobSignature = 55,
  kIndexPageSize = 59,
  kLastUpdated = 63,
  kDescription = 71,
  kEncrypted = 172,
  kDigest = 173,
  kLocaleID = 189,
  kUserMajorVersion = 193,
  kUserMinorVersion = 195,
  kIsDirty = 197,
  kEmptySpace2 = 198,
};
// The last offset plus the 314 filler bytes must give 512, so a change to that offset or to the
// header size alone stops the build.
static_assert(kEmptySpace2 + 314 == TABLE_HEADER_SIZE);

}  // namespace

void EncodeDataHeader(const TDataHeader& h, uint8_t* dest) {
  EncodeTableFileHeaderStart(h, dest);
  // The mark takes bytes 4 to 7, inside the common start, so it is set after that start has been
  // written.
  PutUInt32(dest + DATA_HEADER_COMMIT_MARK, h.CommitMark);
  PutInt32(dest + kNextFreeRecord, h.NextFreeRecord);
  PutInt32(dest + kNextEndingRecord, h.NextEndingRecord);
  PutInt32(dest + kLastRecordID, h.LastRecordID);
  PutInt32(dest + kLastAutoIncID, h.LastAutoIncID);
  PutInt32(dest + kRecordCount, h.RecordCount);
  PutUInt16(dest + kRecordLength, h.RecordLength);
  PutUInt16(dest + kFieldCount, h.FieldCount);
  PutUInt16(dest + kBlobFieldCount, h.BlobFieldCount);
  PutInt32(dest + kBlobBlockSize, h.BlobBlockSize);
  PutInt32(dest + kLastBlobSignature, h.LastBlobSignature);
  PutInt32(dest + kIndexPageSize, h.IndexPageSize);
  PutFloat64(dest + kLastUpdated, h.LastUpdated);
  PutShortString(dest + kDescription, MAX_FIELDTEXT_SIZE, h.Description);
  PutBool(dest + kEncrypted, h.Encrypted);
  std::memcpy(dest + kDigest, h.Digest.v.data(), 16);
  PutInt32(dest + kLocaleID, h.LocaleID);
  PutUInt16(dest + kUserMajorVersion, h.UserMajorVersion);
  PutUInt16(dest + kUserMinorVersion, h.UserMinorVersion);
  PutBool(dest + kIsDirty, h.IsDirty);
  // Clears bytes 198 to 511, so that whatever the caller's buffer held before does not end up in
  // the file.
  std::memset(dest + kEmptySpace2, 0, TABLE_HEADER_SIZE - kEmptySpace2);
}

bool DecodeDataHeader(const uint8_t* source, TDataHeader& h) {
  // Decoding fills a local header and moves it out at the end, so the caller's header is unchanged
  // when false is returned.
  TDataHeader r;
  // This is the only step that can fail: a length byte of 101 exceeds the 100 characters of the
  // field.
  if (!GetShortString(source + kDescription, MAX_FIELDTEXT_SIZE, r.Description)) return false;
  DecodeTableFileHeaderStart(source, r);
  r.CommitMark = GetUInt32(source + DATA_HEADER_COMMIT_MARK);
  r.NextFreeRecord = GetInt32(source + kNextFreeRecord);
  r.NextEndingRecord = GetInt32(source + kNextEndingRecord);
  r.LastRecordID = GetInt32(source + kLastRecordID);
  r.LastAutoIncID = GetInt32(source + kLastAutoIncID);
  r.RecordCount = GetInt32(source + kRecordCount);
  r.RecordLength = GetUInt16(source + kRecordLength);
  r.FieldCount = GetUInt16(source + kFieldCount);
  r.BlobFieldCount = GetUInt16(source + kBlobFieldCount);
  r.BlobBlockSize = GetInt32(source + kBlobBlockSize);
  r.LastBlobSignature = GetInt32(source + kLastBlobSignature);
  r.IndexPageSize = GetInt32(source + kIndexPageSize);
  r.LastUpdated = GetFloat64(source + kLastUpdated);
  r.Encrypted = GetBool(source + kEncrypted);
  std::memcpy(r.Digest.v.data(), source + kDigest, 16);
  r.LocaleID = GetInt32(source + kLocaleID);
  r.UserMajorVersion = GetUInt16(source + kUserMajorVersion);
  r.UserMinorVersion = GetUInt16(source + kUserMinorVersion);
  r.IsDirty = GetBool(source + kIsDirty);
  h = std::move(r);
  return true;
}

bool DataHeaderLayoutValid(const TDataHeader& h) {
  if (h.FieldCount > MAX_NUM_FIELDS || h.BlobFieldCount > MAX_NUM_BLOBS) return false;
  // The length is an unsigned 16-bit number, so the upper bound of 65534 excludes just 65535; the
  // lower one refuses 24, a byte short of the record header.
  if (h.RecordLength < RECORD_HEADER_SIZE || h.RecordLength > MAX_RECORD_SIZE) return false;
  if (h.IndexPageSize < MIN_PAGE_SIZE || h.IndexPageSize > MAX_PAGE_SIZE) return false;
  // Without BLOB fields the block size is not looked at, so even 0 passes for such a table.
  if (h.BlobFieldCount > 0 &&
      (h.BlobBlockSize < MIN_BLOCK_SIZE || h.BlobBlockSize > MAX_BLOCK_SIZE)) {
    return false;
  }
  return true;
}

}  // namespace norvik

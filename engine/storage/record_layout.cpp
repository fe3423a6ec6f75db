/*
 * Reads and writes the fixed header at the start of each record and works out how long a record of
 * given fields is. The whole-header functions and the single-value ones share one set of offsets,
 * so they agree on the layout. The ID and hash are also described as fields, so code that works on
 * field definitions can reach them in the header.
 */
#include "engine/storage/record_layout.h"

#include <cstring>

#include "engine/library/memory_buffer.h"
#include "engine/library/native_types.h"
#include "engine/library/stored_bytes.h"

namespace norvik {

namespace {

// Byte offsets with no padding: status at 0, next free number at 1 to 4, ID at 5 to 8, hash at 9
// to 24. The numbers are therefore unaligned and go through the Get and Put helpers.
enum : int { kStatusFlag = 0, kNextFreeNumber = 1, kID = 5, kHash = 9 };
// Stops the build if the header size and these offsets drift apart, as the fields of a record
// start right after the header.
static_assert(kHash + 16 == RECORD_HEADER_SIZE);

TFieldDefinition MakePseudoField(uint16_t number, std::string_view name, uint8_t type,
                                 uint8_t subType, uint16_t length, uint16_t size, uint16_t offset) {
  TFieldDefinition d;
  d.FieldNum = number;
  d.FieldName = name;
  d.DataType = type;
  d.SubType = subType;
  d.Length = length;
  d.DataSize = size;
  d.Offset = offset;
  return d;
}

}  // namespace

void EncodeRecordHeader(const TRecordHeader& header, uint8_t* record) {
  PutUInt8(record + kStatusFlag, header.StatusFlag);
  PutInt32(record + kNextFreeNumber, header.NextFreeNumber);
  PutInt32(record + kID, header.ID);
  std::memcpy(record + kHash, header.Hash.v.data(), 16);
}

TRecordHeader DecodeRecordHeader(const uint8_t* record) {
  TRecordHeader header;
  header.StatusFlag = GetUInt8(record + kStatusFlag);
  header.NextFreeNumber = GetInt32(record + kNextFreeNumber);
  header.ID = GetInt32(record + kID);
  std::memcpy(header.Hash.v.data(), record + kHash, 16);
  return header;
}

uint8_t GetRecordStatus(const uint8_t* record) {
  return GetUInt8(record + kStatusFlag);
}
void SetRecordStatus(uint8_t* record, uint8_t status) {
  PutUInt8(record + kStatusFlag, status);
}
int32_t GetRecordNextFreeNumber(const uint8_t* record) {
  return GetInt32(record + kNextFreeNumber);
}
void SetRecordNextFreeNumber(uint8_t* record, int32_t number) {
  PutInt32(record + kNextFreeNumber, number);
}
int32_t GetRecordID(const uint8_t* record) {
  return GetInt32(record + kID);
}
void SetRecordID(uint8_t* record, int32_t id) {
  PutInt32(record + kID, id);
}
TMD5Digest GetRecordHash(const uint8_t* record) {
  TMD5Digest hash;
  std::memcpy(hash.v.data(), record + kHash, 16);
  return hash;
}
void SetRecordHash(uint8_t* record, const TMD5Digest& hash) {
  std::memcpy(record + kHash, hash.v.data(), 16);
}

// Built on the first call and kept for the life of the program, so the reference stays valid. Its
// offset lies inside the header, below the least offset FieldFitsRecord accepts for a stored
// field.
const TFieldDefinition& RecordIDField() {
  static const TFieldDefinition field =
      MakePseudoField(RECORDID_FIELD_NUM, RECORDID_FIELD_NAME, TYPE_INT32, 0, 0, 4, kID);
  return field;
}

const TFieldDefinition& RecordHashField() {
  static const TFieldDefinition field = MakePseudoField(RECORDHASH_FIELD_NUM, RECORDHASH_FIELD_NAME,
                                                        TYPE_BYTES, SUBTYPE_MD5, 16, 16, kHash);
  return field;
}

uint16_t CalculateRecordLength(const TFieldDefinition* const* definitions, int count,
                               const TErrorArgs& names) {
  int blobFields = 0;
  int length = RECORD_HEADER_SIZE;
  for (int i = 0; i < count; ++i) {
    const TFieldDefinition& d = *definitions[i];
    if (d.DataType == TYPE_BLOB) {
      // Tested before counting, so exactly MAX_NUM_BLOBS are allowed and the next one raises.
      // Expression fields of this type count too.
      if (blobFields == MAX_NUM_BLOBS) RaiseError(NORVIK_BLOBLIMIT, names);
      ++blobFields;
    }
    // A stored field takes its data and one more byte; an expression field takes no room. Fields
    // of 4 and 10 bytes after the 25-byte header give 25 + 5 + 11 = 41.
    if (!d.ExpressionField) length += d.DataSize + 1;
  }
  const int64_t recordLength = BlockOffset(length, CRYPTO_BLOCK_SIZE);
  // Compared at full width, before the cast to 16 bits could cut the value.
  if (recordLength > MAX_RECORD_SIZE) RaiseError(NORVIK_RECTOOBIG, names);
  return static_cast<uint16_t>(recordLength);
}

// Uses the same extra byte as CalculateRecordLength: a 4-byte field at offset 25 needs a record of
// at least 30 bytes. Expression fields pass at once, having no place in the record.
bool FieldFitsRecord(const TFieldDefinition& definition, uint16_t recordLength) {
  if (definition.ExpressionField) return true;
  return definition.Offset >= RECORD_HEADER_SIZE &&
         definition.Offset + 1 + definition.DataSize <= recordLength;
}

}  // namespace norvik

// The layout of a record of the data file: the 25-byte record header, the fields behind it,
// the record length, and the two pseudo-fields that read the header as fields.
//
// Record (RecordLength bytes, a multiple of 8 so that a record is whole cipher blocks; each
// record is encrypted by itself):
//
//   offset  width     field           meaning
//   ------  --------  --------------  ------------------------------------------------------
//        0  uint8     StatusFlag      RECORD_VALID, RECORD_DELETED (a free slot on the free
//                                     chain) or RECORD_MODIFIED; RECORD_ERROR only in remote
//                                     record blocks
//        1  int32     NextFreeNumber  free slot: the next free record (0 ends the chain);
//                                     live record: its own physical number
//        5  int32     ID              record ID, the pseudo-field "RecordID"
//        9  16 bytes  Hash            MD5 digest over the record, the pseudo-field
//                                     "RecordHash"
//       25  ...       fields          for each field at its Offset: a has-value byte (1 value,
//                                     0 null) and DataSize bytes of its native form; a null
//                                     value's bytes are zeros (BLOB fields excepted)
//
// A BLOB field's 8 bytes are the first block number (int32, 0 = no data) and the BLOB
// signature (int32) that the first block must carry.
#pragma once

#include <cstdint>
#include <string_view>

#include "engine/library/engine_errors.h"
#include "engine/library/field_definition.h"
#include "engine/storage/md5.h"
#include "engine/storage/table_limits.h"

namespace norvik {

inline constexpr uint8_t RECORD_VALID = 0;
inline constexpr uint8_t RECORD_DELETED = 1;
inline constexpr uint8_t RECORD_ERROR = 2;
inline constexpr uint8_t RECORD_MODIFIED = 3;

inline constexpr std::string_view RECORDID_FIELD_NAME = "RecordID";
inline constexpr std::string_view RECORDHASH_FIELD_NAME = "RecordHash";

struct TRecordHeader {
  uint8_t StatusFlag = RECORD_VALID;
  int32_t NextFreeNumber = 0;
  int32_t ID = 0;
  TMD5Digest Hash;
};

// The header in the first 25 bytes of a record.
void EncodeRecordHeader(const TRecordHeader& header, uint8_t* record);
TRecordHeader DecodeRecordHeader(const uint8_t* record);

// Single header fields of a record, read and written in place.
uint8_t GetRecordStatus(const uint8_t* record);
void SetRecordStatus(uint8_t* record, uint8_t status);
int32_t GetRecordNextFreeNumber(const uint8_t* record);
void SetRecordNextFreeNumber(uint8_t* record, int32_t number);
int32_t GetRecordID(const uint8_t* record);
void SetRecordID(uint8_t* record, int32_t id);
TMD5Digest GetRecordHash(const uint8_t* record);
void SetRecordHash(uint8_t* record, const TMD5Digest& hash);

// The pseudo-field definitions: "RecordID" (field -1, INTEGER at offset 5) and "RecordHash"
// (field -2, 16 bytes of subtype MD5 at offset 9). They have no has-value byte and are never
// null.
const TFieldDefinition& RecordIDField();
const TFieldDefinition& RecordHashField();
// True for the field numbers -1 and -2.
inline bool IsPseudoField(uint16_t fieldNum) {
  return fieldNum == RECORDID_FIELD_NUM || fieldNum == RECORDHASH_FIELD_NUM;
}

// The record length of a list of fields: 25 + the sum of DataSize + 1 over the fields that
// are not expression fields, rounded up to a multiple of 8. A 129th BLOB field raises
// NORVIK_BLOBLIMIT, a length above 65534 NORVIK_RECTOOBIG, each with names.
uint16_t CalculateRecordLength(const TFieldDefinition* const* definitions, int count,
                               const TErrorArgs& names);

// Whether a stored field lies inside the record: its has-value byte and value bytes end at
// or before RecordLength, and it starts after the record header. Expression fields are not
// stored and always fit.
bool FieldFitsRecord(const TFieldDefinition& definition, uint16_t recordLength);

}  // namespace norvik

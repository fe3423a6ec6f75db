/*
 * Converts an index definition between its struct and its 768 stored bytes, addressing every field
 * by a fixed offset. Encoding writes the struct as it stands; decoding is where stored values are
 * checked, strictly for normal use and leniently for header repair. Both directions share the
 * offset list, so a change to the stored form has to be made there and matched in both functions.
 */
#include "engine/storage/index_definition.h"

#include <cstring>

#include "engine/library/stored_bytes.h"

namespace norvik {

namespace {

// Byte offsets of the stored fields. A name takes a length byte and 60 characters, so the first
// one ends at 60 and KeySize starts at 61.
enum : int {
  kIndexName = 0,
  kKeySize = 61,
  kKeyForeign = 63,
  kKeyForeignRule = 64,
  kKeyForeignTable = 65,
  kKeyDescending = 126,
  kKeyCaseInsensitive = 127,
  kKeyUnique = 128,
  kKeyCompressionType = 129,
  kKeyFieldCount = 130,
  kKeyDescendingFields = 131,
  kKeyFields = 259,
  kNoKeyStatistics = 515,
  kIndexChanged = 516,
  kRemoveIndex = 517,
  kEmptySpace = 518,
};
// Tie the offsets to the array sizes: 131 + 128 flags gives 259, 259 + 2 * 128 gives 515, and 518
// + 250 gives 768.
static_assert(kKeyFields == kKeyDescendingFields + MAX_NUM_FLDSINKEY);
static_assert(kNoKeyStatistics == kKeyFields + 2 * MAX_NUM_FLDSINKEY);
static_assert(kEmptySpace + 250 == INDEX_DEFINITION_SIZE);

}  // namespace

void EncodeIndexDefinition(const TIndexDefinition& d, uint8_t* dest) {
  PutShortString(dest + kIndexName, MAX_INDEXNAME_SIZE, d.IndexName);
  PutUInt16(dest + kKeySize, d.KeySize);
  PutBool(dest + kKeyForeign, d.KeyForeign);
  PutUInt8(dest + kKeyForeignRule, d.KeyForeignRule);
  PutShortString(dest + kKeyForeignTable, MAX_INDEXNAME_SIZE, d.KeyForeignTable);
  PutBool(dest + kKeyDescending, d.KeyDescending);
  PutBool(dest + kKeyCaseInsensitive, d.KeyCaseInsensitive);
  PutBool(dest + kKeyUnique, d.KeyUnique);
  PutUInt8(dest + kKeyCompressionType, d.KeyCompressionType);
  PutUInt8(dest + kKeyFieldCount, d.KeyFieldCount);
  // All 128 entries are stored whatever KeyFieldCount says.
  for (int i = 0; i < MAX_NUM_FLDSINKEY; ++i) {
    PutBool(dest + kKeyDescendingFields + i, d.KeyDescendingFields[i]);
    PutUInt16(dest + kKeyFields + 2 * i, d.KeyFields[i]);
  }
  PutBool(dest + kNoKeyStatistics, d.NoKeyStatistics);
  PutBool(dest + kIndexChanged, d.IndexChanged);
  PutBool(dest + kRemoveIndex, d.RemoveIndex);
  std::memset(dest + kEmptySpace, 0, INDEX_DEFINITION_SIZE - kEmptySpace);
}

// Fields are gathered in a local and moved out at the end, so a false return leaves d untouched.
bool DecodeIndexDefinition(const uint8_t* source, TIndexDefinition& d,
                           TDefinitionDecoding decoding) {
  TIndexDefinition r;
  const bool repair = decoding == TDefinitionDecoding::Repair;
  if (repair) {
    GetDamagedShortString(source + kIndexName, MAX_INDEXNAME_SIZE, true, r.IndexName);
    GetDamagedShortString(source + kKeyForeignTable, MAX_INDEXNAME_SIZE, false, r.KeyForeignTable);
  } else if (!GetShortString(source + kIndexName, MAX_INDEXNAME_SIZE, r.IndexName) ||
             !GetShortString(source + kKeyForeignTable, MAX_INDEXNAME_SIZE, r.KeyForeignTable)) {
    return false;
  }
  // Kept as a plain number until it is known to be an enum value.
  const uint8_t compression = GetUInt8(source + kKeyCompressionType);
  r.KeySize = GetUInt16(source + kKeySize);
  r.KeyFieldCount = GetUInt8(source + kKeyFieldCount);
  // The layout check reads KeySize and KeyFieldCount, so both are set before it.
  if (compression > icFull || (!repair && !DefinitionLayoutValid(r))) return false;
  r.KeyCompressionType = static_cast<TIndexCompression>(compression);
  r.KeyForeign = GetBool(source + kKeyForeign);
  r.KeyForeignRule = GetUInt8(source + kKeyForeignRule);
  r.KeyDescending = GetBool(source + kKeyDescending);
  r.KeyCaseInsensitive = GetBool(source + kKeyCaseInsensitive);
  r.KeyUnique = GetBool(source + kKeyUnique);
  // Bounded by the array size, not by the stored count, which may exceed 128 in a repair.
  for (int i = 0; i < MAX_NUM_FLDSINKEY; ++i) {
    r.KeyDescendingFields[i] = GetBool(source + kKeyDescendingFields + i);
    r.KeyFields[i] = GetUInt16(source + kKeyFields + 2 * i);
  }
  r.NoKeyStatistics = GetBool(source + kNoKeyStatistics);
  r.IndexChanged = GetBool(source + kIndexChanged);
  r.RemoveIndex = GetBool(source + kRemoveIndex);
  d = std::move(r);
  return true;
}

bool DefinitionLayoutValid(const TIndexDefinition& d) {
  return d.KeyFieldCount <= MAX_NUM_FLDSINKEY && d.KeySize <= MAX_KEYLEN + KEY_SUFFIX_SIZE;
}

TIndexDefinition AutoPrimaryIndex() {
  TIndexDefinition d;
  d.KeyUnique = true;
  d.KeyFieldCount = 1;
  d.KeyFields[0] = RECORDID_FIELD_NUM;
  // Four bytes of record number plus one for the key field; a unique index adds no suffix.
  d.KeySize = 5;
  d.KeyCompressionType = icNone;
  return d;
}

}  // namespace norvik

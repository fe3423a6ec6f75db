/*
 * Turns a record's field values into index key bytes. BuildIndexKey raises an error when
 * TryBuildIndexKey fails; that function clears the key, has TryBuildKeyFields write the fields one
 * after the other, and adds the record ID for a non-unique index. PrepareDataForIndex converts a
 * single value by its native type.
 */
#include "engine/storage/index_key.h"

#include <cstring>

#include "engine/library/bcd.h"
#include "engine/library/key_forms.h"
#include "engine/library/locale_collation.h"
#include "engine/library/native_types.h"
#include "engine/storage/record_layout.h"

namespace norvik {

int32_t GetIndexedSize(const TFieldDefinition& field) {
  return field.DataType == TYPE_BCD ? 8 : field.DataSize;
}

void PrepareDataForIndex(const TFieldDefinition& field, const uint8_t* source, uint8_t* dest,
                         bool caseInsensitive, int32_t localeID) {
  uint8_t* out = dest + 1;
  switch (field.DataType) {
    case TYPE_ZSTRING: {
      const void* zero = std::memchr(source, 0, field.DataSize);
      const size_t length =
          zero ? static_cast<const uint8_t*>(zero) - source : size_t{field.DataSize};
      // Bytes after the terminator are left out, so leftovers in the field cannot give equal
      // strings different keys. This relies on the caller having zeroed the key.
      std::memcpy(out, source, zero ? length + 1 : length);
      if (caseInsensitive) {
        LocaleCollation(localeID).UpperString(reinterpret_cast<char*>(out), length);
      }
      break;
    }
    case TYPE_DATE:
    case TYPE_INT32:
    case TYPE_TIME:
      FlipIntegerBits(LoadNative<int32_t>(source), out);
      break;
    case TYPE_BOOL:
    case TYPE_UINT16:
      FlipWordBits(LoadNative<uint16_t>(source), out);
      break;
    case TYPE_INT16:
      FlipSmallIntBits(LoadNative<int16_t>(source), out);
      break;
    case TYPE_FLOAT:
    case TYPE_TIMESTAMP:
      FlipFloatBits(LoadNative<double>(source), out);
      break;
    case TYPE_BCD:
      FlipCurrencyBits(TBCDToCurr(LoadBCD(source)), out);
      break;
    case TYPE_INT64:
      FlipLargeIntBits(LoadNative<int64_t>(source), out);
      break;
    default:
      std::memcpy(out, source, field.DataSize);
      break;
  }
}

int32_t TryBuildKeyFields(const TIndexDefinition& index, int32_t fieldCount,
                          const TFieldDefinition* const* keyFields, const uint8_t* record,
                          int32_t localeID, int32_t room, uint8_t* key) {
  int32_t pos = 0;
  for (int i = 0; i < fieldCount; ++i) {
    const TFieldDefinition& field = *keyFields[i];
    const int32_t size = GetIndexedSize(field);
    // Checked before anything of the field is written. With room 9 and two 5-byte fields, the
    // second finds only 4 bytes left.
    if (size + 1 > room - pos) return -1;
    const bool pseudo = IsPseudoField(field.FieldNum);
    // A pseudo-field has no has-value byte in the record, so 1 is written and its value is read
    // from Offset itself.
    key[pos] = pseudo ? 1 : record[field.Offset];
    const uint8_t* source = record + field.Offset + (pseudo ? 0 : 1);
    // A null field's bytes are converted too: four zero bytes of an INTEGER become 80000000 behind
    // the has-value byte 0.
    PrepareDataForIndex(field, source, key + pos, index.KeyCaseInsensitive, localeID);
    pos += size + 1;
  }
  return pos;
}

bool TryBuildIndexKey(const TIndexDefinition& index, const TFieldDefinition* const* keyFields,
                      const uint8_t* record, int32_t localeID, uint8_t* key) {
  const int32_t room = index.KeySize - (index.KeyUnique ? 0 : KEY_SUFFIX_SIZE);
  std::memset(key, 0, index.KeySize);
  const int32_t pos =
      TryBuildKeyFields(index, index.KeyFieldCount, keyFields, record, localeID, room, key);
  if (pos < 0) return false;
  if (!index.KeyUnique) {
    // With no key fields the loop checks nothing, so a KeySize of 3, giving room -1, has to be
    // caught here before the suffix runs past the key.
    if (room < 0) return false;
    FlipIntegerBits(GetRecordID(record), key + pos);
  }
  return true;
}

void BuildIndexKey(const TIndexDefinition& index, const TFieldDefinition* const* keyFields,
                   const uint8_t* record, int32_t localeID, uint8_t* key, const TErrorArgs& names) {
  if (!TryBuildIndexKey(index, keyFields, record, localeID, key)) {
    RaiseError(NORVIK_INDEXCORRUPT, names);
  }
}

}  // namespace norvik

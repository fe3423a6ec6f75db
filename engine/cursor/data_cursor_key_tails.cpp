// The lowest and highest tails of keys of the active index: what turns a partial key (leading
// fields, a string prefix, the fields of a non-unique key without its record ID) into the first
// or last key that shares it, and the lowest and highest keys of all.
//
// "Low" and "high" are meant in index order. A field of an ordinary key is its has-value byte
// and IndexedSize bytes; the lowest bytes of an ascending field are 0 (a string's: the first
// character of the locale's character map), those of a descending field 255 (the map's last
// character), the highest the other way round. The record-ID suffix of a non-unique key is
// always ascending. A full-text key is a flag, a field number, the word and a number.

#include <algorithm>
#include <cstring>

#include "engine/cursor/data_cursor.h"
#include "engine/library/native_types.h"
#include "engine/storage/index_key.h"

namespace norvik {

namespace {

// Full-text keys: bytes 0 to 2 flag and field number, 3 to 63 the word, 64 to 67 a number.
constexpr int32_t TEXT_KEY_WORD_START = 3;
constexpr int32_t TEXT_KEY_WORD_END = 64;
constexpr int32_t TEXT_KEY_PARTIAL_LIMIT = 62;

}  // namespace

bool TDataCursor::KeyFieldComparesAsStored(int32_t field) const {
  if (field < 0 || field >= FKeyFieldCount || FIndexPos == TEXT_INDEX_POS) return false;
  const bool text = FKeyFieldDefinitions[field]->DataType == TYPE_ZSTRING;
  return !FKeyDescendingFields[field] && (!text || (FLocaleID == 0 && !FKeyCaseInsensitive));
}

int32_t TDataCursor::GetKeyFieldsLength(int32_t fieldCount) const {
  int32_t length = 0;
  for (int32_t field = 0; field < std::min<int32_t>(fieldCount, FKeyFieldCount); ++field) {
    length += FKeyIndexedSizes[field] + 1;
  }
  return length;
}

namespace {

// Fills a key's tail from EndByte with the lowest (High false) or highest values.
void FillKeyTail(uint8_t* buffer, int32_t endByte, bool high, int32_t keySize, bool textIndex,
                 uint8_t fieldCount, const TFieldDefinition* const* fields,
                 const bool* descendingFields, const TCharMap& charMap) {
  const uint8_t lowChar = charMap[0];
  const uint8_t highChar = charMap[255];
  if (textIndex) {
    if (endByte <= TEXT_KEY_PARTIAL_LIMIT) {
      const int32_t from = TEXT_KEY_WORD_START + std::max(endByte - 1, 0);
      std::memset(buffer + from, high ? highChar : lowChar, TEXT_KEY_WORD_END - from);
    }
    if (keySize > TEXT_KEY_WORD_END) {
      std::memset(buffer + TEXT_KEY_WORD_END, high ? 255 : 0, keySize - TEXT_KEY_WORD_END);
    }
    return;
  }
  int32_t offset = 0;
  for (int field = 0; field < fieldCount && offset < keySize; ++field) {
    const int32_t fieldEnd = std::min(offset + GetIndexedSize(*fields[field]) + 1, keySize);
    if (fieldEnd > endByte) {
      const bool isString = fields[field]->DataType == TYPE_ZSTRING;
      // Highest in index order is the lowest byte of a descending field.
      const bool raiseBytes = high != descendingFields[field];
      const uint8_t value = isString ? (raiseBytes ? highChar : lowChar) : (raiseBytes ? 255 : 0);
      const int32_t from = std::max(endByte, offset);
      std::memset(buffer + from, value, fieldEnd - from);
    }
    offset = fieldEnd;
  }
  // The record-ID suffix.
  const int32_t from = std::max(endByte, offset);
  if (from < keySize) std::memset(buffer + from, high ? 255 : 0, keySize - from);
}

}  // namespace

void TDataCursor::SetLowBytes(uint8_t* buffer, int32_t endByte) const {
  FillKeyTail(buffer, endByte, false, FKeySize, FIndexPos == TEXT_INDEX_POS, FKeyFieldCount,
              FKeyFieldDefinitions.data(), FKeyDescendingFields.data(), *FCharMap);
}

void TDataCursor::SetHighBytes(uint8_t* buffer, int32_t endByte) const {
  FillKeyTail(buffer, endByte, true, FKeySize, FIndexPos == TEXT_INDEX_POS, FKeyFieldCount,
              FKeyFieldDefinitions.data(), FKeyDescendingFields.data(), *FCharMap);
}

void TDataCursor::FillAllLowBytes(uint8_t* buffer) const {
  if (FIndexPos == TEXT_INDEX_POS) {
    std::memset(buffer, 0, FKeySize);
    SetLowBytes(buffer, 1);
    return;
  }
  SetLowBytes(buffer, 0);
  // Null sorts first in an ascending field, last in a descending one.
  int32_t offset = 0;
  for (int field = 0; field < FKeyFieldCount && offset < FKeySize; ++field) {
    buffer[offset] = FKeyDescendingFields[field] ? 1 : 0;
    offset += GetIndexedSize(*FKeyFieldDefinitions[field]) + 1;
  }
}

void TDataCursor::FillAllHighBytes(uint8_t* buffer) const {
  if (FIndexPos == TEXT_INDEX_POS) {
    std::memset(buffer, 255, FKeySize);
    SetHighBytes(buffer, 1);
    return;
  }
  SetHighBytes(buffer, 0);
  int32_t offset = 0;
  for (int field = 0; field < FKeyFieldCount && offset < FKeySize; ++field) {
    buffer[offset] = FKeyDescendingFields[field] ? 0 : 1;
    offset += GetIndexedSize(*FKeyFieldDefinitions[field]) + 1;
  }
}

}  // namespace norvik

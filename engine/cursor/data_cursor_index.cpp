// The active index: its slot, the key description copied from its definition, and the keys of
// record buffers under it.

#include <algorithm>
#include <cstring>

#include "engine/cursor/data_cursor.h"
#include "engine/storage/index_key.h"
#include "engine/storage/record_layout.h"

namespace norvik {

void TDataCursor::InternalSetIndexPos(uint8_t slot) {
  if (slot == FIndexPos) return;
  FIndexPos = slot;
  InternalUpdateKeyInformation();
  if (slot == PHYSICAL_INDEX_POS) FFiltersInEffect = true;
}

void TDataCursor::InternalUpdateKeyInformation() {
  // The key field arrays hold nothing past the key field count: a write switches slots for
  // every index of every record, so only the entries of the new slot are copied and only those
  // that the slot left held beyond them are cleared, rather than all of the arrays.
  const size_t previous = std::min<size_t>(FKeyFieldCount, MAX_NUM_FLDSINKEY);
  const auto clearFrom = [&](size_t first) {
    for (size_t i = first; i < previous; ++i) {
      FKeyFieldDefinitions[i] = nullptr;
      FKeyFields[i] = 0;
      FKeyDescendingFields[i] = false;
    }
  };
  FKeyAnyDescending = false;
  FKeyAnyString = false;
  if (FIndexPos >= INDEX_SLOT_COUNT) {
    clearFrom(0);
    FKeySize = 0;
    FKeyFieldCount = 0;
    FKeyCompressionType = icNone;
    FKeyDescending = FKeyUnique = FKeyCaseInsensitive = FNoKeyStatistics = false;
    return;
  }
  const TIndexDefinition& index = GetIndexDefinition(FIndexPos);
  FKeySize = index.KeySize;
  FKeyFieldCount = std::min<uint8_t>(index.KeyFieldCount, MAX_NUM_FLDSINKEY);
  clearFrom(FKeyFieldCount);
  std::copy_n(index.KeyFields.begin(), FKeyFieldCount, FKeyFields.begin());
  FKeyCompressionType = index.KeyCompressionType;
  FKeyDescending = index.KeyDescending;
  FKeyUnique = index.KeyUnique;
  FKeyCaseInsensitive = index.KeyCaseInsensitive;
  std::copy_n(index.KeyDescendingFields.begin(), FKeyFieldCount, FKeyDescendingFields.begin());
  FNoKeyStatistics = index.NoKeyStatistics;
  if (FIndexPos == TEXT_INDEX_POS) {
    // Full-text keys have a layout of their own, whatever the key fields.
    if (FKeySize != TEXT_KEY_SIZE) RaiseCursorError(NORVIK_HEADERCORRUPT);
    return;
  }
  // Comparison and key building walk the key fields by their widths: a definition whose fields
  // do not exist or do not fit the key size would lead them past the key.
  int32_t width = FKeyUnique ? 0 : KEY_SUFFIX_SIZE;
  for (int field = 0; field < FKeyFieldCount; ++field) {
    const TFieldDefinition* definition = GetPhysicalFieldDefinition(FKeyFields[field]);
    if (!definition) {
      // No field of the slot left stays described.
      std::fill(FKeyFieldDefinitions.begin() + field, FKeyFieldDefinitions.begin() + FKeyFieldCount,
                nullptr);
      RaiseCursorError(NORVIK_HEADERCORRUPT);
    }
    FKeyFieldDefinitions[field] = definition;
    FKeyIndexedSizes[field] = static_cast<uint16_t>(GetIndexedSize(*definition));
    FKeyAnyDescending = FKeyAnyDescending || FKeyDescendingFields[field];
    FKeyStringFields[field] = definition->DataType == TYPE_ZSTRING;
    FKeyAnyString = FKeyAnyString || FKeyStringFields[field];
    width += FKeyIndexedSizes[field] + 1;
  }
  if (FKeyFieldCount == 0 || width > FKeySize || FKeySize > MAX_KEY_BUFFER_SIZE) {
    RaiseCursorError(NORVIK_HEADERCORRUPT);
  }
}

void TDataCursor::GetKeyValues(const uint8_t* recordBuffer, uint8_t* keyBuffer) const {
  // The names are made only for the error: a key is built for every find and every write.
  if (!TryBuildIndexKey(GetIndexDefinition(FIndexPos), FKeyFieldDefinitions.data(), recordBuffer,
                        FLocaleID, keyBuffer)) {
    RaiseError(NORVIK_INDEXCORRUPT, Names());
  }
}

void TDataCursor::GetKeyFieldValues(const uint8_t* recordBuffer, int32_t fieldCount,
                                    uint8_t* keyBuffer) const {
  const TIndexDefinition& index = GetIndexDefinition(FIndexPos);
  const int32_t count = std::min<int32_t>(fieldCount, FKeyFieldCount);
  const int32_t length = GetKeyFieldsLength(count);
  std::memset(keyBuffer, 0, length);
  const int32_t room = index.KeySize - (index.KeyUnique ? 0 : KEY_SUFFIX_SIZE);
  if (TryBuildKeyFields(index, count, FKeyFieldDefinitions.data(), recordBuffer, FLocaleID, room,
                        keyBuffer) < 0) {
    RaiseError(NORVIK_INDEXCORRUPT, Names());
  }
}

}  // namespace norvik

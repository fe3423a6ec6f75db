// Key comparison under the active index and the binary search of one index page.

#include <algorithm>
#include <cstring>
#include <string_view>

#include "engine/cursor/data_cursor.h"
#include "engine/library/byte_compare.h"
#include "engine/library/locale_collation.h"
#include "engine/library/native_types.h"

namespace norvik {

namespace {

// Full-text keys: a flag byte and a field number, the word, the record's number.
constexpr int TEXT_KEY_WORD_OFFSET = 3;
constexpr int TEXT_KEY_WORD_SIZE = 61;
constexpr int TEXT_KEY_NUMBER_OFFSET = TEXT_KEY_WORD_OFFSET + TEXT_KEY_WORD_SIZE;

std::string_view Chars(const uint8_t* bytes, int32_t count) {
  return {reinterpret_cast<const char*>(bytes), static_cast<size_t>(count)};
}

}  // namespace

int TDataCursor::CompareKeys(const uint8_t* firstKey, const uint8_t* secondKey,
                             uint16_t compareLength) const {
  if (FIndexPos == TEXT_INDEX_POS) {
    int result = CompareBytes(firstKey, secondKey, TEXT_KEY_WORD_OFFSET, false);
    if (result != 0) return result;
    result =
        FCollation->Compare(Chars(firstKey + TEXT_KEY_WORD_OFFSET, TEXT_KEY_WORD_SIZE),
                            Chars(secondKey + TEXT_KEY_WORD_OFFSET, TEXT_KEY_WORD_SIZE), 0, false);
    if (result != 0) return result;
    return CompareBytes(firstKey + TEXT_KEY_NUMBER_OFFSET, secondKey + TEXT_KEY_NUMBER_OFFSET, 4,
                        false);
  }
  // Every field, and the record-ID suffix, compares byte by byte in ascending order: the
  // walk below comes to one comparison of all the bytes.
  if (KeysCompareAsBytes()) return CompareByteStrings(firstKey, secondKey, compareLength);
  int32_t offset = 0;
  for (int field = 0; field < FKeyFieldCount && offset < compareLength; ++field) {
    const bool descending = FKeyDescendingFields[field];
    const int32_t indexedSize = FKeyIndexedSizes[field];
    const int32_t remaining = compareLength - offset;
    int result;
    if (FLocaleID != 0 && FKeyFieldDefinitions[field]->DataType == TYPE_ZSTRING) {
      result = CompareBytes(firstKey + offset, secondKey + offset, 1, descending);
      if (result == 0) {
        const int32_t characters = std::min(indexedSize, remaining - 1);
        result = FCollation->Compare(Chars(firstKey + offset + 1, characters),
                                     Chars(secondKey + offset + 1, characters), 0, false);
        if (descending) result = -result;
      }
    } else {
      const int32_t bytes = std::min(indexedSize + 1, remaining);
      result = CompareBytes(firstKey + offset, secondKey + offset, static_cast<uint16_t>(bytes),
                            descending);
    }
    if (result != 0) return result;
    offset += indexedSize + 1;
  }
  if (offset >= compareLength) return 0;
  // The record-ID suffix of a non-unique key.
  return CompareBytes(firstKey + offset, secondKey + offset,
                      static_cast<uint16_t>(compareLength - offset), false);
}

bool TDataCursor::KeysCompareAsBytes() const {
  return FIndexPos != TEXT_INDEX_POS && !FKeyAnyDescending && (FLocaleID == 0 || !FKeyAnyString);
}

int TDataCursor::CompareNumbers(int32_t first, int32_t second) {
  return first < second ? -1 : (first > second ? 1 : 0);
}

// --- Binary search of one page -------------------------------------------------------------------

namespace {

// The binary search of ScanPage under a comparison of keys; PastLast as there.
template <typename TCompare>
bool ScanKeys(const TPage& page, const uint8_t* key, uint16_t compareLength, bool forInsert,
              bool* pastLast, int32_t& position, const TCompare& compare) {
  const int32_t count = page.GetNumberOfKeys();
  const bool leaf = page.IsLeaf();
  if (pastLast && *pastLast) {
    // A key not below the last one stops where the search below would: on the last key.
    const int result = compare(page.GetKey(count), key, compareLength);
    if (result < 0 || (result == 0 && !leaf)) {
      position = count;
      return false;
    }
    if (result == 0) {
      position = count;
      *pastLast = false;
      return true;
    }
  }
  int32_t low = 1;
  int32_t high = count;
  while (low <= high) {
    const int32_t probe = (low + high) / 2;
    position = probe;
    const int result = compare(page.GetKey(probe), key, compareLength);
    if (result == 0) {
      if (leaf && pastLast) *pastLast = false;
      return leaf;
    }
    if (result < 0) {
      low = probe + 1;
    } else {
      high = probe - 1;
      if (high < low && (high > 0 || (forInsert && leaf))) position = high;
    }
  }
  // Past the last key only when the search ended above the last probe.
  if (leaf && pastLast) *pastLast = low > count;
  return false;
}

}  // namespace

bool TDataCursor::ScanPage(const TPage& page, const uint8_t* key, uint16_t compareLength,
                           bool forInsert, int32_t& position) const {
  if (page.GetNumberOfKeys() == 0) RaiseCursorError(NORVIK_INDEXCORRUPT);
  bool* pastLast = FIndexPos < INDEX_SLOT_COUNT ? &FScanPastLastKey[FIndexPos] : nullptr;
  // Most keys compare as plain bytes: the search then makes no call per probe.
  if (KeysCompareAsBytes()) {
    return ScanKeys(page, key, compareLength, forInsert, pastLast, position,
                    [](const uint8_t* first, const uint8_t* second, uint16_t length) {
                      return CompareByteStrings(first, second, length);
                    });
  }
  return ScanKeys(page, key, compareLength, forInsert, pastLast, position,
                  [this](const uint8_t* first, const uint8_t* second, uint16_t length) {
                    return CompareKeys(first, second, length);
                  });
}

bool TDataCursor::SearchScan(const TPage& page, const uint8_t* key, int32_t& position) const {
  position = 1;
  return ScanPage(page, key, FKeySize, false, position);
}

void TDataCursor::InsertScan(const TPage& page, const uint8_t* key, int32_t& position) const {
  position = 0;
  ScanPage(page, key, FKeySize, true, position);
}

bool TDataCursor::DeleteScan(const TPage& page, const uint8_t* key, int32_t& position) const {
  position = 1;
  return ScanPage(page, key, FKeySize, false, position);
}

}  // namespace norvik

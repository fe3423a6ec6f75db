#include "engine/btree/key_order.h"

#include <algorithm>
#include <string_view>

#include "engine/library/byte_compare.h"
#include "engine/library/locale_collation.h"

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

int TKeyOrder::Compare(const uint8_t* firstKey, const uint8_t* secondKey,
                       uint16_t compareLength) const {
  // Every field, and the record-ID suffix, compares byte by byte in ascending order: the
  // walk below comes to one comparison of all the bytes.
  if (AsBytes) return CompareByteStrings(firstKey, secondKey, compareLength);
  if (TextIndex) {
    int result = CompareBytes(firstKey, secondKey, TEXT_KEY_WORD_OFFSET, false);
    if (result != 0) return result;
    result =
        Collation->Compare(Chars(firstKey + TEXT_KEY_WORD_OFFSET, TEXT_KEY_WORD_SIZE),
                           Chars(secondKey + TEXT_KEY_WORD_OFFSET, TEXT_KEY_WORD_SIZE), 0, false);
    if (result != 0) return result;
    return CompareBytes(firstKey + TEXT_KEY_NUMBER_OFFSET, secondKey + TEXT_KEY_NUMBER_OFFSET, 4,
                        false);
  }
  int32_t offset = 0;
  for (int field = 0; field < FieldCount && offset < compareLength; ++field) {
    const bool descending = Descending[field];
    const int32_t indexedSize = IndexedSizes[field];
    const int32_t remaining = compareLength - offset;
    int result;
    if (Collated(field)) {
      result = CompareBytes(firstKey + offset, secondKey + offset, 1, descending);
      if (result == 0) {
        const int32_t characters = std::min(indexedSize, remaining - 1);
        result = Collation->Compare(Chars(firstKey + offset + 1, characters),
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

}  // namespace norvik

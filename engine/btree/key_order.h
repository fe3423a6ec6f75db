// TKeyOrder: how the keys of one index compare, which is all the B-tree knows of what its keys
// are made of. A key is KeySize bytes: per key field a flag byte and the field's indexed bytes,
// then, in a non-unique index, the record-ID suffix; a full-text key is a flag byte and a field
// number, the word and the record's number. The field arrays belong to whoever describes the
// index (the cursor's key description) and must outlive the order.
#pragma once

#include <array>
#include <cstdint>

#include "engine/storage/table_limits.h"

namespace norvik {

// Bytes of a key buffer: the largest key the structure checks accept, with the record-ID suffix
// that a non-unique index adds to it.
inline constexpr int MAX_KEY_BUFFER_SIZE = MAX_KEYLEN + KEY_SUFFIX_SIZE;
// Room for any key (4 KiB). Where a key is built or copied whole before it is read, the buffer
// is left unfilled: zero-filling it cost a record write or a find more than building the key.
using TKeyBuffer = std::array<uint8_t, MAX_KEY_BUFFER_SIZE>;

class TLocaleCollation;

struct TKeyOrder {
  // The full-text index's keys (their own layout, whatever the fields).
  bool TextIndex = false;
  int FieldCount = 0;
  // Per key field: compared descending; its indexed size (the flag byte not counted); a string.
  const bool* Descending = nullptr;
  const uint16_t* IndexedSizes = nullptr;
  const bool* Strings = nullptr;
  // The collation of the table's strings: the full-text words compare under it, and so do the
  // string fields when CollateStrings (a locale other than 0; else they compare bytewise).
  const TLocaleCollation* Collation = nullptr;
  bool CollateStrings = false;
  // No field descending, no string collated, not the full-text index: keys order as their
  // bytes do.
  bool AsBytes = true;

  bool Collated(int field) const { return CollateStrings && Strings[field]; }

  // -1, 0 or 1: the first key against the second over CompareLength bytes, field by field
  // (descending fields inverted, collated strings in the collation's order, the record-ID
  // suffix bytewise); full-text keys by flag and field, word, then number.
  int Compare(const uint8_t* firstKey, const uint8_t* secondKey, uint16_t compareLength) const;
};

}  // namespace norvik

// Key comparison under the active index: the cursor's key description as a TKeyOrder.

#include "engine/cursor/data_cursor.h"
#include "engine/library/byte_compare.h"

namespace norvik {

// The order borrows the cursor's per-field arrays by pointer, so use it only while the cursor
// lives and its key description stays unchanged.
TKeyOrder TDataCursor::KeyOrder() const {
  TKeyOrder order;
  order.TextIndex = FIndexPos == TEXT_INDEX_POS;
  order.FieldCount = FKeyFieldCount;
  order.Descending = FKeyDescendingFields.data();
  order.IndexedSizes = FKeyIndexedSizes.data();
  order.Strings = FKeyStringFields.data();
  order.Collation = FCollation;
  order.CollateStrings = FLocaleID != 0;
  order.AsBytes = KeysCompareAsBytes();
  return order;
}

int TDataCursor::CompareKeys(const uint8_t* firstKey, const uint8_t* secondKey,
                             uint16_t compareLength) const {
  // Decided before KeyOrder() so that a plain byte comparison doesn't build an order.
  if (KeysCompareAsBytes()) return CompareByteStrings(firstKey, secondKey, compareLength);
  return KeyOrder().Compare(firstKey, secondKey, compareLength);
}

bool TDataCursor::KeysCompareAsBytes() const {
  // A locale rules out bytes only when a string is in the key: with FLocaleID nonzero, an
  // ascending all-integer key still qualifies.
  return FIndexPos != TEXT_INDEX_POS && !FKeyAnyDescending && (FLocaleID == 0 || !FKeyAnyString);
}

int TDataCursor::CompareNumbers(int32_t first, int32_t second) {
  // Compared, not subtracted: INT32_MIN minus 1 would overflow.
  return first < second ? -1 : (first > second ? 1 : 0);
}

}  // namespace norvik

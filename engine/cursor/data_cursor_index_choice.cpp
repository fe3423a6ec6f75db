// Switching the cursor's active index: another index, or physical order (slot 255). The range
// belongs to the index it was set on and goes; the set is recomputed and the cursor put back on
// the record it stood on, found again by its key in the new index (or its physical number). A
// remote cursor switches on the server, by the index's name.

#include "engine/cursor/data_cursor.h"

namespace norvik {

void TDataCursor::SetIndexPos(uint8_t slot) {
  if (slot == FIndexPos) return;
  if (GetIsRemote()) {
    // Only the server walks a remote table's indexes: the slot goes there by its name, and
    // physical order is not asked of it.
    if (slot > FDataTable->GetIndexCount()) RaiseError(NORVIK_INVALIDINDEXNAME, Names());
    return Remote().SetIndexName(slot, GetIndexDefinition(slot).IndexName);
  }
  TCursorReadScope scope(*this);
  CancelRange();
  const uint8_t previous = FIndexPos;
  try {
    InternalSetIndexPos(slot);
  } catch (...) {
    // A slot whose definition can't be used leaves the cursor on the index it had.
    InternalSetIndexPos(previous);
    throw;
  }
  try {
    CheckForActiveFilters();
    RefreshRangeAndFilters();
    RepositionCurrentRecord();
  } catch (...) {
    // The cursor is on the new index but found no place in it: no leaf of the old index may
    // stay as its position, whose keys have the old index's size.
    ResetIndexPosition();
    throw;
  }
}

void TDataCursor::SetIndexName(std::string_view name) {
  if (!GetIsPhysicalNavigation() && SameFieldName(name, GetActiveIndexName())) return;
  const int32_t count = FDataTable->GetIndexCount();
  for (int32_t slot = 0; slot <= count; ++slot) {
    if (SameFieldName(GetIndexDefinition(slot).IndexName, name)) {
      if (GetIsRemote()) return Remote().SetIndexName(static_cast<uint8_t>(slot), name);
      SetIndexPos(static_cast<uint8_t>(slot));
      return;
    }
  }
  TErrorArgs args = Names();
  args.IndexName = std::string(name);
  RaiseError(NORVIK_INVALIDINDEXNAME, args);
}

}  // namespace norvik

// TIndexSlotScope: makes an index slot the cursor's active index for a scope and puts the slot
// that was active back on every exit. Record writes walk every index of the table this way,
// and index builds switch between the new index and physical order.
#pragma once

#include <cstdint>
#include <exception>

#include "engine/cursor/data_cursor.h"

namespace norvik {

class TIndexSlotScope {
 public:
  // Remembers the active slot; Slot becomes active at once.
  TIndexSlotScope(TDataCursor& cursor, uint8_t slot) : FCursor(cursor), FSaved(cursor.FIndexPos) {
    FCursor.InternalSetIndexPos(slot);
  }
  // Remembers the active slot only.
  explicit TIndexSlotScope(TDataCursor& cursor) : FCursor(cursor), FSaved(cursor.FIndexPos) {}
  ~TIndexSlotScope() {
    try {
      FCursor.InternalSetIndexPos(FSaved);
    } catch (const std::exception&) {
      // The slot was active before, so its definition was sound; only a definition changed
      // meanwhile (an index deleted) can refuse, and then the slot is gone anyway.
    }
  }
  TIndexSlotScope(const TIndexSlotScope&) = delete;
  TIndexSlotScope& operator=(const TIndexSlotScope&) = delete;

 private:
  TDataCursor& FCursor;
  uint8_t FSaved;
};

}  // namespace norvik

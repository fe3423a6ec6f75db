// TIndexPosScope: makes an index position a cursor's order for a scope (SetIndexPos, so the
// cursor's range and record set follow it) and puts the previous position back on every exit.
// The SQL executors switch a result table to its primary index, or a source table to the index
// that serves ORDER BY, this way.
#pragma once

#include <cstdint>
#include <exception>

#include "engine/cursor/data_cursor.h"

namespace norvik {

class TIndexPosScope {
 public:
  TIndexPosScope(TDataCursor& Cursor, uint8_t Position)
      : FCursor(Cursor), FPrevious(Cursor.IndexPos()) {
    FCursor.SetIndexPos(Position);
  }
  ~TIndexPosScope() {
    try {
      FCursor.SetIndexPos(FPrevious);
    } catch (const std::exception&) {
      // The index the cursor had is still there; the position is all that is lost.
    }
  }
  TIndexPosScope(const TIndexPosScope&) = delete;
  TIndexPosScope& operator=(const TIndexPosScope&) = delete;

 private:
  TDataCursor& FCursor;
  uint8_t FPrevious;
};

}  // namespace norvik

// A cursor refreshed on every exit of a whole-table load (an import, a stream load), so that it
// shows what the load wrote even when the load stopped part-way.
#pragma once

#include <exception>

#include "engine/cursor/data_cursor.h"

namespace norvik {

class TRefreshScope {
 public:
  explicit TRefreshScope(TDataCursor& cursor) : FCursor(cursor) {}
  ~TRefreshScope() {
    try {
      FCursor.ForceRefresh();
    } catch (const std::exception&) {
      // The load's outcome stands; the next operation's change detection refreshes.
    }
  }
  TRefreshScope(const TRefreshScope&) = delete;
  TRefreshScope& operator=(const TRefreshScope&) = delete;

 private:
  TDataCursor& FCursor;
};

}  // namespace norvik

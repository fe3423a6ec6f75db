/*
 * Keeps two tables under the same handle keys: FHandles leads to the filter, FCursors to the
 * cursor it was added to. Add fills both, and the removing methods clear both, so a lookup can
 * check the filter and its owner together.
 */
#include "engine/remote/server_filters.h"

#include <algorithm>

#include "engine/cursor/data_cursor.h"
#include "engine/library/engine_errors.h"

namespace norvik {

uint32_t TSessionFilters::Add(TFilter* filter, const TDataCursor* cursor) {
  const uint32_t handle = FHandles.Add(filter);
  if (handle == 0) RaiseError(NORVIK_INTERNALLIMIT);
  FCursors.emplace(handle, cursor);
  return handle;
}

TFilter* TSessionFilters::Find(uint32_t handle, const TDataCursor& cursor) const {
  if (handle == 0) return nullptr;
  TFilter* filter = FHandles.Find(handle);
  const auto owner = FCursors.find(handle);
  // The stored pointer is only compared here, never followed: a drop with handle 0 removes filters
  // but leaves their handles in these tables.
  const bool live = filter && owner != FCursors.end() && owner->second == &cursor &&
                    std::any_of(cursor.Filters().begin(), cursor.Filters().end(),
                                [&](const auto& f) { return f.get() == filter; });
  if (!live) RaiseError(NORVIK_REMOTEINVREQUEST, cursor.Names());
  return filter;
}

void TSessionFilters::Remove(uint32_t handle) {
  FHandles.Remove(handle);
  FCursors.erase(handle);
}

void TSessionFilters::ForgetCursor(const TDataCursor* cursor) {
  for (auto it = FCursors.begin(); it != FCursors.end();) {
    if (it->second == cursor) {
      // The handle is read from the entry, so this must come before the erase.
      FHandles.Remove(it->first);
      it = FCursors.erase(it);
    } else {
      ++it;
    }
  }
}

void TSessionFilters::Clear() {
  for (const auto& [handle, cursor] : FCursors) FHandles.Remove(handle);
  FCursors.clear();
}

}  // namespace norvik

// TSessionFilters: the filters a server session's client added to its cursors (requests 720 and
// 730), by the handles the client was given.
//
// A handle names one filter of one cursor: it is refused with 11308 when the table does not
// hold it, when it is used with another cursor, or when its filter went meanwhile (dropped, or
// gone with its cursor's close), so a client never reaches a filter through a stale value.
#pragma once

#include <cstdint>
#include <unordered_map>

#include "engine/remote/handle_table.h"

namespace norvik {

class TDataCursor;
class TFilter;

class TSessionFilters {
 public:
  uint32_t Add(TFilter* filter, const TDataCursor* cursor);
  // The filter of Handle on Cursor; null for the handle 0 (all the cursor's filters).
  TFilter* Find(uint32_t handle, const TDataCursor& cursor) const;
  void Remove(uint32_t handle);
  // Forgets the handles of Cursor's filters (the cursor goes).
  void ForgetCursor(const TDataCursor* cursor);
  void Clear();

 private:
  THandleTable<TFilter> FHandles;
  std::unordered_map<uint32_t, const TDataCursor*> FCursors;
};

}  // namespace norvik

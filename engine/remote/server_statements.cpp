/*
 * Keeps two tables in step: one issues handles, the other maps each to its entry. Lookups read
 * only the map. Statements are never freed here.
 */
#include "engine/remote/server_statements.h"

#include "engine/library/engine_errors.h"

namespace norvik {

uint32_t TSessionStatements::Add(TQueryStatement* statement, const TDataDirectory* directory) {
  const uint32_t handle = FHandles.Add(statement);
  // Raised before the map changes, so no entry is ever stored under 0.
  if (handle == 0) RaiseError(NORVIK_INTERNALLIMIT);
  FEntries.emplace(handle, TEntry{.Statement = statement, .Directory = directory});
  return handle;
}

TSessionStatements::TEntry& TSessionStatements::Find(uint32_t handle) {
  const auto found = FEntries.find(handle);
  if (found == FEntries.end()) RaiseError(NORVIK_REMOTEINVREQUEST);
  return found->second;
}

TSessionStatements::TEntry TSessionStatements::Remove(uint32_t handle) {
  // A copy, as the erase below destroys the original; an unknown handle raises before either table
  // changes.
  const TEntry entry = Find(handle);
  FHandles.Remove(handle);
  FEntries.erase(handle);
  return entry;
}

std::vector<TSessionStatements::TEntry> TSessionStatements::ForgetDirectory(
    const TDataDirectory* directory) {
  // Handles are collected first because Remove erases from the map, which would invalidate the
  // loop's iterator.
  std::vector<uint32_t> gone;
  for (const auto& [handle, entry] : FEntries) {
    if (entry.Directory == directory) gone.push_back(handle);
  }
  std::vector<TEntry> entries;
  for (const uint32_t handle : gone) entries.push_back(Remove(handle));
  return entries;
}

void TSessionStatements::Clear() {
  for (const auto& [handle, entry] : FEntries) FHandles.Remove(handle);
  FEntries.clear();
}

}  // namespace norvik

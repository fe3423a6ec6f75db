/*
 * Hands out counted handles for directories, keeping three tables in step: handle to directory,
 * directory to handle, and handle to uses.
 */
#include "engine/remote/server_databases.h"

#include "engine/library/engine_errors.h"

namespace norvik {

uint32_t TSessionDatabases::Open(TDataDirectory* directory) {
  const auto known = FByDirectory.find(directory);
  if (known != FByDirectory.end()) {
    ++FUses[known->second];
    return known->second;
  }
  const uint32_t handle = FHandles.Add(directory);
  // Raised before either map changes, so a failed open leaves no entry.
  if (handle == 0) RaiseError(NORVIK_INTERNALLIMIT);
  FByDirectory.emplace(directory, handle);
  FUses.emplace(handle, 1);
  return handle;
}

TDataDirectory& TSessionDatabases::Find(uint32_t handle) const {
  TDataDirectory* directory = FHandles.Find(handle);
  if (!directory) RaiseError(NORVIK_REMOTEINVREQUEST);
  return *directory;
}

TDataDirectory& TSessionDatabases::Close(uint32_t handle) {
  // Raises for an unknown handle before FUses[handle] below could insert a zero count for it.
  TDataDirectory& directory = Find(handle);
  if (--FUses[handle] <= 0) {
    FUses.erase(handle);
    FByDirectory.erase(&directory);
    FHandles.Remove(handle);
  }
  return directory;
}

void TSessionDatabases::Clear() {
  // FUses supplies the handles to remove, so it is cleared only afterwards.
  for (const auto& [handle, uses] : FUses) FHandles.Remove(handle);
  FUses.clear();
  FByDirectory.clear();
}

}  // namespace norvik

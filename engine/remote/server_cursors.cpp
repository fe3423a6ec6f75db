/*
 * Gives a session's cursors their handles and keeps three containers in step under the same
 * handle: the cursor, its database and, for a statement's result, a mark. The mark decides the way
 * out: marked handles leave through ForgetResult, the others through Remove. No path here deletes
 * a cursor; Remove and ForgetDirectory hand it back for the caller to free.
 */
#include "engine/remote/server_cursors.h"

#include "engine/library/engine_errors.h"

namespace norvik {

uint32_t TSessionCursors::Add(TDataCursor* cursor, TDataDirectory* directory) {
  const uint32_t handle = FHandles.Add(cursor);
  // Handle 0 means the table gave none, so nothing is recorded under it.
  if (handle == 0) RaiseError(NORVIK_INTERNALLIMIT);
  FDirectories.emplace(handle, directory);
  return handle;
}

uint32_t TSessionCursors::AddResult(TDataCursor* cursor, TDataDirectory* directory) {
  const uint32_t handle = Add(cursor, directory);
  FResults.insert(handle);
  return handle;
}

TDataCursor& TSessionCursors::FindOwned(uint32_t handle) const {
  if (FResults.count(handle) > 0) RaiseError(NORVIK_REMOTEINVREQUEST);
  return Find(handle);
}

void TSessionCursors::ForgetResult(uint32_t handle) {
  if (FResults.erase(handle) == 0) return;
  FHandles.Remove(handle);
  FDirectories.erase(handle);
}

TDataCursor& TSessionCursors::Find(uint32_t handle) const {
  TDataCursor* cursor = FHandles.Find(handle);
  if (!cursor) RaiseError(NORVIK_REMOTEINVREQUEST);
  return *cursor;
}

TDataCursor& TSessionCursors::Remove(uint32_t handle) {
  TDataCursor& cursor = FindOwned(handle);
  FHandles.Remove(handle);
  FDirectories.erase(handle);
  return cursor;
}

std::vector<TDataCursor*> TSessionCursors::ForgetDirectory(const TDataDirectory* directory) {
  // The handles are collected first, because ForgetResult and Remove erase from FDirectories,
  // which must not happen while it is being walked.
  std::vector<uint32_t> gone;
  for (const auto& [handle, owner] : FDirectories) {
    if (owner == directory) gone.push_back(handle);
  }
  std::vector<TDataCursor*> cursors;
  for (const uint32_t handle : gone) {
    if (FResults.count(handle) > 0) {
      ForgetResult(handle);
    } else {
      cursors.push_back(&Remove(handle));
    }
  }
  return cursors;
}

void TSessionCursors::Clear() {
  for (const auto& [handle, owner] : FDirectories) FHandles.Remove(handle);
  FDirectories.clear();
  FResults.clear();
}

}  // namespace norvik

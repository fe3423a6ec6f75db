// TSessionCursors: the table cursors a server session's client made (request 140), by the
// handles the client was given.
//
// A cursor belongs to one of the session's databases, which frees it when it closes for the
// last time: the database's handles are forgotten then (ForgetDirectory), and all of them when
// the session gives its data up (Clear). A handle the table does not hold (never given, freed,
// gone with its database, or another session's) is refused with 11308, so a client only ever
// reaches its own live cursors.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "engine/remote/handle_table.h"

namespace norvik {

class TDataCursor;
class TDataDirectory;

class TSessionCursors {
 public:
  // Names Cursor, a cursor of Directory, with a new handle.
  uint32_t Add(TDataCursor* cursor, TDataDirectory* directory);
  // Names the result cursor of a statement of Directory with a new handle.
  uint32_t AddResult(TDataCursor* cursor, TDataDirectory* directory);
  // The cursor of Handle; raises 11308 for a handle the table does not hold.
  TDataCursor& Find(uint32_t handle) const;
  // The same, refusing a statement's result cursor.
  TDataCursor& FindOwned(uint32_t handle) const;
  // Forgets a statement's result cursor; nothing for 0 or a handle the table does not hold.
  void ForgetResult(uint32_t handle);
  // Forgets Handle (the caller frees the cursor). Raises 11308 like FindOwned.
  TDataCursor& Remove(uint32_t handle);
  // Forgets the handles of Directory's cursors and returns those the client made (the
  // statements' result cursors go with their statements).
  std::vector<TDataCursor*> ForgetDirectory(const TDataDirectory* directory);
  void Clear();
  size_t Size() const { return FDirectories.size(); }

 private:
  THandleTable<TDataCursor> FHandles;
  std::unordered_map<uint32_t, const TDataDirectory*> FDirectories;
  std::unordered_set<uint32_t> FResults;
};

}  // namespace norvik

// TSessionDatabases: the databases a server session's client has open (request 60), by the
// handles the client was given.
//
// One handle per open directory: opening a database the session already has gives the same
// handle and one use more; each close takes one use away and the last forgets the handle. A
// handle the table does not hold (never given, closed, or from another session) is refused
// with 11308, so a client never reaches a directory through a stale or made-up value.
#pragma once

#include <cstdint>
#include <map>

#include "engine/remote/handle_table.h"

namespace norvik {

class TDataDirectory;

class TSessionDatabases {
 public:
  // The handle of Directory, given now or at an earlier open; one use more.
  uint32_t Open(TDataDirectory* directory);
  // The directory of Handle; raises 11308 for a handle the table does not hold.
  TDataDirectory& Find(uint32_t handle) const;
  // One use less; the last forgets the handle. Raises 11308 like Find.
  TDataDirectory& Close(uint32_t handle);
  // Whether Directory still has a handle (some use of it is open).
  bool Holds(const TDataDirectory* directory) const {
    return FByDirectory.count(const_cast<TDataDirectory*>(directory)) > 0;
  }
  // The handle of Directory, 0 when the client has not opened it.
  uint32_t HandleOf(const TDataDirectory* directory) const {
    const auto found = FByDirectory.find(const_cast<TDataDirectory*>(directory));
    return found == FByDirectory.end() ? 0 : found->second;
  }
  // Forgets every handle (the directories went with the session's data).
  void Clear();
  size_t Size() const { return FUses.size(); }

 private:
  THandleTable<TDataDirectory> FHandles;
  std::map<TDataDirectory*, uint32_t> FByDirectory;
  std::map<uint32_t, int32_t> FUses;
};

}  // namespace norvik

// TSessionStatements: the SQL statements a server session's client made (request 790), by the
// handles the client was given, each with the handle its result cursor was given in the
// session's cursor table (0 while it has none).
//
// A statement belongs to one of the session's databases: the last close of that database by
// the client frees it (ForgetDirectory hands the statements over to be freed), and when the
// session gives its data up the directories free their statements themselves (Clear). A
// handle the table does not hold (never given, freed, gone with its database, or another
// session's) is refused with 11308.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "engine/remote/handle_table.h"

namespace norvik {

class TDataCursor;
class TDataDirectory;
class TQueryStatement;

class TSessionStatements {
 public:
  struct TEntry {
    TQueryStatement* Statement = nullptr;
    const TDataDirectory* Directory = nullptr;
    // The result cursor named in the session's cursor table, and its handle there.
    TDataCursor* Result = nullptr;
    uint32_t ResultHandle = 0;
  };

  uint32_t Add(TQueryStatement* statement, const TDataDirectory* directory);
  // The entry of Handle; raises 11308 for a handle the table does not hold.
  TEntry& Find(uint32_t handle);
  // Forgets Handle and returns its entry (the caller frees the statement). Raises like Find.
  TEntry Remove(uint32_t handle);
  // Forgets the statements of Directory and returns their entries.
  std::vector<TEntry> ForgetDirectory(const TDataDirectory* directory);
  void Clear();
  size_t Size() const { return FEntries.size(); }

 private:
  THandleTable<TQueryStatement> FHandles;
  std::unordered_map<uint32_t, TEntry> FEntries;
};

}  // namespace norvik

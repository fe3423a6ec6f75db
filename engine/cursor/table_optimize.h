// TTableOptimize: rewrites a closed table into a new one in the order of one index, leaving free
// record slots, index pages and BLOB blocks behind. The records go to the end of the new data
// file with their index keys gathered and every index is built bottom-up afterwards (keys too
// many for memory are added record by record instead). The rebuilt table then replaces the table
// through TTableReplacement: a failure at any step leaves the table as it was; the old files
// become backup copies unless suppressed (never for the in-memory database).
//
// The job uses the cursor's public entry points only. A remote cursor hands the job to its peer.
#pragma once

#include <cstdint>
#include <string>

namespace norvik {

class TDataCursor;

struct TTableOptimizeOptions {
  // The index whose order the records take (as SetIndexName takes it).
  std::string IndexName;
  bool SuppressBackups = false;
  bool SendProgress = false;
};

class TTableOptimize {
 public:
  TTableOptimize(TDataCursor& cursor, const TTableOptimizeOptions& options)
      : FCursor(cursor), FOptions(options) {}

  // The cursor closed, exclusive, writable, outside a transaction; the records written (0 for
  // a remote cursor).
  int32_t Run();

 private:
  TDataCursor& FCursor;
  const TTableOptimizeOptions& FOptions;
};

}  // namespace norvik

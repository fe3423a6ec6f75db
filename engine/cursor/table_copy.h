// TTableCopy: copying a table's records into another table: the record copy loop that optimise
// and copy share, and copying a table (or a query result) into a table of another database.
//
// The loop walks the source by its active index (within its range and filters) and appends
// each record to a new cursor that keeps record IDs and runs no triggers and no key checks:
// stored values, record IDs and hashes arrive unchanged, BLOBs are written anew in the new
// table's BLOB file.
//
// The job uses the cursor's public entry points only. A remote cursor hands the copy of a table
// to its peer.
#pragma once

#include <cstdint>
#include <string>

namespace norvik {

class TBulkWriteScope;
struct TBulkCopyKeys;
class TDataCursor;

struct TTableCopyOptions {
  // The database of the copy (empty: the cursor's; "Memory": the in-memory one) and the name
  // of the new table, which is overwritten.
  std::string DataDirectoryName;
  std::string TableName;
  // Without it the copy has only the automatic primary index.
  bool CopyIndexes = false;
  bool SendProgress = false;
};

class TTableCopy {
 public:
  TTableCopy(TDataCursor& cursor, const TTableCopyOptions& options)
      : FCursor(cursor), FOptions(options) {}

  // Copies the open cursor's records (its active index, range and filters) into the new table;
  // calculated columns become stored fields. The cursor ends before its first record.
  void Run();

  // The record copy loop (TDataCursor::CopyRecords says what it does).
  static int32_t CopyRecords(TDataCursor& sourceCursor, TDataCursor& newCursor,
                             bool skipFreeRecords, TBulkWriteScope* bulk, TBulkCopyKeys* keys);

 private:
  TDataCursor& FCursor;
  const TTableCopyOptions& FOptions;
};

}  // namespace norvik

// TTableRepair: repair and verify of a whole table through its cursor: the header checks, one
// pass over every physical record (record ID, hash, BLOB chains, index keys, full-text words), a
// pass over the index trees, the index rebuild, and the data header's counters against what the
// records hold. A record's index keys are looked up among the keys gathered from each index's
// leaves before the pass, where the walk finds the tree in order and the keys fit in the
// engine's FVerifyKeyMemory; otherwise by a descent per record and index.
//
// A verify reads and reports only: records it numbers anew are numbered in memory, and
// whatever the table's caches hold when it ends is dropped before the close. A repair changes
// records, blocks and headers in the caches and writes them with the close, in one flush that
// the table's journal makes all or nothing; the index rebuild empties the index file first. A
// repair stopped at any write therefore leaves either the table as it was or the table with an
// empty index file whose header the next repair mends, and running the repair again comes to
// the same end. A record is freed by a repair only when the rebuild of a unique index meets its
// key twice; the line saying so names it.
//
// The run uses the cursor's public entry points only. The check of one BLOB chain is the
// cursor's RepairBlob (TBlobChainRepair, table_repair_blobs.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/btree/index_key_map.h"
#include "engine/storage/md5.h"

namespace norvik {

class TCursorProgress;
class TDataCursor;
class TRecord;

struct TTableRepairOptions {
  bool VerifyOnly = true;
  // A chain whose first block carries another signature gets the record's.
  bool FixBlobSignatures = false;
  bool SendProgress = false;
  bool SendLog = false;
  // Every index is built again.
  bool ForceIndexRebuild = false;
  // Deleted records become live again (a repair only).
  bool RecoverDeletedRecords = false;
};

class TTableRepair {
 public:
  TTableRepair(TDataCursor& cursor, const TTableRepairOptions& options)
      : FCursor(cursor), FOptions(options) {}

  // The run (the cursor closed, exclusive, outside a transaction, and for a repair one that
  // may write); the cursor ends closed. True when nothing was found wrong.
  bool Run();
  // The header checks or repairs of the table's three files, logged through the cursor. Outside
  // a run the cursor must be as a run needs it: otherwise the run's error is raised at once and
  // nothing is touched.
  static void RepairHeaders(TDataCursor& cursor, bool verifyOnly, bool& dataValid, bool& indexValid,
                            bool& blobValid);

 private:
  void RepairRecords();
  // Checks and mends one record through Image, a scratch copy of it. BytesHash, when given, is
  // the hash of the record's bytes as read (hashed with others of its run).
  void RepairRecord(int32_t recordNum, TRecord& record, std::vector<uint8_t>& image,
                    const TMD5Digest* bytesHash);
  void RepairRecordBlobs(int32_t recordNum, std::vector<uint8_t>& image);
  // Gathers each index's keys by record for the record pass (while the indexes still count as
  // valid and are not to be rebuilt anyway).
  void GatherRecordKeys();
  bool RecordIndexesSound(int32_t recordNum, const uint8_t* image);
  void RepairIndexTrees();
  void RebuildIndexesForRepair();
  void RebuildRecordKeys(int32_t recordNum);
  // The rebuild of every index, emptied, from the records in one sorted build per index (the
  // full-text index record by record). False, with the indexes to be emptied again and built
  // record by record, where that would not come to the same indexes and findings: a unique
  // key met twice (the record-by-record rebuild decides which record keeps it), a record whose
  // keys can't be built, or keys beyond what TBulkCopyKeys takes.
  bool RebuildIndexesInBulk(TCursorProgress& progress);
  // A verify that finds the indexes invalid names the records whose keys a rebuild would
  // meet twice in a unique index (the repair frees them).
  void ReportDuplicateKeys();
  void RepairCounters();
  void RepairTextIndexParams();
  // After the header repair: the field list, record size and record buffers taken again from
  // the table, whose mended header may lay the records out differently.
  void RetakeRecordLayout();

  // A finding's line ending in the verify or the repair form.
  std::string Fixed(const std::string& line) const {
    return FVerifyOnly ? line : line + ", error fixed";
  }
  std::string Work() const { return FVerifyOnly ? "verification" : "repair"; }

  TDataCursor& FCursor;
  const TTableRepairOptions& FOptions;
  bool FVerifyOnly = true;
  bool FFixBlobSignatures = false;
  bool FForceIndexRebuild = false;
  bool FRecoverDeletedRecords = false;
  bool FResult = true;
  bool FDataValid = true;
  bool FIndexValid = true;
  bool FBlobValid = true;
  // Verify numbers invalid record IDs from here, in memory only.
  int32_t FTempLastRecordID = 0;
  int32_t FStartLastRecordID = 0;
  int32_t FHighestRecordID = 0;
  int32_t FHighestAutoIncID = 0;
  int32_t FLiveRecords = 0;
  // Records and BLOB blocks the files hold.
  int32_t FRecords = 0;
  int32_t FBlocks = 0;
  // Each index's keys by record, gathered before the record pass (an index whose map is not
  // ready is checked by a descent per record).
  std::vector<TIndexKeyMap> FKeyMaps;
};

}  // namespace norvik

// TBlobChainRepair: the check (and in a repair the mending) of one record's BLOB block chain, the
// BLOB side of repair and verify (table_repair.h).
//
// A chain is followed only through block numbers that the file holds and that the chain has not
// met before (the cursor's sorted FBlockOffsetList), so a chain that loops or leaves the file is
// a finding, never a walk without end or a read past the file. Each finding is one line to the
// cursor's log. The check uses the cursor's public entry points only.
#pragma once

#include <cstdint>

namespace norvik {

class TDataCursor;

struct TBlobChainRepairOptions {
  bool VerifyOnly = true;
  // A chain whose first block carries another signature gets the record's.
  bool FixBlobSignatures = false;
};

class TBlobChainRepair {
 public:
  TBlobChainRepair(TDataCursor& cursor, const TBlobChainRepairOptions& options)
      : FCursor(cursor), FOptions(options) {}

  // Checks the chain that starts at BlobBlock for the field whose record (RecordNum, RecordID
  // in the log lines) carries BlobSignature; BlobBlock becomes 0 when a repair cannot keep the
  // chain. True when the chain is sound.
  bool Run(int32_t& blobBlock, int32_t blobSignature, int32_t recordNum, int32_t recordID);

 private:
  TDataCursor& FCursor;
  const TBlobChainRepairOptions& FOptions;
};

}  // namespace norvik

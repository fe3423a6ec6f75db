// VERIFY, REPAIR and UPGRADE TABLE. Their work on the table is the cursor's; faults found are
// reported through the log callback, never as a failed statement.
#include "engine/cursor/data_cursor.h"
#include "engine/sql/data_query.h"
#include "engine/sql/target_callbacks.h"

namespace norvik {

namespace {

// Checks (VerifyOnly) or mends the closed target table: headers, records, BLOB chains and
// every index against the records, each finding logged through the cursor's log callback.
void RunTableRepair(TDataCursor& Cursor, bool VerifyOnly, bool ForceIndexRebuild) {
  Cursor.RepairTable(VerifyOnly, false, true, true, ForceIndexRebuild, false);
}

// Brings a table of an older format version up to the current one (a current table is logged
// and left alone).
void RunTableUpgrade(TDataCursor& Cursor) {
  Cursor.UpgradeTable(true, true);
}

}  // namespace

void TDataQuery::ExecuteVerifyTableQuery() {
  if (PrepareTargetTable(true)) return;
  TProgressRelay progress(*FResultTable, *this);
  RunTableRepair(*FResultTable, true, false);
}

void TDataQuery::ExecuteRepairTableQuery() {
  if (PrepareTargetTable(true)) return;
  TProgressRelay progress(*FResultTable, *this);
  RunTableRepair(*FResultTable, false, FForceIndexRebuild);
}

void TDataQuery::ExecuteUpgradeTableQuery() {
  if (PrepareTargetTable(true)) return;
  TProgressRelay progress(*FResultTable, *this);
  RunTableUpgrade(*FResultTable);
}

}  // namespace norvik

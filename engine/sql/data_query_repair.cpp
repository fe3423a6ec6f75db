// VERIFY, REPAIR and UPGRADE TABLE. Their work on the table is the cursor's; the two functions
// at the top are the only calls into it, and faults found are reported through the log
// callback, never as a failed statement.
#include "engine/cursor/data_cursor.h"
#include "engine/cursor/rebuild_scopes.h"
#include "engine/sql/data_query.h"
#include "engine/sql/target_callbacks.h"
#include "engine/storage/data_table.h"

namespace norvik {

namespace {

// Checks (VerifyOnly) or mends the closed target table, logging what it finds through the
// cursor's log callback: the headers of the three files, the records against the data header's
// counters and the free lists.
void RunTableRepair(TDataCursor& Cursor, bool VerifyOnly, bool /*ForceIndexRebuild*/) {
  struct TRepairingScope {
    explicit TRepairingScope(TDataCursor& Cursor) : FCursor(Cursor) { Cursor.FRepairing = true; }
    ~TRepairingScope() { FCursor.FRepairing = false; }
    TDataCursor& FCursor;
  } repairing(Cursor);
  Cursor.OpenCursor();
  TCloseCursorScope close(Cursor);
  bool dataValid = false;
  bool indexValid = false;
  bool blobValid = false;
  Cursor.FDataTable->RepairHeaders(&Cursor, VerifyOnly, dataValid, indexValid, blobValid);
  if (!VerifyOnly) Cursor.FlushBuffers(true, false, true, true, true);
}

// Brings an older table up to the current table version. A table that opens is current.
void RunTableUpgrade(TDataCursor& Cursor) {
  Cursor.OpenCursor();
  Cursor.CloseCursor(false);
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

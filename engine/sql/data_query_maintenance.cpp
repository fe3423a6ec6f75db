// EMPTY, OPTIMIZE, DROP and RENAME TABLE and DROP INDEX: one cursor operation each on the
// exclusively opened (or, for the operations that open the table themselves, closed) target.
#include "engine/cursor/data_cursor.h"
#include "engine/cursor/rebuild_scopes.h"
#include "engine/library/ascii_text.h"
#include "engine/library/engine_errors.h"
#include "engine/sql/data_query.h"
#include "engine/sql/query_statement.h"
#include "engine/sql/target_callbacks.h"
#include "engine/storage/data_directory.h"

namespace norvik {

void TDataQuery::ExecuteEmptyTableQuery() {
  if (PrepareTargetTable(true)) return;
  TDataCursor& cursor = *FResultTable;
  cursor.OpenCursor();
  TCloseCursorScope close(cursor);
  FRowsAffected = cursor.GetRecordCount();
  cursor.EmptyTable();
}

void TDataQuery::ExecuteOptimizeTableQuery() {
  if (PrepareTargetTable(true)) return;
  TDataCursor& cursor = *FResultTable;
  TProgressRelay progress(cursor, *this);
  FRowsAffected = cursor.OptimizeTable(FResultIndexName, FNoBackups, true);
}

void TDataQuery::ExecuteDropTableQuery() {
  if (PrepareTargetTable(true)) return;
  FResultTable->DeleteTable();
}

void TDataQuery::ExecuteRenameTableQuery() {
  if (PrepareTargetTable(true)) return;
  // A table of the new name is never replaced: the rename is refused for it by name.
  if (FResultDataDirectory->DataTableExists(FNewResultTableName, false, false)) {
    RaiseError(NORVIK_TABLEEXISTS, {.DatabaseName = FQueryStatement->GetProperDataDirectoryName(),
                                    .TableName = FNewResultTableName});
  }
  FResultTable->RenameTable(FNewResultTableName);
}

void TDataQuery::ExecuteDropIndexQuery() {
  // IF EXISTS concerns the index: a missing table fails at the open.
  PrepareTargetTable(true);
  TDataCursor& cursor = *FResultTable;
  cursor.OpenCursor();
  TCloseCursorScope close(cursor);
  if (AsciiEqualsIgnoreCase(FResultIndexName, "PRIMARY")) {
    if (FOnlyIfExists && cursor.GetAutoPrimaryIndex()) return;
    cursor.DeleteIndex("");
    return;
  }
  if (FOnlyIfExists && !cursor.IndexExists(FResultIndexName)) return;
  cursor.DeleteIndex(FResultIndexName);
}

}  // namespace norvik

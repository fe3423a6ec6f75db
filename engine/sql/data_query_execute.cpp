// The frame of execution: nested queries first, then the query by its kind, timed and framed
// in the plan; and the three transaction statements, which run here.
#include "engine/library/os_info.h"
#include "engine/sql/data_query.h"
#include "engine/sql/query_statement.h"
#include "engine/storage/data_directory.h"

namespace norvik {

// Returns false when a nested query, the SELECT or the DML executor reports that it did not
// complete; the other statements either complete or raise an error. The clock starts before the
// nested queries, so their time counts in this query's too.
bool TDataQuery::ExecuteQuery(TDataCursor*& ResultSet) {
  const uint32_t start = OSGetTickCount();
  PlanHeader();
  // Nested results go to a local pointer that is dropped here. A false return skips the plan
  // footer and the execution time, and leaves the caller's ResultSet untouched.
  for (const std::unique_ptr<TDataQuery>& query : FSubQueries) {
    TDataCursor* result = nullptr;
    if (!query->ExecuteQuery(result)) return false;
  }
  for (const std::unique_ptr<TDataQuery>& query : FMergeQueries) {
    TDataCursor* result = nullptr;
    if (!query->ExecuteQuery(result)) return false;
  }
  // Only the SELECT case sets this again, so every other statement hands back null.
  ResultSet = nullptr;
  TDataDirectory& directory = GetDataDirectory();
  const std::string database = directory.GetProperDataDirectoryName();
  bool completed = true;
  switch (FQueryType) {
    case SELECT_STATEMENT:
      completed = ExecuteSelect(ResultSet);
      break;
    case INSERT_STATEMENT:
    case UPDATE_STATEMENT:
    case DELETE_STATEMENT:
      completed = ExecuteDml();
      break;
    case CREATE_TABLE_STATEMENT:
      ExecuteCreateTableQuery();
      break;
    case CREATE_INDEX_STATEMENT:
      ExecuteCreateIndexQuery();
      break;
    case ALTER_TABLE_STATEMENT:
      ExecuteAlterTableQuery();
      break;
    case EMPTY_TABLE_STATEMENT:
      ExecuteEmptyTableQuery();
      break;
    case OPTIMIZE_TABLE_STATEMENT:
      ExecuteOptimizeTableQuery();
      break;
    case EXPORT_TABLE_STATEMENT:
      ExecuteExportTableQuery();
      break;
    case IMPORT_TABLE_STATEMENT:
      ExecuteImportTableQuery();
      break;
    case VERIFY_TABLE_STATEMENT:
      ExecuteVerifyTableQuery();
      break;
    case REPAIR_TABLE_STATEMENT:
      ExecuteRepairTableQuery();
      break;
    case UPGRADE_TABLE_STATEMENT:
      ExecuteUpgradeTableQuery();
      break;
    case DROP_TABLE_STATEMENT:
      ExecuteDropTableQuery();
      break;
    case RENAME_TABLE_STATEMENT:
      ExecuteRenameTableQuery();
      break;
    case DROP_INDEX_STATEMENT:
      ExecuteDropIndexQuery();
      break;
    case START_TRANSACTION_STATEMENT:
      // StartTransaction is reached only with no transaction open; ROLLBACK and COMMIT below test
      // for the opposite.
      if (directory.GetInTransaction())
        ExecuteError("Transaction already in progress for " + database + " database");
      // With no table list in the statement, an empty list is passed.
      directory.StartTransaction(false, FTransactionTables.value_or(std::vector<std::string>{}));
      break;
    case ROLLBACK_TRANSACTION_STATEMENT:
      if (!directory.GetInTransaction())
        ExecuteError("No transaction in progress for " + database + " database");
      directory.RollbackTransaction(false);
      break;
    case COMMIT_TRANSACTION_STATEMENT:
      if (!directory.GetInTransaction())
        ExecuteError("No transaction in progress for " + database + " database");
      directory.CommitTransaction(FCommitFlush, true, false);
      break;
    default:
      ExecuteError(InternalStatementTypeToString(FQueryType) + " statements cannot be executed");
  }
  const uint32_t end = OSGetTickCount();
  // Ticks 5000 to 6250 give 1.25. An end at or below the start, as when the 32-bit counter wraps,
  // gives 0.
  FExecutionTime = end > start ? (end - start) / 1000.0 : 0;
  // Also reached when the statement's own executor returned false, so a stopped SELECT or DML
  // still gets its footer and time.
  PlanFooter();
  return completed;
}

}  // namespace norvik

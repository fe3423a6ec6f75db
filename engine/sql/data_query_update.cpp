// Executing INSERT, UPDATE and DELETE: the per-execution reset and dispatch; and UPDATE and
// DELETE in two steps. First the WHERE clause and the joins select the target rows, each
// taken once however many joined rows select it (UPDATE computes its values there, over the
// first combination that selected the row). Then the rows are written in the implicit
// transaction, each found again by its physical record number. Reading everything before
// writing anything means that the statement never sees its own changes: a row whose key it
// changes is not met again, and self-joins and sub-selects over the target read the table as
// it was.
#include <algorithm>
#include <exception>

#include "engine/cursor/data_cursor.h"
#include "engine/library/engine_errors.h"
#include "engine/library/stored_bytes.h"
#include "engine/sql/data_query.h"
#include "engine/sql/dml_transaction.h"
#include "engine/sql/query_statement.h"

namespace norvik {

namespace {

// Switches off change detection on the source cursors that read the target table while the
// statement writes it; back on at every exit.
class TChangeDetectionScope {
 public:
  explicit TChangeDetectionScope(TDataQuery& Query) : FQuery(Query) {
    FQuery.SetCursorChangeDetection(true);
  }
  ~TChangeDetectionScope() { FQuery.SetCursorChangeDetection(false); }
  TChangeDetectionScope(const TChangeDetectionScope&) = delete;
  TChangeDetectionScope& operator=(const TChangeDetectionScope&) = delete;

 private:
  TDataQuery& FQuery;
};

// Reads a cursor in physical order for a scope, its previous index restored at every exit.
class TPhysicalOrderScope {
 public:
  explicit TPhysicalOrderScope(TDataCursor& Cursor) : FCursor(Cursor), FPrevious(Cursor.FIndexPos) {
    FCursor.SetIndexPos(PHYSICAL_INDEX_POS);
  }
  ~TPhysicalOrderScope() {
    try {
      FCursor.SetIndexPos(FPrevious);
    } catch (const std::exception&) {
      // The next execution sets the order it needs again.
    }
  }
  TPhysicalOrderScope(const TPhysicalOrderScope&) = delete;
  TPhysicalOrderScope& operator=(const TPhysicalOrderScope&) = delete;

 private:
  TDataCursor& FCursor;
  uint8_t FPrevious;
};

// Moves the cursor (physical order, no filters) onto a record; false when it is gone.
bool GoToRecord(TDataCursor& Cursor, int32_t RecordNumber) {
  uint8_t bookmark[4];
  PutInt32(bookmark, RecordNumber);
  return Cursor.SetToBookmark(bookmark, false, false);
}

}  // namespace

bool TDataQuery::ExecuteDml() {
  FAborted = false;
  FRowsAffected = 0;
  const bool values = FQueryType == INSERT_STATEMENT && FSubQueries.empty();
  if (!FQueryStatement->FConstantParameters.empty()) {
    if (FWhereExpressionTokens) VerifyWhereExpression(true);
    if (FScanExpressionTokens) VerifyScanExpression(true);
    if (FJoinedResult) VerifyJoins(true);
    if (FQueryType != DELETE_STATEMENT) VerifyUpdateValues(true);
  }
  if (!values) RefreshSourceTables();
  RefreshExtraTables();
  switch (FQueryType) {
    case INSERT_STATEMENT:
      return values ? ExecuteInsertQuery() : ExecuteSubSelectInsertQuery();
    case UPDATE_STATEMENT:
      return ExecuteUpdateQuery();
    default:
      return ExecuteDeleteQuery();
  }
}

bool TDataQuery::CollectTargetRows(std::vector<int32_t>& Rows, std::vector<uint8_t>& Images,
                                   std::vector<std::vector<TDmlValue>>* Values) {
  PlaceWhereConditions();
  PlanScanAndJoinExecution();
  TSourceTable& target = *FTargetTable;
  TDataCursor& cursor = *target.FDataCursor;
  std::vector<bool> taken;
  RunRowLoop([&] {
    // A null row under an outer join is no row of the target.
    if (TDataCursor::GetRecordID(target.FCurRecordBuffer.data()) == 0) return true;
    const int32_t number = cursor.GetPhysicalRecordNumber();
    if (number <= 0) return true;
    const auto index = static_cast<size_t>(number);
    if (taken.size() <= index) taken.resize(std::max(index + 1, taken.size() * 2));
    if (taken[index]) return true;
    taken[index] = true;
    Rows.push_back(number);
    Images.insert(Images.end(), target.FCurRecordBuffer.begin(), target.FCurRecordBuffer.end());
    if (Values) Values->push_back(EvaluateUpdateValues());
    return true;
  });
  return !FAborted;
}

bool TDataQuery::ExecuteUpdateQuery() {
  std::vector<int32_t> rows;
  std::vector<uint8_t> images;
  std::vector<std::vector<TDmlValue>> values;
  // An abort while the rows are read leaves the table untouched.
  if (!CollectTargetRows(rows, images, &values)) return true;
  TSourceTable& target = *FTargetTable;
  TDataCursor& cursor = *target.FDataCursor;
  ResetAllSourceFilters();
  TChangeDetectionScope detection(*this);
  TPhysicalOrderScope physical(cursor);
  TDmlTransaction transaction(*target.FDataDirectory, cursor, target.FTableName, FCommitIntervalSet,
                              FCommitInterval, FCommitFlush);
  std::vector<uint8_t> record(cursor.FRecordSize);
  for (size_t i = 0; i < rows.size(); ++i) {
    if (!GoToRecord(cursor, rows[i])) continue;
    try {
      // The edit starts from the record as it was read: one that another writer changed since
      // is refused, not overwritten with values computed from its old contents.
      std::copy_n(images.begin() + static_cast<std::ptrdiff_t>(i * record.size()), record.size(),
                  record.begin());
      cursor.GetCurrentRecord(record.data(), true);
      try {
        WriteUpdateValues(cursor, record.data(), values[i], true);
        cursor.ModifyRecord(record.data(), true, false);
      } catch (...) {
        cursor.CancelRecord();
        throw;
      }
    } catch (ENORVIKEngineError& e) {
      if (FHasBlobFields) cursor.FreeAllBlobs(true);
      e.AddNote(transaction.FailureNote());
      throw;
    }
    if (FHasBlobFields) cursor.FreeAllBlobs(true);
    FRowsAffected = transaction.RowWritten();
  }
  transaction.Finish();
  FRowsAffected = transaction.RowsWritten();
  return true;
}

bool TDataQuery::ExecuteDeleteQuery() {
  std::vector<int32_t> rows;
  std::vector<uint8_t> images;
  if (!CollectTargetRows(rows, images, nullptr)) return true;
  TSourceTable& target = *FTargetTable;
  TDataCursor& cursor = *target.FDataCursor;
  ResetAllSourceFilters();
  TChangeDetectionScope detection(*this);
  TPhysicalOrderScope physical(cursor);
  TDmlTransaction transaction(*target.FDataDirectory, cursor, target.FTableName, FCommitIntervalSet,
                              FCommitInterval, FCommitFlush);
  std::vector<uint8_t> record(cursor.FRecordSize);
  for (size_t i = 0; i < rows.size(); ++i) {
    if (!GoToRecord(cursor, rows[i])) continue;
    try {
      // The record as it was read: one that another writer changed since is not deleted.
      std::copy_n(images.begin() + static_cast<std::ptrdiff_t>(i * record.size()), record.size(),
                  record.begin());
      cursor.DeleteRecord(record.data(), false);
    } catch (ENORVIKEngineError& e) {
      e.AddNote(transaction.FailureNote());
      throw;
    }
    FRowsAffected = transaction.RowWritten();
  }
  transaction.Finish();
  FRowsAffected = transaction.RowsWritten();
  return true;
}

}  // namespace norvik

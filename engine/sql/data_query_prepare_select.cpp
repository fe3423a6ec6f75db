// Preparing a SELECT: the select list completed, the choice between a live result (the first
// source table's own cursor under its WHERE filters) and a canned one (a temporary result
// table that each execution fills), the ORDER BY, GROUP BY and DISTINCT checks, the joins,
// and the life of the source and extra tables.
#include "engine/cursor/data_cursor.h"
#include "engine/expr/exp_literal.h"
#include "engine/expr/exp_verifier.h"
#include "engine/library/native_types.h"
#include "engine/library/os_files.h"
#include "engine/sql/data_query.h"
#include "engine/sql/query_statement.h"
#include "engine/storage/data_directory.h"
#include "engine/storage/data_table.h"

namespace norvik {

// Works from the inside out: a parent needs its children's finished result columns, both to build
// the values of an INSERT ... SELECT and to compare column counts and types across a UNION,
// INTERSECT or EXCEPT.
void TDataQuery::PrepareQuery() {
  for (const std::unique_ptr<TDataQuery>& query : FSubQueries) query->PrepareQuery();
  for (const std::unique_ptr<TDataQuery>& query : FMergeQueries) query->PrepareQuery();
  switch (FQueryType) {
    case SELECT_STATEMENT:
      PrepareSelectQuery();
      break;
    case INSERT_STATEMENT:
      PrepareInsertQuery();
      break;
    case UPDATE_STATEMENT:
      PrepareUpdateQuery();
      break;
    case DELETE_STATEMENT:
      PrepareDeleteQuery();
      break;
    case CREATE_TABLE_STATEMENT:
      PrepareCreateTableQuery();
      break;
    case CREATE_INDEX_STATEMENT:
      PrepareCreateIndexQuery();
      break;
    case ALTER_TABLE_STATEMENT:
      PrepareAlterTableQuery();
      break;
    case EMPTY_TABLE_STATEMENT:
    case OPTIMIZE_TABLE_STATEMENT:
    case EXPORT_TABLE_STATEMENT:
    case IMPORT_TABLE_STATEMENT:
    case VERIFY_TABLE_STATEMENT:
    case REPAIR_TABLE_STATEMENT:
    case UPGRADE_TABLE_STATEMENT:
    case DROP_TABLE_STATEMENT:
    case RENAME_TABLE_STATEMENT:
    case DROP_INDEX_STATEMENT:
      AssignResultTableParams();
      break;
    default:
      break;
  }
}

// The order matters. VerifyResultFields needs open cursors and sets the flags that the single-row,
// simple-function and live tests read. The ORDER BY items must have their column numbers before
// CheckForLiveOrderBy, whose outcome CanReturnLiveResult needs. A live result returns early; the
// rest builds a canned one.
void TDataQuery::PrepareSelectQuery() {
  if (FIdentityOnly) {
    AssignResultTableParams();
    CreateResultTable();
    return;
  }
  if (FDistinctResult && !FGroupByFields.empty()) FDistinctResult = false;
  OpenSourceTables();
  VerifyResultFields();
  if (FGroupByFields.empty()) {
    if (FHavingExpressionTokens) {
      Verifier().GeneralError(FHavingExpressionTokens.get(),
                              "A GROUP BY clause must exist in order to use the HAVING clause");
    }
    FSingleRowResult = CanReturnSingleRowResult();
    // Aggregates without GROUP BY give one row, as in SELECT MAX(x). Marking the result as grouped
    // also keeps CanReturnLiveResult from choosing the table's own cursor.
    if (FSingleRowResult) FGroupedResult = true;
    FSimpleFunctionResult = CanReturnSimpleFunctionResult();
  }
  if (!FOrderByFields.empty()) VerifyOrderByFields();
  CheckForLiveOrderBy();
  InitializeSourceRecordBuffers();
  if (CanReturnLiveResult()) {
    FInPlaceResult = true;
    FLiveResult = true;
    if (FWhereExpressionTokens) {
      VerifyWhereExpression(true);
      ReduceWhereExpression();
    }
    TDataCursor& cursor = *GetMasterSourceTable()->FDataCursor;
    if (FSubSelectType == stNone && FMergeType == mtNone) {
      // The cursor now counts as a client of its table, which its close will take back.
      cursor.SetResultSet(true);
      if (cursor.IsSourceTable() && cursor.DataTable()) cursor.DataTable()->IncClientUseCount();
    }
    OpenExtraTables();
    SetupLiveMapping();
    FResultTable = &cursor;
    // The rows of an IN sub-query or of a merged query are read in physical order. The SELECT of
    // an INSERT is not among these and keeps the index found for its ORDER BY.
    const bool physical = FSubSelectType == stSubSelect || FMergeType != mtNone;
    cursor.SetIndexPos(physical ? PHYSICAL_INDEX_POS : FOrderByIndexPos);
    return;
  }
  FInPlaceResult = false;
  FLiveResult = false;
  // A negative FTopRows means that no TOP count was given. Only with a count does a canned result
  // keep the order of an existing index; otherwise the flag set by the earlier call is cleared
  // again.
  if (FTopRows < 0)
    FOrderByExistingIndex = false;
  else
    CheckForLiveOrderBy();
  CheckForReversedOrderBy();
  PrepareJoins();
  if (FHavingExpressionTokens) {
    // The text is built before the tree is verified and reduced, so it shows the clause as it
    // stood until then. Verification runs a second time because the reduction comes between the
    // two passes.
    FHavingExpressionLiteral = BuildExpressionLiteral(FHavingExpressionTokens.get());
    VerifyHavingExpression(false);
    ReduceHavingExpression();
    VerifyHavingExpression(true);
  }
  // A single-row result is also marked as grouped but has no GROUP BY items to check.
  if (FGroupedResult && !FSingleRowResult)
    VerifyGroupByFields();
  else if (FDistinctResult)
    VerifyDistinctFields();
  AssignResultTableParams();
  CreateResultTable();
  OpenExtraTables();
}

// Uses the flags set by VerifyResultFields. SELECT COUNT(*), 'x' still qualifies, because an
// expression that reads no field outside an aggregate does not count as a non-aggregate column;
// SELECT Name, COUNT(*) does not.
bool TDataQuery::CanReturnSingleRowResult() const {
  return FContainsCalcFields && !FContainsNonCalcFields;
}

bool TDataQuery::CanReturnLiveResult() const {
  if (!FWantLiveResult || !FResultTableName.empty() || FDistinctResult || FJoinedResult ||
      FSourceTables.size() != 1 || FGroupedResult || FHavingExpressionTokens ||
      FHasBlobExpressions || FTopRows >= 0 || !FMergeQueries.empty() || !FSubQueries.empty() ||
      FContainsCalcFields)
    return false;
  // The cursor computes its expression fields from the fields of its own list, which for a
  // live result are the result columns, not the table's fields: expressions make the result
  // canned.
  if (FHasExpressions) return false;
  // A live result is never sorted, so an ORDER BY must be met in full by an index the table
  // already has.
  if (!FOrderByFields.empty() && (!FOrderByExistingIndex || FOrderByContainsExpressions))
    return false;
  switch (FSubSelectType) {
    case stSubSelect:
      return !FHasExpressions;
    // When an INSERT selects from its own target, a live cursor would be reading the very table
    // that receives the new rows; such a SELECT goes through a result table.
    case stInsertSelect:
      return !FParentQuery || FParentQuery->FSourceTables.empty() ||
             !SameSourceTable(*FParentQuery->GetMasterSourceTable());
    default:
      return true;
  }
}

// True for a lone COUNT(*), or for a lone MIN or MAX of a plain field that has a usable index,
// whose position is then kept in FSimpleFunctionIndexPos. A field number below 1 is the record ID
// and does not qualify. For COUNT(*) no index position is set.
bool TDataQuery::CanReturnSimpleFunctionResult() {
  if (!FSubQueries.empty() || FSourceTables.size() != 1 || FResultFields.size() != 1) return false;
  const TResultField& column = *FResultFields.front();
  if (column.FCountAll) return true;
  if ((column.FCalculationType != rcMin && column.FCalculationType != rcMax) ||
      column.FIsExpression || column.FFieldNum < 1)
    return false;
  const auto field = static_cast<uint16_t>(column.FFieldNum);
  int32_t position = 0;
  if (!GetMasterSourceTable()->FDataCursor->IndexAvailableForFields(1, &field, position, false,
                                                                    false))
    return false;
  FSimpleFunctionIndexPos = static_cast<uint8_t>(position);
  return true;
}

// Resets its three results first, so it can be called more than once for a statement. Position 0
// is also the reset value, so FOrderByIndexPos means a match only while FOrderByExistingIndex is
// true.
void TDataQuery::CheckForLiveOrderBy() {
  FOrderByExistingIndex = false;
  FOrderByIndexPos = 0;
  FOrderByContainsExpressions = false;
  TIndexDefinition wanted;
  if (!BuildOrderByIndexDefinition(wanted)) return;
  const bool descending = !(FSubSelectType == stSubSelect && FAutoOrderedResult);
  int32_t position = 0;
  if (!FindOrderByIndex(wanted, descending, position)) return;
  FOrderByExistingIndex = true;
  FOrderByIndexPos = static_cast<uint8_t>(position);
}

// Turns ORDER BY items, which hold result column numbers, into the physical fields of a wanted
// index. For SELECT Name, ID ORDER BY 2 DESC, with ID as field 1 of the table, KeyFields[0]
// becomes 1 and both descending marks are set.
bool TDataQuery::BuildOrderByIndexDefinition(TIndexDefinition& Wanted) {
  if (FOrderByFields.empty()) return false;
  Wanted.KeyCaseInsensitive = FOrderByCaseInsensitive;
  Wanted.KeyFieldCount =
      static_cast<uint8_t>(std::min<size_t>(FOrderByFields.size(), MAX_NUM_FLDSINKEY));
  const TSourceTable* master = FSourceTables.empty() ? nullptr : GetMasterSourceTable();
  for (size_t i = 0; i < Wanted.KeyFieldCount; ++i) {
    const TOrderByField& item = *FOrderByFields[i];
    if (item.FFieldNum < 1 || item.FFieldNum > FResultFields.size()) return false;
    const TResultField& column = GetResultField(item.FFieldNum);
    if (column.FIsExpression || column.FCalculationType != rcNone) {
      FOrderByContainsExpressions = true;
      return false;
    }
    // Only a column of the first table can be served by that table's index.
    if (column.FSourceTable != master || column.FFieldNum < 1) return false;
    Wanted.KeyFields[i] = static_cast<uint16_t>(column.FFieldNum);
    Wanted.KeyDescendingFields[i] = item.FDescending;
    if (item.FDescending) Wanted.KeyDescending = true;
  }
  // Rows merged from several queries do not follow one table's index. The test stands after the
  // loop, so an expression among the items has been noted by then.
  return FMergeQueries.empty() && master;
}

bool TDataQuery::FindOrderByIndex(const TIndexDefinition& Wanted, bool Descending,
                                  int32_t& Position) {
  TDataCursor& cursor = *GetMasterSourceTable()->FDataCursor;
  // The bound is inclusive: slot 0 is examined besides those up to the index count, and the first
  // match wins.
  for (int32_t slot = 0; slot <= cursor.GetIndexCount(); ++slot) {
    if (cursor.CompareIndexDefinitions(Wanted, cursor.GetIndexDefinition(slot), true, Descending)) {
      Position = slot;
      return true;
    }
  }
  return false;
}

// Gives the cursor the result columns as its field list, in select-list order, so that clients see
// the query's names and numbers while the origin members still tell the table and physical field.
void TDataQuery::SetupLiveMapping() {
  std::vector<TFieldDefinition> fields;
  const TDataDirectory& directory = GetMasterSourceTable()->FDataCursor->GetDataDirectory();
  const bool remote = GetDataSession().GetIsServer();
  for (const std::unique_ptr<TResultField>& column : FResultFields) {
    TFieldDefinition field;
    if (column->FIsExpression) {
      field.ExpressionField = true;
      field.ExpressionTokens = column->FExpressionTokens.get();
      field.DataType = column->FDataType;
      field.SubType = column->FSubType;
      // The data size of a string includes its terminator and the field length does not: a size of
      // 21 gives a length of 20.
      if (field.DataType == TYPE_ZSTRING) field.Length = column->FDataSize - 1;
      if (field.DataType == TYPE_BYTES || field.DataType == TYPE_VARBYTES)
        field.Length = column->FDataSize;
      if (field.DataType == TYPE_BCD) field.Decimals = column->FDataDecimals;
      field.FieldNum = column->FResultNum;
    } else {
      TSourceTable& table = *column->FSourceTable;
      field =
          *table.FDataCursor->GetPhysicalFieldDefinition(static_cast<uint16_t>(column->FFieldNum));
      field.FieldOrigin = (table.FTableName + "." + field.FieldName).substr(0, MAX_FIELDTEXT_SIZE);
      field.OriginFieldNum = static_cast<uint16_t>(column->FFieldNum);
      // On a server the origin is the database's name; otherwise it is the directory path.
      field.FieldDatabaseOrigin =
          (remote ? directory.GetName() : directory.GetDirectory()).substr(0, MAX_FIELDTEXT_SIZE);
      // The record ID has field number -1 from FindColumnTable and keeps its reserved number;
      // other columns take their place in the select list.
      field.FieldNum = column->FFieldNum < 0 ? RECORDID_FIELD_NUM : column->FResultNum;
    }
    field.FieldName = column->FResultName.substr(0, MAX_FIELDNAME_SIZE);
    fields.push_back(std::move(field));
  }
  GetMasterSourceTable()->FDataCursor->SetFieldMapping(std::move(fields));
}

// Tables that already have a cursor are skipped, so repeated calls do no harm.
void TDataQuery::OpenExtraTables() {
  for (const std::unique_ptr<TSourceTable>& table : FExtraTables)
    if (!table->FDataCursor) table->Open(false);
}

void TDataQuery::RefreshSourceTables() {
  for (const std::unique_ptr<TSourceTable>& table : FSourceTables) table->FDataCursor->Refresh();
  PlanTablesInvolved();
}

void TDataQuery::RefreshExtraTables() {
  // A table that did not open is an error at execution, not at preparation, because
  // OpenExtraTables does not check the outcome.
  for (const std::unique_ptr<TSourceTable>& table : FExtraTables) {
    if (!table->FDataCursor || !table->FDataCursor->IsOpen())
      ExecuteError("Illegal use of LASTAUTOINC() or IDENT_CURRENT() functions");
    table->FDataCursor->Refresh();
  }
}

// Compares directory and table names and ignores aliases, so one table under two aliases counts as
// the same.
bool TDataQuery::SameSourceTable(const TSourceTable& Table) const {
  for (const std::unique_ptr<TSourceTable>& table : FSourceTables) {
    if (OSCompareFileNames(table->FDirectoryName, Table.FDirectoryName) == 0 &&
        OSCompareFileNames(table->FTableName, Table.FTableName) == 0)
      return true;
  }
  return false;
}

}  // namespace norvik

#include "engine/sql/data_query.h"

#include "engine/cursor/bulk_copy_keys.h"
#include "engine/cursor/data_cursor.h"
#include "engine/library/engine_errors.h"
#include "engine/sql/query_statement.h"
#include "engine/storage/data_directory.h"
#include "engine/storage/data_session.h"

namespace norvik {

TDataQuery::TDataQuery(TQueryStatement* Owner) : FQueryStatement(Owner) {}

// Members go in the order in which their owners expect them to: the source tables before the
// join expressions that name them, the result table after them (an in-place result is a
// source table's cursor and goes with it), the trees, then the nested queries.
TDataQuery::~TDataQuery() {
  FFields.reset();
  FTransactionTables.reset();
  FStopWords.clear();
  FreeSourceTables();
  FreeExtraTables();
  FLastSmallestTable.clear();
  FJoinExpressions.clear();
  FreeResultTable();
  FResultFields.clear();
  FHiddenResultFields.clear();
  FUpdateFields.clear();
  FUpdateValues.clear();
  FCreateFields.clear();
  FCreateIndexes.clear();
  FCreateTextIndex.reset();
  FreeFieldDefinitions();
  FreeIndexDefinitions();
  FOrderByFields.clear();
  FGroupByFields.clear();
  FWhereExpressionTokens.reset();
  FHavingExpressionTokens.reset();
  FScanExpressionTokens.reset();
  FTempScanExpressionTokens.reset();
  FreeSubQueries();
  FreeMergeQueries();
}

void TDataQuery::AddSubQuery(std::unique_ptr<TDataQuery> NewSubQuery) {
  FSubQueries.push_back(std::move(NewSubQuery));
}

void TDataQuery::AddMergeQuery(std::unique_ptr<TDataQuery> NewMergeQuery) {
  FMergeQueries.push_back(std::move(NewMergeQuery));
}

void TDataQuery::FreeResultTable() {
  // The result's database may have been freed (and with it the cursor) before the query.
  if (FResultTable && !FInPlaceResult && TSafeObject::IsObject(FResultTable)) {
    try {
      FResultTable->CloseCursor(true);
    } catch (const std::exception&) {
      // The cursor goes whether or not its table closed cleanly.
    }
    delete FResultTable;
  }
  FResultTable = nullptr;
  if (FResultDataDirectory) GetDataSession().CloseDataDirectory(FResultDataDirectory, false);
  FResultDataDirectory = nullptr;
}

void TDataQuery::FreeSourceTables() {
  // A join drops its filter from its target's cursor, so every join goes before any table.
  for (const std::unique_ptr<TSourceTable>& table : FSourceTables) table->FreeJoins();
  while (!FSourceTables.empty()) FSourceTables.pop_back();
}

void TDataQuery::FreeExtraTables() {
  while (!FExtraTables.empty()) FExtraTables.pop_back();
}

void TDataQuery::FreeFieldDefinitions() {
  FFieldDefinitions.clear();
}

void TDataQuery::FreeIndexDefinitions() {
  FIndexCount = 0;
  FIndexDefinitions = {};
}

// --- Services -------------------------------------------------------------------------------

TDataDirectory& TDataQuery::GetDataDirectory() const {
  return *FQueryStatement->FDataDirectory;
}

TDataSession& TDataQuery::GetDataSession() const {
  return GetDataDirectory().GetDataSession();
}

bool TDataQuery::GetGeneratePlan() const {
  return FQueryStatement->FGeneratePlan;
}

uint16_t TDataQuery::GetProgressPercent() const {
  return FQueryStatement->GetProgressPercent();
}

void TDataQuery::ExecuteError(const std::string& ErrorMessage) const {
  FQueryStatement->ExecuteError(ErrorMessage);
}

void TDataQuery::CheckResultRights(TDataDirectory& DataDirectory) const {
  if (const std::optional<TDatabaseRight> right = GetStatementRight(FQueryType))
    GetDataSession().DoCheckRights(DataDirectory, *right);
}

void TDataQuery::AbortProgress(uint16_t PercentDone, bool& Abort) {
  FQueryStatement->DoAbortProgress(PercentDone, Abort);
}

void TDataQuery::Progress(uint16_t PercentDone) {
  FQueryStatement->DoProgress(PercentDone);
}

void TDataQuery::SteppedProgress(const std::string& Step, uint16_t PercentDone) {
  FQueryStatement->DoSteppedProgress(Step, PercentDone);
}

void TDataQuery::DataLost(uint8_t Cause, const std::string& ContextInfo, bool& Continue,
                          bool& StopAsking) {
  FQueryStatement->DoDataLost(Cause, ContextInfo, Continue, StopAsking);
}

void TDataQuery::Log(const std::string& LogMessage) {
  FQueryStatement->DoLog(LogMessage);
}

// --- Expression hooks -----------------------------------------------------------------------

void TDataQuery::ParseSubSelect(TExpressionParser&, TExpContext* CallingQuery) {
  ParseQuery(dynamic_cast<TDataQuery*>(CallingQuery));
}

TExpContext* TDataQuery::AddExtraSourceTable(const std::string& TableName) {
  auto table = std::make_unique<TSourceTable>(this);
  table->SetTableName(TableName);
  FExtraTables.push_back(std::move(table));
  return FExtraTables.back().get();
}

TExpressionParser& TDataQuery::Parser() const {
  return *FQueryStatement->FExpressionParser;
}

TExpressionVerifier& TDataQuery::Verifier() const {
  return *FQueryStatement->FExpressionVerifier;
}

}  // namespace norvik

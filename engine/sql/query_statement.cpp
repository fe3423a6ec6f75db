/*
 * Carries one SQL statement from its text to its result, either through the engine in this process
 * or by passing the calls to a remote peer chosen at construction. Locally the text is checked,
 * parsed into a TDataQuery and prepared, after which it can be executed repeatedly with new
 * parameter values written straight into the query's tree. FPrepared guards that order: it is
 * cleared before any new attempt and set only when preparation succeeds. The query reports
 * progress, lost data and log lines through the Do... methods, which call the handlers that are
 * set.
 */
#include "engine/sql/query_statement.h"

#include <algorithm>
#include <cstring>

#include "engine/cursor/data_cursor.h"
#include "engine/library/engine_errors.h"
#include "engine/library/native_types.h"
#include "engine/storage/data_directory.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/data_session.h"
#include "engine/storage/engine_instance.h"

namespace norvik {

// Whether the statement is remote is settled here once, and the other methods test FRemote. The
// directory is given a plain pointer to the statement, which the destructor takes back.
TQueryStatement::TQueryStatement(TDataDirectory* Owner) : FDataDirectory(Owner) {
  if (GetIsRemote()) FRemote = RemoteStatementPeers(GetDataSession()).NewStatementPeer(*this);
  FDataDirectory->AddQueryStatement(this);
}

// The directory has to outlive its statements, as it is called here.
TQueryStatement::~TQueryStatement() {
  FDataDirectory->RemoveQueryStatement(this);
  Reset();
}

// A remote statement resets its peer only and returns before the local members are touched.
void TQueryStatement::Reset() {
  FPrepared = false;
  if (FRemote) return FRemote->Reset();
  // The parameter list names nodes of the queries' trees, so it goes first.
  FConstantParameters.clear();
  FDataQuery.reset();
  FExpressionVerifier.reset();
  FExpressionParser.reset();
  FPlan.clear();
}

void TQueryStatement::CheckCallbacks(TClientObject* NewClientData) {
  FAbortProgressCallback.CheckClientData(NewClientData);
  FProgressCallback.CheckClientData(NewClientData);
  FSteppedProgressCallback.CheckClientData(NewClientData);
  FDataLostCallback.CheckClientData(NewClientData);
  FLogCallback.CheckClientData(NewClientData);
}

// --- Preparation ----------------------------------------------------------------------------

void TQueryStatement::PrepareStatement(std::string_view SQLText, int32_t SQLLineOffset,
                                       int32_t SQLColumnOffset) {
  // Cleared first, so that an exception from any later step leaves a statement that
  // ExecuteStatement refuses.
  FPrepared = false;
  const std::string_view text = StatementText(SQLText, SQLLineOffset, SQLColumnOffset);
  if (FRemote)
    FRemote->Prepare(text, SQLLineOffset, SQLColumnOffset);
  else
    PrepareLocal(text, SQLLineOffset, SQLColumnOffset);
  FPrepared = true;
}

// Returns a view into SQLText, not a copy, so the caller's text must stay alive while the result
// is used.
std::string_view TQueryStatement::StatementText(std::string_view SQLText, int32_t SQLLineOffset,
                                                int32_t SQLColumnOffset) const {
  // A NUL ends the text; anything but more NULs and blanks after it is a second statement
  // that would otherwise go unread.
  const size_t nul = SQLText.find('\0');
  // Without a NUL the position is npos and the view takes in the whole text. The length limit
  // applies to the part before the NUL.
  const std::string_view text = SQLText.substr(0, nul);
  CheckStatementLength(text, SQLLineOffset, SQLColumnOffset);
  // The length 5 is given because the set itself starts with a NUL, which would otherwise end it
  // at once and make it empty.
  if (nul != std::string_view::npos &&
      SQLText.find_first_not_of(std::string_view("\0 \t\r\n", 5), nul) != std::string_view::npos) {
    int32_t line = SQLLineOffset;
    int32_t column = SQLColumnOffset;
    for (const char c : text) {
      if (c == '\n') {
        ++line;
        column = 1;
      } else {
        ++column;
      }
    }
    RaiseError(NORVIK_SQLPARSE,
               {.DatabaseName = GetProperDataDirectoryName(),
                .Message = "Text after a NUL byte that ends the statement in SQL statement",
                .Line = line,
                .Column = column});
  }
  return text;
}

void TQueryStatement::CheckStatementLength(std::string_view SQLText, int32_t SQLLineOffset,
                                           int32_t SQLColumnOffset) const {
  // A text of exactly MAX_STATEMENT_LENGTH bytes is accepted.
  if (SQLText.size() > MAX_STATEMENT_LENGTH) {
    RaiseError(NORVIK_SQLPARSE,
               {.DatabaseName = GetProperDataDirectoryName(),
                .Message = "Statement text longer than " + std::to_string(MAX_STATEMENT_LENGTH) +
                           " bytes in SQL statement",
                .Line = SQLLineOffset,
                .Column = SQLColumnOffset});
  }
}

// Parses in this process even when the statement is remote, and leaves it unprepared, so it must
// still go through PrepareStatement before it can be executed.
void TQueryStatement::ParseStatement(std::string_view SQLText, int32_t SQLLineOffset,
                                     int32_t SQLColumnOffset) {
  FPrepared = false;
  const std::string_view text = StatementText(SQLText, SQLLineOffset, SQLColumnOffset);
  ParseLocal(text, SQLLineOffset, SQLColumnOffset);
}

void TQueryStatement::PrepareLocal(std::string_view SQLText, int32_t SQLLineOffset,
                                   int32_t SQLColumnOffset) {
  ParseLocal(SQLText, SQLLineOffset, SQLColumnOffset);
  TDataQuery& query = *FDataQuery;
  try {
    // The engine's error is raised again with the statement's position; should
    // RaiseAtStatementPosition return, the original error goes on to the caller.
    query.PrepareQuery();
  } catch (const ENORVIKEngineError& error) {
    query.RaiseAtStatementPosition(error);
    throw;
  }
  // Only PrepareQuery settles these two flags; ParseLocal has set them to false.
  FIsLiveResult = query.FLiveResult;
  FInplaceResult = query.FInPlaceResult;
  // The range test depends on the order of the statement constants: a new one placed between these
  // two is treated as a table or index statement too.
  if (FStatementType >= CREATE_TABLE_STATEMENT && FStatementType <= DROP_INDEX_STATEMENT &&
      query.FResultTable)
    FTableName = query.FResultTable->GetTableName();
}

void TQueryStatement::ParseLocal(std::string_view SQLText, int32_t SQLLineOffset,
                                 int32_t SQLColumnOffset) {
  // Everything of an earlier preparation goes; the new one starts afresh.
  Reset();
  TDataEngine& engine = DataEngine();
  const std::string database = GetProperDataDirectoryName();
  // Made before the parser, which keeps a plain pointer to the query as its object context.
  FDataQuery = std::make_unique<TDataQuery>(this);

  FExpressionParser = std::make_unique<TExpressionParser>(this);
  TExpressionParser& parser = *FExpressionParser;
  parser.FErrorCode = NORVIK_SQLPARSE;
  parser.FErrorDBName = database;
  parser.FErrorContext = "SQL statement";
  parser.FObjectContext = FDataQuery.get();
  parser.FCustomFunctions = &engine;
  parser.FDataFileExtension = engine.FDataExtension;

  FExpressionVerifier = std::make_unique<TExpressionVerifier>(this);
  TExpressionVerifier& verifier = *FExpressionVerifier;
  // The verifier reports under the same code, database and context as the parser, so errors from
  // either look alike to the caller.
  verifier.FErrorCode = NORVIK_SQLPARSE;
  verifier.FErrorDBName = database;
  verifier.FErrorContext = "SQL statement";
  verifier.FCustomFunctions = &engine;

  parser.SetExpression(SQLText, SQLLineOffset, SQLColumnOffset);
  parser.NextToken();
  TDataQuery& query = *FDataQuery;
  query.ParseQuery(nullptr);
  // Parameters are numbered from 0, so the one at index MAX_STATEMENT_PARAMS is the first too
  // many, and the error points at it.
  if (FConstantParameters.size() > MAX_STATEMENT_PARAMS) {
    verifier.GeneralError(
        FConstantParameters[MAX_STATEMENT_PARAMS],
        "Maximum number of parameters (" + std::to_string(MAX_STATEMENT_PARAMS) + ") exceeded");
  }

  FStatementType = query.FQueryType;
  // The caller's wishes for a live result and a row limit count for SELECT only; other statements
  // get fixed values, whatever was asked.
  if (FStatementType == SELECT_STATEMENT) {
    query.FWantLiveResult = FWantLiveResult;
    query.FMaxNumOfRows = FMaxNumOfRows;
  } else {
    query.FWantLiveResult = true;
    query.FMaxNumOfRows = -1;
  }
  FIsLiveResult = false;
  FInplaceResult = false;
  FSelectAllColumns = query.FSelectAllColumns;
  FParametersCount = static_cast<int32_t>(FConstantParameters.size());
  FTableName.clear();
  // Like the test in PrepareLocal, this relies on the order of the constants, and on these
  // statements having a master source table after parsing.
  if (FStatementType >= INSERT_STATEMENT && FStatementType <= DELETE_STATEMENT)
    FTableName = query.GetMasterSourceTable()->FTableName;
}

void TQueryStatement::SetMaxNumOfRows(int32_t Value) {
  if (Value == FMaxNumOfRows) return;
  FMaxNumOfRows = Value;
  // Before parsing, the value waits in the member and ParseLocal hands it to a SELECT; afterwards
  // the existing query has to be told directly.
  if (FDataQuery) FDataQuery->FMaxNumOfRows = Value;
}

// --- Execution ------------------------------------------------------------------------------

void TQueryStatement::ExecuteStatement(TDataCursor*& ResultSet, const TNativeParamBuffer* Params,
                                       bool GenPlan, std::string& PlanText, bool SendProgress,
                                       bool SendDataLost, bool SendLog) {
  // Set before the check, so a refused call does not leave the caller with an old cursor pointer.
  ResultSet = nullptr;
  if (!FPrepared) ExecuteError("The statement has not been prepared");
  // The three Send flags matter to the remote peer alone; a local execution is governed by which
  // callbacks are set.
  if (FRemote)
    FRemote->Execute(ResultSet, Params, GenPlan, PlanText, SendProgress, SendDataLost, SendLog);
  else
    ExecuteLocal(ResultSet, Params, GenPlan, PlanText);
}

void TQueryStatement::ExecuteLocal(TDataCursor*& ResultSet, const TNativeParamBuffer* Params,
                                   bool GenPlan, std::string& PlanText) {
  FGeneratePlan = GenPlan;
  // The plan is that of this execution alone.
  FPlan.clear();
  // Without parameters the tokens keep the values of an earlier execution.
  if (Params && Params->GetParamCount() > 0) SetStatementParameters(*Params);
  try {
    FDataQuery->ExecuteQuery(ResultSet);
  } catch (const ENORVIKEngineError& error) {
    FDataQuery->RaiseAtStatementPosition(error);
    throw;
  }
  // Copied only after success: when the query throws, these figures and PlanText keep what they
  // held before.
  FExecutionTime = FDataQuery->FExecutionTime;
  FRowsAffected = FDataQuery->FRowsAffected;
  PlanText.clear();
  if (!FGeneratePlan) return;
  for (const std::string& line : FPlan) PlanText += line + "\r\n";
}

// Parameters are matched by position. Surplus ones are ignored, and a token beyond those supplied
// keeps its value: two values for three tokens leave the third unchanged.
void TQueryStatement::SetStatementParameters(const TNativeParamBuffer& Params) {
  const size_t count = std::min<size_t>(Params.GetParamCount(), FConstantParameters.size());
  for (size_t i = 0; i < count; ++i) {
    const auto index = static_cast<uint16_t>(i);
    const TFieldDefinition& definition = Params.GetParamDefinition(index);
    TExpToken& token = *FConstantParameters[i];
    token.FDataType = definition.DataType;
    token.FSubType = definition.SubType;
    // Type and subtype are set for a null as well, so the token is a typed null.
    token.FIsNull = !Params.GetParamHasValue(index);
    std::string_view value;
    if (definition.DataType == TYPE_BLOB) {
      value = Params.GetBlobData(index);
      token.FDataDecimals = 0;
    } else {
      value = Params.GetParamValue(index);
      token.FDataDecimals = definition.DataDecimals;
    }
    // A memo's text is closed by a zero byte.
    const bool memo = definition.DataType == TYPE_BLOB && definition.SubType == SUBTYPE_MEMO;
    // A memo of 5 bytes takes 6, and an empty memo takes 1, so its zero byte is still written. Any
    // other empty value takes no bytes and is finished once its size is set.
    const size_t size = value.size() + (memo ? 1 : 0);
    token.SetDataSize(static_cast<int32_t>(size));
    if (size == 0) continue;
    // The data pointer of an empty view may be null, which memcpy does not allow even for zero
    // bytes.
    if (!value.empty()) std::memcpy(token.GetValue(), value.data(), value.size());
    if (memo) token.GetValue()[value.size()] = 0;
  }
}

void TQueryStatement::SaveResultToTable(const std::string& NewDataDirectoryName,
                                        const std::string& NewTableName, bool SendProgress) {
  if (FRemote) return FRemote->SaveResult(NewDataDirectoryName, NewTableName, SendProgress);
  // An in-place result is the source table's cursor seen through the query's conditions.
  TDataCursor* cursor = nullptr;
  if (FDataQuery && FStatementType == SELECT_STATEMENT) {
    cursor = FInplaceResult && !FDataQuery->FSourceTables.empty()
                 ? FDataQuery->GetMasterSourceTable()->FDataCursor
                 : FDataQuery->FResultTable;
  }
  // Also reached by statements other than SELECT, since only a SELECT gives a cursor above.
  if (!cursor) ExecuteError("The statement has no result to save");
  // The handler captures this statement while the cursor may be used by others later, so it is
  // taken off again on both ways out.
  cursor->SetProgressCallback(
      nullptr, [this](TClientObject*, uint16_t PercentDone) { DoProgress(PercentDone); });
  try {
    cursor->CopyTable(NewDataDirectoryName, NewTableName, true, false);
  } catch (...) {
    cursor->SetProgressCallback(nullptr, {});
    throw;
  }
  cursor->SetProgressCallback(nullptr, {});
}

// --- Results, callbacks, names --------------------------------------------------------------

TDataCursor* TQueryStatement::GetResultTable() const {
  // Null until a local statement has been parsed. For an in-place result this is not the cursor
  // that SaveResultToTable copies.
  if (FRemote) return FRemote->GetResultTable();
  return FDataQuery ? FDataQuery->FResultTable : nullptr;
}

// 0 stands for both a statement other than SELECT and a SELECT that has no result table.
int32_t TQueryStatement::GetLocaleID() const {
  TDataCursor* result = GetResultTable();
  return FStatementType == SELECT_STATEMENT && result ? result->GetLocaleID() : 0;
}

uint16_t TQueryStatement::GetProgressPercent() const {
  return GetDataSession().GetProgressPercent();
}

void TQueryStatement::SetAbortProgressCallback(TClientObject* ClientData,
                                               TAbortProgressCallback Callback) {
  // Client data and handler are replaced together, so a handler is not called with the data of its
  // predecessor.
  FAbortProgressCallback = {ClientData, std::move(Callback)};
}

void TQueryStatement::SetProgressCallback(TClientObject* ClientData, TProgressCallback Callback) {
  FProgressCallback = {ClientData, std::move(Callback)};
}

void TQueryStatement::SetSteppedProgressCallback(TClientObject* ClientData,
                                                 TSteppedProgressCallback Callback) {
  FSteppedProgressCallback = {ClientData, std::move(Callback)};
}

void TQueryStatement::SetDataLostCallback(TClientObject* ClientData, TDataLostCallback Callback) {
  FDataLostCallback = {ClientData, std::move(Callback)};
}

void TQueryStatement::SetLogCallback(TClientObject* ClientData, TLogCallback Callback) {
  FLogCallback = {ClientData, std::move(Callback)};
}

// Without a handler Abort keeps the value the caller gave it, so callers must set it beforehand.
void TQueryStatement::DoAbortProgress(uint16_t PercentDone, bool& Abort) {
  if (FAbortProgressCallback)
    FAbortProgressCallback.Handler(FAbortProgressCallback.ClientData, PercentDone, Abort);
}

void TQueryStatement::DoProgress(uint16_t PercentDone) {
  if (FProgressCallback) FProgressCallback.Handler(FProgressCallback.ClientData, PercentDone);
}

void TQueryStatement::DoSteppedProgress(const std::string& Step, uint16_t PercentDone) {
  if (FSteppedProgressCallback)
    FSteppedProgressCallback.Handler(FSteppedProgressCallback.ClientData, Step, PercentDone);
}

// Continue and StopAsking are likewise left alone when no handler is set, which makes the caller's
// initial values the default answer.
void TQueryStatement::DoDataLost(uint8_t Cause, const std::string& ContextInfo, bool& Continue,
                                 bool& StopAsking) {
  if (FDataLostCallback) {
    FDataLostCallback.Handler(FDataLostCallback.ClientData, static_cast<TDataLossCause>(Cause),
                              ContextInfo, Continue, StopAsking);
  }
}

void TQueryStatement::DoLog(const std::string& LogMessage) {
  if (FLogCallback) FLogCallback.Handler(FLogCallback.ClientData, LogMessage);
}

// Callers count on this not returning: SaveResultToTable uses its cursor pointer right after the
// check.
void TQueryStatement::ExecuteError(const std::string& ErrorMessage) const {
  RaiseError(NORVIK_SQLEXEC,
             {.DatabaseName = GetProperDataDirectoryName(), .Message = ErrorMessage});
}

TDataSession& TQueryStatement::GetDataSession() const {
  return FDataDirectory->GetDataSession();
}

std::string TQueryStatement::GetProperDataDirectoryName() const {
  return FDataDirectory->GetProperDataDirectoryName();
}

bool TQueryStatement::GetIsRemote() const {
  return FDataDirectory->GetIsRemote();
}

bool TQueryStatement::GetIsEncrypted() const {
  return FDataDirectory->GetIsEncrypted();
}

bool TQueryStatement::GetConnected() const {
  return FDataDirectory->GetConnected();
}

TEngineVersion TQueryStatement::GetRemoteEngineVersion() const {
  return FDataDirectory->GetRemoteEngineVersion();
}

// --- Expression hooks -----------------------------------------------------------------------

void TQueryStatement::AddConstantParameter(TExpToken* Parameter) {
  // The order of the calls is the parameter order that SetStatementParameters follows. The tokens
  // belong to the query's trees and are not freed through this list.
  FConstantParameters.push_back(Parameter);
}

TExpContext* TQueryStatement::CreateSubSelect(TExpContext* ContextQuery) {
  auto* context = dynamic_cast<TDataQuery*>(ContextQuery);
  // A context that is not a TDataQuery cannot hold a sub-select, and the caller gets null.
  if (!context) return nullptr;
  auto query = std::make_unique<TDataQuery>(this);
  query->FWantLiveResult = true;
  query->FSubSelectType = stSubSelect;
  // Taken before the move, which empties query. The context query owns the sub-select from then
  // on, so the returned pointer is valid only as long as the context keeps it.
  TDataQuery* subSelect = query.get();
  context->AddSubQuery(std::move(query));
  return subSelect;
}

}  // namespace norvik

// TNORVIKQuery: the text, preparation, the run of its statements and the master link.
#include "engine/components/query_component.h"

#include <cctype>
#include <sstream>

#include "engine/components/database_component.h"
#include "engine/components/session_component.h"
#include "engine/cursor/data_cursor.h"
#include "engine/library/silent_abort.h"
#include "engine/sql/query_statement.h"
#include "engine/storage/data_directory.h"
#include "platform/data/data_errors.h"
#include "platform/data/data_source.h"
#include "platform/data/field.h"
#include "platform/data/index_defs.h"

namespace norvik {

namespace {

// Raised from two places: CreateCursor when there are no lines at all, and SetPrepared when the
// scan left no statement in FText.
constexpr std::string_view SNoSQLStatement = "No SQL statement available";

// Relies on the four kinds from SELECT to DELETE being consecutive in TStatementKind.
// ExecuteCurrent fills parameters from OnGetParams and the master for these kinds only.
bool IsDataStatement(TStatementKind kind) {
  return kind >= SELECT_STATEMENT && kind <= DELETE_STATEMENT;
}

// CR, LF and CR LF each end one line. "a\r\n\r\nb" gives "a", "" and "b". A break at the very end
// adds no empty line, and an empty text gives no lines.
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find_first_of("\r\n", start);
    if (end == std::string::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
    // Steps over the LF of a CR LF pair, which would otherwise count as a second, empty line.
    if (text[end] == '\r' && start < text.size() && text[start] == '\n') ++start;
  }
  return lines;
}

}  // namespace

// The engine's kinds and TSQLStatementType are ordered differently, so a cast would be wrong: kind
// 6 is stAlterTable here, while the enumerator with value 6 is stCreateIndex. The table is indexed
// by kind, so a new kind needs its entry at the matching place.
TSQLStatementType InternalToStatementType(uint8_t statementKind) {
  static constexpr TSQLStatementType kTypes[] = {
      stUnknown,           stSelect,      stInsert,      stUpdate,           stDelete,
      stCreateTable,       stAlterTable,  stEmptyTable,  stOptimizeTable,    stExportTable,
      stImportTable,       stVerifyTable, stRepairTable, stUpgradeTable,     stDropTable,
      stRenameTable,       stCreateIndex, stDropIndex,   stStartTransaction, stRollbackTransaction,
      stCommitTransaction, stBackup,      stRestore};
  // The table has 23 entries, so kinds of 23 and above become stUnknown instead of reading past
  // its end.
  return statementKind < std::size(kTypes) ? kTypes[statementKind] : stUnknown;
}

// --- Construction -------------------------------------------------------------------------

TNORVIKQuery::TNORVIKQuery(TComponent* owner)
    : TNORVIKDBDataSet(owner),
      FParams(this),
      FDataLink(std::make_unique<TNORVIKQueryDataLink>(*this)) {}

// Disconnect needs the statement and the link, so it runs in the body, before the members go. The
// link is then detached so that the master no longer notifies a query that is being destroyed.
TNORVIKQuery::~TNORVIKQuery() {
  Destroying();
  Disconnect();
  FDataLink->SetDataSource(nullptr);
}

// --- The text -----------------------------------------------------------------------------

std::string TNORVIKQuery::SQLText() const {
  // Each line adds two characters for its CR LF, so the single line "SELECT 1" gives a length of
  // 10. GetQueryCursor measures its position against this length, trailing break included.
  std::string text;
  for (const std::string& line : FSQL) text += line + "\r\n";
  return text;
}

void TNORVIKQuery::SetSQL(const std::vector<std::string>& lines) {
  // An equal text returns before anything is closed, so an open result, the preparation and the
  // parameter values survive.
  if (lines == FSQL) return;
  Disconnect();
  FSQL = lines;
  QueryChanged();
}

void TNORVIKQuery::SetSQLText(const std::string& text) {
  SetSQL(SplitLines(text));
}

void TNORVIKQuery::ResetPositions() {
  FPosition = {};
}

void TNORVIKQuery::QueryChanged() {
  ResetPositions();
  // While the component is loading, the statement is scanned against the existing parameter list,
  // which is neither rebuilt nor closed over.
  if (IsLoading()) return ParseParams(false);
  Disconnect();
  ParseParams(CreatesParams());
  DataEvent(dePropertyChange);
}

// Scans one statement, starting at FPosition. The caller decides which one by setting the position
// first: ResetPositions for the first statement, FSavePosition for a repeat, or the position left
// as it is for the next.
void TNORVIKQuery::ParseParams(bool createParams) {
  // Remembers where this statement begins, so that GetQueryCursor can come back to it on aaRetry.
  FSavePosition = FPosition;
  const std::string text = SQLText();
  if (createParams) {
    TNORVIKParams list(this);
    FText = list.ParseSQL(text, FPosition, true);
    // The old values go into the new list by name before FParams is cleared. A parameter found in
    // both texts therefore keeps its value, and one that is gone from the text disappears.
    list.AssignValues(FParams);
    FParams.BeginUpdate();
    FParams.Clear();
    for (int i = 0; i < list.Count(); ++i) FParams.AddParam()->Assign(*list.TCollection::Items(i));
    FParams.EndUpdate();
  } else {
    FText = FParams.ParseSQL(text, FPosition, false);
  }
}

// --- Preparation --------------------------------------------------------------------------

void TNORVIKQuery::SetPrepared(bool value) {
  CheckInactive();
  if (value == FPrepared) return;
  if (value) {
    if (FText.empty()) DatabaseError(SNoSQLStatement, this);
    try {
      FStmtHandle = std::make_unique<TQueryStatement>(DBHandle());
      // RequestLive is read only here, so changing it affects the next preparation, whereas
      // SetMaxRowCount also reaches a statement that already exists.
      FStmtHandle->FWantLiveResult = FRequestLive;
      FStmtHandle->SetMaxNumOfRows(FMaxRowCount);
      FStmtHandle->PrepareStatement(FText, FPosition.LastLine, FPosition.LastColumn);
    } catch (...) {
      // Without this, a handle whose preparation failed would remain while FPrepared is still
      // false, and SQLStatementType and its neighbours would report on it.
      FStmtHandle.reset();
      throw;
    }
  } else {
    FStmtHandle.reset();
  }
  FPrepared = value;
}

void TNORVIKQuery::Prepare() {
  // The flag marks a preparation the program asked for. It keeps the statement alive when
  // dbfOpened is cleared later (see SetDBFlag), and is taken back if the preparation fails.
  SetDBFlag(dbfPrepared, true);
  try {
    SetPrepared(true);
  } catch (...) {
    SetDBFlag(dbfPrepared, false);
    throw;
  }
}

void TNORVIKQuery::UnPrepare() {
  SetPrepared(false);
  SetDBFlag(dbfPrepared, false);
}

void TNORVIKQuery::Disconnect() {
  Close();
  UnPrepare();
}

bool TNORVIKQuery::SetDBFlag(TDBFlag flag, bool value) {
  const auto bit = static_cast<uint16_t>(1u << flag);
  // Clearing the last flag drops the statement before the base class handles the change. With only
  // dbfOpened set, clearing it unprepares the query; after Prepare, dbfPrepared is still set and
  // the statement stays.
  if (!value && (DBFlags() & ~bit) == 0 && FPrepared) SetPrepared(false);
  return TNORVIKDBDataSet::SetDBFlag(flag, value);
}

// --- Settings -----------------------------------------------------------------------------

void TNORVIKQuery::SetMaxRowCount(int32_t value) {
  if (value == FMaxRowCount) return;
  FMaxRowCount = value;
  if (FStmtHandle) FStmtHandle->SetMaxNumOfRows(value);
}

void TNORVIKQuery::SetReadOnly(bool value) {
  // Tested before CheckInactive, so setting the present value again is allowed on an open query.
  if (value == FReadOnly) return;
  CheckInactive();
  FReadOnly = value;
}

bool TNORVIKQuery::GetCanModify() const {
  return TNORVIKDBDataSet::GetCanModify() && !FReadOnly;
}

TDataSource* TNORVIKQuery::DataSource() const {
  return FDataLink->DataSource();
}

void TNORVIKQuery::SetDataSource(TDataSource* value) {
  // A null source skips the test and simply unlinks the query.
  if (value && IsLinkedTo(value)) DatabaseError(SCircularDataLink, this);
  FDataLink->SetDataSource(value);
}

// --- Results ------------------------------------------------------------------------------

TSQLStatementType TNORVIKQuery::SQLStatementType() const {
  // The handle belongs to the statement prepared last, so after a text of several statements this,
  // TableName and LocaleID describe the last one, although Text shows the first again.
  return FStmtHandle ? InternalToStatementType(FStmtHandle->FStatementType) : stUnknown;
}

std::string TNORVIKQuery::TableName() const {
  return FStmtHandle ? FStmtHandle->FTableName : std::string();
}

int32_t TNORVIKQuery::LocaleID() const {
  return FStmtHandle ? FStmtHandle->GetLocaleID() : 0;
}

bool TNORVIKQuery::ResultIsLive() const {
  return FStmtHandle && FStmtHandle->FIsLiveResult;
}

// --- Opening and running ------------------------------------------------------------------

TDataCursor* TNORVIKQuery::CreateHandle() {
  // ExecSQL has already run the text and left its cursor here; running it again would execute
  // every statement twice.
  if (FExistingHandle) return FExistingHandle;
  return CreateCursor();
}

TDataCursor* TNORVIKQuery::CreateCursor() {
  if (FSQL.empty()) DatabaseError(SNoSQLStatement, this);
  return GetQueryCursor();
}

// Runs the text first and looks at the kind of the last statement afterwards. A SELECT opens the
// dataset on the cursor just obtained and keeps dbfOpened; for other kinds the flag is cleared
// again.
void TNORVIKQuery::ExecSQL() {
  CheckInactive();
  SetDBFlag(dbfOpened, true);
  try {
    TDataCursor* cursor = CreateCursor();
    if (FStmtHandle && FStmtHandle->FStatementType == SELECT_STATEMENT) {
      FExistingHandle = cursor;
      try {
        Open();
      } catch (...) {
        // Cleared on failure and on success alike, since a later Open must run the text itself and
        // not take up an old cursor.
        FExistingHandle = nullptr;
        throw;
      }
      FExistingHandle = nullptr;
    } else {
      SetDBFlag(dbfOpened, false);
    }
  } catch (...) {
    SetDBFlag(dbfOpened, false);
    throw;
  }
}

// Loops over the text: prepare, execute, scan the next statement. FPosition already points behind
// the current statement, so a position short of the text's end means that more may follow. The
// result comes from the last statement run and is null when that one failed and the handler chose
// aaContinue.
TDataCursor* TNORVIKQuery::GetQueryCursor() {
  const auto length = static_cast<int32_t>(SQLText().size());
  // After an earlier run of several statements the handle still holds the last one, while FText is
  // the first again, so it must be prepared anew. A single statement has its position at the end
  // and keeps its preparation.
  if (FPrepared && FPosition.Pos < length) SetPrepared(false);
  TDataCursor* result = nullptr;
  FRowsAffected = 0;
  FExecutionTime = 0;
  // Declared outside the loop, so a handler that leaves the action untouched repeats its previous
  // choice; before the first choice that is aaContinue.
  TAbortAction action = aaContinue;
  bool isScript = false;
  bool transactionStarted = false;
  int retries = 0;
  try {
    while (true) {
      try {
        try {
          SetPrepared(true);
        } catch (...) {
          // A failed preparation skips the same test below, and the outer handler needs the answer
          // to put Text and Params back on the first statement.
          if (FPosition.Pos < length) isScript = true;
          throw;
        }
        if (FPosition.Pos < length) isScript = true;
        result = ExecuteCurrent(transactionStarted);
        retries = 0;
      } catch (const std::exception& e) {
        result = nullptr;
        if (IsDesigning() || !OnQueryError) {
          RollbackStarted(transactionStarted);
          throw;
        }
        // The handler sees every failure, whether from preparing, from the parameter and
        // BeforeExecute events, or from the execution itself.
        OnQueryError(*this, e, action);
        if (action == aaAbort) {
          RollbackStarted(transactionStarted);
          throw EAbort();
        }
        if (action == aaRetry) {
          // A statement that keeps failing is not run forever.
          if (++retries > QUERY_MAX_RETRIES) {
            RollbackStarted(transactionStarted);
            throw;
          }
          // Back to the start of the failed statement, so that the ParseParams below scans the
          // same one again. With aaContinue the position stays behind it and the next statement
          // follows.
          FPosition = FSavePosition;
        } else {
          retries = 0;
        }
      }
      // Also called after a failure that the handler chose to continue or retry, not only after a
      // success.
      if (AfterExecute) AfterExecute(*this);
      if (FPosition.Pos >= length) break;
      ParseParams(CreatesParams());
      // Nothing but the rest of the text was left, for example blanks after the last statement.
      // Leaving before SetPrepared(false) keeps the handle of the statement that produced the
      // result.
      if (FText.empty()) break;
      SetPrepared(false);
    }
  } catch (...) {
    if (isScript) {
      ResetPositions();
      ParseParams(CreatesParams());
    }
    throw;
  }
  // GetCanModify reads FReadOnly, so a read-only cursor stops edits even if the program never set
  // ReadOnly.
  if (result && result->IsReadOnly()) FReadOnly = true;
  if (isScript) {
    ResetPositions();
    ParseParams(CreatesParams());
  }
  return result;
}

// Expects the handle that SetPrepared(true) made just before. The flag is passed by reference
// because a transaction can span several statements of the run.
TDataCursor* TNORVIKQuery::ExecuteCurrent(bool& transactionStarted) {
  TQueryStatement& statement = *FStmtHandle;
  const TStatementKind kind = statement.FStatementType;
  try {
    AttachCallbacks(statement);
    if (IsDataStatement(kind)) {
      // The program's handler comes before the master: SetParamsFromCursor skips parameters that
      // are already bound, so values bound in the handler win.
      if (OnGetParams && FParams.Count() > 0) OnGetParams(*this);
      if (DataSource()) SetParamsFromCursor();
    }
    // Without a START TRANSACTION in the text the flag stays false, so a failing run does not roll
    // back a transaction the program opened itself.
    if (kind == START_TRANSACTION_STATEMENT) transactionStarted = true;
    if (kind == ROLLBACK_TRANSACTION_STATEMENT || kind == COMMIT_TRANSACTION_STATEMENT)
      transactionStarted = false;
    // Called before the native buffer is built, so a handler can still change parameter values for
    // this execution.
    if (BeforeExecute) BeforeExecute(*this);
    FPlan.clear();
    const TNativeParamBuffer params = FParams.GetNativeBuffer();
    std::string planText;
    TDataCursor* result = nullptr;
    const bool progress = statement.FAbortProgressCallback || statement.FProgressCallback ||
                          statement.FSteppedProgressCallback;
    statement.ExecuteStatement(result, &params, FGeneratePlan, planText, progress,
                               static_cast<bool>(statement.FDataLostCallback),
                               static_cast<bool>(statement.FLogCallback));
    // Rows and time add up over the run, which GetQueryCursor starts at zero: statements touching
    // 3 and 5 rows report 8. The plan is that of the latest statement alone.
    FRowsAffected += statement.FRowsAffected;
    FExecutionTime += statement.FExecutionTime;
    FPlan = planText;
    // The callbacks capture this query and the statement outlives the execution, so they are
    // removed on both ways out; later work on the handle, such as SaveToTable, must not fire them.
    DetachCallbacks(statement);
    return result;
  } catch (...) {
    DetachCallbacks(statement);
    throw;
  }
}

// Connects just the events that fit the statement's kind. Each helper returns an empty callback
// for an event without a handler, because ExecuteCurrent asks for progress, data-loss and log
// reports by testing whether the callbacks are set.
void TNORVIKQuery::AttachCallbacks(TQueryStatement& statement) {
  auto progress = [this](TProgressEvent TNORVIKDataSet::*event) -> TProgressCallback {
    if (!(this->*event)) return {};
    return [this, event](TClientObject*, uint16_t percent) { (this->*event)(*this, percent); };
  };
  auto stepped =
      [this](TDataSetSteppedProgressEvent TNORVIKDataSet::*event) -> TSteppedProgressCallback {
    if (!(this->*event)) return {};
    return [this, event](TClientObject*, const std::string& step, uint16_t percent) {
      (this->*event)(*this, step, percent);
      // The event has no return value, so the relay answers true each time, and a handler cannot
      // influence the operation through it.
      return true;
    };
  };
  auto log = [this](TDataSetLogEvent TNORVIKDataSet::*event) -> TLogCallback {
    if (!(this->*event)) return {};
    return [this, event](TClientObject*, const std::string& message) {
      (this->*event)(*this, message);
      return true;
    };
  };
  TDataLostCallback dataLost;
  if (OnDataLost) {
    dataLost = [this](TClientObject*, TDataLossCause cause, const std::string& context,
                      bool& continueOperation, bool& stopAsking) {
      OnDataLost(*this, cause, context, continueOperation, stopAsking);
    };
  }
  switch (statement.FStatementType) {
    case SELECT_STATEMENT:
    case INSERT_STATEMENT:
    case UPDATE_STATEMENT:
    case DELETE_STATEMENT:
      // The test is needed here because a lambda around an empty event would itself count as a set
      // callback.
      if (OnQueryProgress) {
        statement.SetAbortProgressCallback(nullptr,
                                           [this](TClientObject*, uint16_t percent, bool& abort) {
                                             OnQueryProgress(*this, percent, abort);
                                           });
      }
      break;
    case ALTER_TABLE_STATEMENT:
      statement.SetProgressCallback(nullptr, progress(&TNORVIKDataSet::OnAlterProgress));
      statement.SetDataLostCallback(nullptr, dataLost);
      break;
    case CREATE_INDEX_STATEMENT:
      statement.SetProgressCallback(nullptr, progress(&TNORVIKDataSet::OnIndexProgress));
      statement.SetDataLostCallback(nullptr, dataLost);
      break;
    case OPTIMIZE_TABLE_STATEMENT:
      statement.SetProgressCallback(nullptr, progress(&TNORVIKDataSet::OnOptimizeProgress));
      break;
    case EXPORT_TABLE_STATEMENT:
      statement.SetProgressCallback(nullptr, progress(&TNORVIKDataSet::OnExportProgress));
      break;
    case IMPORT_TABLE_STATEMENT:
      statement.SetProgressCallback(nullptr, progress(&TNORVIKDataSet::OnImportProgress));
      break;
    case VERIFY_TABLE_STATEMENT:
      statement.SetSteppedProgressCallback(nullptr, stepped(&TNORVIKDataSet::OnVerifyProgress));
      statement.SetLogCallback(nullptr, log(&TNORVIKDataSet::OnVerifyLog));
      break;
    case REPAIR_TABLE_STATEMENT:
      statement.SetSteppedProgressCallback(nullptr, stepped(&TNORVIKDataSet::OnRepairProgress));
      statement.SetLogCallback(nullptr, log(&TNORVIKDataSet::OnRepairLog));
      break;
    case UPGRADE_TABLE_STATEMENT:
      statement.SetSteppedProgressCallback(nullptr, stepped(&TNORVIKDataSet::OnUpgradeProgress));
      statement.SetLogCallback(nullptr, log(&TNORVIKDataSet::OnUpgradeLog));
      break;
    default:
      break;
  }
}

void TNORVIKQuery::DetachCallbacks(TQueryStatement& statement) {
  statement.SetProgressCallback(nullptr, {});
  statement.SetSteppedProgressCallback(nullptr, {});
  statement.SetAbortProgressCallback(nullptr, {});
  statement.SetLogCallback(nullptr, {});
  statement.SetDataLostCallback(nullptr, {});
}

void TNORVIKQuery::RollbackStarted(bool transactionStarted) {
  // The flag alone is not enough: it is set before START TRANSACTION runs, so the database is
  // asked whether a transaction is really open.
  if (transactionStarted && Database() && Database()->InTransaction()) Database()->Rollback();
}

// --- Master link --------------------------------------------------------------------------

void TNORVIKQuery::SetParamsFromCursor() {
  TDataSet* master = DataSource() ? DataSource()->DataSet() : nullptr;
  if (!master) return;
  // Makes the master's field definitions current before its fields are looked up by name.
  master->FieldDefs().Update();
  for (int i = 0; i < FParams.Count(); ++i) {
    TNORVIKParam* param = FParams.Items(i);
    if (param->Bound()) continue;
    // The result is dereferenced, so each unbound parameter needs a master field of its name.
    // GetDetailLinkFields, in contrast, skips names the master lacks.
    param->AssignField(*master->FieldByName(param->Name()));
    // Leaves the parameter unbound, so the next run takes the master's value again instead of
    // keeping this one.
    param->SetBound(false);
  }
}

// Reopening runs the text again, which fetches the master's current values through
// SetParamsFromCursor. Controls are disabled meanwhile and enabled again on both ways out, as the
// two calls must balance.
void TNORVIKQuery::RefreshParams() {
  DisableControls();
  try {
    TDataSet* master = DataSource() ? DataSource()->DataSet() : nullptr;
    // In dsSetKey the master's fields hold search values being entered, not a record, so they must
    // not drive the query.
    if (master && master->Active() && master->State() != dsSetKey) {
      Close();
      Open();
    }
  } catch (...) {
    EnableControls();
    throw;
  }
  EnableControls();
}

void TNORVIKQuery::GetDetailLinkFields(std::vector<TField*>& masterFields,
                                       std::vector<TField*>& detailFields) {
  masterFields.clear();
  detailFields.clear();
  TDataSet* master = DataSource() ? DataSource()->DataSet() : nullptr;
  if (!master) return;
  for (int i = 0; i < FParams.Count(); ++i) {
    const std::string& name = FParams.Items(i)->Name();
    TField* field = master->FindField(name);
    if (!field) continue;
    masterFields.push_back(field);
    // The lists can differ in length: a master field is added even when the query has no field of
    // that name.
    if (TField* own = FindField(name)) detailFields.push_back(own);
  }
}

TDataSet* TNORVIKQueryDataLink::GetDetailDataSet() const {
  return &FQuery;
}

void TNORVIKQueryDataLink::ActiveChanged() {
  if (FQuery.Active()) FQuery.RefreshParams();
}

void TNORVIKQueryDataLink::CheckBrowseMode() {
  if (FQuery.Active()) FQuery.CheckBrowseMode();
}

void TNORVIKQueryDataLink::RecordChanged(TField* field) {
  // A null field means the record as a whole changed, such as after a move. An edit of one master
  // field passes that field and does not run the query again.
  if (!field && FQuery.Active()) FQuery.RefreshParams();
}

// --- Table operations and the provider interface ------------------------------------------

void TNORVIKQuery::SaveToTable(const std::string& newDatabaseName,
                               const std::string& newTableName) {
  if (!FStmtHandle || !Handle()) return;
  TQueryStatement& statement = *FStmtHandle;
  TProgressCallback relay;
  if (OnSaveProgress) {
    relay = [this](TClientObject*, uint16_t percent) { OnSaveProgress(*this, percent); };
  }
  // A database of the session (the query's own when none is named) goes by its directory.
  std::string destination = newDatabaseName;
  TNORVIKDatabase* target = newDatabaseName.empty() ? Database()
                            : DBSession()           ? DBSession()->FindDatabase(newDatabaseName)
                                                    : nullptr;
  if (target && target->Handle()) {
    // An in-memory database is addressed by its name, not by a directory. If no open database was
    // found, the name given by the caller is passed on unchanged.
    destination = target->Handle()->GetInMemory() ? target->Handle()->GetName()
                                                  : target->Handle()->GetDirectory();
  }
  statement.SetProgressCallback(nullptr, std::move(relay));
  try {
    // The event is tested here, not relay, which was moved into the statement above.
    statement.SaveResultToTable(destination, newTableName, static_cast<bool>(OnSaveProgress));
  } catch (...) {
    statement.SetProgressCallback(nullptr, {});
    throw;
  }
  statement.SetProgressCallback(nullptr, {});
}

void TNORVIKQuery::ImportTable(const std::string& fileToImport, char delimiter, bool readHeaders,
                               const std::vector<std::string>* fieldsToImport,
                               const std::string& dateFormat, const std::string& timeFormat,
                               char decSeparator) {
  // CheckActive comes first because Handle() is dereferenced next; the other transfer methods
  // below follow the same order.
  CheckActive();
  ImportData(*Handle(), fileToImport, delimiter, readHeaders, fieldsToImport, dateFormat,
             timeFormat, decSeparator);
}

void TNORVIKQuery::ExportTable(const std::string& exportToFile, char delimiter, bool writeHeaders,
                               const std::vector<std::string>* fieldsToExport,
                               const std::string& dateFormat, const std::string& timeFormat,
                               char decSeparator) {
  CheckActive();
  ExportData(*Handle(), exportToFile, delimiter, writeHeaders, fieldsToExport, dateFormat,
             timeFormat, decSeparator);
}

void TNORVIKQuery::LoadFromStream(TStream& sourceStream) {
  CheckActive();
  LoadDataFromStream(*Handle(), sourceStream);
}

void TNORVIKQuery::SaveToStream(TStream& destStream) {
  CheckActive();
  SaveDataToStream(*Handle(), destStream);
}

std::string TNORVIKQuery::PSGetTableName() {
  // The first name after FROM, INTO or UPDATE of the text.
  const std::string text = SQLText();
  // Uppercasing goes character by character and keeps the length, so positions found in this copy
  // are valid in the original text, from which the name is cut in its own case.
  std::string upper = text;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (const char* keyword : {"FROM ", "INTO ", "UPDATE "}) {
    const size_t at = upper.find(keyword);
    if (at == std::string::npos) continue;
    // In "SELECT * FROM  orders;" FROM is at 9, the search starts at 14 and the name at 15; it
    // ends before the semicolon, giving "orders".
    size_t start = text.find_first_not_of(" \t\r\n", at + std::string_view(keyword).size());
    if (start == std::string::npos) continue;
    const size_t end = text.find_first_of(" \t\r\n,;()", start);
    return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
  }
  return {};
}

namespace {

std::string UpperCase(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// The ORDER BY list of a text: what follows the last ORDER BY, up to the statement's end.
std::string OrderByList(const std::string& text) {
  const std::string upper = UpperCase(text);
  size_t at = upper.rfind("ORDER");
  while (at != std::string::npos) {
    // BY must be a word of its own, with white space between it and ORDER. In a name such as
    // ORDERS the next character follows directly, so by equals at + 5 and the match is refused.
    const size_t by = upper.find_first_not_of(" \t\r\n", at + 5);
    const bool word =
        (at == 0 || std::isspace(static_cast<unsigned char>(upper[at - 1]))) &&
        by != std::string::npos && by > at + 5 && upper.compare(by, 2, "BY") == 0 &&
        (by + 2 == upper.size() || std::isspace(static_cast<unsigned char>(upper[by + 2])));
    if (word) {
      const size_t end = text.find(';', by + 2);
      return text.substr(by + 2, end == std::string::npos ? std::string::npos : end - by - 2);
    }
    // At position 0, at - 1 would wrap to the largest value and rfind would search from the end
    // again without finishing.
    at = at == 0 ? std::string::npos : upper.rfind("ORDER", at - 1);
  }
  return {};
}

// A name of the list without its table and quotes.
std::string BareName(std::string name) {
  const size_t dot = name.rfind('.');
  if (dot != std::string::npos) name.erase(0, dot + 1);
  // Runs after the table part is gone, so c."Name" becomes "Name" in quotes and then Name. The
  // size test keeps a lone quote from being cut.
  if (name.size() >= 2 && (name.front() == '"' || name.front() == '[')) {
    name = name.substr(1, name.size() - 2);
  }
  return name;
}

}  // namespace

// Takes the first two words of each item between commas as name and direction. " c.Name DESC,
// City" gives the fields "Name;City" and the descending fields "Name".
std::unique_ptr<TIndexDef> TNORVIKQuery::PSGetDefaultOrder() {
  if (std::unique_ptr<TIndexDef> inherited = TNORVIKDBDataSet::PSGetDefaultOrder()) {
    return inherited;
  }
  const std::string list = OrderByList(SQLText());
  std::string fields;
  std::string descending;
  size_t start = 0;
  while (start < list.size()) {
    size_t end = list.find(',', start);
    if (end == std::string::npos) end = list.size();
    std::istringstream item(list.substr(start, end - start));
    std::string name;
    std::string direction;
    item >> name >> direction;
    // Advanced before the test for an empty name, so that continue moves on to the next item.
    start = end + 1;
    if (name.empty()) continue;
    name = BareName(name);
    fields += (fields.empty() ? "" : ";") + name;
    if (UpperCase(direction) == "DESC") descending += (descending.empty() ? "" : ";") + name;
  }
  if (fields.empty()) return nullptr;
  auto order = std::make_unique<TIndexDef>(nullptr);
  order->SetFields(fields);
  order->SetDescFields(descending);
  return order;
}

void TNORVIKQuery::PSSetCommandText(const std::string& commandText) {
  if (!commandText.empty()) SetSQLText(commandText);
}

const TParams& TNORVIKQuery::PSGetParams() {
  // Copied into a member because a reference is returned; the next call overwrites what an earlier
  // caller still refers to.
  FParams.AssignTo(FPSParams);
  return FPSParams;
}

void TNORVIKQuery::PSSetParams(const TParams& value) {
  // An empty list leaves the present parameters as they are, but the dataset is closed in either
  // case.
  if (value.Count() > 0) FParams.Assign(value);
  Close();
}

}  // namespace norvik

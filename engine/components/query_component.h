// TNORVIKQuery: the dataset component whose rows come from SQL. Its SQL text may hold one
// statement or several separated by ";"; ExecSQL and Open run them one after the other
// through a TQueryStatement (engine/sql/query_statement.h), and the result cursor of the last
// one, when it is a SELECT, becomes the dataset's rows. Parameter markers (":name",
// ':"name"', ":[name]") are collected into Params, bound by position at execution, and may be
// filled from a master dataset (DataSource): every parameter the program did not bind takes
// the master field of its name, and the query runs again whenever the master moves.
//
// A single-statement text stays prepared after it ran and runs again without a new
// preparation; a text of several statements is prepared statement by statement on every run,
// and afterwards Text and Params describe its first statement again.
//
// Errors: without an OnQueryError handler the first failing statement ends the run with its
// error (the statements before it stay executed), after rolling back a transaction that a
// START TRANSACTION of the same text opened. A handler chooses per failure: aaContinue drops
// the error, aaAbort ends the run silently (EAbort), aaRetry runs the statement again, at
// most QUERY_MAX_RETRIES times in a row, after which the error is raised.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/components/db_data_set.h"
#include "engine/components/query_params.h"
#include "platform/data/data_link.h"
#include "platform/data/params.h"

namespace norvik {

class TDataSource;
class TNORVIKQuery;
class TQueryStatement;

enum TSQLStatementType : uint8_t {
  stUnknown,
  stSelect,
  stInsert,
  stUpdate,
  stDelete,
  stCreateTable,
  stCreateIndex,
  stAlterTable,
  stEmptyTable,
  stOptimizeTable,
  stExportTable,
  stImportTable,
  stVerifyTable,
  stRepairTable,
  stUpgradeTable,
  stDropIndex,
  stDropTable,
  stRenameTable,
  stStartTransaction,
  stRollbackTransaction,
  stCommitTransaction,
  stBackup,
  stRestore
};

enum TAbortAction : uint8_t { aaContinue, aaRetry, aaAbort };

// Times in a row a failed statement is run again on the handler's aaRetry.
inline constexpr int QUERY_MAX_RETRIES = 16;

using TQueryNotifyEvent = std::function<void(TNORVIKQuery& sender)>;
using TAbortProgressEvent =
    std::function<void(TNORVIKQuery& sender, uint16_t percentDone, bool& abort)>;
using TQueryProgressEvent = std::function<void(TNORVIKQuery& sender, uint16_t percentDone)>;
using TAbortErrorEvent =
    std::function<void(TNORVIKQuery& sender, const std::exception& e, TAbortAction& action)>;

TSQLStatementType InternalToStatementType(uint8_t statementKind);

// The link to the master whose fields fill the query's parameters.
class TNORVIKQueryDataLink final : public TDetailDataLink {
 public:
  explicit TNORVIKQueryDataLink(TNORVIKQuery& query) : FQuery(query) {}
  TDataSet* GetDetailDataSet() const override;

 protected:
  void ActiveChanged() override;
  void CheckBrowseMode() override;
  void RecordChanged(TField* field) override;

 private:
  TNORVIKQuery& FQuery;
};

class TNORVIKQuery : public TNORVIKDBDataSet {
 public:
  explicit TNORVIKQuery(TComponent* owner = nullptr);
  ~TNORVIKQuery() override;

  // --- The text ----------------------------------------------------------------------------
  // The lines of the text; each counts as followed by CR LF.
  const std::vector<std::string>& SQL() const { return FSQL; }
  // A different text closes and unprepares the query, then scans its first statement.
  void SetSQL(const std::vector<std::string>& lines);
  // The text split at its line breaks.
  void SetSQLText(const std::string& text);
  std::string SQLText() const;
  // The current statement with its markers as "?".
  const std::string& Text() const { return FText; }

  // --- Running -----------------------------------------------------------------------------
  void ExecSQL();
  void Prepare();
  void UnPrepare();
  bool Prepared() const { return FPrepared; }
  void SetPrepared(bool value);
  void Disconnect() override;

  // --- Settings ----------------------------------------------------------------------------
  bool RequestLive() const { return FRequestLive; }
  void SetRequestLive(bool value) { FRequestLive = value; }
  int32_t MaxRowCount() const { return FMaxRowCount; }
  void SetMaxRowCount(int32_t value);
  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool value);
  bool ParamCheck() const { return FParamCheck; }
  void SetParamCheck(bool value) { FParamCheck = value; }
  bool GeneratePlan() const { return FGeneratePlan; }
  void SetGeneratePlan(bool value) { FGeneratePlan = value; }
  TDataSource* DataSource() const;
  // "Circular data links are not allowed" when the source's dataset is linked to this query.
  void SetDataSource(TDataSource* value);
  static std::string EngineVersion() { return "4.31 Build 3"; }

  // --- Parameters --------------------------------------------------------------------------
  TNORVIKParams& Params() { return FParams; }
  // Copies values by name; the list itself stays.
  void SetParams(const TNORVIKParams& value) { FParams.AssignValues(value); }
  uint16_t ParamCount() const { return static_cast<uint16_t>(FParams.Count()); }
  TNORVIKParam* ParamByName(const std::string& name) { return FParams.ParamByName(name); }

  // --- Results of the last run -------------------------------------------------------------
  TQueryStatement* StmtHandle() const { return FStmtHandle.get(); }
  TSQLStatementType SQLStatementType() const;
  std::string TableName() const;
  int32_t LocaleID() const;
  bool ResultIsLive() const;
  int32_t RowsAffected() const { return FRowsAffected; }
  double ExecutionTime() const { return FExecutionTime; }
  const std::string& Plan() const { return FPlan; }

  // --- Table operations on the result ------------------------------------------------------
  // Copies the open result into a table of a database of the session (an empty name: the
  // query's own; a name that is no database of the session is taken as a directory); the
  // copy's progress goes to OnSaveProgress. Nothing happens without a result.
  void SaveToTable(const std::string& newDatabaseName, const std::string& newTableName);
  void ImportTable(const std::string& fileToImport, char delimiter, bool readHeaders,
                   const std::vector<std::string>* fieldsToImport, const std::string& dateFormat,
                   const std::string& timeFormat, char decSeparator) override;
  void ExportTable(const std::string& exportToFile, char delimiter, bool writeHeaders,
                   const std::vector<std::string>* fieldsToExport, const std::string& dateFormat,
                   const std::string& timeFormat, char decSeparator) override;
  void LoadFromStream(TStream& sourceStream) override;
  void SaveToStream(TStream& destStream) override;

  // --- Provider interface -------------------------------------------------------------------
  std::string PSGetTableName() override;
  // The inherited answer, else an index over the fields the text's ORDER BY names (those
  // sorted DESC its descending fields); none without an ORDER BY.
  std::unique_ptr<TIndexDef> PSGetDefaultOrder() override;
  void PSSetCommandText(const std::string& commandText) override;
  void PSExecute() { ExecSQL(); }
  const TParams& PSGetParams();
  // A list with parameters replaces Params; the dataset closes.
  void PSSetParams(const TParams& value);

  // The master's fields that parameters take, and the query's fields of the same names.
  void GetDetailLinkFields(std::vector<TField*>& masterFields, std::vector<TField*>& detailFields);

  // --- Events ------------------------------------------------------------------------------
  TAbortProgressEvent OnQueryProgress;
  TQueryProgressEvent OnSaveProgress;
  TQueryNotifyEvent OnGetParams;
  TQueryNotifyEvent BeforeExecute;
  TQueryNotifyEvent AfterExecute;
  TAbortErrorEvent OnQueryError;

 protected:
  TDataCursor* CreateHandle() override;
  TDataSource* GetDataSource() const override { return DataSource(); }
  bool GetCanModify() const override;
  bool SetDBFlag(TDBFlag flag, bool value) override;

 private:
  friend class TNORVIKQueryDataLink;

  // "No SQL statement available" without lines; else the result of the run.
  TDataCursor* CreateCursor();
  // Runs every statement; the result cursor of the last one, or null.
  TDataCursor* GetQueryCursor();
  // One statement of the run: prepares, binds and executes it.
  TDataCursor* ExecuteCurrent(bool& transactionStarted);
  void AttachCallbacks(TQueryStatement& statement);
  static void DetachCallbacks(TQueryStatement& statement);
  // Rolls back a transaction that the text started and that is still open.
  void RollbackStarted(bool transactionStarted);
  // Scans the statement at the current position into Text (and, when asked, Params).
  void ParseParams(bool createParams);
  bool CreatesParams() const { return FParamCheck || IsDesigning(); }
  void QueryChanged();
  void ResetPositions();
  void SetParamsFromCursor();
  void RefreshParams();

  std::unique_ptr<TQueryStatement> FStmtHandle;
  std::string FPlan;
  std::vector<std::string> FSQL;
  bool FGeneratePlan = false;
  bool FPrepared = false;
  TNORVIKParams FParams;
  TParams FPSParams;
  std::string FText;
  TSQLTextPosition FPosition;
  TSQLTextPosition FSavePosition;
  std::unique_ptr<TNORVIKQueryDataLink> FDataLink;
  bool FRequestLive = false;
  int32_t FMaxRowCount = -1;
  int32_t FRowsAffected = 0;
  double FExecutionTime = 0;
  bool FParamCheck = true;
  bool FReadOnly = false;
  // The cursor that opening takes instead of running the text (ExecSQL of a SELECT).
  TDataCursor* FExistingHandle = nullptr;
};

}  // namespace norvik

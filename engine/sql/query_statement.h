// TQueryStatement: one SQL statement of one open database, as the query component and the
// server's statement requests use it: create it, prepare it with SQL text, execute it any
// number of times with parameter values, read its result cursor, row count, execution time
// and plan text, and free it.
//
// Local mode: the statement owns the lexer and expression parser of its text, the verifier,
// the tree of parsed queries (TDataQuery: the main query with its sub-queries and merge
// parts), the list of its parameter markers and the plan lines. Remote mode (the database's
// session is remote): the statement stands for a statement of the server and hands every
// operation to its remote peer (remote_statement_peer.h), which the remote-access layer makes.
//
// Lifecycle: created -> prepared (PrepareStatement; a second one starts afresh) -> executed
// (ExecuteStatement, any number of times, binding the parameter values anew) -> reset and
// freed. The statement registers with its database, which resets it when the database is
// closed for the last time and frees it when the database is freed. The result cursor of a
// SELECT belongs to the statement: it stays valid until the statement is prepared again,
// reset or freed; a caller that may outlive that checks it with TSafeObject::IsObject.
// Executing a statement that is not prepared (never, or not since a failed preparation or a
// reset) raises NORVIK_SQLEXEC.
//
// Untrusted text: a statement text longer than MAX_STATEMENT_LENGTH bytes, or with more than
// MAX_STATEMENT_PARAMS parameter markers, is refused with an SQL parse error.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/cursor/cursor_callbacks.h"
#include "engine/expr/exp_context.h"
#include "engine/expr/exp_parser.h"
#include "engine/expr/exp_verifier.h"
#include "engine/library/native_params.h"
#include "engine/library/safe_object.h"
#include "engine/sql/data_query.h"
#include "engine/sql/remote_statement_peer.h"
#include "engine/storage/client_object.h"
#include "engine/storage/directory_clients.h"
#include "engine/storage/request_channel.h"

namespace norvik {

class TDataCursor;
class TDataDirectory;
class TDataSession;

// Longest statement text a statement takes, in bytes.
inline constexpr size_t MAX_STATEMENT_LENGTH = size_t{1} << 24;

// Percent done of an execution loop; setting Abort stops it.
using TAbortProgressCallback =
    std::function<void(TClientObject* clientData, uint16_t percentDone, bool& abort)>;

class TQueryStatement final : public TSafeObject, public TDirectoryStatement, public TExpContext {
 public:
  // A statement of the database, registered with it; a remote one is first created on the
  // server.
  explicit TQueryStatement(TDataDirectory* Owner);
  // Unregisters, then Reset.
  ~TQueryStatement() override;
  TQueryStatement(const TQueryStatement&) = delete;
  TQueryStatement& operator=(const TQueryStatement&) = delete;

  // Releases what the statement holds (locally the queries, the parameter list, the parser,
  // verifier and plan lines; remotely the server's statement, ignoring every failure).
  void Reset() override;
  // Points every callback that is set at new client data.
  void CheckCallbacks(TClientObject* NewClientData) override;

  // Parses and prepares exactly one statement. SQLLineOffset and SQLColumnOffset are the line
  // and column of the text's first character (1 and 1 for a statement on its own; a script
  // passes where the statement begins in it). Afterwards FStatementType, FIsLiveResult,
  // FInplaceResult, FSelectAllColumns, FParametersCount and FTableName describe it.
  void PrepareStatement(std::string_view SQLText, int32_t SQLLineOffset, int32_t SQLColumnOffset);
  // Only parses the text (local statements): the queries record what was written, and no
  // table is opened or checked. The statement is not prepared afterwards.
  void ParseStatement(std::string_view SQLText, int32_t SQLLineOffset, int32_t SQLColumnOffset);
  // Binds Params (none when nullptr or empty) and runs the prepared statement. ResultSet
  // receives the result cursor of a SELECT, nullptr for every other kind. PlanText receives
  // the plan lines of this execution when GenPlan is set, each ended by CR LF. The Send flags
  // tell a server which callbacks to relay (remote mode only).
  void ExecuteStatement(TDataCursor*& ResultSet, const TNativeParamBuffer* Params, bool GenPlan,
                        std::string& PlanText, bool SendProgress, bool SendDataLost, bool SendLog);
  // Copies parameter values into the parameter markers in order: extra values are ignored,
  // markers without a value keep theirs (a fresh marker is null).
  void SetStatementParameters(const TNativeParamBuffer& Params);
  // Stores a changed row limit and gives it to the main query when there is one.
  void SetMaxNumOfRows(int32_t Value);
  // Copies the result of the executed SELECT (its records as the result cursor shows them,
  // with its indexes) into the table NewTableName of the database NewDataDirectoryName,
  // overwriting it; the copy's progress goes to the progress callback. A statement without
  // a result raises NORVIK_SQLEXEC.
  void SaveResultToTable(const std::string& NewDataDirectoryName, const std::string& NewTableName,
                         bool SendProgress);

  // The result cursor of a SELECT, the cursor of the table a data-definition or maintenance
  // statement works on, else nullptr.
  TDataCursor* GetResultTable() const;
  // The locale of a SELECT's result cursor; 0 for every other kind.
  int32_t GetLocaleID() const;
  uint16_t GetProgressPercent() const;

  void SetAbortProgressCallback(TClientObject* ClientData, TAbortProgressCallback Callback);
  void SetProgressCallback(TClientObject* ClientData, TProgressCallback Callback);
  void SetSteppedProgressCallback(TClientObject* ClientData, TSteppedProgressCallback Callback);
  void SetDataLostCallback(TClientObject* ClientData, TDataLostCallback Callback);
  void SetLogCallback(TClientObject* ClientData, TLogCallback Callback);
  void DoAbortProgress(uint16_t PercentDone, bool& Abort);
  void DoProgress(uint16_t PercentDone);
  void DoSteppedProgress(const std::string& Step, uint16_t PercentDone);
  void DoDataLost(uint8_t Cause, const std::string& ContextInfo, bool& Continue, bool& StopAsking);
  void DoLog(const std::string& LogMessage);

  // Raises NORVIK_SQLEXEC with the message and the database's name.
  [[noreturn]] void ExecuteError(const std::string& ErrorMessage) const;

  TDataSession& GetDataSession() const;
  std::string GetProperDataDirectoryName() const;
  bool GetIsRemote() const;
  bool GetIsEncrypted() const;
  bool GetConnected() const;
  TEngineVersion GetRemoteEngineVersion() const;

  // --- Expression hooks -----------------------------------------------------------------------
  void AddConstantParameter(TExpToken* Parameter) override;
  TExpContext* CreateSubSelect(TExpContext* ContextQuery) override;

  // --- Fields ---------------------------------------------------------------------------------
  TDataDirectory* FDataDirectory;
  int32_t FRemoteID = 0;
  std::unique_ptr<TExpressionParser> FExpressionParser;
  std::unique_ptr<TExpressionVerifier> FExpressionVerifier;
  std::unique_ptr<TDataQuery> FDataQuery;
  int32_t FParametersCount = 0;
  // The constant nodes of the parameter markers in text order, sub-queries included; the
  // nodes belong to the queries' trees.
  std::vector<TExpToken*> FConstantParameters;
  TClientCallback<TAbortProgressCallback> FAbortProgressCallback;
  TClientCallback<TProgressCallback> FProgressCallback;
  TClientCallback<TSteppedProgressCallback> FSteppedProgressCallback;
  TClientCallback<TDataLostCallback> FDataLostCallback;
  TClientCallback<TLogCallback> FLogCallback;
  TStatementKind FStatementType = NO_STATEMENT;
  double FExecutionTime = 0;
  bool FWantLiveResult = false;
  int32_t FMaxNumOfRows = 0;
  // On a remote session: rows of the result's first record block that a SELECT's execution
  // asks the server to send with its reply, which the result's first ReadFirstRecordBlock of
  // that many rows then takes without a request of its own (0: none).
  int32_t FResultBlockRows = 0;
  bool FIsLiveResult = false;
  bool FInplaceResult = false;
  bool FSelectAllColumns = false;
  std::string FTableName;
  int32_t FRowsAffected = 0;
  bool FGeneratePlan = false;
  // The plan lines of the current execution.
  std::vector<std::string> FPlan;

 private:
  void PrepareLocal(std::string_view SQLText, int32_t SQLLineOffset, int32_t SQLColumnOffset);
  void ParseLocal(std::string_view SQLText, int32_t SQLLineOffset, int32_t SQLColumnOffset);
  // Refuses a text longer than MAX_STATEMENT_LENGTH with an SQL parse error.
  // The statement's text up to a NUL byte, checked for its length; text after the NUL raises
  // an SQL parse error at the NUL.
  std::string_view StatementText(std::string_view SQLText, int32_t SQLLineOffset,
                                 int32_t SQLColumnOffset) const;
  void CheckStatementLength(std::string_view SQLText, int32_t SQLLineOffset,
                            int32_t SQLColumnOffset) const;
  void ExecuteLocal(TDataCursor*& ResultSet, const TNativeParamBuffer* Params, bool GenPlan,
                    std::string& PlanText);

  // A successful PrepareStatement that no reset or failed preparation has undone.
  bool FPrepared = false;
  // The remote-access layer's peer that every operation of a remote statement goes to; null
  // for a local statement.
  std::unique_ptr<TRemoteStatementPeer> FRemote;
};

}  // namespace norvik

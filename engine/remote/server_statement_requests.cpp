// The main server's SQL statement requests. Every request but 790 starts with the statement's
// handle (4), which must be one of the session's own (11308 otherwise); 790 starts with a
// database handle. "state" is a cursor state block, "table info" the table information
// (server_cursor_replies.h).
//
//   | Code | Request      | Values after the handle               | Reply (success)            |
//   |------|--------------|---------------------------------------|----------------------------|
//   | 790  | create       | [the values of 800 after its handle]  | statement handle (4), [the |
//   |      |              | (the handle is a database's)          | reply of 800]              |
//   | 800  | prepare      | text length (4), text, live result    | kind (1), live (1), in     |
//   |      |              | wanted (1), row limit (4), [clients   | place (1), all columns (1),|
//   |      |              | from 4.09 on: line (4), column (4)]   | [clients above 4.03:       |
//   |      |              |                                       | parameter count (4)], then |
//   |      |              |                                       | the result or table name   |
//   | 810  | execute      | parameters, [clients from 4.11 on:    | execution time (8), rows   |
//   |      |              | plan wanted (1)], relay progress (1), | (4), [plan wanted: length  |
//   |      |              | relay data lost (1), relay log (1),   | (4), plan], then by kind   |
//   |      |              | [first block rows (4)]                |                            |
//   | 820  | free         | none                                  | nothing                    |
//   | 830  | save result  | database name, table name (bare),     | nothing                    |
//   |      |              | relay progress (1)                    |                            |
//
// The rest of the prepare reply: for a SELECT with a live result the result's database name,
// [clients from 4.24 on: its database handle, 0 when the client has not opened it], the
// result's identity, [table info when the result's table has one client cursor], state, index
// slot (1), [unless all columns: the result's fields]; for a canned result the identity, table
// info, state and index slot (1); for any other kind the statement's table name. Identity:
// cursor handle (4), table name, exclusive (1), temporary (1), result set (1), source table
// (1). Fields: count (2), per field its definition (768) and, for a computed column, its
// packed expression as size (4) and bytes (renumbered for clients of 4.05 and older). The rest
// of the execute reply: for a SELECT the result's state and, when the request gave first block
// rows n > 0, the result's first record block as 1290 with n rows replies it (status (2), the
// state after the read, rows read (4), records, bookmarks; server_record_block_requests.cpp),
// left out when n rows would not fit in a frame: the result's cursor then stands after the
// block; for START TRANSACTION (clients from 4.06 on) the count (4) and names of the tables it
// named. A request that ends after relay log (1) asks for no block; a negative n is 15002.
//
// A 790 that goes on with the values of 800 prepares the new statement at once and replies
// with its handle followed by what 800 replies; when that preparation fails, the statement is
// freed again and the reply is the failure's. A server that does not know the form replies
// with the handle alone (the client then sends 800).
//
// Parameters: count (2, at most 1024), the definitions (768 each), then per parameter its slot:
// the not-null byte and exactly the definition's data size of value; a BLOB's slot is the
// not-null byte, its length (4) and 4 bytes that are never read (no address crosses the wire:
// the BLOB is the value that follows its slot, exactly its length). Types and sizes are
// checked against the parameter's type (a fixed-size type exactly its native size, a string
// with its closing zero); anything else is 15002.
//
// The SELECT's result cursor is read with the cursor requests through its handle; the
// statement owns it (the client cannot close or free it). The relays that 810 and 830 install
// on the statement (by kind: abort progress for SELECT, INSERT, UPDATE and DELETE; progress and
// data lost for ALTER TABLE and CREATE INDEX; progress for OPTIMIZE, EXPORT and IMPORT TABLE;
// stepped progress and log for VERIFY, REPAIR and UPGRADE TABLE) last for that request only. A
// client that does not answer an abort-progress callback aborts the statement.
//
// Rights: the engine session checks the right of the statement's kind in its database (11288);
// 830 needs the create right in the statement's database and writes only there (not into an
// in-memory database). A failed
// request is logged with the statement's text whose literals are replaced.

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/cursor/data_cursor.h"
#include "engine/expr/exp_pack.h"
#include "engine/library/engine_errors.h"
#include "engine/library/native_types.h"
#include "engine/library/rights_mask.h"
#include "engine/remote/data_server.h"
#include "engine/remote/frame_callbacks.h"
#include "engine/remote/frame_errors.h"
#include "engine/remote/server_cursor_replies.h"
#include "engine/remote/server_parameters.h"
#include "engine/remote/server_requests.h"
#include "engine/remote/server_session.h"
#include "engine/remote/statement_log_text.h"
#include "engine/sql/query_statement.h"
#include "engine/storage/data_directory.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/data_session.h"
#include "engine/storage/database_rights.h"
#include "engine/storage/engine_instance.h"

namespace norvik {
namespace {

constexpr int64_t kParametersCountVersion = 40300;
constexpr int64_t kOlderTokensVersion = 40500;
constexpr int64_t kTransactionTablesVersion = 40600;
constexpr int64_t kPositionVersion = 40900;
constexpr int64_t kPlanVersion = 41100;
constexpr int64_t kResultDatabaseVersion = 42400;

bool SameText(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::toupper(static_cast<unsigned char>(x)) ==
                  std::toupper(static_cast<unsigned char>(y));
         });
}

// The relays of one request on a statement, removed when the request ends whatever its outcome.
class TStatementRelays {
 public:
  explicit TStatementRelays(TQueryStatement& statement) : FStatement(statement) {}
  ~TStatementRelays() {
    FStatement.SetAbortProgressCallback(nullptr, {});
    FStatement.SetProgressCallback(nullptr, {});
    FStatement.SetSteppedProgressCallback(nullptr, {});
    FStatement.SetDataLostCallback(nullptr, {});
    FStatement.SetLogCallback(nullptr, {});
  }
  TStatementRelays(const TStatementRelays&) = delete;
  TStatementRelays& operator=(const TStatementRelays&) = delete;

 private:
  TQueryStatement& FStatement;
};

}  // namespace

bool TMainConnection::HandleStatementRequest(TRequestCode code) {
  switch (code) {
    case REQUEST_CREATESTMT:
      DoCreateStatement();
      return true;
    case REQUEST_PREPARESTMT:
      DoPrepareStatement();
      return true;
    case REQUEST_EXECUTESTMT:
      DoExecuteStatement();
      return true;
    case REQUEST_FREESTMT:
      DoFreeStatement();
      return true;
    case REQUEST_SAVERESULT:
      DoSaveResult();
      return true;
    case REQUEST_LOADFROMSTREAM:
      DoLoadFromStream();
      return true;
    case REQUEST_SAVETOSTREAM:
      DoSaveToStream();
      return true;
    case REQUEST_GETSERVERNAME:
    case REQUEST_GETSERVERDESC:
    case REQUEST_GETDATETIME:
    case REQUEST_GETUTCDATETIME:
      DoServerInformation(code);
      return true;
    case REQUEST_PROCEDURE:
      DoServerProcedure();
      return true;
    default:
      return false;
  }
}

void TMainConnection::FreeStatement(const TSessionStatements::TEntry& entry) {
  TServerSession& session = ServerSession();
  session.Cursors().ForgetResult(entry.ResultHandle);
  if (entry.Result) session.Filters().ForgetCursor(entry.Result);
  delete entry.Statement;
}

void TMainConnection::FreeStatements(const TDataDirectory& directory) {
  for (const TSessionStatements::TEntry& entry :
       ServerSession().Statements().ForgetDirectory(&directory)) {
    FreeStatement(entry);
  }
}

void TMainConnection::StatementFailure(const std::exception_ptr& failure, std::string_view text) {
  const TErrorReply reply = ErrorReplyFor(failure, DataEngine().FDataExtension);
  // The engine's message may quote the statement; the log gets neither, only the code and the
  // statement with its literals replaced.
  LogEvent(lcError, leNone,
           "SQL statement failed, error " + std::to_string(reply.Code) + " [" +
               StatementLogText(text) + "]");
  TFrameWriter writer = BeginReply(reply.Code);
  PackErrorReply(writer, reply.Args, FClientVersion);
  EndReply();
}

void TMainConnection::DoCreateStatement() {
  TFrameReader& in = Reader();
  TDataDirectory& directory = ReadDatabase();
  auto statement = std::make_unique<TQueryStatement>(&directory);
  const uint32_t handle = ServerSession().Statements().Add(statement.get(), &directory);
  statement.release();
  if (in.Remaining() == 0) {
    TFrameWriter reply = BeginReply();
    reply.PackUInt32(handle);
    EndReply();
    return;
  }
  // The preparation's values follow: the statement is prepared at once, and goes again when
  // that fails.
  std::string text;
  try {
    TSessionStatements::TEntry& entry = ServerSession().Statements().Find(handle);
    PrepareEntry(entry, text);
    TFrameWriter reply = BeginReply();
    reply.PackUInt32(handle);
    PackPrepareReply(reply, entry);
    EndReply();
  } catch (...) {
    FreeStatement(ServerSession().Statements().Remove(handle));
    StatementFailure(std::current_exception(), text);
  }
}

void TMainConnection::NameResultCursor(TSessionStatements::TEntry& entry) {
  TServerSession& session = ServerSession();
  TDataCursor* result = entry.Statement->GetResultTable();
  if (result == entry.Result) return;
  session.Cursors().ForgetResult(entry.ResultHandle);
  if (entry.Result) session.Filters().ForgetCursor(entry.Result);
  entry.Result = nullptr;
  entry.ResultHandle = 0;
  if (!result) return;
  entry.ResultHandle =
      session.Cursors().AddResult(result, const_cast<TDataDirectory*>(entry.Directory));
  entry.Result = result;
}

void TMainConnection::SetResultRights(const TQueryStatement& statement, TDataCursor& result) {
  TDataDirectory& directory = result.GetDataDirectory();
  TConfiguration& configuration = Server().Configuration();
  const bool userRights = statement.FIsLiveResult && !directory.GetInMemory();
  directory.SetServerRights(
      userRights ? configuration.GetDatabaseRights(FSession->FUserName, directory.GetName())
                 : configuration.GetAdminRights());
}

void TMainConnection::DoPrepareStatement() {
  std::string text;
  try {
    TSessionStatements::TEntry& entry = ServerSession().Statements().Find(Reader().UnpackUInt32());
    PrepareEntry(entry, text);
    TFrameWriter reply = BeginReply();
    PackPrepareReply(reply, entry);
    EndReply();
  } catch (...) {
    StatementFailure(std::current_exception(), text);
  }
}

void TMainConnection::PrepareEntry(TSessionStatements::TEntry& entry, std::string& text) {
  TFrameReader& in = Reader();
  TQueryStatement& statement = *entry.Statement;
  const int32_t size = in.UnpackInt32();
  const std::span<const uint8_t> bytes = in.UnpackView();
  if (size < 0 || bytes.size() != static_cast<size_t>(size)) RaiseError(NORVIK_UNCOMPRESS);
  text.assign(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  const bool wantLiveResult = in.UnpackBool();
  const int32_t maxNumOfRows = in.UnpackInt32();
  int32_t line = 1;
  int32_t column = 1;
  if (FClientVersion >= kPositionVersion) {
    line = in.UnpackInt32();
    column = in.UnpackInt32();
  }
  // The earlier preparation's result goes with it.
  statement.FWantLiveResult = wantLiveResult;
  statement.SetMaxNumOfRows(maxNumOfRows);
  try {
    statement.PrepareStatement(text, line, column);
  } catch (...) {
    NameResultCursor(entry);
    throw;
  }
  NameResultCursor(entry);
}

void TMainConnection::PackPrepareReply(TFrameWriter& reply, TSessionStatements::TEntry& entry) {
  TQueryStatement& statement = *entry.Statement;
  reply.PackUInt8(statement.FStatementType);
  reply.PackBool(statement.FIsLiveResult);
  reply.PackBool(statement.FInplaceResult);
  reply.PackBool(statement.FSelectAllColumns);
  if (FClientVersion > kParametersCountVersion) reply.PackInt32(statement.FParametersCount);
  if (statement.FStatementType != SELECT_STATEMENT || !entry.Result) {
    reply.PackString(statement.FTableName);
    return;
  }
  TDataCursor& result = *entry.Result;
  SetResultRights(statement, result);
  const bool live = statement.FIsLiveResult;
  if (live) {
    reply.PackString(result.GetDataDirectory().GetName());
    if (FClientVersion >= kResultDatabaseVersion) {
      reply.PackUInt32(ServerSession().Databases().HandleOf(&result.GetDataDirectory()));
    }
  }
  reply.PackUInt32(entry.ResultHandle);
  reply.PackString(result.GetTableName());
  reply.PackBool(result.IsExclusive());
  reply.PackBool(result.IsTemporary());
  reply.PackBool(result.IsResultSet());
  reply.PackBool(result.IsSourceTable());
  if (!live || result.DataTable()->GetClientUseCount() == 1) {
    PackTableInfo(reply, result, FClientVersion);
  }
  PackCursorState(reply, result);
  reply.PackUInt8(result.IndexPos());
  if (live && !statement.FSelectAllColumns) {
    reply.PackUInt16(result.FieldCount());
    uint8_t definition[FIELD_DEFINITION_SIZE];
    for (int32_t position = 1; position <= result.FieldCount(); ++position) {
      const TFieldDefinition& field = result.GetFieldDefinitionByPos(position);
      EncodeFieldDefinition(field, definition);
      reply.Pack(definition, FIELD_DEFINITION_SIZE);
      if (!field.ExpressionField) continue;
      std::vector<uint8_t> packed;
      const int32_t packedSize = PackExpressionTokens(field.ExpressionTokens, packed,
                                                      FClientVersion <= kOlderTokensVersion);
      reply.PackInt32(packedSize);
      reply.Pack(packed.data(), packedSize);
    }
  }
}

void TMainConnection::DoExecuteStatement() {
  TFrameReader& in = Reader();
  std::string text;
  try {
    TSessionStatements::TEntry& entry = ServerSession().Statements().Find(in.UnpackUInt32());
    TQueryStatement& statement = *entry.Statement;
    if (statement.FDataQuery) text = statement.FDataQuery->FStatementText;
    const TNativeParamBuffer params = ReadParameterList(in);
    const bool genPlan = FClientVersion >= kPlanVersion && in.UnpackBool();
    const bool sendProgress = in.UnpackBool();
    const bool sendDataLost = in.UnpackBool();
    const bool sendLog = in.UnpackBool();
    // Clients that take a SELECT's first record block with the reply ask for its rows; older
    // ones end the request before.
    const int32_t blockRows = in.Remaining() > 0 ? in.UnpackInt32() : 0;
    if (blockRows < 0) RaiseError(NORVIK_UNCOMPRESS);

    TStatementRelays relays(statement);
    const TStatementKind kind = statement.FStatementType;
    const auto oneWay = OneWayCallbacks();
    if (sendProgress && kind >= SELECT_STATEMENT && kind <= DELETE_STATEMENT) {
      statement.SetAbortProgressCallback(
          nullptr, [this](TClientObject*, uint16_t percent, bool& abort) {
            // A client that does not answer stops the statement.
            abort = CallbackSaysStop(ckAbortProgress, [&](TFrameWriter& out) {
              out.PackUInt16(percent);
              out.PackBool(abort);
            });
          });
    }
    const bool progress = kind == ALTER_TABLE_STATEMENT || kind == CREATE_INDEX_STATEMENT ||
                          (kind >= OPTIMIZE_TABLE_STATEMENT && kind <= IMPORT_TABLE_STATEMENT);
    if (sendProgress && progress) {
      statement.SetProgressCallback(nullptr, [oneWay](TClientObject*, uint16_t percent) {
        oneWay(ckProgress, [&](TFrameWriter& out) { out.PackUInt16(percent); });
      });
    }
    if (sendDataLost && (kind == ALTER_TABLE_STATEMENT || kind == CREATE_INDEX_STATEMENT)) {
      statement.SetDataLostCallback(
          nullptr, [this](TClientObject*, TDataLossCause cause, const std::string& context,
                          bool& continueOperation, bool& stopAsking) {
            TFrameReader answer(nullptr, 0);
            const bool answered = Callback(
                ckDataLost,
                [&](TFrameWriter& out) {
                  out.PackUInt8(static_cast<uint8_t>(cause));
                  out.PackString(context);
                  out.PackBool(continueOperation);
                  out.PackBool(stopAsking);
                },
                answer);
            // Without an answer nothing more is given up.
            continueOperation = false;
            if (!answered) return;
            try {
              continueOperation = answer.UnpackBool();
              stopAsking = answer.UnpackBool();
            } catch (const ENORVIKEngineError&) {
              continueOperation = false;
            }
          });
    }
    if (kind >= VERIFY_TABLE_STATEMENT && kind <= UPGRADE_TABLE_STATEMENT) {
      if (sendProgress) {
        statement.SetSteppedProgressCallback(
            nullptr, [oneWay](TClientObject*, const std::string& step, uint16_t percent) {
              oneWay(ckSteppedProgress, [&](TFrameWriter& out) {
                out.PackString(step);
                out.PackUInt16(percent);
              });
              return true;
            });
      }
      if (sendLog) {
        statement.SetLogCallback(nullptr, [oneWay](TClientObject*, const std::string& line) {
          oneWay(ckLog, [&](TFrameWriter& out) { out.PackString(line); });
          return true;
        });
      }
    }

    // An execution drops every filter of its result, those the client added with them: their
    // handles go first, so that the session's table does not fill with dead ones.
    if (entry.Result) ServerSession().Filters().ForgetCursor(entry.Result);
    TDataCursor* resultSet = nullptr;
    std::string plan;
    statement.ExecuteStatement(resultSet, &params, genPlan, plan, false, false, false);
    NameResultCursor(entry);

    TFrameWriter reply = BeginReply();
    reply.PackDouble(statement.FExecutionTime);
    reply.PackInt32(statement.FRowsAffected);
    if (genPlan) {
      reply.PackInt32(static_cast<int32_t>(plan.size()));
      reply.Pack(plan.data(), static_cast<int32_t>(plan.size()));
    }
    if (kind == SELECT_STATEMENT && entry.Result) {
      TDataCursor& result = *entry.Result;
      SetResultRights(statement, result);
      PackCursorState(reply, result);
      // The block as a first-block request right after would read it; one that would not fit
      // in a frame is not sent, and the client's own request meets the limit.
      const int64_t rowBytes = int64_t{result.RecordSize()} + result.GetBookmarkSize();
      if (blockRows > 0 && blockRows <= Server().Settings().MaxFrameSize / rowBytes) {
        PackRecordBlockRead(reply, result, blockRows,
                            [&result](int32_t& rows, uint8_t* records, uint8_t* bookmarks) {
                              return result.ReadFirstRecordBlock(rows, records, bookmarks);
                            });
      }
    } else if (kind == START_TRANSACTION_STATEMENT && FClientVersion >= kTransactionTablesVersion) {
      const auto& tables = statement.FDataQuery->FTransactionTables;
      reply.PackInt32(tables ? static_cast<int32_t>(tables->size()) : 0);
      if (tables) {
        for (const std::string& table : *tables) reply.PackString(table);
      }
    }
    EndReply();
  } catch (...) {
    StatementFailure(std::current_exception(), text);
  }
}

void TMainConnection::DoFreeStatement() {
  FreeStatement(ServerSession().Statements().Remove(Reader().UnpackUInt32()));
  BeginReply();
  EndReply();
}

void TMainConnection::DoSaveResult() {
  TFrameReader& in = Reader();
  TSessionStatements::TEntry& entry = ServerSession().Statements().Find(in.UnpackUInt32());
  TQueryStatement& statement = *entry.Statement;
  TDataDirectory& directory = *statement.FDataDirectory;
  CheckRight(directory, CREATE_RIGHT);
  const std::string databaseName = in.UnpackString();
  const std::string tableName = in.UnpackString();
  const bool sendProgress = in.UnpackBool();
  // The copy goes into the statement's own database, under a bare name: a client never
  // names a path, nor the server's folder of temporary tables.
  if (!BareTableName(tableName) || directory.GetInMemory() ||
      (!databaseName.empty() && !SameText(databaseName, directory.GetName()))) {
    RaiseError(NORVIK_REMOTENOTAUTH,
               {.UserName = FSession->FUserName,
                .DatabaseName = databaseName.empty() ? directory.GetName() : databaseName,
                .TableName = tableName});
  }
  TStatementRelays relays(statement);
  if (sendProgress) {
    const auto oneWay = OneWayCallbacks();
    statement.SetProgressCallback(nullptr, [oneWay](TClientObject*, uint16_t percent) {
      oneWay(ckProgress, [&](TFrameWriter& out) { out.PackUInt16(percent); });
    });
  }
  // The database's own folder: the copy finds the open database by it.
  statement.SaveResultToTable(directory.GetDirectory(), tableName, false);
  BeginReply();
  EndReply();
}

}  // namespace norvik

/*
 * Runs a query statement on the server and keeps the client's side of it in step. Prepare creates
 * or prepares the server's statement and, for a SELECT, opens a local cursor on the result;
 * Execute sends the parameters, refreshes that cursor or follows a transaction statement, and
 * Reset gives everything back. The statement's FRemoteID links the two sides and is 0 while the
 * server has none. While a reply is awaited, Receive serves the server's callbacks and answers
 * those that ask for a decision.
 */
#include "engine/remote/remote_statement.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "engine/cursor/data_cursor.h"
#include "engine/expr/exp_pack.h"
#include "engine/library/engine_errors.h"
#include "engine/library/field_definition.h"
#include "engine/sql/query_statement.h"
#include "engine/storage/data_directory.h"
#include "engine/storage/data_session.h"
#include "engine/storage/remote_reply.h"
#include "engine/storage/remote_request.h"

namespace norvik {
namespace {

// Server versions from which a request or reply carries a value.
constexpr TEngineVersion kTableNameVersion = 40100;
constexpr TEngineVersion kParametersCountVersion = 40300;
constexpr TEngineVersion kTransactionTablesVersion = 40600;
constexpr TEngineVersion kPositionVersion = 40900;
constexpr TEngineVersion kPlanVersion = 41100;
// An upper bound, unlike the versions above: servers up to and including this one send expression
// tokens in the older form.
constexpr TEngineVersion kOlderTokensVersion = 40500;
constexpr TEngineVersion kResultDatabaseVersion = 42400;
// The database of a canned result on the client.
constexpr const char* kCannedResultDatabase = "Remote_Query";

// Reads a callback value of exactly N bytes, little-endian.
template <typename T>
T UnpackFixed(TSessionRequestChannel& Channel) {
  // A value shorter or longer than T raises an error. The bytes are joined low byte first: 44 and
  // 1 give 44 | (1 << 8) = 300.
  uint8_t bytes[sizeof(T)] = {};
  if (Channel.Unpack(bytes, sizeof(T)) != static_cast<int32_t>(sizeof(T)))
    RaiseError(NORVIK_UNCOMPRESS);
  T value = 0;
  for (size_t i = 0; i < sizeof(T); ++i) value = static_cast<T>(value | (T(bytes[i]) << (8 * i)));
  return value;
}

}  // namespace

TRemoteStatement::TRemoteStatement(TQueryStatement& statement) : FStatement(statement) {}

void TRemoteStatement::SaveResult(const std::string& NewDataDirectoryName,
                                  const std::string& NewTableName, bool SendProgress) {
  TRemoteRequest request(Channel(), REQUEST_SAVERESULT);
  request.PackInt32(FStatement.FRemoteID);
  request.PackString(NewDataDirectoryName);
  request.PackString(NewTableName);
  request.PackBool(SendProgress);
  request.Exchange([this] { Receive(); });
}

// With an ID already present, the create request is skipped. When PrepareRequest returns false it
// has stored the new ID, which the second request then uses.
void TRemoteStatement::Prepare(std::string_view SQLText, int32_t SQLLineOffset,
                               int32_t SQLColumnOffset) {
  // The server's statement is made with the first preparation, in the same request; a server
  // that only creates replies with the statement ID alone, and the preparation follows.
  if (FStatement.FRemoteID == 0 &&
      PrepareRequest(REQUEST_CREATESTMT, SQLText, SQLLineOffset, SQLColumnOffset)) {
    return;
  }
  PrepareRequest(REQUEST_PREPARESTMT, SQLText, SQLLineOffset, SQLColumnOffset);
}

// Sends the same values for both codes and reads the same reply, except that a create reply starts
// with the new statement's ID. Returns false only when nothing follows that ID.
bool TRemoteStatement::PrepareRequest(TRequestCode code, std::string_view SQLText,
                                      int32_t SQLLineOffset, int32_t SQLColumnOffset) {
  const TEngineVersion version = FStatement.GetRemoteEngineVersion();
  const bool create = code == REQUEST_CREATESTMT;
  TRemoteRequest request(Channel(), code);
  // There is no statement ID to send while creating, so the first value is then the database the
  // statement is to belong to.
  request.PackInt32(create ? FStatement.FDataDirectory->GetRemoteID() : FStatement.FRemoteID);
  request.PackInt32(static_cast<int32_t>(SQLText.size()));
  request.PackString(SQLText);
  request.PackBool(FStatement.FWantLiveResult);
  request.PackInt32(FStatement.FMaxNumOfRows);
  if (version >= kPositionVersion) {
    request.PackInt32(SQLLineOffset);
    request.PackInt32(SQLColumnOffset);
  }
  request.Exchange([this] { Receive(); });
  if (create) {
    // Stored before the rest is read, so that Reset can still free the server's statement if a
    // later value turns out to be bad.
    FStatement.FRemoteID = request.UnpackInt32();
    if (request.Channel().CopyUnreadReply().empty()) return false;
  }
  FStatement.FStatementType = request.UnpackUInt8();
  FStatement.FIsLiveResult = request.UnpackBool();
  FStatement.FInplaceResult = request.UnpackBool();
  FStatement.FSelectAllColumns = request.UnpackBool();
  if (version > kParametersCountVersion) FStatement.FParametersCount = request.UnpackInt32();
  // The previous preparation's cursor and database must go first: creating the new ones overwrites
  // both pointers.
  FreeRemoteResultTable();
  if (FStatement.FStatementType == SELECT_STATEMENT) {
    CreateRemoteResultTable(request);
    return true;
  }
  FStatement.FTableName = version >= kTableNameVersion ? request.UnpackString() : std::string();
  return true;
}

// Opens the client's cursor on the result the server has prepared. A live result names its
// database, and newer servers add the database's ID; a canned one is placed under a fixed local
// name. The cursor's own values follow in both cases, and after them a live result that does not
// select all columns brings its field definitions.
void TRemoteStatement::CreateRemoteResultTable(TRemoteRequest& Request) {
  TDataSession& session = FStatement.GetDataSession();
  const bool live = FStatement.FIsLiveResult;
  const std::string name = live ? Request.UnpackString() : std::string(kCannedResultDatabase);
  FRemoteResultDataDirectory = session.OpenDataDirectory(name, "", false, true, false);
  try {
    if (live && FStatement.GetRemoteEngineVersion() >= kResultDatabaseVersion) {
      // Unpacked even if the directory already has an ID, because the cursor's ID comes next and
      // would otherwise be misread.
      const int32_t remoteID = Request.UnpackInt32();
      if (FRemoteResultDataDirectory->GetRemoteID() == 0)
        FRemoteResultDataDirectory->SetRemoteID(remoteID);
    }
    // Held in the member from the start, so the handler below can free the cursor if any later
    // step raises an error.
    FRemoteResultTable = new TDataCursor(FRemoteResultDataDirectory, true);
    TDataCursor& cursor = *FRemoteResultTable;
    cursor.SetRemoteID(Request.UnpackInt32());
    cursor.SetTableName(Request.UnpackString());
    cursor.SetExclusive(Request.UnpackBool());
    cursor.SetTemporary(Request.UnpackBool());
    cursor.SetResultSet(Request.UnpackBool());
    cursor.SetSourceTable(Request.UnpackBool());
    cursor.OpenCursor(true, false);
    if (!live) return;
    if (FStatement.FSelectAllColumns)
      cursor.SetDefaultFieldMapping();
    else
      UnpackResultSetFields(Request);
  } catch (...) {
    FreeRemoteResultTable();
    throw;
  }
}

// Gives the cursor the fields of the select list. An expression field is followed by its packed
// tokens, which are rebuilt here as a local tree.
void TRemoteStatement::UnpackResultSetFields(TRemoteRequest& Request) {
  const uint16_t count = Request.UnpackUInt16();
  // Checked before the count sizes the vector.
  if (count > MAX_NUM_FIELDS) RaiseError(NORVIK_UNCOMPRESS);
  std::vector<TFieldDefinition> fields(count);
  std::vector<TExpTree> expressions;
  uint8_t bytes[FIELD_DEFINITION_SIZE];
  const bool older = FStatement.GetRemoteEngineVersion() <= kOlderTokensVersion;
  for (TFieldDefinition& field : fields) {
    TRemoteReply(Request.Channel()).UnpackExactly(bytes, FIELD_DEFINITION_SIZE);
    if (!DecodeFieldDefinition(bytes, field)) RaiseError(NORVIK_UNCOMPRESS);
    // A pointer cannot come over the wire; it is set below, to the local tree, for expression
    // fields only.
    field.ExpressionTokens = nullptr;
    if (!field.ExpressionField) continue;
    const int32_t size = Request.UnpackInt32();
    const std::string packed = Request.UnpackString();
    // The length arrives twice, as a number and with the string, and both must agree. The sign is
    // tested first because a negative size would turn into a huge unsigned one in the cast.
    if (size < 0 || packed.size() != static_cast<size_t>(size)) RaiseError(NORVIK_UNCOMPRESS);
    TExpTree tree;
    UnpackExpressionTokens(reinterpret_cast<const uint8_t*>(packed.data()), size, tree, older);
    // The field only borrows the tree; ownership moves to the vector.
    field.ExpressionTokens = tree.get();
    expressions.push_back(std::move(tree));
  }
  // Reached only when every field was decoded. The trees are kept in the member for as long as the
  // cursor's mapping points into them.
  FRemoteResultTable->SetFieldMapping(std::move(fields));
  FResultExpressions = std::move(expressions);
}

// Frees in order of dependence: the cursor first, then the expression trees its fields point into,
// then the database it was opened on. The pointers are cleared, so a second call finds nothing to
// do.
void TRemoteStatement::FreeRemoteResultTable() noexcept {
  if (FRemoteResultTable) {
    try {
      FRemoteResultTable->CloseCursor(true);
    } catch (...) {
      // The cursor goes whatever its close met.
    }
    delete FRemoteResultTable;
    FRemoteResultTable = nullptr;
  }
  FResultExpressions.clear();
  if (FRemoteResultDataDirectory) {
    try {
      FStatement.GetDataSession().CloseDataDirectory(FRemoteResultDataDirectory, true);
    } catch (...) {
      // Only the client's own record of the database goes here.
    }
    FRemoteResultDataDirectory = nullptr;
  }
}

// Sends the parameters and flags, then reads the execution time, the affected rows and, if asked
// for, the plan. A SELECT reuses the cursor made by the preparation; other statements return no
// result set.
void TRemoteStatement::Execute(TDataCursor*& ResultSet, const TNativeParamBuffer* Params,
                               bool GenPlan, std::string& PlanText, bool SendProgress,
                               bool SendDataLost, bool SendLog) {
  const TEngineVersion version = FStatement.GetRemoteEngineVersion();
  TRemoteRequest request(Channel(), REQUEST_EXECUTESTMT);
  request.PackInt32(FStatement.FRemoteID);
  request.PackParameters(Params);
  if (version >= kPlanVersion) request.PackBool(GenPlan);
  request.PackBool(SendProgress);
  request.PackBool(SendDataLost);
  request.PackBool(SendLog);
  // A server that does not know the value passes over it and sends no block.
  const bool select = FStatement.FStatementType == SELECT_STATEMENT && FRemoteResultTable;
  // A negative block size counts as 0, and 0 is not sent at all: the request then ends with the
  // log flag.
  const int32_t blockRows = select ? std::max(FStatement.FResultBlockRows, 0) : 0;
  if (blockRows > 0) request.PackInt32(blockRows);
  request.Exchange([this] { Receive(); });
  FStatement.FExecutionTime = request.UnpackDouble();
  FStatement.FRowsAffected = request.UnpackInt32();
  // The condition matches the one under which the plan was requested, so an older server's reply
  // is not read past its end; PlanText then keeps what it held.
  if (version >= kPlanVersion && GenPlan) {
    const int32_t length = request.UnpackInt32();
    std::string plan = request.UnpackString();
    if (length < 0 || plan.size() != static_cast<size_t>(length)) RaiseError(NORVIK_UNCOMPRESS);
    PlanText = std::move(plan);
  }
  ResultSet = nullptr;
  if (FStatement.FStatementType == SELECT_STATEMENT && FRemoteResultTable) {
    TDataCursor& cursor = *FRemoteResultTable;
    // The cursor may still hold the previous execution's blobs, filters and range, which must go
    // before the new result's information is read.
    cursor.FreeAllBlobs(true, true);
    cursor.DropAllFilters();
    cursor.ForgetFiltersAndRange();
    // Takes the same block size as was sent, since the reply has a block of rows only if one was
    // requested.
    cursor.UnpackResultSetCursorInfo(blockRows);
    // The cursor stays this object's own: the next preparation or Reset deletes it, so the caller
    // must neither free it nor keep it beyond that.
    ResultSet = FRemoteResultTable;
    return;
  }
  MirrorRemoteTransaction(request);
}

// The server has already carried out the transaction statement; this brings the local directory to
// the same state. A directory that is already in that state is left alone.
void TRemoteStatement::MirrorRemoteTransaction(TRemoteRequest& Request) {
  TDataDirectory& directory = *FStatement.FDataDirectory;
  switch (FStatement.FStatementType) {
    case START_TRANSACTION_STATEMENT: {
      std::vector<std::string> tables;
      if (FStatement.GetRemoteEngineVersion() >= kTransactionTablesVersion) {
        // The names are unpacked in any case and used only if the directory is not yet in a
        // transaction.
        const int32_t count = Request.UnpackInt32();
        for (int32_t i = 0; i < count; ++i) tables.push_back(Request.UnpackString());
      }
      if (!directory.GetInTransaction()) directory.StartTransaction(true, tables);
      break;
    }
    case ROLLBACK_TRANSACTION_STATEMENT:
      if (directory.GetInTransaction()) directory.RollbackTransaction(true);
      break;
    case COMMIT_TRANSACTION_STATEMENT:
      if (directory.GetInTransaction()) directory.CommitTransaction(false, true, true);
      break;
    default:
      break;
  }
}

// Drops the local result first, then asks the server to free its statement, if there is one.
void TRemoteStatement::Reset() noexcept {
  FreeRemoteResultTable();
  if (FStatement.FRemoteID == 0) return;
  const int32_t remoteID = FStatement.FRemoteID;
  // Cleared before the request, so that even a failed one leaves no old ID behind and the next
  // Prepare creates a new statement.
  FStatement.FRemoteID = 0;
  try {
    TRemoteRequest request(Channel(), REQUEST_FREESTMT);
    request.PackInt32(remoteID);
    request.Exchange([this] { Receive(); });
  } catch (...) {
    // The statement goes whether or not the server heard of it.
  }
}

TSessionRequestChannel& TRemoteStatement::Channel() const {
  return FStatement.GetDataSession().Channel();
}

// Serves callbacks until the reply arrives. Progress, stepped progress and log lines go one way,
// whereas abort and data-lost callbacks are answered before the next wait.
void TRemoteStatement::Receive() {
  TSessionRequestChannel& channel = Channel();
  for (;;) {
    uint8_t kind = 0;
    channel.Receive(kind);
    if (channel.GetResultCode() != NORVIK_REMOTECALLBACK) return;
    switch (kind) {
      case CALLBACK_PROGRESS:
        FStatement.DoProgress(UnpackFixed<uint16_t>(channel));
        break;
      case CALLBACK_ABORT_PROGRESS: {
        const auto percentDone = UnpackFixed<uint16_t>(channel);
        // Starts from the server's value; what the variable holds after the statement's handler
        // has run is sent back.
        bool abort = UnpackFixed<uint8_t>(channel) != 0;
        FStatement.DoAbortProgress(percentDone, abort);
        SendCallbackResponse({abort});
        break;
      }
      case CALLBACK_STEPPED_PROGRESS: {
        std::string step;
        channel.UnpackString(step);
        FStatement.DoSteppedProgress(step, UnpackFixed<uint16_t>(channel));
        break;
      }
      case CALLBACK_LOG: {
        std::string message;
        channel.UnpackString(message);
        FStatement.DoLog(message);
        break;
      }
      case CALLBACK_DATA_LOST: {
        // The values are read one statement at a time, in wire order: cause, context text, then
        // the two flags.
        const auto cause = UnpackFixed<uint8_t>(channel);
        std::string contextInfo;
        channel.UnpackString(contextInfo);
        bool continueOperation = UnpackFixed<uint8_t>(channel) != 0;
        bool stopAsking = UnpackFixed<uint8_t>(channel) != 0;
        FStatement.DoDataLost(cause, contextInfo, continueOperation, stopAsking);
        // Both flags go back in the order in which they came.
        SendCallbackResponse({continueOperation, stopAsking});
        break;
      }
      default:
        return;
    }
  }
}

// Sends one byte per value and does not wait: whatever the server sends next is taken by the loop
// in Receive. The answer is packed directly on the channel because the statement's own request is
// still waiting for its reply.
void TRemoteStatement::SendCallbackResponse(std::initializer_list<uint8_t> Values) {
  TSessionRequestChannel& channel = Channel();
  channel.SetRequestCode(REQUEST_CALLBACKRESPONSE);
  channel.BeginPack();
  for (uint8_t value : Values) channel.Pack(&value, 1);
  channel.EndPack();
  channel.Send();
}

}  // namespace norvik

// The remote half of the statement: each operation is one request to the server's statement,
// and the server's callbacks are answered while the reply is awaited.
//
//   request 790 create    database ID (4)                   -> statement ID (4)
//   request 800 prepare   statement ID (4), text length (4), text, want live result (1),
//                         row limit (4), [4.09+: line (4), column (4)]
//                         -> kind (1), live (1), in place (1), all columns (1),
//                            [above 4.03: parameter count (4)], [not SELECT, 4.01+: table name]
//   request 810 execute   statement ID (4), parameters, [4.11+: plan wanted (1)],
//                         relay progress (1), relay data lost (1), relay log (1)
//                         -> execution time (8), rows (4), [4.11+ with plan: length (4), plan],
//                            [START TRANSACTION, 4.06+: table count (4), table names]
//   request 820 free      statement ID (4)                  -> nothing
#include "engine/library/engine_errors.h"
#include "engine/sql/query_statement.h"
#include "engine/storage/data_directory.h"
#include "engine/storage/data_session.h"
#include "engine/storage/remote_request.h"

namespace norvik {
namespace {

// Server versions from which a request or reply carries a value.
constexpr TEngineVersion kTableNameVersion = 40100;
constexpr TEngineVersion kParametersCountVersion = 40300;
constexpr TEngineVersion kTransactionTablesVersion = 40600;
constexpr TEngineVersion kPositionVersion = 40900;
constexpr TEngineVersion kPlanVersion = 41100;

// Reads a callback value of exactly N bytes, little-endian.
template <typename T>
T UnpackFixed(TSessionRequestChannel& Channel) {
  uint8_t bytes[sizeof(T)] = {};
  if (Channel.Unpack(bytes, sizeof(T)) != static_cast<int32_t>(sizeof(T)))
    RaiseError(NORVIK_UNCOMPRESS);
  T value = 0;
  for (size_t i = 0; i < sizeof(T); ++i) value = static_cast<T>(value | (T(bytes[i]) << (8 * i)));
  return value;
}

}  // namespace

void TQueryStatement::CreateRemote() {
  TRemoteRequest request(GetDataSession().Channel(), REQUEST_CREATESTMT);
  request.PackInt32(FDataDirectory->GetRemoteID());
  request.Exchange([this] { Receive(); });
  FRemoteID = request.UnpackInt32();
}

void TQueryStatement::SaveResultRemote(const std::string& NewDataDirectoryName,
                                       const std::string& NewTableName, bool SendProgress) {
  TRemoteRequest request(GetDataSession().Channel(), REQUEST_SAVERESULT);
  request.PackInt32(FRemoteID);
  request.PackString(NewDataDirectoryName);
  request.PackString(NewTableName);
  request.PackBool(SendProgress);
  request.Exchange([this] { Receive(); });
}

void TQueryStatement::PrepareRemote(std::string_view SQLText, int32_t SQLLineOffset,
                                    int32_t SQLColumnOffset) {
  const TEngineVersion version = GetRemoteEngineVersion();
  TRemoteRequest request(GetDataSession().Channel(), REQUEST_PREPARESTMT);
  request.PackInt32(FRemoteID);
  request.PackInt32(static_cast<int32_t>(SQLText.size()));
  request.PackString(SQLText);
  request.PackBool(FWantLiveResult);
  request.PackInt32(FMaxNumOfRows);
  if (version >= kPositionVersion) {
    request.PackInt32(SQLLineOffset);
    request.PackInt32(SQLColumnOffset);
  }
  request.Exchange([this] { Receive(); });
  FStatementType = request.UnpackUInt8();
  FIsLiveResult = request.UnpackBool();
  FInplaceResult = request.UnpackBool();
  FSelectAllColumns = request.UnpackBool();
  if (version > kParametersCountVersion) FParametersCount = request.UnpackInt32();
  // The result cursor's description follows; reading it into a cursor is the remote cursor
  // layer's work.
  if (FStatementType == SELECT_STATEMENT)
    RaiseError(NORVIK_REMOTEINVREQUEST, {.RemoteName = GetDataSession().GetRemoteLocation()});
  FTableName = version >= kTableNameVersion ? request.UnpackString() : std::string();
}

void TQueryStatement::ExecuteRemote(TDataCursor*& ResultSet, const TNativeParamBuffer* Params,
                                    bool GenPlan, std::string& PlanText, bool SendProgress,
                                    bool SendDataLost, bool SendLog) {
  const TEngineVersion version = GetRemoteEngineVersion();
  TRemoteRequest request(GetDataSession().Channel(), REQUEST_EXECUTESTMT);
  request.PackInt32(FRemoteID);
  request.PackParameters(Params);
  if (version >= kPlanVersion) request.PackBool(GenPlan);
  request.PackBool(SendProgress);
  request.PackBool(SendDataLost);
  request.PackBool(SendLog);
  request.Exchange([this] { Receive(); });
  FExecutionTime = request.UnpackDouble();
  FRowsAffected = request.UnpackInt32();
  if (version >= kPlanVersion && GenPlan) {
    const int32_t length = request.UnpackInt32();
    std::string plan = request.UnpackString();
    if (length < 0 || plan.size() != static_cast<size_t>(length)) RaiseError(NORVIK_UNCOMPRESS);
    PlanText = std::move(plan);
  }
  ResultSet = nullptr;
  MirrorRemoteTransaction(request);
}

void TQueryStatement::MirrorRemoteTransaction(TRemoteRequest& Request) {
  TDataDirectory& directory = *FDataDirectory;
  switch (FStatementType) {
    case START_TRANSACTION_STATEMENT: {
      std::vector<std::string> tables;
      if (GetRemoteEngineVersion() >= kTransactionTablesVersion) {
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

void TQueryStatement::ResetRemote() {
  if (FRemoteID == 0) return;
  const int32_t remoteID = FRemoteID;
  FRemoteID = 0;
  try {
    TRemoteRequest request(GetDataSession().Channel(), REQUEST_FREESTMT);
    request.PackInt32(remoteID);
    request.Exchange([this] { Receive(); });
  } catch (const std::exception&) {
    // The statement goes whether or not the server heard of it.
  }
}

void TQueryStatement::Receive() {
  TSessionRequestChannel& channel = GetDataSession().Channel();
  for (;;) {
    uint8_t kind = 0;
    channel.Receive(kind);
    if (channel.GetResultCode() != NORVIK_REMOTECALLBACK) return;
    switch (kind) {
      case CALLBACK_PROGRESS:
        DoProgress(UnpackFixed<uint16_t>(channel));
        break;
      case CALLBACK_ABORT_PROGRESS: {
        const auto percentDone = UnpackFixed<uint16_t>(channel);
        bool abort = UnpackFixed<uint8_t>(channel) != 0;
        DoAbortProgress(percentDone, abort);
        SendCallbackResponse({abort});
        break;
      }
      case CALLBACK_STEPPED_PROGRESS: {
        std::string step;
        channel.UnpackString(step);
        DoSteppedProgress(step, UnpackFixed<uint16_t>(channel));
        break;
      }
      case CALLBACK_LOG: {
        std::string message;
        channel.UnpackString(message);
        DoLog(message);
        break;
      }
      case CALLBACK_DATA_LOST: {
        const auto cause = UnpackFixed<uint8_t>(channel);
        std::string contextInfo;
        channel.UnpackString(contextInfo);
        bool continueOperation = UnpackFixed<uint8_t>(channel) != 0;
        bool stopAsking = UnpackFixed<uint8_t>(channel) != 0;
        DoDataLost(cause, contextInfo, continueOperation, stopAsking);
        SendCallbackResponse({continueOperation, stopAsking});
        break;
      }
      default:
        return;
    }
  }
}

void TQueryStatement::SendCallbackResponse(std::initializer_list<uint8_t> Values) {
  TSessionRequestChannel& channel = GetDataSession().Channel();
  channel.SetRequestCode(REQUEST_CALLBACKRESPONSE);
  channel.BeginPack();
  for (uint8_t value : Values) channel.Pack(&value, 1);
  channel.EndPack();
  channel.Send();
}

}  // namespace norvik

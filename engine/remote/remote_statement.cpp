#include "engine/remote/remote_statement.h"

#include <utility>
#include <vector>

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

TRemoteStatement::TRemoteStatement(TQueryStatement& statement) : FStatement(statement) {
  TRemoteRequest request(Channel(), REQUEST_CREATESTMT);
  request.PackInt32(FStatement.FDataDirectory->GetRemoteID());
  request.Exchange([this] { Receive(); });
  FStatement.FRemoteID = request.UnpackInt32();
}

void TRemoteStatement::SaveResult(const std::string& NewDataDirectoryName,
                                  const std::string& NewTableName, bool SendProgress) {
  TRemoteRequest request(Channel(), REQUEST_SAVERESULT);
  request.PackInt32(FStatement.FRemoteID);
  request.PackString(NewDataDirectoryName);
  request.PackString(NewTableName);
  request.PackBool(SendProgress);
  request.Exchange([this] { Receive(); });
}

void TRemoteStatement::Prepare(std::string_view SQLText, int32_t SQLLineOffset,
                               int32_t SQLColumnOffset) {
  const TEngineVersion version = FStatement.GetRemoteEngineVersion();
  TRemoteRequest request(Channel(), REQUEST_PREPARESTMT);
  request.PackInt32(FStatement.FRemoteID);
  request.PackInt32(static_cast<int32_t>(SQLText.size()));
  request.PackString(SQLText);
  request.PackBool(FStatement.FWantLiveResult);
  request.PackInt32(FStatement.FMaxNumOfRows);
  if (version >= kPositionVersion) {
    request.PackInt32(SQLLineOffset);
    request.PackInt32(SQLColumnOffset);
  }
  request.Exchange([this] { Receive(); });
  FStatement.FStatementType = request.UnpackUInt8();
  FStatement.FIsLiveResult = request.UnpackBool();
  FStatement.FInplaceResult = request.UnpackBool();
  FStatement.FSelectAllColumns = request.UnpackBool();
  if (version > kParametersCountVersion) FStatement.FParametersCount = request.UnpackInt32();
  // The result cursor's description follows; reading it into a cursor is the remote cursor
  // layer's work.
  if (FStatement.FStatementType == SELECT_STATEMENT)
    RaiseError(NORVIK_REMOTEINVREQUEST,
               {.RemoteName = FStatement.GetDataSession().GetRemoteLocation()});
  FStatement.FTableName = version >= kTableNameVersion ? request.UnpackString() : std::string();
}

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
  request.Exchange([this] { Receive(); });
  FStatement.FExecutionTime = request.UnpackDouble();
  FStatement.FRowsAffected = request.UnpackInt32();
  if (version >= kPlanVersion && GenPlan) {
    const int32_t length = request.UnpackInt32();
    std::string plan = request.UnpackString();
    if (length < 0 || plan.size() != static_cast<size_t>(length)) RaiseError(NORVIK_UNCOMPRESS);
    PlanText = std::move(plan);
  }
  ResultSet = nullptr;
  MirrorRemoteTransaction(request);
}

void TRemoteStatement::MirrorRemoteTransaction(TRemoteRequest& Request) {
  TDataDirectory& directory = *FStatement.FDataDirectory;
  switch (FStatement.FStatementType) {
    case START_TRANSACTION_STATEMENT: {
      std::vector<std::string> tables;
      if (FStatement.GetRemoteEngineVersion() >= kTransactionTablesVersion) {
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

void TRemoteStatement::Reset() noexcept {
  if (FStatement.FRemoteID == 0) return;
  const int32_t remoteID = FStatement.FRemoteID;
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
        const auto cause = UnpackFixed<uint8_t>(channel);
        std::string contextInfo;
        channel.UnpackString(contextInfo);
        bool continueOperation = UnpackFixed<uint8_t>(channel) != 0;
        bool stopAsking = UnpackFixed<uint8_t>(channel) != 0;
        FStatement.DoDataLost(cause, contextInfo, continueOperation, stopAsking);
        SendCallbackResponse({continueOperation, stopAsking});
        break;
      }
      default:
        return;
    }
  }
}

void TRemoteStatement::SendCallbackResponse(std::initializer_list<uint8_t> Values) {
  TSessionRequestChannel& channel = Channel();
  channel.SetRequestCode(REQUEST_CALLBACKRESPONSE);
  channel.BeginPack();
  for (uint8_t value : Values) channel.Pack(&value, 1);
  channel.EndPack();
  channel.Send();
}

}  // namespace norvik

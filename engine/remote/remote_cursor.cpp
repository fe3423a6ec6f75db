// TRemoteCursor's life and the replies it reads: its server twin made, opened, closed and
// freed, a refresh, the callbacks served while a reply is awaited, the position block sent with
// positioned requests, and the table and cursor information that replies carry.
//
//   request 140 create   directory ID (4)                        -> cursor ID (4)
//   request 150 open     cursor ID (4), table name, exclusive (1), read-only (1)
//                        -> [static table information], cursor information, index slot (1)
//   request 160 close    cursor ID (4)                           -> nothing
//   request 170 free     cursor ID (4)                           -> nothing
//   request 330 refresh  position block                          -> cursor information
//
// Static table information, in reply order:
//
//   value  width                 meaning
//   -----  --------------------  -----------------------------------------------------------
//   1      1                     read-only
//   2      1                     marked read-only
//   3      512                   data header (data_header.h)
//   4      text                  the table's password (servers from 4.16 on)
//   5..    768 x FieldCount      field definitions, one value each
//   next   512                   index header (index_header.h)
//   next   768 x (IndexCount+2)  index definitions of slots 0 to IndexCount, then slot 31
//   next   512                   BLOB header (blob_format.h); looked at only with BLOB fields
//
// Variable table information: records used (4), last autoincrement value (4), last update as
// a date-time (8), record count (4). Cursor information: sequence number (4), physical record
// number (4), record count (4), the variable table information, the bookmark (at most a key
// buffer), BOF (1), EOF (1).
//
// Callbacks served while a reply is awaited (the answer, when one is awaited, is request 780):
//
//   kind  values                                             answer
//   ----  -------------------------------------------------  ------------------------------
//   1     record (record size), record number (4)            passes the first callback filter
//   2     percent (2)                                        -
//   3     percent (2), abort (1)                             abort (1): the progress handler
//                                                            raised
//   4     step, percent (2)                                  -
//   5     log line                                           -
//   6     cause (1), context, continue (1), stop asking (1)  continue (1), stop asking (1)
//   8     record, old record (record size each), record      the cache-error handler's
//         number (4), operation (1), [4.19+: retrying (1)],  response (1)
//         the server's error: user, database, table, field,
//         index, message, procedure, event, [4.09+: line
//         (4), column (4)]

#include "engine/remote/remote_cursor.h"

#include <exception>
#include <initializer_list>
#include <optional>
#include <utility>
#include <vector>

#include "engine/cursor/cache_error.h"
#include "engine/library/engine_errors.h"
#include "engine/remote/frame_header.h"
#include "engine/storage/data_directory.h"
#include "engine/storage/data_session.h"
#include "engine/storage/remote_reply.h"
#include "engine/storage/remote_request.h"

namespace norvik {
namespace {

// Servers from this version on send the table's password with its static information.
constexpr TEngineVersion kTablePasswordVersion = 41600;

// Reads Count values of exactly Size bytes each into one buffer.
std::vector<uint8_t> UnpackDefinitions(TRemoteReply& reply, int32_t count, int32_t size) {
  std::vector<uint8_t> bytes(static_cast<size_t>(count) * size);
  for (int32_t i = 0; i < count; ++i) reply.UnpackExactly(bytes.data() + i * size, size);
  return bytes;
}

// The server asks whether a record passes the cursor's callback filter.
constexpr uint8_t CALLBACK_FILTER_RECORD = 1;

// A cached update of the server's copy failed: the handler chooses what the server does.
constexpr uint8_t CALLBACK_CACHE_ERROR = 8;
// Servers from this version on say whether the failed update is being retried.
constexpr TEngineVersion kCacheRetryingVersion = 41900;

// The answer to a callback that waits for one: request 780 with one byte per flag, or the one
// byte Value.
void SendCallbackResponse(TSessionRequestChannel& channel, std::initializer_list<bool> answers,
                          std::optional<uint8_t> value = std::nullopt) {
  channel.SetRequestCode(REQUEST_CALLBACKRESPONSE);
  channel.BeginPack();
  for (const bool answer : answers) {
    const uint8_t flag = answer ? 1 : 0;
    channel.Pack(&flag, 1);
  }
  if (value) channel.Pack(&*value, 1);
  channel.EndPack();
  channel.Send();
}

}  // namespace

TSessionRequestChannel& TRemoteCursor::Channel() const {
  return FCursor.GetDataSession().Channel();
}

TRemoteRequest TRemoteCursor::Request(TRequestCode code) {
  NoteRequest(code);
  return TRemoteRequest(Channel(), code);
}

void TRemoteCursor::NoteRequest(TRequestCode code) {
  switch (code) {
    case REQUEST_FLUSHBUFFERS:
    case REQUEST_FLUSHOSBUFFERS:
    case REQUEST_UNLOCKTABLE:
    case REQUEST_UNLOCKRECORD:
    case REQUEST_LOCKSEMAPHORE:
    case REQUEST_UNLOCKSEMAPHORE:
    case REQUEST_GETDATAHEADER:
    case REQUEST_TEXTINDEXPARAMS:
    case REQUEST_CALLBACKRESPONSE:
      // Neither the server's cursor nor its set moves: a block being read stays good.
      return;
    case REQUEST_ADDEXPRFILTER:
    case REQUEST_ADDCALLBACKFILTER:
      // A filter changes the set: the block read before it may hold rows it leaves out. The
      // next read must ask, though the code stays that of the last read.
      DropReadAhead();
      return;
    default:
      if (code >= REQUEST_OPENBLOB && code <= REQUEST_GETBLOBSIZE) return;
      FLastRequestCode = code;
      DropReadAhead();
  }
}

TEngineVersion TRemoteCursor::GetRemoteEngineVersion() const {
  return Channel().GetRemoteEngineVersion();
}

void TRemoteCursor::Receive() {
  TSessionRequestChannel& channel = Channel();
  // A record callback that raises answers false; its error is raised once the reply is in, so
  // that the server is never left waiting for an answer.
  std::exception_ptr callbackFailure;
  for (;;) {
    uint8_t kind = 0;
    channel.Receive(kind);
    if (channel.GetResultCode() != NORVIK_REMOTECALLBACK) break;
    TRemoteReply callback(channel);
    switch (kind) {
      case CALLBACK_FILTER_RECORD: {
        bool passes = false;
        try {
          passes = AnswerFilterCallback(callback);
        } catch (...) {
          if (!callbackFailure) callbackFailure = std::current_exception();
        }
        SendCallbackResponse(channel, {passes});
        break;
      }
      case CALLBACK_PROGRESS:
      case CALLBACK_STEPPED_PROGRESS:
      case CALLBACK_LOG: {
        // A handler that raises is heard once the reply is in: the job already runs on.
        std::string step;
        if (kind == CALLBACK_STEPPED_PROGRESS) step = callback.UnpackString();
        const std::string line = kind == CALLBACK_LOG ? callback.UnpackString() : std::string();
        const uint16_t percent = kind == CALLBACK_LOG ? 0 : callback.UnpackUInt16();
        if (callbackFailure) break;
        try {
          if (kind == CALLBACK_PROGRESS) FCursor.DoProgress(percent);
          if (kind == CALLBACK_STEPPED_PROGRESS) FCursor.DoSteppedProgress(step, percent);
          if (kind == CALLBACK_LOG) FCursor.DoLog(line);
        } catch (...) {
          callbackFailure = std::current_exception();
        }
        break;
      }
      case CALLBACK_ABORT_PROGRESS: {
        // A progress handler that raises stops the server's job; its error is this call's.
        const uint16_t percent = callback.UnpackUInt16();
        callback.UnpackBool();
        bool abort = callbackFailure != nullptr;
        if (!abort) {
          try {
            FCursor.DoProgress(percent);
          } catch (...) {
            callbackFailure = std::current_exception();
            abort = true;
          }
        }
        SendCallbackResponse(channel, {abort});
        break;
      }
      case CALLBACK_DATA_LOST: {
        const uint8_t cause = callback.UnpackUInt8();
        const std::string contextInfo = callback.UnpackString();
        bool continueOperation = callback.UnpackBool();
        bool stopAsking = callback.UnpackBool();
        FCursor.DoDataLost(
            cause <= dlFieldConversion ? static_cast<TDataLossCause>(cause) : dlUnknown,
            contextInfo, continueOperation, stopAsking);
        SendCallbackResponse(channel, {continueOperation, stopAsking});
        break;
      }
      case CALLBACK_CACHE_ERROR:
        SendCallbackResponse(channel, {}, AnswerCacheError(callback));
        break;
      default:
        // A callback this cursor does not serve: CheckForException reports it.
        return;
    }
  }
  if (callbackFailure) std::rethrow_exception(callbackFailure);
}

uint8_t TRemoteCursor::AnswerCacheError(TRemoteReply& callback) {
  const int32_t size = FCursor.FRecordSize;
  std::vector<uint8_t> record(static_cast<size_t>(size)), oldRecord(static_cast<size_t>(size));
  callback.UnpackExactly(record.data(), size);
  callback.UnpackExactly(oldRecord.data(), size);
  const int32_t recordNumber = callback.UnpackInt32();
  const uint8_t operation = callback.UnpackUInt8();
  if (operation > CACHE_OPERATION_DELETE) RaiseError(NORVIK_UNCOMPRESS);
  const bool retrying = GetRemoteEngineVersion() >= kCacheRetryingVersion && callback.UnpackBool();
  // The server's error, as the handler sees it: 11284 with the server's names and message.
  TErrorContext context;
  context.ErrorNumber = NORVIK_REMOTECALLBACK;
  for (std::string* name :
       {&context.Args.UserName, &context.Args.DatabaseName, &context.Args.TableName,
        &context.Args.FieldName, &context.Args.IndexName, &context.Args.Message,
        &context.Args.ProcedureName, &context.Args.EventName}) {
    *name = callback.UnpackString();
  }
  if (GetRemoteEngineVersion() >= ERROR_POSITION_VERSION) {
    context.Args.Line = callback.UnpackInt32();
    context.Args.Column = callback.UnpackInt32();
  }
  ENORVIKEngineError failure(NORVIK_REMOTECALLBACK, context);
  if (!context.Args.Message.empty()) failure.AddNote(context.Args.Message);
  uint8_t response = 0;
  FCursor.CacheError(recordNumber, record.data(), oldRecord.data(), failure, operation, retrying,
                     response);
  return response;
}

void TRemoteCursor::PackPositionBlock(TRemoteRequest& request) const {
  request.PackInt32(FCursor.FRemoteID);
  request.Channel().Pack(FCursor.FBookmarkBuffer.data(), FCursor.GetBookmarkSize());
  request.PackBool(FCursor.FBOF);
  request.PackBool(FCursor.FEOF);
}

// --- Replies ------------------------------------------------------------------------------------

void TRemoteCursor::UnpackStaticTableInfo(TRemoteReply& reply) {
  const bool readOnly = reply.UnpackBool();
  const bool markedReadOnly = reply.UnpackBool();

  uint8_t dataHeader[TABLE_HEADER_SIZE];
  reply.UnpackExactly(dataHeader, TABLE_HEADER_SIZE);
  TDataHeader decoded;
  // The count decides how many values follow: it is checked before any is read.
  if (!DecodeDataHeader(dataHeader, decoded) || decoded.FieldCount > MAX_NUM_FIELDS) {
    FCursor.RaiseCursorError(NORVIK_HEADERCORRUPT);
  }
  const std::string password =
      GetRemoteEngineVersion() >= kTablePasswordVersion ? reply.UnpackString() : std::string();
  const std::vector<uint8_t> fields =
      UnpackDefinitions(reply, decoded.FieldCount, FIELD_DEFINITION_SIZE);

  uint8_t indexHeader[TABLE_HEADER_SIZE];
  reply.UnpackExactly(indexHeader, TABLE_HEADER_SIZE);
  const int32_t indexCount = DecodeIndexHeader(indexHeader).IndexCount;
  if (indexCount > MAX_USER_INDEXES) FCursor.RaiseCursorError(NORVIK_HEADERCORRUPT);
  const std::vector<uint8_t> indexes =
      UnpackDefinitions(reply, indexCount + 2, INDEX_DEFINITION_SIZE);

  uint8_t blobHeader[TABLE_HEADER_SIZE];
  reply.UnpackExactly(blobHeader, TABLE_HEADER_SIZE);

  TDataTable& table = *FCursor.FDataTable;
  table.GetDataFile().LoadStaticTableInfo(dataHeader, fields.data(),
                                          static_cast<int32_t>(fields.size()));
  table.GetIndexFile().LoadStaticTableInfo(indexHeader, indexes.data(),
                                           static_cast<int32_t>(indexes.size()));
  // A table without BLOB fields has no BLOB file: its header says nothing.
  if (table.HasBlobFields()) table.GetBlobFile().LoadStaticTableInfo(blobHeader);
  table.LoadRemoteTableFacts(readOnly, markedReadOnly, password);
}

TRemoteCursor::TCursorState TRemoteCursor::ReadCursorInfo(TRemoteReply& reply) const {
  TCursorState state;
  state.SequenceNumber = reply.UnpackInt32();
  state.CurRecordNumber = reply.UnpackInt32();
  state.RecordCount = reply.UnpackInt32();
  if (state.SequenceNumber < 0 || state.CurRecordNumber < 0 || state.RecordCount < 0) {
    RaiseError(NORVIK_UNCOMPRESS, FCursor.Names());
  }
  state.PhysicalRecords = reply.UnpackInt32();
  state.LastAutoIncID = reply.UnpackInt32();
  state.LastUpdated = reply.UnpackDouble();
  state.TableRecordCount = reply.UnpackInt32();
  if (state.TableRecordCount < 0 || state.TableRecordCount > state.PhysicalRecords) {
    FCursor.RaiseCursorError(NORVIK_HEADERCORRUPT);
  }
  reply.UnpackAtMost(state.Bookmark.data(), static_cast<int32_t>(state.Bookmark.size()));
  state.BOF = reply.UnpackBool();
  state.EOF_ = reply.UnpackBool();
  return state;
}

void TRemoteCursor::TakeCursorInfo(const TCursorState& state) {
  // A closed cursor holds no table to take the table's part.
  if (FCursor.FDataTable) {
    FCursor.FDataTable->GetDataFile().LoadVariableTableInfo(
        state.PhysicalRecords, state.LastAutoIncID, state.LastUpdated, state.TableRecordCount);
  }
  FCursor.FSequenceNumber = state.SequenceNumber;
  FCursor.FCurRecordNumber = state.CurRecordNumber;
  FCursor.FRecordCount = state.RecordCount;
  FCursor.FBookmarkBuffer = state.Bookmark;
  FCursor.FBOF = state.BOF;
  FCursor.FEOF = state.EOF_;
}

// --- Life ----------------------------------------------------------------------------------------

void TRemoteCursor::Create() {
  TRemoteRequest request = Request(REQUEST_CREATECURSOR);
  request.PackInt32(FCursor.FDataDirectory->GetRemoteID());
  request.Exchange([this] { Receive(); });
  TRemoteReply reply(request.Channel());
  FCursor.FRemoteID = reply.UnpackInt32();
}

void TRemoteCursor::Open(bool noRemoteCall, bool initializeOnly) {
  TDataCursor& c = FCursor;
  if (!initializeOnly) {
    c.FDataTable =
        c.FDataDirectory->OpenDataTable(c.FTableName, c.FErrorTableName,
                                        {.Exclusive = c.FExclusive,
                                         .Temporary = c.FTemporary,
                                         .ResultSet = c.FResultSet,
                                         .SourceTable = c.FSourceTable,
                                         .SystemOpen = c.FSystemOpen,
                                         .HeaderChecks = !(c.FRepairing || c.FAlteringStructure),
                                         .Repair = c.FRepairing});
  }
  c.FIsOpen = true;
  try {
    // Without a call of its own the cursor reads the reply of its caller's request.
    std::optional<TRemoteRequest> request;
    if (!noRemoteCall) {
      NoteRequest(REQUEST_OPENCURSOR);
      request.emplace(Channel(), REQUEST_OPENCURSOR);
      request->PackInt32(c.FRemoteID);
      request->PackString(c.FTableName);
      request->PackBool(c.FExclusive);
      request->PackBool(c.FReadOnly);
      request->Exchange([this] { Receive(); });
    }
    TRemoteReply reply(Channel());
    // The first client cursor of the table (or one right after the table was created, which
    // counts none) brings the table's static information; so does every result set or source
    // table that is not both.
    if (c.FResultSet != c.FSourceTable || c.FDataTable->GetClientUseCount() <= 1) {
      UnpackStaticTableInfo(reply);
    }
    c.FMarkedReadOnly = c.FDataTable->GetMarkedReadOnly();
    if (c.FDataTable->FReadOnly || c.FMarkedReadOnly) c.FReadOnly = true;
    UnpackCursorInfo(reply);
    const uint8_t slot = reply.UnpackUInt8();
    if (slot != PHYSICAL_INDEX_POS && slot != TEXT_INDEX_POS && slot > c.GetIndexCount()) {
      RaiseError(NORVIK_UNCOMPRESS, c.Names());
    }
    c.TakeRemoteTableLayout();
    c.FFiltersInEffect = false;
    c.FRangeInEffect = false;
    c.InternalSetIndexPos(slot);
  } catch (...) {
    c.CloseCursor(true);
    throw;
  }
}

void TRemoteCursor::Close() noexcept {
  DropReadAhead();
  FLastRequestCode = 0;
  // Nothing of the cursor is written back: the server holds the table.
  FCursor.FTextParamsDirty = false;
  if (FCursor.FResultSet) return;
  try {
    TRemoteRequest request = Request(REQUEST_CLOSECURSOR);
    request.PackInt32(FCursor.FRemoteID);
    request.Exchange([this] { Receive(); });
  } catch (...) {
    // The cursor closes whether or not the server heard of it.
  }
}

void TRemoteCursor::Free() noexcept {
  if (FCursor.FRemoteID == 0) return;
  const int32_t remoteID = std::exchange(FCursor.FRemoteID, 0);
  if (FCursor.FResultSet) return;
  try {
    TRemoteRequest request = Request(REQUEST_FREECURSOR);
    request.PackInt32(remoteID);
    request.Exchange([this] { Receive(); });
  } catch (...) {
    // The cursor goes whether or not the server heard of it.
  }
}

void TRemoteCursor::UnpackResultSetCursorInfo(int32_t firstBlockRows) {
  // The statement's execution rebuilt or moved the server's result: nothing read ahead holds.
  DropReadAhead();
  FLastRequestCode = 0;
  TRemoteReply reply(Channel());
  UnpackCursorInfo(reply);
  if (firstBlockRows <= 0) return;
  // A server that sends no block ends its reply here. One that does has read the block on its
  // cursor, which now stands after it, as after a first-block request: the copy is kept like a
  // read-ahead block, so that a request depending on the server's position catches it up first.
  FLocalReply.Save(Channel());
  if (FLocalReply.Remaining() == 0) return;
  FFirstBlockRows = firstBlockRows;
  FLastRequestCode = REQUEST_READFIRSTRECORDBLOCK;
}

void TRemoteCursor::Refresh() {
  TRemoteRequest request = Request(REQUEST_REFRESH);
  PackPositionBlock(request);
  request.Exchange([this] { Receive(); });
  TRemoteReply reply(request.Channel());
  UnpackCursorInfo(reply);
}

}  // namespace norvik

// The main server's table-stream and server information requests. The stream requests start
// with an open cursor's handle (4), which must be one of the session's own (11308 otherwise);
// "pos" is the client's position and "state" the cursor's state (server_cursor_replies.h).
//
//   | Code | Request          | Values                                  | Reply (success)       |
//   |------|------------------|-----------------------------------------|-----------------------|
//   | 580  | load from stream | cursor, pos, stream size (4), stream,   | state                 |
//   |      |                  | [clients from 4.17 on: mode (1)],       |                       |
//   |      |                  | relay progress (1), [clients from 4.17  |                       |
//   |      |                  | on: relay failed changes (1)]           |                       |
//   | 590  | save to stream   | cursor, pos, [clients from 4.17 on:     | stream size (4), the  |
//   |      |                  | mode (1)], relay progress (1)           | stream, state         |
//   | 1090 | server name      | none                                    | name                  |
//   | 1100 | server descript. | none                                    | description           |
//   | 1240 | local date-time  | none                                    | date-time (8)         |
//   | 1250 | UTC date-time    | none                                    | date-time (8)         |
//
// Modes: 0 the records, 1 the records with their numbers, IDs and hashes, 2 the changes of a
// cached-update copy; any other is 15002, as is a stream whose size is not its bytes'. Loading
// needs the insert right, and a change stream the update and delete rights too (11288). A
// stream whose reply would not fit in a frame is refused (engine error 11302). A change that
// fails while a change stream loads is put to the client (callback 8, answered by request 780
// with the handler's response; no answer is 0) when it asked for that. The progress and
// failed-change relays last for the request only.

#include <span>
#include <vector>

#include "engine/cursor/cache_error.h"
#include "engine/cursor/data_cursor.h"
#include "engine/library/engine_errors.h"
#include "engine/library/os_info.h"
#include "engine/library/os_local_time.h"
#include "engine/library/path_helpers.h"
#include "engine/remote/data_server.h"
#include "engine/remote/frame_callbacks.h"
#include "engine/remote/frame_errors.h"
#include "engine/remote/server_cursor_replies.h"
#include "engine/remote/server_requests.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/database_rights.h"
#include "engine/storage/engine_instance.h"

namespace norvik {
namespace {

constexpr int64_t kStreamModeVersion = 41700;
constexpr int64_t kCacheRetryingVersion = 41900;
constexpr uint8_t kLastStreamMode = 2;

// The relays of one stream request on a cursor, removed when the request ends.
class TCursorRelays {
 public:
  explicit TCursorRelays(TDataCursor& cursor) : FCursor(cursor) {}
  ~TCursorRelays() {
    FCursor.SetProgressCallback(nullptr, {});
    FCursor.SetCacheErrorCallback(nullptr, {});
  }
  TCursorRelays(const TCursorRelays&) = delete;
  TCursorRelays& operator=(const TCursorRelays&) = delete;

 private:
  TDataCursor& FCursor;
};

TErrorArgs ErrorArgsOf(const std::exception& e) {
  if (const auto* engine = dynamic_cast<const ENORVIKEngineError*>(&e)) {
    return {.UserName = engine->ErrorUserName(),
            .DatabaseName = engine->ErrorDatabaseName(),
            .TableName =
                StripFilePathAndExtension(engine->ErrorTableName(), DataEngine().FDataExtension),
            .FieldName = engine->ErrorFieldName(),
            .IndexName = engine->ErrorIndexName(),
            .Message = engine->ErrorMessage(),
            .ProcedureName = engine->ErrorProcedureName(),
            .EventName = engine->ErrorEventName(),
            .Line = engine->ErrorLine(),
            .Column = engine->ErrorColumn()};
  }
  return {.Message = e.what()};
}

}  // namespace

void TMainConnection::DoLoadFromStream() {
  TFrameReader& in = Reader();
  TDataCursor& cursor = ReadOpenCursor();
  CheckCursorRight(cursor, INSERT_RIGHT);
  ReadPosition(in, cursor);
  const int32_t size = in.UnpackInt32();
  const std::span<const uint8_t> stream = in.UnpackView();
  if (size < 0 || stream.size() != static_cast<size_t>(size)) RaiseError(NORVIK_UNCOMPRESS);
  const bool modern = FClientVersion >= kStreamModeVersion;
  const uint8_t mode = modern ? in.UnpackUInt8() : 0;
  const bool sendProgress = in.UnpackBool();
  const bool sendErrors = modern && in.UnpackBool();
  if (mode > kLastStreamMode) RaiseError(NORVIK_UNCOMPRESS);
  // A change stream also changes and deletes records.
  if (mode == kLastStreamMode) {
    CheckCursorRight(cursor, UPDATE_RIGHT);
    CheckCursorRight(cursor, DELETE_RIGHT);
  }
  TCursorRelays relays(cursor);
  if (sendProgress) {
    const auto oneWay = OneWayCallbacks();
    cursor.SetProgressCallback(nullptr, [oneWay](TClientObject*, uint16_t percent) {
      oneWay(ckProgress, [&](TFrameWriter& out) { out.PackUInt16(percent); });
    });
  }
  if (mode == kLastStreamMode && sendErrors) {
    cursor.SetCacheErrorCallback(
        nullptr, [this](TClientObject*, int32_t recordNumber, uint16_t recordSize, uint8_t* record,
                        uint8_t* oldRecord, const std::exception& e, uint8_t operation,
                        bool retrying, uint8_t& response) {
          TFrameReader answer(nullptr, 0);
          const bool answered = Callback(
              ckCacheError,
              [&](TFrameWriter& out) {
                out.Pack(record, recordSize);
                out.Pack(oldRecord, recordSize);
                out.PackInt32(recordNumber);
                out.PackUInt8(operation);
                if (FClientVersion >= kCacheRetryingVersion) out.PackBool(retrying);
                PackErrorReply(out, ErrorArgsOf(e), FClientVersion);
              },
              answer);
          response = 0;
          if (!answered) return;
          try {
            response = answer.UnpackUInt8();
          } catch (const ENORVIKEngineError&) {
            response = 0;
          }
        });
  }
  cursor.LoadFromStream(stream.data(), size, sendErrors, false, mode);
  ReplyState(cursor);
}

void TMainConnection::DoSaveToStream() {
  TFrameReader& in = Reader();
  TDataCursor& cursor = ReadOpenCursor();
  ReadPosition(in, cursor);
  const uint8_t mode = FClientVersion >= kStreamModeVersion ? in.UnpackUInt8() : 0;
  const bool sendProgress = in.UnpackBool();
  if (mode > kLastStreamMode) RaiseError(NORVIK_UNCOMPRESS);
  TCursorRelays relays(cursor);
  if (sendProgress) {
    const auto oneWay = OneWayCallbacks();
    cursor.SetProgressCallback(nullptr, [oneWay](TClientObject*, uint16_t percent) {
      oneWay(ckProgress, [&](TFrameWriter& out) { out.PackUInt16(percent); });
    });
  }
  TByteBuffer stream;
  int32_t size = 0;
  cursor.SaveToStream(stream, size, false, mode);
  if (size < 0 || static_cast<size_t>(size) > stream.size() ||
      size > Server().Settings().MaxFrameSize / 2) {
    RaiseError(NORVIK_INTERNALLIMIT, cursor.Names());
  }
  TFrameWriter reply = BeginReply();
  reply.PackInt32(size);
  reply.Pack(stream.data(), size);
  PackCursorState(reply, cursor);
  EndReply();
}

void TMainConnection::DoServerInformation(TRequestCode code) {
  TFrameWriter reply = BeginReply();
  switch (code) {
    case REQUEST_GETSERVERNAME:
      reply.PackString(Server().Settings().Name);
      break;
    case REQUEST_GETSERVERDESC:
      reply.PackString(Server().Settings().Description);
      break;
    case REQUEST_GETDATETIME:
      reply.PackDouble(OSLocalDateTime());
      break;
    default:
      reply.PackDouble(OSUTCDateTime());
      break;
  }
  EndReply();
}

}  // namespace norvik

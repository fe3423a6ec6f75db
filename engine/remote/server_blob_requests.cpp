// The main server's BLOB requests on a client's cursor. "field" is the field number (2),
// "rec" the record (record size) whose BLOB field holds the value or, while it is open here,
// the buffer's handle negated, "physical" (1) whether the field number is of the table's
// physical fields instead of the cursor's list.
//
//   | Code | Request        | Values after the cursor handle           | Reply (success)        |
//   |------|----------------|------------------------------------------|------------------------|
//   | 640  | open           | field, rec, mode (1), physical           | rec, size (4), the     |
//   |      |                |                                          | whole value            |
//   | 650  | free           | field, rec, physical                     | nothing                |
//   | 660  | free all       | force (1)                                | nothing                |
//   | 670  | read           | field, rec, offset (4), bytes (4),       | bytes read (4), bytes  |
//   |      |                | physical                                 |                        |
//   | 680  | write          | field, rec, offset (4), bytes (4), the   | rec                    |
//   |      |                | bytes, physical                          |                        |
//   | 690  | truncate       | field, rec, new size (4), physical       | rec                    |
//   | 700  | size           | field, rec, physical                     | size (4)               |
//
// A value opened for writing, written or truncated needs the right to insert or to update in
// the cursor's database (11288). The bytes of a write must be as many as it states, and a read
// must fit in a frame (15002).

#include <algorithm>
#include <vector>

#include "engine/cursor/data_cursor.h"
#include "engine/library/engine_errors.h"
#include "engine/library/rights_mask.h"
#include "engine/remote/data_server.h"
#include "engine/remote/server_requests.h"
#include "engine/storage/blob_buffer.h"
#include "engine/storage/data_directory.h"
#include "engine/storage/database_rights.h"

namespace norvik {

bool TMainConnection::HandleBlobRequest(TRequestCode code) {
  switch (code) {
    case REQUEST_OPENBLOB:
    case REQUEST_FREEBLOB:
    case REQUEST_FREEALLBLOBS:
    case REQUEST_GETBLOB:
    case REQUEST_PUTBLOB:
    case REQUEST_TRUNCATEBLOB:
    case REQUEST_GETBLOBSIZE:
      DoBlob(code);
      return true;
    default:
      return false;
  }
}

void TMainConnection::DoBlob(TRequestCode code) {
  TFrameReader& in = Reader();
  TDataCursor& cursor = ReadOpenCursor();
  const auto checkMayWrite = [&] {
    const uint32_t rights = static_cast<uint32_t>(cursor.GetDataDirectory().GetServerRights());
    if (!IsRightSet(rights, INSERT_RIGHT)) CheckCursorRight(cursor, UPDATE_RIGHT);
  };
  if (code == REQUEST_FREEALLBLOBS) {
    cursor.FreeAllBlobs(in.UnpackBool());
    BeginReply();
    EndReply();
    return;
  }
  const uint16_t fieldNum = in.UnpackUInt16();
  std::vector<uint8_t> record(cursor.RecordSize());
  in.UnpackExactly(record.data(), cursor.RecordSize());
  switch (code) {
    case REQUEST_OPENBLOB: {
      const uint8_t mode = in.UnpackUInt8();
      const bool physical = in.UnpackBool();
      if (mode != BLOB_OPENREADONLY) checkMayWrite();
      int32_t size = 0;
      cursor.OpenBlob(fieldNum, record.data(), mode, physical, false, size);
      std::vector<uint8_t> value(static_cast<size_t>(std::max(size, 0)));
      int32_t actual = 0;
      if (size > 0)
        cursor.GetBlob(fieldNum, record.data(), 0, value.data(), size, actual, physical);
      TFrameWriter reply = BeginReply();
      reply.Pack(record.data(), cursor.RecordSize());
      reply.PackInt32(actual);
      reply.Pack(value.data(), actual);
      EndReply();
      return;
    }
    case REQUEST_FREEBLOB:
      cursor.FreeBlob(fieldNum, record.data(), in.UnpackBool(), false);
      BeginReply();
      EndReply();
      return;
    case REQUEST_GETBLOB: {
      const int32_t offset = in.UnpackInt32();
      const int32_t bytes = in.UnpackInt32();
      const bool physical = in.UnpackBool();
      if (offset < 0) RaiseError(NORVIK_UNCOMPRESS);
      CheckReplyCount(bytes, 1);
      std::vector<uint8_t> buffer(static_cast<size_t>(bytes));
      int32_t actual = 0;
      cursor.GetBlob(fieldNum, record.data(), offset, buffer.data(), bytes, actual, physical);
      actual = std::clamp(actual, 0, bytes);
      TFrameWriter reply = BeginReply();
      reply.PackInt32(actual);
      reply.Pack(buffer.data(), actual);
      EndReply();
      return;
    }
    case REQUEST_PUTBLOB: {
      const int32_t offset = in.UnpackInt32();
      const int32_t bytes = in.UnpackInt32();
      const std::span<const uint8_t> data = in.UnpackView();
      const bool physical = in.UnpackBool();
      checkMayWrite();
      // The bytes stated and the bytes that came must agree.
      if (offset < 0 || bytes < 0 || data.size() != static_cast<size_t>(bytes)) {
        RaiseError(NORVIK_UNCOMPRESS);
      }
      if (bytes > 0) cursor.PutBlob(fieldNum, record.data(), offset, data.data(), bytes, physical);
      break;
    }
    case REQUEST_TRUNCATEBLOB: {
      const int32_t size = in.UnpackInt32();
      const bool physical = in.UnpackBool();
      checkMayWrite();
      if (size < 0) RaiseError(NORVIK_UNCOMPRESS);
      cursor.TruncateBlob(fieldNum, record.data(), size, physical);
      break;
    }
    default: {
      const bool physical = in.UnpackBool();
      int32_t size = 0;
      cursor.GetBlobSize(fieldNum, record.data(), size, physical);
      TFrameWriter reply = BeginReply();
      reply.PackInt32(size);
      EndReply();
      return;
    }
  }
  TFrameWriter reply = BeginReply();
  reply.Pack(record.data(), cursor.RecordSize());
  EndReply();
}

}  // namespace norvik

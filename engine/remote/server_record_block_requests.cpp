// The main server's record-block requests: many records of a client's cursor per request. None
// reads the client's position: the server's cursor goes on from where it stands. "n" is a
// count (4), "recs" n records back to back as one value (record size each), "marks" n
// bookmarks likewise (bookmark size each), "state" the cursor's state
// (server_cursor_replies.h).
//
//   | Code | Request              | Values after the cursor handle  | Reply (success)          |
//   |------|----------------------|---------------------------------|--------------------------|
//   | 1270 | next block           | n                               | status (2), state, rows  |
//   | 1280 | prior block          | n                               | read (4), recs, marks of |
//   | 1290 | first block          | n                               | the rows read            |
//   | 1300 | last block           | n                               |                          |
//   | 1310 | absolute block       | offset (4; the first row's      | as 1270                  |
//   |      |                      | record number), n               |                          |
//   | 1320 | bookmark block       | offset (4), bookmark, reset     | as 1270                  |
//   |      |                      | position (1), n                 |                          |
//   | 1330 | refresh block        | n, recs, marks                  | state, recs, marks       |
//   | 1340 | add record           | record, bookmark, field values  | state, added (4), record,|
//   |      |                      |                                 | bookmark                 |
//   | 1350 | update record        | record, bookmark, field values  | state, updated (4),      |
//   |      |                      |                                 | record, bookmark         |
//   | 1360 | delete block         | n, recs, marks                  | state, deleted (4), recs |
//
// Field values of 1340 and 1350, one per field of the cursor in order: a field that is not a
// BLOB is one value of its data size + 1 bytes (has-value byte, then the value); a BLOB field
// is one value of 9 bytes (has-value byte, length (4), 4 bytes not looked at) followed by one
// value holding the BLOB's bytes, whose size must be the length stated. The rows' outcomes of
// 1330 to 1360 are in their record headers.
//
// A statement's execution (810) may end its reply with its result's first block, packed as the
// reply of 1290 is (PackRecordBlockRead).
//
// Counts are refused (15002) when negative, when the values do not hold exactly n rows, or when
// the reply would not fit in a frame. Adding, updating and deleting need the rights to insert,
// update and delete (11288), as their one-record twins do.

#include <cstring>
#include <span>
#include <vector>

#include "engine/cursor/data_cursor.h"
#include "engine/library/engine_errors.h"
#include "engine/library/native_types.h"
#include "engine/remote/server_cursor_replies.h"
#include "engine/remote/server_requests.h"
#include "engine/storage/database_rights.h"

namespace norvik {
namespace {

// A value of exactly Count rows of Size bytes each, into Buffer.
void ReadRows(TFrameReader& in, int32_t count, int32_t size, std::vector<uint8_t>& buffer) {
  const std::span<const uint8_t> bytes = in.UnpackView();
  if (bytes.size() != static_cast<size_t>(count) * static_cast<size_t>(size)) {
    RaiseError(NORVIK_UNCOMPRESS);
  }
  buffer.assign(bytes.begin(), bytes.end());
}

}  // namespace

bool TMainConnection::HandleRecordBlockRequest(TRequestCode code) {
  switch (code) {
    case REQUEST_READNEXTRECORDBLOCK:
    case REQUEST_READPRIORRECORDBLOCK:
    case REQUEST_READFIRSTRECORDBLOCK:
    case REQUEST_READLASTRECORDBLOCK:
    case REQUEST_READABSOLUTERECORDBLOCK:
    case REQUEST_READBOOKMARKRECORDBLOCK:
      DoReadRecordBlock(code);
      return true;
    case REQUEST_REFRESHRECORDBLOCK:
    case REQUEST_DELETERECORDBLOCK:
      DoRecordsAtBookmarks(code);
      return true;
    case REQUEST_ADDRECORDBLOCK:
    case REQUEST_UPDATERECORDBLOCK:
      DoAddOrUpdateRecordBlock(code);
      return true;
    default:
      return HandleBlobRequest(code) || HandleFilterRequest(code);
  }
}

void TMainConnection::DoReadRecordBlock(TRequestCode code) {
  TFrameReader& in = Reader();
  TDataCursor& cursor = ReadOpenCursor();
  const int32_t recordSize = cursor.RecordSize();
  const int32_t bookmarkSize = cursor.GetBookmarkSize();
  int32_t offset = 0;
  TKeyBuffer bookmark{};
  bool reset = false;
  if (code == REQUEST_READABSOLUTERECORDBLOCK || code == REQUEST_READBOOKMARKRECORDBLOCK) {
    offset = in.UnpackInt32();
  }
  if (code == REQUEST_READBOOKMARKRECORDBLOCK) {
    bookmark = ReadBookmark(in, cursor);
    reset = in.UnpackBool();
  }
  const int32_t count = in.UnpackInt32();
  CheckReplyCount(count, static_cast<int64_t>(recordSize) + bookmarkSize);
  TFrameWriter reply = BeginReply();
  PackRecordBlockRead(reply, cursor, count,
                      [&](int32_t& rows, uint8_t* records, uint8_t* bookmarks) -> TErrorCode {
                        switch (code) {
                          case REQUEST_READNEXTRECORDBLOCK:
                            return cursor.ReadNextRecordBlock(rows, records, bookmarks);
                          case REQUEST_READPRIORRECORDBLOCK:
                            return cursor.ReadPriorRecordBlock(rows, records, bookmarks);
                          case REQUEST_READFIRSTRECORDBLOCK:
                            return cursor.ReadFirstRecordBlock(rows, records, bookmarks);
                          case REQUEST_READLASTRECORDBLOCK:
                            return cursor.ReadLastRecordBlock(rows, records, bookmarks);
                          case REQUEST_READABSOLUTERECORDBLOCK:
                            return cursor.ReadAbsoluteRecordBlock(offset, rows, records, bookmarks);
                          default:
                            return cursor.ReadBookmarkRecordBlock(offset, bookmark.data(), reset,
                                                                  rows, records, bookmarks);
                        }
                      });
  EndReply();
}

void TMainConnection::PackRecordBlockRead(TFrameWriter& reply, TDataCursor& cursor, int32_t count,
                                          const TRecordBlockRead& read) {
  const int32_t recordSize = cursor.RecordSize();
  const int32_t bookmarkSize = cursor.GetBookmarkSize();
  std::vector<uint8_t> records(static_cast<size_t>(count) * recordSize);
  std::vector<uint8_t> bookmarks(static_cast<size_t>(count) * bookmarkSize);
  const TErrorCode status = read(count, records.data(), bookmarks.data());
  reply.PackUInt16(status);
  PackCursorState(reply, cursor);
  reply.PackInt32(count);
  reply.Pack(records.data(), count * recordSize);
  reply.Pack(bookmarks.data(), count * bookmarkSize);
}

void TMainConnection::DoRecordsAtBookmarks(TRequestCode code) {
  TFrameReader& in = Reader();
  TDataCursor& cursor = ReadOpenCursor();
  if (code == REQUEST_DELETERECORDBLOCK) CheckCursorRight(cursor, DELETE_RIGHT);
  const int32_t recordSize = cursor.RecordSize();
  const int32_t bookmarkSize = cursor.GetBookmarkSize();
  const int32_t count = in.UnpackInt32();
  CheckReplyCount(count, static_cast<int64_t>(recordSize) + bookmarkSize);
  std::vector<uint8_t> records, bookmarks;
  ReadRows(in, count, recordSize, records);
  ReadRows(in, count, bookmarkSize, bookmarks);
  int32_t deleted = 0;
  if (code == REQUEST_REFRESHRECORDBLOCK) {
    cursor.RefreshRecordBlock(count, records.data(), bookmarks.data());
  } else {
    cursor.DeleteRecordBlock(count, deleted, records.data(), bookmarks.data());
  }
  TFrameWriter reply = BeginReply();
  PackCursorState(reply, cursor);
  if (code == REQUEST_DELETERECORDBLOCK) reply.PackInt32(deleted);
  reply.Pack(records.data(), count * recordSize);
  if (code == REQUEST_REFRESHRECORDBLOCK) reply.Pack(bookmarks.data(), count * bookmarkSize);
  EndReply();
}

void TMainConnection::DoAddOrUpdateRecordBlock(TRequestCode code) {
  TFrameReader& in = Reader();
  TDataCursor& cursor = ReadOpenCursor();
  CheckCursorRight(cursor, code == REQUEST_ADDRECORDBLOCK ? INSERT_RIGHT : UPDATE_RIGHT);
  const int32_t recordSize = cursor.RecordSize();
  const int32_t bookmarkSize = cursor.GetBookmarkSize();
  std::vector<uint8_t> record(recordSize);
  in.UnpackExactly(record.data(), recordSize);
  TKeyBuffer bookmark = ReadBookmark(in, cursor);
  // The parameter buffer, its BLOBs named by their place in the request's list of BLOBs.
  std::vector<uint8_t> params(static_cast<size_t>(cursor.GetRecordBlockParamSize()));
  TRecordBlockBlobs blobs;
  uint8_t* entry = params.data();
  for (const TFieldDefinition& field : cursor.FieldDefinitions()) {
    const bool isBlob = field.DataType == TYPE_BLOB;
    const int32_t size = RecordBlockEntrySize(field, isBlob);
    in.UnpackExactly(entry, size);
    if (isBlob) {
      const std::span<const uint8_t> bytes = in.UnpackView();
      int32_t length = 0;
      std::memcpy(&length, entry + 1, 4);
      // The length stated and the bytes that came must agree.
      if (length < 0 || bytes.size() != static_cast<size_t>(length)) {
        RaiseError(NORVIK_UNCOMPRESS);
      }
      const uint32_t index = static_cast<uint32_t>(blobs.size());
      std::memcpy(entry + 5, &index, 4);
      blobs.push_back(bytes);
    }
    entry += size;
  }
  int32_t done = 0;
  if (code == REQUEST_ADDRECORDBLOCK) {
    cursor.AddRecordBlock(done, params.data(), blobs, record.data(), bookmark.data());
  } else {
    cursor.UpdateRecordBlock(done, params.data(), blobs, record.data(), bookmark.data());
  }
  TFrameWriter reply = BeginReply();
  PackCursorState(reply, cursor);
  reply.PackInt32(done);
  reply.Pack(record.data(), recordSize);
  reply.Pack(bookmark.data(), bookmarkSize);
  EndReply();
}

}  // namespace norvik

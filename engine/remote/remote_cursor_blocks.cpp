// TRemoteCursor's record blocks: many records in one request, read from where the server's
// cursor stands, re-read, added, updated or deleted by bookmark. Records travel as one value of
// rows x record size bytes, bookmarks as one value of rows x bookmark size bytes.
//
//   request 1270 next block      cursor ID (4), rows (4)       -> result (2), cursor
//                                information, rows read (4), records, bookmarks
//   request 1280 prior block     as 1270
//   request 1290 first block     as 1270
//   request 1300 last block      as 1270
//   request 1310 absolute block  cursor ID (4), offset (4), rows (4)              -> as 1270
//   request 1320 bookmark block  cursor ID (4), offset (4), bookmark (bookmark size), reset
//                                position (1), rows (4)                           -> as 1270
//   request 1330 refresh block   cursor ID (4), rows (4), records, bookmarks
//                                -> cursor information, records, bookmarks
//   request 1340 add block       cursor ID (4), record (record size), bookmark (bookmark
//                                size), the values: per field of the cursor, a BLOB as its
//                                9-byte entry (has value, length, 4 zero bytes) and a value
//                                holding its bytes, any other field as its has-value byte and
//                                value -> cursor information, added (4), record, bookmark
//                                (the parameter buffer of record_block_params.h, whose BLOB
//                                indexes name the call's values)
//   request 1350 update block    as 1340                       -> cursor information,
//                                updated (4), record, bookmark
//   request 1360 delete block    cursor ID (4), rows (4), records, bookmarks
//                                -> cursor information, deleted (4), records
//
// A reply is read and checked whole before anything of it is taken: rows read beyond the rows
// asked, records or bookmarks shorter than the rows read or longer than the caller's buffers,
// or a count out of its range raise NORVIK_UNCOMPRESS and leave the caller's buffers and the
// cursor as they were.

#include <cstring>
#include <limits>
#include <span>
#include <vector>

#include "engine/library/engine_errors.h"
#include "engine/library/native_types.h"
#include "engine/library/stored_bytes.h"
#include "engine/remote/remote_cursor.h"
#include "engine/storage/remote_reply.h"

namespace norvik {
size_t TRemoteCursor::BlockBytes(int32_t rows, int32_t size) {
  const int64_t bytes = int64_t{rows} * size;
  if (rows < 0 || size < 0 || bytes > std::numeric_limits<int32_t>::max()) {
    RaiseError(NORVIK_UNCOMPRESS);
  }
  return static_cast<size_t>(bytes);
}

TErrorCode TRemoteCursor::ReadRecordBlock(TRemoteRequest& request, int32_t& numRecords,
                                          uint8_t* records, uint8_t* bookmarks) {
  const int32_t recordSize = FCursor.FRecordSize;
  const int32_t bookmarkSize = FCursor.GetBookmarkSize();
  const int32_t asked = numRecords;
  request.PackInt32(asked);
  // The rows asked must fit the value lengths of the protocol before anything is sent.
  const size_t recordRoom = BlockBytes(asked, recordSize);
  const size_t bookmarkRoom = BlockBytes(asked, bookmarkSize);
  request.Exchange([this] { Receive(); });
  TRemoteReply reply(request.Channel());
  const uint16_t result = reply.UnpackUInt16();
  if (result != NORVIK_NONE && result != NORVIK_BOF && result != NORVIK_EOF) {
    RaiseError(NORVIK_UNCOMPRESS, FCursor.Names());
  }
  const TCursorState state = ReadCursorInfo(reply);
  const int32_t read = reply.UnpackInt32();
  if (read < 0 || read > asked) RaiseError(NORVIK_UNCOMPRESS, FCursor.Names());
  std::vector<uint8_t> rows(recordRoom), marks(bookmarkRoom);
  // The server may send the rows read or the whole buffer it filled them in.
  const int32_t rowBytes = reply.UnpackAtMost(rows.data(), static_cast<int32_t>(recordRoom));
  const int32_t markBytes = reply.UnpackAtMost(marks.data(), static_cast<int32_t>(bookmarkRoom));
  if (static_cast<size_t>(rowBytes) < BlockBytes(read, recordSize) ||
      static_cast<size_t>(markBytes) < BlockBytes(read, bookmarkSize)) {
    RaiseError(NORVIK_UNCOMPRESS, FCursor.Names());
  }
  TakeCursorInfo(state);
  if (records && recordRoom > 0) std::memcpy(records, rows.data(), recordRoom);
  if (bookmarks && bookmarkRoom > 0) std::memcpy(bookmarks, marks.data(), bookmarkRoom);
  numRecords = read;
  return result;
}

TErrorCode TRemoteCursor::ReadRecordBlockAt(TRequestCode code, int32_t& numRecords,
                                            uint8_t* records, uint8_t* bookmarks) {
  CatchUpServer();
  TRemoteRequest request = Request(code);
  request.PackInt32(FCursor.FRemoteID);
  return ReadRecordBlock(request, numRecords, records, bookmarks);
}

TErrorCode TRemoteCursor::ReadFirstRecordBlock(int32_t& numRecords, uint8_t* records,
                                               uint8_t* bookmarks) {
  return ReadRecordBlockAt(REQUEST_READFIRSTRECORDBLOCK, numRecords, records, bookmarks);
}

TErrorCode TRemoteCursor::ReadNextRecordBlock(int32_t& numRecords, uint8_t* records,
                                              uint8_t* bookmarks) {
  return ReadRecordBlockAt(REQUEST_READNEXTRECORDBLOCK, numRecords, records, bookmarks);
}

TErrorCode TRemoteCursor::ReadPriorRecordBlock(int32_t& numRecords, uint8_t* records,
                                               uint8_t* bookmarks) {
  return ReadRecordBlockAt(REQUEST_READPRIORRECORDBLOCK, numRecords, records, bookmarks);
}

TErrorCode TRemoteCursor::ReadLastRecordBlock(int32_t& numRecords, uint8_t* records,
                                              uint8_t* bookmarks) {
  return ReadRecordBlockAt(REQUEST_READLASTRECORDBLOCK, numRecords, records, bookmarks);
}

TErrorCode TRemoteCursor::ReadAbsoluteRecordBlock(int32_t readOffset, int32_t& numRecords,
                                                  uint8_t* records, uint8_t* bookmarks) {
  CatchUpServer();
  TRemoteRequest request = Request(REQUEST_READABSOLUTERECORDBLOCK);
  request.PackInt32(FCursor.FRemoteID);
  request.PackInt32(readOffset);
  return ReadRecordBlock(request, numRecords, records, bookmarks);
}

TErrorCode TRemoteCursor::ReadBookmarkRecordBlock(int32_t readOffset, const uint8_t* bookmarkBuffer,
                                                  bool resetPosition, int32_t& numRecords,
                                                  uint8_t* records, uint8_t* bookmarks) {
  CatchUpServer();
  TRemoteRequest request = Request(REQUEST_READBOOKMARKRECORDBLOCK);
  request.PackInt32(FCursor.FRemoteID);
  request.PackInt32(readOffset);
  request.Channel().Pack(bookmarkBuffer, FCursor.GetBookmarkSize());
  request.PackBool(resetPosition);
  return ReadRecordBlock(request, numRecords, records, bookmarks);
}

void TRemoteCursor::RefreshRecordBlock(int32_t numRecords, uint8_t* records, uint8_t* bookmarks) {
  const size_t recordBytes = BlockBytes(numRecords, FCursor.FRecordSize);
  const size_t bookmarkBytes = BlockBytes(numRecords, FCursor.GetBookmarkSize());
  TRemoteRequest request = Request(REQUEST_REFRESHRECORDBLOCK);
  request.PackInt32(FCursor.FRemoteID);
  request.PackInt32(numRecords);
  request.Channel().Pack(records, static_cast<int32_t>(recordBytes));
  request.Channel().Pack(bookmarks, static_cast<int32_t>(bookmarkBytes));
  request.Exchange([this] { Receive(); });
  TRemoteReply reply(request.Channel());
  const TCursorState state = ReadCursorInfo(reply);
  std::vector<uint8_t> rows(recordBytes), marks(bookmarkBytes);
  reply.UnpackExactly(rows.data(), static_cast<int32_t>(recordBytes));
  reply.UnpackExactly(marks.data(), static_cast<int32_t>(bookmarkBytes));
  TakeCursorInfo(state);
  if (recordBytes > 0) std::memcpy(records, rows.data(), recordBytes);
  if (bookmarkBytes > 0) std::memcpy(bookmarks, marks.data(), bookmarkBytes);
}

void TRemoteCursor::PackRecordBlockValues(TRemoteRequest& request, const uint8_t* paramRecordBuffer,
                                          const TRecordBlockBlobs& blobs) const {
  const uint8_t* at = paramRecordBuffer;
  for (const TFieldDefinition& field : FCursor.FFieldDefinitions) {
    if (field.DataType != TYPE_BLOB) {
      request.Channel().Pack(at, 1 + field.DataSize);
      at += 1 + field.DataSize;
      continue;
    }
    // The BLOB's bytes are named by their index in the values' table: no address leaves.
    uint8_t entry[BLOB_PARAM_SIZE] = {};
    entry[0] = at[0];
    std::memcpy(entry + 1, at + 1, 4);
    const int32_t length = GetInt32(at + 1);
    const uint32_t index = GetUInt32(at + 5);
    at += BLOB_PARAM_SIZE;
    std::span<const uint8_t> bytes;
    if (entry[0] != 0) {
      // As the local call refuses them.
      if (index >= blobs.size()) RaiseError(NORVIK_UNCOMPRESS, FCursor.Names());
      bytes = blobs[index];
      if (length < 0 || static_cast<size_t>(length) != bytes.size()) {
        RaiseError(NORVIK_UNCOMPRESS, FCursor.Names());
      }
    } else {
      std::memset(entry + 1, 0, 4);
    }
    request.Channel().Pack(entry, BLOB_PARAM_SIZE);
    request.Channel().Pack(bytes.data(), static_cast<int32_t>(bytes.size()));
  }
}

void TRemoteCursor::ChangeRecordBlock(TRequestCode code, int32_t& changed,
                                      const uint8_t* paramRecordBuffer,
                                      const TRecordBlockBlobs& blobs, uint8_t* recordBuffer,
                                      uint8_t* bookmarkBuffer) {
  const int32_t recordSize = FCursor.FRecordSize;
  const int32_t bookmarkSize = FCursor.GetBookmarkSize();
  TRemoteRequest request = Request(code);
  request.PackInt32(FCursor.FRemoteID);
  request.Channel().Pack(recordBuffer, recordSize);
  request.Channel().Pack(bookmarkBuffer, bookmarkSize);
  PackRecordBlockValues(request, paramRecordBuffer, blobs);
  request.Exchange([this] { Receive(); });
  TRemoteReply reply(request.Channel());
  const TCursorState state = ReadCursorInfo(reply);
  const int32_t count = reply.UnpackInt32();
  if (count < 0 || count > 1) RaiseError(NORVIK_UNCOMPRESS, FCursor.Names());
  std::vector<uint8_t> record(static_cast<size_t>(recordSize)), mark(BlockBytes(1, bookmarkSize));
  reply.UnpackExactly(record.data(), recordSize);
  reply.UnpackExactly(mark.data(), bookmarkSize);
  TakeCursorInfo(state);
  std::memcpy(recordBuffer, record.data(), record.size());
  if (!mark.empty()) std::memcpy(bookmarkBuffer, mark.data(), mark.size());
  changed = count;
}

void TRemoteCursor::AddRecordBlock(int32_t& recordsAdded, const uint8_t* paramRecordBuffer,
                                   const TRecordBlockBlobs& blobs, uint8_t* recordBuffer,
                                   uint8_t* bookmarkBuffer) {
  ChangeRecordBlock(REQUEST_ADDRECORDBLOCK, recordsAdded, paramRecordBuffer, blobs, recordBuffer,
                    bookmarkBuffer);
}

void TRemoteCursor::UpdateRecordBlock(int32_t& recordsUpdated, const uint8_t* paramRecordBuffer,
                                      const TRecordBlockBlobs& blobs, uint8_t* recordBuffer,
                                      uint8_t* bookmarkBuffer) {
  ChangeRecordBlock(REQUEST_UPDATERECORDBLOCK, recordsUpdated, paramRecordBuffer, blobs,
                    recordBuffer, bookmarkBuffer);
}

void TRemoteCursor::DeleteRecordBlock(int32_t numRecords, int32_t& recordsDeleted, uint8_t* records,
                                      uint8_t* bookmarks) {
  const size_t recordBytes = BlockBytes(numRecords, FCursor.FRecordSize);
  const size_t bookmarkBytes = BlockBytes(numRecords, FCursor.GetBookmarkSize());
  TRemoteRequest request = Request(REQUEST_DELETERECORDBLOCK);
  request.PackInt32(FCursor.FRemoteID);
  request.PackInt32(numRecords);
  request.Channel().Pack(records, static_cast<int32_t>(recordBytes));
  request.Channel().Pack(bookmarks, static_cast<int32_t>(bookmarkBytes));
  request.Exchange([this] { Receive(); });
  TRemoteReply reply(request.Channel());
  const TCursorState state = ReadCursorInfo(reply);
  const int32_t deleted = reply.UnpackInt32();
  if (deleted < 0 || deleted > numRecords) RaiseError(NORVIK_UNCOMPRESS, FCursor.Names());
  std::vector<uint8_t> rows(recordBytes);
  reply.UnpackExactly(rows.data(), static_cast<int32_t>(recordBytes));
  TakeCursorInfo(state);
  if (recordBytes > 0) std::memcpy(records, rows.data(), recordBytes);
  recordsDeleted = deleted;
}

}  // namespace norvik

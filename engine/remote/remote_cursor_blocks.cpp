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
// A statement's result may have its first block read by the server with the execution and
// sent after the execute reply (remote_statement.cpp): the result's cursor keeps that copy, and
// its first first-block read takes it instead of asking, when the block was read for as many
// rows or ended before the rows asked. Any other request drops the copy; one that depends on
// the server's position first brings the server back to the cursor's (CatchUpServer), as after
// a read-ahead.
//
// A reply is read and checked whole before anything of it is taken: rows read beyond the rows
// asked, records or bookmarks shorter than the rows read or longer than the caller's buffers,
// or a count out of its range raise NORVIK_UNCOMPRESS and leave the caller's buffers and the
// cursor as they were.

#include <algorithm>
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

TRemoteCursor::TRecordBlock TRemoteCursor::UnpackRecordBlock(TRemoteReply& reply,
                                                             int32_t asked) const {
  const int32_t recordSize = FCursor.FRecordSize;
  const int32_t bookmarkSize = FCursor.GetBookmarkSize();
  TRecordBlock block;
  block.Status = reply.UnpackUInt16();
  if (block.Status != NORVIK_NONE && block.Status != NORVIK_BOF && block.Status != NORVIK_EOF) {
    RaiseError(NORVIK_UNCOMPRESS, FCursor.Names());
  }
  block.State = ReadCursorInfo(reply);
  block.Read = reply.UnpackInt32();
  if (block.Read < 0 || block.Read > asked) RaiseError(NORVIK_UNCOMPRESS, FCursor.Names());
  block.Records.resize(BlockBytes(asked, recordSize));
  block.Bookmarks.resize(BlockBytes(asked, bookmarkSize));
  // The server may send the rows read or the whole buffer it filled them in.
  const int32_t rowBytes =
      reply.UnpackAtMost(block.Records.data(), static_cast<int32_t>(block.Records.size()));
  const int32_t markBytes =
      reply.UnpackAtMost(block.Bookmarks.data(), static_cast<int32_t>(block.Bookmarks.size()));
  if (static_cast<size_t>(rowBytes) < BlockBytes(block.Read, recordSize) ||
      static_cast<size_t>(markBytes) < BlockBytes(block.Read, bookmarkSize)) {
    RaiseError(NORVIK_UNCOMPRESS, FCursor.Names());
  }
  return block;
}

TErrorCode TRemoteCursor::TakeRecordBlock(const TRecordBlock& block, int32_t& rows,
                                          uint8_t* records, uint8_t* bookmarks) {
  TakeCursorInfo(block.State);
  const size_t recordRoom = std::min(block.Records.size(), BlockBytes(rows, FCursor.FRecordSize));
  const size_t bookmarkRoom =
      std::min(block.Bookmarks.size(), BlockBytes(rows, FCursor.GetBookmarkSize()));
  if (records && recordRoom > 0) std::memcpy(records, block.Records.data(), recordRoom);
  if (bookmarks && bookmarkRoom > 0) std::memcpy(bookmarks, block.Bookmarks.data(), bookmarkRoom);
  rows = block.Read;
  return block.Status;
}

TErrorCode TRemoteCursor::ReadRecordBlock(TRemoteRequest& request, int32_t& numRecords,
                                          uint8_t* records, uint8_t* bookmarks) {
  const int32_t asked = numRecords;
  request.PackInt32(asked);
  // The rows asked must fit the value lengths of the protocol before anything is sent.
  BlockBytes(asked, FCursor.FRecordSize);
  BlockBytes(asked, FCursor.GetBookmarkSize());
  request.Exchange([this] { Receive(); });
  TRemoteReply reply(request.Channel());
  return TakeRecordBlock(UnpackRecordBlock(reply, asked), numRecords, records, bookmarks);
}

bool TRemoteCursor::TakeFirstBlockOfResult(TErrorCode& status, int32_t& numRecords,
                                           uint8_t* records, uint8_t* bookmarks) {
  const int32_t kept = FFirstBlockRows;
  if (kept <= 0) return false;
  if (FLastRequestCode != REQUEST_READFIRSTRECORDBLOCK || FLocalReply.Remaining() == 0) {
    DropReadAhead();
    return false;
  }
  TRecordBlock block;
  try {
    TRemoteReply reply(FLocalReply);
    block = UnpackRecordBlock(reply, kept);
  } catch (...) {
    // A malformed block is not read from again.
    DropReadAhead();
    throw;
  }
  DropReadAhead();
  // Fewer rows than the block holds would leave the server's cursor elsewhere; more rows than
  // it was read for are the same rows only when the result ended within it.
  if (numRecords != kept && (block.Read == kept || numRecords <= block.Read)) return false;
  status = TakeRecordBlock(block, numRecords, records, bookmarks);
  return true;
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
  TErrorCode status = NORVIK_NONE;
  if (TakeFirstBlockOfResult(status, numRecords, records, bookmarks)) return status;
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

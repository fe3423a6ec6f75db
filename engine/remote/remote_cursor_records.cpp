// TRemoteCursor's record reads and writes. The server reads and writes the records of its twin
// of the cursor (firing the triggers, checking keys and taking the locks); this cursor takes
// the cursor information of the reply and keeps its own record-lock bookkeeping.
//
//   request 230 current record  position block, record (record size), lock it (1)
//                               -> result (2), cursor information, record (record size)
//   request 240 clone record    position block
//                               -> result (2), cursor information, record (record size), the
//                                  server cursor's BLOB buffers (remote_cursor_blobs.cpp)
//   request 250 next record     position block, entries wanted (4)
//                               -> up to that many entries of: result (2), cursor information,
//                                  record (record size)
//   request 260 prior record    as 250
//   request 270 append record   position block, record (record size), refresh filter (1),
//                               the record's changed BLOBs -> cursor information
//   request 280 modify record   position block, record (record size), unlock it (1), refresh
//                               filter (1), the record's changed BLOBs -> cursor information
//   request 290 delete record   position block, record (record size), refresh filter (1)
//                               -> cursor information
//   request 300 cancel record   cursor ID (4) -> nothing
//
// Read-ahead: the reply of 250 or 260 is kept (local_reply.h) and each next or prior read takes
// one entry of it. A new request is sent when the block is used up or when the cursor's last
// request was another one (GetLastRequestCode; requests that neither move the server's cursor
// nor change its set do not count). Adding a filter drops the block too, as every request that
// moves the cursor or changes its set (a filter dropped, activated or deactivated, a range, an
// index, a write) does by becoming the last request: no row read ahead is shown after the set
// it came from has changed.

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/library/engine_errors.h"
#include "engine/remote/remote_cursor.h"
#include "engine/storage/data_session.h"
#include "engine/storage/remote_reply.h"

namespace norvik {

bool TRemoteCursor::Pessimistic() const {
  return FCursor.GetDataSession().GetLockProtocol() == LOCK_PESSIMISTIC;
}

TErrorCode TRemoteCursor::CheckedReadResult(uint16_t result) const {
  switch (result) {
    case NORVIK_NONE:
    case NORVIK_BOF:
    case NORVIK_EOF:
    case NORVIK_KEYORRECDELETED:
    case NORVIK_NOCURRREC:
      return result;
    default:
      RaiseError(NORVIK_UNCOMPRESS, FCursor.Names());
  }
}

void TRemoteCursor::TakeRecord(TErrorCode result, const uint8_t* record, uint8_t* recordBuffer) {
  if (result == NORVIK_NONE && FCursor.FCurrentRecord) {
    std::memcpy(FCursor.FCurrentRecord->GetBuffer(), record, FCursor.FRecordSize);
  }
  if (!recordBuffer) return;
  if (result == NORVIK_NONE) {
    std::memcpy(recordBuffer, record, FCursor.FRecordSize);
  } else {
    FCursor.ClearRecord(recordBuffer);
  }
}

TErrorCode TRemoteCursor::GetCurrentRecord(uint8_t* recordBuffer, bool lockIt) {
  const int32_t size = FCursor.FRecordSize;
  std::vector<uint8_t> record(static_cast<size_t>(size));
  if (recordBuffer) std::memcpy(record.data(), recordBuffer, record.size());
  TRemoteRequest request = Request(REQUEST_GETCURRECORD);
  PackPositionBlock(request);
  request.Channel().Pack(record.data(), size);
  request.PackBool(lockIt);
  request.Exchange([this] { Receive(); });
  TRemoteReply reply(request.Channel());
  const TErrorCode result = CheckedReadResult(reply.UnpackUInt16());
  const TCursorState state = ReadCursorInfo(reply);
  reply.UnpackExactly(record.data(), size);
  TakeCursorInfo(state);
  TakeRecord(result, record.data(), recordBuffer);
  // The server holds the record for this edit: the table's bookkeeping knows it, so that the
  // post or the cancel releases it.
  if (lockIt && result == NORVIK_NONE && Pessimistic() && FCursor.FDataTable &&
      !FCursor.FDataTable->RecordIsLocked(FCursor.FCurRecordNumber)) {
    FCursor.FDataTable->LockRecord(FCursor.FCurRecordNumber);
  }
  return result;
}

TErrorCode TRemoteCursor::CloneCurrentRecord(uint8_t* recordBuffer) {
  const int32_t size = FCursor.FRecordSize;
  TRemoteRequest request = Request(REQUEST_CLONECURRECORD);
  PackPositionBlock(request);
  request.Exchange([this] { Receive(); });
  TRemoteReply reply(request.Channel());
  const TErrorCode result = CheckedReadResult(reply.UnpackUInt16());
  const TCursorState state = ReadCursorInfo(reply);
  std::vector<uint8_t> record(static_cast<size_t>(size));
  if (recordBuffer) {
    reply.UnpackExactly(record.data(), size);
    // The copies of the record's BLOB values come after it (remote_cursor_blobs.cpp).
    if (result == NORVIK_NONE) {
      TLocalReply blobs;
      blobs.Save(request.Channel());
      TakeClonedBlobs(blobs, record.data());
    }
  }
  TakeCursorInfo(state);
  if (recordBuffer) std::memcpy(recordBuffer, record.data(), record.size());
  return result;
}

void TRemoteCursor::CatchUpServer() {
  if (FLocalReply.Remaining() == 0) return;
  // A result's first block left the server's cursor after it while this one still stands at
  // the start, where the execution put it.
  if (FFirstBlockRows > 0) {
    SetToBegin();
    return;
  }
  Refresh();
}

TErrorCode TRemoteCursor::GetNextRecord(uint8_t* recordBuffer) {
  return ReadAhead(REQUEST_GETNEXTRECORD, recordBuffer);
}

TErrorCode TRemoteCursor::GetPriorRecord(uint8_t* recordBuffer) {
  return ReadAhead(REQUEST_GETPRIORRECORD, recordBuffer);
}

TErrorCode TRemoteCursor::ReadAhead(TRequestCode code, uint8_t* recordBuffer) {
  if (FLastRequestCode != code || FLocalReply.Remaining() == 0) {
    TRemoteRequest request = Request(code);
    PackPositionBlock(request);
    request.PackInt32(std::max(FCursor.FRecordsToRead, 1));
    request.Exchange([this] { Receive(); });
    FLocalReply.Save(request.Channel());
  }
  const int32_t size = FCursor.FRecordSize;
  std::vector<uint8_t> record(static_cast<size_t>(size));
  TErrorCode result = NORVIK_NONE;
  try {
    TRemoteReply entry(FLocalReply);
    result = CheckedReadResult(entry.UnpackUInt16());
    const TCursorState state = ReadCursorInfo(entry);
    entry.UnpackExactly(record.data(), size);
    TakeCursorInfo(state);
  } catch (...) {
    // A malformed block is not read from again.
    DropReadAhead();
    throw;
  }
  TakeRecord(result, record.data(), recordBuffer);
  return result;
}

void TRemoteCursor::AppendRecord(uint8_t* recordBuffer, bool refreshFilter) {
  TRemoteRequest request = Request(REQUEST_APPENDRECORD);
  PackPositionBlock(request);
  request.Channel().Pack(ServerRecord(recordBuffer).data(), FCursor.FRecordSize);
  request.PackBool(refreshFilter);
  const std::vector<TBlobBuffer*> blobs = PackRecordBlobs(request, recordBuffer);
  request.Exchange([this] { Receive(); });
  TRemoteReply reply(request.Channel());
  UnpackCursorInfo(reply);
  CommitRecordBlobs(blobs);
}

void TRemoteCursor::ModifyRecord(uint8_t* recordBuffer, bool unlockIt, bool refreshFilter) {
  TRemoteRequest request = Request(REQUEST_MODIFYRECORD);
  PackPositionBlock(request);
  request.Channel().Pack(ServerRecord(recordBuffer).data(), FCursor.FRecordSize);
  request.PackBool(unlockIt);
  request.PackBool(refreshFilter);
  const std::vector<TBlobBuffer*> blobs = PackRecordBlobs(request, recordBuffer);
  request.Exchange([this] { Receive(); });
  TRemoteReply reply(request.Channel());
  const int32_t edited = FCursor.FCurRecordNumber;
  UnpackCursorInfo(reply);
  CommitRecordBlobs(blobs);
  if (unlockIt && Pessimistic() && FCursor.FDataTable &&
      FCursor.FDataTable->RecordIsLocked(edited)) {
    FCursor.FDataTable->UnlockRecord(edited);
  }
}

void TRemoteCursor::DeleteRecord(uint8_t* recordBuffer, bool refreshFilter) {
  TRemoteRequest request = Request(REQUEST_DELETERECORD);
  PackPositionBlock(request);
  request.Channel().Pack(recordBuffer, FCursor.FRecordSize);
  request.PackBool(refreshFilter);
  request.Exchange([this] { Receive(); });
  TRemoteReply reply(request.Channel());
  UnpackCursorInfo(reply);
}

void TRemoteCursor::CancelRecord() {
  const int32_t edited = FCursor.FCurRecordNumber;
  {
    TRemoteRequest request = Request(REQUEST_CANCELRECORD);
    request.PackInt32(FCursor.FRemoteID);
    request.Exchange([this] { Receive(); });
  }
  if (Pessimistic() && FCursor.FDataTable && FCursor.FDataTable->RecordIsLocked(edited)) {
    FCursor.FDataTable->UnlockRecord(edited);
  }
}

}  // namespace norvik

// TRemoteCursor's small services: bookmarks, moving to another cursor's record, locks, the
// table's buffers and the table information asked of the server.
//
//   request 220 set to cursor     position block, the other cursor's ID (4), bookmark, BOF (1),
//                                 EOF (1)                          -> cursor information
//   request 310 flush buffers     cursor ID (4), force flush (1), adjust buffers (1), force
//                                 data header (1), force index header (1), force BLOB header
//                                 (1)                              -> nothing
//   request 320 flush OS buffers  cursor ID (4)                    -> nothing
//   request 340 set to bookmark   cursor ID (4), bookmark (bookmark size), near set (1),
//                                 suppress change detection (1)    -> reached (1), cursor
//                                                                     information
//   request 390 lock table        cursor ID (4)                    -> cursor information
//   request 400 unlock table      cursor ID (4)                    -> nothing
//   request 410 unlock record     position block, record number (4) -> nothing
//   request 420 lock semaphore    cursor ID (4), semaphore (4)     -> locked (1)
//   request 430 unlock semaphore  cursor ID (4), semaphore (4)     -> unlocked (1)
//   request 440 data header       cursor ID (4), table name        -> data header (512),
//                                                                     password
//   request 451 table size        cursor ID (4)                    -> bytes (8)
//
// The locks are the server's; the cursor's table keeps the same bookkeeping as a local one
// (which records and whether the table are locked), once the server has granted or released.

#include <cstdint>
#include <utility>

#include "engine/library/engine_errors.h"
#include "engine/library/stored_bytes.h"
#include "engine/remote/remote_cursor.h"
#include "engine/storage/data_header.h"
#include "engine/storage/remote_reply.h"
#include "engine/storage/table_limits.h"

namespace norvik {

bool TRemoteCursor::SetToBookmark(const uint8_t* bookmarkBuffer, bool nearSet,
                                  bool suppressChangeDetection) {
  CatchUpServer();
  TRemoteRequest request = Request(REQUEST_SETTOBOOKMARK);
  request.PackInt32(FCursor.FRemoteID);
  request.Channel().Pack(bookmarkBuffer, FCursor.GetBookmarkSize());
  request.PackBool(nearSet);
  request.PackBool(suppressChangeDetection);
  request.Exchange([this] { Receive(); });
  TRemoteReply reply(request.Channel());
  const uint8_t reached = reply.UnpackUInt8();
  if (reached > 1) RaiseError(NORVIK_UNCOMPRESS, FCursor.Names());
  UnpackCursorInfo(reply);
  return reached != 0;
}

void TRemoteCursor::SetToDataCursor(TDataCursor& sourceDataCursor) {
  // The server knows the other cursor only when it is one of this session's there.
  if (&sourceDataCursor.GetDataSession() != &FCursor.GetDataSession() ||
      sourceDataCursor.FRemoteID == 0) {
    FCursor.RaiseCursorError(NORVIK_RECNOTFOUND);
  }
  TRemoteRequest request = Request(REQUEST_SETTOCURSOR);
  PackPositionBlock(request);
  request.PackInt32(sourceDataCursor.FRemoteID);
  request.Channel().Pack(sourceDataCursor.FBookmarkBuffer.data(),
                         sourceDataCursor.GetBookmarkSize());
  request.PackBool(sourceDataCursor.FBOF);
  request.PackBool(sourceDataCursor.FEOF);
  request.Exchange([this] { Receive(); });
  TRemoteReply reply(request.Channel());
  UnpackCursorInfo(reply);
}

void TRemoteCursor::LockTable() {
  // The lock refreshes the server's cursor where it stands, and its state comes back.
  CatchUpServer();
  {
    TRemoteRequest request = Request(REQUEST_LOCKTABLE);
    request.PackInt32(FCursor.FRemoteID);
    request.Exchange([this] { Receive(); });
    TRemoteReply reply(request.Channel());
    UnpackCursorInfo(reply);
  }
  FCursor.FDataTable->LockTable();
}

void TRemoteCursor::UnlockTable() {
  {
    TRemoteRequest request = Request(REQUEST_UNLOCKTABLE);
    request.PackInt32(FCursor.FRemoteID);
    request.Exchange([this] { Receive(); });
  }
  FCursor.FDataTable->UnlockTable();
}

void TRemoteCursor::UnlockRecord(int32_t recordToUnlock) {
  const int32_t record = recordToUnlock == 0 ? FCursor.FCurRecordNumber : recordToUnlock;
  {
    TRemoteRequest request = Request(REQUEST_UNLOCKRECORD);
    PackPositionBlock(request);
    request.PackInt32(recordToUnlock);
    request.Exchange([this] { Receive(); });
  }
  if (FCursor.FDataTable->RecordIsLocked(record)) FCursor.FDataTable->UnlockRecord(record);
}

bool TRemoteCursor::LockSemaphore(int32_t semaphoreToLock) {
  TRemoteRequest request = Request(REQUEST_LOCKSEMAPHORE);
  request.PackInt32(FCursor.FRemoteID);
  request.PackInt32(semaphoreToLock);
  request.Exchange([this] { Receive(); });
  return request.UnpackBool();
}

bool TRemoteCursor::UnlockSemaphore(int32_t semaphoreToUnlock) {
  TRemoteRequest request = Request(REQUEST_UNLOCKSEMAPHORE);
  request.PackInt32(FCursor.FRemoteID);
  request.PackInt32(semaphoreToUnlock);
  request.Exchange([this] { Receive(); });
  return request.UnpackBool();
}

void TRemoteCursor::FlushBuffers(bool forceFlush, bool adjustBuffers, bool forceDataHeader,
                                 bool forceIndexHeader, bool forceBlobHeader) {
  TRemoteRequest request = Request(REQUEST_FLUSHBUFFERS);
  request.PackInt32(FCursor.FRemoteID);
  for (const bool flag :
       {forceFlush, adjustBuffers, forceDataHeader, forceIndexHeader, forceBlobHeader}) {
    request.PackBool(flag);
  }
  request.Exchange([this] { Receive(); });
}

void TRemoteCursor::FlushOSBuffers() {
  TRemoteRequest request = Request(REQUEST_FLUSHOSBUFFERS);
  request.PackInt32(FCursor.FRemoteID);
  request.Exchange([this] { Receive(); });
}

int64_t TRemoteCursor::GetTableSize() {
  TRemoteRequest request = Request(REQUEST_TABLESIZE);
  request.PackInt32(FCursor.FRemoteID);
  request.Exchange([this] { Receive(); });
  uint8_t bytes[8];
  request.Reply().UnpackExactly(bytes, sizeof(bytes));
  const uint64_t size = GetUInt64(bytes);
  if (size > static_cast<uint64_t>(INT64_MAX)) RaiseError(NORVIK_UNCOMPRESS, FCursor.Names());
  return static_cast<int64_t>(size);
}

void TRemoteCursor::GetDataHeader(TDataHeader& header, std::string& password) {
  TRemoteRequest request = Request(REQUEST_GETDATAHEADER);
  request.PackInt32(FCursor.FRemoteID);
  request.PackString(FCursor.FTableName);
  request.Exchange([this] { Receive(); });
  uint8_t bytes[TABLE_HEADER_SIZE];
  request.Reply().UnpackExactly(bytes, TABLE_HEADER_SIZE);
  TDataHeader decoded;
  if (!DecodeDataHeader(bytes, decoded)) FCursor.RaiseCursorError(NORVIK_HEADERCORRUPT);
  std::string sent = request.UnpackString();
  header = decoded;
  password = std::move(sent);
}

}  // namespace norvik

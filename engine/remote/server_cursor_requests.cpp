// The main server's requests on a client's table cursors: their life, moves, record reads and
// writes, flushes, bookmarks and locks. Every request starts with the cursor's handle (4; for
// 140 a database handle), which must be one of the session's own (11308 otherwise); "pos" is
// the client's position (server_cursor_replies.h), put back before the work unless the cursor
// stands there already; "state" is the cursor's state; "rec" a record (record size).
//
//   | Code | Request          | Values after the handle             | Reply (success)          |
//   |------|------------------|-------------------------------------|--------------------------|
//   | 140  | create cursor    | none (the handle is a database's)   | cursor handle (4)        |
//   | 150  | open             | table name, exclusive (1), read-only| [table information when  |
//   |      |                  | (1)                                 | the table's first client |
//   |      |                  |                                     | cursor], state, index    |
//   |      |                  |                                     | slot (1)                 |
//   | 160  | close            | none                                | nothing                  |
//   | 170  | free             | none                                | nothing                  |
//   | 180  | set index name   | pos, index name                     | state                    |
//   | 190  | set to begin     | none                                | state                    |
//   | 200  | set to end       | none                                | state                    |
//   | 210  | set to record    | logical record number (4)           | state                    |
//   | 220  | set to cursor    | pos, source cursor handle (4),      | state                    |
//   |      |                  | source pos                          |                          |
//   | 230  | current record   | pos, rec, lock (1)                  | status (2), state, rec   |
//   | 240  | clone record     | pos                                 | status (2), state, rec,  |
//   |      |                  |                                     | BLOB buffers             |
//   | 250  | next records     | pos, count n (4)                    | up to n of: status (2),  |
//   | 260  | prior records    |                                     | state, rec; the last one |
//   |      |                  |                                     | whose status is not 0    |
//   | 270  | append           | pos, rec, refresh filter (1), BLOBs | state                    |
//   | 280  | modify           | pos, rec, unlock (1), refresh filter| state                    |
//   |      |                  | (1), BLOBs                          |                          |
//   | 290  | delete           | pos, rec, refresh filter (1)        | state                    |
//   | 300  | cancel record    | none                                | nothing                  |
//   | 310  | flush buffers    | force, adjust buffers, force data,  | nothing                  |
//   |      |                  | index and BLOB header (1 each)      |                          |
//   | 320  | flush OS buffers | none                                | nothing                  |
//   | 330  | refresh          | pos                                 | state                    |
//   | 340  | set to bookmark  | bookmark, near (1), suppress change | result (1), state        |
//   |      |                  | detection (1)                       |                          |
//   | 350  | find             | pos, key (key size), search fields  | found (1), state, [rec]  |
//   |      |                  | (4), soft seek (1), partial length  |                          |
//   |      |                  | (2), record wanted (1)              |                          |
//   | 360  | locate           | pos, field count (2), field numbers | found (1), state, [rec]  |
//   |      |                  | (256: 128 x 2), rec, case-insensit. |                          |
//   |      |                  | (1), last partial length (2),       |                          |
//   |      |                  | record wanted (1)                   |                          |
//   | 370  | set range        | pos, begin key (key size or empty), | state                    |
//   |      |                  | begin fields (4), end key, end      |                          |
//   |      |                  | fields (4)                          |                          |
//   | 380  | reset range      | pos                                 | state                    |
//   | 390  | lock table       | none                                | state                    |
//   | 400  | unlock table     | none                                | nothing                  |
//   | 410  | unlock record    | pos, record number (4)              | nothing                  |
//   | 420  | lock semaphore   | semaphore number (4)                | done (1)                 |
//   | 430  | unlock semaphore | semaphore number (4)                | done (1)                 |
//   | 440  | data header      | table name                          | data header (512), the   |
//   |      |                  |                                     | password (always empty)  |
//   | 451  | table size       | none                                | bytes (8)                |
//   | 710  | full-text params | none                                | stop-word count (4), the |
//   |      |                  |                                     | words, space and include |
//   |      |                  |                                     | characters (each the     |
//   |      |                  |                                     | text of its members)     |
//
// BLOBs of a record (270, 280): a count (4), then per buffer its handle in the cursor (4), the
// engine-allocated flag (1), its size (4) and, when above 0, its bytes; the record's field then
// refers to the buffer by its negated handle. BLOB buffers of 240: per buffer of the cursor its
// size (4) and, when above 0, its bytes.
//
// Rights (11288 naming the database and the user): reading for 150, inserting for 270,
// updating for 280 and for a record read that locks (230), deleting for 290, and any of the
// three for a table lock (390) and a semaphore (420). A user who may write nothing gets its
// cursors read-only. Table names from the client must be bare names (11288 otherwise). All but
// 140, 150, 160, 170 and 440 need an open cursor (11308 otherwise). Counts are checked against
// the request and against the frame the reply would need (15002).

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "engine/cursor/data_cursor.h"
#include "engine/library/engine_errors.h"
#include "engine/library/rights_mask.h"
#include "engine/library/string_helpers.h"
#include "engine/remote/data_server.h"
#include "engine/remote/server_cursor_replies.h"
#include "engine/remote/server_requests.h"
#include "engine/remote/server_session.h"
#include "engine/storage/blob_buffer.h"
#include "engine/storage/data_directory.h"
#include "engine/storage/data_header.h"
#include "engine/storage/data_table.h"
#include "engine/storage/database_rights.h"

namespace norvik {
namespace {

// The field numbers of a locate travel as this many 16-bit slots.
constexpr int32_t kLocateFieldSlots = 128;
// What one cursor state takes on the wire beyond its bookmark: ten values with their lengths.
constexpr int64_t kStateSize = 10 * 4 + 4 * 6 + 8 + 2;

bool MayWriteSomething(uint32_t rights) {
  return IsRightSet(rights, INSERT_RIGHT) || IsRightSet(rights, UPDATE_RIGHT) ||
         IsRightSet(rights, DELETE_RIGHT);
}

// A record of the cursor's size, exactly.
std::vector<uint8_t> ReadRecord(TFrameReader& in, const TDataCursor& cursor) {
  std::vector<uint8_t> record(cursor.RecordSize());
  in.UnpackExactly(record.data(), cursor.RecordSize());
  return record;
}

}  // namespace

bool BareTableName(const std::string& name) {
  return !name.empty() && name.find_first_of(std::string("/\\:\0", 4)) == std::string::npos &&
         name.find_first_not_of(". ") != std::string::npos;
}

void TMainConnection::CheckCursorRight(TDataCursor& cursor, uint8_t right) {
  CheckRight(cursor.GetDataDirectory(), right);
}

TDataCursor& TMainConnection::ReadCursor() {
  return ServerSession().Cursors().Find(Reader().UnpackUInt32());
}

TDataCursor& TMainConnection::ReadOpenCursor() {
  TDataCursor& cursor = ReadCursor();
  if (!cursor.IsOpen() || !cursor.DataTable()) {
    RaiseError(NORVIK_REMOTEINVREQUEST, cursor.Names());
  }
  return cursor;
}

void TMainConnection::CheckReplyCount(int32_t count, int64_t eachSize) {
  if (count < 0) RaiseError(NORVIK_UNCOMPRESS);
  const int64_t limit = Server().Settings().MaxFrameSize;
  if (eachSize > 0 && count > limit / eachSize) RaiseError(NORVIK_UNCOMPRESS);
}

void TMainConnection::ReplyState(TDataCursor& cursor) {
  TFrameWriter reply = BeginReply();
  PackCursorState(reply, cursor);
  EndReply();
}

bool TMainConnection::HandleCursorRequest(TRequestCode code) {
  switch (code) {
    case REQUEST_CREATECURSOR:
      DoCreateCursor();
      return true;
    case REQUEST_OPENCURSOR:
      DoOpenCursor();
      return true;
    case REQUEST_CLOSECURSOR: {
      // A statement's result cursor closes with its statement only.
      TDataCursor& cursor = ServerSession().Cursors().FindOwned(Reader().UnpackUInt32());
      if (cursor.IsOpen()) cursor.CloseCursor(true);
      BeginReply();
      EndReply();
      return true;
    }
    case REQUEST_FREECURSOR: {
      TDataCursor* cursor = &ServerSession().Cursors().Remove(Reader().UnpackUInt32());
      ServerSession().Filters().ForgetCursor(cursor);
      delete cursor;
      BeginReply();
      EndReply();
      return true;
    }
    case REQUEST_SETINDEXNAME:
    case REQUEST_SETTOBEGIN:
    case REQUEST_SETTOEND:
    case REQUEST_SETTORECNO:
    case REQUEST_SETTOCURSOR:
    case REQUEST_REFRESH:
    case REQUEST_SETTOBOOKMARK:
    case REQUEST_SETRANGE:
    case REQUEST_RESETRANGE:
      DoMoveCursor(code);
      return true;
    case REQUEST_FIND:
      DoFind();
      return true;
    case REQUEST_LOCATE:
      DoLocate();
      return true;
    case REQUEST_GETCURRECORD:
    case REQUEST_CLONECURRECORD:
      DoGetCurrentRecord(code);
      return true;
    case REQUEST_GETNEXTRECORD:
    case REQUEST_GETPRIORRECORD:
      DoGetRecords(code);
      return true;
    case REQUEST_APPENDRECORD:
    case REQUEST_MODIFYRECORD:
    case REQUEST_DELETERECORD:
      DoWriteRecord(code);
      return true;
    case REQUEST_CANCELRECORD:
    case REQUEST_FLUSHBUFFERS:
    case REQUEST_FLUSHOSBUFFERS:
    case REQUEST_LOCKTABLE:
    case REQUEST_UNLOCKTABLE:
    case REQUEST_UNLOCKRECORD:
    case REQUEST_LOCKSEMAPHORE:
    case REQUEST_UNLOCKSEMAPHORE:
      DoCursorBuffersAndLocks(code);
      return true;
    case REQUEST_GETDATAHEADER:
      DoGetDataHeader();
      return true;
    case REQUEST_TEXTINDEXPARAMS: {
      TDataCursor& cursor = ReadOpenCursor();
      cursor.GetTextIndexParams();
      const TLocaleStringList& stopWords = cursor.GetTextStopWords();
      TFrameWriter reply = BeginReply();
      reply.PackInt32(stopWords.Count());
      for (const TLocaleStringList::TItem& item : stopWords.Items()) reply.PackString(item.Text);
      reply.PackString(CharSetToString(cursor.GetTextSpaceChars()));
      reply.PackString(CharSetToString(cursor.GetTextIncludeChars()));
      EndReply();
      return true;
    }
    case REQUEST_TABLESIZE: {
      TDataCursor& cursor = ReadOpenCursor();
      const int64_t size = cursor.GetTableSize();
      TFrameWriter reply = BeginReply();
      reply.PackInt64(size);
      EndReply();
      return true;
    }
    default:
      return HandleRecordBlockRequest(code);
  }
}

void TMainConnection::DoCreateCursor() {
  TDataDirectory& directory = ReadDatabase();
  auto cursor = std::make_unique<TDataCursor>(&directory, true);
  const uint32_t handle = ServerSession().Cursors().Add(cursor.get(), &directory);
  cursor.release();
  TFrameWriter reply = BeginReply();
  reply.PackUInt32(handle);
  EndReply();
}

void TMainConnection::DoOpenCursor() {
  TFrameReader& in = Reader();
  TDataCursor& cursor = ReadCursor();
  const std::string tableName = in.UnpackString();
  const bool exclusive = in.UnpackBool();
  const bool readOnly = in.UnpackBool();
  TDataDirectory& directory = cursor.GetDataDirectory();
  CheckRight(directory, READ_RIGHT);
  // A client names tables of its database only: never a path that leads elsewhere.
  if (!BareTableName(tableName)) {
    RaiseError(NORVIK_REMOTENOTAUTH, {.UserName = FSession->FUserName,
                                      .DatabaseName = directory.GetName(),
                                      .TableName = tableName});
  }
  cursor.CheckNotOpen();
  cursor.SetTableName(tableName);
  cursor.SetExclusive(exclusive);
  cursor.SetReadOnly(readOnly ||
                     !MayWriteSomething(static_cast<uint32_t>(directory.GetServerRights())));
  cursor.OpenCursor(true, false);
  try {
    TFrameWriter reply = BeginReply();
    if (cursor.DataTable()->GetClientUseCount() == 1) {
      PackTableInfo(reply, cursor, FClientVersion);
    }
    PackCursorState(reply, cursor);
    reply.PackUInt8(cursor.IndexPos());
    EndReply();
  } catch (...) {
    cursor.CloseCursor(true);
    throw;
  }
}

void TMainConnection::DoMoveCursor(TRequestCode code) {
  TFrameReader& in = Reader();
  TDataCursor& cursor = ReadOpenCursor();
  std::optional<bool> result;
  switch (code) {
    case REQUEST_SETINDEXNAME: {
      ReadPosition(in, cursor);
      cursor.SetIndexName(in.UnpackString());
      break;
    }
    case REQUEST_SETTOBEGIN:
      cursor.SetToBegin();
      break;
    case REQUEST_SETTOEND:
      cursor.SetToEnd();
      break;
    case REQUEST_SETTORECNO:
      cursor.SetToRecordNumber(in.UnpackInt32());
      break;
    case REQUEST_SETTOCURSOR: {
      const TKeyBuffer bookmark = ReadBookmark(in, cursor);
      const bool bof = in.UnpackBool();
      const bool eof = in.UnpackBool();
      TDataCursor& source = ReadOpenCursor();
      ReadPosition(in, source);
      cursor.VerifyBookmarkPosition(bookmark.data(), bof, eof);
      cursor.SetToDataCursor(source);
      break;
    }
    case REQUEST_REFRESH:
      ReadPosition(in, cursor);
      cursor.Refresh();
      break;
    case REQUEST_SETTOBOOKMARK: {
      const TKeyBuffer bookmark = ReadBookmark(in, cursor);
      const bool nearSet = in.UnpackBool();
      const bool suppress = in.UnpackBool();
      result = cursor.SetToBookmark(bookmark.data(), nearSet, suppress);
      break;
    }
    case REQUEST_SETRANGE: {
      ReadPosition(in, cursor);
      // A key travels empty when the range has none at that end.
      const auto readKey = [&](TKeyBuffer& key) -> const uint8_t* {
        const std::span<const uint8_t> bytes = in.UnpackView();
        if (bytes.empty()) return nullptr;
        if (bytes.size() != cursor.KeySize()) RaiseError(NORVIK_UNCOMPRESS);
        std::memcpy(key.data(), bytes.data(), bytes.size());
        return key.data();
      };
      TKeyBuffer begin{}, end{};
      const uint8_t* beginKey = readKey(begin);
      const int32_t beginFields = in.UnpackInt32();
      const uint8_t* endKey = readKey(end);
      const int32_t endFields = in.UnpackInt32();
      cursor.SetRange(true, beginKey, beginFields, endKey, endFields);
      break;
    }
    case REQUEST_RESETRANGE:
      ReadPosition(in, cursor);
      cursor.ResetRange();
      break;
    default:
      break;
  }
  TFrameWriter reply = BeginReply();
  if (result) reply.PackBool(*result);
  PackCursorState(reply, cursor);
  EndReply();
}

void TMainConnection::DoFind() {
  TFrameReader& in = Reader();
  TDataCursor& cursor = ReadOpenCursor();
  ReadPosition(in, cursor);
  TKeyBuffer key{};
  in.UnpackExactly(key.data(), cursor.KeySize());
  const int32_t searchFields = in.UnpackInt32();
  const bool softSeek = in.UnpackBool();
  const uint16_t partialLength = in.UnpackUInt16();
  const bool wantRecord = in.UnpackBool();
  std::vector<uint8_t> record(wantRecord ? cursor.RecordSize() : 0);
  const bool found = cursor.Find(true, key.data(), searchFields, softSeek, partialLength,
                                 wantRecord ? record.data() : nullptr);
  TFrameWriter reply = BeginReply();
  reply.PackBool(found);
  PackCursorState(reply, cursor);
  if (wantRecord) reply.Pack(record.data(), cursor.RecordSize());
  EndReply();
}

void TMainConnection::DoLocate() {
  TFrameReader& in = Reader();
  TDataCursor& cursor = ReadOpenCursor();
  ReadPosition(in, cursor);
  const uint16_t fieldCount = in.UnpackUInt16();
  std::array<uint8_t, kLocateFieldSlots * 2> slots{};
  in.UnpackExactly(slots.data(), static_cast<int32_t>(slots.size()));
  if (fieldCount == 0 || fieldCount > kLocateFieldSlots) RaiseError(NORVIK_UNCOMPRESS);
  std::array<uint16_t, kLocateFieldSlots> fields{};
  for (int32_t i = 0; i < fieldCount; ++i) {
    fields[i] = static_cast<uint16_t>(slots[2 * i] | (slots[2 * i + 1] << 8));
    if (fields[i] == 0 || fields[i] > cursor.FieldCount()) RaiseError(NORVIK_UNCOMPRESS);
  }
  const std::vector<uint8_t> values = ReadRecord(in, cursor);
  const bool caseInsensitive = in.UnpackBool();
  const uint16_t partialLength = in.UnpackUInt16();
  const bool wantRecord = in.UnpackBool();
  std::vector<uint8_t> record(wantRecord ? cursor.RecordSize() : 0);
  const bool found = cursor.Locate(fieldCount, fields.data(), values.data(), caseInsensitive,
                                   partialLength, wantRecord ? record.data() : nullptr);
  TFrameWriter reply = BeginReply();
  reply.PackBool(found);
  PackCursorState(reply, cursor);
  if (wantRecord) reply.Pack(record.data(), cursor.RecordSize());
  EndReply();
}

void TMainConnection::DoGetCurrentRecord(TRequestCode code) {
  TFrameReader& in = Reader();
  TDataCursor& cursor = ReadOpenCursor();
  ReadPosition(in, cursor);
  std::vector<uint8_t> record(cursor.RecordSize());
  TErrorCode status = 0;
  if (code == REQUEST_GETCURRECORD) {
    record = ReadRecord(in, cursor);
    const bool lock = in.UnpackBool();
    // A record read for an edit locks the record: the user must be able to change it.
    if (lock) CheckCursorRight(cursor, UPDATE_RIGHT);
    status = cursor.GetCurrentRecord(record.data(), lock);
  } else {
    status = cursor.CloneCurrentRecord(record.data());
  }
  TFrameWriter reply = BeginReply();
  reply.PackUInt16(status);
  PackCursorState(reply, cursor);
  reply.Pack(record.data(), cursor.RecordSize());
  if (code == REQUEST_CLONECURRECORD) {
    for (const auto& buffer : cursor.BlobBuffers()) {
      reply.PackInt32(buffer->GetSize());
      if (buffer->GetSize() > 0) reply.Pack(buffer->GetBuffer(), buffer->GetSize());
    }
  }
  EndReply();
}

void TMainConnection::DoGetRecords(TRequestCode code) {
  TFrameReader& in = Reader();
  TDataCursor& cursor = ReadOpenCursor();
  ReadPosition(in, cursor);
  const int32_t count = in.UnpackInt32();
  CheckReplyCount(count, kStateSize + cursor.GetBookmarkSize() + 4 + cursor.RecordSize());
  // Reading ahead leaves the cursor past the record the client shows: its next positioned
  // request brings it back.
  if (count > 1) cursor.MarkServerUnsynched();
  std::vector<uint8_t> record(cursor.RecordSize());
  TFrameWriter reply = BeginReply();
  for (int32_t i = 0; i < count; ++i) {
    std::fill(record.begin(), record.end(), 0);
    const TErrorCode status = code == REQUEST_GETNEXTRECORD ? cursor.GetNextRecord(record.data())
                                                            : cursor.GetPriorRecord(record.data());
    reply.PackUInt16(status);
    PackCursorState(reply, cursor);
    reply.Pack(record.data(), cursor.RecordSize());
    if (status != 0) break;
  }
  EndReply();
}

void TMainConnection::ReadBlobBuffers(TDataCursor& cursor, uint8_t* record) {
  TFrameReader& in = Reader();
  const int32_t count = in.UnpackInt32();
  // Each buffer takes at least its handle, flag and size with their lengths.
  if (count < 0 || count > in.Remaining() / 21) RaiseError(NORVIK_UNCOMPRESS);
  for (int32_t i = 0; i < count; ++i) {
    const uint32_t handle = in.UnpackUInt32();
    const bool engineAllocated = in.UnpackBool();
    const int32_t size = in.UnpackInt32();
    int32_t position = -1;
    if (!cursor.ValidBlobBufferHandle(handle, position)) {
      RaiseError(NORVIK_REMOTEINVREQUEST, cursor.Names());
    }
    if (size < 0) RaiseError(NORVIK_UNCOMPRESS);
    std::span<const uint8_t> bytes;
    // The stated size and the bytes that came must agree.
    if (size > 0) {
      bytes = in.UnpackView();
      if (bytes.size() != static_cast<size_t>(size)) RaiseError(NORVIK_UNCOMPRESS);
    }
    TBlobBuffer& buffer = *cursor.BlobBuffers()[position];
    if (!buffer.FFieldDefinition) RaiseError(NORVIK_REMOTEINVREQUEST, cursor.Names());
    buffer.FEngineAllocated = engineAllocated;
    buffer.SetSize(0);
    buffer.SetSize(size);
    if (size > 0) std::memcpy(buffer.GetBuffer(), bytes.data(), bytes.size());
    const int32_t negated = -static_cast<int32_t>(handle);
    uint8_t value[4];
    std::memcpy(value, &negated, 4);
    cursor.PutPhysicalField(buffer.FFieldDefinition->FieldNum, record, value, size == 0);
    buffer.FIsDirty = true;
  }
}

void TMainConnection::DoWriteRecord(TRequestCode code) {
  TFrameReader& in = Reader();
  TDataCursor& cursor = ReadOpenCursor();
  CheckCursorRight(cursor, code == REQUEST_APPENDRECORD   ? INSERT_RIGHT
                           : code == REQUEST_MODIFYRECORD ? UPDATE_RIGHT
                                                          : DELETE_RIGHT);
  ReadPosition(in, cursor);
  std::vector<uint8_t> record = ReadRecord(in, cursor);
  if (code == REQUEST_APPENDRECORD) {
    const bool refreshFilter = in.UnpackBool();
    ReadBlobBuffers(cursor, record.data());
    cursor.AppendRecord(record.data(), refreshFilter);
  } else if (code == REQUEST_MODIFYRECORD) {
    const bool unlock = in.UnpackBool();
    const bool refreshFilter = in.UnpackBool();
    ReadBlobBuffers(cursor, record.data());
    cursor.ModifyRecord(record.data(), unlock, refreshFilter, false);
  } else {
    const bool refreshFilter = in.UnpackBool();
    cursor.DeleteRecord(record.data(), refreshFilter);
  }
  ReplyState(cursor);
}

void TMainConnection::DoCursorBuffersAndLocks(TRequestCode code) {
  TFrameReader& in = Reader();
  TDataCursor& cursor = ReadOpenCursor();
  const uint32_t rights = static_cast<uint32_t>(cursor.GetDataDirectory().GetServerRights());
  const auto checkMayWrite = [&] {
    if (!MayWriteSomething(rights)) CheckCursorRight(cursor, UPDATE_RIGHT);
  };
  std::optional<bool> done;
  switch (code) {
    case REQUEST_CANCELRECORD:
      cursor.CancelRecord();
      break;
    case REQUEST_FLUSHBUFFERS: {
      const bool force = in.UnpackBool();
      TFlushOptions options;
      options.AdjustBuffers = in.UnpackBool();
      options.ForceDataHeader = in.UnpackBool();
      options.ForceIndexHeader = in.UnpackBool();
      options.ForceBlobHeader = in.UnpackBool();
      cursor.FlushBuffers(force, options);
      break;
    }
    case REQUEST_FLUSHOSBUFFERS:
      cursor.FlushOSBuffers();
      break;
    case REQUEST_LOCKTABLE:
      checkMayWrite();
      cursor.LockTable();
      ReplyState(cursor);
      return;
    case REQUEST_UNLOCKTABLE:
      cursor.UnlockTable();
      break;
    case REQUEST_UNLOCKRECORD: {
      ReadPosition(in, cursor);
      cursor.UnlockRecord(in.UnpackInt32());
      break;
    }
    case REQUEST_LOCKSEMAPHORE: {
      const int32_t semaphore = in.UnpackInt32();
      checkMayWrite();
      done = cursor.LockSemaphore(semaphore);
      break;
    }
    case REQUEST_UNLOCKSEMAPHORE:
      done = cursor.UnlockSemaphore(in.UnpackInt32());
      break;
    default:
      break;
  }
  TFrameWriter reply = BeginReply();
  if (done) reply.PackBool(*done);
  EndReply();
}

void TMainConnection::DoGetDataHeader() {
  TFrameReader& in = Reader();
  TDataCursor& cursor = ReadCursor();
  const std::string tableName = in.UnpackString();
  if (!cursor.IsOpen()) {
    if (!BareTableName(tableName)) {
      RaiseError(NORVIK_REMOTENOTAUTH, {.UserName = FSession->FUserName,
                                        .DatabaseName = cursor.GetDataDirectory().GetName(),
                                        .TableName = tableName});
    }
    CheckRight(cursor.GetDataDirectory(), READ_RIGHT);
    cursor.SetTableName(tableName);
  }
  TDataHeader header;
  std::string password;
  cursor.GetDataHeader(header, password);
  std::fill(password.begin(), password.end(), '\0');
  std::array<uint8_t, TABLE_HEADER_SIZE> bytes{};
  EncodeDataHeader(header, bytes.data());
  TFrameWriter reply = BeginReply();
  reply.Pack(bytes.data(), TABLE_HEADER_SIZE);
  // The table's password never leaves the server.
  reply.PackString("");
  EndReply();
}

}  // namespace norvik

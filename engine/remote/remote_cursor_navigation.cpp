// TRemoteCursor's requests of moving, switching the index, finding, locating and ranges. The server
// moves its twin of the cursor; this cursor takes the cursor information of the reply (and the
// record when one was wanted). Every reply is read and checked whole before any of it is taken:
// a malformed one raises and leaves the cursor as it was.
//
//   request 180 set index name  position block, name            -> cursor information
//   request 190 set to begin    cursor ID (4)                    -> cursor information
//   request 200 set to end      cursor ID (4)                    -> cursor information
//   request 210 set to record   cursor ID (4), record number (4) -> cursor information
//   request 350 find            position block, search key (key size), search field count (4),
//                               soft seek (1), partial length (2), record wanted (1)
//                               -> found (1), cursor information, [record (record size)]
//   request 360 locate          position block, field count (2), field numbers (128 x 2),
//                               record (record size), case-insensitive (1), last partial
//                               length (2), record wanted (1)
//                               -> found (1), cursor information, [record (record size)]
//   request 370 set range       position block, begin key (key size; empty without one),
//                               begin field count (4), end key (likewise), end field count (4)
//                               -> cursor information
//   request 380 reset range     position block                  -> cursor information

#include "engine/remote/remote_cursor.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include "engine/storage/remote_reply.h"
#include "engine/storage/remote_request.h"

namespace norvik {
namespace {

// The field numbers of a locate travel as this many 16-bit slots, unused ones 0.
constexpr int32_t kLocateFieldSlots = 128;

}  // namespace

void TRemoteCursor::Move(TRequestCode code, std::optional<int32_t> value) {
  TRemoteRequest request = Request(code);
  request.PackInt32(FCursor.FRemoteID);
  if (value) request.PackInt32(*value);
  request.Exchange([this] { Receive(); });
  TRemoteReply reply(request.Channel());
  UnpackCursorInfo(reply);
}

void TRemoteCursor::SetToBegin() {
  Move(REQUEST_SETTOBEGIN);
}

void TRemoteCursor::SetToEnd() {
  Move(REQUEST_SETTOEND);
}

void TRemoteCursor::SetToRecordNumber(int32_t recordNumber) {
  Move(REQUEST_SETTORECNO, recordNumber);
}

void TRemoteCursor::SetIndexName(uint8_t slot, std::string_view name) {
  TRemoteRequest request = Request(REQUEST_SETINDEXNAME);
  PackPositionBlock(request);
  request.PackString(name);
  request.Exchange([this] { Receive(); });
  TRemoteReply reply(request.Channel());
  const TCursorState state = ReadCursorInfo(reply);
  FCursor.CancelRange();
  FCursor.InternalSetIndexPos(slot);
  FCursor.CheckForActiveFilters();
  TakeCursorInfo(state);
}

bool TRemoteCursor::UnpackFoundRecord(TRemoteReply& reply, uint8_t* newRecordBuffer) {
  const uint8_t found = reply.UnpackUInt8();
  if (found > 1) RaiseError(NORVIK_UNCOMPRESS, FCursor.Names());
  const TCursorState state = ReadCursorInfo(reply);
  std::vector<uint8_t> record;
  if (newRecordBuffer) {
    record.resize(FCursor.FRecordSize);
    reply.UnpackExactly(record.data(), static_cast<int32_t>(record.size()));
  }
  TakeCursorInfo(state);
  if (newRecordBuffer) std::memcpy(newRecordBuffer, record.data(), record.size());
  return found != 0;
}

bool TRemoteCursor::Find(bool keyProvided, const uint8_t* buffer, int32_t searchFieldCount,
                         bool isSoftSeek, uint16_t partialLength, uint8_t* newRecordBuffer) {
  if (!buffer) return false;
  TKeyBuffer key{};
  if (keyProvided) {
    std::memcpy(key.data(), buffer, FCursor.FKeySize);
  } else {
    FCursor.GetKeyValues(buffer, key.data());
  }
  TRemoteRequest request = Request(REQUEST_FIND);
  PackPositionBlock(request);
  request.Channel().Pack(key.data(), FCursor.FKeySize);
  request.PackInt32(searchFieldCount);
  request.PackBool(isSoftSeek);
  request.PackUInt16(partialLength);
  request.PackBool(newRecordBuffer != nullptr);
  request.Exchange([this] { Receive(); });
  TRemoteReply reply(request.Channel());
  return UnpackFoundRecord(reply, newRecordBuffer);
}

bool TRemoteCursor::Locate(uint16_t numberOfFields, const uint16_t* fields,
                           const uint8_t* recordBuffer, bool isCaseInsensitive,
                           uint16_t lastPartialLength, uint8_t* newRecordBuffer) {
  if (!recordBuffer) return false;
  numberOfFields = std::min<uint16_t>(numberOfFields, kLocateFieldSlots);
  // Only the fields given are read; the slots after them travel as 0.
  uint8_t fieldSlots[kLocateFieldSlots * 2] = {};
  for (uint16_t i = 0; fields && i < numberOfFields; ++i) {
    fieldSlots[i * 2] = static_cast<uint8_t>(fields[i]);
    fieldSlots[i * 2 + 1] = static_cast<uint8_t>(fields[i] >> 8);
  }
  TRemoteRequest request = Request(REQUEST_LOCATE);
  PackPositionBlock(request);
  request.PackUInt16(numberOfFields);
  request.Channel().Pack(fieldSlots, sizeof(fieldSlots));
  request.Channel().Pack(recordBuffer, FCursor.FRecordSize);
  request.PackBool(isCaseInsensitive);
  request.PackUInt16(lastPartialLength);
  request.PackBool(newRecordBuffer != nullptr);
  request.Exchange([this] { Receive(); });
  TRemoteReply reply(request.Channel());
  return UnpackFoundRecord(reply, newRecordBuffer);
}

void TRemoteCursor::SetRange(bool keysProvided, const uint8_t* beginBuffer, int32_t beginFieldCount,
                             const uint8_t* endBuffer, int32_t endFieldCount) {
  TRemoteRequest request = Request(REQUEST_SETRANGE);
  PackPositionBlock(request);
  // A key of the range, copied or built; a missing one travels empty.
  const auto packKey = [&](const uint8_t* source) {
    TKeyBuffer key{};
    if (!source) {
      request.Channel().Pack(key.data(), 0);
      return;
    }
    if (keysProvided) {
      std::memcpy(key.data(), source, FCursor.FKeySize);
    } else {
      FCursor.GetKeyValues(source, key.data());
    }
    request.Channel().Pack(key.data(), FCursor.FKeySize);
  };
  packKey(beginBuffer);
  request.PackInt32(beginFieldCount);
  packKey(endBuffer);
  request.PackInt32(endFieldCount);
  request.Exchange([this] { Receive(); });
  TRemoteReply reply(request.Channel());
  UnpackCursorInfo(reply);
  FCursor.FRangeInEffect = true;
}

void TRemoteCursor::ResetRange() {
  TRemoteRequest request = Request(REQUEST_RESETRANGE);
  PackPositionBlock(request);
  request.Exchange([this] { Receive(); });
  TRemoteReply reply(request.Channel());
  const TCursorState state = ReadCursorInfo(reply);
  FCursor.CancelRange();
  TakeCursorInfo(state);
}

}  // namespace norvik

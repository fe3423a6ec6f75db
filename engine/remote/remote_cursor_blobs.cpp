// TRemoteCursor's BLOBs. An open BLOB of a remote cursor is a whole copy of the value in one of
// the cursor's BLOB buffers; the server keeps the twin buffer open, whose handle is the copy's
// FRemoteID. Reads, writes, truncation and sizes work on the copy alone (the server's requests
// 670-700 are never needed); a record write carries the changed copies its record refers to,
// and a clone brings copies of the cloned record's values.
//
//   request 640 open BLOB      cursor ID (4), field number (2), record (record size), mode (1),
//                              physical fields (1)
//                              -> record (its field holding the server's handle negated),
//                                 size (4), the value (size bytes)
//   request 650 free BLOB      cursor ID (4), field number (2), record, physical fields (1)
//                              -> nothing
//   request 660 free all BLOBs cursor ID (4), force (1) -> nothing
//
// BLOBs of a record write (270, 280), after the other values: a count (4), then per buffer the
// server's handle (4), the engine-opened flag (1), the size (4) and, when above 0, the bytes.
// BLOBs of a clone's reply (240), after the record: per buffer of the server's cursor its size
// (4) and, when above 0, its bytes; the clone's copies come last, in the order of their fields.
//
// The record sent with these requests names each open BLOB by the server's handle: the
// cursor's handles mean nothing there. A size from the server must match the bytes that came
// with it, and a handle the server gives must be a handle (NORVIK_UNCOMPRESS).

#include <climits>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/library/engine_errors.h"
#include "engine/library/native_types.h"
#include "engine/library/stored_bytes.h"
#include "engine/remote/remote_cursor.h"
#include "engine/storage/blob_buffer.h"
#include "engine/storage/remote_reply.h"

namespace norvik {

namespace {

// The 4 value bytes follow the has-value byte; the signature follows them.
constexpr int BLOB_VALUE_OFFSET = 1;
constexpr int BLOB_SIGNATURE_OFFSET = 1 + 4;

int32_t FieldValue(const TFieldDefinition& field, const uint8_t* record) {
  return GetInt32(record + field.Offset + BLOB_VALUE_OFFSET);
}

// The field refers to an open buffer by the buffer's handle negated; the has-value byte tells
// whether the value is empty.
void StoreHandle(const TFieldDefinition& field, uint8_t* record, uint32_t handle, int32_t size) {
  PutInt32(record + field.Offset + BLOB_VALUE_OFFSET, -static_cast<int32_t>(handle));
  record[field.Offset] = size > 0 ? 1 : 0;
}

// The server's handle that a field holds negated; 0 when it holds none.
int32_t ServerHandle(const TFieldDefinition& field, const uint8_t* record) {
  const int64_t handle = -int64_t{FieldValue(field, record)};
  return handle > 0 && handle <= INT32_MAX ? static_cast<int32_t>(handle) : 0;
}

bool RefersTo(const TBlobBuffer& buffer, const uint8_t* record) {
  return buffer.FFieldDefinition &&
         FieldValue(*buffer.FFieldDefinition, record) == -static_cast<int32_t>(buffer.Handle());
}

}  // namespace

std::vector<uint8_t> TRemoteCursor::ServerRecord(const uint8_t* recordBuffer) const {
  std::vector<uint8_t> record(recordBuffer, recordBuffer + FCursor.FRecordSize);
  for (const auto& buffer : FCursor.FBlobBuffers) {
    if (buffer->FRemoteID <= 0 || !RefersTo(*buffer, recordBuffer)) continue;
    PutInt32(record.data() + buffer->FFieldDefinition->Offset + BLOB_VALUE_OFFSET,
             -buffer->FRemoteID);
  }
  return record;
}

int32_t TRemoteCursor::OpenBlob(uint16_t fieldNum, const TFieldDefinition& field,
                                uint8_t* recordBuffer, uint8_t mode, bool usePhysicalFields,
                                bool systemBlob) {
  const int32_t size = FCursor.FRecordSize;
  std::vector<uint8_t> record = ServerRecord(recordBuffer);
  TLocalReply values;
  {
    TRemoteRequest request = Request(REQUEST_OPENBLOB);
    request.PackInt32(FCursor.FRemoteID);
    request.PackUInt16(fieldNum);
    request.Channel().Pack(record.data(), size);
    request.PackUInt8(mode);
    request.PackBool(usePhysicalFields);
    request.Exchange([this] { Receive(); });
    values.Save(request.Channel());
  }
  TRemoteReply reply(values);
  reply.UnpackExactly(record.data(), size);
  const int32_t remoteID = ServerHandle(field, record.data());
  const int32_t valueSize = reply.UnpackInt32();
  // Nothing is allocated for more bytes than came.
  if (remoteID <= 0 || valueSize < 0 || valueSize > values.Remaining()) {
    RaiseError(NORVIK_UNCOMPRESS, FCursor.Names());
  }
  auto buffer = std::make_unique<TBlobBuffer>(&FCursor);
  buffer->SetSize(valueSize);
  reply.UnpackExactly(buffer->GetBuffer(), valueSize);
  buffer->FIsDirty = false;
  buffer->FFieldDefinition = &field;
  buffer->FBlockNumber = FieldValue(field, recordBuffer);
  buffer->FRecordNumber = TDataCursor::GetRecordNo(recordBuffer);
  buffer->FOpenMode = mode;
  buffer->FEngineAllocated = systemBlob;
  buffer->FSignature = GetInt32(recordBuffer + field.Offset + BLOB_SIGNATURE_OFFSET);
  buffer->FRemoteID = remoteID;
  buffer->IncUseCount();
  FCursor.FBlobBuffers.push_back(std::move(buffer));
  const TBlobBuffer& opened = *FCursor.FBlobBuffers.back();
  StoreHandle(field, recordBuffer, opened.Handle(), valueSize);
  return valueSize;
}

void TRemoteCursor::FreeBlob(const TBlobBuffer& buffer, const uint8_t* recordBuffer) {
  if (buffer.FRemoteID <= 0 || !buffer.FFieldDefinition) return;
  const TFieldDefinition& field = *buffer.FFieldDefinition;
  std::vector<uint8_t> record(recordBuffer, recordBuffer + FCursor.FRecordSize);
  PutInt32(record.data() + field.Offset + BLOB_VALUE_OFFSET, -buffer.FRemoteID);
  TRemoteRequest request = Request(REQUEST_FREEBLOB);
  request.PackInt32(FCursor.FRemoteID);
  // The buffer's own field: physical numbering names it whatever the caller used.
  request.PackUInt16(field.FieldNum);
  request.Channel().Pack(record.data(), FCursor.FRecordSize);
  request.PackBool(true);
  request.Exchange([this] { Receive(); });
}

void TRemoteCursor::FreeAllBlobs(bool forceFree) {
  TRemoteRequest request = Request(REQUEST_FREEALLBLOBS);
  request.PackInt32(FCursor.FRemoteID);
  request.PackBool(forceFree);
  request.Exchange([this] { Receive(); });
}

std::vector<TBlobBuffer*> TRemoteCursor::PackRecordBlobs(TRemoteRequest& request,
                                                         const uint8_t* recordBuffer) {
  // As a local write, only the changed values that the record refers to are written with it:
  // a value opened for another record stays out of this one.
  std::vector<TBlobBuffer*> changed;
  for (const auto& buffer : FCursor.FBlobBuffers) {
    if (!buffer->FIsDirty || buffer->FOpenMode == BLOB_OPENCOPY || buffer->FRemoteID <= 0 ||
        !RefersTo(*buffer, recordBuffer)) {
      continue;
    }
    changed.push_back(buffer.get());
  }
  request.PackInt32(static_cast<int32_t>(changed.size()));
  for (const TBlobBuffer* buffer : changed) {
    request.PackInt32(buffer->FRemoteID);
    request.PackBool(buffer->FEngineAllocated);
    request.PackInt32(buffer->GetSize());
    if (buffer->GetSize() > 0) request.Channel().Pack(buffer->GetBuffer(), buffer->GetSize());
  }
  return changed;
}

void TRemoteCursor::CommitRecordBlobs(const std::vector<TBlobBuffer*>& written) {
  for (TBlobBuffer* buffer : written) buffer->FIsDirty = false;
  // The server's write freed the BLOBs the engine opened (a clone's copies among them): so
  // does the cursor, without asking.
  FCursor.FreeAllBlobs(false, true);
}

void TRemoteCursor::TakeClonedBlobs(TLocalReply& buffers, uint8_t* recordBuffer) {
  std::vector<TByteBuffer> values;
  while (buffers.Remaining() > 0) {
    TRemoteReply reply(buffers);
    const int32_t size = reply.UnpackInt32();
    if (size < 0 || size > buffers.Remaining()) RaiseError(NORVIK_UNCOMPRESS, FCursor.Names());
    TByteBuffer& value = values.emplace_back(static_cast<size_t>(size));
    if (size > 0) reply.UnpackExactly(value.data(), size);
  }
  std::vector<const TFieldDefinition*> fields;
  for (const TFieldDefinition& field : FCursor.FFieldDefinitions) {
    if (field.DataType == TYPE_BLOB && recordBuffer[field.Offset] == 1 &&
        FieldValue(field, recordBuffer) < 0) {
      if (ServerHandle(field, recordBuffer) == 0) RaiseError(NORVIK_UNCOMPRESS, FCursor.Names());
      fields.push_back(&field);
    }
  }
  if (fields.size() > values.size()) RaiseError(NORVIK_UNCOMPRESS, FCursor.Names());
  if (FCursor.FBlobBuffers.size() + fields.size() > MAX_OPEN_BLOBS) {
    RaiseError(NORVIK_OPENBLOBLIMIT, FCursor.Names());
  }
  const size_t first = values.size() - fields.size();
  for (size_t i = 0; i < fields.size(); ++i) {
    const TFieldDefinition& field = *fields[i];
    auto buffer = std::make_unique<TBlobBuffer>(&FCursor);
    buffer->FBuffer = std::move(values[first + i]);
    buffer->FFieldDefinition = &field;
    buffer->FRecordNumber = TDataCursor::GetRecordNo(recordBuffer);
    buffer->FOpenMode = BLOB_OPENREADWRITE;
    buffer->FEngineAllocated = true;
    buffer->FSignature = GetInt32(recordBuffer + field.Offset + BLOB_SIGNATURE_OFFSET);
    buffer->FRemoteID = ServerHandle(field, recordBuffer);
    buffer->IncUseCount();
    StoreHandle(field, recordBuffer, buffer->Handle(), buffer->GetSize());
    FCursor.FBlobBuffers.push_back(std::move(buffer));
  }
}

}  // namespace norvik

// BLOB handles and the bytes of an open BLOB.
//
// An open BLOB is a whole value in one of the cursor's BLOB buffers; its field in the caller's
// record buffer holds the negated handle of that buffer until it is freed. Reading, writing,
// truncating and sizing work on the buffer alone: the value reaches its chain of blocks when
// its record is posted (data_cursor_blobs_post.cpp). Offsets and lengths may come from a
// remote client and are checked before any byte is touched.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "engine/cursor/data_cursor.h"
#include "engine/library/native_types.h"
#include "engine/library/stored_bytes.h"

namespace norvik {

namespace {

// The 4 value bytes follow the has-value byte; the signature follows them.
constexpr int BLOB_VALUE_OFFSET = 1;

}  // namespace

const TFieldDefinition& TDataCursor::BlobField(uint16_t fieldNum, bool usePhysicalFields) {
  const TFieldDefinition* field =
      usePhysicalFields ? GetPhysicalFieldDefinition(fieldNum) : GetFieldDefinition(fieldNum);
  if (!field) RaiseFieldError(NORVIK_OUTOFRANGE, std::to_string(fieldNum));
  if (field->DataType != TYPE_BLOB) RaiseFieldError(NORVIK_NOTABLOB, field->FieldName);
  return *field;
}

std::vector<const TFieldDefinition*> TDataCursor::BlobFields(bool usePhysicalFields) {
  std::vector<const TFieldDefinition*> fields;
  if (!usePhysicalFields) {
    for (const TFieldDefinition& field : FFieldDefinitions) {
      if (field.DataType == TYPE_BLOB) fields.push_back(&field);
    }
    return fields;
  }
  for (int32_t pos = 1; pos <= GetPhysicalFieldCount(); ++pos) {
    const TFieldDefinition* field = GetPhysicalFieldDefinitionByPos(pos);
    if (field && field->DataType == TYPE_BLOB) fields.push_back(field);
  }
  return fields;
}

// --- Handles -------------------------------------------------------------------------------------

bool TDataCursor::ValidBlobBufferHandle(int64_t blobHandle, int32_t& blobBufferPos) const {
  blobBufferPos = -1;
  if (blobHandle <= 0) return false;
  for (size_t pos = 0; pos < FBlobBuffers.size(); ++pos) {
    if (FBlobBuffers[pos]->Handle() == blobHandle) {
      blobBufferPos = static_cast<int32_t>(pos);
      return true;
    }
  }
  return false;
}

int32_t TDataCursor::FieldBlobBufferPos(const TFieldDefinition& field,
                                        const uint8_t* recordBuffer) const {
  int32_t pos = -1;
  const int64_t handle = -int64_t{GetInt32(recordBuffer + field.Offset + BLOB_VALUE_OFFSET)};
  if (!ValidBlobBufferHandle(handle, pos)) return -1;
  // A handle moved into another field (a record buffer from outside) is not that field's.
  const TFieldDefinition* owner = FBlobBuffers[pos]->FFieldDefinition;
  return owner && owner->Offset == field.Offset ? pos : -1;
}

bool TDataCursor::ValidBlobHandle(uint16_t fieldNum, const uint8_t* recordBuffer,
                                  bool usePhysicalFields) {
  return FieldBlobBufferPos(BlobField(fieldNum, usePhysicalFields), recordBuffer) >= 0;
}

void TDataCursor::VerifyBlobHandle(int32_t& blobHandle, int32_t& blobBufferPos) const {
  const int64_t handle = -int64_t{blobHandle};
  if (!ValidBlobBufferHandle(handle, blobBufferPos)) RaiseCursorError(NORVIK_INVALIDBLOBHANDLE);
  blobHandle = static_cast<int32_t>(handle);
}

TBlobBuffer& TDataCursor::VerifiedBlobBuffer(const TFieldDefinition& field,
                                             const uint8_t* recordBuffer, int32_t& blobBufferPos) {
  blobBufferPos = FieldBlobBufferPos(field, recordBuffer);
  if (blobBufferPos < 0) RaiseCursorError(NORVIK_INVALIDBLOBHANDLE);
  return *FBlobBuffers[blobBufferPos];
}

void TDataCursor::StoreBlobHandle(const TFieldDefinition& field, uint8_t* recordBuffer,
                                  const TBlobBuffer& buffer) {
  uint8_t value[4];
  PutInt32(value, -static_cast<int32_t>(buffer.Handle()));
  const bool empty = buffer.GetSize() == 0;
  InternalPutField(field, recordBuffer, value, false, empty);
  // An emptied value is null, whatever the field said before.
  if (empty) recordBuffer[field.Offset] = 0;
}

// --- Bytes of an open BLOB -----------------------------------------------------------------------

void TDataCursor::GetBlob(uint16_t fieldNum, const uint8_t* recordBuffer, int32_t offset,
                          void* buffer, int32_t readBytes, int32_t& actualBytes,
                          bool usePhysicalFields) {
  actualBytes = 0;
  int32_t pos = -1;
  const TBlobBuffer& blob =
      VerifiedBlobBuffer(BlobField(fieldNum, usePhysicalFields), recordBuffer, pos);
  if (offset < 0) RaiseCursorError(NORVIK_INVALIDBLOBOFFSET);
  if (readBytes < 0) RaiseCursorError(NORVIK_INVALIDBLOBLEN);
  const int32_t size = blob.GetSize();
  if (offset >= size) return;
  actualBytes = static_cast<int32_t>(std::min<int64_t>(readBytes, size - offset));
  if (actualBytes > 0) std::memcpy(buffer, blob.GetBuffer() + offset, actualBytes);
}

void TDataCursor::PutBlob(uint16_t fieldNum, uint8_t* recordBuffer, int32_t offset,
                          const void* buffer, int32_t writeBytes, bool usePhysicalFields) {
  const TFieldDefinition& field = BlobField(fieldNum, usePhysicalFields);
  int32_t pos = -1;
  TBlobBuffer& blob = VerifiedBlobBuffer(field, recordBuffer, pos);
  if (blob.FOpenMode != BLOB_OPENREADWRITE) return;
  if (offset < 0) RaiseCursorError(NORVIK_INVALIDBLOBOFFSET);
  if (writeBytes < 0 || int64_t{offset} + writeBytes > INT32_MAX) {
    RaiseCursorError(NORVIK_INVALIDBLOBLEN);
  }
  blob.FIsDirty = true;
  if (offset + writeBytes > blob.GetSize()) blob.SetSize(offset + writeBytes);
  if (writeBytes > 0) std::memcpy(blob.GetBuffer() + offset, buffer, writeBytes);
  StoreBlobHandle(field, recordBuffer, blob);
}

void TDataCursor::TruncateBlob(uint16_t fieldNum, uint8_t* recordBuffer, int32_t newBytes,
                               bool usePhysicalFields) {
  const TFieldDefinition& field = BlobField(fieldNum, usePhysicalFields);
  int32_t pos = -1;
  TBlobBuffer& blob = VerifiedBlobBuffer(field, recordBuffer, pos);
  if (blob.FOpenMode != BLOB_OPENREADWRITE) return;
  if (newBytes < 0) RaiseCursorError(NORVIK_INVALIDBLOBLEN);
  blob.FIsDirty = true;
  blob.SetSize(newBytes);
  StoreBlobHandle(field, recordBuffer, blob);
}

void TDataCursor::GetBlobSize(uint16_t fieldNum, const uint8_t* recordBuffer, int32_t& size,
                              bool usePhysicalFields) {
  int32_t pos = -1;
  size = VerifiedBlobBuffer(BlobField(fieldNum, usePhysicalFields), recordBuffer, pos).GetSize();
}

}  // namespace norvik

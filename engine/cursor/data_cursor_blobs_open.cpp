// Opening, reading and freeing BLOBs.
//
// An open loads the field's whole value from its chain of blocks into a new BLOB buffer of the
// cursor (at most MAX_OPEN_BLOBS of them) and puts the buffer's negated handle into the field.
// The first block carries the signature of the value it belongs to: when it differs from the
// record buffer's, another writer has rewritten the value since the record was read, and the
// open takes the field again from the stored record and reads once more. Everything read
// from the BLOB file is checked by the chain walk (blob_chain.h).
//
// A remote cursor's open asks the server, which sends the whole value into the new buffer
// (the remote layer makes it); its frees free the server's twin too.

#include <cstdint>
#include <exception>
#include <memory>
#include <vector>

#include "engine/cursor/data_cursor.h"
#include "engine/library/stored_bytes.h"
#include "engine/storage/blob_chain.h"
#include "engine/storage/record_layout.h"

namespace norvik {

namespace {

constexpr int BLOB_VALUE_OFFSET = 1;
constexpr int BLOB_SIGNATURE_OFFSET = 1 + 4;

}  // namespace

void TDataCursor::OpenBlob(uint16_t fieldNum, uint8_t* recordBuffer, uint8_t mode,
                           bool usePhysicalFields, bool systemBlob, int32_t& newSize,
                           bool noRemoteCall) {
  newSize = 0;
  if (GetIsRemote()) {
    const TFieldDefinition& field = BlobField(fieldNum, usePhysicalFields);
    // A handle open here is taken again without asking (or refused as for a local cursor).
    if (GetInt32(recordBuffer + field.Offset + BLOB_VALUE_OFFSET) < 0) {
      newSize = InternalOpenBlob(field, recordBuffer, mode, systemBlob);
      return;
    }
    if (noRemoteCall) RaiseLocalOnly("Opening a BLOB without asking the server");
    if (FBlobBuffers.size() >= MAX_OPEN_BLOBS) RaiseCursorError(NORVIK_OPENBLOBLIMIT);
    newSize = Remote().OpenBlob(fieldNum, field, recordBuffer, mode, usePhysicalFields, systemBlob);
    return;
  }
  TCursorReadScope operation(*this);
  newSize =
      InternalOpenBlob(BlobField(fieldNum, usePhysicalFields), recordBuffer, mode, systemBlob);
}

int32_t TDataCursor::InternalOpenBlob(const TFieldDefinition& field, uint8_t* recordBuffer,
                                      uint8_t mode, bool systemBlob) {
  const int32_t value = GetInt32(recordBuffer + field.Offset + BLOB_VALUE_OFFSET);
  if (value < 0) {
    const int32_t pos = FieldBlobBufferPos(field, recordBuffer);
    if (pos < 0) RaiseCursorError(NORVIK_INVALIDBLOBOFFSET);
    TBlobBuffer& open = *FBlobBuffers[pos];
    // A caller that opens an engine-opened value for writing takes the engine's use over.
    if (mode == BLOB_OPENREADWRITE && open.FEngineAllocated && !systemBlob) {
      open.FEngineAllocated = false;
    } else {
      open.IncUseCount();
    }
    return open.GetSize();
  }
  if (FBlobBuffers.size() >= MAX_OPEN_BLOBS) RaiseCursorError(NORVIK_OPENBLOBLIMIT);
  auto buffer = std::make_unique<TBlobBuffer>(this);
  buffer->FFieldDefinition = &field;
  buffer->FBlockNumber = value;
  buffer->FRecordNumber = GetRecordNo(recordBuffer);
  buffer->FOpenMode = mode;
  buffer->FEngineAllocated = systemBlob;
  buffer->FSignature = GetInt32(recordBuffer + field.Offset + BLOB_SIGNATURE_OFFSET);
  // A null field has no value, whatever its chain still holds (a value truncated to nothing,
  // or a field made null without opening it): the chain is kept only for the next write.
  const bool null = recordBuffer[field.Offset] == 0;
  if (!null && !ReadBlob(*buffer)) {
    RereadBlobField(field, recordBuffer, *buffer);
    if (!ReadBlob(*buffer)) RaiseCursorError(NORVIK_MEMOCORRUPT);
  }
  buffer->IncUseCount();
  FBlobBuffers.push_back(std::move(buffer));
  const TBlobBuffer& opened = *FBlobBuffers.back();
  StoreBlobHandle(field, recordBuffer, opened);
  return opened.GetSize();
}

void TDataCursor::CloneBlobValue(const TFieldDefinition& field, const uint8_t* source,
                                 uint8_t* dest) {
  // The source value is read through a copy of its record buffer, which the open marks.
  std::vector<uint8_t> sourceRecord(source, source + FRecordSize);
  InternalOpenBlob(field, sourceRecord.data(), BLOB_OPENREADONLY, true);
  struct TCloseSource {
    TDataCursor& Cursor;
    const TFieldDefinition& Field;
    uint8_t* Record;
    ~TCloseSource() {
      const int32_t pos = Cursor.FieldBlobBufferPos(Field, Record);
      if (pos >= 0) Cursor.ReleaseBlobUse(Field, Record, pos);
    }
  } closeSource{*this, field, sourceRecord.data()};
  int32_t pos = -1;
  const TBlobBuffer& value = VerifiedBlobBuffer(field, sourceRecord.data(), pos);
  if (value.GetSize() == 0) return;
  InternalOpenBlob(field, dest, BLOB_OPENREADWRITE, true);
  TBlobBuffer& copy = VerifiedBlobBuffer(field, dest, pos);
  copy.FBuffer = value.FBuffer;
  copy.FIsDirty = true;
  StoreBlobHandle(field, dest, copy);
}

bool TDataCursor::ReadBlob(TBlobBuffer& buffer) {
  for (;;) {
    switch (ReadBlobChain(FDataTable->GetBlobFile(), this, buffer)) {
      case TBlobReadResult::Read:
        return true;
      case TBlobReadResult::TableChanged:
        // The read dropped the stale blocks: the chain is walked again from fresh ones.
        continue;
      case TBlobReadResult::SignatureChanged:
        // Another process may have written since the blocks were cached: taking the read lock
        // drops them when it did, so that the record is read again as stored.
        InternalReadLockTable();
        return false;
    }
  }
}

void TDataCursor::RereadBlobField(const TFieldDefinition& field, uint8_t* recordBuffer,
                                  TBlobBuffer& buffer) {
  const int32_t recordNumber = buffer.FRecordNumber;
  if (recordNumber < 1 || recordNumber > GetPhysicalRecordsUsed()) {
    RaiseCursorError(NORVIK_KEYORRECDELETED);
  }
  THeldRecord stored;
  while (!GetRecord(recordNumber, false, READ_CURRENT, stored, false)) {
  }
  if (stored->GetStatus() == RECORD_DELETED || stored->GetID() != GetRecordID(recordBuffer)) {
    RaiseCursorError(NORVIK_KEYORRECDELETED);
  }
  const uint8_t* storedField = stored->GetBuffer() + field.Offset;
  const int32_t blockNumber = GetInt32(storedField + BLOB_VALUE_OFFSET);
  const int32_t signature = GetInt32(storedField + BLOB_SIGNATURE_OFFSET);
  PutInt32(recordBuffer + field.Offset + BLOB_VALUE_OFFSET, blockNumber);
  PutInt32(recordBuffer + field.Offset + BLOB_SIGNATURE_OFFSET, signature);
  buffer.FBlockNumber = blockNumber;
  buffer.FSignature = signature;
}

void TDataCursor::FreeBlob(uint16_t fieldNum, uint8_t* recordBuffer, bool usePhysicalFields,
                           bool systemBlob) {
  const TFieldDefinition& field = BlobField(fieldNum, usePhysicalFields);
  int32_t pos = -1;
  VerifiedBlobBuffer(field, recordBuffer, pos);
  ReleaseBlobUse(field, recordBuffer, pos);
}

void TDataCursor::ReleaseBlobUse(const TFieldDefinition& field, uint8_t* recordBuffer,
                                 int32_t blobBufferPos) {
  TBlobBuffer& buffer = *FBlobBuffers[blobBufferPos];
  buffer.DecUseCount();
  if (buffer.FUseCount > 0) return;
  // A remote cursor's copy goes whatever the server answers; so does the server's twin.
  std::exception_ptr remoteFailure;
  if (buffer.FRemoteID > 0 && GetIsRemote()) {
    try {
      Remote().FreeBlob(buffer, recordBuffer);
    } catch (...) {
      remoteFailure = std::current_exception();
    }
  }
  // The block number and signature of the value as last read or posted; the has-value byte
  // stays as the open left it.
  uint8_t* value = recordBuffer + field.Offset;
  PutInt32(value + BLOB_VALUE_OFFSET, buffer.FBlockNumber);
  PutInt32(value + BLOB_SIGNATURE_OFFSET, buffer.FSignature);
  FBlobBuffers.erase(FBlobBuffers.begin() + blobBufferPos);
  if (remoteFailure) std::rethrow_exception(remoteFailure);
}

void TDataCursor::FreeAllBlobs(bool forceFree, bool noRemoteCall) {
  std::exception_ptr remoteFailure;
  if (!noRemoteCall && GetIsRemote()) {
    try {
      Remote().FreeAllBlobs(forceFree);
    } catch (...) {
      remoteFailure = std::current_exception();
    }
  }
  for (size_t pos = FBlobBuffers.size(); pos-- > 0;) {
    if (forceFree || FBlobBuffers[pos]->FEngineAllocated) {
      FBlobBuffers.erase(FBlobBuffers.begin() + static_cast<std::ptrdiff_t>(pos));
    }
  }
  if (remoteFailure) std::rethrow_exception(remoteFailure);
}

}  // namespace norvik

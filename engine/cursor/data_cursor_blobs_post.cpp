// The BLOBs of a record being written, deleted or abandoned, and the copies of an old record's
// BLOBs.
//
// A record's BLOB field that holds the handle of a buffer (not a copy) is written with the
// record: a changed value gets the table's next BLOB signature, its chain is rewritten in
// place (taking free blocks only beyond its end), and the field of the stored image gets the
// chain's first block. A chain belongs to its record slot for good: a deleted record leaves
// its emptied chains in the freed slot and the next record put there reuses them, so chains
// are never shared and never returned to the free list. Block numbers read from stored
// records are checked: one that names no block of the file counts as none.

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/cursor/data_cursor.h"
#include "engine/library/stored_bytes.h"
#include "engine/storage/blob_chain.h"

namespace norvik {

namespace {

constexpr int BLOB_VALUE_OFFSET = 1;
constexpr int BLOB_SIGNATURE_OFFSET = 1 + 4;

int32_t FieldBlock(const TFieldDefinition& field, const uint8_t* recordBuffer) {
  return GetInt32(recordBuffer + field.Offset + BLOB_VALUE_OFFSET);
}

int32_t FieldSignature(const TFieldDefinition& field, const uint8_t* recordBuffer) {
  return GetInt32(recordBuffer + field.Offset + BLOB_SIGNATURE_OFFSET);
}

void PutFieldBlock(const TFieldDefinition& field, uint8_t* recordBuffer, int32_t block) {
  PutInt32(recordBuffer + field.Offset + BLOB_VALUE_OFFSET, block);
}

void PutFieldSignature(const TFieldDefinition& field, uint8_t* recordBuffer, int32_t signature) {
  PutInt32(recordBuffer + field.Offset + BLOB_SIGNATURE_OFFSET, signature);
}

}  // namespace

TBlobBuffer* TDataCursor::PostedBlobBuffer(const TFieldDefinition& field,
                                           const uint8_t* recordBuffer) {
  const int32_t pos = FieldBlobBufferPos(field, recordBuffer);
  if (pos < 0) return nullptr;
  TBlobBuffer* buffer = FBlobBuffers[pos].get();
  return buffer->FOpenMode == BLOB_OPENCOPY ? nullptr : buffer;
}

void TDataCursor::UpdateBlobBlocks(uint8_t* recordBuffer, bool reuseBlockNumbers,
                                   bool usePhysicalFields) {
  for (const TFieldDefinition* field : BlobFields(usePhysicalFields)) {
    TBlobBuffer* buffer = PostedBlobBuffer(*field, recordBuffer);
    if (!buffer) continue;
    if (!reuseBlockNumbers || buffer->FBlockNumber != 0) {
      PutFieldBlock(*field, recordBuffer, buffer->FBlockNumber);
      // A value without a chain (a null BLOB opened for reading) stays null.
      if (buffer->FBlockNumber != 0) recordBuffer[field->Offset] = 1;
    } else {
      buffer->FBlockNumber = FieldBlock(*field, recordBuffer);
    }
  }
}

// --- Writing a record's BLOBs --------------------------------------------------------------------

void TDataCursor::CarryBlobBlocks(const uint8_t* previous, uint8_t* image, int32_t recordNumber,
                                  bool newRecord) {
  for (const TFieldDefinition* field : BlobFields(true)) {
    int32_t block = FieldBlock(*field, previous);
    if (block < 0 || block > GetPhysicalBlocksUsed()) block = 0;
    const int32_t signature = FieldSignature(*field, previous);
    PutFieldSignature(*field, image, signature);
    if (TBlobBuffer* buffer = PostedBlobBuffer(*field, image)) {
      buffer->FRecordNumber = recordNumber;
      if (buffer->FBlockNumber != block) {
        buffer->FBlockNumber = block;
        buffer->FIsDirty = true;
      }
      continue;
    }
    PutFieldBlock(*field, image, block);
    // A new record has a BLOB value only where one was written.
    if (newRecord) image[field->Offset] = 0;
  }
}

bool TDataCursor::PostBlobValues(uint8_t* image) {
  const std::vector<const TFieldDefinition*> fields = BlobFields(true);
  // Each changed buffer gets the table's next BLOB signature, also in its field.
  for (const TFieldDefinition* field : fields) {
    TBlobBuffer* buffer = PostedBlobBuffer(*field, image);
    if (!buffer || !buffer->FIsDirty) continue;
    buffer->FSignature = GetNextBlobSignature();
    PutFieldSignature(*field, image, buffer->FSignature);
  }
  // The changed buffers go to their chains. This is the local write; a remote cursor sends the
  // changed values with its record.
  bool written = false;
  for (const TFieldDefinition* field : fields) {
    TBlobBuffer* buffer = PostedBlobBuffer(*field, image);
    if (!buffer || !buffer->FIsDirty) continue;
    if (buffer->GetSize() > 0) {
      WriteBlob(*buffer);
    } else {
      RemoveBlob(*buffer);
    }
    written = true;
  }
  // Each field holding a buffer's handle gets the buffer's first block number back, marked as
  // having a value when the value is not empty.
  for (const TFieldDefinition* field : fields) {
    const TBlobBuffer* buffer = PostedBlobBuffer(*field, image);
    if (!buffer) continue;
    PutFieldBlock(*field, image, buffer->FBlockNumber);
    image[field->Offset] = buffer->GetSize() > 0 ? 1 : 0;
  }
  return written;
}

void TDataCursor::WriteBlob(TBlobBuffer& buffer) {
  // The write lock keeps other writers out: a read that still reports their change would
  // leave the chain half written, so the write fails instead (and is taken back).
  if (!WriteBlobChain(FDataTable->GetBlobFile(), this, buffer)) {
    RaiseCursorError(NORVIK_MEMOCORRUPT);
  }
}

void TDataCursor::RemoveBlob(TBlobBuffer& buffer) {
  if (!RemoveBlobChain(FDataTable->GetBlobFile(), this, buffer)) {
    RaiseCursorError(NORVIK_MEMOCORRUPT);
  }
}

// --- Deleting and abandoning ---------------------------------------------------------------------

void TDataCursor::DeleteAllBlobs(uint8_t* recordBuffer) {
  for (const TFieldDefinition* field : BlobFields(true)) {
    const int32_t block = FieldBlock(*field, recordBuffer);
    if (block == 0) continue;
    // The value is emptied without being read; its first block must still be this record's,
    // else the chain is someone else's (a damaged file) and the freed record lets go of it.
    bool own = block > 0 && block <= GetPhysicalBlocksUsed();
    if (own) {
      THeldBlock first;
      while (!GetBlock(block, false, first, 1)) {
      }
      own = first->GetSignature() == FieldSignature(*field, recordBuffer);
    }
    if (!own) {
      PutFieldBlock(*field, recordBuffer, 0);
      recordBuffer[field->Offset] = 0;
      continue;
    }
    if (FBlobBuffers.size() >= MAX_OPEN_BLOBS) RaiseCursorError(NORVIK_OPENBLOBLIMIT);
    auto buffer = std::make_unique<TBlobBuffer>(this);
    buffer->FFieldDefinition = field;
    buffer->FBlockNumber = block;
    buffer->FRecordNumber = GetRecordNo(recordBuffer);
    buffer->FOpenMode = BLOB_OPENREADWRITE;
    buffer->FEngineAllocated = true;
    buffer->FSignature = FieldSignature(*field, recordBuffer);
    buffer->FIsDirty = true;
    buffer->IncUseCount();
    FBlobBuffers.push_back(std::move(buffer));
    StoreBlobHandle(*field, recordBuffer, *FBlobBuffers.back());
  }
}

void TDataCursor::CancelAllBlobs(uint8_t* recordBuffer) {
  for (const TFieldDefinition* field : BlobFields(false)) {
    if (recordBuffer[field->Offset] != 1) continue;
    const int32_t pos = FieldBlobBufferPos(*field, recordBuffer);
    if (pos < 0) continue;
    const TBlobBuffer& buffer = *FBlobBuffers[pos];
    if (!buffer.FIsDirty || buffer.FEngineAllocated) ReleaseBlobUse(*field, recordBuffer, pos);
  }
}

// --- Copies of an old record's BLOBs -------------------------------------------------------------

void TDataCursor::CreateBlobCopies(uint8_t* recordBuffer, bool usePhysicalFields) {
  TCursorReadScope operation(*this);
  for (const TFieldDefinition* field : BlobFields(usePhysicalFields)) {
    InternalOpenBlob(*field, recordBuffer, BLOB_OPENCOPY, false);
  }
}

void TDataCursor::FreeBlobCopies(uint8_t* recordBuffer, bool usePhysicalFields) {
  for (const TFieldDefinition* blobField : BlobFields(usePhysicalFields)) {
    const TFieldDefinition& field = *blobField;
    const int32_t pos = FieldBlobBufferPos(field, recordBuffer);
    if (pos >= 0) ReleaseBlobUse(field, recordBuffer, pos);
  }
}

}  // namespace norvik

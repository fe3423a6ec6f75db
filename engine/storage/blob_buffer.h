// TBlobBuffer: one BLOB value held whole in memory for a cursor, between the open of a BLOB
// field and its free. It is a safe object, so that the handle a cursor keeps in the record's
// BLOB field can be checked. The field's compression level applies to the stored form only
// (blob_chain.h): the value in memory is always the plain bytes.
#pragma once

#include <cstdint>

#include "engine/library/field_definition.h"
#include "engine/library/memory_buffer.h"
#include "engine/library/safe_object.h"

namespace norvik {

class TCacheCursor;

inline constexpr uint8_t BLOB_OPENREADONLY = 1;
inline constexpr uint8_t BLOB_OPENREADWRITE = 2;
inline constexpr uint8_t BLOB_OPENCOPY = 3;  // a snapshot that is never written back
inline constexpr int MAX_OPEN_BLOBS = 128;   // open buffers of one cursor

class TBlobBuffer : public TSafeObject {
 public:
  explicit TBlobBuffer(TCacheCursor* dataCursor) : FDataCursor(dataCursor) {}

  // Resizes the value (growth zero-filled, 0 frees it); a new size makes it dirty.
  void SetSize(int32_t size);
  int32_t GetSize() const { return static_cast<int32_t>(FBuffer.size()); }
  uint8_t* GetBuffer() { return FBuffer.data(); }
  const uint8_t* GetBuffer() const { return FBuffer.data(); }
  int32_t GetOldSize() const { return static_cast<int32_t>(FOldBuffer.size()); }
  const uint8_t* GetOldBuffer() const { return FOldBuffer.data(); }

  void IncUseCount() { ++FUseCount; }
  void DecUseCount() {
    if (FUseCount > 0) --FUseCount;
  }
  // The saved copy becomes an exact copy of the value.
  void SaveBuffer() { FOldBuffer = FBuffer; }

  // The field stores its values compressed (a level above 0).
  bool Compresses() const { return FFieldDefinition && FFieldDefinition->Compression > 0; }
  // Turns the stored form just read into the value: decompresses it when the field compresses
  // and it is not empty (NORVIK_UNCOMPRESS for data that does not decompress).
  void Decompress();

  TCacheCursor* FDataCursor;
  bool FIsDirty = false;
  int32_t FSignature = 0;
  const TFieldDefinition* FFieldDefinition = nullptr;
  int32_t FBlockNumber = 0;
  int32_t FRecordNumber = 0;
  TByteBuffer FBuffer;
  TByteBuffer FOldBuffer;
  uint8_t FOpenMode = BLOB_OPENREADONLY;
  int32_t FUseCount = 0;
  bool FEngineAllocated = false;
  int32_t FRemoteID = 0;
};

}  // namespace norvik

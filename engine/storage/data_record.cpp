/*
 * Carries one record between a raw block and its buffer, through the owning table's Decrypt on the
 * way in and Encrypt on the way out, and gives access to the fields of the record header.
 */
#include "engine/storage/data_record.h"

#include <cstring>

#include "engine/storage/buffered_file_owner.h"
#include "engine/storage/data_file.h"
#include "engine/storage/record_layout.h"

namespace norvik {

TRecord::TRecord(TDataFile* dataFile) : TBuffer(dataFile) {}

TDataFile* TRecord::DataFile() const {
  return static_cast<TDataFile*>(FBufferedFile);
}

void TRecord::Read(const uint8_t* source) {
  // A buffer that is in use or holds unsaved changes keeps its contents, since copying from source
  // would overwrite them.
  if (FUseCount > 0 || FIsDirty || FReadFlag) {
    FReadFlag = false;
    return;
  }
  std::memcpy(FBuffer.data(), source, FSize);
  if (TBufferedFileOwner* owner = DataFile()->GetDataTable()) owner->Decrypt(FBuffer.data(), FSize);
  FIsDirty = false;
}

void TRecord::Write(uint8_t* target) {
  std::memcpy(target, FBuffer.data(), FSize);
  // Encrypts the copy in target, so the buffer itself stays readable.
  if (TBufferedFileOwner* owner = DataFile()->GetDataTable()) owner->Encrypt(target, FSize);
  FWriteFlag = false;
  FIsDirty = false;
}

uint8_t TRecord::GetStatus() const {
  return GetRecordStatus(FBuffer.data());
}

void TRecord::SetStatus(uint8_t status) {
  SetRecordStatus(FBuffer.data(), status);
  MarkChanged();
}

// The free-list link and the original number share one slot, so it counts as a link only while the
// record is deleted.
int32_t TRecord::GetNextFreeNumber() const {
  return GetStatus() == RECORD_DELETED ? GetRecordNextFreeNumber(FBuffer.data()) : 0;
}

void TRecord::SetNextFreeNumber(int32_t number) {
  SetRecordNextFreeNumber(FBuffer.data(), number);
  MarkChanged();
}

int32_t TRecord::GetOriginalNumber() const {
  return GetRecordNextFreeNumber(FBuffer.data());
}

void TRecord::SetOriginalNumber(int32_t number) {
  SetRecordNextFreeNumber(FBuffer.data(), number);
}

int32_t TRecord::GetID() const {
  return GetRecordID(FBuffer.data());
}

void TRecord::SetID(int32_t id) {
  SetRecordID(FBuffer.data(), id);
  MarkChanged();
}

TMD5Digest TRecord::GetHash() const {
  return GetRecordHash(FBuffer.data());
}

void TRecord::SetHash(const TMD5Digest& hash) {
  SetRecordHash(FBuffer.data(), hash);
  MarkChanged();
}

}  // namespace norvik

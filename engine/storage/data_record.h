// TRecord: one cached record of a data file (record_layout.h has the layout). Records are
// read from and written to the file image whole, each decrypted or encrypted by itself when
// the table is encrypted.
#pragma once

#include <cstdint>

#include "engine/storage/block_buffer.h"
#include "engine/storage/md5.h"

namespace norvik {

class TDataFile;

class TRecord : public TBuffer {
 public:
  explicit TRecord(TDataFile* dataFile);

  // Takes one record from the file image and decrypts it, unless the record is held, dirty
  // or has its read flag set (which only clears the flag).
  void Read(const uint8_t* source) override;
  // Puts the record into the file image, encrypted, and clears the write and dirty flags.
  void Write(uint8_t* target) override;
  int32_t FilledBytes() const override { return FSize; }

  uint8_t GetStatus() const;
  void SetStatus(uint8_t status);
  // The next free record of a free slot; 0 for a live record, whatever its bytes hold.
  int32_t GetNextFreeNumber() const;
  void SetNextFreeNumber(int32_t number);
  // The same four bytes, in a live record its own physical number; setting them does not
  // make the record dirty.
  int32_t GetOriginalNumber() const;
  void SetOriginalNumber(int32_t number);
  int32_t GetID() const;
  void SetID(int32_t id);
  TMD5Digest GetHash() const;
  void SetHash(const TMD5Digest& hash);

 private:
  TDataFile* DataFile() const;
};

}  // namespace norvik

// TBufferedFileOwner: what a table file's block cache needs of the table object that owns the
// file (its transaction state, its session's forced flushes, its names and its cipher). The
// table object implements it; the caches and the table files only call it.
#pragma once

#include <cstdint>
#include <string>

namespace norvik {

class TBufferedFile;
class TEngineFile;

class TBufferedFileOwner {
 public:
  virtual ~TBufferedFileOwner() = default;

  // A transaction of the table is open: nothing of it may reach the file before the commit.
  virtual bool GetInTransaction() const = 0;
  // One of the table's files has been written to since it was opened.
  virtual bool GetWrittenTo() const = 0;
  virtual void SetWrittenTo() = 0;
  // The session makes every flush reach the device.
  virtual bool GetForceBufferFlush() const = 0;
  // The table and database names used in error messages.
  virtual std::string GetProperTableName() const = 0;
  virtual std::string GetProperDataDirectoryName() const = 0;
  // Encrypt or decrypt a block in place with the table's password (nothing when the table is
  // not encrypted).
  virtual void Encrypt(void* buffer, int32_t size) = 0;
  virtual void Decrypt(void* buffer, int32_t size) = 0;
  // Whether Decrypt changes anything: false for a table that is not encrypted, whose blocks a
  // reader then takes as they were read.
  virtual bool GetDecrypts() const { return true; }
  // Inside a transaction, when the file's cache is full of changed blocks: writes the file's
  // changed, unheld blocks to disk ahead of the commit (the table's journal keeps what they
  // overwrite) so that they can leave the cache. False when it can't, and the cache grows.
  virtual bool WriteEarly(TBufferedFile&) { return false; }
  // The table journals its flushes: its files keep the stored bytes of the blocks they cache,
  // which the journal copies instead of reading them again.
  virtual bool GetKeepsStoredBytes() const { return false; }
  // A view of the stored bytes that every write of any of the table's files changes (the data
  // header's stamp and what follows it, as another process may have just written them), of
  // Length bytes; null when the file can't be viewed without a read (a file in memory, or one
  // whose open has not yet looked at its head often enough to be worth a view).
  virtual const uint8_t* ViewChangeMark(int32_t& length) {
    length = 0;
    return nullptr;
  }
  // The file whose mapped head ViewChangeMark views, or null: a reader that checks the mark
  // often takes the view from there (TEngineFile::MappedHead, gone once that file closes).
  virtual const TEngineFile* GetChangeMarkFile() const { return nullptr; }
};

}  // namespace norvik

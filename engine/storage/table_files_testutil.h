// Helpers of the table file tests: stored bytes written by hand, field by field, at the
// offsets of the format tables, independently of the encoders under test.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/library/field_definition.h"
#include "engine/storage/blob_file.h"
#include "engine/storage/cache_cursor.h"
#include "engine/storage/data_file.h"
#include "engine/storage/data_password.h"
#include "engine/storage/index_file.h"
#include "engine/storage/md5.h"
#include "engine/storage/table_file_owner.h"

namespace norvik::testing {

class TGoldenBytes {
 public:
  explicit TGoldenBytes(size_t size) : FBytes(size, 0) {}
  TGoldenBytes& U8(size_t at, uint8_t v);
  TGoldenBytes& U16(size_t at, uint16_t v);
  TGoldenBytes& I32(size_t at, int32_t v);
  TGoldenBytes& F64(size_t at, double v);
  // A string[n] field: the length byte, then the characters.
  TGoldenBytes& Str(size_t at, const std::string& text);
  TGoldenBytes& Raw(size_t at, const std::vector<uint8_t>& bytes);
  TGoldenBytes& Digest(size_t at, const TMD5Digest& digest);
  const std::vector<uint8_t>& Bytes() const { return FBytes; }
  std::vector<uint8_t>& Bytes() { return FBytes; }

 private:
  std::vector<uint8_t> FBytes;
};

// A field definition with its sizes set as the structure code sets them.
TFieldDefinition MakeField(uint16_t number, const std::string& name, uint8_t type,
                           uint8_t subType = 0, uint16_t length = 0);

// Lays the fields out one after the other from offset 25, as table creation does.
std::vector<TFieldDefinition> LayOut(std::vector<TFieldDefinition> fields);

// The table object as the three files see it: names, the cipher of a password, the sizes from
// the data header, and the session's passwords for an encrypted table.
class TTestTable : public TTableFileOwner {
 public:
  // The files of table Name in Directory (with a trailing "/").
  TTestTable(const std::string& directory, const std::string& name);

  // Creates the three files: the fields (laid out), the indexes (the primary one, or the
  // automatic one when none is given, then the secondary ones; an empty text index) and, with
  // a password, encryption under it. Leaves them open.
  void Create(const std::vector<TFieldDefinition>& fields, int32_t pageSize, int32_t blockSize,
              const std::string& password = "", const std::vector<TIndexDefinition>& indexes = {});
  // Opens the files as the table object does (the BLOB file only with BLOB fields).
  void Open();
  // Writes what is dirty: blocks, headers and definitions, as a commit does.
  void Flush();
  void Close();
  // The engine is initialised once, so that its limits and lock layout are set.
  static void InitializeEngine();

  bool GetInTransaction() const override { return false; }
  bool GetWrittenTo() const override { return FWrittenTo; }
  void SetWrittenTo() override { FWrittenTo = true; }
  bool GetForceBufferFlush() const override { return false; }
  std::string GetProperTableName() const override { return FName; }
  std::string GetProperDataDirectoryName() const override { return "TestDb"; }
  void Encrypt(void* buffer, int32_t size) override;
  void Decrypt(void* buffer, int32_t size) override;
  void VerifyDigest(const TMD5Digest& storedDigest) override;
  int32_t GetIndexPageSize() const override { return Data.GetIndexPageSize(); }
  int32_t GetBlobBlockSize() const override { return Data.GetBlobBlockSize(); }
  TFieldDefinition* GetFieldDefinitionByNumber(uint16_t fieldNum) override {
    return Data.GetFieldDefinitionByNumber(fieldNum);
  }

  // The passwords the session knows.
  std::vector<std::string> SessionPasswords;
  TDataFile Data{this};
  TIndexFile Index{this};
  TBlobFile Blob{this};

 private:
  std::string FName;
  bool FWrittenTo = false;
  std::vector<std::unique_ptr<TDataPassword>> FPasswords;
  const TDataPassword* FPassword = nullptr;
};

// A cursor that reads ahead as asked and logs into a list.
class TTestCacheCursor : public TCacheCursor {
 public:
  bool InternalReadLockTable() override { return false; }
  bool GetStrictChangeDetection() const override { return true; }
  int32_t GetNumReadAheadRecords(int32_t maximum, int32_t) override { return maximum; }
  int32_t GetNumReadAheadBlocks(int32_t maximum, int32_t) override { return maximum; }
  void DoLog(const std::string& logMessage) override { Log.push_back(logMessage); }

  std::vector<std::string> Log;
};

// The bytes of a file.
std::vector<uint8_t> FileBytes(const std::string& name);
// Encrypts a copy of bytes as the engine encrypts one unit under a password.
std::vector<uint8_t> Encrypted(std::vector<uint8_t> bytes, const std::string& password);
// Encrypts the unit of Size bytes at At of a file's bytes in place.
void EncryptUnit(std::vector<uint8_t>& file, size_t at, size_t size, const std::string& password);

}  // namespace norvik::testing

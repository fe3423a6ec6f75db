// Helpers of the cursor tests: a database directory of its own per test in a session of its
// own, table structures built from a few field descriptions, record buffers filled and read
// field by field, and the engine error a call raises.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine/cursor/data_cursor.h"
#include "engine/library/engine_errors.h"
#include "engine/storage/data_directory.h"
#include "engine/storage/data_session.h"

namespace norvik::testing {

class TCursorTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The directory with a trailing "/".
  std::string Path() const { return FDirectory.string() + "/"; }
  bool FileExists(const std::string& file) const {
    return std::filesystem::exists(FDirectory / file);
  }
  // The bytes of a file of the test's directory.
  std::vector<uint8_t> FileBytes(const std::string& file) const;
  // A closed cursor on a table of the test's database (freed with the database unless the
  // test deletes it).
  TDataCursor* NewCursor(const std::string& tableName, bool exclusive = true);
  // A cursor in a session and database directory of their own, as another user of the
  // database would have.
  TDataCursor* NewForeignCursor(const std::string& tableName);
  // Creates a table through a cursor and closes it.
  void Create(const std::string& tableName, TTableStructure structure);

  std::filesystem::path FDirectory;
  // The sessions' private directory beside it (temporary tables), removed with it: a table
  // operation that a test cuts short leaves its temporary table behind.
  std::filesystem::path FPrivateDirectory;
  TDataSession* FSession = nullptr;
  TDataDirectory* FDatabase = nullptr;
  TDataSession* FForeignSession = nullptr;
};

// A field description: name, native type, length and subtype; the number is given by
// Structure.
TFieldDefinition Field(const std::string& name, uint8_t dataType, uint16_t length = 0,
                       uint8_t subType = 0);

// A table structure of these fields (numbered 1, 2, ...) with the automatic primary index, no
// secondary indexes and page size PageSize.
TTableStructure Structure(std::vector<TFieldDefinition> fields, int32_t pageSize = 4096);

// Adds a secondary index on the given field numbers to a structure.
void AddIndex(TTableStructure& structure, const std::string& name, std::vector<uint16_t> keyFields,
              bool unique = false, TIndexCompression compression = icNone);

// A record buffer of the cursor's size, all fields null.
std::vector<uint8_t> EmptyRecord(const TDataCursor& cursor);

// Puts a zero-terminated text or a 32-bit integer into field FieldNum of a record buffer.
void PutText(TDataCursor& cursor, std::vector<uint8_t>& record, uint16_t fieldNum,
             const std::string& text);
void PutInteger(TDataCursor& cursor, std::vector<uint8_t>& record, uint16_t fieldNum,
                int32_t value);
// The text or integer in field FieldNum of a record buffer ("<null>" and 0 for null).
std::string GetText(TDataCursor& cursor, const uint8_t* record, uint16_t fieldNum);
int32_t GetInteger(TDataCursor& cursor, const uint8_t* record, uint16_t fieldNum);

// The engine error code raised by the call, 0 when it raises none; the error's names when
// asked.
TErrorCode RaisedCode(const std::function<void()>& call, TErrorArgs* names = nullptr);

}  // namespace norvik::testing

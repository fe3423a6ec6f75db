/*
 * Builds the surroundings a cursor test needs and small helpers to make tables, fill records and
 * read them back. The fixture starts a session and opens a database directory on fresh temporary
 * folders; NewCursor hands out closed cursors on that database, and Create uses one to write a
 * table to disk. A table description is made by Structure and then extended by AddIndex, since
 * Structure starts a new one. The Put and Get helpers go through the cursor's own field access, so
 * they need a cursor that already knows its fields.
 */
#include "engine/cursor/cursor_testutil.h"

#include <unistd.h>

#include <fstream>
#include <iterator>

#include "engine/library/stored_bytes.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/engine_instance.h"

namespace norvik::testing {

void TCursorTest::SetUp() {
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  // Process ID, suite and test name together keep apart tests that run at the same time in several
  // processes; leftovers of an earlier run under the same name are removed below.
  FDirectory =
      std::filesystem::temp_directory_path() / ("norvik-cursor-" + std::to_string(::getpid()) +
                                                "-" + test->test_suite_name() + "-" + test->name());
  FPrivateDirectory = FDirectory.string() + "-private";
  for (const auto& directory : {FDirectory, FPrivateDirectory}) {
    std::filesystem::remove_all(directory);
    std::filesystem::create_directories(directory);
  }
  // The engine is one object per process, so the first test initializes it and later ones find it
  // ready.
  if (!DataEngine().FInitialized) DataEngine().Initialize(std::string(DEFAULT_LOCK_FILE_NAME));
  FSession = DataEngine().StartDataSession();
  FSession->SetPrivateDirectory(FPrivateDirectory.string() + "/");
  FDatabase = FSession->OpenDataDirectory("Db", Path(), false, false, false);
}

void TCursorTest::TearDown() {
  // Both sessions are closed before the folders are removed, because their tables and temporary
  // files lie in them. The foreign session exists only if the test asked for a foreign cursor.
  if (FForeignSession) DataEngine().CloseDataSession(FForeignSession);
  DataEngine().CloseDataSession(FSession);
  std::filesystem::remove_all(FDirectory);
  std::filesystem::remove_all(FPrivateDirectory);
}

std::vector<uint8_t> TCursorTest::FileBytes(const std::string& file) const {
  std::ifstream in(FDirectory / file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TDataCursor* TCursorTest::NewCursor(const std::string& tableName, bool exclusive) {
  auto* cursor = new TDataCursor(FDatabase);
  cursor->SetTableName(tableName);
  cursor->FExclusive = exclusive;
  return cursor;
}

TDataCursor* TCursorTest::NewForeignCursor(const std::string& tableName) {
  // The second session is started once and kept, so further foreign cursors of the same test share
  // it.
  if (!FForeignSession) {
    FForeignSession = DataEngine().StartDataSession();
    FForeignSession->SetPrivateDirectory(FPrivateDirectory.string() + "/");
  }
  TDataDirectory* database = FForeignSession->OpenDataDirectory("Db", Path(), false, false, false);
  auto* cursor = new TDataCursor(database);
  cursor->SetTableName(tableName);
  return cursor;
}

void TCursorTest::Create(const std::string& tableName, TTableStructure structure) {
  TDataCursor* cursor = NewCursor(tableName);
  cursor->CreateTable(structure, false, false);
  delete cursor;
}

TFieldDefinition Field(const std::string& name, uint8_t dataType, uint16_t length,
                       uint8_t subType) {
  TFieldDefinition field;
  field.FieldName = name;
  field.DataType = dataType;
  field.Length = length;
  field.SubType = subType;
  return field;
}

TTableStructure Structure(std::vector<TFieldDefinition> fields, int32_t pageSize) {
  TTableStructure structure;
  // Fields are numbered by their position from 1, whatever number they came with; these are the
  // numbers that AddIndex and the Put and Get helpers expect.
  for (size_t i = 0; i < fields.size(); ++i) fields[i].FieldNum = static_cast<uint16_t>(i + 1);
  structure.FieldDefinitions = std::move(fields);
  structure.NewIndexPageSize = pageSize;
  return structure;
}

void AddIndex(TTableStructure& structure, const std::string& name, std::vector<uint16_t> keyFields,
              bool unique, TIndexCompression compression) {
  // The count is raised before it is used as a slot number, so the first secondary index goes into
  // slot 1 and slot 0 stays with the primary index.
  TIndexDefinition& index = structure.IndexDefinitions[++structure.NumberOfIndexes];
  index = TIndexDefinition{};
  index.IndexName = name;
  index.KeyUnique = unique;
  index.KeyCompressionType = compression;
  for (size_t i = 0; i < keyFields.size(); ++i) index.KeyFields[i] = keyFields[i];
}

std::vector<uint8_t> EmptyRecord(const TDataCursor& cursor) {
  return std::vector<uint8_t>(cursor.FRecordSize, 0);
}

void PutText(TDataCursor& cursor, std::vector<uint8_t>& record, uint16_t fieldNum,
             const std::string& text) {
  cursor.PutField(fieldNum, record.data(), reinterpret_cast<const uint8_t*>(text.c_str()));
}

void PutInteger(TDataCursor& cursor, std::vector<uint8_t>& record, uint16_t fieldNum,
                int32_t value) {
  uint8_t bytes[4];
  PutInt32(bytes, value);
  cursor.PutField(fieldNum, record.data(), bytes);
}

std::string GetText(TDataCursor& cursor, const uint8_t* record, uint16_t fieldNum) {
  const TFieldDefinition& field = cursor.GetFieldDefinitionByNumber(fieldNum);
  // One byte more than the field's data, set to zero, so that a text filling the whole field still
  // ends in a zero when it is turned into a string.
  std::vector<uint8_t> value(field.DataSize + 1, 0);
  bool blank = false;
  cursor.GetField(fieldNum, record, value.data(), blank);
  return blank ? "<null>" : std::string(reinterpret_cast<const char*>(value.data()));
}

int32_t GetInteger(TDataCursor& cursor, const uint8_t* record, uint16_t fieldNum) {
  uint8_t value[4] = {};
  bool blank = false;
  cursor.GetField(fieldNum, record, value, blank);
  // A null field and a stored 0 both give 0 here, so a test that must tell them apart has to look
  // at the blank flag itself.
  return blank ? 0 : GetInt32(value);
}

// Only engine errors are turned into a code; another exception passes through to the test. When
// the call raises nothing, the names keep what the caller put in them.
TErrorCode RaisedCode(const std::function<void()>& call, TErrorArgs* names) {
  try {
    call();
  } catch (const ENORVIKEngineError& e) {
    if (names) {
      names->DatabaseName = e.ErrorDatabaseName();
      names->TableName = e.ErrorTableName();
      names->FieldName = e.ErrorFieldName();
      names->IndexName = e.ErrorIndexName();
    }
    return e.ErrorCode();
  }
  return 0;
}

}  // namespace norvik::testing

// Opens a database directory through the installed engine, creates a one-field table, writes a
// record and reads it back. Exits with 0 when the record comes back as written.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/cursor/data_cursor.h"
#include "engine/library/native_types.h"
#include "engine/storage/data_directory.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/data_session.h"
#include "engine/storage/engine_instance.h"

// The record makes a round trip through one cursor: created, filled, appended, then read into
// separate buffers, so the comparison does not see the bytes that were written. A mismatch and a
// caught exception both exit with 1.
int main(int argc, char** argv) {
  using namespace norvik;
  const std::string path = std::string(argc > 1 ? argv[1] : "consumer-db") + "/";
  std::filesystem::create_directories(path);
  try {
    TDataEngine& engine = DataEngine();
    engine.Initialize(std::string(DEFAULT_LOCK_FILE_NAME));
    TDataSession* session = engine.StartDataSession();
    TDataDirectory* database = session->OpenDataDirectory("Consumer", path, false, false, false);
    // Declared outside the block because the text is needed after the cursor and the session are
    // gone.
    std::string result;
    {
      // The cursor goes before the session that frees its directory.
      TDataCursor cursor(database);
      cursor.SetTableName("Notes");
      cursor.FExclusive = true;
      TTableStructure structure;
      TFieldDefinition text;
      text.FieldNum = 1;
      text.FieldName = "Text";
      text.DataType = TYPE_ZSTRING;
      text.Length = 20;
      structure.FieldDefinitions = {text};
      // The last argument leaves the cursor open on the new table, so no OpenCursor call follows;
      // the one before it replaces a table left by an earlier run.
      cursor.CreateTable(structure, true, true);
      std::vector<uint8_t> record(cursor.FRecordSize);
      cursor.InitRecord(record.data());
      cursor.PutField(1, record.data(), reinterpret_cast<const uint8_t*>("found"));
      cursor.AppendRecord(record.data(), true);
      cursor.SetToBegin();
      std::vector<uint8_t> read(cursor.FRecordSize);
      // 20 characters plus the terminating zero; "found" takes 6 of these bytes.
      std::vector<uint8_t> value(21, 0);
      // Stays true when no record is read, which leaves the result empty and the exit code 1.
      bool isNull = true;
      if (cursor.GetNextRecord(read.data()) == 0)
        cursor.GetField(1, read.data(), value.data(), isNull);
      result = isNull ? "" : reinterpret_cast<const char*>(value.data());
    }
    engine.CloseDataSession(session);
    std::printf("read back: %s\n", result.c_str());
    return result == "found" ? 0 : 1;
  } catch (const std::exception& error) {
    std::printf("error: %s\n", error.what());
    return 1;
  }
}

// fuzz-libs: norvik_sql
// fuzz-runs: 40
// fuzz-max-len: 512
// Prepares and executes the statements of the input (split at ";") against a small database
// of three tables, made afresh for every input: joins, grouping, sub-selects, set operations
// and writes all run. Every statement either runs or raises an engine error; each one that
// prepared runs a second time, as a prepared statement is run again. Statements over more
// than three tables are left out, so that no input runs for long.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "engine/cursor/data_cursor.h"
#include "engine/library/engine_errors.h"
#include "engine/sql/data_query.h"
#include "engine/sql/query_statement.h"
#include "engine/storage/data_directory.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/data_session.h"
#include "engine/storage/engine_instance.h"

using namespace norvik;

namespace {

constexpr size_t kMaxStatements = 6;
constexpr size_t kMaxSourceTables = 3;

TDataDirectory& Database() {
  if (!DataEngine().FInitialized) DataEngine().Initialize("norvik.lck");
  static TDataSession* session = DataEngine().StartDataSession();
  static TDataDirectory* memory = session->OpenDataDirectory("Memory", "", false, false, false);
  return *memory;
}

// Runs one statement; an engine error is an answer, anything else a finding.
void Run(std::string_view Text, bool Again) {
  try {
    TQueryStatement statement(&Database());
    statement.SetMaxNumOfRows(-1);
    statement.PrepareStatement(Text, 1, 1);
    if (statement.FDataQuery && statement.FDataQuery->FSourceTables.size() > kMaxSourceTables)
      return;
    for (int run = 0; run < (Again ? 2 : 1); ++run) {
      TDataCursor* result = nullptr;
      std::string plan;
      statement.ExecuteStatement(result, nullptr, run == 1, plan, false, false, false);
      if (!result) continue;
      std::vector<uint8_t> record(result->RecordSize());
      result->SetToBegin();
      for (int rows = 0; rows < 10000 && result->GetNextRecord(record.data()) == 0; ++rows) {
      }
    }
  } catch (const ENORVIKEngineError&) {
  }
}

const char* const kSetup[] = {
    ("CREATE TABLE t (k INTEGER, g SMALLINT, f FLOAT, s VARCHAR(12), d DATE, l LARGEINT, "
     "b BOOLEAN, m MEMO, PRIMARY KEY (k))"),
    "CREATE TABLE u (g INTEGER, v INTEGER, s CHAR(6), c BCD(10,2))",
    "CREATE TABLE e (x INTEGER, y VARCHAR(4))",
    "CREATE INDEX ug ON u (g)",
    "CREATE UNIQUE CASE INSENSITIVE INDEX ts ON t (s DESC)",
    "INSERT INTO t VALUES (1, 1, 0.5, 'ant', '2024-01-02', 9223372036854775807, TRUE, 'memo')",
    "INSERT INTO t VALUES (2, -32768, -0.0, 'Bee', '1999-12-31', -5, FALSE, NULL)",
    "INSERT INTO t VALUES (3, 32767, 1E300, NULL, NULL, 0, NULL, 'long memo text')",
    "INSERT INTO t VALUES (4, 1, NULL, 'cat ', '2024-02-29', 1, TRUE, '')",
    "INSERT INTO u VALUES (1, 10, 'x', 1.25)",
    "INSERT INTO u VALUES (1, NULL, 'y', -3.5)",
    "INSERT INTO u VALUES (2, 2147483647, NULL, NULL)",
    "INSERT INTO u VALUES (NULL, -2147483648, 'z', 99999999.99)",
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  for (const char* table : {"t", "u", "e", "t2", "u2"})
    Run(std::string("DROP TABLE IF EXISTS ") + table, false);
  for (const char* statement : kSetup) Run(statement, false);
  std::string_view text(reinterpret_cast<const char*>(data), size);
  for (size_t count = 0; count < kMaxStatements && !text.empty(); ++count) {
    const size_t end = text.find(';');
    Run(text.substr(0, end), true);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  Run("ROLLBACK", false);
  return 0;
}

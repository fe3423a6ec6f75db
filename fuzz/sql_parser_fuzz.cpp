// fuzz-libs: norvik_sql
// Parses arbitrary text as an SQL statement: every text either gives a statement or raises
// the SQL parse error (NORVIK_SQLPARSE) at a line and column of the text, never anything else.
// The text a parsed statement keeps parses again into a statement that keeps the same
// text, and with the parameter markers it counted.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "engine/library/engine_errors.h"
#include "engine/sql/query_statement.h"
#include "engine/storage/data_directory.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/data_session.h"
#include "engine/storage/engine_instance.h"

using namespace norvik;

namespace {

TDataDirectory& Database() {
  if (!DataEngine().FInitialized) DataEngine().Initialize("norvik.lck");
  static TDataSession* session = DataEngine().StartDataSession();
  static TDataDirectory* memory = session->OpenDataDirectory("Memory", "", false, false, false);
  return *memory;
}

// Parses Text (no table is opened); true when it gave a statement. A failure must be a parse error
// inside the text (lines and columns count from 1).
bool Prepare(TQueryStatement& Statement, std::string_view Text) {
  try {
    Statement.ParseStatement(Text, 1, 1);
    return true;
  } catch (const ENORVIKEngineError& e) {
    if (e.ErrorCode() != NORVIK_SQLPARSE || e.ErrorLine() < 1 || e.ErrorColumn() < 1) std::abort();
    return false;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  TQueryStatement statement(&Database());
  if (!Prepare(statement, text)) return 0;
  const std::string kept = statement.FDataQuery->FStatementText;
  const int32_t parameters = statement.FParametersCount;
  TQueryStatement again(&Database());
  if (!Prepare(again, kept) || again.FDataQuery->FStatementText != kept ||
      again.FParametersCount != parameters) {
    std::abort();
  }
  return 0;
}

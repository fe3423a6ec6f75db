// The SQLite database that the SQL tests check this engine's results against: an in-memory
// database of its own, statements run on it, and the rows of a query in the form of
// ReadResult (values joined by ",", "-" for NULL, floating point numbers by FormatDouble).
#pragma once

#include <sqlite3.h>

#include <string>

#include "engine/sql/sql_testutil.h"

namespace norvik::testing {

class TSqlitePeer {
 public:
  TSqlitePeer();
  ~TSqlitePeer();
  TSqlitePeer(const TSqlitePeer&) = delete;
  TSqlitePeer& operator=(const TSqlitePeer&) = delete;

  // Runs statements that return no rows: "" when they succeed, else SQLite's message.
  std::string Exec(const std::string& Sql);
  // The rows of a query in SQLite's order. A failure sets Error to SQLite's message (and
  // fails the test when no Error is given).
  TRows Rows(const std::string& Sql, std::string* Error = nullptr);

 private:
  sqlite3* FDatabase = nullptr;
};

}  // namespace norvik::testing

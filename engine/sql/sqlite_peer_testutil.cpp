/*
 * Runs SQL on a private in-memory SQLite connection and turns the answers into text rows that
 * compare directly with the engine's own. Exec and Rows share the connection, so Rows sees the
 * tables that Exec created.
 */
#include "engine/sql/sqlite_peer_testutil.h"

#include <gtest/gtest.h>

namespace norvik::testing {

TSqlitePeer::TSqlitePeer() {
  EXPECT_EQ(sqlite3_open(":memory:", &FDatabase), SQLITE_OK);
}

TSqlitePeer::~TSqlitePeer() {
  sqlite3_close(FDatabase);
}

std::string TSqlitePeer::Exec(const std::string& Sql) {
  char* error = nullptr;
  if (sqlite3_exec(FDatabase, Sql.c_str(), nullptr, nullptr, &error) == SQLITE_OK) return "";
  // Copied before sqlite3_free, because SQLite allocated the buffer.
  std::string message = error ? error : "error";
  sqlite3_free(error);
  return message;
}

namespace {

std::string ColumnText(sqlite3_stmt* Statement, int Column) {
  switch (sqlite3_column_type(Statement, Column)) {
    case SQLITE_INTEGER:
      return std::to_string(sqlite3_column_int64(Statement, Column));
    case SQLITE_FLOAT:
      return FormatDouble(sqlite3_column_double(Statement, Column));
    case SQLITE_TEXT:
    case SQLITE_BLOB:
      return reinterpret_cast<const char*>(sqlite3_column_text(Statement, Column));
    default:
      return "-";
  }
}

}  // namespace

TRows TSqlitePeer::Rows(const std::string& Sql, std::string* Error) {
  TRows rows;
  sqlite3_stmt* statement = nullptr;
  int code = sqlite3_prepare_v2(FDatabase, Sql.c_str(), -1, &statement, nullptr);
  // A successful prepare is recast as a row to enter the loop: two rows then step through ROW,
  // ROW, DONE. A failed prepare skips the loop and keeps its code.
  if (code == SQLITE_OK) code = SQLITE_ROW;
  while (code == SQLITE_ROW && (code = sqlite3_step(statement)) == SQLITE_ROW) {
    std::string row;
    for (int i = 0; i < sqlite3_column_count(statement); ++i)
      row += (i ? "," : "") + ColumnText(statement, i);
    rows.push_back(row);
  }
  // Read before finalizing, since later calls on the connection may replace the message.
  const std::string message = code == SQLITE_DONE ? "" : sqlite3_errmsg(FDatabase);
  sqlite3_finalize(statement);
  if (Error)
    *Error = message;
  else
    EXPECT_EQ(message, "") << "in " << Sql;
  return rows;
}

}  // namespace norvik::testing

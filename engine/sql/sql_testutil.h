// Helpers of the SQL tests: a database of its own per test with statements on it, a readable
// description of what parsing recorded in a query, and the engine error a call raises.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/cursor/cursor_testutil.h"
#include "engine/library/engine_errors.h"
#include "engine/library/native_types.h"
#include "engine/sql/data_query.h"
#include "engine/sql/query_statement.h"

namespace norvik::testing {

// The error of a failed call: code, message, line and column ("" and zeros when none).
struct TSqlError {
  bool Raised = false;
  TErrorCode Code = 0;
  std::string Message;
  int32_t Line = 0;
  int32_t Column = 0;
  std::string DatabaseName;
};
TSqlError CatchSqlError(const std::function<void()>& Call);

// Rows of a result, each its visible columns joined by "," ("-" for NULL; a BOOLEAN as 1 or 0,
// a BCD as its double, a DATE as yyyy-mm-dd, a TIME as hh:mm:ss, a TIMESTAMP as its text).
using TRows = std::vector<std::string>;

// One value of a row written by TSqlTest::InsertRow.
struct TSqlValue {
  uint8_t Type = 0;  // 0 for NULL
  int32_t Integer = 0;
  double Real = 0;
  std::string String;
  // SMALLINT and LARGEINT values.
  int64_t Large = 0;
};
inline TSqlValue SqlInt(int32_t Value) {
  return {TYPE_INT32, Value, 0, ""};
}
inline TSqlValue SqlSmall(int16_t Value) {
  return {TYPE_INT16, 0, 0, "", Value};
}
inline TSqlValue SqlLarge(int64_t Value) {
  return {TYPE_INT64, 0, 0, "", Value};
}
inline TSqlValue SqlFloat(double Value) {
  return {TYPE_FLOAT, 0, Value, ""};
}
inline TSqlValue SqlText(const std::string& Value) {
  return {TYPE_ZSTRING, 0, 0, Value};
}
inline TSqlValue SqlMemo(const std::string& Value) {
  return {TYPE_BLOB, 0, 0, Value};
}
// A BCD value (given as a double, stored with the column's decimals), a BOOLEAN, and a DATE
// ("yyyy-mm-dd") or TIME ("hh:mm:ss") given as its text.
inline TSqlValue SqlBcd(double Value) {
  return {TYPE_BCD, 0, Value, ""};
}
inline TSqlValue SqlBool(bool Value) {
  return {TYPE_BOOL, Value ? 1 : 0, 0, ""};
}
inline TSqlValue SqlDate(const std::string& Value) {
  return {TYPE_DATE, 0, 0, Value};
}
inline TSqlValue SqlTime(const std::string& Value) {
  return {TYPE_TIME, 0, 0, Value};
}
inline TSqlValue SqlNull() {
  return {};
}

// A double as the rows show it (9 significant digits; a negative zero shows as 0).
std::string FormatDouble(double Value);
// The rows of a result cursor in cursor order.
TRows ReadResult(TDataCursor& Cursor);
TRows Sorted(TRows Rows);

class TSqlTest : public TCursorTest {
 protected:
  // The session's temporary tables (canned results) go to the test's directory.
  void SetUp() override;
  // A new statement of the test's database.
  std::unique_ptr<TQueryStatement> NewStatement();
  // A statement prepared from Text (line and column 1).
  std::unique_ptr<TQueryStatement> Prepare(const std::string& Text);
  // A statement whose text is only parsed (no table opened).
  std::unique_ptr<TQueryStatement> Parse(const std::string& Text);
  // Appends a row to a table of the test's database; the values as SQL text.
  std::string InsertRow(const std::string& Table, const std::vector<TSqlValue>& Values);
  // The rows of one execution of a prepared statement (and its plan, when asked for).
  TRows Run(TQueryStatement& Statement, std::string* Plan = nullptr);
  // Prepares and runs a statement.
  TRows Run(const std::string& Text);
};

// What parsing recorded in a query, one clause after another, leaving out what a query holds
// by default: the kind, then for instance
//   cols=[a | COUNT(*) count=* | x+1 AS y name=y expr] from=[t@1:15 c | u@1:22 u excl]
//   joins=[LEFT u ON t.a = u.a] where=(a > ?) order=[1 desc] top=5
// Nested queries (sub-selects, INSERT's SELECT, merge parts) are described in braces.
std::string DescribeQuery(const TDataQuery& Query);

}  // namespace norvik::testing

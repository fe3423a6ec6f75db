// The statement object: positions of errors, the text each query keeps, the bounds on
// untrusted text, the lifecycle with its database, parameter binding, callbacks, the
// transaction statements, and the services expressions take from queries and source tables.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/cursor/data_cursor.h"
#include "engine/expr/exp_verifier.h"
#include "engine/library/native_types.h"
#include "engine/sql/sql_testutil.h"
#include "engine/storage/data_directory.h"
#include "engine/storage/data_session.h"

namespace norvik::testing {
namespace {

// Drives a TQueryStatement through its own calls and reads its fields, its query tree and its
// marker nodes directly, so a change to those internals shows up here. Cases that only parse use
// tables that do not exist; cases that prepare a statement on a table create it first, because
// preparation opens it. Expected failures go through CatchSqlError, which turns a raised error
// into a value whose code, place and message can be compared. Columns in the expectations are
// counted from 1, while offsets in the C++ strings start at 0, hence the added ones.
class QueryStatementTest : public TSqlTest {};

// Parameter values are handed over as raw bytes in native layout, so an integer has to be turned
// into its four-byte image first.
std::string Int32Bytes(int32_t value) {
  std::string bytes(4, '\0');
  StoreNative(bytes.data(), value);
  return bytes;
}

// --- Positions and texts --------------------------------------------------------------------

TEST_F(QueryStatementTest, ErrorsCountFromTheGivenLineAndColumnAndNameTheDatabase) {
  // No table t exists here. The errors come from parsing, before a table would be opened.
  std::unique_ptr<TQueryStatement> statement = NewStatement();
  // The first line starts at the given column; later lines at column 1.
  TSqlError error =
      CatchSqlError([&] { statement->PrepareStatement("SELECT a FROM t TOP x", 10, 5); });
  EXPECT_EQ(error.Code, NORVIK_SQLPARSE);
  EXPECT_EQ(error.Line, 10);
  // The x follows 20 characters ("SELECT a FROM t TOP "), so on the first line it stands at the
  // given column plus 20, which is 25.
  EXPECT_EQ(error.Column, 5 + 20);
  EXPECT_EQ(error.DatabaseName, FDatabase->GetProperDataDirectoryName());
  error = CatchSqlError([&] { statement->PrepareStatement("SELECT a\r\nFROM t\rTOP x", 10, 5); });
  EXPECT_EQ(error.Line, 12);
  EXPECT_EQ(error.Column, 5);
  EXPECT_EQ(error.Message, "Expected Integer but instead found x in SELECT SQL statement");
}

// Every query keeps its own text, from its first keyword (its parenthesis) to its last token,
// and the text of a statement prepares into the same statement again.
TEST_F(QueryStatementTest, QueriesKeepTheirTextWhichPreparesAgainTheSame) {
  // Text is the input, Main the text the main query must keep. They differ where the input ends in
  // blanks or a comment, which are dropped; a closing semicolon is a token and stays.
  struct TTextCase {
    std::string Text;
    std::string Main;
    // The texts of the nested queries: sub-queries before merge parts, each followed by its
    // own nested queries.
    std::vector<std::string> Nested;
  };
  // Parentheses around a merge part or an INSERT's source query belong to that query's text, while
  // those of an IN belong to the expression around it. A trailing ORDER BY belongs to the main
  // query, so the last merge part of the UNION case ends at "FROM v".
  const std::vector<TTextCase> cases = {
      {"SELECT a FROM t WHERE b = 1 -- note\n", "SELECT a FROM t WHERE b = 1", {}},
      {"SELECT a FROM t;  /* SELECT b FROM u */", "SELECT a FROM t;", {}},
      {"(SELECT a FROM t)", "(SELECT a FROM t)", {}},
      {"SELECT a FROM t UNION ALL (SELECT b FROM u) EXCEPT SELECT c FROM v ORDER BY 1",
       "SELECT a FROM t UNION ALL (SELECT b FROM u) EXCEPT SELECT c FROM v ORDER BY 1",
       {"(SELECT b FROM u)", "SELECT c FROM v"}},
      {"SELECT a FROM t WHERE a IN (SELECT b\n  FROM u WHERE c IN (SELECT d FROM w)) AND\n"
       "d NOT IN (SELECT e FROM v UNION SELECT f FROM x)",
       "SELECT a FROM t WHERE a IN (SELECT b\n  FROM u WHERE c IN (SELECT d FROM w)) AND\n"
       "d NOT IN (SELECT e FROM v UNION SELECT f FROM x)",
       {"SELECT b\n  FROM u WHERE c IN (SELECT d FROM w)", "SELECT d FROM w",
        "SELECT e FROM v UNION SELECT f FROM x", "SELECT f FROM x"}},
      {"INSERT INTO t (SELECT a FROM u) COMMIT FLUSH",
       "INSERT INTO t (SELECT a FROM u) COMMIT FLUSH",
       {"(SELECT a FROM u)"}},
      {"INSERT INTO t (a) SELECT b FROM u;",
       "INSERT INTO t (a) SELECT b FROM u;",
       {"SELECT b FROM u"}},
      {"INSERT INTO t VALUES (1, ?)", "INSERT INTO t VALUES (1, ?)", {}},
      {"UPDATE t SET a = a + 1 WHERE b IN (SELECT c FROM u)",
       "UPDATE t SET a = a + 1 WHERE b IN (SELECT c FROM u)",
       {"SELECT c FROM u"}},
      {"DELETE FROM t WHERE a = 1", "DELETE FROM t WHERE a = 1", {}},
      {"CREATE TABLE t (a INTEGER PRIMARY KEY, b VARCHAR(10) UNIQUE DESCRIPTION 'x') /* end */",
       "CREATE TABLE t (a INTEGER PRIMARY KEY, b VARCHAR(10) UNIQUE DESCRIPTION 'x')",
       {}},
      {"CREATE UNIQUE NOCASE INDEX ix ON t (a DESC) COMPRESS FULL",
       "CREATE UNIQUE NOCASE INDEX ix ON t (a DESC) COMPRESS FULL",
       {}},
      {"ALTER TABLE t ADD b INTEGER, DROP c NOBACKUP",
       "ALTER TABLE t ADD b INTEGER, DROP c NOBACKUP",
       {}},
      {"EMPTY TABLE t", "EMPTY TABLE t", {}},
      {"OPTIMIZE TABLE t ON ix", "OPTIMIZE TABLE t ON ix", {}},
      {"EXPORT TABLE t TO f DELIMITER ';'", "EXPORT TABLE t TO f DELIMITER ';'", {}},
      {"IMPORT TABLE t FROM f WITH HEADERS", "IMPORT TABLE t FROM f WITH HEADERS", {}},
      {"VERIFY TABLE t", "VERIFY TABLE t", {}},
      {"REPAIR TABLE t FORCEINDEXREBUILD", "REPAIR TABLE t FORCEINDEXREBUILD", {}},
      {"UPGRADE TABLE t", "UPGRADE TABLE t", {}},
      {"DROP TABLE IF EXISTS t", "DROP TABLE IF EXISTS t", {}},
      {"RENAME TABLE t TO u", "RENAME TABLE t TO u", {}},
      {"DROP INDEX t.ix", "DROP INDEX t.ix", {}},
      {"START TRANSACTION WITH a, b", "START TRANSACTION WITH a, b", {}},
      {"ROLLBACK WORK", "ROLLBACK WORK", {}},
      {"COMMIT FLUSH", "COMMIT FLUSH", {}},
  };
  for (const TTextCase& row : cases) {
    std::unique_ptr<TQueryStatement> statement = Parse(row.Text);
    const TDataQuery& query = *statement->FDataQuery;
    EXPECT_EQ(query.FStatementText, row.Main);
    std::vector<std::string> nested;
    // A std::function rather than auto, because the lambda calls itself by name. It records a
    // query before descending into it, which gives the order b, d, e, f for the case with two IN
    // conditions.
    std::function<void(const TDataQuery&)> collect = [&](const TDataQuery& parent) {
      for (const auto& sub : parent.FSubQueries) {
        nested.push_back(sub->FStatementText);
        collect(*sub);
      }
      // A merge part is listed as a query of its own although its text is also contained in the
      // text of the query it is merged into.
      for (const auto& merge : parent.FMergeQueries) {
        nested.push_back(merge->FStatementText);
        collect(*merge);
      }
    };
    collect(query);
    EXPECT_EQ(nested, row.Nested) << row.Text;

    // Parsing the kept text again shows that nothing needed was cut off: the text must reproduce
    // itself, and the description of the new query must equal that of the first.
    std::unique_ptr<TQueryStatement> again = Parse(query.FStatementText);
    EXPECT_EQ(again->FDataQuery->FStatementText, query.FStatementText);
    EXPECT_EQ(DescribeQuery(*again->FDataQuery), DescribeQuery(query)) << row.Text;
  }
}

// --- Bounds on untrusted text ---------------------------------------------------------------

TEST_F(QueryStatementTest, LongTextsManyMarkersTablesAndColumnsAreRefusedAtTheirPlace) {
  std::unique_ptr<TQueryStatement> statement = NewStatement();
  // One blank more than the limit. The refusal is reported at the position passed in, 3 and 4, and
  // the message names no statement kind, since the length is what is refused and no keyword was
  // found.
  TSqlError error = CatchSqlError(
      [&] { statement->ParseStatement(std::string(MAX_STATEMENT_LENGTH + 1, ' '), 3, 4); });
  EXPECT_EQ(error.Code, NORVIK_SQLPARSE);
  EXPECT_EQ(error.Message, "Statement text longer than 16777216 bytes in SQL statement");
  EXPECT_EQ(error.Line, 3);
  EXPECT_EQ(error.Column, 4);

  // 1024 parameter markers fit; the 1025th is refused where it stands.
  std::string markers = "?";
  // Starts at 1 because the string already holds one marker. The result has 1024 markers and 1023
  // commas, 2047 characters.
  for (int i = 1; i < MAX_STATEMENT_PARAMS; ++i) markers += ",?";
  statement->ParseStatement("SELECT a FROM t WHERE a IN (" + markers + ")", 1, 1);
  EXPECT_EQ(statement->FParametersCount, MAX_STATEMENT_PARAMS);
  error = CatchSqlError(
      [&] { statement->ParseStatement("INSERT INTO t VALUES (" + markers + ",?)", 1, 1); });
  EXPECT_EQ(error.Message, "Maximum number of parameters (1024) exceeded in INSERT SQL statement");
  // "INSERT INTO t VALUES (" takes 22 columns, so the first marker is at column 23 and each
  // further one two columns on. The 1025th is therefore at 23 + 2 * 1024 = 2071.
  EXPECT_EQ(error.Column, 23 + 2 * 1024);

  std::string tables = "t0";
  // The names t0 to t256 make 257 tables, one above the limit, so t256 is the one refused.
  for (int i = 1; i <= 256; ++i) tables += ", t" + std::to_string(i);
  error = CatchSqlError([&] { statement->ParseStatement("SELECT a FROM " + tables, 1, 1); });
  EXPECT_EQ(error.Message, "Maximum number of tables (256) exceeded in SELECT SQL statement");
  // "SELECT a FROM " is 14 characters long; one more turns the offset into a column counted from
  // 1.
  EXPECT_EQ(error.Column, static_cast<int32_t>(tables.rfind("t256")) + 15);

  std::string columns = "c0 INTEGER";
  // With c0 this gives 1025 distinct columns, one above the limit.
  for (int i = 1; i <= 1024; ++i) columns += ", c" + std::to_string(i) + " INTEGER";
  error =
      CatchSqlError([&] { statement->ParseStatement("CREATE TABLE t (" + columns + ")", 1, 1); });
  EXPECT_EQ(error.Message,
            "Maximum number of columns (1024) exceeded in CREATE TABLE SQL statement");
}

TEST_F(QueryStatementTest, NestedQueriesParseUpToTheLimitAndAreRefusedBeyondIt) {
  // Wraps the innermost SELECT depth times, so the text holds depth + 1 queries, the main one
  // included.
  auto nested = [](int depth) {
    std::string text = "SELECT a FROM t";
    for (int i = 0; i < depth; ++i) text = "SELECT a FROM t WHERE a IN (" + text + ")";
    return text;
  };
  // MAX_QUERY_NESTING - 1 wraps give exactly MAX_QUERY_NESTING queries, which shows that the main
  // query counts towards the limit.
  std::unique_ptr<TQueryStatement> statement = Parse(nested(MAX_QUERY_NESTING - 1));
  const TDataQuery* query = statement->FDataQuery.get();
  int depth = 0;
  // Each level has one sub-query, so following the first one reaches the innermost query, and the
  // number of steps equals the number of wraps.
  while (!query->FSubQueries.empty()) {
    query = query->FSubQueries.front().get();
    ++depth;
  }
  EXPECT_EQ(depth, MAX_QUERY_NESTING - 1);
  const std::string tooDeep = nested(MAX_QUERY_NESTING);
  const TSqlError error = CatchSqlError([&] { statement->ParseStatement(tooDeep, 1, 1); });
  EXPECT_EQ(error.Code, NORVIK_SQLPARSE);
  EXPECT_EQ(error.Message, "Queries nested too deeply in SELECT SQL statement");
  // The last SELECT in the text is the innermost query, the first one beyond the limit, and the
  // error must point at its keyword.
  EXPECT_EQ(error.Column, static_cast<int32_t>(tooDeep.rfind("SELECT")) + 1);
}

// --- Lifecycle ------------------------------------------------------------------------------

TEST_F(QueryStatementTest, OnlyAPreparedStatementExecutesAndAnotherPreparationStartsAfresh) {
  std::unique_ptr<TQueryStatement> statement = NewStatement();
  TDataCursor* result = nullptr;
  std::string plan;
  // Captures by reference, so each later use runs the statement in whatever state it has reached
  // by then.
  auto execute = [&] {
    statement->ExecuteStatement(result, nullptr, false, plan, false, false, false);
  };
  TSqlError error = CatchSqlError(execute);
  EXPECT_EQ(error.Code, NORVIK_SQLEXEC);
  EXPECT_EQ(error.Message, "The statement has not been prepared");

  Create("t", Structure({Field("a", TYPE_INT32), Field("b", TYPE_INT32)}));
  Create("u", Structure({Field("c", TYPE_INT32), Field("d", TYPE_INT32)}));
  statement->PrepareStatement("SELECT a FROM t WHERE a = ? AND b IN (SELECT c FROM u WHERE d = ?)",
                              1, 1);
  EXPECT_EQ(statement->FStatementType, SELECT_STATEMENT);
  // One marker stands in the main query and one in the sub-query; both count.
  EXPECT_EQ(statement->FParametersCount, 2);
  statement->PrepareStatement("INSERT INTO t VALUES (?, 2)", 1, 1);
  EXPECT_EQ(statement->FStatementType, INSERT_STATEMENT);
  // The count falls from 2 to 1. Had the marker list been appended to instead of cleared, it would
  // be 3 and would still refer to nodes of the replaced query.
  EXPECT_EQ(statement->FParametersCount, 1);
  EXPECT_EQ(statement->FConstantParameters.size(), 1u);
  EXPECT_EQ(statement->FTableName, "t");
  EXPECT_EQ(statement->GetLocaleID(), 0);

  // A failed preparation leaves nothing to execute.
  EXPECT_TRUE(CatchSqlError([&] { statement->PrepareStatement("SELECT", 1, 1); }).Raised);
  // The INSERT prepared before is gone as well: a failed preparation does not fall back to the
  // previous statement.
  EXPECT_EQ(CatchSqlError(execute).Message, "The statement has not been prepared");

  // Needs no table, and since it is reset without being executed, no transaction is left open.
  statement->PrepareStatement("START TRANSACTION", 1, 1);
  statement->Reset();
  EXPECT_EQ(statement->FDataQuery, nullptr);
  EXPECT_EQ(statement->GetResultTable(), nullptr);
  EXPECT_EQ(CatchSqlError(execute).Message, "The statement has not been prepared");
}

TEST_F(QueryStatementTest, TheRowLimitReachesTheMainQueryOfASelect) {
  Create("t", Structure({Field("a", TYPE_INT32)}));
  std::unique_ptr<TQueryStatement> statement = std::make_unique<TQueryStatement>(FDatabase);
  EXPECT_EQ(statement->FMaxNumOfRows, 0);
  // No query exists yet, so the statement keeps the limit and hands it over when the next
  // preparation makes the main query.
  statement->SetMaxNumOfRows(25);
  statement->PrepareStatement("SELECT a FROM t", 1, 1);
  EXPECT_EQ(statement->FDataQuery->FMaxNumOfRows, 25);
  // Here the query exists and must receive the new limit at once, without another preparation.
  statement->SetMaxNumOfRows(-1);
  EXPECT_EQ(statement->FDataQuery->FMaxNumOfRows, -1);
  statement->PrepareStatement("DELETE FROM t", 1, 1);
  // The limit belongs to the statement and outlives the query it was set on; it also reaches a
  // DELETE.
  EXPECT_EQ(statement->FDataQuery->FMaxNumOfRows, -1);
  // The test leaves the statement's own FWantLiveResult at its default, false, yet the query of
  // the DELETE wants a live result.
  EXPECT_TRUE(statement->FDataQuery->FWantLiveResult);
}

// A database frees the statements registered with it; a statement frees the cursors it made,
// which may be registered with the same database.
TEST_F(QueryStatementTest, ADatabaseFreesItsStatementsWithTheCursorsTheyHold) {
  Create("t", Structure({Field("a", TYPE_INT32)}));
  // Opening the same path again yields the same object and adds a use, which the test has to give
  // back itself.
  TDataDirectory* database = FSession->OpenDataDirectory("", Path(), false, false, false);
  ASSERT_EQ(database, FDatabase);
  // A raw pointer on purpose: the database frees the statement, and a smart pointer here would
  // free it a second time.
  auto* statement = new TQueryStatement(database);
  statement->ParseStatement("SELECT a FROM t", 1, 1);
  TSourceTable& table = *statement->FDataQuery->GetMasterSourceTable();
  // A third use, held by the source table. Parsing opens no table, so the test installs the cursor
  // by hand to have the statement hold one.
  table.FDataDirectory = FSession->OpenDataDirectory("", Path(), false, false, false);
  table.FDataCursor = new TDataCursor(table.FDataDirectory);
  table.FDataCursor->SetTableName("t");
  table.FDataCursor->OpenCursor();
  // Counted after the table's cursor is open, so that the comparison after the first close covers
  // it.
  const size_t cursors = database->GetDataCursorCount();

  FSession->CloseDataDirectory(database, false);  // the test's own use
  EXPECT_TRUE(TSafeObject::IsObject(statement));
  EXPECT_EQ(database->GetDataCursorCount(), cursors);
  FSession->CloseDataDirectory(FDatabase, false);  // the fixture's use: the last but the table's
  // The table's use still keeps the database open, so neither close is the last one. IsObject is
  // asked instead of touching the statement, because it works on a pointer whose object may be
  // gone.
  EXPECT_TRUE(TSafeObject::IsObject(statement));
  // Freeing every database of the session frees the statement, its cursor exactly once.
  FSession->FreeDataDirectories();
  EXPECT_FALSE(TSafeObject::IsObject(statement));
  // The database has been freed, so the fixture must not be left with a pointer to it.
  FDatabase = nullptr;
}

// --- Parameters -----------------------------------------------------------------------------

TEST_F(QueryStatementTest, ParameterValuesBindToTheMarkersInOrder) {
  Create("t", Structure({Field("i", TYPE_INT32), Field("s", TYPE_ZSTRING, 10),
                         Field("n", TYPE_INT32), Field("m", TYPE_BLOB, 0, SUBTYPE_MEMO),
                         Field("b", TYPE_BLOB), Field("z", TYPE_INT32)}));
  // Six markers, but five values follow; the last marker shows what happens without one.
  std::unique_ptr<TQueryStatement> statement = Prepare("INSERT INTO t VALUES (?, ?, ?, ?, ?, ?)");
  TNativeParamBuffer params;
  params.AddParam("i", TYPE_INT32, 0, Int32Bytes(42), false);
  // The length 4 includes the closing zero byte, which is why the marker's data size is 4 for
  // three letters.
  params.AddParam("s", TYPE_ZSTRING, 0, std::string("abc", 4), false);
  // Carries the bytes of 7 together with the null flag; the flag must win.
  params.AddParam("n", TYPE_INT32, 0, Int32Bytes(7), true);
  params.AddBlobParam("m", SUBTYPE_MEMO, "hello", false);
  // The explicit length is needed because of the zero byte in the middle, which would otherwise
  // end the string after one byte.
  params.AddBlobParam("b", 0, std::string("\x01\x00\x02", 3), false);
  statement->SetStatementParameters(params);

  // The reference stays usable for the second binding below, since values are copied into the
  // existing marker nodes.
  const std::vector<TExpToken*>& markers = statement->FConstantParameters;
  ASSERT_EQ(markers.size(), 6u);
  EXPECT_EQ(markers[0]->FDataType, TYPE_INT32);
  EXPECT_FALSE(markers[0]->FIsNull);
  EXPECT_EQ(markers[0]->GetDataSize(), 4);
  EXPECT_EQ(LoadNative<int32_t>(markers[0]->GetValue()), 42);
  EXPECT_EQ(markers[1]->FDataType, TYPE_ZSTRING);
  EXPECT_EQ(markers[1]->GetDataSize(), 4);
  EXPECT_STREQ(reinterpret_cast<const char*>(markers[1]->GetValue()), "abc");
  EXPECT_TRUE(markers[2]->FIsNull);
  // A memo's text is closed by a zero byte; other BLOBs are their bytes.
  EXPECT_EQ(markers[3]->FDataType, TYPE_BLOB);
  EXPECT_EQ(markers[3]->FSubType, SUBTYPE_MEMO);
  EXPECT_EQ(markers[3]->GetDataSize(), 6);
  // Six bytes compare the five letters and the literal's own closing zero.
  EXPECT_EQ(std::memcmp(markers[3]->GetValue(), "hello", 6), 0);
  EXPECT_EQ(markers[4]->GetDataSize(), 3);
  EXPECT_EQ(std::memcmp(markers[4]->GetValue(), "\x01\x00\x02", 3), 0);
  // A marker without a value stays as it was: null and untyped.
  EXPECT_TRUE(markers[5]->FIsNull);
  EXPECT_EQ(markers[5]->FDataType, TYPE_UNKNOWN);

  // More values than markers: the extra ones are ignored. A null value reads as null whatever
  // its bytes.
  TNativeParamBuffer more;
  more.AddParam("i", TYPE_INT32, 0, Int32Bytes(5), true);
  // Together with the null value above this makes nine values for six markers; the last three find
  // no marker.
  for (int i = 0; i < 8; ++i) more.AddParam("x", TYPE_INT16, 0, std::string(2, '\1'), false);
  statement->SetStatementParameters(more);
  EXPECT_TRUE(markers[0]->FIsNull);
  EXPECT_EQ(markers[5]->FDataType, TYPE_INT16);
  // Was a string in the first binding. A marker takes the type of each new value, not just its
  // bytes.
  EXPECT_EQ(markers[1]->FDataType, TYPE_INT16);
}

// --- Callbacks ------------------------------------------------------------------------------

class TClient : public TClientObject {};

TEST_F(QueryStatementTest, CallbacksReportWithTheirClientDataAndFollowANewClient) {
  std::unique_ptr<TQueryStatement> statement = Parse("SELECT a FROM t");
  TClient first;
  TClient second;
  std::vector<std::string> calls;
  // Tells the clients apart by address; anything other than the first reads as "second".
  auto who = [&](TClientObject* client) { return client == &first ? "first" : "second"; };
  statement->SetAbortProgressCallback(
      &first, [&](TClientObject* client, uint16_t percent, bool& abort) {
        calls.push_back(std::string(who(client)) + " abort " + std::to_string(percent));
        abort = true;
      });
  statement->SetLogCallback(&first, [&](TClientObject* client, const std::string& line) {
    calls.push_back(std::string(who(client)) + " log " + line);
    return true;
  });
  // The calls below are made on the query, not the statement, which shows that the query passes
  // them on to the callbacks set on its statement.
  TDataQuery& query = *statement->FDataQuery;
  bool abort = false;
  query.AbortProgress(40, abort);
  EXPECT_TRUE(abort);
  query.Log("x");
  query.Progress(50);  // no progress callback: nothing
  // Replaces the client data but keeps the functions, so the log line that follows reaches the
  // same lambda with the second client.
  statement->CheckCallbacks(&second);
  query.Log("y");
  bool go = true;
  bool stop = false;
  query.DataLost(1, "c", go, stop);  // none set: the answers stay
  EXPECT_TRUE(go);
  // Exactly three entries: the progress and data-lost calls, for which no callback was set, left
  // no trace.
  EXPECT_EQ(calls, (std::vector<std::string>{"first abort 40", "first log x", "second log y"}));
  EXPECT_EQ(query.GetProgressPercent(), FSession->GetProgressPercent());
}

// --- Transactions ---------------------------------------------------------------------------

TEST_F(QueryStatementTest, TransactionStatementsRunOnTheirDatabase) {
  Create("t", Structure({Field("a", TYPE_INT32)}));
  const std::string name = FDatabase->GetProperDataDirectoryName();
  // All four are prepared while no transaction is running. Whether one is in progress is checked
  // at execution, so COMMIT and ROLLBACK prepare without an error.
  std::unique_ptr<TQueryStatement> start = Prepare("START TRANSACTION");
  std::unique_ptr<TQueryStatement> restricted = Prepare("START TRANSACTION WITH t");
  std::unique_ptr<TQueryStatement> commit = Prepare("COMMIT WORK FLUSH");
  std::unique_ptr<TQueryStatement> rollback = Prepare("ROLLBACK");
  // A pointer that is not null, so that finding nullptr later proves the execution wrote it. It
  // must not be dereferenced.
  TDataCursor* result = reinterpret_cast<TDataCursor*>(1);
  std::string plan = "old";
  auto run = [&](TQueryStatement& statement) {
    return CatchSqlError(
        [&] { statement.ExecuteStatement(result, nullptr, true, plan, false, false, false); });
  };

  EXPECT_FALSE(run(*start).Raised);
  EXPECT_TRUE(FDatabase->GetInTransaction());
  EXPECT_FALSE(FDatabase->GetRestrictedTransaction());
  EXPECT_EQ(result, nullptr);
  // A transaction statement's plan is its frame alone.
  const std::string rule(80, '=');
  // Contains the engine's version text, so it has to change with the version. It stops before the
  // elapsed time, which differs from run to run; the end of the plan is checked separately.
  const std::string head = rule + "\r\nSQL statement (Executed with 4.31 Build 3)\r\n" + rule +
                           "\r\n\r\nSTART TRANSACTION\r\n\r\n" + rule +
                           "\r\n>>>>> 0 rows affected in ";
  EXPECT_EQ(plan.substr(0, head.size()), head);
  EXPECT_TRUE(plan.ends_with(" seconds\r\n" + rule + "\r\n")) << plan;
  EXPECT_EQ(start->FRowsAffected, 0);
  // The refused second start leaves the first transaction running, which is why the commit that
  // follows succeeds.
  EXPECT_EQ(run(*start).Message, "Transaction already in progress for " + name + " database");
  EXPECT_FALSE(run(*commit).Raised);
  EXPECT_FALSE(FDatabase->GetInTransaction());
  EXPECT_EQ(run(*commit).Message, "No transaction in progress for " + name + " database");
  EXPECT_EQ(run(*rollback).Message, "No transaction in progress for " + name + " database");

  EXPECT_FALSE(run(*restricted).Raised);
  EXPECT_TRUE(FDatabase->GetRestrictedTransaction());
  // The same prepared ROLLBACK was refused a moment ago; a failed execution leaves a statement
  // prepared and usable again.
  EXPECT_FALSE(run(*rollback).Raised);
  EXPECT_FALSE(FDatabase->GetInTransaction());
}

// --- Services to expressions ----------------------------------------------------------------

bool AnyField(TExpContext*, TExpToken* token) {
  // Accepts any field as a four-byte integer, so an expression can be verified without opening the
  // tables it names.
  token->FDataType = TYPE_INT32;
  token->SetDataSize(4);
  return true;
}

TEST_F(QueryStatementTest, TablesNamedByExpressionsBecomeExtraSourceTables) {
  std::unique_ptr<TQueryStatement> statement =
      Parse("SELECT a FROM t WHERE LASTAUTOINC('db\\u') > 0 AND IDENT_CURRENT('Memory\\v') > 0");
  // Parsing alone adds no cursor and needs neither database directory; the extra tables appear
  // during the verification below.
  TDataQuery& query = *statement->FDataQuery;
  TExpressionVerifier& verifier = *statement->FExpressionVerifier;
  verifier.SetFieldCallback(&query, AnyField);
  verifier.VerifyExpression(query.FWhereExpressionTokens.get(), true, true);
  // An ASSERT, because the lines after it index both entries.
  ASSERT_EQ(query.FExtraTables.size(), 2u);
  const TSourceTable& u = *query.FExtraTables[0];
  EXPECT_EQ(u.FTableName, "u");
  EXPECT_EQ(u.FDirectoryName, "db");
  EXPECT_EQ(query.FExtraTables[1]->FDirectoryName, "Memory");
  // The root is the AND, its left child the first comparison, and that one's left child the
  // LASTAUTOINC call.
  const TExpToken* call = query.FWhereExpressionTokens->FLeftExpToken->FLeftExpToken;
  // The call's node points at the extra table itself, so that entry has to live as long as the
  // expression tree.
  EXPECT_EQ(call->FDataSource, &u);
  // Verifying again (as an execution with new parameter values does) adds none.
  verifier.VerifyExpression(query.FWhereExpressionTokens.get(), true, true);
  EXPECT_EQ(query.FExtraTables.size(), 2u);

  // A source table without an open cursor has no last autoincrement value to give.
  EXPECT_EQ(query.FExtraTables[0]->GetLastAutoIncID(), 0);
  EXPECT_EQ(query.FExtraTables[0]->GetTableName(), "u");
}

TEST_F(QueryStatementTest, SourceTablesAnswerForTheirCursor) {
  TTableStructure structure = Structure({Field("a", TYPE_INT32, 0, SUBTYPE_AUTOINC)});
  Create("t", structure);
  TDataCursor* writer = NewCursor("t", false);
  writer->OpenCursor();
  // The same record is appended twice; the autoincrement column gives the rows 1 and 2, so the
  // last value is 2.
  std::vector<uint8_t> record = EmptyRecord(*writer);
  writer->InitRecord(record.data());
  writer->AppendRecord(record.data(), false);
  writer->AppendRecord(record.data(), false);

  std::unique_ptr<TQueryStatement> statement = Parse("SELECT a FROM t");
  TSourceTable& table = *statement->FDataQuery->GetMasterSourceTable();
  EXPECT_EQ(table.FDirectoryName, FDatabase->GetDirectory());
  // The source table's cursor gets its own use of the database, separate from the fixture's.
  table.FDataDirectory = FSession->OpenDataDirectory("", Path(), false, false, false);
  table.FDataCursor = new TDataCursor(table.FDataDirectory);
  table.FDataCursor->SetTableName("t");
  table.FDataCursor->OpenCursor();
  // The rows were written through another cursor, so the value has to come from the table and not
  // from what this cursor did.
  EXPECT_EQ(table.GetLastAutoIncID(), 2);
  // Names do not change while the cursor is open.
  table.SetTableName("u");
  table.SetAliasName("x");
  EXPECT_EQ(table.FTableName, "t");
  // No alias was written in the SELECT, so the alias is the table's name, and it too stays as it
  // was.
  EXPECT_EQ(table.FAliasName, "t");
  // The test made this cursor and frees it; the one installed in the source table is freed with
  // the statement.
  delete writer;
}

}  // namespace
}  // namespace norvik::testing

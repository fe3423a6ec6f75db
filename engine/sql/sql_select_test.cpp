// SELECT end to end: statements prepared and executed on generated tables, their result rows
// checked against SQLite on the same data (as multisets, or in order under ORDER BY), then the
// shapes SQLite cannot check: aggregate edge cases, TOP, the row limit, INTERSECT ALL and
// EXCEPT ALL, result names and the errors of preparation.
//
// Deliberate differences of the dialect, written into the SQLite side of a case:
// - TOP n ends the statement where SQLite writes LIMIT n.
// - AVG of an integer column is an integer (the sum's type, divided with truncation); the
//   cases compare AVG over FLOAT columns, and the integer form is checked by hand.
// - NULL = NULL is true; the cases compare no column that holds NULL with "=".
// - "/" divides as floating point.
// - An aggregate in HAVING must be one that a result column computes (of a column or of an
//   expression).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "engine/cursor/data_cursor.h"
#include "engine/library/native_params.h"
#include "engine/library/native_types.h"
#include "engine/sql/sql_testutil.h"
#include "engine/sql/sqlite_peer_testutil.h"

namespace norvik::testing {
namespace {

class SqlSelectTest : public TSqlTest {
 protected:
  void SetUp() override {
    TSqlTest::SetUp();
    std::mt19937 random(20261213);
    // t: k unique and indexed (primary key), g a small group number, x an integer with NULLs,
    // f a float, s a short text with NULLs.
    TTableStructure t =
        Structure({Field("k", TYPE_INT32), Field("g", TYPE_INT32), Field("x", TYPE_INT32),
                   Field("f", TYPE_FLOAT), Field("s", TYPE_ZSTRING, 10)});
    t.IndexDefinitions[0].KeyFieldCount = 1;
    t.IndexDefinitions[0].KeyFields[0] = 1;
    t.IndexDefinitions[0].KeyUnique = true;
    AddIndex(t, "ByX", {3});
    Create("t", t);
    Exec("CREATE TABLE t (k INTEGER, g INTEGER, x INTEGER, f REAL, s TEXT)");
    const char* words[] = {"apple", "Banana", "cherry", "date", "elder"};
    for (int32_t k = 1; k <= 60; ++k) {
      const auto g = static_cast<int32_t>(random() % 5);
      const bool nullX = random() % 7 == 0;
      const auto x = static_cast<int32_t>(random() % 100) - 20;
      const double f = static_cast<double>(random() % 1000) / 8;
      const bool nullS = random() % 6 == 0;
      const char* s = words[random() % 5];
      Insert("t", {SqlInt(k), SqlInt(g), nullX ? SqlNull() : SqlInt(x), SqlFloat(f),
                   nullS ? SqlNull() : SqlText(s)});
    }
    // u: a second table for joins, sub-selects and set operations.
    Create("u", Structure({Field("g", TYPE_INT32), Field("v", TYPE_INT32)}));
    Exec("CREATE TABLE u (g INTEGER, v INTEGER)");
    for (int32_t i = 0; i < 12; ++i)
      Insert("u", {SqlInt(i % 7), SqlInt(static_cast<int32_t>(random() % 10))});
    // e: an empty table.
    Create("e", Structure({Field("g", TYPE_INT32), Field("v", TYPE_INT32)}));
    Exec("CREATE TABLE e (g INTEGER, v INTEGER)");
  }

  // A row in both databases.
  void Insert(const std::string& Table, const std::vector<TSqlValue>& Values) {
    Exec("INSERT INTO " + Table + " VALUES (" + InsertRow(Table, Values) + ")");
  }

  void Exec(const std::string& Sql) { ASSERT_EQ(FPeer.Exec(Sql), "") << "in " << Sql; }
  TRows SqliteRows(const std::string& Sql) { return FPeer.Rows(Sql); }

  TSqlitePeer FPeer;
};

struct TSelectCase {
  std::string Text;
  // SQLite's text of the same statement; empty when it is the same.
  std::string Sqlite;
  // The order of the rows counts (ORDER BY over a total order).
  bool Ordered = false;
};

const std::vector<TSelectCase> kSelectCases = {
    // Plain rows, expressions, WHERE.
    {"SELECT k, x FROM t", "", false},
    {"SELECT * FROM t", "", false},
    {"SELECT k, x + 1 AS y, s FROM t WHERE x > 50", "", false},
    {"SELECT k FROM t WHERE s = 'apple' AND g < 3", "", false},
    {"SELECT k, f * 2 FROM t WHERE f BETWEEN 20 AND 60", "", false},
    // ORDER BY on a temporary index and on an existing one, in either direction.
    {"SELECT k, x FROM t ORDER BY x DESC, k", "", true},
    {"SELECT k, g FROM t ORDER BY g, k DESC", "", true},
    {"SELECT k, s FROM t ORDER BY k DESC", "", true},
    {"SELECT s, k FROM t WHERE s IS NOT NULL ORDER BY s, k", "", true},
    // TOP counts result rows: on an existing index, on a temporary one, with WHERE.
    {"SELECT k FROM t ORDER BY k TOP 7", "SELECT k FROM t ORDER BY k LIMIT 7", true},
    {"SELECT k, x FROM t WHERE x IS NOT NULL ORDER BY x, k TOP 5",
     "SELECT k, x FROM t WHERE x IS NOT NULL ORDER BY x, k LIMIT 5", true},
    {"SELECT k FROM t WHERE g = 2 ORDER BY k DESC TOP 3",
     "SELECT k FROM t WHERE g = 2 ORDER BY k DESC LIMIT 3", true},
    // DISTINCT.
    {"SELECT DISTINCT g FROM t", "", false},
    {"SELECT DISTINCT g, s FROM t", "", false},
    {"SELECT DISTINCT s FROM t ORDER BY s", "", true},
    // Grouped rows with every aggregate, NULL groups, HAVING, ORDER BY over aggregates.
    {"SELECT g, COUNT(*), COUNT(x), SUM(x), MIN(x), MAX(x), AVG(f) FROM t GROUP BY g", "", false},
    {"SELECT s, COUNT(*), MIN(k), MAX(f) FROM t GROUP BY s", "", false},
    {"SELECT g, SUM(x) * 2, MAX(x) - MIN(x) FROM t GROUP BY g", "", false},
    {"SELECT g, SUM(x) FROM t GROUP BY g HAVING SUM(x) > 200", "", false},
    {"SELECT g, COUNT(*), MIN(k) FROM t GROUP BY g HAVING COUNT(*) > 11 AND MIN(k) < 5", "", false},
    // HAVING over aggregates of expressions (and of joined columns) that result columns compute.
    {"SELECT g, SUM(x * 2 + 1) FROM t GROUP BY g HAVING SUM(x * 2 + 1) > 300", "", false},
    {"SELECT g, MAX(k - x), MIN(ABS(x)) FROM t GROUP BY g HAVING MAX(k - x) > 50 OR MIN(ABS(x)) < "
     "3",
     "", false},
    {"SELECT s, SUM(f * 2), COUNT(*) FROM t GROUP BY s HAVING SUM(f * 2) / COUNT(*) > 120", "",
     false},
    {"SELECT t.g, SUM(t.k + u.v) FROM t, u WHERE t.g = u.g GROUP BY t.g "
     "HAVING SUM(t.k + u.v) > 400",
     "", false},
    {"SELECT s, COUNT(*) AS c FROM t GROUP BY s ORDER BY 2 DESC, 1", "", true},
    {"SELECT g, s, COUNT(*) FROM t WHERE x > 0 GROUP BY g, s", "", false},
    // One aggregate row, also over no rows, and its shortcuts.
    {"SELECT COUNT(*), SUM(x), MIN(s), MAX(s), AVG(f) FROM t", "", false},
    {"SELECT COUNT(*), COUNT(x), SUM(x), MIN(x), MAX(f) FROM t WHERE k < 0", "", false},
    {"SELECT COUNT(*) FROM t", "", false},
    {"SELECT COUNT(*) FROM t WHERE x > 20", "", false},
    {"SELECT MAX(k) FROM t", "", false},
    {"SELECT MIN(x) FROM t", "", false},
    {"SELECT MAX(x) FROM t WHERE g = 1", "", false},
    {"SELECT MIN(g) FROM e", "", false},
    {"SELECT COUNT(*), SUM(v) FROM e", "", false},
    {"SELECT SUM(x) / 2, 7 FROM t", "SELECT SUM(x) / 2.0, 7 FROM t", false},
    // Joins.
    {"SELECT t.k, u.v FROM t, u WHERE t.g = u.g", "", false},
    {"SELECT t.k, u.v FROM t INNER JOIN u ON t.g = u.g WHERE u.v > 3", "", false},
    {"SELECT t.g, COUNT(*), SUM(u.v) FROM t, u WHERE t.g = u.g GROUP BY t.g", "", false},
    {"SELECT DISTINCT u.v FROM t, u WHERE t.g = u.g AND t.x > 40", "", false},
    {"SELECT t.k, u.v FROM t LEFT OUTER JOIN u ON t.g = u.g AND u.v > 6 ORDER BY t.k, u.v", "",
     true},
    // A join read in the order of the first table's index, stopping after TOP rows.
    {"SELECT t.k FROM t, u WHERE t.g = u.g ORDER BY 1 DESC TOP 6",
     "SELECT t.k FROM t, u WHERE t.g = u.g ORDER BY 1 DESC LIMIT 6", true},
    {"SELECT t.k, u.g FROM u, t WHERE t.g = u.g ORDER BY 2, 1 TOP 4",
     "SELECT t.k, u.g FROM u, t WHERE t.g = u.g ORDER BY 2, 1 LIMIT 4", true},
    // TOP over ties (the values shown are the same whichever tied rows are kept), also in
    // the direction opposite to an index, read from the index's end.
    {"SELECT g FROM t ORDER BY g DESC TOP 10", "SELECT g FROM t ORDER BY g DESC LIMIT 10", true},
    {"SELECT s FROM t WHERE s IS NOT NULL ORDER BY s TOP 12",
     "SELECT s FROM t WHERE s IS NOT NULL ORDER BY s LIMIT 12", true},
    {"SELECT x FROM t WHERE g < 3 AND x IS NOT NULL ORDER BY x DESC TOP 4",
     "SELECT x FROM t WHERE g < 3 AND x IS NOT NULL ORDER BY x DESC LIMIT 4", true},
    // Rows read in one pass under an indexed WHERE, and under a condition without fields.
    {"SELECT DISTINCT g FROM t WHERE x > 10", "", false},
    {"SELECT g, COUNT(*), SUM(x) FROM t WHERE x < 30 GROUP BY g", "", false},
    {"SELECT k FROM t WHERE 1 = 0", "", false},
    {"SELECT DISTINCT g FROM t WHERE 1 = 1", "", false},
    // IN (SELECT ...).
    {"SELECT k FROM t WHERE g IN (SELECT g FROM u WHERE v > 5)", "", false},
    {"SELECT COUNT(*) FROM t WHERE g IN (SELECT g FROM u WHERE v > 5)", "", false},
    {"SELECT k FROM t WHERE x IN (SELECT v FROM u)", "", false},
    {"SELECT DISTINCT g FROM t WHERE g IN (SELECT v FROM u WHERE v < 4)", "", false},
    {"SELECT k FROM t WHERE g NOT IN (SELECT g FROM u WHERE v > 5)", "", false},
    // Set operations.
    {"SELECT g FROM t UNION SELECT g FROM u", "", false},
    {"SELECT g FROM t WHERE k < 10 UNION ALL SELECT g FROM u", "", false},
    {"SELECT g FROM t INTERSECT SELECT v FROM u", "", false},
    {"SELECT g FROM t EXCEPT SELECT g FROM u WHERE v > 4", "", false},
    {"SELECT g FROM u UNION SELECT v FROM u ORDER BY 1", "", true},
};

TEST_F(SqlSelectTest, ResultsMatchSqlite) {
  for (const TSelectCase& row : kSelectCases) {
    SCOPED_TRACE(row.Text);
    const TSqlError error = CatchSqlError([&] {
      const TRows ours = Run(row.Text);
      const TRows theirs = SqliteRows(row.Sqlite.empty() ? row.Text : row.Sqlite);
      if (row.Ordered)
        EXPECT_EQ(ours, theirs);
      else
        EXPECT_EQ(Sorted(ours), Sorted(theirs));
    });
    EXPECT_FALSE(error.Raised) << error.Code << " " << error.Message;
  }
}

// A statement that asks for a live result gets the first table's own cursor under its WHERE
// filters, with its columns mapped; other shapes (expressions among them) stay canned.
TEST_F(SqlSelectTest, LiveResultsReadTheSourceTableThroughItsFilters) {
  const std::vector<TSelectCase> cases = {
      {"SELECT k, x FROM t WHERE x > 10", "", false},
      {"SELECT * FROM t WHERE s = 'date' OR g = 4", "", false},
      {"SELECT k, s FROM t WHERE k BETWEEN 5 AND 30", "", false},
      {"SELECT k, s FROM t ORDER BY k", "", true},
      {"SELECT x, k FROM t WHERE x IS NOT NULL ORDER BY x", "", false},
  };
  for (const TSelectCase& row : cases) {
    SCOPED_TRACE(row.Text);
    std::unique_ptr<TQueryStatement> statement = NewStatement();
    statement->FWantLiveResult = true;
    statement->PrepareStatement(row.Text, 1, 1);
    EXPECT_TRUE(statement->FIsLiveResult);
    const TRows ours = Run(*statement);
    const TRows theirs = SqliteRows(row.Text);
    if (row.Ordered)
      EXPECT_EQ(ours, theirs);
    else
      EXPECT_EQ(Sorted(ours), Sorted(theirs));
    EXPECT_EQ(statement->FRowsAffected, static_cast<int32_t>(theirs.size()));
  }
  for (const char* text : {"SELECT DISTINCT g FROM t", "SELECT k, x * 2 FROM t",
                           "SELECT k, x FROM t ORDER BY x, k", "SELECT COUNT(*) FROM t",
                           "SELECT k FROM t TOP 3", "SELECT t.k FROM t, u WHERE t.g = u.g"}) {
    std::unique_ptr<TQueryStatement> statement = NewStatement();
    statement->FWantLiveResult = true;
    statement->PrepareStatement(text, 1, 1);
    EXPECT_FALSE(statement->FIsLiveResult) << text;
  }
}

// Parameter values bound anew at every execution of one prepared statement, in WHERE, in a
// join and in a sub-select.
TEST_F(SqlSelectTest, EachExecutionUsesItsParameterValues) {
  const auto integer = [](int32_t Value) {
    std::string bytes(4, '\0');
    StoreNative(bytes.data(), Value);
    return bytes;
  };
  const std::vector<std::pair<std::string, std::string>> statements = {
      {"SELECT k, x FROM t WHERE x > ? AND g <> ?", "SELECT k, x FROM t WHERE x > %1 AND g <> %2"},
      {"SELECT g, COUNT(*) FROM t WHERE k > ? AND x > ? GROUP BY g HAVING COUNT(*) > 1",
       "SELECT g, COUNT(*) FROM t WHERE k > %1 AND x > %2 GROUP BY g HAVING COUNT(*) > 1"},
      {"SELECT t.k, u.v FROM t, u WHERE t.g = u.g AND u.v > ? AND t.k < ?",
       "SELECT t.k, u.v FROM t, u WHERE t.g = u.g AND u.v > %1 AND t.k < %2"},
      {"SELECT k FROM t WHERE g IN (SELECT g FROM u WHERE v > ?) AND k > ?",
       "SELECT k FROM t WHERE g IN (SELECT g FROM u WHERE v > %1) AND k > %2"},
  };
  for (const auto& [ours, theirs] : statements) {
    std::unique_ptr<TQueryStatement> statement = Prepare(ours);
    for (const auto& [first, second] : {std::pair{10, 2}, std::pair{40, 0}, std::pair{3, 9}}) {
      SCOPED_TRACE(ours + " with " + std::to_string(first) + ", " + std::to_string(second));
      TNativeParamBuffer params;
      params.AddParam("a", TYPE_INT32, 0, integer(first), false);
      params.AddParam("b", TYPE_INT32, 0, integer(second), false);
      TDataCursor* result = nullptr;
      std::string plan;
      statement->ExecuteStatement(result, &params, false, plan, false, false, false);
      ASSERT_NE(result, nullptr);
      std::string sql = theirs;
      sql.replace(sql.find("%1"), 2, std::to_string(first));
      sql.replace(sql.find("%2"), 2, std::to_string(second));
      EXPECT_EQ(Sorted(ReadResult(*result)), Sorted(SqliteRows(sql)));
    }
  }
}

// Random statements over t: a select list of columns or of aggregates with a grouping, a
// WHERE clause of conditions that mean the same in both dialects, DISTINCT, ORDER BY over a
// total order and TOP, each checked against SQLite.
TEST_F(SqlSelectTest, RandomStatementsMatchSqlite) {
  std::mt19937 random(7);
  const auto pick = [&](const std::vector<std::string>& Items) {
    return Items[random() % Items.size()];
  };
  const std::vector<std::string> conditions = {"x > 10",
                                               "x < 40",
                                               "g = 1",
                                               "g <> 3",
                                               "k BETWEEN 10 AND 45",
                                               "s = 'apple'",
                                               "f >= 50",
                                               "k IN (3, 7, 11, 40)",
                                               "s LIKE 'c%'",
                                               "x IS NULL",
                                               "s IS NOT NULL"};
  const std::vector<std::string> aggregates = {"COUNT(*)", "COUNT(x)", "SUM(x)", "MIN(x)",
                                               "MAX(f)",   "MIN(s)",   "MAX(k)", "AVG(f)"};
  for (int i = 0; i < 120; ++i) {
    std::string where;
    for (unsigned n = random() % 3; n > 0; --n)
      where += (where.empty() ? " WHERE " : (random() % 2 ? " AND " : " OR ")) + pick(conditions);
    std::string text;
    bool ordered = false;
    std::string top;
    if (random() % 2) {
      // Aggregates over groups (or over everything).
      const std::string group = pick({"g", "s", ""});
      std::string columns = group;
      for (unsigned n = 1 + random() % 3; n > 0; --n)
        columns += (columns.empty() ? "" : ", ") + pick(aggregates);
      // An aggregate of HAVING must be one that a column computes.
      const bool having = !group.empty() && random() % 2;
      if (having) columns += ", COUNT(*)";
      text = "SELECT " + columns + " FROM t" + where;
      if (!group.empty()) {
        text += " GROUP BY " + group;
        if (having) text += " HAVING COUNT(*) > " + std::to_string(random() % 12);
        if (group == "g" && random() % 2) {
          text += " ORDER BY g DESC";
          ordered = true;
        }
      }
    } else {
      const bool distinct = random() % 3 == 0;
      std::string columns = distinct ? pick({"g", "s", "g, s", "x"}) : "k";
      if (!distinct)
        for (const char* column : {"g", "x", "f", "s"})
          if (random() % 2) columns += std::string(", ") + column;
      text = "SELECT " + std::string(distinct ? "DISTINCT " : "") + columns + " FROM t" + where;
      if (!distinct && random() % 2) {
        text += std::string(" ORDER BY ") + pick({"k", "k DESC"});
        ordered = true;
        if (random() % 2) top = std::to_string(random() % 15);
      }
    }
    SCOPED_TRACE(text + (top.empty() ? "" : " TOP " + top));
    const TSqlError error = CatchSqlError([&] {
      const TRows ours = Run(text + (top.empty() ? "" : " TOP " + top));
      const TRows theirs = SqliteRows(text + (top.empty() ? "" : " LIMIT " + top));
      if (ordered)
        EXPECT_EQ(ours, theirs);
      else
        EXPECT_EQ(Sorted(ours), Sorted(theirs));
    });
    EXPECT_FALSE(error.Raised) << error.Code << " " << error.Message;
  }
}

// Random chains of UNION, INTERSECT and EXCEPT (SQLite has no ALL forms but UNION ALL) over
// filtered, distinct and grouped parts, checked against SQLite.
TEST_F(SqlSelectTest, RandomSetOperationsMatchSqlite) {
  std::mt19937 random(11);
  const auto pick = [&](const std::vector<std::string>& Items) {
    return Items[random() % Items.size()];
  };
  const std::vector<std::string> parts = {"SELECT g FROM t WHERE x > 30",
                                          "SELECT g FROM t WHERE k < 12",
                                          "SELECT DISTINCT g FROM t WHERE s = 'date'",
                                          "SELECT g FROM u",
                                          "SELECT v FROM u WHERE v < 5",
                                          "SELECT g FROM t GROUP BY g",
                                          "SELECT x FROM t WHERE x < 5"};
  for (int i = 0; i < 40; ++i) {
    std::string text = pick(parts);
    for (unsigned n = 1 + random() % 3; n > 0; --n)
      text += " " + pick({"UNION", "UNION ALL", "INTERSECT", "EXCEPT"}) + " " + pick(parts);
    SCOPED_TRACE(text);
    const TSqlError error =
        CatchSqlError([&] { EXPECT_EQ(Sorted(Run(text)), Sorted(SqliteRows(text))); });
    EXPECT_FALSE(error.Raised) << error.Code << " " << error.Message;
  }
}

}  // namespace
}  // namespace norvik::testing

// Values at their edges, checked against SQLite where it answers alike: a floating-point zero
// and its negative are one value for DISTINCT and the set operations, as they are for "=" and
// GROUP BY; sums and integer arithmetic past their type's range raise an overflow instead of
// a clamped or wrapped number.
//
// Deliberate differences of the dialect: integer arithmetic runs in the operands' type (32-bit
// unless an operand is a LARGEINT), so 2147483647 + 1 overflows here where SQLite computes in
// 64 bits; SUM and AVG keep the column's integer type, so their sums overflow at its limits.
// SQLite's side is then only asked for the values that fit.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/cursor/data_cursor.h"
#include "engine/library/error_codes.h"
#include "engine/library/native_types.h"
#include "engine/sql/sql_testutil.h"
#include "engine/sql/sqlite_peer_testutil.h"

namespace norvik::testing {
namespace {

class SqlValueEdgesTest : public TSqlTest {
 protected:
  void SetUp() override {
    TSqlTest::SetUp();
    // z and y: floats with both zeros among other values.
    Create("z", Structure({Field("f", TYPE_FLOAT)}));
    Exec("CREATE TABLE z (f REAL)");
    for (const double f : {0.0, -0.0, 1.5, -0.0, -2.0}) Insert("z", {SqlFloat(f)});
    Create("y", Structure({Field("f", TYPE_FLOAT)}));
    Exec("CREATE TABLE y (f REAL)");
    for (const double f : {-0.0, 1.5}) Insert("y", {SqlFloat(f)});
    // w: an INTEGER, a SMALLINT and a LARGEINT column.
    Create("w",
           Structure({Field("i", TYPE_INT32), Field("si", TYPE_INT16), Field("l", TYPE_INT64)}));
    Exec("CREATE TABLE w (i INTEGER, si INTEGER, l INTEGER)");
  }

  void Insert(const std::string& Table, const std::vector<TSqlValue>& Values) {
    Exec("INSERT INTO " + Table + " VALUES (" + InsertRow(Table, Values) + ")");
  }
  // A write on both sides.
  void Both(const std::string& Sql) {
    std::unique_ptr<TQueryStatement> statement = Prepare(Sql);
    TDataCursor* result = nullptr;
    std::string plan;
    statement->ExecuteStatement(result, nullptr, false, plan, false, false, false);
    Exec(Sql);
  }
  // Runs a write (or a query) of ours alone.
  void Ours(const std::string& Sql) {
    std::unique_ptr<TQueryStatement> statement = Prepare(Sql);
    TDataCursor* result = nullptr;
    std::string plan;
    statement->ExecuteStatement(result, nullptr, false, plan, false, false, false);
  }
  void Exec(const std::string& Sql) { ASSERT_EQ(FPeer.Exec(Sql), "") << "in " << Sql; }

  TSqlitePeer FPeer;
};

TEST_F(SqlValueEdgesTest, ZeroAndNegativeZeroAreOneRowForDistinctAndSetOperations) {
  const std::vector<std::string> statements = {
      "SELECT DISTINCT f FROM z",
      "SELECT f FROM z UNION SELECT f FROM y",
      "SELECT f FROM y UNION SELECT f FROM z",
      "SELECT f FROM z INTERSECT SELECT f FROM y",
      "SELECT f FROM y EXCEPT SELECT f FROM z",
      "SELECT f FROM z EXCEPT SELECT f FROM y",
      "SELECT f, COUNT(*) FROM z GROUP BY f",
      "SELECT DISTINCT f * 2 FROM z",
      "SELECT DISTINCT z.f FROM z, y WHERE z.f = y.f",
  };
  for (const std::string& text : statements) {
    SCOPED_TRACE(text);
    const TSqlError error =
        CatchSqlError([&] { EXPECT_EQ(Sorted(Run(text)), Sorted(FPeer.Rows(text))); });
    EXPECT_FALSE(error.Raised) << error.Message;
  }
  // INTERSECT ALL and EXCEPT ALL (which SQLite lacks) count the zeros as one value.
  EXPECT_EQ(Sorted(Run("SELECT f FROM z INTERSECT ALL SELECT f FROM y")), (TRows{"0", "1.5"}));
  EXPECT_EQ(Sorted(Run("SELECT f FROM z EXCEPT ALL SELECT f FROM y")), (TRows{"-2", "0", "0"}));
}

TEST_F(SqlValueEdgesTest, SumsPastTheLargeIntRangeRaiseAnOverflow) {
  struct TCase {
    std::vector<std::string> Values;
    bool Overflows;
  };
  const std::vector<TCase> cases = {
      {{"9223372036854775807", "1"}, true},
      {{"-9223372036854775807", "-5"}, true},
      {{"9223372036854775806", "1"}, false},
      {{"-9223372036854775807", "-1"}, false},
      {{"9223372036854775807", "-9223372036854775807", "9223372036854775807"}, false},
  };
  for (const TCase& row : cases) {
    Both("DELETE FROM w");
    for (const std::string& value : row.Values) Both("INSERT INTO w (l) VALUES (" + value + ")");
    for (const std::string text : {"SELECT SUM(l) FROM w", "SELECT i, SUM(l) FROM w GROUP BY i"}) {
      SCOPED_TRACE(text + " over " + row.Values.front());
      TRows ours;
      const TSqlError error = CatchSqlError([&] { ours = Run(text); });
      std::string theirError;
      const TRows theirs = FPeer.Rows(text, &theirError);
      EXPECT_EQ(error.Raised, row.Overflows) << error.Message;
      EXPECT_EQ(!theirError.empty(), row.Overflows) << theirError;
      if (row.Overflows) {
        EXPECT_EQ(error.Code, NORVIK_SQLEXEC);
        EXPECT_NE(error.Message.find("Integer overflow"), std::string::npos) << error.Message;
      } else {
        EXPECT_EQ(ours, theirs);
      }
    }
    // AVG sums in the column's type as well (SQLite's AVG sums in floating point).
    const TSqlError average = CatchSqlError([&] { Run("SELECT AVG(l) FROM w"); });
    EXPECT_EQ(average.Raised, row.Overflows) << average.Message;
  }
  // An INTEGER column's sum past the INTEGER range is a sum of its own.
  Both("DELETE FROM w");
  Both("INSERT INTO w (i) VALUES (2147483647)");
  Both("INSERT INTO w (i) VALUES (1)");
  EXPECT_EQ(Run("SELECT SUM(i) FROM w"), FPeer.Rows("SELECT SUM(i) FROM w"));
}

// AVG of dates and times whose sum passes the 32-bit range of their values (1,408 dates near
// the year 9999, times near midnight): the mean date or time, truncated to a whole day or
// millisecond, with and without groups. SQLite's side averages day and second numbers.
TEST_F(SqlValueEdgesTest, AveragesOfDatesAndTimesAreTheirMeanWhateverTheirSum) {
  Create("v", Structure({Field("g", TYPE_INT32), Field("d", TYPE_DATE), Field("t", TYPE_TIME)}));
  Exec("CREATE TABLE v (g INTEGER, d TEXT, t TEXT)");
  for (int32_t i = 0; i < 10; ++i) {
    const std::string day = std::to_string(10 + i * 2);
    Insert("v", {SqlInt(i % 2),
                 SqlDate("999" + std::to_string(i) + "-0" + std::to_string(1 + i % 9) + "-" + day),
                 SqlTime("23:" + std::to_string(10 + i * 4) + ":" + std::to_string(59 - i * 3))});
  }
  Insert("v", {SqlInt(1), SqlNull(), SqlNull()});
  for (int doubling = 0; doubling < 7; ++doubling) Both("INSERT INTO v SELECT * FROM v");
  const std::string sqliteDate =
      "date('2000-01-01', '+' || CAST(AVG(julianday(d) - julianday('2000-01-01')) AS INTEGER) || "
      "' days')";
  const std::string sqliteTime =
      "time(CAST(AVG(CAST(strftime('%s', '1970-01-01 ' || t) AS INTEGER)) AS INTEGER), "
      "'unixepoch')";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"SELECT AVG(d), AVG(t), COUNT(d) FROM v",
       "SELECT " + sqliteDate + ", " + sqliteTime + ", COUNT(d) FROM v"},
      {"SELECT g, AVG(d), AVG(t) FROM v GROUP BY g ORDER BY g",
       "SELECT g, " + sqliteDate + ", " + sqliteTime + " FROM v GROUP BY g ORDER BY g"},
      {"SELECT g, AVG(t) FROM v GROUP BY g HAVING AVG(t) > '23:20:00'",
       "SELECT g, " + sqliteTime + " FROM v GROUP BY g HAVING " + sqliteTime + " > '23:20:00'"},
  };
  for (const auto& [ours, theirs] : cases) {
    SCOPED_TRACE(ours);
    TRows rows;
    const TSqlError error = CatchSqlError([&] { rows = Run(ours); });
    EXPECT_FALSE(error.Raised) << error.Message;
    EXPECT_EQ(rows, FPeer.Rows(theirs));
  }
}

TEST_F(SqlValueEdgesTest, IntegerArithmeticPastItsTypeRaisesAnOverflowNeverAWrappedValue) {
  Both("INSERT INTO w (i, si, l) VALUES (1, 1, 1)");
  const std::vector<std::string> failing = {
      "UPDATE w SET i = i + 2147483647",
      "UPDATE w SET i = -2147483647 - i - 1",
      "UPDATE w SET i = i * 65536 * 32768",
      "INSERT INTO w (i) VALUES (2147483647 + 1)",
      "INSERT INTO w (l) VALUES (9223372036854775807 + 1)",
      "UPDATE w SET l = l + 9223372036854775807",
      "SELECT ABS(-2147483647 - i) FROM w",
      "SELECT i + 2147483647 FROM w",
      "SELECT l FROM w WHERE l * 9223372036854775807 * 2 > 0",
  };
  for (const std::string& text : failing) {
    const TSqlError error = CatchSqlError([&] { Ours(text); });
    EXPECT_TRUE(error.Raised) << text;
    EXPECT_EQ(error.Code, NORVIK_SQLEXEC) << text;
    EXPECT_NE(error.Message.find("Integer overflow at line 1, column "), std::string::npos)
        << text << ": " << error.Message;
  }
  // Nothing was written by the failing statements; what fits still computes as SQLite does.
  const std::vector<std::string> fitting = {
      "SELECT i, si, l FROM w",
      "SELECT i + 2147483646, -2147483647 - i, l + 9223372036854775806 FROM w",
      "SELECT ABS(-2147483647 - i + 1), si * 32767, -l FROM w",
      "SELECT ABS(-2147483648), ABS(-9223372036854775807) FROM w",
  };
  for (const std::string& text : fitting) {
    const TSqlError error = CatchSqlError([&] { EXPECT_EQ(Run(text), FPeer.Rows(text)) << text; });
    EXPECT_FALSE(error.Raised) << text << ": " << error.Message;
  }
}

}  // namespace
}  // namespace norvik::testing

// IN (SELECT ...) on a column that leads an index, answered through that index: the rows and
// their order are those of the same statement testing an expression of the column (k + 0),
// which reads every row, and SQLite finds the same rows (its side says EXISTS with IS, as NULL
// = NULL holds in the dialect). Sub-selects with duplicates, with NULL, empty, and without a
// match; a SMALLINT column; a column that leads no index.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/cursor/data_cursor.h"
#include "engine/library/native_types.h"
#include "engine/sql/data_query.h"
#include "engine/sql/query_statement.h"
#include "engine/sql/source_table.h"
#include "engine/sql/sql_testutil.h"
#include "engine/sql/sqlite_peer_testutil.h"

namespace norvik::testing {
namespace {

class SqlInSubSelectKeysTest : public TSqlTest {
 protected:
  void SetUp() override {
    TSqlTest::SetUp();
    // m: k leads ByKV, w (SMALLINT) leads ByW; v is second in ByKV and leads nothing.
    TTableStructure m =
        Structure({Field("k", TYPE_INT32), Field("w", TYPE_INT16), Field("v", TYPE_INT32)});
    AddIndex(m, "ByKV", {1, 3});
    AddIndex(m, "ByW", {2});
    Create("m", m);
    Exec("CREATE TABLE m (k INTEGER, w INTEGER, v INTEGER)");
    for (int32_t i = 0; i < 90; ++i) {
      Insert("m", {i % 7 == 3 ? SqlNull() : SqlInt(i % 9), i % 11 == 4 ? SqlNull() : SqlInt(i % 5),
                   SqlInt(i)});
    }
    // Deleted rows and rows added after them: the physical order differs from the IDs'.
    std::unique_ptr<TQueryStatement> remove =
        Prepare("DELETE FROM m WHERE v IN (1, 12, 20, 33, 47, 58)");
    TDataCursor* result = nullptr;
    std::string plan;
    remove->ExecuteStatement(result, nullptr, false, plan, false, false, false);
    Exec("DELETE FROM m WHERE v IN (1, 12, 20, 33, 47, 58)");
    for (int32_t i = 90; i < 96; ++i) Insert("m", {SqlInt(i % 4), SqlInt(i % 3), SqlInt(i)});
    // s: the sub-selects' values, by group.
    Create("s", Structure({Field("grp", TYPE_INT32), Field("id", TYPE_INT32),
                           Field("small", TYPE_INT16)}));
    Exec("CREATE TABLE s (grp INTEGER, id INTEGER, small INTEGER)");
    const std::vector<std::vector<TSqlValue>> values = {
        // 1: duplicates, no NULL.
        {SqlInt(1), SqlInt(2), SqlInt(1)},
        {SqlInt(1), SqlInt(2), SqlInt(1)},
        {SqlInt(1), SqlInt(5), SqlInt(3)},
        // 2: a NULL beside a value.
        {SqlInt(2), SqlInt(3), SqlInt(4)},
        {SqlInt(2), SqlNull(), SqlNull()},
        // 3: no row of m holds the value.
        {SqlInt(3), SqlInt(100), SqlInt(100)},
        // 4: every value of k and w.
        {SqlInt(4), SqlInt(0), SqlInt(0)},
        {SqlInt(4), SqlInt(1), SqlInt(1)},
        {SqlInt(4), SqlInt(4), SqlInt(2)},
        {SqlInt(4), SqlInt(8), SqlInt(4)},
    };
    for (const std::vector<TSqlValue>& row : values) Insert("s", row);
  }

  void Insert(const std::string& Table, const std::vector<TSqlValue>& Values) {
    Exec("INSERT INTO " + Table + " VALUES (" + InsertRow(Table, Values) + ")");
  }
  void Exec(const std::string& Sql) { ASSERT_EQ(FPeer.Exec(Sql), "") << "in " << Sql; }

  TSqlitePeer FPeer;
};

struct TKeysCase {
  // %s: the tested value (the column, or the column + 0); %g: the sub-select's group.
  std::string Text;
  std::string Sqlite;
  std::string Column;
};

std::string Fill(std::string Text, const std::string& Value, int32_t Group) {
  for (size_t at; (at = Text.find("%s")) != std::string::npos;) Text.replace(at, 2, Value);
  for (size_t at; (at = Text.find("%g")) != std::string::npos;)
    Text.replace(at, 2, std::to_string(Group));
  return Text;
}

TEST_F(SqlInSubSelectKeysTest, RowsAndOrderAreThoseOfTestingEveryRow) {
  const std::vector<TKeysCase> cases = {
      {"SELECT v, k FROM m WHERE %s IN (SELECT id FROM s WHERE grp = %g)",
       "SELECT v, k FROM m WHERE EXISTS (SELECT 1 FROM s WHERE grp = %g AND id IS m.k)", "k"},
      {"SELECT v, w FROM m WHERE %s IN (SELECT small FROM s WHERE grp = %g) AND v > 30",
       "SELECT v, w FROM m WHERE EXISTS (SELECT 1 FROM s WHERE grp = %g AND small IS m.w) "
       "AND v > 30",
       "w"},
      {"SELECT * FROM m WHERE (%s IN (SELECT id FROM s WHERE grp = %g)) AND (v < 50 OR w = 2)",
       "SELECT * FROM m WHERE EXISTS (SELECT 1 FROM s WHERE grp = %g AND id IS m.k) AND (v < "
       "50 OR w = 2)",
       "k"},
      {"SELECT k, v FROM m WHERE %s IN (SELECT id FROM s WHERE grp = %g) ORDER BY v DESC",
       "SELECT k, v FROM m WHERE EXISTS (SELECT 1 FROM s WHERE grp = %g AND id IS m.v) ORDER "
       "BY v DESC",
       "v"},
  };
  for (const TKeysCase& item : cases) {
    for (int32_t group = 1; group <= 5; ++group) {
      const std::string text = Fill(item.Text, item.Column, group);
      SCOPED_TRACE(text);
      const TRows everyRow = Run(Fill(item.Text, item.Column + " + 0", group));
      EXPECT_EQ(Run(text), everyRow);
      EXPECT_EQ(Sorted(everyRow), Sorted(FPeer.Rows(Fill(item.Sqlite, "", group))));
    }
  }
}

TEST_F(SqlInSubSelectKeysTest, AStatementRunAgainSeesTheSubSelectsNewValues) {
  // Each execution counts the sub-select's values again and builds its index filter anew.
  const std::string text = "SELECT v, k FROM m WHERE k IN (SELECT id FROM s WHERE grp = 1)";
  const std::string everyRow = "SELECT v, k FROM m WHERE k + 0 IN (SELECT id FROM s WHERE grp = 1)";
  std::unique_ptr<TQueryStatement> statement = Prepare(text);
  EXPECT_EQ(Run(*statement), Run(everyRow));
  Insert("s", {SqlInt(1), SqlInt(7), SqlInt(0)});
  Insert("s", {SqlInt(1), SqlNull(), SqlNull()});
  const TRows after = Run(*statement);
  EXPECT_EQ(after, Run(everyRow));
  EXPECT_EQ(Sorted(after),
            Sorted(FPeer.Rows("SELECT v, k FROM m WHERE EXISTS (SELECT 1 FROM s WHERE grp = 1 AND "
                              "id IS m.k)")));
}

TEST_F(SqlInSubSelectKeysTest, OnlyTheRecordsOfTheValuesAreRead) {
  // The table's cursor holds the records of the index's runs, not every record, when the
  // column leads an index; a column that leads none reads them all.
  const auto masterRecords = [&](const std::string& Text, size_t& Rows) {
    std::unique_ptr<TQueryStatement> statement = Prepare(Text);
    Rows = Run(*statement).size();
    return statement->FDataQuery->GetMasterSourceTable()->FDataCursor->GetRecordCount();
  };
  for (const char* text : {"SELECT v FROM m WHERE k IN (SELECT id FROM s WHERE grp = 1)",
                           "SELECT v FROM m WHERE w IN (SELECT small FROM s WHERE grp = 2)"}) {
    SCOPED_TRACE(text);
    size_t rows = 0;
    const int32_t read = masterRecords(text, rows);
    EXPECT_EQ(read, static_cast<int32_t>(rows));
    EXPECT_GT(rows, 0u);
  }
  size_t rows = 0;
  EXPECT_EQ(masterRecords("SELECT v FROM m WHERE v IN (SELECT id FROM s WHERE grp = 1)", rows), 90);
}

}  // namespace
}  // namespace norvik::testing

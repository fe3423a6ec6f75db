// Source tables, joins, the WHERE split and HAVING over a small database (tables with NULLs,
// duplicates, and with or without indexes on the join columns): the join tree each statement
// gets, the errors of statements whose joins cannot form one, and the rows the nested-loop
// reader produces, checked against SQLite for the declared join order and for every other
// driving table the planner may choose.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "engine/cursor/data_cursor.h"
#include "engine/expr/exp_literal.h"
#include "engine/library/native_params.h"
#include "engine/library/native_types.h"
#include "engine/library/string_helpers.h"
#include "engine/sql/sql_testutil.h"

namespace norvik::testing {
namespace {

struct TFixtureTable {
  std::string Name;
  std::vector<std::string> Columns;
  // Rows of 32-bit integers; kNull is NULL.
  std::vector<std::vector<int32_t>> Rows;
  // The column (1-based) indexed when the test runs with indexes; 0 for none.
  uint16_t JoinColumn;
};

constexpr int32_t kNull = INT32_MIN;

const std::vector<TFixtureTable> kTables = {
    {"a", {"x", "y"}, {{1, 10}, {2, 20}, {2, kNull}, {kNull, 30}, {4, 40}}, 1},
    {"b", {"x", "v"}, {{1, 100}, {2, 200}, {2, 201}, {3, 300}, {kNull, 400}}, 1},
    {"c", {"y", "w"}, {{10, 1000}, {20, 2000}, {40, 4000}, {40, 4001}}, 1},
    {"e", {"x", "v"}, {}, 0},
};

class SqlJoinTest : public TSqlTest, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    TSqlTest::SetUp();
    ASSERT_EQ(sqlite3_open(":memory:", &FSqlite), SQLITE_OK);
    for (const TFixtureTable& table : kTables) CreateTable(table);
  }
  void TearDown() override {
    sqlite3_close(FSqlite);
    TSqlTest::TearDown();
  }

  void CreateTable(const TFixtureTable& table) {
    std::vector<TFieldDefinition> fields;
    for (const std::string& column : table.Columns) fields.push_back(Field(column, TYPE_INT32));
    TTableStructure structure = Structure(fields);
    if (GetParam() && table.JoinColumn) AddIndex(structure, "ix", {table.JoinColumn});
    Create(table.Name, structure);
    TDataCursor* cursor = NewCursor(table.Name, false);
    cursor->OpenCursor();
    std::string sql = "CREATE TABLE " + table.Name + " (";
    for (size_t i = 0; i < table.Columns.size(); ++i)
      sql += (i ? ", " : "") + table.Columns[i] + " INTEGER";
    Exec(sql + ")");
    for (const std::vector<int32_t>& row : table.Rows) {
      std::vector<uint8_t> record = EmptyRecord(*cursor);
      cursor->InitRecord(record.data());
      std::string values;
      for (size_t i = 0; i < row.size(); ++i) {
        if (row[i] != kNull) PutInteger(*cursor, record, static_cast<uint16_t>(i + 1), row[i]);
        values += (i ? "," : "") + (row[i] == kNull ? std::string("NULL") : std::to_string(row[i]));
      }
      cursor->AppendRecord(record.data(), false);
      Exec("INSERT INTO " + table.Name + " VALUES (" + values + ")");
    }
    delete cursor;
  }

  void Exec(const std::string& sql) {
    char* error = nullptr;
    ASSERT_EQ(sqlite3_exec(FSqlite, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK)
        << (error ? error : "") << " in " << sql;
  }

  // SQLite's rows of a SELECT *, each its values joined by "," ("-" for NULL), sorted. Our
  // comparisons are two-valued, with NULL = NULL true, which SQLite writes IS (and IS NOT).
  std::vector<std::string> SqliteRows(std::string sql) {
    for (const auto& [ours, theirs] : {std::pair{" = ", " IS "}, std::pair{" <> ", " IS NOT "}}) {
      for (size_t at = sql.find(ours); at != std::string::npos; at = sql.find(ours, at))
        sql.replace(at, std::string(ours).size(), theirs);
    }
    std::vector<std::string> rows;
    const auto collect = [](void* out, int count, char** values, char**) {
      std::string row;
      for (int i = 0; i < count; ++i)
        row += std::string(i ? "," : "") + (values[i] ? values[i] : "-");
      static_cast<std::vector<std::string>*>(out)->push_back(row);
      return 0;
    };
    char* error = nullptr;
    EXPECT_EQ(sqlite3_exec(FSqlite, sql.c_str(), collect, &rows, &error), SQLITE_OK)
        << (error ? error : "");
    std::sort(rows.begin(), rows.end());
    return rows;
  }

  // A statement parsed from Text whose query has its source tables open and its joins built.
  std::unique_ptr<TQueryStatement> Joined(const std::string& text) {
    std::unique_ptr<TQueryStatement> statement = Parse(text);
    TDataQuery& query = *statement->FDataQuery;
    query.OpenSourceTables();
    query.InitializeSourceRecordBuffers();
    query.PrepareJoins();
    return statement;
  }

  sqlite3* FSqlite = nullptr;
};

// The join tree: each table in join order with its joins and its per-row conditions, then
// what stayed in WHERE and what became scan conditions.
std::string DescribeJoins(const TDataQuery& query) {
  std::string text;
  for (const std::unique_ptr<TSourceTable>& table : query.FSourceTables) {
    text += (text.empty() ? "" : " ") + table->FAliasName;
    for (const std::unique_ptr<TJoin>& join : table->FJoins) {
      text += " " + std::string(GetJoinTypeText(join->FJoinType)) + " " +
              join->FTargetTable->FAliasName;
      if (join->GetJoinTokens()) text += " ON " + BuildExpressionLiteral(join->GetJoinTokens());
    }
    if (table->FJoinScanTokens)
      text += " scan(" + BuildExpressionLiteral(table->FJoinScanTokens.get()) + ")";
    if (table->FOnConditionTokens)
      text += " on(" + BuildExpressionLiteral(table->FOnConditionTokens.get()) + ")";
    text += ";";
  }
  if (query.FWhereExpressionTokens)
    text += " where=(" + BuildExpressionLiteral(query.FWhereExpressionTokens.get()) + ")";
  if (query.FScanExpressionTokens)
    text += " scan=(" + BuildExpressionLiteral(query.FScanExpressionTokens.get()) + ")";
  return text;
}

// The rows of one execution, in the form of SqliteRows: the WHERE conditions placed, the join
// order chosen (unless NOJOINOPTIMIZE), and each combination the reader gives tested against
// the per-row conditions; the tables' columns in the order of the statement text.
std::vector<std::string> ReadRows(TDataQuery& query) {
  std::vector<TSourceTable*> tables;
  for (const std::unique_ptr<TSourceTable>& table : query.FSourceTables)
    tables.push_back(table.get());
  std::sort(tables.begin(), tables.end(),
            [](const auto* a, const auto* b) { return a->FOutputOrder < b->FOutputOrder; });
  query.PlaceWhereConditions();
  std::vector<std::string> rows;
  for (bool found = query.FirstRecordRead(); found; found = query.NextRecordRead()) {
    if (query.FHasScanExpressions && !query.EvaluateScanExpression()) continue;
    if (query.FHasTempScanExpressions && !query.EvaluateTempScanExpression()) continue;
    std::string row;
    for (TSourceTable* table : tables) {
      TDataCursor& cursor = *table->FDataCursor;
      for (uint16_t field = 1; field <= cursor.GetPhysicalFieldCount(); ++field) {
        uint8_t value[4] = {};
        bool blank = false;
        cursor.GetPhysicalField(field, table->FCurRecordBuffer.data(), value, blank);
        row += std::string(row.empty() ? "" : ",") +
               (blank ? "-" : std::to_string(LoadNative<int32_t>(value)));
      }
    }
    rows.push_back(row);
  }
  std::sort(rows.begin(), rows.end());
  return rows;
}

struct TJoinCase {
  std::string Text;
  std::string Joins;
};

const std::vector<TJoinCase> kJoinCases = {
    // Default joins chain the FROM tables; a first table needs none.
    {"SELECT * FROM a, b", "a CARTESIAN JOIN b; b;"},
    {"SELECT * FROM a", "a;"},
    // Comparisons between two tables become inner joins; one-table conditions stay.
    {"SELECT * FROM a, b WHERE a.x = b.x AND a.y > 15",
     "a INNER JOIN b ON a.x = b.x; b; where=(a.y > 15)"},
    {"SELECT * FROM a, b WHERE b.x = a.x", "a INNER JOIN b ON a.x = b.x; b;"},
    {"SELECT * FROM a, b WHERE a.x = b.x AND a.y = b.v",
     "a INNER JOIN b ON a.x = b.x AND a.y = b.v; b;"},
    {"SELECT * FROM a, b WHERE 5 < a.y AND a.x = b.x",
     "a INNER JOIN b ON a.x = b.x; b; where=(a.y > 5)"},
    // What spans tables otherwise is tested on every combination.
    {"SELECT * FROM a, b WHERE a.x = b.x OR b.v = 400",
     "a CARTESIAN JOIN b; b; scan=(a.x = b.x OR b.v = 400)"},
    {"SELECT * FROM a, b WHERE a.x = b.x + 1", "a CARTESIAN JOIN b; b; scan=(a.x = b.x + 1)"},
    {"SELECT * FROM a, b WHERE a.x = a.y", "a CARTESIAN JOIN b; b; where=(a.x = a.y)"},
    // JOIN clauses: one-table parts of an inner join leave it for WHERE; those of a left
    // outer join over its target filter the target's rows, those over the driving table are
    // tested on each target row.
    {"SELECT * FROM a INNER JOIN b ON a.x = b.x AND b.v = 200",
     "a INNER JOIN b ON a.x = b.x; b; where=(b.v = 200)"},
    {"SELECT * FROM a LEFT OUTER JOIN b ON a.x = b.x AND b.v > 200",
     "a LEFT OUTER JOIN b ON a.x = b.x; b on(b.v > 200);"},
    {"SELECT * FROM a LEFT OUTER JOIN b ON b.v > 200 AND a.x = b.x AND (b.v < 300 OR b.x = 1)",
     "a LEFT OUTER JOIN b ON a.x = b.x; b on(b.v > 200 AND (b.v < 300 OR b.x = 1));"},
    {"SELECT * FROM a LEFT OUTER JOIN b ON a.x = b.x AND a.y > 15",
     "a LEFT OUTER JOIN b ON a.x = b.x; b scan(a.y > 15);"},
    {"SELECT * FROM a INNER JOIN b ON NOT (a.x = b.x)", "a INNER JOIN b; b; scan=(NOT a.x = b.x)"},
    // A right outer join is read from its other side.
    {"SELECT * FROM a RIGHT OUTER JOIN b ON a.x = b.x", "b LEFT OUTER JOIN a ON b.x = a.x; a;"},
    {"SELECT * FROM a JOIN b ON a.x = b.x JOIN c ON a.y = c.y",
     "a INNER JOIN b ON a.x = b.x INNER JOIN c ON a.y = c.y; b; c;"},
    // A join from a later table to an earlier one turns round.
    {"SELECT * FROM a, b, c WHERE b.x = c.y AND c.w = a.x",
     "b INNER JOIN c ON b.x = c.y; c INNER JOIN a ON c.w = a.x; a;"},
    // UPDATE and DELETE keep the table they write first.
    {"UPDATE a SET y = 1 FROM a, b WHERE b.x = a.x AND b.v > 150",
     "a INNER JOIN b ON a.x = b.x; b; where=(b.v > 150)"},
    {"UPDATE a SET y = 1 FROM a, b, c WHERE b.x = c.y AND c.w = a.x",
     "a CARTESIAN JOIN b; b INNER JOIN c ON b.x = c.y; c; scan=(a.x = c.w)"},
    {"DELETE FROM a WHERE a.y > 15", "a; where=(a.y > 15)"},
};

TEST_P(SqlJoinTest, StatementsGetTheirJoinTree) {
  for (const TJoinCase& row : kJoinCases) {
    std::unique_ptr<TQueryStatement> statement = Joined(row.Text);
    EXPECT_EQ(DescribeJoins(*statement->FDataQuery), row.Joins) << row.Text;
  }
}

struct TJoinErrorCase {
  std::string Text;
  std::string Message;
};

TEST_P(SqlJoinTest, JoinsThatFormNoTreeAreRefusedAtTheirPlace) {
  const std::vector<TJoinErrorCase> cases = {
      {"SELECT * FROM a JOIN c ON c.y = 5",
       "JOIN clause expression for table c is invalid in SELECT SQL statement @1:33"},
      {"SELECT * FROM a JOIN b ON b.x = c.y, c",
       "Table correlation name c in JOIN clause expression is invalid in SELECT SQL statement "
       "@1:33"},
      {"SELECT * FROM a JOIN b ON b.x = b.v",
       "JOIN clause expression for table b is invalid in SELECT SQL statement @1:33"},
      {"SELECT * FROM c, a LEFT OUTER JOIN b ON a.x = b.x WHERE c.y = b.v",
       "Table correlation name b is the target of multiple join conditions in the WHERE or "
       "JOIN clause in SELECT SQL statement @1:63"},
      {"SELECT * FROM a, b a",
       "Duplicate table or table correlation name a in SELECT SQL "
       "statement @1:15"},
      {"DELETE FROM a RIGHT OUTER JOIN b ON a.x = b.x",
       "b table cannot be the target of a RIGHT OUTER JOIN in DELETE SQL statement @1:32"},
  };
  for (const TJoinErrorCase& row : cases) {
    const TSqlError error = CatchSqlError([&] { Joined(row.Text); });
    EXPECT_EQ(error.Code, NORVIK_SQLPARSE) << row.Text;
    EXPECT_EQ(
        error.Message + " @" + std::to_string(error.Line) + ":" + std::to_string(error.Column),
        row.Message)
        << row.Text;
  }
}

// A join graph with a loop (which the split's rules cannot always exclude) is refused by
// every walk over it instead of being walked without end.
TEST_P(SqlJoinTest, AJoinLoopIsRefusedNotWalked) {
  std::unique_ptr<TQueryStatement> statement =
      Joined("SELECT * FROM a, b, c WHERE a.x = b.x AND b.v = c.y");
  TDataQuery& query = *statement->FDataQuery;
  TSourceTable* a = query.FindSourceTable("a");
  TSourceTable* c = query.FindSourceTable("c");
  c->AddJoin(jtInner, nullptr, a);
  for (const auto& walk : std::vector<std::function<void()>>{
           [&] { query.CheckJoinTree(); },
           [&] { query.FlipJoins(jtInner, c); },
           [&] { (void)query.IsTargetOfOuterJoin(jtLeftOuter, c); },
           [&] { (void)query.GetDriverTable(c); },
           [&] { a->BumpJoinOrders(query.FSourceTables.size() + 1); },
       }) {
    const TSqlError error = CatchSqlError(walk);
    EXPECT_EQ(error.Code, NORVIK_SQLPARSE);
    EXPECT_NE(error.Message.find("is joined in a loop"), std::string::npos) << error.Message;
  }
}

// A database freed while a joined statement holds filters on its cursors frees the statement
// too, and the statement touches none of the cursors freed before it.
TEST_P(SqlJoinTest, AFreedDatabaseTakesAJoinedStatementWithItsFilters) {
  auto* statement = new TQueryStatement(FDatabase);
  statement->ParseStatement("SELECT * FROM a, b WHERE a.x = b.x AND b.v > 150", 1, 1);
  TDataQuery& query = *statement->FDataQuery;
  query.OpenSourceTables();
  query.InitializeSourceRecordBuffers();
  query.PrepareJoins();
  EXPECT_EQ(ReadRows(query).size(), 5u);
  FSession->FreeDataDirectories();
  EXPECT_FALSE(TSafeObject::IsObject(statement));
  FDatabase = nullptr;
}

// The rows UPDATE and DELETE visit are the combinations SELECT would give, with the table
// they write driving.
TEST_P(SqlJoinTest, UpdateAndDeleteVisitTheRowsOfTheirSelect) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"UPDATE a SET y = 1 FROM a, b WHERE b.x = a.x AND b.v > 150",
       "SELECT * FROM a, b WHERE b.x = a.x AND b.v > 150"},
      {"UPDATE a SET y = 1 FROM a, b, c WHERE b.x = c.y AND c.w = a.x",
       "SELECT * FROM a, b, c WHERE b.x = c.y AND c.w = a.x"},
      {"UPDATE a SET y = 1 FROM a LEFT OUTER JOIN c ON a.y = c.y, b WHERE b.v = 100",
       "SELECT * FROM a LEFT OUTER JOIN c ON a.y = c.y, b WHERE b.v = 100"},
      {"DELETE FROM a WHERE a.y > 15", "SELECT * FROM a WHERE a.y > 15"},
  };
  for (const auto& [text, select] : cases) {
    const TSqlError error = CatchSqlError([&, &text = text, &select = select] {
      std::unique_ptr<TQueryStatement> statement = Joined(text);
      TDataQuery& query = *statement->FDataQuery;
      EXPECT_EQ(query.GetMasterSourceTable()->FAliasName, "a") << text;
      EXPECT_EQ(ReadRows(query), SqliteRows(select)) << text;
    });
    EXPECT_FALSE(error.Raised) << text << ": " << error.Message;
  }
}

struct TPlacementCase {
  std::string Text;
  // Without and with the indexes on the join columns: the driving table after the join
  // ordering, the filters on each table's cursor, and the per-row conditions.
  std::string Unindexed;
  std::string Indexed;
};

// A join answered from the lookup of its target's rows counts as a filter of the target, as
// the join filter it stands for.
size_t JoinLookupsInto(const TDataQuery& query, const TSourceTable& target) {
  size_t count = 0;
  for (const std::unique_ptr<TSourceTable>& table : query.FSourceTables)
    for (const std::unique_ptr<TJoin>& join : table->FJoins)
      if (join->FTargetTable == &target && join->FLookup && !join->FJoinFilterHandle) ++count;
  return count;
}

std::string DescribePlacement(const TDataQuery& query) {
  std::string text = "driver=" + query.GetMasterSourceTable()->FAliasName + " filters=";
  for (const std::unique_ptr<TSourceTable>& table : query.FSourceTables)
    text += table->FAliasName + ":" +
            std::to_string(table->FDataCursor->Filters().size() + JoinLookupsInto(query, *table)) +
            " ";
  if (query.FTempScanExpressionTokens)
    text += "temp=(" + BuildExpressionLiteral(query.FTempScanExpressionTokens.get()) + ")";
  return text;
}

// Where each condition is tested and which table drives, as the row test's executions see it.
TEST_P(SqlJoinTest, ConditionsArePlacedWhereTheyAreCheapestAndTheSmallerTableDrives) {
  const std::vector<TPlacementCase> cases = {
      // The smaller table drives unless the other order loses the index of the join (the
      // join filter stays on the target after the read).
      {"SELECT * FROM a, c WHERE c.y = a.y", "driver=c filters=c:0 a:1 ",
       "driver=a filters=a:0 c:1 "},
      {"SELECT * FROM a, c WHERE c.y = a.y NOJOINOPTIMIZE", "driver=a filters=a:0 c:1 ",
       "driver=a filters=a:0 c:1 "},
      // An index-answered condition filters its table before the order is chosen, and makes
      // it the smaller one; without the index it is placed after the order is chosen.
      {"SELECT * FROM c, a WHERE c.y = a.y AND a.x = 1", "driver=c filters=c:0 a:2 ",
       "driver=a filters=a:1 c:1 "},
      // On one table a condition no index answers is tested per row.
      {"SELECT * FROM a WHERE a.y > 15", "driver=a filters=a:0 temp=(a.y > 15)",
       "driver=a filters=a:0 temp=(a.y > 15)"},
      {"SELECT * FROM a WHERE a.x > 1", "driver=a filters=a:0 temp=(a.x > 1)",
       "driver=a filters=a:1 "},
      // A condition on the target of a left outer join must see its null rows.
      {"SELECT * FROM a LEFT OUTER JOIN b ON a.x = b.x WHERE b.x = 2",
       "driver=a filters=a:0 b:1 temp=(b.x = 2)", "driver=a filters=a:0 b:1 temp=(b.x = 2)"},
  };
  for (const TPlacementCase& row : cases) {
    std::unique_ptr<TQueryStatement> statement = Joined(row.Text);
    TDataQuery& query = *statement->FDataQuery;
    EXPECT_EQ(ReadRows(query), SqliteRows(row.Text.substr(0, row.Text.find(" NOJOIN"))))
        << row.Text;
    EXPECT_EQ(DescribePlacement(query), GetParam() ? row.Indexed : row.Unindexed) << row.Text;
  }
}

const std::vector<std::string> kRowCases = {
    "SELECT * FROM a, b",
    "SELECT * FROM a INNER JOIN b ON a.x = b.x",
    "SELECT * FROM a LEFT OUTER JOIN b ON a.x = b.x",
    "SELECT * FROM a RIGHT OUTER JOIN b ON a.x = b.x",
    "SELECT * FROM a LEFT OUTER JOIN b ON a.x = b.x AND b.v > 200",
    "SELECT * FROM a LEFT OUTER JOIN b ON a.x = b.x AND b.v > 200 AND b.v < 300",
    "SELECT * FROM a LEFT OUTER JOIN b ON b.v = 200 AND a.x = b.x",
    "SELECT * FROM a LEFT OUTER JOIN b ON a.x = b.x AND (b.v = 100 OR b.v = 300)",
    "SELECT * FROM a LEFT OUTER JOIN b ON a.x = b.x AND a.y > 15",
    "SELECT * FROM a LEFT OUTER JOIN b ON a.x = b.x AND b.x = 2 WHERE a.y IS NOT NULL",
    "SELECT * FROM a LEFT OUTER JOIN b ON a.x = b.x AND b.v > 200 LEFT OUTER JOIN c ON "
    "a.y = c.y AND c.w < 4001",
    "SELECT * FROM a LEFT OUTER JOIN b ON a.x = b.x WHERE b.v IS NULL",
    "SELECT * FROM a LEFT OUTER JOIN e ON a.x = e.x",
    "SELECT * FROM a, b WHERE a.x = b.x AND a.y > 15",
    "SELECT * FROM a, c WHERE c.y = a.y",
    "SELECT * FROM a, b WHERE a.x = b.x OR b.v = 400",
    "SELECT * FROM a, b WHERE a.x = b.x + 1",
    "SELECT * FROM a, b WHERE a.x <= b.x AND b.v < 300",
    "SELECT * FROM a JOIN b ON a.x = b.x JOIN c ON a.y = c.y",
    "SELECT * FROM a LEFT OUTER JOIN b ON a.x = b.x LEFT OUTER JOIN c ON a.y = c.y",
    "SELECT * FROM a, b, c WHERE b.x = c.y AND c.w = a.x",
    "SELECT * FROM a, b, c WHERE a.x = b.x AND a.y = c.y AND c.w > 1000",
    "SELECT * FROM a INNER JOIN b ON NOT (a.x = b.x)",
    "SELECT * FROM e, a WHERE e.x = a.x",
    "SELECT * FROM a, e",
    // A table joined to itself under two names; a second link between joined tables.
    "SELECT * FROM a p, a q WHERE p.x = q.x AND p.y < q.y",
    "SELECT * FROM a LEFT OUTER JOIN b ON a.x = b.x WHERE a.y = b.v",
    // A condition in an outer join's ON over two driving tables keeps every driving row.
    "SELECT * FROM a INNER JOIN b ON a.x = b.x LEFT OUTER JOIN c ON a.y = c.y AND b.v > a.y * 10",
    "SELECT * FROM a INNER JOIN b ON a.x = b.x LEFT OUTER JOIN c ON a.y = c.y AND a.y <= b.x",
    "SELECT * FROM a, b LEFT OUTER JOIN c ON b.x = c.w AND a.x < b.x",
};

// The rows of each statement are SQLite's, with the declared driving table and with every
// table the planner may drive from instead (an inner-join target outside any outer join,
// whose re-ordering keeps every join condition on earlier tables).
TEST_P(SqlJoinTest, RowsMatchSqliteWhateverTableDrives) {
  for (const std::string& text : kRowCases) {
    const std::vector<std::string> expected = SqliteRows(text);
    std::unique_ptr<TQueryStatement> statement = Joined(text);
    EXPECT_EQ(ReadRows(*statement->FDataQuery), expected) << text;
    for (size_t i = 0; i < statement->FDataQuery->FSourceTables.size(); ++i) {
      std::unique_ptr<TQueryStatement> reordered = Joined(text);
      TDataQuery& query = *reordered->FDataQuery;
      TSourceTable* driver = query.FSourceTables[i].get();
      if (!query.IsTargetOfInnerJoin(driver) ||
          query.IsTargetOfOuterJoin(jtLeftOuter, query.GetParentTable(jtInner, driver)))
        continue;
      query.FlipJoins(jtInner, driver);
      query.SetJoinOrders();
      query.FNoJoinOptimizations = true;
      if (!query.CheckJoinOrders()) continue;
      ASSERT_EQ(query.GetMasterSourceTable(), driver) << text;
      EXPECT_EQ(ReadRows(query), expected) << text << " driven by " << driver->FAliasName;
    }
  }
}

struct TParameterCase {
  std::string Text;
  std::vector<int32_t> Parameters;
};

// Parameter markers and IN (SELECT ...) work in conditions: the values bound reach the joins,
// the filters and the per-row tests, and each tested row counts the sub-select's matching
// rows through a filter on its result that is built once and re-evaluated per row. (The
// sub-selects are prepared here as live results over their one table.)
TEST_P(SqlJoinTest, ParametersAndSubSelectsWorkInConditions) {
  const std::vector<TParameterCase> cases = {
      {"SELECT * FROM a WHERE a.y IN (SELECT c.y FROM c WHERE c.w > 1500)", {}},
      {"SELECT * FROM a WHERE a.y IS NOT NULL AND a.y NOT IN (SELECT c.y FROM c WHERE c.w > ?)",
       {1500}},
      {"SELECT * FROM a, b WHERE a.x = b.x AND b.v > ? AND a.y IN (SELECT y FROM c WHERE w < ?)",
       {150, 3000}},
      {"SELECT * FROM a LEFT OUTER JOIN b ON a.x = b.x AND b.v < ? WHERE a.x <> ?", {201, 4}},
  };
  for (const TParameterCase& row : cases) {
    std::unique_ptr<TQueryStatement> statement = Parse(row.Text);
    TDataQuery& query = *statement->FDataQuery;
    for (const std::unique_ptr<TDataQuery>& sub : query.FSubQueries) {
      sub->OpenSourceTables();
      sub->InitializeSourceRecordBuffers();
      sub->PrepareJoins();
      sub->FLiveResult = true;
      sub->FInPlaceResult = true;
    }
    query.OpenSourceTables();
    query.InitializeSourceRecordBuffers();
    query.PrepareJoins();
    TNativeParamBuffer parameters;
    std::string sqlite = row.Text;
    for (const int32_t value : row.Parameters) {
      std::string bytes(4, '\0');
      StoreNative(bytes.data(), value);
      parameters.AddParam("p", TYPE_INT32, 0, bytes, false);
      sqlite.replace(sqlite.find('?'), 1, std::to_string(value));
    }
    statement->SetStatementParameters(parameters);
    // With the values bound, the conditions are verified again, as an execution does.
    std::vector<TDataQuery*> queries{&query};
    for (const std::unique_ptr<TDataQuery>& sub : query.FSubQueries) queries.push_back(sub.get());
    for (TDataQuery* each : queries) {
      if (each->FWhereExpressionTokens) each->VerifyWhereExpression(true);
      if (each->FScanExpressionTokens) each->VerifyScanExpression(true);
      each->VerifyJoins(true);
    }
    for (const std::unique_ptr<TDataQuery>& sub : query.FSubQueries) sub->PlaceWhereConditions();
    const std::vector<std::string> expected = SqliteRows(sqlite);
    EXPECT_FALSE(expected.empty()) << sqlite;
    EXPECT_EQ(ReadRows(query), expected) << row.Text;
  }
}

// HAVING keeps the same groups as SQLite's, with aggregates inside BETWEEN, IN lists,
// functions and arithmetic: each aggregate call becomes a reference to the result column that
// computes it, and the condition is evaluated on each group's result row. The groups
// themselves come from SQLite, written into a result table; the result columns are numbered
// here as preparation numbers them.
TEST_P(SqlJoinTest, HavingUsesAggregatesAnywhereAndKeepsTheSameGroups) {
  const std::string select = "SELECT a.x, COUNT(*), SUM(a.y) FROM a GROUP BY a.x HAVING ";
  const std::vector<std::string> havings = {
      "COUNT(*) > 1",
      "COUNT(*) BETWEEN 2 AND 3 OR ABS(SUM(a.y) - 10) IN (0, 30)",
      "SUM(a.y) * 2 >= 60 AND NOT (COUNT(*) IN (2))",
      "UPPER(CAST(SUM(a.y) AS VARCHAR(10))) = '40'",
  };
  TTableStructure structure =
      Structure({Field("x", TYPE_INT32), Field("cnt", TYPE_INT32), Field("total", TYPE_INT32)});
  Create("r", structure);
  TDataCursor* result = NewCursor("r", false);
  result->OpenCursor();
  for (const std::string& group :
       SqliteRows("SELECT a.x, COUNT(*), SUM(a.y) FROM a GROUP BY a.x")) {
    std::vector<std::string> values;
    StringToList(group, ",", values);
    std::vector<uint8_t> record = EmptyRecord(*result);
    result->InitRecord(record.data());
    for (uint16_t i = 0; i < 3; ++i)
      if (values[i] != "-") PutInteger(*result, record, i + 1, std::stoi(values[i]));
    result->AppendRecord(record.data(), false);
  }
  delete result;
  result = NewCursor("r", false);
  result->OpenCursor();
  for (const std::string& having : havings) {
    std::unique_ptr<TQueryStatement> statement = Parse(select + having);
    TDataQuery& query = *statement->FDataQuery;
    query.OpenSourceTables();
    uint16_t number = 0;
    for (const std::unique_ptr<TResultField>& column : query.FResultFields) {
      statement->FExpressionVerifier->SetFieldCallback(&query,
                                                       TDataQuery::VerifyWhereExpressionFieldData);
      statement->FExpressionVerifier->VerifyExpression(column->FExpressionTokens.get(), false,
                                                       true);
      column->FResultNum = ++number;
      column->FResultName = "c" + std::to_string(number);
      column->FResultDataType = TYPE_INT32;
      column->FResultDataSize = 4;
    }
    query.VerifyHavingExpression(false);
    query.ReduceHavingExpression();
    query.VerifyHavingExpression(true);
    query.FResultTable = result;
    std::vector<std::string> kept;
    std::vector<uint8_t> record = EmptyRecord(*result);
    result->SetToBegin();
    while (result->GetNextRecord(record.data()) == 0) {
      if (!query.EvaluateHavingExpression(record.data())) continue;
      std::string row;
      for (uint16_t field = 1; field <= 3; ++field) {
        uint8_t value[4] = {};
        bool blank = false;
        result->GetPhysicalField(field, record.data(), value, blank);
        row += std::string(field > 1 ? "," : "") +
               (blank ? "-" : std::to_string(LoadNative<int32_t>(value)));
      }
      kept.push_back(row);
    }
    query.FResultTable = nullptr;
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(kept, SqliteRows(select + having)) << having;
  }
  delete result;

  // An aggregate that no result column computes cannot be tested on a group's row.
  std::unique_ptr<TQueryStatement> statement = Parse(select + "MAX(a.y) > 1");
  TDataQuery& query = *statement->FDataQuery;
  query.OpenSourceTables();
  query.VerifyHavingExpression(false);
  const TSqlError error = CatchSqlError([&] { query.ReduceHavingExpression(); });
  EXPECT_EQ(error.Message,
            "Expression in HAVING clause not found in source columns in SELECT SQL statement");
  EXPECT_EQ(error.Column, static_cast<int32_t>(select.size()) + 1);
}

// Random WHERE clauses over three tables: every statement is either refused with an SQL
// parse error or planned into a join tree whose rows are SQLite's. (NOT stands only over
// = and <>, where both sides read NULL alike.)
TEST_P(SqlJoinTest, RandomConditionsArePlannedIntoTreesWithSqlitesRows) {
  std::mt19937 random(20261212);
  const std::vector<std::string> columns = {"a.x", "a.y", "b.x", "b.v", "c.y", "c.w"};
  const std::vector<std::string> froms = {"a, b, c", "c, b, a",
                                          "a LEFT OUTER JOIN b ON a.x = b.x, c",
                                          "b, a INNER JOIN c ON a.y = c.y"};
  const auto pick = [&](const auto& list) { return list[random() % list.size()]; };
  std::function<std::string(int)> condition = [&](int depth) -> std::string {
    const unsigned kind = depth > 2 ? 0 : random() % 5;
    if (kind == 3) return "(" + condition(depth + 1) + " AND " + condition(depth + 1) + ")";
    if (kind == 4) return "(" + condition(depth + 1) + " OR " + condition(depth + 1) + ")";
    const std::string left = pick(columns);
    const std::string right =
        random() % 3 ? pick(columns) : std::to_string(random() % 5 * (random() % 2 ? 1 : 100));
    if (random() % 4 == 0) return "NOT (" + left + (random() % 2 ? " = " : " <> ") + right + ")";
    return left + pick(std::vector<std::string>{" = ", " <> ", " < ", " >= "}) + right;
  };
  int planned = 0;
  for (int i = 0; i < 150; ++i) {
    const std::string text = "SELECT * FROM " + pick(froms) + " WHERE " + condition(0);
    std::vector<std::string> rows;
    const TSqlError error = CatchSqlError([&] {
      std::unique_ptr<TQueryStatement> statement = Joined(text);
      rows = ReadRows(*statement->FDataQuery);
    });
    if (error.Raised) {
      EXPECT_EQ(error.Code, NORVIK_SQLPARSE) << text << ": " << error.Message;
      continue;
    }
    ++planned;
    EXPECT_EQ(rows, SqliteRows(text)) << text;
  }
  EXPECT_GT(planned, 100);
}

INSTANTIATE_TEST_SUITE_P(Indexes, SqlJoinTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Indexed" : "Unindexed"; });

}  // namespace
}  // namespace norvik::testing

// SELECT shapes with hand-computed results: aggregates over NULLs and empty groups, integer
// averages, standard deviations, running sums, TOP on a temporary index, the row limit,
// INTERSECT ALL and EXCEPT ALL, abort, result column names, the identity row, SELECT INTO,
// and the errors preparation raises.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "engine/cursor/data_cursor.h"
#include "engine/library/native_types.h"
#include "engine/sql/sql_testutil.h"

namespace norvik::testing {
namespace {

class SqlSelectShapesTest : public TSqlTest {
 protected:
  void SetUp() override {
    TSqlTest::SetUp();
    Create("n", Structure({Field("g", TYPE_INT32), Field("x", TYPE_INT32), Field("f", TYPE_FLOAT),
                           Field("s", TYPE_ZSTRING, 10)}));
    const TSqlValue null = SqlNull();
    const std::vector<std::vector<TSqlValue>> rows = {
        {SqlInt(1), null, null, null},
        {SqlInt(1), null, null, null},
        {SqlInt(2), null, null, null},
        {SqlInt(3), null, null, SqlText("p")},
        {SqlInt(3), SqlInt(-5), null, SqlText("q")},
        {SqlInt(3), SqlInt(-3), null, null},
        {SqlInt(4), null, SqlFloat(2), null},
        {SqlInt(4), SqlInt(5), SqlFloat(4), null},
        {SqlInt(4), SqlInt(3), null, SqlText("a")},
        {SqlInt(5), SqlInt(1), SqlFloat(1), SqlText("z")},
        {SqlInt(5), SqlInt(2), SqlFloat(2), null},
        {SqlInt(6), null, null, null},
    };
    for (const std::vector<TSqlValue>& row : rows) InsertRow("n", row);
  }

  // Creates a one-column table of the given values (NULL for kNull).
  void Column(const std::string& Table, const std::vector<TSqlValue>& Values, bool Indexed = false,
              uint8_t Type = TYPE_INT32) {
    TTableStructure structure = Structure({Field("v", Type, Type == TYPE_ZSTRING ? 10 : 0)});
    if (Indexed) AddIndex(structure, "ByV", {1});
    Create(Table, structure);
    for (const TSqlValue& value : Values) InsertRow(Table, {value});
  }

  std::vector<std::string> ColumnNames(const std::string& Text) {
    std::unique_ptr<TQueryStatement> statement = Prepare(Text);
    TDataCursor& result = *statement->GetResultTable();
    std::vector<std::string> names;
    for (uint16_t position = 1; position <= result.FieldCount(); ++position) {
      const TFieldDefinition& field = *result.GetFieldDefinition(position);
      names.push_back(field.FieldName + (field.Hidden ? " (hidden)" : ""));
    }
    return names;
  }
};

TEST_F(SqlSelectShapesTest, AggregatesFollowSqlOverNullsAndEmptyGroups) {
  // A group without values has no SUM, MIN, MAX or AVG, and counts 0 values, also when it
  // holds one row; MAX over -5 and -3 after a NULL is -3, MIN over 5 and 3 after a NULL is 3;
  // AVG keeps the type of the sum (integers truncate), STDDEV of 2 and 4 is the square root
  // of 2.
  EXPECT_EQ(
      Run("SELECT g, COUNT(*), COUNT(x), SUM(x), MIN(x), MAX(x), AVG(x), AVG(f), STDDEV(f) "
          "FROM n GROUP BY g"),
      (TRows{"1,2,0,-,-,-,-,-,-", "2,1,0,-,-,-,-,-,-", "3,3,2,-8,-5,-3,-4,-,-",
             "4,3,2,8,3,5,4,3,1.41421356", "5,2,2,3,1,2,1,1.5,0.707106781", "6,1,0,-,-,-,-,-,-"}));
  EXPECT_EQ(Run("SELECT STDDEV(f) FROM n WHERE g = 5 AND x = 1"), (TRows{"0"}));
  // One aggregate row, also over no rows at all.
  EXPECT_EQ(Run("SELECT COUNT(*), COUNT(x), SUM(x), AVG(x), MIN(s) FROM n WHERE g = 99"),
            (TRows{"0,0,-,-,-"}));
  EXPECT_EQ(Run("SELECT COUNT(*), COUNT(s), MIN(s), MAX(s) FROM n"), (TRows{"12,4,a,z"}));
  // Expressions over aggregates, and a constant beside them.
  EXPECT_EQ(Run("SELECT g, SUM(x) * 2, MAX(x) - MIN(x) FROM n WHERE g > 2 GROUP BY g"),
            (TRows{"3,-16,2", "4,16,2", "5,6,1", "6,-,-"}));
  EXPECT_EQ(Run("SELECT 7, COUNT(x) + 1 FROM n"), (TRows{"7,7"}));
}

TEST_F(SqlSelectShapesTest, RunningSumsCarryAcrossGroupsWithoutValues) {
  // Group sums -, -, -8, 8, 3, - in group order.
  EXPECT_EQ(Run("SELECT g, RUNSUM(x) FROM n GROUP BY g"),
            (TRows{"1,-", "2,-", "3,-8", "4,0", "5,3", "6,3"}));
}

TEST_F(SqlSelectShapesTest, MinAndMaxOfOnlyNullsAreNullWithOrWithoutAnIndex) {
  for (const bool indexed : {false, true}) {
    SCOPED_TRACE(indexed);
    const std::string table = indexed ? "mi" : "mu";
    Column(table, {SqlNull(), SqlNull()}, indexed);
    EXPECT_EQ(Run("SELECT MIN(v) FROM " + table), (TRows{"-"}));
    EXPECT_EQ(Run("SELECT MAX(v) FROM " + table), (TRows{"-"}));
    InsertRow(table, {SqlInt(4)});
    InsertRow(table, {SqlInt(-2)});
    EXPECT_EQ(Run("SELECT MIN(v) FROM " + table), (TRows{"-2"}));
    EXPECT_EQ(Run("SELECT MAX(v) FROM " + table), (TRows{"4"}));
    EXPECT_EQ(Run("SELECT COUNT(*) FROM " + table + " WHERE v > 0"), (TRows{"1"}));
  }
}

TEST_F(SqlSelectShapesTest, TopKeepsTheFirstRowsOfTheOrderAndCountsResultRows) {
  Column("o", {SqlInt(3), SqlInt(1), SqlInt(2), SqlInt(1)});
  EXPECT_EQ(Run("SELECT v FROM o ORDER BY v TOP 2"), (TRows{"1", "1"}));
  EXPECT_EQ(Run("SELECT v FROM o ORDER BY v DESC TOP 3"), (TRows{"3", "2", "1"}));
  EXPECT_EQ(Run("SELECT v FROM o TOP 0"), (TRows{}));
  // TOP counts distinct and grouped result rows, not the rows read.
  EXPECT_EQ(Run("SELECT DISTINCT v FROM o ORDER BY v TOP 2"), (TRows{"1", "2"}));
  EXPECT_EQ(Run("SELECT g, COUNT(*) FROM n GROUP BY g TOP 2"), (TRows{"1,2", "2,1"}));
  EXPECT_EQ(Run("SELECT v FROM o UNION SELECT g FROM n ORDER BY 1 TOP 4"),
            (TRows{"1", "2", "3", "4"}));
}

TEST_F(SqlSelectShapesTest, TheRowLimitCountsResultRows) {
  std::unique_ptr<TQueryStatement> statement = NewStatement();
  statement->SetMaxNumOfRows(3);
  const auto run = [&](const std::string& Text) {
    statement->PrepareStatement(Text, 1, 1);
    return Run(*statement);
  };
  EXPECT_EQ(run("SELECT g FROM n").size(), 3u);
  EXPECT_EQ(run("SELECT g FROM n ORDER BY g DESC"), (TRows{"6", "5", "5"}));
  // Whole groups and whole aggregates: the limit cuts result rows, never the rows folded.
  EXPECT_EQ(run("SELECT COUNT(*) FROM n"), (TRows{"12"}));
  EXPECT_EQ(run("SELECT COUNT(x), SUM(g) FROM n"), (TRows{"6,41"}));
  EXPECT_EQ(run("SELECT g, COUNT(*) FROM n GROUP BY g"), (TRows{"1,2", "2,1", "3,3"}));
  EXPECT_EQ(run("SELECT DISTINCT g FROM n ORDER BY g DESC"), (TRows{"6", "5", "4"}));
  EXPECT_EQ(run("SELECT g FROM n WHERE g < 3 UNION SELECT g FROM n WHERE g > 3"),
            (TRows{"1", "2", "4"}));
  // With TOP too, the smaller of the two counts.
  EXPECT_EQ(run("SELECT g FROM n ORDER BY g TOP 2"), (TRows{"1", "1"}));
  EXPECT_EQ(run("SELECT g FROM n ORDER BY g TOP 5"), (TRows{"1", "1", "2"}));
}

TEST_F(SqlSelectShapesTest, SetOperationsWithAndWithoutAll) {
  Column("p", {SqlText("a"), SqlText("a"), SqlText("b")}, false, TYPE_ZSTRING);
  Column("q", {SqlText("a")}, false, TYPE_ZSTRING);
  Column("r", {SqlText("b"), SqlText("a"), SqlText("c")}, false, TYPE_ZSTRING);
  const auto run = [&](const std::string& Text) { return Sorted(Run(Text)); };
  EXPECT_EQ(run("SELECT v FROM p UNION SELECT v FROM p"), (TRows{"a", "b"}));
  EXPECT_EQ(run("SELECT v FROM p UNION ALL SELECT v FROM q"), (TRows{"a", "a", "a", "b"}));
  EXPECT_EQ(run("SELECT v FROM p INTERSECT SELECT v FROM q"), (TRows{"a"}));
  EXPECT_EQ(run("SELECT v FROM p INTERSECT ALL SELECT v FROM q"), (TRows{"a"}));
  EXPECT_EQ(run("SELECT v FROM p INTERSECT ALL SELECT v FROM p"), (TRows{"a", "a", "b"}));
  EXPECT_EQ(run("SELECT v FROM p EXCEPT SELECT v FROM q"), (TRows{"b"}));
  EXPECT_EQ(run("SELECT v FROM p EXCEPT ALL SELECT v FROM q"), (TRows{"a", "b"}));
  EXPECT_EQ(run("SELECT v FROM r INTERSECT SELECT v FROM p INTERSECT SELECT v FROM q"),
            (TRows{"a"}));
  EXPECT_EQ(run("SELECT v FROM r EXCEPT SELECT v FROM q UNION SELECT v FROM q"),
            (TRows{"a", "b", "c"}));
  // Columns of other types are converted to the first query's.
  EXPECT_EQ(run("SELECT g FROM n WHERE g < 3 UNION SELECT f FROM n WHERE f > 3"),
            (TRows{"1", "2", "4"}));
}

// An ordered canned result that the SELECT only appends to is filled in bulk, its index built
// from the sorted keys once every row is in: the index has to be as sound as one built row by
// row, counts of the keys below each entry included, for walks both ways and moves by number.
TEST_F(SqlSelectShapesTest, AnOrderedResultFilledInBulkIsSoundInEveryDirection) {
  Create("w", Structure({Field("n", TYPE_INT32), Field("s", TYPE_ZSTRING, 12)}));
  constexpr int32_t kRows = 3000;
  {
    TDataCursor* writer = NewCursor("w", false);
    writer->OpenCursor();
    std::vector<uint8_t> record = EmptyRecord(*writer);
    for (int32_t n = 0; n < kRows; ++n) {
      record = EmptyRecord(*writer);
      PutInteger(*writer, record, 1, n);
      // Distinct texts in an order of their own.
      PutText(*writer, record, 2, "w" + std::to_string((n * 7919) % kRows + 10000));
      writer->AppendRecord(record.data(), false);
    }
  }
  std::vector<std::pair<std::string, int32_t>> model;
  for (int32_t n = 0; n < kRows; ++n)
    model.emplace_back("w" + std::to_string((n * 7919) % kRows + 10000), n);
  std::sort(model.begin(), model.end());
  TRows expected;
  for (const auto& [text, n] : model) expected.push_back(text + "," + std::to_string(n));

  std::unique_ptr<TQueryStatement> statement = Prepare("SELECT s, n FROM w ORDER BY s");
  TDataCursor* result = nullptr;
  std::string plan;
  statement->ExecuteStatement(result, nullptr, false, plan, false, false, false);
  ASSERT_NE(result, nullptr);
  EXPECT_EQ(ReadResult(*result), expected);
  EXPECT_EQ(result->GetRecordCount(), kRows);
  EXPECT_TRUE(result->VerifyNextIndexPage(result->GetRootPageNumber(), nullptr, kRows));

  std::vector<uint8_t> record(result->RecordSize());
  const auto textOf = [&] { return GetText(*result, record.data(), 1); };
  TRows backward;
  result->SetToEnd();
  while (result->GetPriorRecord(record.data()) == 0)
    backward.push_back(textOf() + "," + std::to_string(GetInteger(*result, record.data(), 2)));
  std::reverse(backward.begin(), backward.end());
  EXPECT_EQ(backward, expected);
  for (const int32_t number : {1, 2, 777, kRows / 2, kRows - 1, kRows}) {
    ASSERT_TRUE(result->SetToRecordNumber(number)) << number;
    ASSERT_EQ(result->GetCurrentRecord(record.data(), false), 0) << number;
    EXPECT_EQ(textOf(), model[static_cast<size_t>(number - 1)].first) << number;
    EXPECT_EQ(result->GetRecordNumber(), number);
  }
}

TEST_F(SqlSelectShapesTest, AnAbortedExecutionLeavesAPartialResultAndReportsFailure) {
  std::unique_ptr<TQueryStatement> statement = Prepare("SELECT g FROM n");
  int calls = 0;
  statement->SetAbortProgressCallback(nullptr, [&](TClientObject*, uint16_t, bool& abort) {
    ++calls;
    abort = true;
  });
  TDataCursor* result = nullptr;
  EXPECT_FALSE(statement->FDataQuery->ExecuteQuery(result));
  EXPECT_EQ(calls, 1);
  ASSERT_NE(result, nullptr);
  EXPECT_LT(ReadResult(*result).size(), 12u);
}

TEST_F(SqlSelectShapesTest, AScanReportsProgressEachTimeItGainsTheStep) {
  // 12 rows at steps of 10 %: row 2 is 16 %, row 4 33 %, and so on; rows that gain less than a
  // step since the last report (row 3 at 25 %) report nothing, and 100 % comes once.
  FSession->SetProgress(10);
  std::unique_ptr<TQueryStatement> statement = Prepare("SELECT g FROM n WHERE x IS NULL OR x <> 0");
  std::vector<uint16_t> reported;
  statement->SetAbortProgressCallback(
      nullptr, [&](TClientObject*, uint16_t percent, bool&) { reported.push_back(percent); });
  TDataCursor* result = nullptr;
  ASSERT_TRUE(statement->FDataQuery->ExecuteQuery(result));
  EXPECT_EQ(reported, (std::vector<uint16_t>{16, 33, 50, 66, 83, 100}));
  EXPECT_EQ(ReadResult(*result).size(), 12u);
}

TEST_F(SqlSelectShapesTest, ResultColumnsGetUniqueNames) {
  EXPECT_EQ(ColumnNames("SELECT x AS RecordID, x, x, s AS x FROM n"),
            (std::vector<std::string>{"RecordID_1", "x", "x_1", "x_2"}));
  EXPECT_EQ(ColumnNames("SELECT COUNT(*), SUM(x) * 2, AVG(x) FROM n"),
            (std::vector<std::string>{"Count Of *", "Expression", "Average Of x",
                                      "Sum Of x (hidden)", "Sys__Avg__Count5 (hidden)"}));
  EXPECT_EQ(ColumnNames("SELECT * FROM n"), (std::vector<std::string>{"g", "x", "f", "s"}));
  EXPECT_EQ(ColumnNames("SELECT g + 1, MIN(x + 1) FROM n GROUP BY 1"),
            (std::vector<std::string>{"Expression", "Min Of Expr"}));
}

TEST_F(SqlSelectShapesTest, TheRecordIdOfASourceRowCanBeSelected) {
  // Rows of n carry the record IDs 1 to 12 in insertion order; the column is named apart
  // from the pseudo-field.
  EXPECT_EQ(ColumnNames("SELECT RecordID, g FROM n"),
            (std::vector<std::string>{"RecordID_1", "g"}));
  EXPECT_EQ(Run("SELECT recordid, g FROM n WHERE g = 4"), (TRows{"7,4", "8,4", "9,4"}));
  EXPECT_EQ(Run("SELECT n.RecordID * 10 FROM n WHERE g = 5"), (TRows{"100", "110"}));
  EXPECT_EQ(Run("SELECT RecordID FROM n ORDER BY RecordID DESC TOP 2"), (TRows{"12", "11"}));
  EXPECT_EQ(Run("SELECT DISTINCT RecordID * 0 + g FROM n WHERE g > 3"), (TRows{"4", "5", "6"}));
  EXPECT_EQ(Run("SELECT g, MIN(RecordID), COUNT(RecordID) FROM n GROUP BY g"),
            (TRows{"1,1,2", "2,3,1", "3,4,3", "4,7,3", "5,10,2", "6,12,1"}));
  EXPECT_EQ(Run("SELECT MAX(RecordID), MIN(RecordID) FROM n"), (TRows{"12,1"}));
  EXPECT_EQ(Run("SELECT MAX(RecordID) FROM n"), (TRows{"12"}));
  EXPECT_EQ(Run("SELECT MIN(RecordID) FROM n WHERE g > 1"), (TRows{"3"}));
  // A row without a match under an outer join has no record ID.
  Column("o", {SqlInt(2), SqlInt(7)});
  EXPECT_EQ(Run("SELECT o.v, n.RecordID FROM o LEFT OUTER JOIN n ON n.g = o.v"),
            (TRows{"2,3", "7,-"}));
  // A live result reads it from its own cursor.
  std::unique_ptr<TQueryStatement> live = NewStatement();
  live->FWantLiveResult = true;
  live->PrepareStatement("SELECT RecordID, g FROM n WHERE g = 3", 1, 1);
  EXPECT_EQ(Run(*live), (TRows{"4,3", "5,3", "6,3"}));
}

TEST_F(SqlSelectShapesTest, TheIdentityRowHoldsTheSessionsLastAutoincrementValue) {
  FSession->SetSessionLastAutoInc(42);
  EXPECT_EQ(Run("SELECT @@IDENTITY"), (TRows{"42"}));
  EXPECT_EQ(ColumnNames("SELECT @@IDENTITY"), (std::vector<std::string>{"Identity"}));
}

TEST_F(SqlSelectShapesTest, SelectIntoCreatesItsTableAndNeverReplacesAnExistingOne) {
  EXPECT_EQ(Run("SELECT g, x INTO res FROM n WHERE x > 0"), (TRows{"4,5", "4,3", "5,1", "5,2"}));
  TDataCursor* cursor = NewCursor("res", false);
  cursor->OpenCursor();
  EXPECT_EQ(ReadResult(*cursor), (TRows{"4,5", "4,3", "5,1", "5,2"}));
  delete cursor;
  const TSqlError error = CatchSqlError([&] { Prepare("SELECT g INTO res FROM n"); });
  EXPECT_EQ(error.Code, NORVIK_TABLEEXISTS);
  const TSqlError existing = CatchSqlError([&] { Prepare("SELECT g INTO n FROM n"); });
  EXPECT_EQ(existing.Code, NORVIK_TABLEEXISTS);
}

struct TErrorCase {
  std::string Text;
  std::string Message;
};

TEST_F(SqlSelectShapesTest, PreparationRefusesWhatCannotBeSelected) {
  const std::vector<TErrorCase> cases = {
      {"SELECT x, SUM(x) FROM n",
       "Invalid use of aggregate function(s), the necessary GROUP BY clause is missing"},
      {"SELECT g FROM n HAVING g > 1",
       "A GROUP BY clause must exist in order to use the HAVING clause"},
      {"SELECT g, x FROM n UNION SELECT g FROM n",
       "The number of columns in queries involved in a UNION, INTERSECT, or EXCEPT operation "
       "must match"},
      {"SELECT g FROM n WHERE g IN (SELECT g, x FROM n)",
       "The number of columns in an IN sub-query cannot be more than 1"},
      {"SELECT g FROM n ORDER BY 3", "Expected column number but instead found 3"},
      {"SELECT g FROM n ORDER BY y", "Expected column name but instead found y"},
      {"SELECT g FROM n GROUP BY x", "Expected column name but instead found x"},
      {"SELECT y FROM n", "Expected column name but instead found y"},
  };
  for (const TErrorCase& row : cases) {
    const TSqlError error = CatchSqlError([&] { Prepare(row.Text); });
    EXPECT_EQ(error.Code, NORVIK_SQLPARSE) << row.Text;
    EXPECT_EQ(error.Message, row.Message + " in SELECT SQL statement") << row.Text;
  }
}

TEST_F(SqlSelectShapesTest, GroupsWrittenOutMidwayFoldTheSameRows) {
  // Grouping folds its groups in memory; past its budget it writes them to the result table
  // and folds the rest of their rows there. Either way the rows, their order (ties in first
  // appearance order) and the averages and deviations come out the same.
  for (const std::string text :
       {"SELECT g, COUNT(*), COUNT(x), SUM(x), MIN(x), MAX(x), AVG(x), AVG(f), STDDEV(f), "
        "MIN(s) FROM n GROUP BY g",
        "SELECT COUNT(*), SUM(x) / COUNT(*), g FROM n GROUP BY g ORDER BY 1 DESC",
        "SELECT g, RUNSUM(x), AVG(f), COUNT(*) FROM n GROUP BY g HAVING COUNT(*) > 1"}) {
    SCOPED_TRACE(text);
    const TRows held = Run(text);
    for (const size_t budget : {size_t{1}, size_t{600}}) {
      std::unique_ptr<TQueryStatement> statement = Prepare(text);
      statement->FDataQuery->FGroupMemoryBudget = budget;
      EXPECT_EQ(Run(*statement), held);
    }
  }
}

TEST_F(SqlSelectShapesTest, AtMost1024ResultColumns) {
  std::string columns = "g";
  for (int i = 1; i < 1024; ++i) columns += ", g";
  EXPECT_EQ(Run("SELECT " + columns + " FROM n WHERE g = 6").size(), 1u);
  const TSqlError error = CatchSqlError([&] { Prepare("SELECT " + columns + ", g FROM n"); });
  EXPECT_EQ(error.Message, "Maximum number of columns (1024) exceeded in SELECT SQL statement");
}

TEST_F(SqlSelectShapesTest, EachExecutionStartsAfreshWithItsOwnPlan) {
  std::unique_ptr<TQueryStatement> statement = Prepare("SELECT g, COUNT(*) FROM n GROUP BY g");
  std::string first;
  std::string second;
  const TRows rows = Run(*statement, &first);
  EXPECT_EQ(Run(*statement, &second), rows);
  // The same plan again (but for the time taken), not the first one twice.
  const std::regex seconds(" rows affected in [0-9.e+-]+ seconds");
  EXPECT_EQ(std::regex_replace(second, seconds, ""), std::regex_replace(first, seconds, ""));
  EXPECT_EQ(second.find("SQL statement (Executed"), second.rfind("SQL statement (Executed"));
  EXPECT_EQ(statement->FRowsAffected, 6);
}

TEST_F(SqlSelectShapesTest, MemoColumnsAreCopiedListedAndKeptOutOfKeys) {
  Create("w", Structure({Field("g", TYPE_INT32), Field("m", TYPE_BLOB, 0, SUBTYPE_MEMO)}));
  for (const auto& [g, m] : std::vector<std::pair<int32_t, TSqlValue>>{{1, SqlMemo("a")},
                                                                       {1, SqlNull()},
                                                                       {1, SqlMemo("b")},
                                                                       {2, SqlNull()},
                                                                       {2, SqlMemo("c")},
                                                                       {3, SqlNull()}})
    InsertRow("w", {SqlInt(g), m});
  EXPECT_EQ(Run("SELECT g, m FROM w WHERE m IS NOT NULL"), (TRows{"1,a", "1,b", "2,c"}));
  // The separator stands between values only: a NULL before the first value adds none.
  EXPECT_EQ(Run("SELECT g, LIST(m, '-') FROM w GROUP BY g"), (TRows{"1,a-b", "2,c", "3,-"}));
  EXPECT_EQ(Run("SELECT LIST(m) FROM w"), (TRows{"a,b,c"}));
  EXPECT_EQ(Sorted(Run("SELECT m FROM w WHERE g = 1 UNION ALL SELECT m FROM w WHERE g = 2")),
            (TRows{"-", "-", "a", "b", "c"}));
  const std::vector<TErrorCase> cases = {
      {"SELECT DISTINCT m FROM w", "Invalid DISTINCT BLOB column"},
      {"SELECT m FROM w ORDER BY 1", "Invalid ORDER BY BLOB column number"},
      {"SELECT m FROM w ORDER BY m", "Invalid ORDER BY BLOB column name"},
      {"SELECT m FROM w UNION SELECT m FROM w",
       "You cannot perform a UNION, INTERSECT, or EXCEPT operation without the ALL clause on "
       "queries containing BLOB columns"},
  };
  for (const TErrorCase& row : cases) {
    const TSqlError error = CatchSqlError([&] { Prepare(row.Text); });
    EXPECT_EQ(error.Message, row.Message + " in SELECT SQL statement") << row.Text;
  }
}

// Which shapes take the shortcuts: a live result ordered by an index only where the index
// runs the same way, a lone MIN or MAX from an index only where the index compares as the
// column does.
TEST_F(SqlSelectShapesTest, IndexesServeOrderAndExtremesOnlyWhenTheyCompareAlike) {
  TTableStructure z = Structure({Field("a", TYPE_INT32), Field("b", TYPE_ZSTRING, 10)});
  AddIndex(z, "Up", {1});
  AddIndex(z, "Down", {1});
  z.IndexDefinitions[2].KeyDescending = true;
  z.IndexDefinitions[2].KeyDescendingFields[0] = true;
  AddIndex(z, "NoCase", {2});
  z.IndexDefinitions[3].KeyCaseInsensitive = true;
  Create("z", z);
  for (int32_t i = 0; i < 5; ++i) InsertRow("z", {SqlInt(i), SqlText(i % 2 ? "B" : "a")});
  const auto prepared = [&](const std::string& Text) {
    std::unique_ptr<TQueryStatement> statement = NewStatement();
    statement->FWantLiveResult = true;
    statement->PrepareStatement(Text, 1, 1);
    return statement;
  };
  std::unique_ptr<TQueryStatement> up = prepared("SELECT a FROM z ORDER BY a");
  EXPECT_TRUE(up->FIsLiveResult);
  EXPECT_EQ(up->FDataQuery->FOrderByIndexPos, 1);
  std::unique_ptr<TQueryStatement> down = prepared("SELECT a FROM z ORDER BY a DESC");
  EXPECT_TRUE(down->FIsLiveResult);
  EXPECT_EQ(down->FDataQuery->FOrderByIndexPos, 2);
  EXPECT_EQ(Run(*down), (TRows{"4", "3", "2", "1", "0"}));
  std::unique_ptr<TQueryStatement> text = prepared("SELECT b FROM z ORDER BY b");
  EXPECT_FALSE(text->FIsLiveResult);
  EXPECT_EQ(Run(*text), (TRows{"B", "B", "a", "a", "a"}));
  std::unique_ptr<TQueryStatement> nocase = prepared("SELECT b FROM z ORDER BY b NOCASE");
  EXPECT_TRUE(nocase->FIsLiveResult);

  std::unique_ptr<TQueryStatement> max = Prepare("SELECT MAX(a) FROM z");
  EXPECT_TRUE(max->FDataQuery->FSimpleFunctionResult);
  EXPECT_EQ(Run(*max), (TRows{"4"}));
  std::unique_ptr<TQueryStatement> maxText = Prepare("SELECT MAX(b) FROM z");
  EXPECT_FALSE(maxText->FDataQuery->FSimpleFunctionResult);
  EXPECT_EQ(Run(*maxText), (TRows{"a"}));
}

TEST_F(SqlSelectShapesTest, ColumnsTakeTheirTypesAndSizes) {
  std::unique_ptr<TQueryStatement> statement =
      Prepare("SELECT '' AS e, s, SUM(x) AS total, COUNT(*) FROM n GROUP BY s");
  TDataCursor& result = *statement->GetResultTable();
  EXPECT_EQ(result.GetFieldDefinition(1)->DataType, TYPE_ZSTRING);
  EXPECT_EQ(result.GetFieldDefinition(1)->Length, 512);
  EXPECT_EQ(result.GetFieldDefinition(2)->Length, 10);
  EXPECT_EQ(result.GetFieldDefinition(2)->FieldOrigin, "n.s");
  EXPECT_EQ(result.GetFieldDefinition(3)->DataType, TYPE_INT64);
  EXPECT_EQ(result.GetFieldDefinition(4)->DataType, TYPE_INT32);
  const TSqlError star = CatchSqlError([&] { Prepare("SELECT * AS y FROM n"); });
  EXPECT_EQ(star.Message, "Invalid use of column correlation name y in SELECT SQL statement");
}

TEST_F(SqlSelectShapesTest, AnEncryptedResultIsReadableWithoutTheSessionKeepingItsPassword) {
  EXPECT_EQ(Run("SELECT g INTO hidden FROM n WHERE g = 2 ENCRYPTED WITH 'pw'"), (TRows{"2"}));
  EXPECT_FALSE(FSession->CheckForPassword("pw"));
  TDataCursor* cursor = NewCursor("hidden", false);
  EXPECT_NE(RaisedCode([&] { cursor->OpenCursor(); }), 0);
  FSession->AddPassword("pw");
  cursor->OpenCursor();
  EXPECT_EQ(ReadResult(*cursor), (TRows{"2"}));
  delete cursor;
}

}  // namespace
}  // namespace norvik::testing

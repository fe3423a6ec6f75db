// What indexes answer without reading every row. TOP over an ORDER BY that an index serves
// against its direction (read from the index's end): the rows, their order, the ties cut by
// TOP and the NULLs are those of the same statement ordered by an expression, which reads
// every row; the plan still names the temporary index. A lone COUNT(*) of a condition that an
// index counts: the count of the rows the condition selects.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/library/native_types.h"
#include "engine/sql/sql_testutil.h"

namespace norvik::testing {
namespace {

class SqlIndexReadTest : public TSqlTest {
 protected:
  void SetUp() override {
    TSqlTest::SetUp();
    // t: ascending indexes, which serve ORDER BY ... DESC from their end.
    TTableStructure ascending = Structure(
        {Field("k", TYPE_INT32), Field("v", TYPE_INT32), Field("s", TYPE_ZSTRING, 10)});
    AddIndex(ascending, "ByK", {1});
    AddIndex(ascending, "ByS", {3});
    Fill("t", ascending);
    // d: a descending index, which serves ORDER BY ... ASC from its end.
    TTableStructure descending = Structure(
        {Field("k", TYPE_INT32), Field("v", TYPE_INT32), Field("s", TYPE_ZSTRING, 10)});
    AddIndex(descending, "ByKV", {1, 2});
    descending.IndexDefinitions[1].KeyDescending = true;
    descending.IndexDefinitions[1].KeyDescendingFields[0] = true;
    descending.IndexDefinitions[1].KeyDescendingFields[1] = true;
    Fill("d", descending);
  }

  // Many ties and NULLs; deleting rows and adding more makes physical order differ from the
  // order of record IDs, which an index keeps among equal keys.
  void Fill(const std::string& Table, const TTableStructure& Structure) {
    Create(Table, Structure);
    for (int32_t i = 0; i < 40; ++i) {
      const TSqlValue k = i % 7 == 3 ? SqlNull() : SqlInt((i * 5) % 6);
      const TSqlValue s = i % 5 == 1 ? SqlNull() : SqlText(std::string(1, char('a' + i % 4)));
      InsertRow(Table, {k, SqlInt(i), s});
    }
    std::unique_ptr<TQueryStatement> remove =
        Prepare("DELETE FROM " + Table + " WHERE v IN (2, 5, 11, 17, 23, 30)");
    TDataCursor* result = nullptr;
    std::string plan;
    remove->ExecuteStatement(result, nullptr, false, plan, false, false, false);
    for (int32_t i = 40; i < 46; ++i)
      InsertRow(Table, {SqlInt(i % 3), SqlInt(i), SqlText(std::string(1, char('a' + i % 4)))});
  }
};

// Each statement names %s where its ORDER BY column goes: a plain column the index serves,
// or the same value as an expression, which no index serves.
struct TTopCase {
  const char* Indexed;
  const char* Expression;
};

TEST_F(SqlIndexReadTest, RowsTiesAndNullsAreThoseOfReadingEveryRow) {
  const std::vector<TTopCase> cases = {
      {"SELECT k, v FROM t ORDER BY k DESC", "SELECT k + 0 AS k, v FROM t ORDER BY 1 DESC"},
      {"SELECT v, k FROM t WHERE v > 3 ORDER BY k DESC",
       "SELECT v, k + 0 AS k FROM t WHERE v > 3 ORDER BY 2 DESC"},
      {"SELECT s, v FROM t ORDER BY s DESC", "SELECT s + '' AS s, v FROM t ORDER BY 1 DESC"},
      // A descending index read from its end for ORDER BY ... ASC, on a prefix of its key.
      {"SELECT k, v FROM d ORDER BY k", "SELECT k + 0 AS k, v FROM d ORDER BY 1"},
      {"SELECT k, v FROM d WHERE s <> 'b' ORDER BY k, v",
       "SELECT k + 0 AS k, v FROM d WHERE s <> 'b' ORDER BY 1, 2"},
  };
  for (const TTopCase& item : cases) {
    for (int32_t top : {0, 1, 2, 5, 9, 17, 60}) {
      const std::string suffix = " TOP " + std::to_string(top);
      SCOPED_TRACE(item.Indexed + suffix);
      const TRows expected = Run(item.Expression + suffix);
      EXPECT_EQ(Run(item.Indexed + suffix), expected);
      EXPECT_LE(expected.size(), static_cast<size_t>(top));
    }
  }
}

TEST_F(SqlIndexReadTest, TheRowLimitCutsAsTopDoes) {
  for (int32_t limit : {0, 3, 8}) {
    SCOPED_TRACE(limit);
    std::unique_ptr<TQueryStatement> indexed = NewStatement();
    indexed->SetMaxNumOfRows(limit);
    indexed->PrepareStatement("SELECT k, v FROM t ORDER BY k DESC TOP 6", 1, 1);
    std::unique_ptr<TQueryStatement> expression = NewStatement();
    expression->SetMaxNumOfRows(limit);
    expression->PrepareStatement("SELECT k + 0 AS k, v FROM t ORDER BY 1 DESC TOP 6", 1, 1);
    EXPECT_EQ(Run(*indexed), Run(*expression));
  }
}

TEST_F(SqlIndexReadTest, ThePlanStillNamesTheTemporaryIndex) {
  std::unique_ptr<TQueryStatement> statement = NewStatement();
  statement->PrepareStatement("SELECT k, v FROM t ORDER BY k DESC TOP 3", 1, 1);
  std::string plan;
  EXPECT_EQ(Run(*statement, &plan), (TRows{"5,1", "5,7", "5,13"}));
  EXPECT_NE(plan.find("Result set will be ordered by the following column(s) using a "
                      "case-sensitive \r\ntemporary index:\r\n\r\nk DESC\r\n"),
            std::string::npos)
      << plan;
}

TEST_F(SqlIndexReadTest, ACountIsTheNumberOfRowsItsConditionSelects) {
  for (const char* condition :
       {"k = 2", "k < 3", "k >= 4", "k > 9", "k = NULL", "k < NULL", "k <> 2", "s = 'a'",
        "s > 'b'", "s = NULL", "k < 3 AND v > 5", "v > 10", "k IN (1, 2)"}) {
    SCOPED_TRACE(condition);
    const std::string where = std::string(" FROM t WHERE ") + condition;
    EXPECT_EQ(Run("SELECT COUNT(*)" + where),
              (TRows{std::to_string(Run("SELECT v" + where).size())}));
  }
}

TEST_F(SqlIndexReadTest, ACountShowsItsConditionOnceInThePlan) {
  std::unique_ptr<TQueryStatement> statement = NewStatement();
  statement->PrepareStatement("SELECT COUNT(*) FROM t WHERE k < 3", 1, 1);
  std::string plan;
  EXPECT_EQ(Run(*statement, &plan), (TRows{"18"}));
  const size_t first = plan.find("The expression:");
  ASSERT_NE(first, std::string::npos) << plan;
  EXPECT_EQ(plan.find("The expression:", first + 1), std::string::npos) << plan;
}

}  // namespace
}  // namespace norvik::testing

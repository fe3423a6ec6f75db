// The in-memory lookups that answer joins on an integer column and IN (SELECT ...) tests give
// exactly the rows, in the same order, that the cursor filters they stand for give. An
// execution that writes a plan keeps the filters, so every case runs both ways on the same
// prepared statement and compares; a second round after new rows checks that each execution
// reads the tables anew. Last, TOP over an unindexed order, whose rows that fall behind are
// turned away before they are built whole.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/cursor/data_cursor.h"
#include "engine/sql/data_query.h"
#include "engine/sql/query_statement.h"
#include "engine/sql/source_table.h"
#include "engine/sql/sql_testutil.h"

namespace norvik::testing {
namespace {

class SqlLookupsTest : public TSqlTest {
 protected:
  void SetUp() override {
    TSqlTest::SetUp();
    // a and b share keys with duplicates and NULLs in every integer type; a.l holds values
    // beyond the INTEGER range, which no INTEGER column can equal.
    Exec("CREATE TABLE a (k INTEGER, s SMALLINT, l LARGEINT, w WORD, t VARCHAR(8))");
    Exec("CREATE TABLE b (k INTEGER, s SMALLINT, l LARGEINT, v INTEGER)");
    Exec("CREATE TABLE c (k INTEGER, name VARCHAR(8), PRIMARY KEY (k))");
    Exec("CREATE INDEX ByV ON b (v)");
    const char* aRows[] = {
        "1, 1, 1, 1, 'one'",
        "2, 2, 5000000000, 2, 'two'",
        "2, 3, 3, 3, 'two'",
        "NULL, NULL, NULL, NULL, NULL",
        "4, -4, -4, 4, 'four'",
        "5, 5, 2, 5, 'five'",
        "NULL, 6, 4294967297, 6, 'six'",
        "7, 7, 7, 7, 'seven'",
    };
    for (const char* row : aRows) Exec(std::string("INSERT INTO a VALUES (") + row + ")");
    const char* bRows[] = {
        "2, 2, 2, 10",
        "1, 1, 1, 20",
        "2, 2, 2, 30",
        "NULL, NULL, NULL, 40",
        "3, 3, 3, 50",
        "-4, -4, -4, 60",
        "5, 5, 5000000000, NULL",
        "9, 9, 9, 10",
    };
    for (const char* row : bRows) Exec(std::string("INSERT INTO b VALUES (") + row + ")");
    for (int32_t k = 0; k < 12; ++k)
      Exec("INSERT INTO c VALUES (" + std::to_string(k * 10) + ", 'c" + std::to_string(k) + "')");
  }

  void Exec(const std::string& Text) {
    std::unique_ptr<TQueryStatement> statement = Prepare(Text);
    TDataCursor* result = nullptr;
    std::string plan;
    statement->ExecuteStatement(result, nullptr, false, plan, false, false, false);
  }

  // The rows of Statement run through the filters (with a plan) and through the lookups; both
  // must agree, in order.
  void ExpectSameBothWays(TQueryStatement& Statement, const std::string& Text) {
    std::string plan;
    const TRows filtered = Run(Statement, &plan);
    const TRows looked = Run(Statement);
    EXPECT_EQ(looked, filtered) << Text;
  }
};

const std::vector<std::string> kCases = {
    // Joins: the driving value of the column's type, of a narrower and of a wider type, an
    // expression, NULL keys on both sides, a left outer join, a filtered target, three tables.
    "SELECT a.k, a.t, b.v FROM a, b WHERE a.k = b.k",
    "SELECT a.k, b.v FROM a, b WHERE a.k = b.k NOJOINOPTIMIZE",
    "SELECT a.s, b.v FROM a INNER JOIN b ON a.s = b.k",
    "SELECT a.l, b.v FROM a INNER JOIN b ON a.l = b.k",
    "SELECT a.k, b.l FROM a INNER JOIN b ON a.k = b.l",
    "SELECT a.w, b.v FROM a INNER JOIN b ON a.w = b.s",
    "SELECT a.k, b.v FROM a, b WHERE a.k + 1 = b.k",
    "SELECT a.k, a.t, b.v FROM a LEFT OUTER JOIN b ON a.k = b.k",
    "SELECT a.k, b.v FROM a LEFT OUTER JOIN b ON a.k = b.k AND b.v > 15",
    "SELECT a.k, b.v FROM a, b WHERE a.k = b.k AND b.v < 35",
    "SELECT a.k, b.v, c.name FROM a JOIN b ON a.k = b.k JOIN c ON b.v = c.k",
    "SELECT b.v, COUNT(*), SUM(a.k) FROM a, b WHERE a.s = b.s GROUP BY b.v",
    "SELECT DISTINCT b.k FROM a, b WHERE a.k = b.k",
    "SELECT c.name, a.t FROM c, a WHERE c.k = a.k * 10",
    // IN and NOT IN over sub-selects: live and canned results, NULLs, conversions.
    "SELECT k, t FROM a WHERE k IN (SELECT k FROM b)",
    "SELECT k, t FROM a WHERE k NOT IN (SELECT k FROM b)",
    "SELECT k, t FROM a WHERE s IN (SELECT k FROM b WHERE v > 15)",
    "SELECT k, t FROM a WHERE l IN (SELECT k FROM b)",
    "SELECT k, t FROM a WHERE k IN (SELECT l FROM b)",
    "SELECT k, t FROM a WHERE l NOT IN (SELECT l FROM b)",
    "SELECT k, t FROM a WHERE k IN (SELECT DISTINCT v / 10 FROM b)",
    "SELECT k, t FROM a WHERE k IN (SELECT MAX(k) FROM b)",
    "SELECT k, t FROM a WHERE t IN (SELECT name FROM c) OR k IN (SELECT s FROM b)",
    "SELECT COUNT(*) FROM a WHERE k IN (SELECT k FROM b WHERE v = 10)",
};

TEST_F(SqlLookupsTest, LookupsGiveTheRowsOfTheFiltersTheyStandFor) {
  std::vector<std::unique_ptr<TQueryStatement>> statements;
  for (const std::string& text : kCases) statements.push_back(Prepare(text));
  for (size_t i = 0; i < kCases.size(); ++i) ExpectSameBothWays(*statements[i], kCases[i]);
  // New rows, among them new matches and NULLs: the same statements see them.
  Exec("INSERT INTO a VALUES (9, 9, 9, 9, 'nine')");
  Exec("INSERT INTO b VALUES (7, 7, 7, 70)");
  Exec("INSERT INTO b VALUES (NULL, 6, NULL, 80)");
  Exec("DELETE FROM b WHERE v = 20");
  for (size_t i = 0; i < kCases.size(); ++i) ExpectSameBothWays(*statements[i], kCases[i]);
}

TEST_F(SqlLookupsTest, AJoinOnAnIntegerColumnIsAnsweredFromItsLookup) {
  std::unique_ptr<TQueryStatement> statement =
      Prepare("SELECT a.k, b.v FROM a, b WHERE a.k = b.k NOJOINOPTIMIZE");
  EXPECT_EQ(Sorted(Run(*statement)),
            Sorted({"1,20", "2,10", "2,30", "2,10", "2,30", "-,40", "-,40", "5,-"}));
  const TSourceTable& driver = *statement->FDataQuery->GetMasterSourceTable();
  ASSERT_EQ(driver.FJoins.size(), 1u);
  EXPECT_NE(driver.FJoins[0]->FLookup, nullptr);
  EXPECT_EQ(driver.FJoins[0]->FJoinFilterHandle, nullptr);
}

// TOP over an order no index serves keeps the first rows of the whole order, ties in the
// order the rows were read, however the rows that fall behind are turned away (a string
// column alone is judged by its stored text: prefixes, trailing blanks, which the column does
// not keep, texts cut at its width, empty texts, which are blank, and high bytes).
TEST_F(SqlLookupsTest, TopRowsOfAnUnindexedOrderAreTheFirstRowsOfTheWholeOrder) {
  const std::vector<std::string> texts = {"Ab",  "Ab  ",      "A",        "",  "Abc",
                                          "AbC", "zzzzzzzzz", "zzzzzzzy", "B", "\xc3\xa9t\xc3\xa9"};
  for (int32_t i = 0; i < 300; ++i) {
    const std::string s = std::to_string((i * 37) % 23 - 5);
    const std::string t =
        i % 3 == 2 ? texts[static_cast<size_t>(i * 7) % texts.size()]
                   : std::string(1, static_cast<char>((i % 2 ? 'a' : 'A') + (i * 7) % 5));
    Exec("INSERT INTO a VALUES (" + std::to_string(1000 + i) + ", " + s + ", " +
         std::to_string((i * 13) % 40) + ", " + std::to_string(i % 3) + ", '" + t + "')");
  }
  const std::vector<std::string> orders = {
      "s", "s DESC", "l, s", "t", "t NOCASE", "t DESC, k", "w DESC, l DESC", "s, t DESC",
  };
  for (const std::string& order : orders) {
    for (const int32_t top : {1, 7, 40, 150}) {
      const std::string columns = "SELECT k, s, l, w, t FROM a";
      const TRows whole = Run(columns + " ORDER BY " + order);
      const TRows first(whole.begin(), whole.begin() + top);
      EXPECT_EQ(Run(columns + " ORDER BY " + order + " TOP " + std::to_string(top)), first)
          << order << " TOP " << top;
    }
  }
}

// The rows a string column alone turns away are told from their stored text; each sequence
// of texts, read in this order, brings a row to the worst one held where a judgement of the
// text byte by byte could go wrong.
TEST_F(SqlLookupsTest, TopRowsByOneTextColumnJudgeTheTextAsTheColumnKeepsIt) {
  const std::vector<std::vector<std::string>> sequences = {
      {"Ab\x01", "B", "Ab  "},         // the column keeps "Ab", before "Ab\x01"
      {"Abc", "Ab", "Abc", "Ab"},      // a prefix comes before, a tie after the row held
      {"zzzzzzzy", "zzzzzzzzz", "a"},  // cut at the column's width
      {"B", "   ", "", "A"},           // blank texts, which come first
      {"z", "\xc3\xa9", "y"},          // bytes above 127 after ASCII
  };
  Exec("CREATE TABLE d (k INTEGER, t VARCHAR(8))");
  for (const std::vector<std::string>& texts : sequences) {
    Exec("DELETE FROM d");
    for (size_t i = 0; i < texts.size(); ++i)
      Exec("INSERT INTO d VALUES (" + std::to_string(i) + ", '" + texts[i] + "')");
    const TRows whole = Run("SELECT k, t FROM d ORDER BY t");
    for (size_t top = 1; top < texts.size(); ++top) {
      const TRows first(whole.begin(), whole.begin() + static_cast<ptrdiff_t>(top));
      EXPECT_EQ(Run("SELECT k, t FROM d ORDER BY t TOP " + std::to_string(top)), first)
          << texts[0] << " ... TOP " << top;
    }
  }
}

}  // namespace
}  // namespace norvik::testing

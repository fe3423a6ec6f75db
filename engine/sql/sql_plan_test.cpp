// The plan text of representative statements, compared whole with the sentences it is made
// of: the frames of the main query, sub-queries and merge parts, the tables involved, how the
// result set is generated, WHERE conditions, join ordering and execution, sub-query filters
// and the rows affected; long entries wrapped at 80 columns.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "engine/cursor/data_cursor.h"
#include "engine/library/native_types.h"
#include "engine/sql/sql_testutil.h"

namespace norvik::testing {
namespace {

// Runs statements against two small tables and checks the text of the plan each execution writes.
// SetUp fills the tables with fixed rows, so the row counts in the plans can be worked out by
// hand. PlanOf executes one statement and flattens its plan into a single string, which most tests
// compare with Header, the expected sections and Footer joined in that order. Because the
// comparison covers the whole string, a change to any heading, blank line or wrap position in the
// engine's plan output shows up here. The last test looks for a fragment instead and also runs the
// statement without a plan.
class SqlPlanTest : public TSqlTest {
 protected:
  void SetUp() override {
    TSqlTest::SetUp();
    TTableStructure n = Structure({Field("g", TYPE_INT32), Field("x", TYPE_INT32)});
    // The index has to be in the structure before Create receives it. It is the only index
    // declared for either table, and the plans depend on it: conditions on g in n can be
    // optimized, those on x cannot.
    AddIndex(n, "ByG", {1});
    Create("n", n);
    // g runs 0, 1, 2, 3 twice while x runs 0 to 7, so each g value occurs in exactly two rows.
    // Changing this loop changes the footers and the row estimates expected below.
    for (int32_t i = 0; i < 8; ++i) InsertRow("n", {SqlInt(i % 4), SqlInt(i)});
    Create("m", Structure({Field("g", TYPE_INT32), Field("name", TYPE_ZSTRING, 20)}));
    // m holds g values 0 to 2 with the names m0 to m2. The value 3 is left out, so two rows of n
    // have no partner in a join.
    for (int32_t i = 0; i < 3; ++i) InsertRow("m", {SqlInt(i), SqlText("m" + std::to_string(i))});
  }

  // The plan of one execution, its lines joined by "|" and the seconds of the footer shown as
  // "S" (the only part that depends on time).
  std::string PlanOf(const std::string& Text, bool Live = false) {
    std::unique_ptr<TQueryStatement> statement = NewStatement();
    // Set ahead of PrepareStatement so that preparation and execution both see the requested kind
    // of result.
    statement->FWantLiveResult = Live;
    statement->PrepareStatement(Text, 1, 1);
    std::string plan;
    Run(*statement, &plan);
    // The match begins after the row count, which therefore stays in the text and is still
    // compared. The character class also takes exponent forms such as 1.5e-05, which a very short
    // run can produce.
    plan = std::regex_replace(plan, std::regex(" rows affected in [0-9.e+-]+ seconds"),
                              " rows affected in S seconds");
    std::string joined;
    size_t start = 0;
    // Each line is appended with a bar in place of its CRLF, so an empty line shows up as a
    // doubled bar: "a", an empty line and "b" become "a||b|". Spaces at the end of a line are
    // kept, which is why wrapped sentences in the expected texts have a space before the bar.
    for (size_t end = plan.find("\r\n"); end != std::string::npos;
         start = end + 2, end = plan.find("\r\n", start))
      joined += plan.substr(start, end - start) + "|";
    return joined;
  }
};

// The parentheses matter: they select the constructor that repeats a character 80 times. With
// braces the two values would be taken as a list of characters, giving the two-character string
// "P=".
const std::string kEquals(80, '=');
const std::string kDashes(80, '-');

// Text is placed on one line, so this fits only statements that the plan does not wrap. The
// longest one passed here, the grouped SELECT, has 79 characters.
std::string Header(const std::string& Text) {
  return kEquals + "|SQL statement (Executed with 4.31 Build 3)|" + kEquals + "||" + Text + "||";
}

// Rows is the size of the final result, after HAVING, joins and merging, not the number of rows
// read.
std::string Footer(int Rows) {
  return kEquals + "|>>>>> " + std::to_string(Rows) + " rows affected in S seconds|" + kEquals +
         "|";
}

TEST_F(SqlPlanTest, ALiveSelectNamesItsTableAndOrder) {
  EXPECT_EQ(PlanOf("SELECT * FROM n", true),
            Header("SELECT * FROM n") +
                "Tables Involved|---------------||n (n) table opened shared, has 8 rows||"
                "Result Set Generation|---------------------||Result set will be live||"
                "Result set will consist of one or more rows||"
                "Result set will be ordered by the primary index for the table n||" +
                Footer(8));
}

// g > 1 matches the rows with x 2, 3, 6 and 7, the 4 rows the plan reports, and is the half of the
// condition that ByG can serve. x <> 3 then drops one row, leaving two rows for g 2 and one for g
// 3. HAVING keeps only the group of 2, hence a footer of 1.
TEST_F(SqlPlanTest, AGroupedSelectShowsItsGroupingHavingAndWhereConditions) {
  EXPECT_EQ(
      PlanOf("SELECT g, COUNT(*) FROM n WHERE g > 1 AND x <> 3 GROUP BY g HAVING COUNT(*) > 1"),
      Header("SELECT g, COUNT(*) FROM n WHERE g > 1 AND x <> 3 GROUP BY g HAVING COUNT(*) > 1") +
          "Tables Involved|---------------||n (n) table opened shared, has 8 rows||"
          "Result Set Generation|---------------------||Result set will be canned||"
          "Result set will consist of one or more grouped rows||"
          "Result set will be grouped by the following column(s) using a temporary index:||g||"
          "The expression:||COUNT(*) > 1||"
          "will be applied to each grouped row in the result set after the result set is |"
          "generated||"
          "Result set will be ordered by the temporary index created for the grouping||"
          "WHERE Clause Execution|----------------------||The expression:||g > 1 AND x <> 3||"
          "is PARTIALLY-OPTIMIZED, covers 4 rows or index keys, costs 210 bytes, and will |"
          "be applied to the n table (n) before any joins||" +
          Footer(1));
}

// The declared order drives from n, the optimized one from m, which makes n with its index on g
// the joined table and turns the expression round to m.g = n.g. Each of the 3 rows of m meets 2
// rows of n, giving 6. ORDER BY positions appear as the column names they refer to.
TEST_F(SqlPlanTest, AJoinShowsItsOrderingAndExecution) {
  EXPECT_EQ(
      PlanOf("SELECT n.x, m.name FROM n, m WHERE n.g = m.g ORDER BY 2 DESC, 1"),
      Header("SELECT n.x, m.name FROM n, m WHERE n.g = m.g ORDER BY 2 DESC, 1") +
          "Tables Involved|---------------||n (n) table opened shared, has 8 rows|"
          "m (m) table opened shared, has 3 rows||"
          "Result Set Generation|---------------------||Result set will be canned||"
          "Result set will consist of one or more rows||"
          "Result set will be ordered by the following column(s) using a case-sensitive |"
          "temporary index:||name DESC|x ASC||"
          "Join Ordering|-------------||The driver table is the n table (n)||"
          "The n table (n) is joined to the m table (m) with the INNER JOIN expression:||"
          "n.g = m.g||"
          "Optimizer will attempt to re-order the joins to a more optimal order|"
          "Use the NOJOINOPTIMIZE clause at the end of the SQL statement to force the |"
          "optimizer to leave the joins in their declared order||"
          "Optimized Join Ordering|-----------------------||The driver table is the m table (m)||"
          "The m table (m) is joined to the n table (n) with the INNER JOIN expression:||"
          "m.g = n.g||"
          "Join Execution|--------------||"
          "Costs ARE NOT being taken into account when executing this join|"
          "Use the JOINOPTIMIZECOSTS clause at the end of the SQL statement to force the |"
          "optimizer to consider costs when optimizing this join||"
          "The expression:||m.g = n.g||is OPTIMIZED||" +
          Footer(6));
  // Declared order kept: no attempt is made.
  const std::string kept = PlanOf("SELECT n.x, m.name FROM n, m WHERE n.g = m.g NOJOINOPTIMIZE");
  // Only the sentence about the clause is looked for, since the other sections are compared in
  // full above. The plan is printed on failure because a failed find shows only a position.
  EXPECT_NE(kept.find("|The joins have not been attempted to be optimized due to the inclusion "
                      "of the |NOJOINOPTIMIZE clause||"),
            std::string::npos)
      << kept;
  EXPECT_EQ(kept.find("Optimizer will attempt"), std::string::npos);
}

// The sub-query yields g 0 and 2, as m1 belongs to g 1, and two rows of n for each give the footer
// of 4. The second dashed line closes the inner frame; what follows belongs to the outer query.
// The IN expression is listed twice there, once as a scan condition and once for the sub-query
// lookup itself.
TEST_F(SqlPlanTest, ASubQueryIsFramedBeforeItsQueryAndShowsItsFilter) {
  EXPECT_EQ(PlanOf("SELECT x FROM n WHERE g IN (SELECT g FROM m WHERE name <> 'm1')"),
            Header("SELECT x FROM n WHERE g IN (SELECT g FROM m WHERE name <> 'm1')") + kDashes +
                "|Sub-query|" + kDashes + "||SELECT g FROM m WHERE name <> 'm1'||" +
                "Tables Involved|---------------||m (m) table opened shared, has 3 rows||"
                "Result Set Generation|---------------------||Result set will be canned||"
                "Result set will consist of one or more rows||"
                "Result set will be ordered by the following column(s) using a case-sensitive |"
                "temporary index:||g ASC||"
                "WHERE Clause Execution|----------------------||The expression:||name <> 'm1'||"
                "is UN-OPTIMIZED and will be applied to each candidate row in the m table (m) as |"
                "the result set is generated||" +
                kDashes + "||" +
                "Tables Involved|---------------||n (n) table opened shared, has 8 rows||"
                "Result Set Generation|---------------------||Result set will be canned||"
                "Result set will consist of one or more rows||"
                "Scan Expression Execution|-------------------------||The expression:||"
                "g IN (SELECT g FROM m WHERE name <> 'm1')||"
                "is UN-OPTIMIZED and will be applied to each candidate row in the result set as |"
                "the result set is generated||"
                "Sub-Query Execution|-------------------||The expression:||"
                "g IN (SELECT g FROM m WHERE name <> 'm1')||"
                "is OPTIMIZED and is estimated to cost 13 bytes per candidate row||" +
                Footer(4));
}

// The merged SELECT comes first in its own frame and is reported live although no live result was
// requested, while the main query is canned. DISTINCT leaves 4 values from n and UNION ALL adds
// all 3 rows of m without removing repeats, so the footer is 7.
TEST_F(SqlPlanTest, AMergePartIsFramedWithItsOperation) {
  EXPECT_EQ(PlanOf("SELECT DISTINCT g FROM n UNION ALL SELECT g FROM m"),
            Header("SELECT DISTINCT g FROM n UNION ALL SELECT g FROM m") + kDashes +
                "|UNION ALL query|" + kDashes + "||SELECT g FROM m||" +
                "Tables Involved|---------------||m (m) table opened shared, has 3 rows||"
                "Result Set Generation|---------------------||Result set will be live||"
                "Result set will consist of one or more rows||"
                "Result set will be in physical record order for the table m||" +
                kDashes + "||" +
                "Tables Involved|---------------||n (n) table opened shared, has 8 rows||"
                "Result Set Generation|---------------------||Result set will be canned||"
                "Result set will consist of one or more distinct rows||"
                "Duplicate result set rows will be removed using a temporary index on all of the |"
                "result set columns||"
                "Result set will be merged with another result set by the UNION, INTERSECT, or |"
                "EXCEPT operations, and any distinct merging will use a temporary index||" +
                Footer(7));
}

// Entries wrap after the last space, comma or hyphen within 80 columns, never inside quotes;
// without a plan nothing is written and the rows are the same.
TEST_F(SqlPlanTest, LongEntriesWrapOutsideQuotesAndNoPlanWritesNothing) {
  // The literal is 93 characters long with its quotes and has a space at position 72. That space
  // would be a valid break within 80 columns if quoted text were not exempt, so finding the
  // literal whole proves the rule.
  const std::string literal = "'" + std::string(70, 'q') + " " + std::string(20, 'r') + "'";
  const std::string text = "SELECT g, x FROM n WHERE g > 0 AND g < 9 OR x = 1 OR x = 2 OR x = " +
                           std::string("3 OR x = 4 OR CAST(x AS VARCHAR(100)) = ") + literal;
  const std::string plan = PlanOf(text);
  // The first line is exactly 80 characters including its final space, which tests the limit
  // itself. The next break falls just before the quote, and the literal then runs past 80 columns
  // on a line of its own.
  EXPECT_NE(plan.find("||SELECT g, x FROM n WHERE g > 0 AND g < 9 OR x = 1 OR x = 2 OR x = 3 OR x "
                      "= 4 OR |CAST(x AS VARCHAR(100)) = |" +
                      literal + "||"),
            std::string::npos)
      << plan;
  std::unique_ptr<TQueryStatement> statement = Prepare(text);
  // Starts non-empty so that the check below proves the call clears the string instead of merely
  // leaving it alone.
  std::string none = "old";
  TDataCursor* result = nullptr;
  statement->ExecuteStatement(result, nullptr, false, none, false, false, false);
  EXPECT_EQ(none, "");
  EXPECT_TRUE(statement->FPlan.empty());
  // g > 0 AND g < 9 accepts the six rows with g 1 to 3, and x = 4 adds one row whose g is 0. The
  // tests for x 1, 2 and 3 repeat rows already accepted, and no x cast to text equals the literal,
  // so 7 rows remain.
  EXPECT_EQ(ReadResult(*result).size(), 7u);
}

}  // namespace
}  // namespace norvik::testing

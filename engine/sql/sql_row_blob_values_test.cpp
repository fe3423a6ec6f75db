// BLOB columns that a statement names more than once per row (in its condition and its result,
// or in several conditions): each mention gives the value of the row at hand, whatever the
// value read for an earlier row or another column.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "engine/expr/exp_token.h"
#include "engine/sql/row_blob_values.h"
#include "engine/sql/sql_testutil.h"

namespace norvik::testing {
namespace {

class SqlRowBlobValuesTest : public TSqlTest {
 protected:
  void SetUp() override {
    TSqlTest::SetUp();
    Create("w", Structure({Field("k", TYPE_INT32), Field("m", TYPE_BLOB, 0, SUBTYPE_MEMO),
                           Field("n", TYPE_BLOB, 0, SUBTYPE_MEMO)}));
    // Values of several BLOB blocks as well as short ones, empty ones and NULLs.
    const std::string longA = std::string(3000, 'x') + "ab" + std::string(2000, 'y');
    const std::string longB = std::string(4000, 'z') + "b";
    const std::vector<std::vector<TSqlValue>> rows = {
        {SqlInt(1), SqlMemo("ab"), SqlMemo("b")}, {SqlInt(2), SqlMemo(longA), SqlNull()},
        {SqlInt(3), SqlNull(), SqlMemo("ab")},    {SqlInt(4), SqlMemo("b"), SqlMemo(longB)},
        {SqlInt(5), SqlMemo("a"), SqlMemo("a")},
    };
    for (const std::vector<TSqlValue>& row : rows) InsertRow("w", row);
  }
};

TEST_F(SqlRowBlobValuesTest, EveryMentionReadsTheValueOfItsOwnRowAndColumn) {
  struct TCase {
    std::string Text;
    TRows Rows;
  };
  const std::vector<TCase> cases = {
      // The condition and the result name the same column.
      {"SELECT k, LENGTH(m) FROM w WHERE m LIKE '%b%'", {"1,2", "2,5002", "4,1"}},
      {"SELECT k, LENGTH(m) FROM w WHERE m LIKE '%ab%'", {"1,2", "2,5002"}},
      // Both columns in the condition, each named again; the OR reads n only where m fails.
      {"SELECT k, LENGTH(m), LENGTH(n) FROM w WHERE (m LIKE '%a%' AND NOT m LIKE '%ab%') OR "
       "(n LIKE '%b%' AND n LIKE '%z%')",
       {"4,1,4001", "5,1,1"}},
      {"SELECT k FROM w WHERE m LIKE '%a%' AND n LIKE '%a%'", {"5"}},
      // A NULL (of length 0) and a value in one row, and the same text in two columns.
      {"SELECT k, LENGTH(m), LENGTH(n) FROM w WHERE m IS NULL OR n IS NULL", {"2,5002,0", "3,0,2"}},
      {"SELECT k, m, n FROM w WHERE m = n", {"5,a,a"}},
  };
  for (const TCase& c : cases) EXPECT_EQ(Run(c.Text), c.Rows) << c.Text;
  // Two mentions of one table read their own rows.
  EXPECT_EQ(Sorted(Run("SELECT a.k, b.k FROM w a, w b WHERE a.m LIKE '%b%' AND b.n LIKE '%b%' "
                       "AND LENGTH(a.m) < LENGTH(b.n)")),
            (TRows{"1,4", "4,3", "4,4"}));
}

TEST_F(SqlRowBlobValuesTest, AnUpdateSeesEachRowsValueAndTheNextStatementTheNewOne) {
  std::unique_ptr<TQueryStatement> update =
      Prepare("UPDATE w SET m = m + '!', n = m WHERE m LIKE '%b%' AND LENGTH(m) < 10");
  TDataCursor* result = nullptr;
  std::string plan;
  update->ExecuteStatement(result, nullptr, false, plan, false, false, false);
  EXPECT_EQ(update->FRowsAffected, 2);
  EXPECT_EQ(Run("SELECT k, m, n FROM w WHERE k IN (1, 4, 5)"),
            (TRows{"1,ab!,ab", "4,b!,b", "5,a,a"}));
  EXPECT_EQ(Run("SELECT k FROM w WHERE m LIKE '%!' AND n LIKE '%b'"), (TRows{"1", "4"}));
}

// A value is found again only under the reference and field it was kept with, and only while
// values are kept.
TEST(RowBlobValues, FindsAValueOnlyUnderItsFieldAndReferenceWhileKeeping) {
  TRowBlobValues values;
  TExpToken token;
  const std::vector<uint8_t> first = {1, 7, 0, 0, 0, 9, 0, 0, 0};
  const std::vector<uint8_t> other = {1, 8, 0, 0, 0, 9, 0, 0, 0};
  token.SetDataSize(4);
  std::copy_n("abc", 4, token.GetValue());
  values.Keep(2, first, token);  // not keeping: nothing kept
  values.Start();
  EXPECT_FALSE(values.Find(2, first, token));
  values.Keep(2, first, token);
  TExpToken found;
  found.FIsNull = true;
  ASSERT_TRUE(values.Find(2, first, found));
  EXPECT_EQ(found.GetDataSize(), 4);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(found.GetValue())), "abc");
  EXPECT_FALSE(found.FIsNull);
  EXPECT_FALSE(values.Find(2, other, found));
  EXPECT_FALSE(values.Find(3, first, found));
  EXPECT_FALSE(values.Find(2, std::vector<uint8_t>(first.begin(), first.end() - 1), found));
  values.Stop();
  EXPECT_FALSE(values.Find(2, first, found));
  values.Start();
  EXPECT_FALSE(values.Find(2, first, found));
}

}  // namespace
}  // namespace norvik::testing

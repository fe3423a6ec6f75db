// The errors of statements that cannot run: each names what is wrong (an unknown function, an
// unsupported EXISTS, the types a function takes, a table that exists) at the place in the
// statement of the name or keyword concerned, also when the cursor or the storage finds the
// fault while the statement runs; and a second statement after the one prepared is refused
// rather than ignored. Where SQLite reads the same statement, it fails too.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/library/error_codes.h"
#include "engine/library/native_types.h"
#include "engine/sql/sql_testutil.h"
#include "engine/sql/sqlite_peer_testutil.h"

namespace norvik::testing {
namespace {

class SqlErrorsTest : public TSqlTest {
 protected:
  void SetUp() override {
    TSqlTest::SetUp();
    Create("t", Structure({Field("k", TYPE_INT32), Field("s", TYPE_ZSTRING, 10)}));
    Create("u", Structure({Field("k", TYPE_INT32)}));
    ASSERT_EQ(FPeer.Exec("CREATE TABLE t (k INTEGER, s TEXT); CREATE TABLE u (k INTEGER)"), "");
  }

  TSqlitePeer FPeer;
};

struct TErrorCase {
  std::string Text;
  TErrorCode Code;
  std::string Message;  // a part of the message
  int32_t Line;
  int32_t Column;
  bool SqliteFails;  // SQLite reads the statement and refuses it too
};

TEST_F(SqlErrorsTest, ErrorsNameTheFaultAtItsPlace) {
  const std::vector<TErrorCase> cases = {
      {"SELECT FOO(1) FROM t", NORVIK_SQLPARSE, "Unknown function FOO in SELECT SQL statement", 1,
       8, true},
      {"SELECT k,\n  NOW() FROM t", NORVIK_SQLPARSE, "Unknown function NOW", 2, 3, true},
      {"SELECT k FROM t WHERE k = LENGTHOF(s)", NORVIK_SQLPARSE, "Unknown function LENGTHOF", 1, 27,
       true},
      {"SELECT k FROM t WHERE EXISTS (SELECT k FROM u)", NORVIK_SQLPARSE,
       "EXISTS is not supported: use IN (SELECT ...)", 1, 23, false},
      {"SELECT UPPER(k) FROM t", NORVIK_SQLPARSE,
       "Expected NULL, FixedChar, GUID, String, or Memo expression but instead found k", 1, 14,
       false},
      {"RENAME TABLE t TO u", NORVIK_TABLEEXISTS, "", 1, 19, false},
      {"CREATE TABLE u (k INTEGER)", NORVIK_TABLEEXISTS, "", 1, 14, true},
      {"SELECT * FROM t, nosuch", 0, "", 1, 18, true},
      {"DELETE FROM nosuch", 0, "", 1, 13, true},
      {"DROP INDEX t.nosuch", 0, "", 1, 12, false},
      {"COMMIT", 0, "", 1, 1, true},
      {"SELECT k FROM t; SELECT s FROM t", NORVIK_SQLPARSE,
       "Expected end of statement after ; but instead found SELECT", 1, 18, false},
      {std::string("SELECT k FROM t\0 DROP TABLE t", 29), NORVIK_SQLPARSE,
       "Text after a NUL byte that ends the statement", 1, 16, false},
  };
  for (const TErrorCase& c : cases) {
    SCOPED_TRACE(c.Text);
    const TSqlError error = CatchSqlError([&] { Run(c.Text); });
    ASSERT_TRUE(error.Raised);
    if (c.Code != 0) {
      EXPECT_EQ(error.Code, c.Code) << error.Message;
    }
    EXPECT_NE(error.Message.find(c.Message), std::string::npos) << error.Message;
    EXPECT_EQ(error.Line, c.Line) << error.Message;
    EXPECT_EQ(error.Column, c.Column) << error.Message;
    if (c.SqliteFails) {
      EXPECT_NE(FPeer.Exec(c.Text), "");
    }
  }
  // The refused statements changed nothing; a ";" followed by blanks and comments is one
  // statement.
  EXPECT_EQ(Run("SELECT COUNT(*) FROM t;  /* done */ \n"), TRows{"0"});
  EXPECT_EQ(Run(std::string("SELECT COUNT(*) FROM u\0\0 \n", 26)), TRows{"0"});
}

}  // namespace
}  // namespace norvik::testing

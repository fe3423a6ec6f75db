// INSERT, UPDATE and DELETE end to end: a sequence of statements run on this engine and on
// SQLite over the same tables, both tables compared after each statement (as multisets) and
// the rows affected compared with SQLite's change count; then what SQLite cannot check: a
// failure part-way through a statement and what the implicit transaction keeps, the commit
// interval, parameters, value conversion and the errors of preparation.
//
// Deliberate differences of the dialect, written into the SQLite side of a case:
// - UPDATE and DELETE over several tables name them in FROM; SQLite's side says the same with
//   EXISTS (SELECT ...). Each target row is written once, as SQLite does.
// - A value computed for a target row that several joined rows select is computed over the
//   first of them; the cases join on a unique key where they take values from another table.
// - Every value of UPDATE is computed over the table as it was before the statement; a
//   sub-select in SQLite's SET clause sees the rows it has already updated.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "engine/cursor/data_cursor.h"
#include "engine/library/native_params.h"
#include "engine/library/native_types.h"
#include "engine/library/os_fault_system.h"
#include "engine/library/stored_bytes.h"
#include "engine/sql/sql_testutil.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/engine_hooks.h"
#include "engine/storage/engine_instance.h"

namespace norvik::testing {
namespace {

// An engine error with the whole text of its exception (notes included).
struct TDmlError {
  bool Raised = false;
  TErrorCode Code = 0;
  std::string Message;
  std::string Text;
  int32_t Column = 0;
};

TDmlError CatchDmlError(const std::function<void()>& Call) {
  TDmlError caught;
  try {
    Call();
  } catch (const ENORVIKEngineError& e) {
    caught.Raised = true;
    caught.Code = e.ErrorCode();
    caught.Message = e.ErrorMessage();
    caught.Text = e.what();
    caught.Column = e.ErrorColumn();
  }
  return caught;
}

class SqlDmlTest : public TSqlTest {
 protected:
  void SetUp() override {
    TSqlTest::SetUp();
    ASSERT_EQ(sqlite3_open(":memory:", &FSqlite), SQLITE_OK);
    std::mt19937 random(20261213);
    // t: k the unique primary key, g a small group number, x an integer with NULLs and an
    // index, s a short text with NULLs.
    TTableStructure t = Structure({Field("k", TYPE_INT32), Field("g", TYPE_INT32),
                                   Field("x", TYPE_INT32), Field("s", TYPE_ZSTRING, 10)});
    t.IndexDefinitions[0].KeyFieldCount = 1;
    t.IndexDefinitions[0].KeyFields[0] = 1;
    t.IndexDefinitions[0].KeyUnique = true;
    AddIndex(t, "ByX", {3});
    Create("t", t);
    Exec("CREATE TABLE t (k INTEGER PRIMARY KEY, g INTEGER, x INTEGER, s TEXT)");
    const char* words[] = {"apple", "Banana", "cherry", "date", "elder"};
    for (int32_t k = 1; k <= 40; ++k) {
      const auto g = static_cast<int32_t>(random() % 5);
      const bool nullX = random() % 7 == 0;
      const auto x = static_cast<int32_t>(random() % 100) - 20;
      const bool nullS = random() % 6 == 0;
      Insert("t", {SqlInt(k), SqlInt(g), nullX ? SqlNull() : SqlInt(x),
                   nullS ? SqlNull() : SqlText(words[random() % 5])});
    }
    // u: several rows per group.
    Create("u", Structure({Field("g", TYPE_INT32), Field("v", TYPE_INT32)}));
    Exec("CREATE TABLE u (g INTEGER, v INTEGER)");
    for (int32_t i = 0; i < 12; ++i)
      Insert("u", {SqlInt(i % 7), SqlInt(static_cast<int32_t>(random() % 10))});
    // w: one row per group, for values taken from a joined table.
    TTableStructure w = Structure({Field("g", TYPE_INT32), Field("name", TYPE_ZSTRING, 10)});
    w.IndexDefinitions[0].KeyFieldCount = 1;
    w.IndexDefinitions[0].KeyFields[0] = 1;
    w.IndexDefinitions[0].KeyUnique = true;
    Create("w", w);
    Exec("CREATE TABLE w (g INTEGER PRIMARY KEY, name TEXT)");
    for (int32_t g = 0; g < 4; ++g) Insert("w", {SqlInt(g), SqlText("w" + std::to_string(g))});
  }
  void TearDown() override {
    DataEngine().SetTriggerCallback({});
    sqlite3_close(FSqlite);
    TSqlTest::TearDown();
  }

  void Insert(const std::string& Table, const std::vector<TSqlValue>& Values) {
    Exec("INSERT INTO " + Table + " VALUES (" + InsertRow(Table, Values) + ")");
  }

  void Exec(const std::string& Sql) {
    char* error = nullptr;
    ASSERT_EQ(sqlite3_exec(FSqlite, Sql.c_str(), nullptr, nullptr, &error), SQLITE_OK)
        << (error ? error : "") << " in " << Sql;
  }

  TRows SqliteRows(const std::string& Sql) {
    TRows rows;
    sqlite3_stmt* statement = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(FSqlite, Sql.c_str(), -1, &statement, nullptr), SQLITE_OK)
        << sqlite3_errmsg(FSqlite) << " in " << Sql;
    while (statement && sqlite3_step(statement) == SQLITE_ROW) {
      std::string row;
      for (int i = 0; i < sqlite3_column_count(statement); ++i) {
        std::string text = "-";
        if (sqlite3_column_type(statement, i) == SQLITE_INTEGER)
          text = std::to_string(sqlite3_column_int64(statement, i));
        else if (sqlite3_column_type(statement, i) == SQLITE_TEXT)
          text = reinterpret_cast<const char*>(sqlite3_column_text(statement, i));
        row += (i ? "," : "") + text;
      }
      rows.push_back(row);
    }
    sqlite3_finalize(statement);
    return rows;
  }

  // Runs a statement that returns no rows; its rows affected.
  int32_t Execute(const std::string& Text, const TNativeParamBuffer* Params = nullptr) {
    std::unique_ptr<TQueryStatement> statement = Prepare(Text);
    return Execute(*statement, Params);
  }
  static int32_t Execute(TQueryStatement& Statement, const TNativeParamBuffer* Params = nullptr) {
    TDataCursor* result = nullptr;
    std::string plan;
    Statement.ExecuteStatement(result, Params, false, plan, false, false, false);
    EXPECT_EQ(result, nullptr);
    return Statement.FRowsAffected;
  }

  TRows Table(const std::string& Name) { return Sorted(Run("SELECT * FROM " + Name)); }

  void ExpectTablesMatch() {
    for (const char* name : {"t", "u", "w"})
      EXPECT_EQ(Table(name), Sorted(SqliteRows(std::string("SELECT * FROM ") + name))) << name;
  }

  sqlite3* FSqlite = nullptr;
};

struct TDmlCase {
  std::string Text;
  // SQLite's text of the same statement; empty when it is the same.
  std::string Sqlite;
};

const std::vector<TDmlCase> kDmlCases = {
    // INSERT with VALUES: a column list, all columns, columns left out.
    {"INSERT INTO t (k, g, x, s) VALUES (100, 1, 5, 'new')", ""},
    {"INSERT INTO t VALUES (101, 2, NULL, 'x' + 'y')", "INSERT INTO t VALUES (101, 2, NULL, 'xy')"},
    {"INSERT INTO t (g, k) VALUES (3, 102)", ""},
    {"INSERT INTO t (k, g, x) VALUES (103, 1 + 1, -7 * 3)", ""},
    // A self-join: the rows of the group stay readable while the group is deleted.
    {"DELETE FROM t, t t2 WHERE t.g = t2.g AND t2.k = 5",
     "DELETE FROM t WHERE g IN (SELECT g FROM t WHERE k = 5)"},
    // UPDATE with WHERE, on an indexed column and on others.
    {"UPDATE t SET x = x + 1 WHERE g = 2", ""},
    {"UPDATE t SET s = 'big', x = k * 2 WHERE x > 50", ""},
    {"UPDATE t SET x = NULL WHERE s = 'apple'", ""},
    {"UPDATE t SET g = g + 10", ""},
    {"UPDATE t SET g = g - 10 WHERE g >= 10", ""},
    // Key changes: each row is moved once, whatever order the index reads them in.
    {"UPDATE t SET k = k + 1000 WHERE k < 20", ""},
    {"UPDATE t SET k = k - 1000 WHERE k > 1000", ""},
    {"UPDATE t SET x = x + 100 WHERE x BETWEEN 0 AND 30", ""},
    // Sub-selects over the target see it as it was before the statement.
    {"UPDATE t SET x = x - 1 WHERE k IN (SELECT k FROM t WHERE x > 30)", ""},
    {"UPDATE t SET x = x * 2 WHERE k IN (SELECT k + 1 FROM t WHERE g = 1)", ""},
    // Joins.
    {"UPDATE t SET x = 0 FROM t, u WHERE t.g = u.g AND u.v > 5",
     "UPDATE t SET x = 0 WHERE EXISTS (SELECT 1 FROM u WHERE u.g = t.g AND u.v > 5)"},
    {"UPDATE t SET s = w.name FROM t INNER JOIN w ON t.g = w.g WHERE t.k > 10",
     "UPDATE t SET s = (SELECT name FROM w WHERE w.g = t.g) "
     "WHERE t.k > 10 AND EXISTS (SELECT 1 FROM w WHERE w.g = t.g)"},
    {"UPDATE t SET x = t.x + w.g FROM t, w WHERE t.g = w.g AND w.name <> 'w1'",
     "UPDATE t SET x = x + g WHERE EXISTS (SELECT 1 FROM w WHERE w.g = t.g AND w.name <> 'w1')"},
    // An outer join: the rows without a match.
    {"UPDATE t SET s = 'none' FROM t LEFT OUTER JOIN w ON t.g = w.g WHERE w.g IS NULL",
     "UPDATE t SET s = 'none' WHERE NOT EXISTS (SELECT 1 FROM w WHERE w.g = t.g)"},
    // DELETE.
    {"DELETE FROM t WHERE x IS NULL", ""},
    {"DELETE FROM t WHERE g = 4 AND x < 10", ""},
    {"DELETE FROM t, u WHERE t.g = u.g AND u.v = 3",
     "DELETE FROM t WHERE EXISTS (SELECT 1 FROM u WHERE u.g = t.g AND u.v = 3)"},
    {"DELETE FROM u INNER JOIN w ON u.g = w.g WHERE w.name = 'w2'",
     "DELETE FROM u WHERE g IN (SELECT g FROM w WHERE name = 'w2')"},
    {"DELETE FROM t WHERE x IN (SELECT x FROM t WHERE g = 3)", ""},
    // INSERT with SELECT, also from the target itself (the rows inserted are not read again).
    {"INSERT INTO u (g, v) SELECT g, x FROM t WHERE x IS NOT NULL AND x < 10", ""},
    {"INSERT INTO u SELECT g, v FROM u", ""},
    {"INSERT INTO t (k, g, x, s) SELECT k + 500, g, x, s FROM t WHERE g = 0", ""},
    {"INSERT INTO u (v, g) SELECT t.k, w.g FROM t, w WHERE t.g = w.g AND t.k < 15", ""},
    {"INSERT INTO u SELECT g, COUNT(*) FROM t GROUP BY g", ""},
    // Enough rows for the table lock (160 and 480 + earlier ones): appended in runs, NULLs too.
    {"INSERT INTO u (v, g) SELECT t.x, w.g FROM t, w", ""},
    {"INSERT INTO u (g, v) SELECT t.g, u.v FROM t, u WHERE u.v IS NOT NULL", ""},
    // Nothing qualifies.
    {"UPDATE t SET x = 1 WHERE k < 0", ""},
    {"DELETE FROM u WHERE g > 100", ""},
    {"DELETE FROM u", ""},
};

TEST_F(SqlDmlTest, ResultsMatchSqlite) {
  for (const TDmlCase& row : kDmlCases) {
    SCOPED_TRACE(row.Text);
    const TDmlError error = CatchDmlError([&] {
      const int32_t affected = Execute(row.Text);
      Exec(row.Sqlite.empty() ? row.Text : row.Sqlite);
      EXPECT_EQ(affected, sqlite3_changes(FSqlite));
      ExpectTablesMatch();
    });
    EXPECT_FALSE(error.Raised) << error.Code << " " << error.Text;
    if (error.Raised) break;
  }
}

// A key violation at the fifth row of an UPDATE: what the implicit transaction keeps, and an
// error that names the row.
TEST_F(SqlDmlTest, PartWayFailureKeepsCommittedRowsAndNamesTheRow) {
  struct TCase {
    std::string Interval;
    std::string Note;
    TRows Keys;
  };
  const std::vector<TCase> cases = {
      {" COMMIT INTERVAL 3",
       "Row 5 of the statement failed; 3 rows committed before it stay written, the rest were "
       "rolled back.",
       {"101", "102", "103", "4", "5", "6", "7", "105"}},
      {"",
       "Row 5 of the statement failed; 0 rows committed before it stay written, the rest were "
       "rolled back.",
       {"1", "2", "3", "4", "5", "6", "7", "105"}},
  };
  int32_t table = 0;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Interval);
    // A new table each time, its rows in key order in the file.
    const std::string name = "p" + std::to_string(table++);
    TTableStructure p = Structure({Field("g", TYPE_INT32)});
    p.IndexDefinitions[0].KeyFieldCount = 1;
    p.IndexDefinitions[0].KeyFields[0] = 1;
    p.IndexDefinitions[0].KeyUnique = true;
    Create(name, p);
    for (int32_t k : {1, 2, 3, 4, 5, 6, 7, 105})
      Execute("INSERT INTO " + name + " VALUES (" + std::to_string(k) + ")");
    const TDmlError error = CatchDmlError(
        [&] { Execute("UPDATE " + name + " SET g = g + 100 WHERE g < 10" + c.Interval); });
    EXPECT_EQ(error.Code, NORVIK_KEYVIOL);
    EXPECT_NE(error.Text.find(c.Note), std::string::npos) << error.Text;
    TRows keys;
    for (const std::string& row : Run("SELECT g FROM " + name)) keys.push_back(row);
    EXPECT_EQ(Sorted(keys), Sorted(c.Keys));
  }
}

// INSERT ... SELECT hashes a run of new records together: each record still carries the hash
// of its own fields, and a row that fails past the first run is named and ends the statement
// as one written row by row would.
TEST_F(SqlDmlTest, InsertedRunsCarryTheirOwnHashesAndAFailureNamesItsRow) {
  TTableStructure h =
      Structure({Field("k", TYPE_INT32), Field("g", TYPE_INT32), Field("s", TYPE_ZSTRING, 10)});
  h.IndexDefinitions[0].KeyFieldCount = 1;
  h.IndexDefinitions[0].KeyFields[0] = 1;
  h.IndexDefinitions[0].KeyUnique = true;
  Create("h", h);
  // 21 rows: two whole runs and a part of one.
  EXPECT_EQ(Execute("INSERT INTO h SELECT k, g, s FROM t WHERE k <= 21"), 21);
  TDataCursor& cursor = *NewCursor("h", false);
  cursor.OpenCursor();
  std::vector<uint8_t> record(cursor.RecordSize());
  int32_t records = 0;
  cursor.SetToBegin();
  while (cursor.GetNextRecord(record.data()) == 0) {
    TMD5Digest hash;
    cursor.CalcRecordHash(record.data(), hash);
    EXPECT_EQ(hash, TDataCursor::GetRecordHash(record.data())) << "record " << records;
    ++records;
  }
  EXPECT_EQ(records, 21);
  cursor.CloseCursor(false);

  // Keys 22 to 40 go in after 1 to 21 and 31: key 31 comes again as the 10th row, in the
  // second run, after two commits of 4 rows.
  Execute("INSERT INTO h SELECT k + 30, g, s FROM t WHERE k = 1");
  const TDmlError error = CatchDmlError(
      [&] { Execute("INSERT INTO h SELECT k + 21, g, s FROM t WHERE k <= 19 COMMIT INTERVAL 4"); });
  EXPECT_EQ(error.Code, NORVIK_KEYVIOL);
  const std::string note =
      "Row 10 of the statement failed; 8 rows committed before it stay written, the rest were "
      "rolled back.";
  EXPECT_NE(error.Text.find(note), std::string::npos) << error.Text;
  EXPECT_EQ(Run("SELECT COUNT(*) FROM h"), TRows{"30"});
}

// A table without a key of its own takes the record-ID keys of each run of INSERT ... SELECT
// together: whatever the commits, the caller's transaction and an abort in the middle of a
// run, every row kept has its key and the table verifies.
TEST_F(SqlDmlTest, RunsIntoAKeylessTableKeepEveryKeyThroughCommitsAndAborts) {
  struct TCase {
    const char* Name;
    const char* Interval;
    bool CallersTransaction;
    bool Abort;
    int32_t Kept;
  };
  // The rows of t x u, 480: runs of 16 across commits that fall inside them.
  Create("src", Structure({Field("a", TYPE_INT32), Field("b", TYPE_INT32)}));
  ASSERT_EQ(Execute("INSERT INTO src SELECT t.k, u.v FROM t, u"), 480);
  const std::vector<TCase> cases = {
      {"OneCommit", "", false, false, 480},
      {"CommitsInsideRuns", " COMMIT INTERVAL 7", false, false, 480},
      {"AbortedHalfWay", " COMMIT INTERVAL 9", false, true, 234},
      {"CallersTransactionRolledBack", " COMMIT INTERVAL 50", true, false, 450},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string name = std::string("k") + c.Name;
    Create(name, Structure({Field("a", TYPE_INT32), Field("b", TYPE_INT32)}));
    // Rows there before the statement: its keys go behind theirs.
    Execute("INSERT INTO " + name + " VALUES (-1, -1)");
    std::unique_ptr<TQueryStatement> insert =
        Prepare("INSERT INTO " + name + " SELECT a, b FROM src" + c.Interval);
    if (c.Abort) {
      insert->SetAbortProgressCallback(
          nullptr, [](TClientObject*, uint16_t percent, bool& abort) { abort = percent >= 50; });
    }
    if (c.CallersTransaction) Execute("START TRANSACTION");
    Execute(*insert);
    if (c.CallersTransaction) Execute("ROLLBACK");
    EXPECT_EQ(Run("SELECT COUNT(*) FROM " + name), TRows{std::to_string(c.Kept + 1)});
    insert.reset();
    TDataCursor& cursor = *NewCursor(name);
    EXPECT_TRUE(cursor.RepairTable(true, false, false, false, false, false));
    cursor.OpenCursor();
    // The primary index walks every record, in the order of their IDs.
    std::vector<uint8_t> record(cursor.RecordSize());
    int32_t walked = 0;
    int32_t lastID = 0;
    cursor.SetToBegin();
    while (cursor.GetNextRecord(record.data()) == 0) {
      EXPECT_GT(TDataCursor::GetRecordID(record.data()), lastID);
      lastID = TDataCursor::GetRecordID(record.data());
      ++walked;
    }
    EXPECT_EQ(walked, c.Kept + 1);
    cursor.CloseCursor(false);
  }
}

// Enough rows for the statement to take the target's table lock go in as runs of records:
// what each run stores is what row-by-row inserts store, and a failure inside a run is named,
// committed and answered by the error hook as for a single row; also when the transaction
// writes its new records early, a few dozen at a time.
TEST_F(SqlDmlTest, RunsUnderTheTableLockStoreAndFailAsSingleRows) {
  // src: a = 1 to 300 in record order, except that row 200 repeats a = 150.
  Create("src", Structure({Field("a", TYPE_INT32), Field("b", TYPE_ZSTRING, 10)}));
  Execute("START TRANSACTION");
  for (int32_t i = 1; i <= 300; ++i) {
    const int32_t a = i == 200 ? 150 : i;
    Execute("INSERT INTO src VALUES (" + std::to_string(a) + ", 'b" + std::to_string(i % 7) + "')");
  }
  Execute("COMMIT");
  TTableStructure keyed = Structure({Field("a", TYPE_INT32), Field("b", TYPE_ZSTRING, 10)});
  keyed.IndexDefinitions[0].KeyFieldCount = 1;
  keyed.IndexDefinitions[0].KeyFields[0] = 1;
  keyed.IndexDefinitions[0].KeyUnique = true;
  AddIndex(keyed, "ByB", {2});

  struct TCase {
    const char* Name;
    const char* Interval;
    // The error hook's answers, in turn (none: no hook).
    std::vector<uint8_t> Answers;
    TErrorCode Code;
    const char* Note;
    int32_t Kept;
  };
  const std::vector<TCase> cases = {
      {"Fails",
       "",
       {},
       NORVIK_KEYVIOL,
       "Row 200 of the statement failed; 0 rows committed before it stay written, the rest "
       "were rolled back.",
       0},
      // Commits at 50, 100 and 150, inside runs.
      {"FailsAfterCommits",
       " COMMIT INTERVAL 50",
       {},
       NORVIK_KEYVIOL,
       "Row 200 of the statement failed; 150 rows committed before it stay written, the rest "
       "were rolled back.",
       150},
      {"RetriedThenFails",
       "",
       {ERROR_RESPONSE_RETRY, ERROR_RESPONSE_FAIL},
       NORVIK_KEYVIOL,
       "Row 200 of the statement failed; 0 rows committed before it stay written, the rest "
       "were rolled back.",
       0},
      {"Skipped", " COMMIT INTERVAL 64", {ERROR_RESPONSE_SKIP}, 0, "", 299},
  };
  TDataEngine& engine = DataEngine();
  const int32_t bufferSize = engine.FTransactionBufferSize;
  for (const int32_t written : {bufferSize, 2048}) {
    SCOPED_TRACE(written);
    engine.FTransactionBufferSize = written;
    const std::string suffix = std::to_string(written);
    // The same 198 rows: in one statement as runs, and in two of 99 rows each (too few for
    // the table lock) row by row. The records are stored byte for byte alike.
    Create("runs" + suffix, keyed);
    Create("single" + suffix, keyed);
    EXPECT_EQ(
        Execute("INSERT INTO runs" + suffix + " SELECT a, b FROM src WHERE a < 200 AND a <> 150"),
        198);
    EXPECT_EQ(Execute("INSERT INTO single" + suffix + " SELECT a, b FROM src WHERE a < 100"), 99);
    EXPECT_EQ(Execute("INSERT INTO single" + suffix +
                      " SELECT a, b FROM src WHERE a >= 100 AND a < 200 AND a <> 150"),
              99);
    const std::vector<uint8_t> runs = FileBytes("runs" + suffix + ".dat");
    const std::vector<uint8_t> single = FileBytes("single" + suffix + ".dat");
    TDataCursor& reader = *NewCursor("runs" + suffix);
    reader.OpenCursor();
    const auto recordsBytes =
        static_cast<std::ptrdiff_t>(198 * static_cast<size_t>(reader.GetPhysicalRecordSize()));
    reader.CloseCursor(false);
    ASSERT_EQ(runs.size(), single.size());
    ASSERT_GT(static_cast<std::ptrdiff_t>(runs.size()), recordsBytes);
    EXPECT_TRUE(std::equal(runs.end() - recordsBytes, runs.end(), single.end() - recordsBytes));

    for (const TCase& c : cases) {
      SCOPED_TRACE(c.Name);
      const std::string name = std::string("r") + c.Name + suffix;
      Create(name, keyed);
      std::vector<uint8_t> answers = c.Answers;
      int32_t asked = 0;
      if (!answers.empty()) {
        engine.SetErrorCallback([&](uint8_t, TDataSession*, TDataDirectory*, TDataCursor*, int32_t,
                                    uint8_t*, const std::exception&, uint8_t& response) {
          ++asked;
          response = answers.front();
          answers.erase(answers.begin());
        });
      }
      const TDmlError error = CatchDmlError(
          [&] { Execute("INSERT INTO " + name + " SELECT a, b FROM src" + c.Interval); });
      engine.SetErrorCallback(nullptr);
      EXPECT_EQ(asked, static_cast<int32_t>(c.Answers.size()));
      EXPECT_EQ(error.Code, c.Code);
      if (c.Code != 0) {
        EXPECT_NE(error.Text.find(c.Note), std::string::npos) << error.Text;
      }
      EXPECT_EQ(Run("SELECT COUNT(*) FROM " + name), TRows{std::to_string(c.Kept)});
      TDataCursor& cursor = *NewCursor(name);
      EXPECT_TRUE(cursor.RepairTable(true, false, false, false, false, false));
    }
  }
  engine.FTransactionBufferSize = bufferSize;
}

TEST_F(SqlDmlTest, FailureInsideCallersTransactionTakesBackTheStatementsRows) {
  Execute("START TRANSACTION");
  const TDmlError error = CatchDmlError(
      [&] { Execute("INSERT INTO w (g, name) SELECT g + 1, name FROM w COMMIT INTERVAL 2"); });
  // w holds 0..3: rows 0, 1 and 2 become 1, 2, 3, which exist.
  EXPECT_EQ(error.Code, NORVIK_KEYVIOL);
  EXPECT_NE(error.Text.find("Row 1 of the statement failed; 0 rows committed before it stay "
                            "written, the rest were taken back."),
            std::string::npos)
      << error.Text;
  Execute("ROLLBACK");
  EXPECT_EQ(Table("w"), Sorted({"0,w0", "1,w1", "2,w2", "3,w3"}));
  // A transaction over other tables holds none of the rows written: the statement takes its
  // own back all the same (7 went in before 3 failed).
  Execute("START TRANSACTION WITH u");
  const TDmlError outside = CatchDmlError(
      [&] { Execute("INSERT INTO w (g, name) SELECT 7 - g * 4, name FROM w WHERE g < 2"); });
  EXPECT_EQ(outside.Code, NORVIK_KEYVIOL);
  EXPECT_NE(outside.Text.find("Row 2 of the statement failed; 0 rows committed before it stay "
                              "written, the rest were taken back."),
            std::string::npos)
      << outside.Text;
  Execute("ROLLBACK");
  EXPECT_EQ(Table("w"), Sorted({"0,w0", "1,w1", "2,w2", "3,w3"}));
}

// A statement that fails part-way takes back exactly its own writes, as SQLite does: alone (in
// its implicit transaction), and inside a transaction, whose work before and after it stays
// for the COMMIT or goes with the ROLLBACK. Also BLOB contents, record IDs of deleted rows and
// appends in runs come back as they were.
TEST_F(SqlDmlTest, FailingStatementTakesBackExactlyItsOwnWrites) {
  struct TCase {
    const char* Name;
    // %a and %b stand for the tables' names.
    std::string Text;
  };
  // a: 1..8, then 105 in the file; b: 1..199, then 260.
  const std::vector<TCase> cases = {
      {"UpdateFailsOnAKey", "UPDATE %a SET k = k + 100, v = v + 1, m = 'changed' WHERE k < 10"},
      {"UpdateFailsOnAValue", "UPDATE %a SET v = v * 100000000.0, m = 'big' WHERE k < 10"},
      {"InsertSelectFailsOnAKey", "INSERT INTO %a (k, v, m) SELECT k + 100, v, m FROM %a"},
      // A trigger refuses to delete row 5.
      {"DeleteFailsInATrigger", "DELETE FROM %a WHERE k < 10"},
      // 199 rows, appended in runs under the table lock (when the statement's own transaction).
      {"InsertRunsFailOnAKey", "INSERT INTO %b SELECT k + 200, v FROM %b WHERE k < 200"},
  };
  const std::vector<std::string> before = {"INSERT INTO %a VALUES (%n, 500, 'early')",
                                           "UPDATE %a SET v = v + 1, m = 'touched' WHERE k = 2",
                                           "DELETE FROM %a WHERE k = 3",
                                           "UPDATE %b SET v = -1 WHERE k = 10"};
  const std::string after = "UPDATE %a SET v = 0, m = 'later' WHERE k = 1";
  DataEngine().SetTriggerCallback([](uint8_t type, TDataSession*, TDataDirectory*,
                                     TDataCursor* cursor, int32_t, uint8_t* record, uint8_t*) {
    if (type != TRIGGER_BEFOREDELETE) return;
    uint8_t k[4] = {};
    bool blank = true;
    cursor->GetField(1, record, k, blank);
    if (!blank && GetInt32(k) == 5) RaiseError(NORVIK_SQLEXEC, {.Message = "row 5 stays"});
  });
  int32_t tables = 0;
  for (const TCase& c : cases) {
    const std::string a = "a" + std::to_string(tables);
    const std::string b = "b" + std::to_string(tables++);
    // The key of the row that a transaction inserts first.
    std::string early = "50";
    const auto text = [&](std::string sql) {
      for (size_t at; (at = sql.find("%a")) != std::string::npos;) sql.replace(at, 2, a);
      for (size_t at; (at = sql.find("%b")) != std::string::npos;) sql.replace(at, 2, b);
      for (size_t at; (at = sql.find("%n")) != std::string::npos;) sql.replace(at, 2, early);
      return sql;
    };
    TTableStructure ta = Structure(
        {Field("k", TYPE_INT32), Field("v", TYPE_INT32), Field("m", TYPE_BLOB, 0, SUBTYPE_MEMO)});
    ta.IndexDefinitions[0].KeyFieldCount = 1;
    ta.IndexDefinitions[0].KeyFields[0] = 1;
    ta.IndexDefinitions[0].KeyUnique = true;
    Create(a, ta);
    Exec("CREATE TABLE " + a +
         " (k INTEGER PRIMARY KEY, v INTEGER CHECK (v BETWEEN -2147483648 AND 2147483647), "
         "m TEXT)");
    Exec("CREATE TRIGGER " + a + "_keep BEFORE DELETE ON " + a +
         " WHEN old.k = 5 BEGIN SELECT RAISE(ABORT, 'row 5 stays'); END");
    for (int32_t k : {1, 2, 3, 4, 5, 6, 7, 8, 105})
      Insert(a, {SqlInt(k), SqlInt(k * 10), SqlMemo("note " + std::to_string(k))});
    // b only for the statement that writes it.
    const bool usesB = c.Text.find("%b") != std::string::npos;
    std::vector<std::string> names = {a};
    if (usesB) names.push_back(b);
    TTableStructure tb = Structure({Field("k", TYPE_INT32), Field("v", TYPE_INT32)});
    tb.IndexDefinitions[0].KeyFieldCount = 1;
    tb.IndexDefinitions[0].KeyFields[0] = 1;
    tb.IndexDefinitions[0].KeyUnique = true;
    Create(b, tb);
    Exec("CREATE TABLE " + b + " (k INTEGER PRIMARY KEY, v INTEGER)");
    // 1..10, doubled to 160, then to 199, and 260.
    std::vector<std::string> fill;
    for (int32_t k = 1; k <= 10; ++k)
      fill.push_back("INSERT INTO %b VALUES (" + std::to_string(k) + ", " + std::to_string(k) +
                     ")");
    for (int32_t n = 10; n < 160; n *= 2)
      fill.push_back("INSERT INTO %b SELECT k + " + std::to_string(n) + ", v + " +
                     std::to_string(n) + " FROM %b");
    fill.push_back("INSERT INTO %b SELECT k + 160, v + 160 FROM %b WHERE k < 40");
    fill.push_back("INSERT INTO %b VALUES (260, 200)");
    for (const std::string& sql : usesB ? fill : std::vector<std::string>{}) {
      Execute(text(sql));
      Exec(text(sql));
    }
    // Alone, then in a transaction that commits, then in one that rolls back: the statement
    // fails part-way at each on the tables as the one before left them.
    for (const char* end : {"", "COMMIT", "ROLLBACK"}) {
      SCOPED_TRACE(std::string(c.Name) + " " + end);
      const auto expectMatch = [&] {
        for (const std::string& name : names)
          EXPECT_EQ(Table(name), Sorted(SqliteRows("SELECT * FROM " + name))) << name;
      };
      const bool inTransaction = *end != 0;
      early = std::to_string(std::stoi(early) + 1);
      if (inTransaction) {
        Execute("START TRANSACTION");
        Exec("BEGIN");
        for (const std::string& sql : before) {
          if (!usesB && sql.find("%b") != std::string::npos) continue;
          Execute(text(sql));
          Exec(text(sql));
        }
      }
      const TDmlError error = CatchDmlError([&] { Execute(text(c.Text)); });
      EXPECT_TRUE(error.Raised);
      // Part-way: rows were written before the one that failed.
      const size_t row = error.Text.find("Row ");
      ASSERT_NE(row, std::string::npos) << error.Text;
      EXPECT_GT(std::stoi(error.Text.substr(row + 4)), 1) << error.Text;
      EXPECT_NE(error.Text.find("the rest were "), std::string::npos) << error.Text;
      char* message = nullptr;
      EXPECT_NE(sqlite3_exec(FSqlite, text(c.Text).c_str(), nullptr, nullptr, &message), SQLITE_OK);
      sqlite3_free(message);
      expectMatch();
      if (!inTransaction) continue;
      Execute(text(after));
      Exec(text(after));
      Execute(end);
      Exec(end);
      expectMatch();
    }
  }
  DataEngine().SetTriggerCallback({});
}

// Every value is computed before any row is written (SQLite lets a later row see the values
// already written: here every name would become w0).
TEST_F(SqlDmlTest, SelfJoinUpdateReadsTheTableAsItWas) {
  EXPECT_EQ(Execute("UPDATE w SET name = w2.name FROM w, w w2 WHERE w.g = w2.g + 1"), 3);
  EXPECT_EQ(Table("w"), Sorted({"0,w0", "1,w0", "2,w1", "3,w2"}));
}

// A row that another writer changes after the statement read it and before it writes it is
// refused, not overwritten or deleted on the strength of its old contents.
TEST_F(SqlDmlTest, RowChangedAfterItWasReadIsNotWritten) {
  const std::vector<std::string> statements = {"UPDATE w SET name = 'new' WHERE g < 2",
                                               "DELETE FROM w WHERE g < 2"};
  for (const std::string& text : statements) {
    SCOPED_TRACE(text);
    std::unique_ptr<TQueryStatement> statement = Prepare(text);
    // The first progress report comes after every row has been read, before the first is
    // written. The change joins the statement's transaction, so its rollback takes it back.
    bool changed = false;
    statement->SetAbortProgressCallback(nullptr, [&](TClientObject*, uint16_t, bool&) {
      if (!changed) Execute("UPDATE w SET name = 'other' WHERE g = 1");
      changed = true;
    });
    const TDmlError error = CatchDmlError([&] { Execute(*statement); });
    EXPECT_TRUE(changed);
    EXPECT_EQ(error.Code, NORVIK_KEYORRECDELETED);
    EXPECT_NE(error.Text.find("Row 2 of the statement failed; 0 rows committed"), std::string::npos)
        << error.Text;
    EXPECT_EQ(Table("w"), Sorted({"0,w0", "1,w1", "2,w2", "3,w3"}));
  }
}

// Rows selected through an index whose order runs against the file's are written in the
// order of the file, each once: a key moved past the rows still to come is not met again,
// and a failure names the row by its place in that order.
TEST_F(SqlDmlTest, RowsAreWrittenOnceInTheOrderOfTheFile) {
  TTableStructure q = Structure({Field("k", TYPE_INT32), Field("x", TYPE_INT32)});
  AddIndex(q, "ByQX", {2});
  Create("q", q);
  // x falls as the file goes on: the walk by x meets the records from the last back.
  for (int32_t k = 1; k <= 12; ++k)
    Execute("INSERT INTO q VALUES (" + std::to_string(k) + ", " + std::to_string(100 - k) + ")");
  EXPECT_EQ(Execute("UPDATE q SET x = x + 50 WHERE x >= 90"), 10);
  TRows expected;
  for (int32_t k = 1; k <= 12; ++k)
    expected.push_back(std::to_string(k) + "," + std::to_string(100 - k + (k <= 10 ? 50 : 0)));
  EXPECT_EQ(Table("q"), Sorted(expected));
  std::unique_ptr<TQueryStatement> statement = Prepare("DELETE FROM q WHERE x >= 140");
  bool changed = false;
  statement->SetAbortProgressCallback(nullptr, [&](TClientObject*, uint16_t, bool&) {
    if (!changed) Execute("UPDATE q SET x = 141 WHERE k = 2");
    changed = true;
  });
  const TDmlError error = CatchDmlError([&] { Execute(*statement); });
  EXPECT_EQ(error.Code, NORVIK_KEYORRECDELETED);
  EXPECT_NE(error.Text.find("Row 2 of the statement failed; 0 rows committed"), std::string::npos)
      << error.Text;
  EXPECT_EQ(Table("q"), Sorted(expected));
}

// A statement of many rows in a transaction of its own (INSERT ... SELECT, UPDATE, DELETE) locks
// the table once for them, not each row, unless another user holds a record of it; short
// statements lock their rows. Another
// user sees that while the rows are written (the first progress report), and can lock records
// again when the statement is done.
TEST_F(SqlDmlTest, ManyRowsLockTheTableOnceUnlessAnotherUserHoldsARecord) {
  Create("m", Structure({Field("k", TYPE_INT32), Field("v", TYPE_INT32)}));
  // k runs 1-40, then each round adds the table again, 100 higher: the last 40 records (281
  // to 320) have k 301 to 340.
  Execute("INSERT INTO m SELECT k, g FROM t");
  for (int32_t i = 0; i < 3; ++i) Execute("INSERT INTO m SELECT k + 100, v FROM m");
  ASSERT_EQ(Run("SELECT COUNT(*) FROM m"), TRows{"320"});
  TDataCursor* other = NewForeignCursor("m");
  other->OpenCursor();
  FForeignSession->SetLockRetries(1);
  TFaultOSSystem system;
  system.SetInstantSleeps(true);
  TScopedOSSystem scoped(system);
  const auto lockCode = [&](int32_t record) {
    const TErrorCode code = RaisedCode([&] { other->LockRecord(record); });
    if (code == 0) other->UnlockRecord(record);
    return code;
  };
  const struct {
    const char* Text;
    int32_t Rows;
    // A record that the other user holds while the statement runs (0: none).
    int32_t Held;
    // Whether the other user finds an untouched record locked while the rows are written.
    bool TableLocked;
  } cases[] = {
      {"INSERT INTO m SELECT k + 1000, v FROM m WHERE k < 300", 280, 0, true},
      {"UPDATE m SET v = v + 1 WHERE k < 300", 280, 0, true},
      {"UPDATE m SET v = v + 1 WHERE k < 300", 280, 320, false},
      {"DELETE FROM m WHERE k < 10", 9, 0, false},
      {"DELETE FROM m WHERE k < 300", 271, 0, true},
      // Into the records the deletes freed.
      {"INSERT INTO m SELECT k + 1000, v FROM m WHERE k > 1000", 280, 0, true},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.Text);
    if (row.Held) other->LockRecord(row.Held);
    std::unique_ptr<TQueryStatement> statement = Prepare(row.Text);
    // Progress is reported while the rows are written (and, for INSERT, while its SELECT runs).
    int32_t reports = 0;
    bool refused = false;
    statement->SetAbortProgressCallback(nullptr, [&](TClientObject*, uint16_t, bool&) {
      ++reports;
      if (lockCode(315) == NORVIK_RECLOCKFAILED) refused = true;
    });
    EXPECT_EQ(Execute(*statement), row.Rows);
    EXPECT_GT(reports, 0);
    EXPECT_EQ(refused, row.TableLocked);
    if (row.Held) other->UnlockRecord(row.Held);
    EXPECT_EQ(lockCode(315), 0);
  }
  EXPECT_EQ(Run("SELECT COUNT(*) FROM m"), TRows{"600"});
}

// In the caller's transaction a statement of many rows locks the table once too, and the lock
// stays until that transaction ends, as the rows' own locks would; a transaction that already
// holds a record of the table locks the rows one by one.
TEST_F(SqlDmlTest, ManyRowsInTheCallersTransactionLockTheTableUntilItEnds) {
  Create("m", Structure({Field("k", TYPE_INT32), Field("v", TYPE_INT32)}));
  Execute("INSERT INTO m SELECT k, g FROM t");
  for (int32_t i = 0; i < 3; ++i) Execute("INSERT INTO m SELECT k + 100, v FROM m");
  ASSERT_EQ(Run("SELECT COUNT(*) FROM m"), TRows{"320"});
  TDataCursor* mine = NewCursor("m", false);
  mine->OpenCursor();
  TDataCursor* other = NewForeignCursor("m");
  other->OpenCursor();
  FForeignSession->SetLockRetries(1);
  TFaultOSSystem system;
  system.SetInstantSleeps(true);
  TScopedOSSystem scoped(system);
  // Record 315 (k 335) is one that no statement below touches.
  const auto otherLocks = [&] {
    const TErrorCode code = RaisedCode([&] { other->LockRecord(315); });
    if (code == 0) other->UnlockRecord(315);
    return code == 0;
  };
  const struct {
    const char* Text;
    int32_t Rows;
    // Whether the caller's transaction holds record 320 before the statement.
    bool CallerHoldsARecord;
    bool TableLocked;
  } cases[] = {
      {"UPDATE m SET v = v + 1 WHERE k < 300", 280, false, true},
      {"UPDATE m SET v = v + 1 WHERE k < 300", 280, true, false},
      {"INSERT INTO m SELECT k + 1000, v FROM m WHERE k < 300", 280, false, true},
      {"DELETE FROM m WHERE k > 1000", 280, false, true},
      {"DELETE FROM m WHERE k < 10", 9, false, false},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.Text);
    FDatabase->StartTransaction(false, {});
    if (row.CallerHoldsARecord) mine->LockRecord(320);
    EXPECT_EQ(Execute(row.Text), row.Rows);
    EXPECT_EQ(otherLocks(), !row.TableLocked);
    if (row.CallerHoldsARecord) mine->UnlockRecord(320);
    FDatabase->CommitTransaction(false, true, false);
    EXPECT_TRUE(otherLocks());
  }
  EXPECT_EQ(Run("SELECT COUNT(*) FROM m"), TRows{"311"});
}

// UPDATE and DELETE read the records they select, then go back to each to write it: a table
// whose selected records the data cache cannot hold reads them once, not again for the writes.
TEST_F(SqlDmlTest, SelectedRecordsAreReadOnceThoughTheCacheCannotHoldThem) {
  TTableStructure b =
      Structure({Field("k", TYPE_INT32), Field("x", TYPE_INT32), Field("pad", TYPE_ZSTRING, 80)});
  AddIndex(b, "ByBX", {2});
  Create("b", b);
  // 10,240 records of about 100 bytes, 1 MB against the 32 KB data cache (and sixteen times
  // the largest read); x scatters each range of it over the whole file.
  Execute("INSERT INTO b SELECT k, MOD(k * 7919, 10007), 'row' FROM t");
  for (int32_t i = 0; i < 8; ++i) {
    const std::string step = std::to_string(40 << i);
    Execute("INSERT INTO b SELECT k + " + step + ", MOD((k + " + step +
            ") * 7919, 10007), pad FROM b");
  }
  ASSERT_EQ(Run("SELECT COUNT(*) FROM b"), TRows{"10240"});
  TFaultOSSystem system;
  TScopedOSSystem scoped(system);
  const struct {
    const char* Text;
    int32_t Rows;
    // Whether the writes read index pages: a delete reads those of the automatic index of
    // record IDs, which the selection did not need.
    bool IndexReads;
  } cases[] = {
      {"UPDATE b SET pad = 'changed' WHERE x < 1000", 1023, false},
      {"DELETE FROM b WHERE x >= 9000", 1030, true},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.Text);
    std::unique_ptr<TQueryStatement> statement = Prepare(row.Text);
    // The first progress report comes after every row was read, before the first is written.
    int64_t readsBeforeWrites = -1;
    statement->SetAbortProgressCallback(nullptr, [&](TClientObject*, uint16_t, bool&) {
      if (readsBeforeWrites < 0) readsBeforeWrites = system.Count(TOSCall::Read);
    });
    const int64_t before = system.Count(TOSCall::Read);
    EXPECT_EQ(Execute(*statement), row.Rows);
    ASSERT_GE(readsBeforeWrites, 0);
    // The writes read no record again (read again, they would take about as many reads as
    // the selection did).
    const int64_t selecting = readsBeforeWrites - before;
    const int64_t writing = system.Count(TOSCall::Read) - readsBeforeWrites;
    EXPECT_GT(selecting, 20);
    if (row.IndexReads) {
      EXPECT_LT(writing, selecting);
    } else {
      EXPECT_EQ(writing, 0);
    }
  }
  EXPECT_EQ(Run("SELECT COUNT(*) FROM b WHERE pad = 'changed'"), TRows{"1023"});
  EXPECT_EQ(Run("SELECT COUNT(*) FROM b"), TRows{"9210"});
}

TEST_F(SqlDmlTest, PlanShowsTablesWhereAndJoins) {
  std::unique_ptr<TQueryStatement> statement =
      Prepare("UPDATE t SET x = 1 FROM t, u WHERE t.g = u.g AND t.k < 10");
  TDataCursor* result = nullptr;
  std::string plan;
  statement->ExecuteStatement(result, nullptr, true, plan, false, false, false);
  for (const char* part : {"Tables Involved", "t (t) table opened shared, has 40 rows",
                           "WHERE Clause Execution", "Join Execution", ">>>>> "})
    EXPECT_NE(plan.find(part), std::string::npos) << part << " in\n" << plan;
  EXPECT_NE(plan.find(">>>>> " + std::to_string(statement->FRowsAffected) + " rows affected"),
            std::string::npos)
      << plan;
}

// An abort from the progress callback while rows are written keeps the rows committed at
// earlier intervals and rolls back the rest. Twelve rows reported in steps of 10%: the
// report of 50% comes before the sixth row, when four rows are committed.
TEST_F(SqlDmlTest, AnAbortKeepsOnlyCommittedRows) {
  const auto abortAtHalf = [](TClientObject*, uint16_t percent, bool& abort) {
    abort = percent >= 50;
  };
  Create("a", Structure({Field("v", TYPE_INT32)}));
  std::unique_ptr<TQueryStatement> insert =
      Prepare("INSERT INTO a SELECT v FROM u COMMIT INTERVAL 4");
  insert->SetAbortProgressCallback(nullptr, abortAtHalf);
  Execute(*insert);
  EXPECT_EQ(Run("SELECT COUNT(*) FROM a"), TRows{"4"});
  std::unique_ptr<TQueryStatement> remove = Prepare("DELETE FROM u COMMIT INTERVAL 4");
  remove->SetAbortProgressCallback(nullptr, abortAtHalf);
  EXPECT_EQ(Execute(*remove), 4);
  EXPECT_EQ(Run("SELECT COUNT(*) FROM u"), TRows{"8"});
}

TEST_F(SqlDmlTest, CommitIntervalsCountRowsAffected) {
  // An interval of 0 commits only at the end; inside the caller's transaction every row
  // counts and nothing is committed until the caller commits.
  EXPECT_EQ(Execute("UPDATE t SET x = 1 WHERE g = 1 COMMIT INTERVAL 0"),
            static_cast<int32_t>(Run("SELECT k FROM t WHERE g = 1").size()));
  EXPECT_EQ(Execute("DELETE FROM u COMMIT INTERVAL 5 FLUSH"), 12);
  Execute("START TRANSACTION");
  EXPECT_EQ(Execute("INSERT INTO u SELECT g, k FROM t COMMIT INTERVAL 7"), 40);
  Execute("ROLLBACK");
  // The intermediate commits inside the caller's transaction stay written.
  EXPECT_EQ(Run("SELECT COUNT(*) FROM u"), TRows{"35"});
}

TEST_F(SqlDmlTest, ParametersBindEachExecution) {
  std::unique_ptr<TQueryStatement> insert = Prepare("INSERT INTO w (g, name) VALUES (?, ?)");
  std::unique_ptr<TQueryStatement> update = Prepare("UPDATE w SET name = ? WHERE g >= ?");
  const auto integer = [](int32_t value) {
    return std::string(reinterpret_cast<const char*>(&value), sizeof(value));
  };
  for (int32_t g = 10; g < 13; ++g) {
    TNativeParamBuffer params;
    params.AddParam("g", TYPE_INT32, 0, integer(g), false);
    const std::string name = "p" + std::to_string(g);
    params.AddParam("n", TYPE_ZSTRING, 0, std::string(name.c_str(), name.size() + 1), false);
    EXPECT_EQ(Execute(*insert, &params), 1);
  }
  TNativeParamBuffer params;
  params.AddParam("n", TYPE_ZSTRING, 0, std::string("q", 2), false);
  params.AddParam("g", TYPE_INT32, 0, integer(11), false);
  EXPECT_EQ(Execute(*update, &params), 2);
  EXPECT_EQ(Table("w"), Sorted({"0,w0", "1,w1", "2,w2", "3,w3", "10,p10", "11,q", "12,q"}));
}

TEST_F(SqlDmlTest, ValuesAreConvertedOrRefused) {
  TTableStructure n = Structure({Field("i", TYPE_INT32), Field("h", TYPE_INT16),
                                 Field("f", TYPE_FLOAT), Field("d", TYPE_DATE)});
  Create("n", n);
  EXPECT_EQ(Execute("INSERT INTO n VALUES (42, 7, 3, '2026-12-13')"), 1);
  EXPECT_EQ(Run("SELECT i, h, f FROM n"), TRows{"42,7,3"});
  EXPECT_EQ(Run("SELECT COUNT(*) FROM n WHERE d = '2026-12-13'"), TRows{"1"});
  struct TCase {
    std::string Text;
    std::string Message;
  };
  const std::vector<TCase> cases = {
      {"INSERT INTO n (h) VALUES (70000)",
       "The value of 70000 is out of the range of column h in INSERT statement at line 1, "
       "column 27"},
      {"INSERT INTO n (i) VALUES (3000000000)",
       "The value of 3000000000 is out of the range of column i in INSERT statement at line 1, "
       "column 27"},
      {"UPDATE n SET h = i * 1000",
       "The value of i * 1000 is out of the range of column h in UPDATE statement at line 1, "
       "column 18"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Text);
    const TDmlError error = CatchDmlError([&] { Execute(c.Text); });
    EXPECT_EQ(error.Code, NORVIK_SQLEXEC);
    EXPECT_NE(error.Message.find(c.Message), std::string::npos) << error.Message;
  }
  EXPECT_EQ(Run("SELECT i, h FROM n"), TRows{"42,7"});
}

TEST_F(SqlDmlTest, PreparationRefusesWrongColumnsAndValues) {
  struct TCase {
    std::string Text;
    std::string Message;
    int32_t Column;
  };
  const std::vector<TCase> cases = {
      {"INSERT INTO t (k, g) VALUES (1)",
       "The number of columns must match match the number of values", 19},
      {"INSERT INTO t (k) VALUES (1, 2)",
       "The number of columns must match match the number of values", 16},
      {"INSERT INTO t (k, g) VALUES (k, 1)", "", 30},
      {"INSERT INTO t (k, nothing) VALUES (1, 2)", "", 19},
      {"UPDATE t SET u.v = 1 FROM t, u WHERE t.g = u.g",
       "Only columns from the table being updated can be assigned a value", 14},
      {"UPDATE t SET x = 'text'", "", 18},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Text);
    const TDmlError error = CatchDmlError([&] { Prepare(c.Text); });
    EXPECT_EQ(error.Code, NORVIK_SQLPARSE);
    EXPECT_NE(error.Message.find(c.Message), std::string::npos) << error.Message;
    EXPECT_EQ(error.Column, c.Column) << error.Message;
  }
}

TEST_F(SqlDmlTest, BlobColumnsAreWrittenAndEmptied) {
  Create("m", Structure({Field("k", TYPE_INT32), Field("note", TYPE_BLOB, 0, SUBTYPE_MEMO)}));
  EXPECT_EQ(Execute("INSERT INTO m VALUES (1, 'first note')"), 1);
  EXPECT_EQ(Execute("INSERT INTO m (k) VALUES (2)"), 1);
  EXPECT_EQ(Execute("INSERT INTO m SELECT k + 10, note FROM m"), 2);
  EXPECT_EQ(Table("m"), Sorted({"1,first note", "2,-", "11,first note", "12,-"}));
  EXPECT_EQ(Execute("UPDATE m SET note = 'changed' WHERE k = 2"), 1);
  EXPECT_EQ(Execute("UPDATE m SET note = NULL WHERE k = 11"), 1);
  const TRows rows = Table("m");
  EXPECT_EQ(rows[0], "1,first note");
  // An emptied BLOB reads as null.
  EXPECT_EQ(rows[1], "11,-");
  EXPECT_EQ(rows[2], "12,-");
  EXPECT_EQ(rows[3], "2,changed");
  EXPECT_EQ(Execute("DELETE FROM m WHERE note IS NOT NULL"), 2);
  EXPECT_EQ(Execute("INSERT INTO m VALUES (3, 'reuses a freed record')"), 1);
  EXPECT_EQ(Table("m"), Sorted({"11,-", "12,-", "3,reuses a freed record"}));
}

// A self-join on a column with NULLs (NULL = NULL holds in this dialect): every row is decided
// on the table as it was, so the rows with a null x all follow row 2 even when an earlier
// one was written first. SQLite's correlated EXISTS would let a later row see the rows already
// written; its uncorrelated IN reads the join whole first, as here.
TEST_F(SqlDmlTest, SelfJoinOnNullKeysDecidesRowsOnTheTableAsItWas) {
  struct TCase {
    std::string Table;
    std::string Text;
    std::string Sqlite;
    TRows Expected;
  };
  const auto join = [](const std::string& n) {
    return " FROM " + n + ", " + n + " u WHERE " + n + ".x = u.x AND NOT (u.s <> 'apple')";
  };
  const auto sqliteJoin = [](const std::string& n) {
    return " WHERE k IN (SELECT " + n + ".k FROM " + n + ", " + n + " u WHERE " + n +
           ".x IS u.x AND NOT (u.s IS NOT 'apple'))";
  };
  const std::vector<TCase> cases = {
      {"n1",
       "UPDATE n1 SET k = n1.k + 10, x = 4" + join("n1"),
       "UPDATE n1 SET k = n1.k + 10, x = 4" + sqliteJoin("n1"),
       {"11,4,b", "12,4,apple", "13,4,d", "14,4,apple", "15,4,c", "17,4,-", "6,7,c"}},
      {"n2", "DELETE" + join("n2"), "DELETE FROM n2" + sqliteJoin("n2"), {"6,7,c"}},
  };
  for (const TCase& row : cases) {
    SCOPED_TRACE(row.Text);
    TTableStructure n =
        Structure({Field("k", TYPE_INT32), Field("x", TYPE_INT32), Field("s", TYPE_ZSTRING, 10)});
    n.IndexDefinitions[0].KeyFieldCount = 1;
    n.IndexDefinitions[0].KeyFields[0] = 1;
    n.IndexDefinitions[0].KeyUnique = true;
    AddIndex(n, "ByX", {2});
    Create(row.Table, n);
    Exec("CREATE TABLE " + row.Table + " (k INTEGER PRIMARY KEY, x INTEGER, s TEXT)");
    const std::vector<std::vector<TSqlValue>> rows = {
        {SqlInt(1), SqlNull(), SqlText("b")}, {SqlInt(2), SqlNull(), SqlText("apple")},
        {SqlInt(3), SqlNull(), SqlText("d")}, {SqlInt(4), SqlInt(5), SqlText("apple")},
        {SqlInt(5), SqlInt(5), SqlText("c")}, {SqlInt(6), SqlInt(7), SqlText("c")},
        {SqlInt(7), SqlNull(), SqlNull()}};
    for (const std::vector<TSqlValue>& values : rows) Insert(row.Table, values);
    EXPECT_EQ(Execute(row.Text), 6);
    Exec(row.Sqlite);
    EXPECT_EQ(sqlite3_changes(FSqlite), 6);
    EXPECT_EQ(Table(row.Table), Sorted(row.Expected));
    EXPECT_EQ(Table(row.Table), Sorted(SqliteRows("SELECT * FROM " + row.Table)));
  }
}

}  // namespace
}  // namespace norvik::testing

// Differential test: random schemas, rows and statements (sql_differential_testutil.h) run on
// this engine and on SQLite over the same data; the rows of every SELECT must be the same
// multiset (the same sequence where ORDER BY fixes the order), and after every write the
// whole table must be the same.
//
// The first SELECT of each schema stays prepared and runs again after every write, its rows
// compared with SQLite's of the changed data.
//
// The suite runs a few thousand statements from a fixed seed. A longer run is one command:
//   NORVIK_SQL_DIFF_STATEMENTS=200000 NORVIK_SQL_DIFF_SEED=7 sql_tests --gtest_filter='SqlDiff*'
// NORVIK_SQL_DIFF_DATA_CACHE=1024 sets the engine's data cache to that many bytes for the run,
// so that even the generator's small tables outgrow it and every read and write path that a
// large table takes (the read window, the copies of UPDATE and DELETE, early writes) is met.
//
// Deliberate differences of the dialect, which the generator writes into SQLite's text or
// leaves out:
// - Comparisons are two-valued: NULL = NULL is true, NULL <> x is true for any x but NULL,
//   and an ordering comparison, BETWEEN or IN list with a NULL number is false (so NOT of it
//   is true). SQLite's side says IS, IS NOT and COALESCE(..., 0).
// - Texts order with NULL as the empty text (the tables store an empty text as NULL):
//   NULL < 'a' is true. SQLite's side compares COALESCE(..., '').
// - LIKE ignores no case here, where SQLite's ignores ASCII case unless told otherwise: the
//   test's SQLite runs with case_sensitive_like on. LIKE with a NULL is false, as above, and NOT
//   LIKE true.
// - IN (SELECT ...) finds NULL in a sub-select that holds one, and NOT IN is its plain
//   negation; SQLite's side says EXISTS with IS.
// - TOP n ends the statement where SQLite writes LIMIT n.
// - AVG of an integer column keeps the integer type (truncating): SQLite's side says
//   CAST(AVG(x) AS INTEGER).
// - An aggregate in HAVING must be one that a result column computes (of a column or of an
//   expression).
// - "/" divides as floating point: SQLite's side divides by a REAL. "||" reads a NULL text as
//   empty: SQLite's side says COALESCE(x, ''). MOD is SQLite's "%".
// - Integer arithmetic raises an overflow past its type (32-bit unless an operand is a
//   LARGEINT), where SQLite computes in 64 bits or turns to floating point, and SUM stays in
//   the column's type: the generator does arithmetic and SUM on INTEGER columns of small
//   values only; SMALLINT and LARGEINT columns (their limits among their values) are compared,
//   joined, grouped, set-combined and taken MIN, MAX and COUNT of.
// - Strings are bytes: SUBSTRING counts the bytes of a UTF-8 text (SQLite's side takes the
//   substring of the text's bytes). UPPER and LOWER map single bytes by the locale's
//   character set (0x9C, a byte of "\xc3\x9c", is a lower-case letter there), so the
//   generator upper- and lower-cases its ASCII words only.
// - A text column (and a text result column) stores its value without trailing blanks: SQLite's
// tables trim them with
//   triggers.
// - MIN and MAX take no BOOLEAN; a BOOLEAN is compared with = and <> only.
// - STDDEV (the sample standard deviation, 0 for a single value) is SQLite's sqrt of the
//   sums' variance; INTERSECT ALL and EXCEPT ALL are SQLite's INTERSECT and EXCEPT of rows
//   numbered by ROW_NUMBER over their columns.
// - A BOOLEAN shows as 1 or 0, a BCD as a number, a DATE and a TIME as SQLite's texts of
//   them; SQLite stores BOOLEAN as an integer, BCD as REAL, DATE and TIME as texts.
// - COMMIT INTERVAL n (this engine's side only) commits every n rows; inside a transaction
//   that the caller started it commits the transaction's writes so far, so that a later
//   ROLLBACK keeps them: transactions are drawn without it.
// - A unique index refuses a second NULL here: a unique column is kept free of NULLs.
// - Statements that may fail (a unique key violated) agree when both sides fail and leave the
//   same table.
// - WHERE makes a comparison of two tables' columns a join, and a table may be the target of
//   one outer join and no other join; with an outer join in FROM, the generator's WHERE
//   compares columns of one table only.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "engine/cursor/data_cursor.h"
#include "engine/library/native_params.h"
#include "engine/library/native_types.h"
#include "engine/sql/sql_differential_testutil.h"
#include "engine/sql/sql_testutil.h"
#include "engine/sql/sqlite_peer_testutil.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/engine_instance.h"

namespace norvik::testing {
namespace {

// INSERT, UPDATE and DELETE join the statements drawn once this engine executes them.
constexpr bool kWritesAvailable = true;
// An UPDATE or DELETE that joins its target with the same table (FROM t, t u WHERE ...):
// every row is decided on the table as it was before the statement. SQLite's side reads the
// join with an uncorrelated IN (see AddJoinedWhere): its correlated EXISTS would let a later
// row see the rows already written.
constexpr bool kSelfJoinedWrites = true;

constexpr int64_t kDefaultStatements = 300;
constexpr uint32_t kDefaultSeed = 20261213;
// Statements drawn over one schema before the next is made.
constexpr int64_t kStatementsPerSchema = 75;
// Differences reported in full; the rest are only counted.
constexpr int kReportedDifferences = 12;

int64_t EnvironmentNumber(const char* Name, int64_t Default) {
  const char* text = std::getenv(Name);
  return text && *text ? std::strtoll(text, nullptr, 10) : Default;
}

std::string Show(const TRows& Rows) {
  std::string text;
  for (size_t i = 0; i < Rows.size() && i < 40; ++i) text += "\n    [" + Rows[i] + "]";
  if (Rows.size() > 40) text += "\n    ... " + std::to_string(Rows.size()) + " rows";
  return text.empty() ? " (no rows)" : text;
}

class SqlDifferentialTest : public TSqlTest {
 protected:
  void SetUp() override {
    TSqlTest::SetUp();
    ASSERT_EQ(FPeer.Exec("PRAGMA case_sensitive_like = ON"), "");
    const int64_t dataCache = EnvironmentNumber("NORVIK_SQL_DIFF_DATA_CACHE", 0);
    if (dataCache > 0) {
      FSavedDataCache = DataEngine().FMaxDataBufferSize;
      DataEngine().FMaxDataBufferSize =
          static_cast<int32_t>(std::min<int64_t>(dataCache, INT32_MAX));
    }
  }
  void TearDown() override {
    if (FSavedDataCache > 0) DataEngine().FMaxDataBufferSize = FSavedDataCache;
    TSqlTest::TearDown();
  }

  // Creates the tables with their rows and indexes on both sides.
  void Load(const std::vector<TDiffTable>& Tables) {
    for (const TDiffTable& table : Tables) {
      std::vector<TFieldDefinition> fields;
      std::vector<std::string> columns;
      for (const TDiffColumn& column : table.Columns) {
        switch (column.Kind) {
          case TDiffKind::Integer:
            fields.push_back(Field(column.Name, TYPE_INT32));
            columns.push_back(column.Name + " INTEGER");
            break;
          case TDiffKind::Float:
            fields.push_back(Field(column.Name, TYPE_FLOAT));
            columns.push_back(column.Name + " REAL");
            break;
          case TDiffKind::Text:
          case TDiffKind::Date:
            fields.push_back(Field(column.Name, TYPE_ZSTRING, 10));
            columns.push_back(column.Name + " TEXT");
            break;
          case TDiffKind::SmallInt:
            fields.push_back(Field(column.Name, TYPE_INT16));
            columns.push_back(column.Name + " INTEGER");
            break;
          case TDiffKind::LargeInt:
            fields.push_back(Field(column.Name, TYPE_INT64));
            columns.push_back(column.Name + " INTEGER");
            break;
          case TDiffKind::Bcd: {
            TFieldDefinition field = Field(column.Name, TYPE_BCD, 10);
            field.Decimals = 2;
            fields.push_back(field);
            columns.push_back(column.Name + " REAL");
            break;
          }
          case TDiffKind::Boolean:
            fields.push_back(Field(column.Name, TYPE_BOOL));
            columns.push_back(column.Name + " INTEGER");
            break;
          case TDiffKind::Day:
            fields.push_back(Field(column.Name, TYPE_DATE));
            columns.push_back(column.Name + " TEXT");
            break;
          case TDiffKind::Time:
            fields.push_back(Field(column.Name, TYPE_TIME));
            columns.push_back(column.Name + " TEXT");
            break;
          case TDiffKind::LongText:
            fields.push_back(Field(column.Name, TYPE_ZSTRING, 40));
            columns.push_back(column.Name + " TEXT");
            break;
          case TDiffKind::Memo:
            fields.push_back(Field(column.Name, TYPE_BLOB, 0, SUBTYPE_MEMO));
            columns.push_back(column.Name + " TEXT");
            break;
        }
      }
      TTableStructure structure = Structure(fields);
      for (size_t i = 0; i < table.Indexes.size(); ++i) {
        const TDiffTable::TIndexForm& form = table.IndexForms[i];
        AddIndex(structure, "ix" + std::to_string(i), table.Indexes[i], form.Unique,
                 form.Compressed ? icFull : icNone);
        TIndexDefinition& index = structure.IndexDefinitions[structure.NumberOfIndexes];
        index.KeyCaseInsensitive = form.CaseInsensitive;
        if (form.Descending) {
          index.KeyDescending = true;
          for (size_t k = 0; k < table.Indexes[i].size(); ++k) index.KeyDescendingFields[k] = true;
        }
      }
      Create(table.Name, structure);
      std::string create = "CREATE TABLE " + table.Name + " (";
      for (size_t i = 0; i < columns.size(); ++i) create += (i ? ", " : "") + columns[i];
      ASSERT_EQ(FPeer.Exec(create + ")"), "");
      // A text column stores its value without trailing blanks.
      for (const TDiffColumn& column : table.Columns) {
        if (column.Kind != TDiffKind::Text && column.Kind != TDiffKind::LongText) continue;
        for (const char* event : {"INSERT", "UPDATE"}) {
          ASSERT_EQ(FPeer.Exec("CREATE TRIGGER " + table.Name + column.Name + event + " AFTER " +
                               event + " ON " + table.Name + " BEGIN UPDATE " + table.Name +
                               " SET " + column.Name + " = rtrim(" + column.Name +
                               ", ' ') WHERE rowid = NEW.rowid; END"),
                    "");
        }
      }
      if (table.UniqueColumn != 0) {
        ASSERT_EQ(FPeer.Exec("CREATE UNIQUE INDEX " + table.Name + "u ON " + table.Name + " (" +
                             table.Columns[table.UniqueColumn - 1].Name + ")"),
                  "");
      }
      for (const std::vector<TSqlValue>& row : table.Rows) {
        const std::string values = InsertRow(table.Name, row);
        ASSERT_EQ(FPeer.Exec("INSERT INTO " + table.Name + " VALUES (" + values + ")"), "");
      }
    }
  }

  // A round's tables go with it on both sides, so that a long run's folder does not grow with
  // every round.
  void Drop(const std::vector<TDiffTable>& Tables) {
    for (const TDiffTable& table : Tables) {
      TRows none;
      ASSERT_EQ(RunOurs("DROP TABLE " + table.Name, true, none), "");
      ASSERT_EQ(FPeer.Exec("DROP TABLE " + table.Name), "");
    }
  }

  // The rows of one of our statements (none for a write); empty when it ran, else its error.
  std::string RunOurs(const std::string& Text, bool Write, TRows& Rows) {
    const TSqlError error = CatchSqlError([&] {
      std::unique_ptr<TQueryStatement> statement = Prepare(Text);
      TDataCursor* result = nullptr;
      std::string plan;
      statement->ExecuteStatement(result, nullptr, false, plan, false, false, false);
      if (!Write && result) Rows = ReadResult(*result);
    });
    if (error.Raised)
      return "this engine raised " + std::to_string(error.Code) + " " + error.Message;
    return "";
  }

  // Runs a statement on both sides; empty when they agree, else what differs. A statement that
  // may fail agrees when both sides fail and leave the same table.
  std::string Difference(const TDiffStatement& Statement) {
    if (!Statement.ParamSets.empty()) return ParamDifference(Statement);
    TRows ours;
    if (std::string error = RunOurs(Statement.Ours, !Statement.Target.empty(), ours);
        !error.empty()) {
      if (!Statement.MayFail) return error;
      if (FPeer.Exec(Statement.Sqlite).empty()) return error + "\n  while SQLite ran it";
      const std::string table = "SELECT * FROM " + Statement.Target;
      const TRows ourTable = Sorted(Run(table));
      const TRows theirTable = Sorted(FPeer.Rows(table));
      if (ourTable == theirTable) return "";
      return error +
             "\n  and the tables differ after both failed\n  this engine:" + Show(ourTable) +
             "\n  SQLite:" + Show(theirTable);
    }
    if (!Statement.OursFull.empty()) {
      TRows full;
      if (std::string error = RunOurs(Statement.OursFull, false, full); !error.empty())
        return error;
      const TRows first(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(
                                                         std::min(full.size(), ours.size())));
      if (ours.size() > full.size() || ours != first)
        return "the TOP rows are not the first rows of the full sort\n  with TOP:" + Show(ours) +
               "\n  without:" + Show(full);
      ours = full;
    }
    std::string sqliteError;
    TRows theirs;
    if (Statement.Target.empty()) {
      theirs = FPeer.Rows(Statement.Sqlite, &sqliteError);
    } else {
      sqliteError = FPeer.Exec(Statement.Sqlite);
      const std::string table = "SELECT * FROM " + Statement.Target;
      ours = Run(table);
      if (sqliteError.empty()) theirs = FPeer.Rows(table, &sqliteError);
    }
    if (!sqliteError.empty()) return "SQLite failed: " + sqliteError + " where this engine ran it";
    if (!Statement.Ordered) {
      ours = Sorted(ours);
      theirs = Sorted(theirs);
    }
    if (ours == theirs) return "";
    return "rows differ" + std::string(Statement.Ordered ? " (in order)" : "") +
           "\n  this engine:" + Show(ours) + "\n  SQLite:" + Show(theirs);
  }

  // A SELECT with parameters, prepared once and executed with each set of values.
  std::string ParamDifference(const TDiffStatement& Statement) {
    std::unique_ptr<TQueryStatement> prepared;
    TSqlError error = CatchSqlError([&] { prepared = Prepare(Statement.Ours); });
    if (error.Raised) return "this engine raised " + error.Message;
    for (size_t set = 0; set < Statement.ParamSets.size(); ++set) {
      const TNativeParamBuffer params = DiffParams(Statement.ParamSets[set]);
      TRows ours;
      error = CatchSqlError([&] {
        TDataCursor* result = nullptr;
        std::string plan;
        prepared->ExecuteStatement(result, &params, false, plan, false, false, false);
        if (result) ours = ReadResult(*result);
      });
      if (error.Raised)
        return "with value set " + std::to_string(set) + ", raised " + error.Message;
      std::string sqliteError;
      TRows theirs = FPeer.Rows(Statement.SqliteWithParams[set], &sqliteError);
      if (!sqliteError.empty()) return "SQLite failed: " + sqliteError;
      if (Sorted(ours) != Sorted(theirs))
        return "rows differ with value set " + std::to_string(set) +
               " (SQLite: " + Statement.SqliteWithParams[set] +
               ")\n  this engine:" + Show(Sorted(ours)) + "\n  SQLite:" + Show(Sorted(theirs));
    }
    return "";
  }

  // A SELECT prepared once and executed again after each write of its schema: its rows then
  // follow the changed data.
  std::string RunAgain(TQueryStatement& Statement, const TDiffStatement& Text) {
    TRows ours;
    const TSqlError error = CatchSqlError([&] {
      TDataCursor* result = nullptr;
      std::string plan;
      Statement.ExecuteStatement(result, nullptr, false, plan, false, false, false);
      if (result) ours = ReadResult(*result);
    });
    if (error.Raised) return "executed again, this engine raised " + error.Message;
    std::string sqliteError;
    TRows theirs = FPeer.Rows(Text.Sqlite, &sqliteError);
    if (!sqliteError.empty()) return "";  // the write made it fail there too
    if (!Text.Ordered) {
      ours = Sorted(ours);
      theirs = Sorted(theirs);
    }
    if (ours == theirs) return "";
    return "rows differ when executed again\n  this engine:" + Show(ours) +
           "\n  SQLite:" + Show(theirs);
  }

  TSqlitePeer FPeer;
  // The engine's data cache size before NORVIK_SQL_DIFF_DATA_CACHE set it; 0 when it did not.
  int32_t FSavedDataCache = 0;
};

TEST_F(SqlDifferentialTest, StatementsMatchSqlite) {
  const int64_t statements = EnvironmentNumber("NORVIK_SQL_DIFF_STATEMENTS", kDefaultStatements);
  const auto seed = static_cast<uint32_t>(EnvironmentNumber("NORVIK_SQL_DIFF_SEED", kDefaultSeed));
  TDiffGenerator generator(seed, kSelfJoinedWrites);
  int differences = 0;
  for (int64_t drawn = 0, round = 0; drawn < statements; ++round) {
    // The names come round again (each round drops its tables): the directory's lock registry
    // keeps every name it met for as long as the directory is open, up to 4,096.
    const std::vector<TDiffTable> tables =
        generator.Schema("r" + std::to_string(round % 100) + "t");
    ASSERT_NO_FATAL_FAILURE(Load(tables));
    std::unique_ptr<TQueryStatement> held;
    TDiffStatement heldText;
    for (int64_t i = 0; i < kStatementsPerSchema && drawn < statements; ++i, ++drawn) {
      const bool write = kWritesAvailable && drawn % 4 == 3;
      const TDiffStatement statement =
          write ? generator.SafeWrite(tables) : generator.Select(tables);
      std::string difference = Difference(statement);
      if (difference.empty() && !write && !held && statement.ParamSets.empty()) {
        // The first SELECT of the schema that both ran stays prepared.
        const TSqlError error = CatchSqlError([&] { held = Prepare(statement.Ours); });
        if (error.Raised) held.reset();
        heldText = statement;
      } else if (difference.empty() && write && held) {
        difference = RunAgain(*held, heldText);
        if (!difference.empty()) {
          if (++differences <= kReportedDifferences) {
            ADD_FAILURE() << "seed " << seed << ", statement " << drawn << ":\n  " << heldText.Ours
                          << "\n  after " << statement.Ours << "\n  " << difference;
          }
          held.reset();
        }
        continue;
      }
      if (difference.empty()) continue;
      if (++differences <= kReportedDifferences) {
        ADD_FAILURE() << "seed " << seed << ", statement " << drawn << ":\n  " << statement.Ours
                      << "\n  SQLite: " << statement.Sqlite << "\n  " << difference;
      }
      // The tables differ from here on: the next schema starts afresh.
      if (write) {
        ++drawn;
        break;
      }
    }
    held.reset();
    ASSERT_NO_FATAL_FAILURE(Drop(tables));
  }
  EXPECT_EQ(differences, 0) << "differences in " << statements << " statements (seed " << seed
                            << ")";
}

// Transactions of a few writes, some of which fail (a unique key violated), ended by COMMIT
// or ROLLBACK: a failed statement leaves no trace (also one that fails part-way through its
// rows) and the transaction goes on, a rollback
// undoes every write of the transaction, and after each transaction every table is SQLite's.
TEST_F(SqlDifferentialTest, TransactionsWithFailingStatementsMatchSqlite) {
  const int64_t statements =
      EnvironmentNumber("NORVIK_SQL_DIFF_STATEMENTS", kDefaultStatements) / 3;
  const auto seed = static_cast<uint32_t>(EnvironmentNumber("NORVIK_SQL_DIFF_SEED", kDefaultSeed));
  TDiffGenerator generator(seed + 2, kSelfJoinedWrites);
  std::mt19937 random(seed + 3);
  int differences = 0;
  const auto report = [&](int64_t Drawn, const std::string& What) {
    if (++differences <= kReportedDifferences)
      ADD_FAILURE() << "seed " << seed << ", statement " << Drawn << ":\n  " << What;
  };
  for (int64_t drawn = 0, round = 0; drawn < statements; ++round) {
    const std::vector<TDiffTable> tables =
        generator.Schema("x" + std::to_string(round % 100) + "t");
    ASSERT_NO_FATAL_FAILURE(Load(tables));
    bool same = true;
    for (int transaction = 0; transaction < 6 && same && drawn < statements; ++transaction) {
      TRows none;
      ASSERT_EQ(RunOurs("START TRANSACTION", true, none), "");
      ASSERT_EQ(FPeer.Exec("BEGIN"), "");
      std::string log;
      for (int writes = 1 + static_cast<int>(random() % 4); writes > 0 && same; --writes) {
        // (No commit interval: inside the caller's transaction it commits the transaction's
        // writes so far, which a later ROLLBACK then keeps.)
        const TDiffStatement statement = generator.Write(tables);
        ++drawn;
        const std::string ours = RunOurs(statement.Ours, true, none);
        const std::string theirs = FPeer.Exec(statement.Sqlite);
        log += "\n  " + statement.Ours + (ours.empty() ? "" : "  -- failed");
        if (ours.empty() != theirs.empty()) {
          report(drawn, statement.Ours + "\n  SQLite: " + statement.Sqlite + "\n  " +
                            (ours.empty() ? "SQLite failed: " + theirs : ours));
          same = false;
        }
      }
      const bool commit = random() % 2 == 0;
      ASSERT_EQ(RunOurs(commit ? "COMMIT" : "ROLLBACK", true, none), "");
      ASSERT_EQ(FPeer.Exec(commit ? "COMMIT" : "ROLLBACK"), "");
      for (const TDiffTable& table : tables) {
        if (!same) break;
        const std::string all = "SELECT * FROM " + table.Name;
        const TRows ourTable = Sorted(Run(all));
        const TRows theirTable = Sorted(FPeer.Rows(all));
        if (ourTable == theirTable) continue;
        report(drawn, std::string(commit ? "after COMMIT of" : "after ROLLBACK of") + log +
                          "\n  table " + table.Name + " differs\n  this engine:" + Show(ourTable) +
                          "\n  SQLite:" + Show(theirTable));
        same = false;
      }
    }
    ASSERT_NO_FATAL_FAILURE(Drop(tables));
  }
  EXPECT_EQ(differences, 0) << "differences in " << statements << " statements";
}

// TOP over ORDER BY columns that leave ties (and NULLs) and lead no index keeps the rows that
// the full sort puts first, ties in the order the full sort gives them; its own seed, so that
// the statements of the test above stay the ones they are.
TEST_F(SqlDifferentialTest, TopWithTiesKeepsTheFirstRowsOfTheFullSort) {
  const int64_t statements =
      EnvironmentNumber("NORVIK_SQL_DIFF_STATEMENTS", kDefaultStatements) / 4;
  const auto seed = static_cast<uint32_t>(EnvironmentNumber("NORVIK_SQL_DIFF_SEED", kDefaultSeed));
  TDiffGenerator generator(seed + 1);
  int differences = 0;
  for (int64_t drawn = 0, round = 0; drawn < statements; ++round) {
    const std::vector<TDiffTable> tables =
        generator.Schema("q" + std::to_string(round % 100) + "t");
    ASSERT_NO_FATAL_FAILURE(Load(tables));
    for (int64_t i = 0; i < kStatementsPerSchema && drawn < statements; ++i, ++drawn) {
      const TDiffStatement statement = generator.TopWithTies(tables);
      const std::string difference = Difference(statement);
      if (difference.empty()) continue;
      if (++differences <= kReportedDifferences)
        ADD_FAILURE() << "seed " << seed << ", statement " << drawn << ":\n  " << statement.Ours
                      << "\n  SQLite: " << statement.Sqlite << "\n  " << difference;
    }
    ASSERT_NO_FATAL_FAILURE(Drop(tables));
  }
  EXPECT_EQ(differences, 0) << "differences in " << statements << " statements";
}

}  // namespace
}  // namespace norvik::testing

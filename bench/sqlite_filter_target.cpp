// The filter benchmark on SQLite: the table filtered in a database file of its own (the same
// pragmas as the table benchmark), its Words under an external-content FTS5 table, and LIKE
// case-sensitive as this engine's, so that a prefix LIKE can use the Name index. Each run
// prepares the count and the SELECT of the filter's condition from text and steps them.

#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "bench/bench_target.h"
#include "bench/filter_bench.h"

namespace norvik::bench {

namespace {

// A statement prepared from text, finalised on every exit.
class TStatement {
 public:
  // When preparing fails, SQLite leaves the statement null, so nothing is left to finalise
  // although the destructor does not run after a throw. The connection must outlive the statement.
  TStatement(sqlite3* db, const std::string& sql) : FDatabase(db) {
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &FStatement, nullptr) != SQLITE_OK) {
      throw std::runtime_error("SQLite cannot prepare " + sql + ": " + sqlite3_errmsg(db));
    }
  }
  ~TStatement() { sqlite3_finalize(FStatement); }
  TStatement(const TStatement&) = delete;
  TStatement& operator=(const TStatement&) = delete;

  // Steps to the next row; false after the last.
  bool Step() {
    const int result = sqlite3_step(FStatement);
    if (result == SQLITE_ROW) return true;
    if (result != SQLITE_DONE) {
      throw std::runtime_error(std::string("SQLite step: ") + sqlite3_errmsg(FDatabase));
    }
    return false;
  }
  sqlite3_stmt* operator*() const { return FStatement; }

 private:
  sqlite3* FDatabase;
  sqlite3_stmt* FStatement = nullptr;
};

// Copies at most size - 1 bytes and always terminates: 10 bytes into a target of 8 leave 7 and the
// zero. A NULL column has a null pointer and length 0, so the copy is skipped and the target
// becomes empty. The text is fetched before its byte count, since fetching may convert the value.
void CopyText(sqlite3_stmt* statement, int column, char* target, size_t size) {
  const auto* value = sqlite3_column_text(statement, column);
  const size_t length =
      std::min(static_cast<size_t>(sqlite3_column_bytes(statement, column)), size - 1);
  if (length) std::memcpy(target, value, length);
  target[length] = 0;
}

class TSQLiteFilterTarget : public TFilterTarget {
 public:
  TSQLiteFilterTarget()
      : FDirectory(MakeBenchDirectory("sqlite-filter-")), FFileName(FDirectory + "/filter.db") {}
  // The connection is closed before its file goes. Closing null does nothing, so a target that was
  // never loaded is destroyed the same way.
  ~TSQLiteFilterTarget() override {
    sqlite3_close(FDatabase);
    std::filesystem::remove_all(FDirectory);
  }

  std::string Name() const override { return "sqlite"; }

  void Load() override {
    sqlite3_close(FDatabase);
    // Keeps the destructor from closing the old handle a second time if removing the file throws.
    FDatabase = nullptr;
    std::filesystem::remove(FFileName);
    // SQLite normally hands back a connection even when opening fails, so Fail can read the
    // message from it and the destructor closes it.
    if (sqlite3_open(FFileName.c_str(), &FDatabase) != SQLITE_OK) Fail("open");
    for (const char* sql :
         {"PRAGMA synchronous=OFF", "PRAGMA journal_mode=DELETE", "PRAGMA case_sensitive_like=ON",
          "CREATE TABLE filtered(id INTEGER PRIMARY KEY AUTOINCREMENT, amount INTEGER, "
          "name TEXT, note TEXT, words TEXT)",
          "CREATE INDEX filtered_amount ON filtered(amount)",
          "CREATE INDEX filtered_name ON filtered(name)",
          "CREATE VIRTUAL TABLE filtered_words USING fts5(words, content='filtered', "
          "content_rowid='id')",
          "BEGIN"}) {
      Execute(sql);
    }
    {
      TStatement insert(FDatabase,
                        "INSERT INTO filtered(amount, name, note, words) VALUES(?, ?, ?, ?)");
      for (int32_t i = 0; i < RecordCount(); ++i) {
        const TBenchRecord record = MakeRecord(i);
        const std::string words = MakeWords(i);
        sqlite3_bind_int(*insert, 1, record.Count);
        // SQLITE_STATIC makes SQLite borrow the text instead of copying it. The record and words
        // live until the end of this pass, after the step and the reset, and the next pass binds
        // all four parameters anew.
        sqlite3_bind_text(*insert, 2, record.Name, -1, SQLITE_STATIC);
        sqlite3_bind_text(*insert, 3, record.Note, -1, SQLITE_STATIC);
        sqlite3_bind_text(*insert, 4, words.c_str(), -1, SQLITE_STATIC);
        insert.Step();
        sqlite3_reset(*insert);
      }
    }
    // An external-content FTS5 table is not filled by inserts into its content table. The rebuild
    // reads the words of all rows present, so it must follow the inserts.
    Execute("INSERT INTO filtered_words(filtered_words) VALUES('rebuild')");
    Execute("COMMIT");
    // Collects the statistics by which the planner weighs the amount and name indexes against a
    // full scan.
    Execute("ANALYZE");
  }

  // Evaluates the condition twice, once to count and once to read the rows, and each time SQLite
  // parses and plans the text again, so that cost is part of every call.
  uint64_t Filter(const TFilterCase& filter, int32_t key, int32_t& count, int32_t& read) override {
    const std::string condition = filter.SqlCondition(key);
    {
      TStatement counting(FDatabase, "SELECT count(*) FROM filtered WHERE " + condition);
      // An aggregate without GROUP BY yields exactly one row, 0 when nothing matches, so the
      // result of Step need not be looked at.
      counting.Step();
      count = sqlite3_column_int(*counting, 0);
    }
    TStatement select(FDatabase, "SELECT id, amount, name, note FROM filtered WHERE " + condition);
    return DigestRecords(
        [&](TBenchRecord& record) {
          // Returning false after the last row is what ends the reading; a failing step throws out
          // through DigestRecords.
          if (!select.Step()) return false;
          record.Id = sqlite3_column_int(*select, 0);
          record.Count = sqlite3_column_int(*select, 1);
          CopyText(*select, 2, record.Name, sizeof record.Name);
          CopyText(*select, 3, record.Note, sizeof record.Note);
          return true;
        },
        read);
  }

 private:
  // Reads the connection's latest error, so it must be called before anything else uses the
  // connection.
  [[noreturn]] void Fail(const char* what) const {
    throw std::runtime_error(std::string("SQLite ") + what + ": " + sqlite3_errmsg(FDatabase));
  }
  void Execute(const char* sql) {
    if (sqlite3_exec(FDatabase, sql, nullptr, nullptr, nullptr) != SQLITE_OK) Fail(sql);
  }

  // Declared before FFileName because the constructor builds the file name from it, and members
  // are initialised in order of declaration.
  std::string FDirectory;
  std::string FFileName;
  sqlite3* FDatabase = nullptr;
};

}  // namespace

std::unique_ptr<TFilterTarget> MakeSQLiteFilterTarget() {
  return std::make_unique<TSQLiteFilterTarget>();
}

}  // namespace norvik::bench

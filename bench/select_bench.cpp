/*
 * Runs the same queries and writes on this engine and on SQLite over equal tables, and registers
 * each as a pair of benchmarks named operation/database. The cases stand in two fixed lists; two
 * targets behind one interface load their tables from the same generated records, run the
 * statements and return a digest or a count of changed records for the reporter to compare. A
 * target is made inside the first benchmark that needs it and then kept, so the SELECTs have to
 * run before the writes that change its rows. RegisterSelectBenchmarks only registers; the
 * benchmarks run after it has returned.
 */
#include "bench/select_bench.h"

#include <sqlite3.h>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/bench_target.h"
#include "bench/bench_workload.h"
#include "bench/norvik_target.h"
#include "engine/cursor/data_cursor.h"
#include "engine/library/native_types.h"
#include "engine/sql/query_statement.h"
#include "engine/storage/data_directory.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/data_session.h"
#include "engine/storage/engine_instance.h"

namespace norvik::bench {

namespace {

// The index of a case in SelectCases is its number everywhere else: both targets keep their
// prepared statements in that order.
struct TSelectCase {
  std::string Name;
  std::string Norvik;
  // SQLite's text when it differs (TOP n is LIMIT n there).
  std::string SQLite;
  int64_t Iterations;
};

const std::vector<TSelectCase>& SelectCases() {
  static const std::vector<TSelectCase> cases = {
      {"Select grouped", "SELECT Grp, COUNT(*), SUM(Amount), MIN(Name) FROM Sales GROUP BY Grp", "",
       5},
      {"Select ordered 10 %", "SELECT Name, Amount FROM Sales WHERE Amount < 10000 ORDER BY Name",
       "", 10},
      {"Select distinct", "SELECT DISTINCT Grp FROM Sales WHERE Amount < 50000", "", 5},
      {"Select top 10", "SELECT Id, Amount FROM Sales WHERE Grp < 500 ORDER BY Amount DESC TOP 10",
       "SELECT Id, Amount FROM Sales WHERE Grp < 500 ORDER BY Amount DESC LIMIT 10", 5},
      {"Select count", "SELECT COUNT(*) FROM Sales WHERE Amount < 50000", "", 50},
      {"Select join grouped",
       "SELECT b.Region, COUNT(*), SUM(s.Amount) FROM Sales s, Branch b WHERE s.Grp = b.Id "
       "GROUP BY b.Region",
       "", 5},
      {"Select top 10 unindexed", "SELECT Id, Name FROM Sales ORDER BY Name TOP 10",
       "SELECT Id, Name FROM Sales ORDER BY Name LIMIT 10", 5},
      {"Select distinct all", "SELECT DISTINCT Grp FROM Sales", "", 5},
      {"Select in sub-select",
       "SELECT COUNT(*) FROM Sales WHERE Grp IN (SELECT Id FROM Branch WHERE Region = 7)", "", 10},
      // A left outer join whose ON clause also holds a condition on the joined table alone,
      // answered by an index (Amount) or not (Grp): 1,000 driving rows over 100,000.
      {"Select outer join, indexed ON condition",
       "SELECT COUNT(*), SUM(s.Amount) FROM Branch b LEFT OUTER JOIN Sales s ON s.Grp = b.Id "
       "AND s.Amount < 50000 WHERE b.Region < 5",
       "", 5},
      {"Select outer join, unindexed ON condition",
       "SELECT COUNT(*), SUM(s.Amount) FROM Branch b LEFT OUTER JOIN Sales s ON s.Grp = b.Id "
       "AND s.Grp > 100 WHERE b.Region < 5",
       "", 5},
  };
  return cases;
}

// INSERT, UPDATE and DELETE join the benchmarks once this engine executes them.
constexpr bool WRITES_AVAILABLE = true;

// A write statement whose text changes with the iteration (each touches other records).
struct TWriteCase {
  std::string Name;
  // A plain function pointer, so the lambdas in WriteCases cannot capture anything; a statement's
  // text varies only by the number it is given.
  std::string (*Text)(int64_t Iteration);
  int64_t Iterations;
  // Records one statement writes, the unit of the ratio table.
  int32_t Records;
  // Run on a database that keeps its tables open between statements (this engine's setting
  // for an application of many small statements; SQLite's connection always keeps its file).
  bool KeepTablesOpen = false;
  // Run inside a transaction of the caller, committed after the statement (the statement then
  // keeps the undo of its rows, so that a failure takes back only its own).
  bool InTransaction = false;
};

// Number 3 of the case with tables kept open has Id 1,000,003 and inserts (1000003, 4, 'Label
// 1000003'), as 1,000,003 = 7 * 142,857 + 4. The offset of a million keeps its Ids apart from the
// other case's.
std::string InsertOneRow(int64_t Id) {
  return "INSERT INTO BranchCopy (Id, Region, Label) VALUES (" + std::to_string(Id) + ", " +
         std::to_string(Id % 7) + ", 'Label " + std::to_string(Id) + "')";
}

// 1 % of the records by a range of the indexed Amount; updates and deletes take ranges of
// their own, so that each statement finds its records.
std::string AmountRange(int64_t Start, int64_t Iteration) {
  // With 100,000 records the width is 1,000: Start 50,000 and Iteration 3 give 53,000 up to but
  // not including 54,000, and at Iteration 50 the modulo takes low back to 0. Neighbouring
  // iterations meet without sharing a value.
  const int64_t width = RecordCount() / 100;
  const int64_t low = (Start + Iteration * width) % RecordCount();
  return "Amount >= " + std::to_string(low) + " AND Amount < " + std::to_string(low + width);
}

// The range cases start at 0, 1/4, 1/2 and 3/4 of the record count, so ten statements of 1 % each
// stay clear of the next case's start; the 26th would reach it. The updates leave Amount alone and
// so move no record into another range. The list is built once and kept, because the registered
// benchmarks hold references to its items.
const std::vector<TWriteCase>& WriteCases() {
  static const std::vector<TWriteCase> cases = {
      {"Update 1 % by indexed range",
       [](int64_t i) { return "UPDATE Sales SET Grp = Grp + 1 WHERE " + AmountRange(0, i); }, 10,
       RecordCount() / 100},
      {"Delete 1 % by indexed range",
       [](int64_t i) { return "DELETE FROM Sales WHERE " + AmountRange(RecordCount() / 2, i); }, 10,
       RecordCount() / 100},
      {"Insert select 10,000",
       [](int64_t) {
         return std::string(
             "INSERT INTO BranchCopy (Id, Region, Label) SELECT Id, Region, "
             "Label FROM Branch");
       },
       5, BRANCH_COUNT},
      // A statement of one row: what opening the table, its transaction and closing it cost.
      {"Insert 1 row by SQL", [](int64_t i) { return InsertOneRow(i); }, 500, 1},
      {"Insert 1 row by SQL, tables kept open",
       [](int64_t i) { return InsertOneRow(1'000'000 + i); }, 500, 1, true},
      {"Update 1 % by indexed range in a transaction",
       [](int64_t i) {
         return "UPDATE Sales SET Grp = Grp + 1, Name = 'u' WHERE " +
                AmountRange(RecordCount() / 4, i);
       },
       10, RecordCount() / 100, false, true},
      {"Delete 1 % by indexed range in a transaction",
       [](int64_t i) { return "DELETE FROM Sales WHERE " + AmountRange(RecordCount() * 3 / 4, i); },
       10, RecordCount() / 100, false, true},
      {"Insert select 10,000 in a transaction",
       [](int64_t) {
         return std::string(
             "INSERT INTO BranchCopy (Id, Region, Label) SELECT Id, Region, "
             "Label FROM Branch");
       },
       5, BRANCH_COUNT, false, true},
  };
  return cases;
}

// Lets the benchmarks treat both databases alike. Case is an index into SelectCases. Both Select
// methods have to add up the same things, or PrintTable reports a mismatch for equal rows.
class TSelectTarget {
 public:
  virtual ~TSelectTarget() = default;
  virtual std::string Name() const = 0;
  // Runs the statement of a case and reads its rows; the digest of the rows.
  virtual uint64_t Select(size_t Case, int32_t& Rows) = 0;
  // Runs a write statement (inside a transaction committed after it, when asked); the records
  // it changed.
  virtual int32_t Write(const std::string& Sql, bool KeepTablesOpen, bool InTransaction) = 0;
};

// Works in a folder of its own, with one session and database for the SELECTs and the ordinary
// writes, and a second pair made on demand for the writes that keep tables open. The SELECTs are
// prepared once in the constructor, after Load has made their tables, so Select covers execution
// and reading but not preparation.
class TNorvikSelectTarget : public TSelectTarget {
 public:
  TNorvikSelectTarget() : FDirectory(MakeBenchDirectory("norvik-select-")) {
    if (!DataEngine().FInitialized) DataEngine().Initialize(std::string(DEFAULT_LOCK_FILE_NAME));
    FSession = DataEngine().StartDataSession();
    FSession->SetPrivateDirectory(FDirectory + "/");
    FDatabase = FSession->OpenDataDirectory("Sales", FDirectory + "/", false, false, false);
    Load();
    for (const TSelectCase& item : SelectCases()) {
      auto statement = std::make_unique<TQueryStatement>(FDatabase);
      statement->SetMaxNumOfRows(-1);
      statement->PrepareStatement(item.Norvik, 1, 1);
      FStatements.push_back(std::move(statement));
    }
  }
  ~TNorvikSelectTarget() override {
    // The statements were made over FDatabase, so they go before the session that opened it; the
    // folder is removed last, when the sessions are closed.
    FStatements.clear();
    if (FKeptSession) DataEngine().CloseDataSession(FKeptSession);
    DataEngine().CloseDataSession(FSession);
    std::filesystem::remove_all(FDirectory);
  }

  std::string Name() const override { return "norvik"; }

  int32_t Write(const std::string& Sql, bool KeepTablesOpen, bool InTransaction) override {
    // Opened by the first write that asks for it and reused after that, so that its tables can
    // stay open between statements; that first write's time includes the opening.
    if (KeepTablesOpen && !FKeptDatabase) {
      // A session of its own: a session's statements share the first database of a folder.
      FKeptSession = DataEngine().StartDataSession();
      FKeptSession->SetPrivateDirectory(FDirectory + "/");
      FKeptDatabase =
          FKeptSession->OpenDataDirectory("Sales", FDirectory + "/", true, false, false);
    }
    TDataDirectory* database = KeepTablesOpen ? FKeptDatabase : FDatabase;
    TQueryStatement statement(database);
    // Prepared anew in each call, since the text changes with the iteration; sqlite3_exec compiles
    // its text in each call too, so both times include it.
    statement.PrepareStatement(Sql, 1, 1);
    TDataCursor* result = nullptr;
    std::string plan;
    // The transaction starts after the statement is prepared and is committed before the count is
    // returned, so the time of the commit belongs to the benchmark.
    if (InTransaction) database->StartTransaction(false, {});
    statement.ExecuteStatement(result, nullptr, false, plan, false, false, false);
    if (InTransaction) database->CommitTransaction(false, true, false);
    return statement.FRowsAffected;
  }

  uint64_t Select(size_t Case, int32_t& Rows) override {
    TDataCursor* result = nullptr;
    std::string plan;
    FStatements[Case]->ExecuteStatement(result, nullptr, false, plan, false, false, false);
    // The sum of the visible values: integers as they are, strings by their first byte, so a row
    // of 3 and 'ab' adds 3 + 97 = 100. The order of the rows does not matter, and nulls and other
    // types add nothing. The SQLite target's Select follows the same rules.
    uint64_t digest = 0;
    Rows = 0;
    std::vector<uint8_t> record(result->RecordSize());
    result->SetToBegin();
    while (result->GetNextRecord(record.data()) == 0) {
      ++Rows;
      for (uint16_t position = 1; position <= result->FieldCount(); ++position) {
        const TFieldDefinition& field = *result->GetFieldDefinition(position);
        // SQLite's rows have no counterpart for hidden fields; counting them would make the
        // digests differ.
        if (field.Hidden) continue;
        uint8_t value[520] = {};
        bool blank = true;
        result->GetField(position, record.data(), value, blank);
        if (blank) continue;
        // Widened with its sign, so that -1 adds the same 64-bit value as sqlite3_column_int64
        // gives on the other side.
        if (field.DataType == TYPE_INT32)
          digest += static_cast<uint64_t>(LoadNative<int32_t>(value));
        if (field.DataType == TYPE_INT64)
          digest += static_cast<uint64_t>(LoadNative<int64_t>(value));
        if (field.DataType == TYPE_ZSTRING) digest += value[0];
      }
    }
    return digest;
  }

 private:
  // Fills Sales from MakeRecord(0), MakeRecord(1) and so on, as the SQLite target's constructor
  // does; the two loops have to stay in step for the digests to agree.
  void Load() {
    TTableStructure structure;
    structure.FieldDefinitions = {Field(1, "Id", TYPE_INT32, 0, SUBTYPE_AUTOINC),
                                  Field(2, "Grp", TYPE_INT32, 0), Field(3, "Amount", TYPE_INT32, 0),
                                  Field(4, "Name", TYPE_ZSTRING, NAME_LENGTH)};
    // IndexDefinitions[0] is the table's key, on field 1, and is not counted in NumberOfIndexes;
    // ByAmount, on field 3, is the one that is, and it matches sales_amount in SQLite.
    structure.IndexDefinitions[0].KeyFields[0] = 1;
    structure.NumberOfIndexes = 1;
    structure.IndexDefinitions[1].IndexName = "ByAmount";
    structure.IndexDefinitions[1].KeyFields[0] = 3;
    {
      // The block ends the exclusive cursor before the table is opened again below for loading.
      TDataCursor creator(FDatabase);
      creator.SetTableName("Sales");
      creator.SetExclusive(true);
      creator.CreateTable(structure, true, false);
    }
    TDataCursor cursor(FDatabase);
    cursor.SetTableName("Sales");
    cursor.OpenCursor();
    std::vector<uint8_t> record(cursor.RecordSize());
    FDatabase->StartTransaction(false, {});
    for (int32_t i = 0; i < RecordCount(); ++i) {
      const TBenchRecord item = MakeRecord(i);
      cursor.InitRecord(record.data());
      uint8_t value[4];
      StoreNative(value, item.Count % GROUP_COUNT);
      cursor.PutField(2, record.data(), value);
      StoreNative(value, item.Count);
      cursor.PutField(3, record.data(), value);
      cursor.PutField(4, record.data(), reinterpret_cast<const uint8_t*>(item.Name));
      cursor.AppendRecord(record.data(), false);
    }
    FDatabase->CommitTransaction(false, true, false);
    LoadBranches();
  }

  void LoadBranches() {
    TTableStructure structure;
    structure.FieldDefinitions = {Field(1, "Id", TYPE_INT32, 0), Field(2, "Region", TYPE_INT32, 0),
                                  Field(3, "Label", TYPE_ZSTRING, NAME_LENGTH)};
    structure.IndexDefinitions[0].KeyFields[0] = 1;
    structure.IndexDefinitions[0].KeyUnique = true;
    {
      TDataCursor creator(FDatabase);
      creator.SetTableName("Branch");
      creator.SetExclusive(true);
      creator.CreateTable(structure, true, false);
    }
    TDataCursor cursor(FDatabase);
    cursor.SetTableName("Branch");
    cursor.OpenCursor();
    std::vector<uint8_t> record(cursor.RecordSize());
    FDatabase->StartTransaction(false, {});
    for (int32_t i = 0; i < BRANCH_COUNT; ++i) {
      cursor.InitRecord(record.data());
      uint8_t value[4];
      StoreNative(value, i);
      cursor.PutField(1, record.data(), value);
      StoreNative(value, i % REGION_COUNT);
      cursor.PutField(2, record.data(), value);
      cursor.PutField(3, record.data(), reinterpret_cast<const uint8_t*>(MakeRecord(i).Name));
      cursor.AppendRecord(record.data(), false);
    }
    FDatabase->CommitTransaction(false, true, false);
    // The target of INSERT ... SELECT: Branch's columns without a key.
    structure = TTableStructure();
    // The insert-select cases write the same Ids in each run, which a unique key would refuse from
    // the second run on.
    structure.FieldDefinitions = {Field(1, "Id", TYPE_INT32, 0), Field(2, "Region", TYPE_INT32, 0),
                                  Field(3, "Label", TYPE_ZSTRING, NAME_LENGTH)};
    TDataCursor copy(FDatabase);
    copy.SetTableName("BranchCopy");
    copy.SetExclusive(true);
    copy.CreateTable(structure, true, false);
  }

  std::string FDirectory;
  TDataSession* FSession = nullptr;
  TDataDirectory* FDatabase = nullptr;
  // The same folder as a database that keeps its tables open (the write cases that ask for it).
  TDataSession* FKeptSession = nullptr;
  TDataDirectory* FKeptDatabase = nullptr;
  std::vector<std::unique_ptr<TQueryStatement>> FStatements;
};

// SQLite keeps its default page cache (cache_size -2000, 2,000 KiB); this engine's caches are
// matched to it for the whole benchmark (UseMatchedCacheBudget, norvik_target.h).
class TSQLiteSelectTarget : public TSelectTarget {
 public:
  TSQLiteSelectTarget() : FDirectory(MakeBenchDirectory("sqlite-select-")) {
    if (sqlite3_open((FDirectory + "/sales.db").c_str(), &FDatabase) != SQLITE_OK)
      throw std::runtime_error("SQLite cannot open its database");
    for (const char* sql :
         {"PRAGMA synchronous=OFF", "PRAGMA journal_mode=DELETE",
          "CREATE TABLE sales(id INTEGER PRIMARY KEY AUTOINCREMENT, grp INTEGER, amount INTEGER, "
          "name TEXT)",
          "CREATE INDEX sales_amount ON sales(amount)", "BEGIN"})
      Execute(sql);
    sqlite3_stmt* insert = Prepare("INSERT INTO sales(grp, amount, name) VALUES(?, ?, ?)");
    for (int32_t i = 0; i < RecordCount(); ++i) {
      const TBenchRecord item = MakeRecord(i);
      sqlite3_bind_int(insert, 1, item.Count % GROUP_COUNT);
      sqlite3_bind_int(insert, 2, item.Count);
      // SQLITE_STATIC spares a copy: item lives until the step that reads its Name is done, and
      // the next row binds its own before stepping again.
      sqlite3_bind_text(insert, 3, item.Name, -1, SQLITE_STATIC);
      if (sqlite3_step(insert) != SQLITE_DONE) throw std::runtime_error("SQLite cannot insert");
      sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    Execute("CREATE TABLE branch(id INTEGER PRIMARY KEY, region INTEGER, label TEXT)");
    insert = Prepare("INSERT INTO branch(id, region, label) VALUES(?, ?, ?)");
    for (int32_t i = 0; i < BRANCH_COUNT; ++i) {
      sqlite3_bind_int(insert, 1, i);
      sqlite3_bind_int(insert, 2, i % REGION_COUNT);
      const TBenchRecord item = MakeRecord(i);
      sqlite3_bind_text(insert, 3, item.Name, -1, SQLITE_TRANSIENT);
      if (sqlite3_step(insert) != SQLITE_DONE) throw std::runtime_error("SQLite cannot insert");
      sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    Execute("CREATE TABLE branchcopy(id INTEGER, region INTEGER, label TEXT)");
    Execute("COMMIT");
    // Gathers statistics on the tables and indexes for SQLite's planner. It comes after the load,
    // so that it sees the rows, and before the SELECTs are prepared, so that their plans can use
    // it.
    Execute("ANALYZE");
    for (const TSelectCase& item : SelectCases())
      FStatements.push_back(Prepare(item.SQLite.empty() ? item.Norvik : item.SQLite));
  }
  ~TSQLiteSelectTarget() override {
    for (sqlite3_stmt* statement : FStatements) sqlite3_finalize(statement);
    sqlite3_close(FDatabase);
    std::filesystem::remove_all(FDirectory);
  }

  std::string Name() const override { return "sqlite"; }

  int32_t Write(const std::string& Sql, bool, bool InTransaction) override {
    if (InTransaction) Execute("BEGIN");
    Execute(Sql.c_str());
    const int32_t changed = sqlite3_changes(FDatabase);
    if (InTransaction) Execute("COMMIT");
    return changed;
  }

  uint64_t Select(size_t Case, int32_t& Rows) override {
    sqlite3_stmt* statement = FStatements[Case];
    uint64_t digest = 0;
    Rows = 0;
    while (sqlite3_step(statement) == SQLITE_ROW) {
      ++Rows;
      for (int i = 0; i < sqlite3_column_count(statement); ++i) {
        // The type is asked for each value, since a column in SQLite can hold values of different
        // types; a null or a floating-point value adds nothing, as in the other target.
        if (sqlite3_column_type(statement, i) == SQLITE_INTEGER)
          digest += static_cast<uint64_t>(sqlite3_column_int64(statement, i));
        if (sqlite3_column_type(statement, i) == SQLITE_TEXT)
          digest += sqlite3_column_text(statement, i)[0];
      }
    }
    sqlite3_reset(statement);
    return digest;
  }

 private:
  // The exception reaches the catch in the benchmark's lambda, which marks that benchmark as
  // failed and lets the others run.
  void Execute(const char* Sql) {
    if (sqlite3_exec(FDatabase, Sql, nullptr, nullptr, nullptr) != SQLITE_OK)
      throw std::runtime_error(std::string("SQLite cannot run ") + Sql);
  }
  sqlite3_stmt* Prepare(const std::string& Sql) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(FDatabase, Sql.c_str(), -1, &statement, nullptr) != SQLITE_OK)
      throw std::runtime_error("SQLite cannot prepare " + Sql);
    return statement;
  }

  std::string FDirectory;
  sqlite3* FDatabase = nullptr;
  std::vector<sqlite3_stmt*> FStatements;
};

}  // namespace

// Registers two benchmarks per case, this engine's first, in the order of the lists. The lambdas
// run after this function has returned: they hold the reporter by reference, so it has to outlive
// the run, and they reach the targets and cases in static storage.
void RegisterSelectBenchmarks(TRatioReporter& reporter, const TWorkloadFlags& flags) {
  // Made when the first of their benchmarks runs, so that a filtered run loads nothing else.
  static std::vector<std::unique_ptr<TSelectTarget>> targets(2);
  const std::vector<std::string> names = {"norvik", "sqlite"};
  const auto target = [](size_t which) -> TSelectTarget& {
    // If a constructor throws, the slot stays empty and the next benchmark on that database tries
    // again.
    if (!targets[which]) {
      if (which == 0)
        targets[which] = std::make_unique<TNorvikSelectTarget>();
      else
        targets[which] = std::make_unique<TSQLiteSelectTarget>();
    }
    return *targets[which];
  };
  for (size_t item = 0; item < SelectCases().size(); ++item) {
    const TSelectCase& select = SelectCases()[item];
    reporter.SetUnit(select.Name, {"statement", 1});
    for (size_t which = 0; which < names.size(); ++which) {
      const std::string database = names[which];
      benchmark::RegisterBenchmark(
          (select.Name + "/" + database).c_str(),
          [item, which, database, &reporter, target](benchmark::State& state) {
            try {
              // Fetched before the state loop, so that making and loading the target is not timed.
              TSelectTarget& subject = target(which);
              uint64_t digest = 0;
              int64_t rows = 0;
              for (auto _ : state) {
                int32_t read = 0;
                // Summed over the iterations, so the digests of the two databases can be compared
                // only when both ran the same number of them, which the fixed Iterations below
                // sees to.
                digest += subject.Select(item, read);
                rows += read;
              }
              state.SetItemsProcessed(rows);
              reporter.NoteDigest(SelectCases()[item].Name, database, digest);
            } catch (const std::exception& e) {
              state.SkipWithError(e.what());
            }
          })
          ->Iterations(CappedIterations(select.Iterations, flags))
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime();
    }
  }
  if (!WRITES_AVAILABLE) return;
  // After the SELECTs, whose rows they change.
  for (const TWriteCase& write : WriteCases()) {
    // The table then shows the time per record: a statement of 10,000 records that takes 50 ms is
    // listed as 5.000 us.
    reporter.SetUnit(write.Name, {"record", static_cast<double>(write.Records)});
    for (size_t which = 0; which < names.size(); ++which) {
      const std::string database = names[which];
      // Counted across repetitions, so that a repeated DELETE still finds records to delete.
      auto iteration = std::make_shared<int64_t>(0);
      // Each pair of case and database has a counter of its own that starts at 0, so both
      // databases get the same texts in the same order.
      benchmark::RegisterBenchmark(
          (write.Name + "/" + database).c_str(),
          [&write, which, database, &reporter, target, iteration](benchmark::State& state) {
            try {
              TSelectTarget& subject = target(which);
              uint64_t changed = 0;
              for (auto _ : state)
                changed += subject.Write(write.Text((*iteration)++), write.KeepTablesOpen,
                                         write.InTransaction);
              state.SetItemsProcessed(static_cast<int64_t>(changed));
              // For writes the count of changed records takes the digest's place: a statement that
              // finds more records on one database than on the other shows up as a mismatch.
              reporter.NoteDigest(write.Name, database, changed);
            } catch (const std::exception& e) {
              state.SkipWithError(e.what());
            }
          })
          ->Iterations(CappedIterations(write.Iterations, flags))
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime();
    }
  }
}

}  // namespace norvik::bench

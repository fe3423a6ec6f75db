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
  };
  return cases;
}

class TSelectTarget {
 public:
  virtual ~TSelectTarget() = default;
  virtual std::string Name() const = 0;
  // Runs the statement of a case and reads its rows; the digest of the rows.
  virtual uint64_t Select(size_t Case, int32_t& Rows) = 0;
};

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
    FStatements.clear();
    DataEngine().CloseDataSession(FSession);
    std::filesystem::remove_all(FDirectory);
  }

  std::string Name() const override { return "norvik"; }

  uint64_t Select(size_t Case, int32_t& Rows) override {
    TDataCursor* result = nullptr;
    std::string plan;
    FStatements[Case]->ExecuteStatement(result, nullptr, false, plan, false, false, false);
    uint64_t digest = 0;
    Rows = 0;
    std::vector<uint8_t> record(result->FRecordSize);
    result->SetToBegin();
    while (result->GetNextRecord(record.data()) == 0) {
      ++Rows;
      for (uint16_t position = 1; position <= result->FFieldCount; ++position) {
        const TFieldDefinition& field = *result->GetFieldDefinition(position);
        if (field.Hidden) continue;
        uint8_t value[520] = {};
        bool blank = true;
        result->GetField(position, record.data(), value, blank);
        if (blank) continue;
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
  void Load() {
    TTableStructure structure;
    structure.FieldDefinitions = {Field(1, "Id", TYPE_INT32, 0, SUBTYPE_AUTOINC),
                                  Field(2, "Grp", TYPE_INT32, 0), Field(3, "Amount", TYPE_INT32, 0),
                                  Field(4, "Name", TYPE_ZSTRING, NAME_LENGTH)};
    structure.IndexDefinitions[0].KeyFields[0] = 1;
    structure.NumberOfIndexes = 1;
    structure.IndexDefinitions[1].IndexName = "ByAmount";
    structure.IndexDefinitions[1].KeyFields[0] = 3;
    {
      TDataCursor creator(FDatabase);
      creator.SetTableName("Sales");
      creator.FExclusive = true;
      creator.CreateTable(structure, true, false);
    }
    TDataCursor cursor(FDatabase);
    cursor.SetTableName("Sales");
    cursor.OpenCursor();
    std::vector<uint8_t> record(cursor.FRecordSize);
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
  }

  std::string FDirectory;
  TDataSession* FSession = nullptr;
  TDataDirectory* FDatabase = nullptr;
  std::vector<std::unique_ptr<TQueryStatement>> FStatements;
};

class TSQLiteSelectTarget : public TSelectTarget {
 public:
  TSQLiteSelectTarget() : FDirectory(MakeBenchDirectory("sqlite-select-")) {
    if (sqlite3_open((FDirectory + "/sales.db").c_str(), &FDatabase) != SQLITE_OK)
      throw std::runtime_error("SQLite cannot open its database");
    for (const char* sql :
         {"PRAGMA synchronous=OFF", "PRAGMA journal_mode=MEMORY",
          "CREATE TABLE sales(id INTEGER PRIMARY KEY AUTOINCREMENT, grp INTEGER, amount INTEGER, "
          "name TEXT)",
          "CREATE INDEX sales_amount ON sales(amount)", "BEGIN"})
      Execute(sql);
    sqlite3_stmt* insert = Prepare("INSERT INTO sales(grp, amount, name) VALUES(?, ?, ?)");
    for (int32_t i = 0; i < RecordCount(); ++i) {
      const TBenchRecord item = MakeRecord(i);
      sqlite3_bind_int(insert, 1, item.Count % GROUP_COUNT);
      sqlite3_bind_int(insert, 2, item.Count);
      sqlite3_bind_text(insert, 3, item.Name, -1, SQLITE_STATIC);
      if (sqlite3_step(insert) != SQLITE_DONE) throw std::runtime_error("SQLite cannot insert");
      sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    Execute("COMMIT");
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

  uint64_t Select(size_t Case, int32_t& Rows) override {
    sqlite3_stmt* statement = FStatements[Case];
    uint64_t digest = 0;
    Rows = 0;
    while (sqlite3_step(statement) == SQLITE_ROW) {
      ++Rows;
      for (int i = 0; i < sqlite3_column_count(statement); ++i) {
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

void RegisterSelectBenchmarks(TRatioReporter& reporter) {
  // Made when the first of their benchmarks runs, so that a filtered run loads nothing else.
  static std::vector<std::unique_ptr<TSelectTarget>> targets(2);
  const std::vector<std::string> names = {"norvik", "sqlite"};
  for (size_t item = 0; item < SelectCases().size(); ++item) {
    const TSelectCase& select = SelectCases()[item];
    reporter.SetUnit(select.Name, {"statement", 1});
    for (size_t which = 0; which < names.size(); ++which) {
      const std::string database = names[which];
      benchmark::RegisterBenchmark((select.Name + "/" + database).c_str(),
                                   [item, which, database, &reporter](benchmark::State& state) {
                                     try {
                                       if (!targets[which]) {
                                         if (which == 0)
                                           targets[which] = std::make_unique<TNorvikSelectTarget>();
                                         else
                                           targets[which] = std::make_unique<TSQLiteSelectTarget>();
                                       }
                                       uint64_t digest = 0;
                                       int64_t rows = 0;
                                       for (auto _ : state) {
                                         int32_t read = 0;
                                         digest += targets[which]->Select(item, read);
                                         rows += read;
                                       }
                                       state.SetItemsProcessed(rows);
                                       reporter.NoteDigest(SelectCases()[item].Name, database,
                                                           digest);
                                     } catch (const std::exception& e) {
                                       state.SkipWithError(e.what());
                                     }
                                   })
          ->Iterations(select.Iterations)
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime();
    }
  }
}

}  // namespace norvik::bench

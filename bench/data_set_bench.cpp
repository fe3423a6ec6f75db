/*
 * Times a full walk over one table, reading Id, Count and Name, through the engine's cursor,
 * through its dataset and through SQLite. Register wraps a walk in a benchmark that loads the
 * database on first use, repeats the walk, checks the record count and hands the digest to the
 * reporter. TEngineWalk and TSQLiteWalk fill their tables from the same MakeRecord values, so
 * their digests can be compared. TWalkSubjects holds one of each across the benchmarks, and the
 * registration marked last frees it.
 */
#include "bench/data_set_bench.h"

#include <sqlite3.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include "bench/bench_target.h"
#include "bench/bench_workload.h"
#include "bench/norvik_target.h"
#include "engine/components/norvik_data_set.h"
#include "engine/cursor/data_cursor.h"
#include "engine/library/native_types.h"
#include "engine/library/stored_bytes.h"
#include "engine/storage/data_directory.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/data_session.h"
#include "engine/storage/engine_instance.h"

namespace norvik::bench {

namespace {

constexpr char TABLE_NAME[] = "Walked";
constexpr uint16_t FIELD_ID = 1;
constexpr uint16_t FIELD_COUNT = 2;
constexpr uint16_t FIELD_NAME = 3;
constexpr uint16_t FIELD_NOTE = 4;
// Fixed rather than left to the benchmark library: digests are summed over the walks, so the sums
// compare only when both databases make equally many.
constexpr benchmark::IterationCount WALKS = 10;

std::string Operation(const char* way) {
  return "Walk " + std::to_string(RecordCount()) + " records, 3 fields, " + way;
}

void CopyName(const char* from, TBenchRecord& record) {
  // strncpy adds no terminator to a name of 16 or more characters, hence the zero after it.
  std::strncpy(record.Name, from, NAME_LENGTH);
  record.Name[NAME_LENGTH] = 0;
}

// The engine's dataset over a cursor of the walked table, as a table component would open it.
class TWalkedDataSet : public TNORVIKDataSet {
 public:
  explicit TWalkedDataSet(TDataDirectory* directory) : FDirectory(directory) {}
  ~TWalkedDataSet() override {
    // Closing happens here, while this class's overrides are still in force; in the base
    // destructor they no longer are.
    Destroying();
    Close();
  }

 protected:
  TDataCursor* CreateHandle() override {
    // The cursor is owned here until it is open, so a throw frees it; after the release this
    // method no longer owns it.
    auto cursor = std::make_unique<TDataCursor>(FDirectory);
    cursor->SetTableName(TABLE_NAME);
    cursor->OpenCursor();
    return cursor.release();
  }

 private:
  TDataDirectory* FDirectory;
};

// The table on this engine, with a cursor and a dataset open on it.
class TEngineWalk {
 public:
  TEngineWalk() : FPath(MakeBenchDirectory("norvik-walk-")) {
    if (!DataEngine().FInitialized) DataEngine().Initialize(std::string(DEFAULT_LOCK_FILE_NAME));
    FSession = DataEngine().StartDataSession();
    FDirectory = FSession->OpenDataDirectory("Walk", FPath + "/", false, false, false);
    // Loading comes before the long-lived cursor opens, because the table is created under
    // exclusive access.
    Load();
    FCursor = std::make_unique<TDataCursor>(FDirectory);
    FCursor->SetTableName(TABLE_NAME);
    FCursor->OpenCursor();
    FRecord.assign(FCursor->RecordSize(), 0);
    FDataSet = std::make_unique<TWalkedDataSet>(FDirectory);
    FDataSet->Open();
  }
  ~TEngineWalk() {
    // Reverse of the order of construction: the dataset and cursor work on the session's
    // directory, and the files are removed after the session is closed.
    FDataSet.reset();
    FCursor.reset();
    DataEngine().CloseDataSession(FSession);
    std::filesystem::remove_all(FPath);
  }

  // Not inlined, so that the profile mode can collect inside one walk.
  [[gnu::noinline]] uint64_t WalkCursor(int32_t& records) {
    TDataCursor& cursor = *FCursor;
    uint8_t* buffer = FRecord.data();
    // The previous walk left the cursor at the end, so without this a second walk would find no
    // records.
    cursor.SetToBegin();
    return DigestRecords(
        [&](TBenchRecord& record) {
          // Any nonzero result ends the walk, a failure included; Register's record count then
          // shows the shortfall.
          if (cursor.GetNextRecord(buffer) != 0) return false;
          uint8_t bytes[4];
          bool blank = false;
          cursor.GetField(FIELD_ID, buffer, bytes, blank);
          record.Id = blank ? 0 : GetInt32(bytes);
          cursor.GetField(FIELD_COUNT, buffer, bytes, blank);
          record.Count = blank ? 0 : GetInt32(bytes);
          cursor.GetField(FIELD_NAME, buffer, reinterpret_cast<uint8_t*>(record.Name), blank);
          // DigestRecords reuses one record, so a blank name must clear the one before it.
          if (blank) record.Name[0] = 0;
          return true;
        },
        records);
  }

  [[gnu::noinline]] uint64_t WalkDataSet(int32_t& records) {
    TDataSet& dataSet = *FDataSet;
    // The fields are looked up once per walk, so name lookups are not charged to each record.
    TField* id = dataSet.FieldByName("Id");
    TField* count = dataSet.FieldByName("Count");
    TField* name = dataSet.FieldByName("Name");
    dataSet.First();
    return DigestRecords(
        [&](TBenchRecord& record) {
          // First already stands on the first record, so here the end is tested before reading and
          // Next comes after, the reverse of the cursor walk.
          if (dataSet.GetEOF()) return false;
          record.Id = id->AsInteger();
          record.Count = count->AsInteger();
          CopyName(name->AsString().c_str(), record);
          dataSet.Next();
          return true;
        },
        records);
  }

 private:
  void Load() {
    {
      // The scope ends the exclusive creator before the second cursor below opens the same table.
      TDataCursor creator(FDirectory);
      creator.SetTableName(TABLE_NAME);
      creator.SetExclusive(true);
      TTableStructure structure = ItemsStructure();
      creator.CreateTable(structure, true, false);
    }
    TDataCursor cursor(FDirectory);
    cursor.SetTableName(TABLE_NAME);
    cursor.OpenCursor();
    std::vector<uint8_t> buffer(cursor.RecordSize(), 0);
    FDirectory->StartTransaction(false, {});
    for (int32_t i = 0; i < RecordCount(); ++i) {
      const TBenchRecord record = MakeRecord(i);
      // The buffer is reused, so each record is initialised again; Id is not put, as the table
      // assigns it.
      cursor.InitRecord(buffer.data());
      uint8_t bytes[4];
      PutInt32(bytes, record.Count);
      cursor.PutField(FIELD_COUNT, buffer.data(), bytes);
      cursor.PutField(FIELD_NAME, buffer.data(), reinterpret_cast<const uint8_t*>(record.Name));
      cursor.PutField(FIELD_NOTE, buffer.data(), reinterpret_cast<const uint8_t*>(record.Note));
      cursor.AppendRecord(buffer.data(), true);
    }
    FDirectory->CommitTransaction(false, true, false);
  }

  std::string FPath;
  TDataSession* FSession = nullptr;
  TDataDirectory* FDirectory = nullptr;
  std::unique_ptr<TDataCursor> FCursor;
  std::unique_ptr<TWalkedDataSet> FDataSet;
  std::vector<uint8_t> FRecord;
};

// The same records in SQLite, walked by one prepared statement.
class TSQLiteWalk {
 public:
  TSQLiteWalk() : FPath(MakeBenchDirectory("sqlite-walk-")) {
    if (sqlite3_open((FPath + "/walk.db").c_str(), &FDatabase) != SQLITE_OK) Fail("open");
    Execute("PRAGMA synchronous=OFF");
    Execute("PRAGMA journal_mode=DELETE");
    Execute(
        "CREATE TABLE items(id INTEGER PRIMARY KEY AUTOINCREMENT, count INTEGER, name TEXT, "
        "note TEXT)");
    Load();
    Prepare("SELECT id, count, name FROM items ORDER BY id", &FWalk);
  }
  ~TSQLiteWalk() {
    // sqlite3_close refuses while a statement is still open, so the finalize comes first; on null
    // it does nothing.
    sqlite3_finalize(FWalk);
    sqlite3_close(FDatabase);
    std::filesystem::remove_all(FPath);
  }

  uint64_t Walk(int32_t& records) {
    // Note is left unread in all three walks, so its byte in the digest stays 0. Record 0 gives 1
    // * 31 + 0 + 110 for the "n" + 0, which is 141.
    return DigestRecords(
        [&](TBenchRecord& record) {
          const int step = sqlite3_step(FWalk);
          if (step != SQLITE_ROW) {
            // Resetting rewinds the statement for the next walk and ends its read, after a failure
            // too.
            sqlite3_reset(FWalk);
            if (step != SQLITE_DONE) Fail("step");
            return false;
          }
          record.Id = sqlite3_column_int(FWalk, 0);
          record.Count = sqlite3_column_int(FWalk, 1);
          const unsigned char* name = sqlite3_column_text(FWalk, 2);
          // SQLite's text pointer lasts at most until the next step, and is null for a NULL
          // column, so the name is copied at once.
          CopyName(name ? reinterpret_cast<const char*>(name) : "", record);
          return true;
        },
        records);
  }

 private:
  [[noreturn]] void Fail(const char* what) const {
    throw std::runtime_error(std::string("SQLite ") + what + ": " + sqlite3_errmsg(FDatabase));
  }
  void Execute(const char* sql) {
    if (sqlite3_exec(FDatabase, sql, nullptr, nullptr, nullptr) != SQLITE_OK) Fail(sql);
  }
  void Prepare(const char* sql, sqlite3_stmt** statement) {
    if (sqlite3_prepare_v3(FDatabase, sql, -1, SQLITE_PREPARE_PERSISTENT, statement, nullptr) !=
        SQLITE_OK) {
      Fail(sql);
    }
  }
  void Load() {
    sqlite3_stmt* insert = nullptr;
    Prepare("INSERT INTO items(count, name, note) VALUES(?, ?, ?)", &insert);
    Execute("BEGIN");
    for (int32_t i = 0; i < RecordCount(); ++i) {
      const TBenchRecord record = MakeRecord(i);
      sqlite3_bind_int(insert, 1, record.Count);
      // SQLITE_STATIC makes SQLite keep the pointer rather than a copy, so record must stay alive
      // until the step below has run.
      sqlite3_bind_text(insert, 2, record.Name, -1, SQLITE_STATIC);
      sqlite3_bind_text(insert, 3, record.Note, -1, SQLITE_STATIC);
      const int step = sqlite3_step(insert);
      sqlite3_reset(insert);
      if (step != SQLITE_DONE) {
        sqlite3_finalize(insert);
        Fail("insert");
      }
    }
    sqlite3_finalize(insert);
    Execute("COMMIT");
  }

  std::string FPath;
  sqlite3* FDatabase = nullptr;
  sqlite3_stmt* FWalk = nullptr;
};

// Both databases, loaded before their first walk (outside the timing) and freed after their
// last one, so that they go before the engine does.
struct TWalkSubjects {
  std::unique_ptr<TEngineWalk> Engine;
  std::unique_ptr<TSQLiteWalk> SQLite;
  TEngineWalk& GetEngine() {
    if (!Engine) Engine = std::make_unique<TEngineWalk>();
    return *Engine;
  }
  TSQLiteWalk& GetSQLite() {
    if (!SQLite) SQLite = std::make_unique<TSQLiteWalk>();
    return *SQLite;
  }
  void Load(bool engine) {
    if (engine) {
      GetEngine();
    } else {
      GetSQLite();
    }
  }
  void Free(bool engine) {
    if (engine) {
      Engine.reset();
    } else {
      SQLite.reset();
    }
  }
};

using TWalk = std::function<uint64_t(TWalkSubjects&, int32_t& records)>;

// Last: the database's last walk, after which it is freed.
void Register(TRatioReporter& reporter, TWalkSubjects& subjects, const std::string& operation,
              const std::string& database, bool last, TWalk walk) {
  const bool engine = database == "norvik";
  benchmark::RegisterBenchmark((operation + "/" + database).c_str(),
                               [operation, database, engine, last, walk = std::move(walk),
                                &subjects, &reporter](benchmark::State& state) {
                                 try {
                                   subjects.Load(engine);
                                   uint64_t digest = 0;
                                   int64_t records = 0;
                                   for (auto _ : state) {
                                     int32_t read = 0;
                                     digest += walk(subjects, read);
                                     records += read;
                                   }
                                   // With 100000 records, ten walks must total 1000000; one that
                                   // ended early fails the benchmark.
                                   if (records != state.iterations() * RecordCount()) {
                                     state.SkipWithError("a walk missed records");
                                   }
                                   state.SetItemsProcessed(records);
                                   reporter.NoteDigest(operation, database, digest);
                                 } catch (const std::exception& e) {
                                   // An exception becomes this benchmark's error, and the
                                   // remaining ones can still run.
                                   state.SkipWithError(e.what());
                                 }
                                 // Outside the try block, so the database is freed after a failure
                                 // as well.
                                 if (last) subjects.Free(engine);
                               })
      ->Iterations(WALKS)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
}

}  // namespace

void RegisterDataSetBenchmarks(TRatioReporter& reporter) {
  // Static because the registered benchmarks run after this function returns and hold a reference
  // to it; the reporter must live as long.
  static TWalkSubjects subjects;
  const TWalk sqlite = [](TWalkSubjects& s, int32_t& records) {
    return s.GetSQLite().Walk(records);
  };
  const std::string cursor = Operation("cursor");
  const std::string dataSet = Operation("dataset");
  for (const std::string& operation : {cursor, dataSet}) {
    reporter.SetUnit(operation, {"walk", 1});
  }
  Register(reporter, subjects, cursor, "norvik", false,
           [](TWalkSubjects& s, int32_t& records) { return s.GetEngine().WalkCursor(records); });
  Register(reporter, subjects, cursor, "sqlite", false, sqlite);
  // Dataset walks are registered second and marked last: the cursor walks before them still need
  // the databases.
  Register(reporter, subjects, dataSet, "norvik", true,
           [](TWalkSubjects& s, int32_t& records) { return s.GetEngine().WalkDataSet(records); });
  Register(reporter, subjects, dataSet, "sqlite", true, sqlite);
  reporter.SetBaseline(dataSet, cursor);
}

}  // namespace norvik::bench

// The workload on SQLite: the table items in a database file of its own, with
// journal_mode=DELETE and synchronous=OFF (safe against a killed process and no forced writes,
// as this engine's journaled, unforced flushes), or synchronous=FULL against this engine's
// forced flushes; every statement prepared once and reset after each use. A database that
// several processes share is in WAL mode instead, each process with a connection of its own
// that waits for the others' locks up to SHARED_BUSY_TIMEOUT.
#pragma once

#include <string>

#include "bench/bench_target.h"

struct sqlite3;
struct sqlite3_stmt;

namespace norvik::bench {

class TSQLiteTarget : public TBenchTarget {
 public:
  // Milliseconds a connection to a shared database waits for a lock before SQLITE_BUSY.
  static constexpr int SHARED_BUSY_TIMEOUT = 5000;

  // With Full every commit is forced to the device (synchronous=FULL).
  explicit TSQLiteTarget(bool full = false);
  // On the database file items.db in Directory, which several processes share (each with a
  // target of its own) and which outlives the target.
  explicit TSQLiteTarget(const std::string& sharedDirectory);
  ~TSQLiteTarget() override;

  std::string Name() const override { return "sqlite"; }
  void CreateTable() override;
  void OpenTable() override;
  void BeginTransaction() override;
  void CommitTransaction() override;
  void Insert(const TBenchRecord& record) override;
  bool FindById(int32_t id, TBenchRecord& record) override;
  bool FindByName(const std::string& name, TBenchRecord& record) override;
  uint64_t ScanCountRange(int32_t low, int32_t high, int32_t& records) override;
  uint64_t ScanAll(int32_t& records) override;
  bool UpdateCount(int32_t id, int32_t count) override;
  bool DeleteById(int32_t id) override;
  void Optimize() override;
  bool Verify() override;
  void RebuildIndexes() override;
  void AddNoteIndex() override;
  void DropNoteIndex() override;

 private:
  // One prepared statement, finalised with its owner.
  class TStatement {
   public:
    TStatement() = default;
    ~TStatement();
    TStatement(const TStatement&) = delete;
    TStatement& operator=(const TStatement&) = delete;
    void Prepare(sqlite3* db, const char* sql);
    void Finalize();
    sqlite3_stmt* operator*() const { return FStatement; }

   private:
    sqlite3_stmt* FStatement = nullptr;
  };

  // Opens the connection; with Create makes the table and its indexes first.
  void Open(bool create);
  void Close();
  void Execute(const char* sql);
  // Runs a statement that returns no rows, then resets it.
  void Run(TStatement& statement);
  // Steps to the next row and reads it; false at the end (the statement is then reset).
  bool ReadRow(TStatement& statement, TBenchRecord& record);
  // Reads the first row, if any, and resets the statement.
  bool ReadOneRow(TStatement& statement, TBenchRecord& record);
  [[noreturn]] void Fail(const char* what) const;

  std::string FDirectory;
  std::string FFileName;
  bool FShared = false;
  bool FFull = false;
  sqlite3* FDatabase = nullptr;
  TStatement FBegin, FCommit, FInsert, FById, FByName, FRange, FAll, FUpdate, FDelete;
};

}  // namespace norvik::bench

// A database under benchmark: the one table of the workload (bench_workload.h) and the
// operations the benchmark times on it. Each implementation keeps its files in a fresh
// temporary directory of its own, removed when it is destroyed, and prepares whatever it
// reuses (cursors, statements) outside the timed calls.
//
// Writes outside BeginTransaction/CommitTransaction are one write each, as the database's
// autocommit makes them; neither side forces its writes to the device.
#pragma once

#include <cstdint>
#include <string>

#include "bench/bench_workload.h"

namespace norvik::bench {

class TBenchTarget {
 public:
  virtual ~TBenchTarget() = default;

  // The name in benchmark names and the ratio table.
  virtual std::string Name() const = 0;

  // Drops the table, if any, and creates it empty with its three indexes.
  virtual void CreateTable() = 0;
  // Opens the table that another process's CreateTable made in the shared database (a target
  // made on a shared directory).
  virtual void OpenTable() = 0;
  virtual void BeginTransaction() = 0;
  virtual void CommitTransaction() = 0;

  // Inserts a record; the table gives it its Id.
  virtual void Insert(const TBenchRecord& record) = 0;
  // Point lookups through the primary and the Name index; false when no record has the key.
  virtual bool FindById(int32_t id, TBenchRecord& record) = 0;
  virtual bool FindByName(const std::string& name, TBenchRecord& record) = 0;
  // Reads the records whose Count lies in [Low, High] in Count order; returns the digest of
  // the records read (bench_workload.h).
  virtual uint64_t ScanCountRange(int32_t low, int32_t high, int32_t& records) = 0;
  // Reads every record in Id order.
  virtual uint64_t ScanAll(int32_t& records) = 0;
  // Sets the Count of the record with this Id; deletes it. False when no record has the Id.
  virtual bool UpdateCount(int32_t id, int32_t count) = 0;
  virtual bool DeleteById(int32_t id) = 0;
  // Rewrites the table without free space (this engine's optimise, SQLite's VACUUM).
  virtual void Optimize() = 0;
  // Checks the whole table and its indexes without changing them (this engine's verify,
  // SQLite's PRAGMA integrity_check); false when the check found anything wrong.
  virtual bool Verify() = 0;
  // Builds every index of the table again from its records: this engine's repair with a forced
  // index rebuild (which checks every record as well), SQLite's REINDEX.
  virtual void RebuildIndexes() = 0;
  // Adds the index ByNote on Note over the records there are; DropNoteIndex removes it.
  virtual void AddNoteIndex() = 0;
  virtual void DropNoteIndex() = 0;
};

// A fresh directory for one database's files: "<private temp>/<prefix>XXXXXX" made with
// mkdtemp. Raises std::runtime_error when it cannot be made.
std::string MakeBenchDirectory(const std::string& prefix);

}  // namespace norvik::bench

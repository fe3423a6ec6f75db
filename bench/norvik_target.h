// The workload on this engine: the table Items in a database directory of its own, in a
// session of its own, opened shared (not exclusive) as several users of a database would open
// it. Lookups, ranges and scans each have a cursor whose active index suits them, so no
// timed call switches indexes; writes go through the primary-index cursor.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_target.h"
#include "engine/cursor/table_structure.h"

namespace norvik {
class TDataCursor;
class TDataDirectory;
class TDataSession;
}  // namespace norvik

namespace norvik::bench {

// A field of a benchmark table.
TFieldDefinition Field(uint16_t number, const std::string& name, uint8_t type, uint16_t length,
                       uint8_t subType = 0);
// Items: Id (autoincrement, primary index), Count (index ByCount), Name (index ByName), Note.
TTableStructure ItemsStructure();

// The block caches of this engine's side, matched to SQLite's page cache: SQLite keeps its
// default cache_size of -2000, 2,000 KiB per connection for the pages of every table and index
// together. This engine's caches belong to each open table (its data, index and BLOB file), so
// one table gets at most a third of that: data 128 KiB, indexes 512 KiB, BLOBs 16 KiB (656
// KiB), and the three tables of the SELECT benchmark, the most that one target opens, take
// 1,968 KiB at most. (The engine's defaults, unchanged, are 32 + 64 + 32 = 128 KiB per table.)
// The data cache is no larger because a larger one costs a walk of the whole table more: each
// read ahead caches a quarter of the cache's records (a 512 KiB cache made SELECT DISTINCT of
// all rows 1.7 times slower), while 128 KiB (about 900 records of the SELECT tables) already
// holds the 510 records that SELECT ... ORDER BY Amount DESC TOP 10 walks.
// Sets the engine object's limits; call it before anything initialises the engine. With
// NORVIK_BENCH_DEFAULT_CACHES set it leaves the engine's defaults (to compare the two).
inline constexpr int32_t MATCHED_DATA_CACHE_BYTES = 128 * 1024;
inline constexpr int32_t MATCHED_INDEX_CACHE_BYTES = 512 * 1024;
inline constexpr int32_t MATCHED_BLOB_CACHE_BYTES = 16 * 1024;
void UseMatchedCacheBudget();

class TNorvikTarget : public TBenchTarget {
 public:
  // With ForceFlush the session forces every flush to the device.
  explicit TNorvikTarget(bool forceFlush = false);
  // On the database in Directory, which several processes share (each with a target of its
  // own) and which outlives the target.
  explicit TNorvikTarget(std::string sharedDirectory);
  ~TNorvikTarget() override;

  // Record and table locks held by another process are waited for up to Milliseconds (the
  // session's retries at its wait).
  void SetLockPatience(uint32_t milliseconds);

  std::string Name() const override { return "norvik"; }
  void CreateTable() override;
  void OpenTable() override;
  void BeginTransaction() override;
  void CommitTransaction() override;
  void RollbackTransaction();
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
  std::unique_ptr<TDataCursor> OpenCursor(const std::string& indexName);
  void CloseCursors();
  void OpenCursors();
  // Closes the cursors, runs Work on an exclusive cursor of the table and opens them again.
  void WithExclusiveCursor(const std::function<void(TDataCursor&)>& work);
  // Puts the cursor on the record whose key fields the key record holds; the record is read
  // into FRecord.
  bool Find(TDataCursor& cursor);
  void ReadRecord(TDataCursor& cursor, const uint8_t* buffer, TBenchRecord& record) const;
  // Reads the cursor's record set from its beginning to its end (bench_workload.h's digest).
  uint64_t ReadToEnd(TDataCursor& cursor, int32_t& records);

  void OpenDatabase();

  std::string FDirectory;
  bool FOwnsDirectory = true;
  bool FForceFlush = false;
  TDataSession* FSession = nullptr;
  TDataDirectory* FDatabase = nullptr;
  std::unique_ptr<TDataCursor> FById;
  std::unique_ptr<TDataCursor> FByName;
  std::unique_ptr<TDataCursor> FByCount;
  // Record buffers: keys of searches and ranges, and the record read or written.
  std::vector<uint8_t> FKey;
  std::vector<uint8_t> FHighKey;
  std::vector<uint8_t> FRecord;
};

}  // namespace norvik::bench

// The table benchmark: the same workload (bench_workload.h) on this engine and on SQLite in
// one run, each operation timed on both, then a table of the ratios (ratio_reporter.h).
//
// Every operation runs a fixed number of iterations, so both databases do exactly the same
// work and their reads can be compared. Lookups, scans, updates and deletes run on a table
// holding the workload's records, loaded outside the timing; updates and deletes change it,
// so the next operation that needs the records loads them again.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "bench/bench_target.h"
#include "bench/bench_workload.h"
#include "bench/data_set_bench.h"
#include "bench/filter_bench.h"
#include "bench/multi_process_bench.h"
#include "bench/norvik_target.h"
#include "bench/ratio_reporter.h"
#include "bench/select_bench.h"
#include "bench/sqlite_target.h"
#include "bench/transaction_memory.h"
#include "bench/writer_latency.h"

namespace norvik::bench {
namespace {

// A database under benchmark and whether its table holds exactly the workload's records.
struct TSubject {
  std::unique_ptr<TBenchTarget> Target;
  bool Loaded = false;

  // Inserts the workload's records in one transaction into the (empty) table.
  void InsertAll() {
    Target->BeginTransaction();
    for (int32_t i = 0; i < RecordCount(); ++i) Target->Insert(MakeRecord(i));
    Target->CommitTransaction();
  }
  void Load() {
    Target->CreateTable();
    InsertAll();
    Loaded = true;
  }
  void EnsureLoaded() {
    if (!Loaded) Load();
  }
};

// One operation: its name, how long a run is, what one unit of its work is, and its body,
// which returns the digest of what it read.
struct TOperation {
  std::string Name;
  benchmark::IterationCount Iterations;
  benchmark::TimeUnit TimeUnit;
  TRatioReporter::TUnit Unit;
  std::function<uint64_t(benchmark::State&, TSubject&)> Body;
};

// Lookups take each key of their sequence (RecordCount() long) once.
constexpr benchmark::IterationCount RANGE_SCANS = 10000;
constexpr benchmark::IterationCount FULL_SCANS = 10;
// Updates and deletes touch each record at most once.
constexpr benchmark::IterationCount MAX_WRITES = 10000;
// Writes forced to the device each wait for it: fewer of them.
constexpr int32_t FORCED_WRITES = 300;
// The suffix of the operations whose every write is forced to the device.
constexpr char FORCED[] = ", forced";

uint64_t InsertInOneTransaction(benchmark::State& state, TSubject& subject) {
  for (auto _ : state) {
    state.PauseTiming();
    subject.Target->CreateTable();
    state.ResumeTiming();
    subject.InsertAll();
  }
  subject.Loaded = true;
  state.SetItemsProcessed(state.iterations() * RecordCount());
  return 0;
}

uint64_t InsertOneWriteEach(benchmark::State& state, TSubject& subject) {
  subject.Loaded = false;
  for (auto _ : state) {
    state.PauseTiming();
    subject.Target->CreateTable();
    state.ResumeTiming();
    for (int32_t i = 0; i < RecordCount(); ++i) subject.Target->Insert(MakeRecord(i));
  }
  state.SetItemsProcessed(state.iterations() * RecordCount());
  return 0;
}

uint64_t InsertForcedEach(benchmark::State& state, TSubject& subject) {
  subject.Loaded = false;
  const int32_t writes = std::min(FORCED_WRITES, RecordCount());
  for (auto _ : state) {
    state.PauseTiming();
    subject.Target->CreateTable();
    state.ResumeTiming();
    for (int32_t i = 0; i < writes; ++i) subject.Target->Insert(MakeRecord(i));
  }
  state.SetItemsProcessed(state.iterations() * writes);
  return 0;
}

uint64_t LookUp(benchmark::State& state, TSubject& subject, bool byName) {
  subject.EnsureLoaded();
  const TKeySequences& keys = Keys();
  uint64_t digest = 0;
  size_t next = 0;
  int64_t misses = 0;
  TBenchRecord record;
  for (auto _ : state) {
    const bool found = byName ? subject.Target->FindByName(keys.Names[next], record)
                              : subject.Target->FindById(keys.Ids[next], record);
    if (found) {
      digest += Digest(record);
    } else {
      ++misses;
    }
    next = (next + 1) % keys.Ids.size();
  }
  if (misses) state.SkipWithError("a lookup found no record");
  state.SetItemsProcessed(state.iterations());
  return digest;
}

uint64_t RangeScan(benchmark::State& state, TSubject& subject) {
  subject.EnsureLoaded();
  const TKeySequences& keys = Keys();
  uint64_t digest = 0;
  size_t next = 0;
  int64_t records = 0;
  for (auto _ : state) {
    const int32_t low = keys.RangeStarts[next];
    int32_t read = 0;
    digest += subject.Target->ScanCountRange(low, low + RANGE_LENGTH - 1, read);
    records += read;
    next = (next + 1) % keys.RangeStarts.size();
  }
  if (records != state.iterations() * RANGE_LENGTH) state.SkipWithError("a range missed records");
  state.SetItemsProcessed(records);
  return digest;
}

uint64_t FullScan(benchmark::State& state, TSubject& subject) {
  subject.EnsureLoaded();
  uint64_t digest = 0;
  int64_t records = 0;
  for (auto _ : state) {
    int32_t read = 0;
    digest += subject.Target->ScanAll(read);
    records += read;
  }
  if (records != state.iterations() * RecordCount()) state.SkipWithError("a scan missed records");
  state.SetItemsProcessed(records);
  return digest;
}

// Writes each record of the loaded table at most once: Write(target, id, n) changes the record
// with this Id on the N-th iteration and is false when it found none.
template <typename TWrite>
uint64_t WriteEachOnce(benchmark::State& state, TSubject& subject, const char* missed,
                       TWrite&& write) {
  subject.EnsureLoaded();
  subject.Loaded = false;
  const TKeySequences& keys = Keys();
  size_t next = 0;
  int64_t misses = 0;
  for (auto _ : state) {
    if (!write(*subject.Target, keys.ShuffledIds[next], next)) ++misses;
    ++next;
  }
  if (misses) state.SkipWithError(missed);
  state.SetItemsProcessed(state.iterations());
  return 0;
}

uint64_t Update(benchmark::State& state, TSubject& subject) {
  return WriteEachOnce(state, subject, "an update found no record",
                       [](TBenchTarget& target, int32_t id, size_t n) {
                         // Counts above the loaded ones move each record to the end of the
                         // Count index.
                         return target.UpdateCount(id, RecordCount() + static_cast<int32_t>(n));
                       });
}

uint64_t Delete(benchmark::State& state, TSubject& subject) {
  return WriteEachOnce(
      state, subject, "a delete found no record",
      [](TBenchTarget& target, int32_t id, size_t) { return target.DeleteById(id); });
}

uint64_t Optimise(benchmark::State& state, TSubject& subject) {
  subject.EnsureLoaded();
  for (auto _ : state) subject.Target->Optimize();
  state.SetItemsProcessed(state.iterations() * RecordCount());
  return 0;
}

uint64_t Verify(benchmark::State& state, TSubject& subject) {
  subject.EnsureLoaded();
  for (auto _ : state) {
    if (!subject.Target->Verify()) state.SkipWithError("the check found the table damaged");
  }
  state.SetItemsProcessed(state.iterations() * RecordCount());
  return 0;
}

uint64_t RebuildIndexes(benchmark::State& state, TSubject& subject) {
  subject.EnsureLoaded();
  for (auto _ : state) subject.Target->RebuildIndexes();
  state.SetItemsProcessed(state.iterations() * RecordCount());
  return 0;
}

uint64_t AddIndex(benchmark::State& state, TSubject& subject) {
  subject.EnsureLoaded();
  for (auto _ : state) {
    subject.Target->AddNoteIndex();
    state.PauseTiming();
    subject.Target->DropNoteIndex();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * RecordCount());
  return 0;
}

std::vector<TOperation> Operations() {
  const std::string records = std::to_string(RecordCount());
  const benchmark::IterationCount lookups = RecordCount();
  const benchmark::IterationCount writes = std::min<benchmark::IterationCount>(MAX_WRITES, lookups);
  std::vector<TOperation> operations;
  const auto add = [&](std::string name, benchmark::IterationCount iterations,
                       benchmark::TimeUnit timeUnit, const char* unit, double unitsPerIteration,
                       std::function<uint64_t(benchmark::State&, TSubject&)> body) {
    operations.push_back(TOperation{std::move(name), iterations, timeUnit,
                                    TRatioReporter::TUnit{unit, unitsPerIteration},
                                    std::move(body)});
  };
  add("Insert " + records + ", one transaction", 3, benchmark::kMillisecond, "record",
      RecordCount(), InsertInOneTransaction);
  add("Insert " + records + ", one write each", 3, benchmark::kMillisecond, "record", RecordCount(),
      InsertOneWriteEach);
  add("Lookup by primary key", lookups, benchmark::kMicrosecond, "lookup", 1,
      [](benchmark::State& state, TSubject& subject) { return LookUp(state, subject, false); });
  add("Lookup by secondary key (Name)", lookups, benchmark::kMicrosecond, "lookup", 1,
      [](benchmark::State& state, TSubject& subject) { return LookUp(state, subject, true); });
  add("Range scan, " + std::to_string(RANGE_LENGTH) + " records (Count)", RANGE_SCANS,
      benchmark::kMicrosecond, "scan", 1, RangeScan);
  add("Full scan, " + records + " records", FULL_SCANS, benchmark::kMillisecond, "scan", 1,
      FullScan);
  add("Optimise (VACUUM), " + records + " records", 3, benchmark::kMillisecond, "table", 1,
      Optimise);
  add("Verify (integrity_check), " + records + " records", 3, benchmark::kMillisecond, "table", 1,
      Verify);
  add("Repair, indexes rebuilt (REINDEX), " + records + " records", 3, benchmark::kMillisecond,
      "table", 1, RebuildIndexes);
  add("Add a secondary index (Note), " + records + " records", 3, benchmark::kMillisecond, "index",
      1, AddIndex);
  add("Update by primary key", writes, benchmark::kMicrosecond, "update", 1, Update);
  add("Delete by primary key", writes, benchmark::kMicrosecond, "delete", 1, Delete);
  return operations;
}

// The single writes again with every write forced to the device: this engine's forced
// flushes against SQLite's synchronous=FULL.
std::vector<TOperation> ForcedOperations() {
  const int32_t inserts = std::min(FORCED_WRITES, RecordCount());
  const benchmark::IterationCount writes = inserts;
  return {
      TOperation{"Insert " + std::to_string(inserts) + ", one write each" + FORCED, 3,
                 benchmark::kMillisecond, TRatioReporter::TUnit{"record", double(inserts)},
                 InsertForcedEach},
      TOperation{std::string("Update by primary key") + FORCED, writes, benchmark::kMicrosecond,
                 TRatioReporter::TUnit{"update", 1}, Update},
      TOperation{std::string("Delete by primary key") + FORCED, writes, benchmark::kMicrosecond,
                 TRatioReporter::TUnit{"delete", 1}, Delete},
  };
}

void RegisterBenchmarks(const std::vector<TOperation>& operations, std::vector<TSubject>& subjects,
                        TRatioReporter& reporter, const TWorkloadFlags& flags) {
  for (const TOperation& operation : operations) {
    reporter.SetUnit(operation.Name, operation.Unit);
    for (TSubject& subject : subjects) {
      const std::string database = subject.Target->Name();
      benchmark::RegisterBenchmark(
          (operation.Name + "/" + database).c_str(),
          [operation, database, &subject, &reporter](benchmark::State& state) {
            try {
              const uint64_t digest = operation.Body(state, subject);
              reporter.NoteDigest(operation.Name, database, digest);
            } catch (const std::exception& e) {
              subject.Loaded = false;
              state.SkipWithError(e.what());
            }
          })
          ->Iterations(CappedIterations(operation.Iterations, flags))
          ->Unit(operation.TimeUnit)
          ->UseRealTime();
    }
  }
}

}  // namespace
}  // namespace norvik::bench

int main(int argc, char** argv) {
  using namespace norvik::bench;
  UseMatchedCacheBudget();
  if (argc == 4 && std::string(argv[1]) == "--transaction-memory") {
    return RunTransactionMemory(argv[2], std::atoi(argv[3]));
  }
  if (argc > 1 && std::string(argv[1]) == "--mixed-worker") {
    return RunMixedWorker(argc - 2, argv + 2);
  }
  if (argc > 1 && std::string(argv[1]) == "--writer-latency") {
    return RunWriterLatency(argc - 2, argv + 2);
  }
  if (argc > 1 && std::string(argv[1]) == "--latency-worker") {
    return RunLatencyWorker(argc - 2, argv + 2);
  }
  TWorkloadFlags flags;
  if (!ParseWorkloadFlags(argc, argv, flags)) return 1;
  const bool filtered = std::any_of(argv + 1, argv + argc, [](const char* argument) {
    return std::string_view(argument).starts_with("--benchmark_filter=");
  });
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  std::vector<TSubject> subjects;
  subjects.push_back({std::make_unique<TNorvikTarget>()});
  subjects.push_back({std::make_unique<TSQLiteTarget>()});
  std::vector<TSubject> forced;
  forced.push_back({std::make_unique<TNorvikTarget>(true)});
  forced.push_back({std::make_unique<TSQLiteTarget>(true)});
  TRatioReporter reporter(::isatty(STDOUT_FILENO) != 0);
  RegisterBenchmarks(Operations(), subjects, reporter, flags);
  RegisterBenchmarks(ForcedOperations(), forced, reporter, flags);
  RegisterFilterBenchmarks(reporter, flags);
  RegisterDataSetBenchmarks(reporter);
  RegisterSelectBenchmarks(reporter, flags);
  RegisterMultiProcessBenchmarks(reporter);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  ReportTransactionMemory(std::cout, filtered);
  benchmark::Shutdown();
  return 0;
}

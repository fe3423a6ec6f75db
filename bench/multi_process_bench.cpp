#include "bench/multi_process_bench.h"

#include <benchmark/benchmark.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/norvik_target.h"
#include "bench/ratio_reporter.h"
#include "bench/sqlite_target.h"
#include "engine/cursor/data_cursor.h"
#include "engine/library/engine_errors.h"
#include "engine/library/error_codes.h"
#include "engine/sql/query_statement.h"
#include "engine/storage/data_directory.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/data_session.h"
#include "engine/storage/engine_instance.h"

namespace norvik::bench {
namespace {

constexpr int32_t DEFAULT_MIXED_RECORDS = 10000;
constexpr int32_t DEFAULT_MIXED_OPERATIONS = 2000;
constexpr int PROCESS_COUNTS[] = {1, 2, 4, 8};
constexpr int MOST_PROCESSES = 8;

int32_t EnvironmentCount(const char* name, int32_t fallback) {
  const char* value = std::getenv(name);
  const long count = value ? std::atol(value) : 0;
  return count > 0 ? static_cast<int32_t>(count) : fallback;
}

// The operations of each process of a run of Processes: every run does as many in all as the
// one of the most processes, so that no row is short enough for the machine's noise to rule it.
int32_t ProcessOperations(int processes) {
  const int32_t operations =
      EnvironmentCount("NORVIK_BENCH_MIXED_OPERATIONS", DEFAULT_MIXED_OPERATIONS);
  return static_cast<int32_t>(int64_t{operations} * MOST_PROCESSES / processes);
}

std::unique_ptr<TBenchTarget> SharedTarget(const std::string& database,
                                           const std::string& directory) {
  if (database == "norvik") {
    // As patient with other processes' locks as SQLite's busy timeout.
    auto target = std::make_unique<TNorvikTarget>(directory);
    target->SetLockPatience(TSQLiteTarget::SHARED_BUSY_TIMEOUT);
    return target;
  }
  if (database == "sqlite") return std::make_unique<TSQLiteTarget>(directory);
  throw std::runtime_error("no database " + database);
}

// The shares of the workload, in percent: reads, then inserts, then updates; the rest deletes.
constexpr int READ_SHARE = 40;
constexpr int INSERT_SHARE = 20;
constexpr int UPDATE_SHARE = 25;

struct TMixedCounts {
  int64_t Failed = 0;
  int64_t Missed = 0;
};

// How often an operation whose record another process changed between its read and its write
// is run again before it counts as failed.
constexpr int CHANGED_RECORD_RETRIES = 100;

// One operation of the workload; false when its record was gone.
bool RunMixedOperation(TBenchTarget& target, int share, int32_t key, int32_t newId, int32_t count) {
  TBenchRecord record;
  if (share < READ_SHARE) return target.FindById(key, record);
  if (share < READ_SHARE + INSERT_SHARE) {
    target.Insert(MakeRecord(newId));
    return true;
  }
  if (share < READ_SHARE + INSERT_SHARE + UPDATE_SHARE) return target.UpdateCount(key, count);
  return target.DeleteById(key);
}

TMixedCounts RunMixedOperations(TBenchTarget& target, int32_t worker, int32_t records,
                                int32_t operations) {
  std::mt19937 random(static_cast<uint32_t>(1000 + worker));
  std::uniform_int_distribution<int> kind(0, 99);
  std::uniform_int_distribution<int32_t> id(1, records);
  TMixedCounts counts;
  for (int32_t n = 0; n < operations; ++n) {
    const int share = kind(random);
    const int32_t key = id(random);
    for (int attempt = 0;; ++attempt) {
      try {
        if (!RunMixedOperation(target, share, key, records + worker * operations + n,
                               records + n)) {
          ++counts.Missed;
        }
        break;
      } catch (const ENORVIKEngineError& e) {
        // This engine finds a record, then writes it: another process may change or delete
        // it in between (SQLite's statement does both at once). The operation is run again,
        // as an application would, and finds the record changed or gone.
        if (e.ErrorCode() == NORVIK_KEYORRECDELETED && attempt < CHANGED_RECORD_RETRIES) {
          continue;
        }
        std::fprintf(stderr, "worker %d: %s\n", worker, e.what());
        ++counts.Failed;
        break;
      } catch (const std::exception& e) {
        std::fprintf(stderr, "worker %d: %s\n", worker, e.what());
        ++counts.Failed;
        break;
      }
    }
  }
  return counts;
}

// Inserts by SQL right after deletes: the table loses its first DELETED_BEFORE_INSERTS records
// (their slots wait on the free chain for reuse), then each process runs one-row INSERT
// statements, SQL_INSERTS in all.
constexpr int32_t DELETED_BEFORE_INSERTS = 2500;
constexpr int32_t SQL_INSERTS = 800;
constexpr int SQL_INSERT_PROCESSES = 8;
constexpr char SQL_INSERTS_MODE[] = "sql-inserts";

// One INSERT statement, prepared and run, on a database of its own session (the way a server
// runs a client's statement: the table is opened for it and closed after it).
void InsertBySql(TDataDirectory& database, const TBenchRecord& record) {
  TQueryStatement statement(&database);
  statement.PrepareStatement("INSERT INTO Items (\"Count\", Name, Note) VALUES (" +
                                 std::to_string(record.Count) + ", '" + record.Name + "', '" +
                                 record.Note + "')",
                             1, 1);
  TDataCursor* result = nullptr;
  std::string plan;
  statement.ExecuteStatement(result, nullptr, false, plan, false, false, false);
}

TMixedCounts RunSqlInserts(const std::string& database, const std::string& directory,
                           int32_t worker, int32_t records, int32_t operations) {
  TMixedCounts counts;
  const auto failed = [&](const std::exception& e) {
    std::fprintf(stderr, "worker %d: %s\n", worker, e.what());
    ++counts.Failed;
  };
  if (database == "sqlite") {
    std::unique_ptr<TBenchTarget> target = SharedTarget(database, directory);
    target->OpenTable();
    for (int32_t n = 0; n < operations; ++n) {
      try {
        target->Insert(MakeRecord(records + worker * operations + n));
      } catch (const std::exception& e) {
        failed(e);
      }
    }
    return counts;
  }
  if (!DataEngine().FInitialized) DataEngine().Initialize(std::string(DEFAULT_LOCK_FILE_NAME));
  TDataSession* session = DataEngine().StartDataSession();
  session->SetPrivateDirectory(directory + "/");
  TDataDirectory* opened =
      session->OpenDataDirectory("Shared", directory + "/", false, false, false);
  for (int32_t n = 0; n < operations; ++n) {
    try {
      InsertBySql(*opened, MakeRecord(records + worker * operations + n));
    } catch (const std::exception& e) {
      failed(e);
    }
  }
  DataEngine().CloseDataSession(session);
  return counts;
}

// The processors this process may run on. On a shared virtual machine one processor can run a
// process a third slower than another, run after run: each worker is pinned to one of them, the
// same one for both databases, so that a row compares the two on the same processors.
std::vector<int> AllowedProcessors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  std::vector<int> processors;
  if (::sched_getaffinity(0, sizeof set, &set) != 0) return processors;
  for (int processor = 0; processor < CPU_SETSIZE; ++processor) {
    if (CPU_ISSET(processor, &set)) processors.push_back(processor);
  }
  return processors;
}

// One worker process, pinned to Processor (-1: not pinned), and the pipes to its standard
// input and output.
class TWorker {
 public:
  TWorker(const std::vector<std::string>& arguments, int processor) {
    int toChild[2];
    int fromChild[2];
    if (::pipe(toChild) != 0) throw std::runtime_error("no pipe");
    if (::pipe(fromChild) != 0) {
      ::close(toChild[0]);
      ::close(toChild[1]);
      throw std::runtime_error("no pipe");
    }
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
      argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    FPid = ::fork();
    if (FPid == 0) {
      if (processor >= 0) {
        cpu_set_t set;
        CPU_ZERO(&set);
        CPU_SET(processor, &set);
        ::sched_setaffinity(0, sizeof set, &set);
      }
      ::dup2(toChild[0], STDIN_FILENO);
      ::dup2(fromChild[1], STDOUT_FILENO);
      for (int fd : {toChild[0], toChild[1], fromChild[0], fromChild[1]}) ::close(fd);
      ::execv("/proc/self/exe", argv.data());
      ::_exit(127);
    }
    ::close(toChild[0]);
    ::close(fromChild[1]);
    FIn = ::fdopen(toChild[1], "w");
    FOut = ::fdopen(fromChild[0], "r");
    if (FPid < 0 || !FIn || !FOut) throw std::runtime_error("no worker process");
  }
  ~TWorker() {
    if (FIn) std::fclose(FIn);
    if (FOut) std::fclose(FOut);
    if (FPid > 0) ::waitpid(FPid, nullptr, 0);
  }
  TWorker(const TWorker&) = delete;
  TWorker& operator=(const TWorker&) = delete;

  bool AwaitReady() {
    char line[16] = {};
    return std::fgets(line, sizeof line, FOut) && std::string(line) == "ready\n";
  }
  void Start() {
    std::fputc('g', FIn);
    std::fflush(FIn);
  }
  bool AwaitCounts(TMixedCounts& counts) {
    long long failed = 0;
    long long missed = 0;
    if (std::fscanf(FOut, "%lld %lld", &failed, &missed) != 2) return false;
    counts.Failed += failed;
    counts.Missed += missed;
    return true;
  }

 private:
  pid_t FPid = -1;
  FILE* FIn = nullptr;
  FILE* FOut = nullptr;
};

// The table loaded with Records records in one transaction, then closed again.
void LoadSharedTable(const std::string& database, const std::string& directory, int32_t records) {
  std::unique_ptr<TBenchTarget> target = SharedTarget(database, directory);
  target->CreateTable();
  target->BeginTransaction();
  for (int32_t i = 0; i < records; ++i) target->Insert(MakeRecord(i));
  target->CommitTransaction();
}

void DeleteFirstRecords(const std::string& database, const std::string& directory, int32_t count) {
  std::unique_ptr<TBenchTarget> target = SharedTarget(database, directory);
  target->OpenTable();
  for (int32_t id = 1; id <= count; ++id) target->DeleteById(id);
}

void RunMixed(benchmark::State& state, const std::string& database, int processes,
              const std::string& mode = {}) {
  const int32_t records = EnvironmentCount("NORVIK_BENCH_MIXED_RECORDS", DEFAULT_MIXED_RECORDS);
  const int32_t operations = mode.empty() ? ProcessOperations(processes) : SQL_INSERTS / processes;
  TMixedCounts counts;
  const std::vector<int> processors = AllowedProcessors();
  for (auto _ : state) {
    const std::string directory = MakeBenchDirectory("mixed-" + database + "-");
    struct TRemove {
      const std::string& Directory;
      ~TRemove() { std::filesystem::remove_all(Directory); }
    } remove{directory};
    LoadSharedTable(database, directory, records);
    if (!mode.empty()) DeleteFirstRecords(database, directory, DELETED_BEFORE_INSERTS);
    std::vector<std::unique_ptr<TWorker>> workers;
    for (int w = 0; w < processes; ++w) {
      const int processor =
          processors.empty() ? -1 : processors[static_cast<size_t>(w) % processors.size()];
      std::vector<std::string> arguments{"table_bench",
                                         "--mixed-worker",
                                         database,
                                         directory,
                                         std::to_string(w),
                                         std::to_string(records),
                                         std::to_string(operations)};
      if (!mode.empty()) arguments.push_back(mode);
      workers.push_back(std::make_unique<TWorker>(arguments, processor));
    }
    for (auto& worker : workers) {
      if (!worker->AwaitReady()) throw std::runtime_error("a worker did not start");
    }
    const auto start = std::chrono::steady_clock::now();
    for (auto& worker : workers) worker->Start();
    for (auto& worker : workers) {
      if (!worker->AwaitCounts(counts)) throw std::runtime_error("a worker did not finish");
    }
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    state.SetIterationTime(elapsed.count());
  }
  const int64_t total = static_cast<int64_t>(state.iterations()) * processes * operations;
  state.SetItemsProcessed(total);
  state.counters["failed"] = static_cast<double>(counts.Failed);
  state.counters["missed"] = static_cast<double>(counts.Missed);
}

}  // namespace

int RunMixedWorker(int argc, char** argv) {
  if (argc != 5 && argc != 6) return 2;
  const std::string database = argv[0];
  const int32_t worker = std::atoi(argv[2]);
  const int32_t records = std::atoi(argv[3]);
  const int32_t operations = std::atoi(argv[4]);
  if (records <= 0 || operations <= 0) return 2;
  if (argc == 6) {
    if (std::string(argv[5]) != SQL_INSERTS_MODE) return 2;
    std::printf("ready\n");
    std::fflush(stdout);
    if (std::getchar() == EOF) return 1;
    const TMixedCounts counts = RunSqlInserts(database, argv[1], worker, records, operations);
    std::printf("%lld %lld\n", static_cast<long long>(counts.Failed),
                static_cast<long long>(counts.Missed));
    std::fflush(stdout);
    return 0;
  }
  std::unique_ptr<TBenchTarget> target = SharedTarget(database, argv[1]);
  target->OpenTable();
  std::printf("ready\n");
  std::fflush(stdout);
  if (std::getchar() == EOF) return 1;
  const TMixedCounts counts = RunMixedOperations(*target, worker, records, operations);
  std::printf("%lld %lld\n", static_cast<long long>(counts.Failed),
              static_cast<long long>(counts.Missed));
  std::fflush(stdout);
  return 0;
}

void RegisterMultiProcessBenchmarks(TRatioReporter& reporter) {
  reporter.AddNote(
      "Mixed workload: processes sharing one table, time of one operation of the whole run\n"
      "(SQLite in WAL mode, one connection per process, busy timeout " +
      std::to_string(TSQLiteTarget::SHARED_BUSY_TIMEOUT) + " ms)");
  for (const int processes : PROCESS_COUNTS) {
    const std::string operation =
        "Mixed workload, " + std::to_string(processes) + " process" + (processes > 1 ? "es" : "");
    reporter.SetUnit(operation,
                     {"op", static_cast<double>(processes) * ProcessOperations(processes)});
    for (const char* database : {"norvik", "sqlite"}) {
      benchmark::RegisterBenchmark((operation + "/" + database).c_str(),
                                   [database, processes](benchmark::State& state) {
                                     try {
                                       RunMixed(state, database, processes);
                                     } catch (const std::exception& e) {
                                       state.SkipWithError(e.what());
                                     }
                                   })
          ->Iterations(1)
          ->Unit(benchmark::kMillisecond)
          ->UseManualTime();
    }
  }
  const std::string operation = "Insert by SQL after 2,500 deletes, 8 processes";
  reporter.SetUnit(operation, {"op", static_cast<double>(SQL_INSERTS)});
  for (const char* database : {"norvik", "sqlite"}) {
    benchmark::RegisterBenchmark((operation + "/" + database).c_str(),
                                 [database](benchmark::State& state) {
                                   try {
                                     RunMixed(state, database, SQL_INSERT_PROCESSES,
                                              SQL_INSERTS_MODE);
                                   } catch (const std::exception& e) {
                                     state.SkipWithError(e.what());
                                   }
                                 })
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime();
  }
}

}  // namespace norvik::bench

/*
 * Starts several processes of this same program on one table, lets them run a random mix of
 * operations at once, and reports how long the operations took. The parent loads the table, forks
 * the workers and waits until all are ready before it sends the first start byte. A worker keeps
 * its samples in memory until its time is up, then prints them as lines of four numbers, which the
 * parent reads one worker after another and merges. Both sides depend on the same field order and
 * the same numbering of kinds.
 */
#include "bench/writer_latency.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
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

#include "bench/bench_workload.h"
#include "bench/norvik_target.h"
#include "engine/library/engine_errors.h"
#include "engine/library/error_codes.h"

namespace norvik::bench {
namespace {

using TClock = std::chrono::steady_clock;

// As patient as the mixed-workload rows.
constexpr uint32_t LOCK_PATIENCE = 5000;

// The operations of the workload.
enum TOperationKind : int { kFind, kInsert, kUpdate, kDelete, kTransaction, kKinds };
// Indexed by TOperationKind, so the names must stay in the order of the enum.
const char* const kKindNames[kKinds] = {"find", "insert", "update", "delete", "transaction"};

struct TSample {
  int64_t Finished = 0;  // microseconds since the start
  int64_t Latency = 0;
  bool Failed = false;
  int Kind = kFind;
};

// A worker process with pipes to its standard input and output.
class TLatencyWorker {
 public:
  explicit TLatencyWorker(const std::vector<std::string>& arguments) {
    int toChild[2];
    int fromChild[2];
    if (::pipe(toChild) != 0 || ::pipe(fromChild) != 0) throw std::runtime_error("no pipe");
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
      argv.push_back(const_cast<char*>(argument.c_str()));
    // execv finds the end of the arguments by this null pointer.
    argv.push_back(nullptr);
    // The child puts its pipe ends in place of standard input and output and becomes a fresh run
    // of this executable. Standard error stays shared with the parent, so messages there don't mix
    // with the samples.
    FPid = ::fork();
    if (FPid == 0) {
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
  ~TLatencyWorker() {
    if (FIn) std::fclose(FIn);
    if (FOut) std::fclose(FOut);
    if (FPid > 0) ::waitpid(FPid, nullptr, 0);
  }
  // A copy would close the same streams and wait for the same process a second time.
  TLatencyWorker(const TLatencyWorker&) = delete;
  TLatencyWorker& operator=(const TLatencyWorker&) = delete;

  // Blocks until the worker prints its first line. A worker that ends before that closes its side
  // of the pipe, so fgets returns null and the result is false.
  bool AwaitReady() {
    char line[16] = {};
    return std::fgets(line, sizeof line, FOut) && std::string(line) == "ready\n";
  }
  void Start() {
    std::fputc('g', FIn);
    // Without the flush the byte would stay in the buffer of the stream and the worker would go on
    // waiting in getchar.
    std::fflush(FIn);
  }
  void ReadSamples(std::vector<TSample>& samples) {
    long long finished = 0;
    long long latency = 0;
    int failed = 0;
    int kind = 0;
    // The closing "end" line is no number, so the scan stops there, as it does at end of file.
    while (std::fscanf(FOut, "%lld %lld %d %d", &finished, &latency, &failed, &kind) == 4) {
      // Kind later serves as an index into kKindNames, so it is held within 0 to kKinds - 1.
      samples.push_back({finished, latency, failed != 0, std::clamp(kind, 0, kKinds - 1)});
    }
  }

 private:
  pid_t FPid = -1;
  FILE* FIn = nullptr;
  FILE* FOut = nullptr;
};

// The fallback also stands in for text that is not a number, zero and negative values: "0"
// processes gives 8.
int32_t Argument(int argc, char** argv, int at, int32_t fallback) {
  const long value = at < argc ? std::atol(argv[at]) : 0;
  return value > 0 ? static_cast<int32_t>(value) : fallback;
}

// One operation of the workload, of the kind Kind names.
void RunOperation(TNorvikTarget& target, std::mt19937& random, int32_t records, int32_t& nextId,
                  int& kind) {
  // Finds, updates and deletes of all workers draw from the same range of ids, which is what makes
  // them meet on the same records.
  std::uniform_int_distribution<int32_t> id(1, records);
  TBenchRecord record;
  const int share = static_cast<int>(random() % 100);
  // Set before the operation runs, so one that throws is still counted under its kind. A draw of
  // 54 is an insert, 55 an update and 85 a transaction.
  kind = share < 30   ? kFind
         : share < 55 ? kInsert
         : share < 75 ? kUpdate
         : share < 85 ? kDelete
                      : kTransaction;
  if (kind == kFind) {
    target.FindById(id(random), record);
  } else if (kind == kInsert) {
    // The id advances before Insert is called, so a failed insert does not use it again.
    target.Insert(MakeRecord(nextId++));
  } else if (kind == kUpdate) {
    target.UpdateCount(id(random), static_cast<int32_t>(random() % 1000));
  } else if (kind == kDelete) {
    target.DeleteById(id(random));
  } else {
    target.BeginTransaction();
    try {
      const int steps = 2 + static_cast<int>(random() % 5);
      for (int step = 0; step < steps; ++step) {
        if (random() % 2 == 0) {
          target.Insert(MakeRecord(nextId++));
        } else {
          target.UpdateCount(id(random), static_cast<int32_t>(random() % 1000));
        }
      }
    } catch (...) {
      // The transaction is closed before the exception goes on to the caller, which records a
      // failure and continues with the next operation.
      target.RollbackTransaction();
      throw;
    }
    if (random() % 2 == 0) {
      target.CommitTransaction();
    } else {
      target.RollbackTransaction();
    }
  }
}

}  // namespace

int RunLatencyWorker(int argc, char** argv) {
  if (argc != 4) return 2;
  const int32_t worker = std::atoi(argv[1]);
  const int32_t records = std::atoi(argv[2]);
  const int32_t seconds = std::atoi(argv[3]);
  TNorvikTarget target{std::string(argv[0])};
  target.SetLockPatience(LOCK_PATIENCE);
  target.OpenTable();
  std::printf("ready\n");
  // Standard output is a pipe here and fully buffered; unflushed, the line would not reach the
  // parent, which sends no start byte until it has read it.
  std::fflush(stdout);
  if (std::getchar() == EOF) return 1;
  const auto start = TClock::now();
  const auto until = start + std::chrono::seconds(seconds);
  // The seed depends only on the worker number: workers differ from each other, but each draws the
  // same sequence in the next run.
  std::mt19937 random(static_cast<uint32_t>(7000 + worker));
  // Ids of this worker's inserts, apart from every other worker's.
  int32_t nextId = records + 1 + worker * 10000000;
  std::vector<TSample> samples;
  // The time is checked only between operations, so the last one may finish after the limit and
  // still counts.
  while (TClock::now() < until) {
    const auto begun = TClock::now();
    bool failed = false;
    int kind = kFind;
    try {
      RunOperation(target, random, records, nextId, kind);
    } catch (const std::exception& e) {
      failed = true;
      std::fprintf(stderr, "worker %d: %s\n", worker, e.what());
    }
    const auto done = TClock::now();
    samples.push_back({std::chrono::duration_cast<std::chrono::microseconds>(done - start).count(),
                       std::chrono::duration_cast<std::chrono::microseconds>(done - begun).count(),
                       failed, kind});
  }
  // Printed only after the timed loop, so a full pipe can delay a worker here but never lengthen a
  // measured operation.
  for (const TSample& sample : samples) {
    std::printf("%lld %lld %d %d\n", static_cast<long long>(sample.Finished),
                static_cast<long long>(sample.Latency), sample.Failed ? 1 : 0, sample.Kind);
  }
  std::printf("end\n");
  std::fflush(stdout);
  return 0;
}

int RunWriterLatency(int argc, char** argv) {
  const int32_t processes = Argument(argc, argv, 0, 8);
  const int32_t seconds = Argument(argc, argv, 1, 10);
  const int32_t records = Argument(argc, argv, 2, 10000);
  const std::string directory = MakeBenchDirectory("latency-");
  // Declared before the workers, so it is destroyed after them: their destructors have waited for
  // the processes before the directory goes.
  struct TRemove {
    const std::string& Directory;
    ~TRemove() { std::filesystem::remove_all(Directory); }
  } remove{directory};
  {
    // The block ends the loader's life before the first worker opens the table.
    TNorvikTarget loader(directory);
    loader.CreateTable();
    loader.BeginTransaction();
    for (int32_t i = 0; i < records; ++i) loader.Insert(MakeRecord(i));
    loader.CommitTransaction();
  }
  std::vector<std::unique_ptr<TLatencyWorker>> workers;
  for (int32_t w = 0; w < processes; ++w) {
    workers.push_back(std::make_unique<TLatencyWorker>(
        std::vector<std::string>{"table_bench", "--latency-worker", directory, std::to_string(w),
                                 std::to_string(records), std::to_string(seconds)}));
  }
  for (auto& worker : workers) {
    if (!worker->AwaitReady()) {
      std::fprintf(stderr, "a worker did not start\n");
      return 1;
    }
  }
  for (auto& worker : workers) worker->Start();
  std::vector<TSample> samples;
  for (auto& worker : workers) worker->ReadSamples(samples);
  // Beyond this point there is at least one sample, which back() and size() - 1 below rely on.
  if (samples.empty()) return 1;
  std::vector<int64_t> latencies;
  int64_t failed = 0;
  int64_t slow = 0;
  for (const TSample& sample : samples) {
    latencies.push_back(sample.Latency);
    failed += sample.Failed ? 1 : 0;
    slow += sample.Latency > 100000 ? 1 : 0;
  }
  std::sort(latencies.begin(), latencies.end());
  const auto at = [&](double share) {
    // With 200 samples, a share of 0.99 gives index 198, the second largest; the min keeps a share
    // of 1 within the vector.
    return latencies[std::min(latencies.size() - 1, static_cast<size_t>(share * latencies.size()))];
  };
  // The longest moment in which no process finished an operation.
  std::sort(samples.begin(), samples.end(),
            [](const TSample& a, const TSample& b) { return a.Finished < b.Finished; });
  int64_t longestGap = 0;
  // Finish times of 10, 40 and 900 give a gap of 860. Failed operations count as finished too.
  for (size_t i = 1; i < samples.size(); ++i) {
    longestGap = std::max(longestGap, samples[i].Finished - samples[i - 1].Finished);
  }
  std::printf(
      "%d processes, %d s: %zu operations (%.0f a second), %lld failed\n"
      "latency: p50 %.2f ms, p99 %.2f ms, max %.1f ms; %lld over 100 ms\n"
      "longest moment without a finished operation: %.1f ms\n",
      processes, seconds, samples.size(), static_cast<double>(samples.size()) / seconds,
      static_cast<long long>(failed), at(0.5) / 1000.0, at(0.99) / 1000.0,
      static_cast<double>(latencies.back()) / 1000.0, static_cast<long long>(slow),
      static_cast<double>(longestGap) / 1000.0);
  // By kind: an insert or a find waits for no record, an update, a delete or a transaction may
  // wait for a record another holds.
  for (int kind = 0; kind < kKinds; ++kind) {
    std::vector<int64_t> of;
    for (const TSample& sample : samples) {
      if (sample.Kind == kind) of.push_back(sample.Latency);
    }
    if (of.empty()) continue;
    std::sort(of.begin(), of.end());
    // Strictly over the limit, like the count of slow operations above: of 90000, 100000 and
    // 100001 only the last counts.
    const auto over = of.end() - std::upper_bound(of.begin(), of.end(), int64_t{100000});
    std::printf("  %-11s %8zu: p99 %.2f ms, max %.1f ms, %lld over 100 ms\n", kKindNames[kind],
                of.size(),
                of[std::min(of.size() - 1, static_cast<size_t>(0.99 * of.size()))] / 1000.0,
                static_cast<double>(of.back()) / 1000.0, static_cast<long long>(over));
  }
  return 0;
}

}  // namespace norvik::bench

// server_bench: this engine's server against PostgreSQL, both over loopback TCP, the same
// tables and statements (server_bench_target.h), ending with a table of the ratios of their
// times. scripts/server_bench.sh starts both servers on private ports and folders, runs this
// program with their settings in the environment and stops them.
//
// Operations: a connection made and logged in (and closed); a one-row INSERT, UPDATE by key
// and SELECT by key, each on its own and 100 to a transaction; the SELECT by key with its key
// in the text, prepared anew for each call; a 100-row range SELECT; a SELECT of all 10,000
// rows read to the end; a grouped SELECT of 100 groups; a DELETE by key; and a mixed workload
// of 1, 8 and 32 client processes at once; each of them plain and inside TLS. Every statement
// but the text SELECT is prepared once and executed with parameters.
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "bench/ratio_reporter.h"
#include "bench/server_bench_target.h"

namespace norvik::bench {
namespace {

constexpr int32_t BATCH = 100;

// The targets, made (and their tables loaded) on first use and kept to the end of the run.
class TTargets {
 public:
  TServerBenchTarget& Get(const std::string& database, bool encrypted) {
    auto& target = FTargets[{database, encrypted}];
    if (!target) {
      if (encrypted) Get(database, false);  // the plain target loads the tables
      target =
          database == "norvik" ? MakeNorvikServerTarget(encrypted) : MakePostgresTarget(encrypted);
      if (!encrypted) target->Load();
      target->PrepareStatements();
    }
    return *target;
  }
  void Clear() { FTargets.clear(); }

 private:
  std::map<std::pair<std::string, bool>, std::unique_ptr<TServerBenchTarget>> FTargets;
};

TTargets gTargets;
// The next key of each database's inserts and deletes.
std::map<std::string, int32_t> gNextInsert;
std::map<std::string, int32_t> gNextDelete;

// One unit of work on Target: Iteration is its number in the run. Returns what the timed run
// leaves for the digest check (a read of fixed keys after the run), or 0.
using TWork = std::function<void(TServerBenchTarget& target, int64_t iteration)>;
using TProbe = std::function<uint64_t(TServerBenchTarget& target)>;

struct TOperation {
  std::string Name;
  bool Encrypted;
  const char* Unit;
  int32_t PerIteration;
  TWork Work;
  TProbe Probe;            // empty: reads nothing to compare
  int64_t Iterations = 0;  // a fixed count (0: as many as the benchmark library wants)
};

int32_t Key(int64_t iteration) {
  return static_cast<int32_t>(iteration * 7 % ITEM_COUNT);
}

void Register(TRatioReporter& reporter, const TOperation& operation) {
  reporter.SetUnit(operation.Name, {operation.Unit, static_cast<double>(operation.PerIteration)});
  for (const char* database : {"norvik", "postgres"}) {
    benchmark::internal::Benchmark* registered = benchmark::RegisterBenchmark(
        (operation.Name + "/" + database).c_str(),
        [&reporter, operation, database](benchmark::State& state) {
          TServerBenchTarget* target = nullptr;
          try {
            target = &gTargets.Get(database, operation.Encrypted);
          } catch (const std::exception& e) {
            state.SkipWithError(e.what());
            return;
          }
          int64_t iteration = 0;
          for (auto _ : state) operation.Work(*target, iteration++);
          if (operation.Probe)
            reporter.NoteDigest(operation.Name, database, operation.Probe(*target));
        });
    registered->Unit(benchmark::kMicrosecond)->UseRealTime();
    if (operation.Iterations > 0) registered->Iterations(operation.Iterations);
  }
}

// Operations of each client of the mixed workload: half SELECT by key, a quarter UPDATE by
// key, a quarter INSERT.
constexpr int32_t MIXED_OPERATIONS = 400;
// The next run of each database's mixed workload (its inserts' keys differ from run to run).
std::map<std::string, int32_t> gMixedRun;

// One client of the mixed workload in a process of its own: its own connection, then, once
// Go closes, its operations. Exit status 0 when all went well.
[[noreturn]] void MixedClient(const std::string& database, bool encrypted, int32_t client,
                              int32_t run, int ready, int go) {
  int status = 1;
  try {
    std::unique_ptr<TServerBenchTarget> target =
        database == "norvik" ? MakeNorvikServerTarget(encrypted) : MakePostgresTarget(encrypted);
    target->PrepareStatements();
    const char byte = 1;
    char none = 0;
    if (::write(ready, &byte, 1) == 1 && ::read(go, &none, 1) == 0) {
      const int32_t base = 2000000 + (run * 64 + client) * MIXED_OPERATIONS;
      for (int32_t i = 0; i < MIXED_OPERATIONS; ++i) {
        const int32_t key = (client * 131 + i * 7) % ITEM_COUNT;
        if (i % 4 == 1) {
          target->Update(key);
        } else if (i % 4 == 3) {
          target->Insert(base + i);
        } else {
          benchmark::DoNotOptimize(target->SelectByKey(key));
        }
      }
      status = 0;
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "mixed client %d: %s\n", client, e.what());
  }
  // No destructor runs: the parent's connections, which this process shares, stay untouched.
  ::_exit(status);
}

// Clients at once, each a process of its own with MIXED_OPERATIONS operations; the time runs
// from the moment all are connected until the last is done.
void RegisterMixed(TRatioReporter& reporter, int32_t clients, bool encrypted) {
  const std::string name = "Mixed workload, " + std::to_string(clients) +
                           (clients == 1 ? " client" : " clients") + (encrypted ? ", TLS" : "");
  reporter.SetUnit(name, {"op", static_cast<double>(clients) * MIXED_OPERATIONS});
  for (const char* database : {"norvik", "postgres"}) {
    benchmark::RegisterBenchmark(
        (name + "/" + database).c_str(),
        [clients, database, encrypted](benchmark::State& state) {
          try {
            gTargets.Get(database, encrypted);  // the tables are loaded
          } catch (const std::exception& e) {
            state.SkipWithError(e.what());
            return;
          }
          for (auto _ : state) {
            int ready[2];
            int go[2];
            if (::pipe(ready) != 0 || ::pipe(go) != 0) {
              state.SkipWithError("no pipe");
              return;
            }
            const int32_t run = gMixedRun[database]++;
            std::vector<pid_t> children;
            for (int32_t client = 0; client < clients; ++client) {
              const pid_t child = ::fork();
              if (child == 0) {
                ::close(ready[0]);
                ::close(go[1]);
                MixedClient(database, encrypted, client, run, ready[1], go[0]);
              }
              if (child > 0) children.push_back(child);
            }
            ::close(ready[1]);
            ::close(go[0]);
            int32_t connected = 0;
            char byte = 0;
            while (connected < clients && ::read(ready[0], &byte, 1) == 1) ++connected;
            const auto start = std::chrono::steady_clock::now();
            ::close(go[1]);
            bool failed = connected < clients;
            for (const pid_t child : children) {
              int status = 0;
              ::waitpid(child, &status, 0);
              failed = failed || !WIFEXITED(status) || WEXITSTATUS(status) != 0;
            }
            state.SetIterationTime(
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
            ::close(ready[0]);
            if (failed) {
              state.SkipWithError("a client failed");
              return;
            }
          }
        })
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime()
        ->Iterations(1);
  }
}

TOperation InBatches(const std::string& name, TWork each) {
  return {name + ", " + std::to_string(BATCH) + " a transaction",
          false,
          "call",
          BATCH,
          [each](TServerBenchTarget& target, int64_t iteration) {
            target.Begin();
            for (int32_t i = 0; i < BATCH; ++i) each(target, iteration * BATCH + i);
            target.Commit();
          },
          {}};
}

void RegisterAll(TRatioReporter& reporter) {
  const TWork connect = [](TServerBenchTarget& target, int64_t) { target.ConnectAndLogIn(); };
  const TWork select = [](TServerBenchTarget& target, int64_t i) {
    benchmark::DoNotOptimize(target.SelectByKey(Key(i)));
  };
  const TWork selectAll = [](TServerBenchTarget& target, int64_t) {
    benchmark::DoNotOptimize(target.SelectAll());
  };
  const TWork insert = [](TServerBenchTarget& target, int64_t) {
    target.Insert(gNextInsert[target.Name()]++);
  };
  const TWork update = [](TServerBenchTarget& target, int64_t i) { target.Update(Key(i)); };
  const TProbe probeKey = [](TServerBenchTarget& target) {
    return target.SelectByKey(17) + target.SelectByKey(ITEM_COUNT - 1);
  };
  const TProbe probeAll = [](TServerBenchTarget& target) { return target.SelectAll(); };

  // The reads first, so that every side reads the rows before the writes change them.
  std::vector<TOperation> operations = {
      {"Connect and log in", false, "call", 1, connect, {}},
      {"Select by key", false, "call", 1, select, probeKey},
      InBatches("Select by key", select),
      {"Select by key, key in the text", false, "call", 1,
       [](TServerBenchTarget& target, int64_t i) {
         benchmark::DoNotOptimize(target.SelectByKeyText(Key(i)));
       },
       [](TServerBenchTarget& target) { return target.SelectByKeyText(4242); }},
      {"Select 100-row range", false, "row", RANGE_ROWS,
       [](TServerBenchTarget& target, int64_t i) {
         benchmark::DoNotOptimize(target.SelectRange(Key(i) % (ITEM_COUNT - RANGE_ROWS)));
       },
       [](TServerBenchTarget& target) { return target.SelectRange(5000); }},
      {"Select all 10,000 rows", false, "row", ITEM_COUNT, selectAll, probeAll},
      {"Select grouped, 100 groups",
       false,
       "call",
       1,
       [](TServerBenchTarget& target, int64_t) {
         benchmark::DoNotOptimize(target.SelectGrouped());
       },
       {}},
      {"Insert one row", false, "call", 1, insert, {}},
      InBatches("Insert one row", insert),
      {"Update by key", false, "call", 1, update, {}},
      InBatches("Update by key", update),
      // Fixed counts: the rows to delete run out after ITEM_COUNT, repetitions and the TLS
      // twin included.
      {"Delete by key",
       false,
       "call",
       1,
       [](TServerBenchTarget& target, int64_t) {
         target.Delete(DELETE_FIRST + gNextDelete[target.Name()]++);
       },
       {},
       ITEM_COUNT / 8},
  };
  // Each operation, then its twin inside TLS.
  for (TOperation operation : operations) {
    Register(reporter, operation);
    operation.Name += ", TLS";
    operation.Encrypted = true;
    Register(reporter, operation);
  }
  for (const bool encrypted : {false, true}) {
    for (const int32_t clients : {1, 8, 32}) RegisterMixed(reporter, clients, encrypted);
  }
}

}  // namespace
}  // namespace norvik::bench

int main(int argc, char** argv) {
  using namespace norvik::bench;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  TRatioReporter reporter(::isatty(STDOUT_FILENO) != 0);
  reporter.SetOther(
      "postgres",
      "This engine's server against PostgreSQL: time of one unit of work, ratio = norvik /\n"
      "postgres (both servers in processes of their own on this machine, clients of this\n"
      "process over loopback TCP, statements prepared once and executed with parameters;\n"
      "neither forces a commit to the device: this engine's journaled flushes, PostgreSQL\n"
      "with synchronous_commit=off; logins check a PBKDF2-SHA-256 hash of 4096 rounds on\n"
      "both; TLS rows: this engine's TLS 1.3 with keys from its shared password, PostgreSQL's\n"
      "TLS with a certificate of its own)");
  RegisterAll(reporter);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  gTargets.Clear();
  return 0;
}

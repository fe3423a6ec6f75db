/*
 * Measures what one large transaction costs in memory by running it in a child process and reading
 * the kernel's figures for that process. The parent starts this executable again for each database
 * and reads three numbers from the child's output. The child creates the table, notes its resident
 * memory, then inserts and commits while the clock runs.
 */
#include "bench/transaction_memory.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "bench/norvik_target.h"
#include "bench/sqlite_target.h"

namespace norvik::bench {
namespace {

// A value in KiB of /proc/self/status ("VmHWM", "VmRSS"); 0 when it can't be read.
long StatusKiB(const std::string& key) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    // The colon is part of the match, so a key can't match a longer name that begins with it.
    if (line.compare(0, key.size() + 1, key + ":") == 0) {
      return std::atol(line.c_str() + key.size() + 1);
    }
  }
  return 0;
}

}  // namespace

int RunTransactionMemory(const std::string& database, int32_t records) {
  std::unique_ptr<TBenchTarget> target;
  if (database == "norvik") target = std::make_unique<TNorvikTarget>();
  if (database == "sqlite") target = std::make_unique<TSQLiteTarget>();
  if (!target) return 2;
  target->CreateTable();
  // Read after the table exists, so the baseline already holds what opening the database took.
  const long atStart = StatusKiB("VmRSS");
  const auto start = std::chrono::steady_clock::now();
  target->BeginTransaction();
  for (int32_t i = 0; i < records; ++i) target->Insert(MakeRecord(i));
  target->CommitTransaction();
  const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
  std::printf("%ld %ld %.2f\n", StatusKiB("VmHWM"), atStart, seconds.count());
  return 0;
}

void ReportTransactionMemory(std::ostream& out, bool filtered) {
  const char* env = std::getenv("NORVIK_BENCH_TRANSACTION_RECORDS");
  if (!env && filtered) return;
  // Text that is not a number becomes 0 here and so skips the report as well.
  const long records = env ? std::atol(env) : 1000000;
  if (records <= 0) return;
  out << "\nOne transaction of " << records
      << " inserts, each database in a process of its own: peak resident memory\n\n";
  char line[160];
  std::snprintf(line, sizeof line, "%-10s %14s %14s %10s\n", "Database", "peak MiB",
                "at start MiB", "seconds");
  out << line;
  for (const char* database : {"norvik", "sqlite"}) {
    // The link is resolved here because popen hands the command to a shell, where /proc/self/exe
    // would name the shell instead of this program.
    const std::string command = std::filesystem::read_symlink("/proc/self/exe").string() +
                                " --transaction-memory " + database + " " +
                                std::to_string(records);
    long peak = 0, atStart = 0;
    double seconds = 0;
    if (FILE* child = ::popen(command.c_str(), "r")) {
      // Fewer than three numbers means that the child gave no result; a peak of 0 marks that for
      // the row below.
      if (std::fscanf(child, "%ld %ld %lf", &peak, &atStart, &seconds) != 3) peak = 0;
      ::pclose(child);
    }
    if (peak == 0) {
      std::snprintf(line, sizeof line, "%-10s %14s\n", database, "failed");
    } else {
      std::snprintf(line, sizeof line, "%-10s %14.1f %14.1f %10.2f\n", database, peak / 1024.0,
                    atStart / 1024.0, seconds);
    }
    out << line;
  }
  out.flush();
}

}  // namespace norvik::bench

// Google Benchmark's console output, followed by a table that sets each operation's time on
// this engine against its time on another database (SQLite unless told).
//
// Benchmarks are named "<operation>/<database>"; the table has one row per operation, in the
// order the operations ran, with the time of one unit of work (a record inserted, a lookup, a
// scan) on each database and the ratio of this engine's time to the other's (below 1 is faster).
// With repetitions the median is used.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace norvik::bench {

class TRatioReporter : public benchmark::ConsoleReporter {
 public:
  // Colour codes only for a terminal.
  explicit TRatioReporter(bool colour) : ConsoleReporter(colour ? OO_ColorTabular : OO_Tabular) {}

  // The database the table sets this engine against (the second part of the benchmarks'
  // names), and the paragraph above the table that says how both were run.
  void SetOther(std::string name, std::string heading) {
    FOther = std::move(name);
    FHeading = std::move(heading);
  }

  // What one unit of an operation's work is, and how many make one benchmark iteration.
  struct TUnit {
    std::string Name;
    double PerIteration = 1;
  };
  void SetUnit(const std::string& operation, TUnit unit) { FUnits[operation] = std::move(unit); }
  // What an operation's reads returned on a database (bench_workload.h's Digest); the table
  // flags operations whose reads differ between the databases.
  void NoteDigest(const std::string& operation, const std::string& database, uint64_t digest) {
    FDigests[operation][database] = digest;
  }

  // After the table, a line that sets this engine's time of Operation against its time of
  // Baseline (the same work done another way).
  void SetBaseline(const std::string& operation, const std::string& baseline) {
    FBaselines.emplace_back(operation, baseline);
  }
  // A paragraph after the table, on how some of its operations were run.
  void AddNote(std::string note) { FNotes.push_back(std::move(note)); }

  void ReportRuns(const std::vector<Run>& reports) override;
  void Finalize() override;

 private:
  // Seconds per iteration, by database.
  struct TTimes {
    std::map<std::string, double> Seconds;
  };
  void PrintTable() const;

  std::vector<std::string> FOperations;
  std::map<std::string, TTimes> FTimes;
  std::map<std::string, TUnit> FUnits;
  std::map<std::string, std::map<std::string, uint64_t>> FDigests;
  std::vector<std::pair<std::string, std::string>> FBaselines;
  std::vector<std::string> FNotes;
  std::string FOther = "sqlite";
  std::string FHeading =
      "This engine against SQLite: time of one unit of work, ratio = norvik / sqlite\n"
      "(both safe against a killed process, nothing forced to the device: this engine's\n"
      "journaled flushes, SQLite with journal_mode=DELETE and synchronous=OFF; rows ending\n"
      "in \"forced\": every write forced to the device, this engine's forced flushes against\n"
      "SQLite with journal_mode=DELETE and synchronous=FULL)\n";
};

}  // namespace norvik::bench

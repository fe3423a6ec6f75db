/*
 * Collects one time per operation and database while the benchmarks run and prints the comparison
 * when they are done. ReportRuns takes each batch of runs from Google Benchmark, splits the
 * benchmark's name into operation and database and stores the seconds per iteration. Finalize,
 * which the library calls after the last batch, has PrintTable write the table, the notes, the
 * baselines and the mismatches. Units, notes and digests have to be set by then, under the same
 * operation names.
 */
#include "bench/ratio_reporter.h"

#include <algorithm>
#include <cstdio>
#include <ostream>

namespace norvik::bench {

namespace {

// GetAdjustedRealTime gives the time of one iteration in the run's own unit: 250 in a run reported
// in milliseconds, divided by 1,000, is 0.25 s.
double SecondsPerIteration(const benchmark::BenchmarkReporter::Run& run) {
  return run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
}

// A time in the unit that suits it.
std::string FormatTime(double seconds) {
  char text[32];
  if (seconds >= 1) {
    std::snprintf(text, sizeof text, "%.3f s", seconds);
  } else if (seconds >= 1e-3) {
    std::snprintf(text, sizeof text, "%.3f ms", seconds * 1e3);
  } else if (seconds >= 1e-6) {
    std::snprintf(text, sizeof text, "%.3f us", seconds * 1e6);
  } else {
    std::snprintf(text, sizeof text, "%.1f ns", seconds * 1e9);
  }
  return text;
}

}  // namespace

void TRatioReporter::ReportRuns(const std::vector<Run>& reports) {
  ConsoleReporter::ReportRuns(reports);
  for (const Run& run : reports) {
    if (run.error_occurred) continue;
    const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
    if (run.run_type != Run::RT_Iteration && !median) continue;
    const std::string& name = run.run_name.function_name;
    // function_name leaves out suffixes such as the iteration count, so the last slash is the one
    // before the database, and an operation's name may hold slashes itself.
    const size_t slash = name.rfind('/');
    if (slash == std::string::npos) continue;
    const std::string operation = name.substr(0, slash);
    const std::string database = name.substr(slash + 1);
    if (std::find(FOperations.begin(), FOperations.end(), operation) == FOperations.end()) {
      FOperations.push_back(operation);
    }
    // Repetitions report their runs one by one and then the median, which replaces them.
    FTimes[operation].Seconds[database] = SecondsPerIteration(run);
  }
}

void TRatioReporter::Finalize() {
  ConsoleReporter::Finalize();
  PrintTable();
}

void TRatioReporter::PrintTable() const {
  std::ostream& out = GetOutputStream();
  char line[160];
  out << "\n" << FHeading << "\n";
  std::snprintf(line, sizeof line, "%-40s %-8s %12s %12s %8s\n", "Operation", "Unit", "norvik",
                FOther.c_str(), "ratio");
  out << line;
  for (const std::string& operation : FOperations) {
    const auto& seconds = FTimes.at(operation).Seconds;
    const auto unit = FUnits.find(operation);
    const TUnit perUnit = unit == FUnits.end() ? TUnit{"run", 1} : unit->second;
    // A missing time comes back as 0, which the row shows as "-" without a ratio. A run of 0.05 s
    // with 1,000 units per iteration gives 50 us.
    const auto time = [&](const char* database) -> double {
      const auto found = seconds.find(database);
      return found == seconds.end() ? 0 : found->second / perUnit.PerIteration;
    };
    const double ours = time("norvik");
    const double theirs = time(FOther.c_str());
    char ratio[16] = "-";
    if (ours > 0 && theirs > 0) std::snprintf(ratio, sizeof ratio, "%.2f", ours / theirs);
    std::snprintf(line, sizeof line, "%-40s %-8s %12s %12s %8s\n", operation.c_str(),
                  perUnit.Name.c_str(), ours > 0 ? FormatTime(ours).c_str() : "-",
                  theirs > 0 ? FormatTime(theirs).c_str() : "-", ratio);
    out << line;
  }
  for (const std::string& note : FNotes) out << "\n" << note << "\n";
  for (const auto& [operation, baseline] : FBaselines) {
    const auto seconds = [this](const std::string& name) -> double {
      const auto times = FTimes.find(name);
      if (times == FTimes.end()) return 0;
      const auto found = times->second.Seconds.find("norvik");
      return found == times->second.Seconds.end() ? 0 : found->second;
    };
    const double ours = seconds(operation);
    const double base = seconds(baseline);
    if (ours <= 0 || base <= 0) continue;
    out << "\n" << operation << " against " << baseline << " (norvik): ";
    std::snprintf(line, sizeof line, "%.2f\n", ours / base);
    out << line;
  }
  for (const auto& [operation, digests] : FDigests) {
    // An operation that ran on one database alone, as under a filter, has nothing to be compared
    // with.
    if (digests.size() < 2) continue;
    const uint64_t first = digests.begin()->second;
    for (const auto& entry : digests) {
      if (entry.second == first) continue;
      out << "MISMATCH: " << operation << " read different data on the two databases\n";
      break;
    }
  }
  out.flush();
}

}  // namespace norvik::bench

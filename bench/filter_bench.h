// The filter benchmark: the same filters on this engine (a cursor filter from its text) and on
// SQLite (the matching SELECT) over one table of RecordCount() records, each run counting the
// records a filter selects and reading them all.
//
// The table Filtered holds the records of the table benchmark (bench_workload.h), their Count
// in the field Amount (COUNT is a word of the filter language), and one more field, Words: three
// words of four letters, each word in about RecordCount() / WORD_COUNT records (exactly when
// WORD_COUNT divides the count), under a full-text index (SQLite: an FTS5 table over the
// column). Amount and Name are indexed, Note is not. Both databases receive every filter as
// text, so each run includes reading and planning it; the constants of a run come from the
// workload's fixed key sequences.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_workload.h"
#include "bench/ratio_reporter.h"

namespace norvik::bench {

inline constexpr int32_t WORD_COUNT = 1000;
inline constexpr int WORDS_LENGTH = 16;

// Word number W (0 to 3 * WORD_COUNT - 1): "x" and three letters.
std::string MakeWord(int32_t word);
// The Words value of record I.
std::string MakeWords(int32_t index);

// A filter in both languages for a run with the constant Key (0 to RecordCount() - 1).
struct TFilterCase {
  std::string Name;
  int64_t Iterations = 1;
  std::function<std::string(int32_t key)> FilterText;
  std::function<std::string(int32_t key)> SqlCondition;
};

const std::vector<TFilterCase>& FilterCases();

// A database under the filter benchmark, with its own files.
class TFilterTarget {
 public:
  virtual ~TFilterTarget() = default;
  virtual std::string Name() const = 0;
  // Creates the table Filtered and loads its records in one transaction.
  virtual void Load() = 0;
  // Counts the records the filter selects (into Count) and reads them all (into Read);
  // returns the digest of the records read.
  virtual uint64_t Filter(const TFilterCase& filter, int32_t key, int32_t& count,
                          int32_t& read) = 0;
};

std::unique_ptr<TFilterTarget> MakeNorvikFilterTarget();
std::unique_ptr<TFilterTarget> MakeSQLiteFilterTarget();

// Registers one benchmark per filter and database; the targets live until the process ends.
void RegisterFilterBenchmarks(TRatioReporter& reporter, const TWorkloadFlags& flags);

}  // namespace norvik::bench

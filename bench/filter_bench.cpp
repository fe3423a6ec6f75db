/*
 * Builds pairs of equivalent filter texts, one for this engine and one for SQLite, and times both
 * databases on them. RegisterFilterBenchmarks creates the two targets and registers one benchmark
 * per filter and target. When such a benchmark runs, RunFilter hands the workload's keys to the
 * target one by one and sums the digests of the records read. A target is loaded by the first run
 * that needs it and then shared by the later ones.
 */
#include "bench/filter_bench.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <exception>

namespace norvik::bench {

namespace {

// The low end of a run's range of RangeSize amounts.
int32_t Low(int32_t key, int32_t rangeSize) {
  // The remainder keeps the whole range below RecordCount(), which must be greater than rangeSize.
  // With 100,000 records and a range of 1,000, key 99,500 gives 99,500 % 99,000 = 500, and Between
  // writes 500 AND 1499.
  return key % (RecordCount() - rangeSize);
}

std::string Between(const char* field, int32_t key, int32_t rangeSize) {
  const int32_t low = Low(key, rangeSize);
  // BETWEEN includes both ends, hence the - 1.
  return std::string(field) + " BETWEEN " + std::to_string(low) + " AND " +
         std::to_string(low + rangeSize - 1);
}

// One Name prefix of 256: about RecordCount() / 256 records.
std::string NamePrefix(int32_t key) {
  char prefix[8];
  // Zero-padded to two hex digits: key 300 leaves 44 and gives "n2c".
  std::snprintf(prefix, sizeof prefix, "n%02x", static_cast<unsigned>(key % 256));
  return prefix;
}

// A Note bound above about 1 per cent of the records, unindexed.
constexpr char NOTE_CONDITION[] = " >= 'Note of record 99'";
// About half of the records.
constexpr char HALF_NOTE_CONDITION[] = " >= 'Note of record 5'";

// Both texts of a case must select the same records, or the two databases do different work.
// RecordCount() is asked when a text is built, not when the case is.
std::vector<TFilterCase> BuildCases() {
  std::vector<TFilterCase> cases;
  cases.push_back({"Filter: indexed integer =", 2000,
                   [](int32_t key) { return "Amount = " + std::to_string(key); },
                   [](int32_t key) { return "amount = " + std::to_string(key); }});
  cases.push_back({"Filter: indexed range, 1%", 200,
                   [](int32_t key) { return Between("Amount", key, RecordCount() / 100); },
                   [](int32_t key) { return Between("amount", key, RecordCount() / 100); }});
  cases.push_back({"Filter: indexed LIKE 'abc%'", 200,
                   [](int32_t key) { return "Name LIKE '" + NamePrefix(key) + "%'"; },
                   [](int32_t key) { return "name LIKE '" + NamePrefix(key) + "%'"; }});
  // The key is ignored: each iteration runs the same text.
  cases.push_back({"Filter: unindexed comparison", 20,
                   [](int32_t) { return std::string("Note") + NOTE_CONDITION; },
                   [](int32_t) { return std::string("note") + NOTE_CONDITION; }});
  cases.push_back(
      {"Filter: indexed AND unindexed", 200,
       [](int32_t key) {
         return Between("Amount", key, RecordCount() / 100) + " AND Note" + HALF_NOTE_CONDITION;
       },
       [](int32_t key) {
         return Between("amount", key, RecordCount() / 100) + " AND note" + HALF_NOTE_CONDITION;
       }});
  cases.push_back({"Filter: indexed OR indexed", 200,
                   [](int32_t key) {
                     return Between("Amount", key, RecordCount() / 200) + " OR Name LIKE '" +
                            NamePrefix(key) + "%'";
                   },
                   [](int32_t key) {
                     return Between("amount", key, RecordCount() / 200) + " OR name LIKE '" +
                            NamePrefix(key) + "%'";
                   }});
  cases.push_back({"Filter: text search, one word", 2000,
                   [](int32_t key) {
                     // The remainder draws from all three blocks of words that MakeWords uses: key
                     // 4321 gives word 1321, "xvyb", a second word.
                     return "TEXTSEARCH('" + MakeWord(key % (3 * WORD_COUNT)) + "' IN Words)";
                   },
                   [](int32_t key) {
                     // Relies on the full-text table's rowid being the record's id.
                     return "id IN (SELECT rowid FROM filtered_words WHERE filtered_words MATCH '" +
                            MakeWord(key % (3 * WORD_COUNT)) + "')";
                   }});
  return cases;
}

// A database under the benchmark and whether its table is loaded.
struct TFilterSubject {
  std::unique_ptr<TFilterTarget> Target;
  bool Loaded = false;
};

uint64_t RunFilter(benchmark::State& state, TFilterSubject& subject, const TFilterCase& filter) {
  // Loading comes before the loop over state, so it is not timed. Loaded is set only once Load has
  // returned.
  if (!subject.Loaded) {
    subject.Target->Load();
    subject.Loaded = true;
  }
  const std::vector<int32_t>& keys = Keys().RangeStarts;
  uint64_t digest = 0;
  // Each run starts at the first key, so both databases get the same keys in the same order and
  // their digests can be compared.
  size_t next = 0;
  int64_t records = 0;
  for (auto _ : state) {
    int32_t count = 0;
    int32_t read = 0;
    digest += subject.Target->Filter(filter, keys[next], count, read);
    if (count != read) state.SkipWithError("the count and the records read differ");
    records += read;
    next = (next + 1) % keys.size();
  }
  state.SetItemsProcessed(records);
  return digest;
}

}  // namespace

std::string MakeWord(int32_t word) {
  // Base 26, lowest digit first, so words differ up to 26 * 26 * 26 = 17,576. The array has no
  // terminating zero, so its size is passed along.
  const char letters[] = {'x', static_cast<char>('a' + word % 26),
                          static_cast<char>('a' + word / 26 % 26),
                          static_cast<char>('a' + word / 676 % 26)};
  return std::string(letters, sizeof letters);
}

// The three words come from separate blocks, so a record never repeats one: index 150 takes words
// 150, 1050 and 2950.
std::string MakeWords(int32_t index) {
  // I -> 7I and I -> 13I permute the residues mod WORD_COUNT: each word is in
  // RecordCount() / WORD_COUNT records.
  return MakeWord(index % WORD_COUNT) + " " + MakeWord(WORD_COUNT + index * 7 % WORD_COUNT) + " " +
         MakeWord(2 * WORD_COUNT + index * 13 % WORD_COUNT);
}

const std::vector<TFilterCase>& FilterCases() {
  static const std::vector<TFilterCase> cases = BuildCases();
  return cases;
}

void RegisterFilterBenchmarks(TRatioReporter& reporter, const TWorkloadFlags& flags) {
  // The registered lambdas keep references to these elements and run after this function returns.
  // The vector must therefore be static, and must not grow once the loop below has begun.
  static std::vector<TFilterSubject> subjects;
  subjects.push_back({MakeNorvikFilterTarget()});
  subjects.push_back({MakeSQLiteFilterTarget()});
  for (const TFilterCase& filter : FilterCases()) {
    reporter.SetUnit(filter.Name, {"filter", 1});
    for (TFilterSubject& subject : subjects) {
      const std::string database = subject.Target->Name();
      benchmark::RegisterBenchmark(
          (filter.Name + "/" + database).c_str(),
          [&filter, database, &subject, &reporter](benchmark::State& state) {
            try {
              reporter.NoteDigest(filter.Name, database, RunFilter(state, subject, filter));
            } catch (const std::exception& e) {
              state.SkipWithError(e.what());
            }
          })
          ->Iterations(CappedIterations(filter.Iterations, flags))
          ->Unit(benchmark::kMicrosecond)
          ->UseRealTime();
    }
  }
}

}  // namespace norvik::bench

/*
 * Settles how many records a run has and generates them, with the keys that ask for them, the same
 * way on each run. ParseWorkloadFlags passes --records on through the environment, and RecordCount
 * reads it once and keeps it. MakeRecord and Keys depend on that count, so the flags must be
 * parsed before any of the three is called.
 */
#include "bench/bench_workload.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numeric>
#include <random>
#include <string_view>

namespace norvik::bench {

namespace {

// 7919 is prime and a usable record count N is no multiple of it, so I * 7919 mod N is a
// permutation; 2654435761 is odd, so multiplying by it permutes 32-bit values.
constexpr int64_t COUNT_STRIDE = 7919;
constexpr uint32_t NAME_MULTIPLIER = 2654435761u;

constexpr char RECORDS_FLAG[] = "--records=";
constexpr char ITERATIONS_FLAG[] = "--iterations=";

// The count in a text of decimal digits; -1 when it is none (or out of range).
int64_t ParseCount(std::string_view text) {
  int64_t value = -1;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Rejects trailing text: for "12x" the parse stops at the "x".
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) return -1;
  return value;
}

}  // namespace

std::string RecordCountFault(int64_t count) {
  if (count < MIN_RECORD_COUNT || count > MAX_RECORD_COUNT) {
    return "the record count must lie between " + std::to_string(MIN_RECORD_COUNT) + " and " +
           std::to_string(MAX_RECORD_COUNT);
  }
  // With 791900 records, 100 times the stride, the Counts would take just 100 different values
  // instead of 791900.
  if (count % COUNT_STRIDE == 0) {
    return "the record count must not be a multiple of " + std::to_string(COUNT_STRIDE);
  }
  return {};
}

int32_t RecordCount() {
  static const int32_t count = [] {
    const char* text = std::getenv(RECORD_COUNT_VARIABLE);
    if (!text) return DEFAULT_RECORD_COUNT;
    const int64_t value = ParseCount(text);
    // ParseRecordCount checked the value before the first call; a bad one set later is
    // ignored rather than trusted.
    return RecordCountFault(value).empty() ? static_cast<int32_t>(value) : DEFAULT_RECORD_COUNT;
  }();
  return count;
}

bool ParseWorkloadFlags(int& argc, char** argv, TWorkloadFlags& flags) {
  int kept = 1;
  bool valid = true;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument.starts_with(RECORDS_FLAG)) {
      const std::string value(argument.substr(std::strlen(RECORDS_FLAG)));
      ::setenv(RECORD_COUNT_VARIABLE, value.c_str(), 1);
    } else if (argument.starts_with(ITERATIONS_FLAG)) {
      flags.MaxIterations = ParseCount(argument.substr(std::strlen(ITERATIONS_FLAG)));
      if (flags.MaxIterations < 1) {
        std::fprintf(stderr, "%s: the iterations must be a positive count\n", argv[i]);
        valid = false;
      }
    } else {
      argv[kept++] = argv[i];
    }
  }
  // Kept arguments were moved down over the removed ones; the list must end in a null pointer
  // again.
  argc = kept;
  argv[argc] = nullptr;
  // Checked even without the flag, since the variable may have been set outside.
  if (const char* text = std::getenv(RECORD_COUNT_VARIABLE)) {
    const std::string fault = RecordCountFault(ParseCount(text));
    if (!fault.empty()) {
      std::fprintf(stderr, "%s=%s: %s\n", RECORD_COUNT_VARIABLE, text, fault.c_str());
      valid = false;
    }
  }
  return valid;
}

TBenchRecord MakeRecord(int32_t index) {
  TBenchRecord record;
  // The stride is 64-bit, so the product cannot overflow: of 100000 records, index 14 gives 110866
  // and so Count 10866.
  record.Count = static_cast<int32_t>((index * COUNT_STRIDE) % RecordCount());
  std::snprintf(record.Name, sizeof record.Name, "n%08x",
                static_cast<uint32_t>(index) * NAME_MULTIPLIER);
  std::snprintf(record.Note, sizeof record.Note, "Note of record %d", index);
  const size_t used = std::strlen(record.Note);
  // Overwrites the terminator snprintf wrote; the zero after the 64th character comes from the
  // record's initialiser. "Note of record 5" has 16 characters and gets 48 dots.
  std::memset(record.Note + used, '.', NOTE_LENGTH - used);
  return record;
}

const TKeySequences& Keys() {
  static const TKeySequences keys = [] {
    TKeySequences result;
    std::mt19937 random(20240601);
    std::uniform_int_distribution<int32_t> record(0, RecordCount() - 1);
    // Both bounds are inclusive: with 100000 records the highest start is 99900, whose range ends
    // at 99999.
    std::uniform_int_distribution<int32_t> rangeStart(0, RecordCount() - RANGE_LENGTH);
    for (size_t i = 0; i < static_cast<size_t>(RecordCount()); ++i) {
      // The order of the draws is part of the workload; swapping these lines changes the keys.
      result.Ids.push_back(record(random) + 1);
      result.Names.push_back(MakeRecord(record(random)).Name);
      result.RangeStarts.push_back(rangeStart(random));
    }
    result.ShuffledIds.resize(static_cast<size_t>(RecordCount()));
    std::iota(result.ShuffledIds.begin(), result.ShuffledIds.end(), 1);
    std::shuffle(result.ShuffledIds.begin(), result.ShuffledIds.end(), random);
    return result;
  }();
  return keys;
}

}  // namespace norvik::bench

#include "bench/bench_workload.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <numeric>
#include <random>

namespace norvik::bench {

namespace {

// 7919 is prime and does not divide RECORD_COUNT, so I * 7919 mod RECORD_COUNT is a
// permutation; 2654435761 is odd, so multiplying by it permutes 32-bit values.
constexpr int64_t COUNT_STRIDE = 7919;
constexpr uint32_t NAME_MULTIPLIER = 2654435761u;

}  // namespace

TBenchRecord MakeRecord(int32_t index) {
  TBenchRecord record;
  record.Count = static_cast<int32_t>((index * COUNT_STRIDE) % RECORD_COUNT);
  std::snprintf(record.Name, sizeof record.Name, "n%08x",
                static_cast<uint32_t>(index) * NAME_MULTIPLIER);
  std::snprintf(record.Note, sizeof record.Note, "Note of record %d", index);
  const size_t used = std::strlen(record.Note);
  std::memset(record.Note + used, '.', NOTE_LENGTH - used);
  return record;
}

const TKeySequences& Keys() {
  static const TKeySequences keys = [] {
    TKeySequences result;
    std::mt19937 random(20240601);
    std::uniform_int_distribution<int32_t> record(0, RECORD_COUNT - 1);
    std::uniform_int_distribution<int32_t> rangeStart(0, RECORD_COUNT - RANGE_LENGTH);
    for (size_t i = 0; i < KEY_SEQUENCE_LENGTH; ++i) {
      result.Ids.push_back(record(random) + 1);
      result.Names.push_back(MakeRecord(record(random)).Name);
      result.RangeStarts.push_back(rangeStart(random));
    }
    result.ShuffledIds.resize(RECORD_COUNT);
    std::iota(result.ShuffledIds.begin(), result.ShuffledIds.end(), 1);
    std::shuffle(result.ShuffledIds.begin(), result.ShuffledIds.end(), random);
    return result;
  }();
  return keys;
}

}  // namespace norvik::bench

// The workload that the table benchmark runs on each database: the records of the table, the
// keys its lookups, range scans, updates and deletes ask for, and what a run reads back.
//
// The table holds RecordCount() records. Record I (0-based) gets Id I + 1 from the table's
// autoincrement primary key, a Count that is a permutation of 0 to RecordCount() - 1 (so a
// range of RANGE_LENGTH counts holds exactly that many records), a unique eight-digit
// hexadecimal Name in random order, and a Note of filler text. Every sequence of keys comes from
// a fixed seed, so both databases see the same requests in the same order.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace norvik::bench {

inline constexpr int32_t DEFAULT_RECORD_COUNT = 100000;
// The smallest and largest record counts a run accepts: the filters need a thousand records
// for their words, and Counts and Ids are 32-bit.
inline constexpr int32_t MIN_RECORD_COUNT = 1000;
inline constexpr int32_t MAX_RECORD_COUNT = 100000000;
// The environment variable that sets the record count; --records=N sets it too.
inline constexpr char RECORD_COUNT_VARIABLE[] = "NORVIK_BENCH_RECORDS";

// The records of the workload's tables, fixed for the run at its first call:
// NORVIK_BENCH_RECORDS when set, else DEFAULT_RECORD_COUNT. Records inserted one write each
// (no transaction) are the whole table, like the bulk insert.
int32_t RecordCount();
// Checks a record count: empty when it is usable, else what is wrong with it.
std::string RecordCountFault(int64_t count);
// The flags of a run that the benchmark library does not know.
struct TWorkloadFlags {
  // --iterations=N: no operation runs more iterations than N (both databases the same), so
  // that a profile of one operation stays short; 0 leaves each operation its own count.
  int64_t MaxIterations = 0;
};
// Takes --records=N and --iterations=N out of the arguments (before the benchmark library
// sees them); --records=N goes to the environment for RecordCount(), and the variable as set
// is checked too. False, with a message on standard error, for a value that is not usable.
bool ParseWorkloadFlags(int& argc, char** argv, TWorkloadFlags& flags);

// An operation's iteration count under the flags' cap.
inline int64_t CappedIterations(int64_t iterations, const TWorkloadFlags& flags) {
  return flags.MaxIterations > 0 && flags.MaxIterations < iterations ? flags.MaxIterations
                                                                     : iterations;
}

inline constexpr int32_t RANGE_LENGTH = 100;
// Characters of the Name and Note fields (without the terminating zero).
inline constexpr int NAME_LENGTH = 16;
inline constexpr int NOTE_LENGTH = 64;

// One record as a benchmark writes or reads it.
struct TBenchRecord {
  int32_t Id = 0;
  int32_t Count = 0;
  char Name[NAME_LENGTH + 1] = {};
  char Note[NOTE_LENGTH + 1] = {};
};

// The values of record I (Id left 0: the table assigns it).
TBenchRecord MakeRecord(int32_t index);

// A run draws RecordCount() keys of each kind: enough for the longest timing loop.
struct TKeySequences {
  // Random Ids and the Names of random records, for point lookups.
  std::vector<int32_t> Ids;
  std::vector<std::string> Names;
  // The lowest Count of each range scanned.
  std::vector<int32_t> RangeStarts;
  // Every Id once, shuffled: updates and deletes touch each record at most once.
  std::vector<int32_t> ShuffledIds;
};

const TKeySequences& Keys();

// Sums what a read returned, so that no read can be optimised away and both databases can be
// checked to have read the same data.
inline uint64_t Digest(const TBenchRecord& record) {
  return static_cast<uint64_t>(record.Id) * 31 + static_cast<uint64_t>(record.Count) +
         static_cast<uint8_t>(record.Name[0]) + static_cast<uint8_t>(record.Note[NOTE_LENGTH - 1]);
}

// Reads records with ReadNext (a bool(TBenchRecord&) that is false at the end) and returns the
// sum of their digests; Records is how many were read.
template <typename TReadNext>
uint64_t DigestRecords(TReadNext&& readNext, int32_t& records) {
  uint64_t digest = 0;
  records = 0;
  TBenchRecord record;
  while (readNext(record)) {
    digest += Digest(record);
    ++records;
  }
  return digest;
}

}  // namespace norvik::bench

// The workload that the table benchmark runs on each database: the records of the table, the
// keys its lookups, range scans, updates and deletes ask for, and what a run reads back.
//
// The table holds RECORD_COUNT records. Record I (0-based) gets Id I + 1 from the table's
// autoincrement primary key, a Count that is a permutation of 0 to RECORD_COUNT - 1 (so a range
// of RANGE_LENGTH counts holds exactly that many records), a unique eight-digit hexadecimal
// Name in random order, and a Note of filler text. Every sequence of keys comes from a fixed
// seed, so both databases see the same requests in the same order.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace norvik::bench {

inline constexpr int32_t RECORD_COUNT = 100000;
// Records inserted one write each (no transaction): the whole table, like the bulk insert.
inline constexpr int32_t SINGLE_INSERT_COUNT = RECORD_COUNT;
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

// How many keys of each kind a run draws: enough for the longest timing loop.
inline constexpr size_t KEY_SEQUENCE_LENGTH = RECORD_COUNT;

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

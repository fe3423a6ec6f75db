// Copies of the records of a small record set, taken while its filter keys are built (each of
// those records is read for its key then). A walk through the set in index order takes each
// record from here instead of reading it a second time, for as long as the table's record
// cache has seen no change since the copies were taken: its content generation moves with
// every block read, made, dropped or changed, so an unchanged generation means each copy
// still holds what a read would give.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "engine/storage/data_record.h"

namespace norvik {

class TFilterKeyRecords {
 public:
  // Copies larger than this in all are not kept.
  static constexpr int64_t MAX_BYTES = 8 << 20;

  // Starts the copies of Count records of RecordSize bytes; false (and nothing kept) when
  // they would take more than MAX_BYTES.
  bool Begin(int32_t count, int32_t recordSize);
  void Add(const TRecord& record);
  // The copies hold the records as the cache holds them in Generation.
  void Seal(uint64_t generation);
  void Clear();

  // Target := the copy of record Number when the cache is still in the sealed generation;
  // false otherwise (the copies are dropped once the generation moved).
  bool Take(int32_t number, uint64_t generation, TRecord& target);
  // Whether Take would answer true.
  bool Holds(int32_t number, uint64_t generation) const {
    return FSealed && generation == FGeneration && FindSlot(number) != nullptr;
  }

 private:
  // The slot of record Number's copy once sealed; null when it has none.
  const uint32_t* FindSlot(int32_t number) const;

  bool FSealed = false;
  uint64_t FGeneration = 0;
  int32_t FRecordSize = 0;
  std::vector<uint8_t> FBytes;
  std::vector<bool> FDirty;
  // Record number and slot of each copy, by record number once sealed (a node per record was
  // most of what taking the copies cost).
  std::vector<std::pair<int32_t, uint32_t>> FSlots;
};

}  // namespace norvik

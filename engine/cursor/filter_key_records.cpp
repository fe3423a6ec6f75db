/*
 * Buffers raw record copies in one flat byte array and looks them up by record number. Begin sizes
 * the buffers, Add appends one slot per record, Seal sorts the slot list for binary search, and
 * Take copies a slot back out. The slot index ties FBytes, FDirty and FSlots together, so Add
 * extends all three, and an FRecordSize of 0 marks an object that accepts nothing.
 */
#include "engine/cursor/filter_key_records.h"

#include <algorithm>
#include <cstring>

namespace norvik {

bool TFilterKeyRecords::Begin(int32_t count, int32_t recordSize) {
  Clear();
  if (count <= 0 || recordSize <= 0 || int64_t{count} * recordSize > MAX_BYTES) return false;
  FRecordSize = recordSize;
  FBytes.reserve(static_cast<size_t>(count) * static_cast<size_t>(recordSize));
  FDirty.reserve(static_cast<size_t>(count));
  FSlots.reserve(static_cast<size_t>(count));
  return true;
}

void TFilterKeyRecords::Add(const TRecord& record) {
  if (FRecordSize <= 0 || FSealed) return;
  const size_t slot = FDirty.size();
  FSlots.emplace_back(record.GetNumber(), static_cast<uint32_t>(slot));
  // Zero fill leaves a defined tail when the record is shorter than FRecordSize: with slots of 100
  // bytes and a record of 80, the last 20 stay 0.
  FBytes.resize((slot + 1) * static_cast<size_t>(FRecordSize), 0);
  std::memcpy(FBytes.data() + slot * static_cast<size_t>(FRecordSize), record.GetBuffer(),
              static_cast<size_t>(std::min(FRecordSize, record.GetSize())));
  FDirty.push_back(record.GetIsDirty());
}

void TFilterKeyRecords::Seal(uint64_t generation) {
  if (FRecordSize <= 0) return;
  FSealed = true;
  FGeneration = generation;
  // A record added twice keeps its last copy.
  std::stable_sort(FSlots.begin(), FSlots.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  // Reverse iteration makes unique keep the later copy: (3,1),(7,0),(7,2) leaves (3,1),(7,2) at
  // the back, and the erase drops the front remainder.
  const auto last = std::unique(FSlots.rbegin(), FSlots.rend(),
                                [](const auto& a, const auto& b) { return a.first == b.first; });
  FSlots.erase(FSlots.begin(), last.base());
}

const uint32_t* TFilterKeyRecords::FindSlot(int32_t number) const {
  const auto found = std::lower_bound(
      FSlots.begin(), FSlots.end(), number,
      [](const std::pair<int32_t, uint32_t>& s, int32_t n) { return s.first < n; });
  return found != FSlots.end() && found->first == number ? &found->second : nullptr;
}

void TFilterKeyRecords::Clear() {
  FSealed = false;
  FRecordSize = 0;
  FBytes.clear();
  FDirty.clear();
  FSlots.clear();
}

bool TFilterKeyRecords::Take(int32_t number, uint64_t generation, TRecord& target) {
  if (!FSealed) return false;
  if (generation != FGeneration) {
    Clear();
    return false;
  }
  const uint32_t* found = FindSlot(number);
  if (!found) return false;
  const size_t slot = *found;
  std::memcpy(target.GetBuffer(), FBytes.data() + slot * static_cast<size_t>(FRecordSize),
              static_cast<size_t>(std::min(FRecordSize, target.GetSize())));
  target.SetNumber(number);
  target.SetIsDirty(FDirty[slot]);
  return true;
}

}  // namespace norvik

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
  FSlots[record.GetNumber()] = slot;
  FBytes.resize((slot + 1) * static_cast<size_t>(FRecordSize), 0);
  std::memcpy(FBytes.data() + slot * static_cast<size_t>(FRecordSize), record.GetBuffer(),
              static_cast<size_t>(std::min(FRecordSize, record.GetSize())));
  FDirty.push_back(record.GetIsDirty());
}

void TFilterKeyRecords::Seal(uint64_t generation) {
  if (FRecordSize <= 0) return;
  FSealed = true;
  FGeneration = generation;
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
  const auto found = FSlots.find(number);
  if (found == FSlots.end()) return false;
  const size_t slot = found->second;
  std::memcpy(target.GetBuffer(), FBytes.data() + slot * static_cast<size_t>(FRecordSize),
              static_cast<size_t>(std::min(FRecordSize, target.GetSize())));
  target.SetNumber(number);
  target.SetIsDirty(FDirty[slot]);
  return true;
}

}  // namespace norvik

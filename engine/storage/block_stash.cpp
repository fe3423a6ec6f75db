/*
 * Appends block copies to one byte vector and finds each by its offset in a map. Forgetting single
 * blocks drops only map entries. Their bytes still count towards MAX_BYTES until a full Forget.
 */
#include "engine/storage/block_stash.h"

#include <cstring>

namespace norvik {

void TBlockStash::Start(int32_t blockSize) {
  Forget();
  FBlockSize = blockSize;
  FKeeping = blockSize > 0;
}

void TBlockStash::KeepCopy(int32_t number, const uint8_t* data) {
  const auto size = static_cast<size_t>(FBlockSize);
  if (static_cast<int64_t>(FBytes.size() + size) > MAX_BYTES) {
    FKeeping = false;
    return;
  }
  const auto [slot, added] = FSlots.try_emplace(number, FBytes.size());
  if (!added) return;
  FBytes.insert(FBytes.end(), data, data + size);
}

const uint8_t* TBlockStash::Take(int32_t number) {
  if (FSlots.empty()) return nullptr;
  const auto slot = FSlots.find(number);
  if (slot == FSlots.end()) return nullptr;
  const uint8_t* copy = FBytes.data() + slot->second;
  // Copied out because a later KeepCopy may reallocate FBytes and Forget frees it.
  FTaken.assign(copy, copy + FBlockSize);
  return FTaken.data();
}

void TBlockStash::ForgetBlocks(int32_t first, int32_t last) {
  if (FSlots.empty() || last < first) return;
  // Takes the shorter way: with 3 copies, blocks 10 to 1000 (991 numbers) cost one pass over the
  // map. The 64-bit sum cannot overflow.
  if (static_cast<int64_t>(last) - first + 1 > static_cast<int64_t>(FSlots.size())) {
    std::erase_if(FSlots,
                  [&](const auto& slot) { return slot.first >= first && slot.first <= last; });
    return;
  }
  for (int32_t number = first; number <= last; ++number) FSlots.erase(number);
}

void TBlockStash::Forget() {
  FSlots.clear();
  std::vector<uint8_t>().swap(FBytes);
}

}  // namespace norvik

#include "engine/storage/block_map.h"

#include <algorithm>
#include <bit>
#include <utility>

namespace norvik {

void TBlockMap::Insert(int32_t number, std::unique_ptr<TBuffer> buffer) {
  if ((FSize + 1) * 2 > FSlots.size()) Rehash(std::max(MIN_SLOTS, FSlots.size() * 2));
  size_t i = Home(number);
  while (FSlots[i].Buffer) i = (i + 1) & FMask;
  FSlots[i].Number = number;
  FSlots[i].Buffer = std::move(buffer);
  ++FSize;
}

std::unique_ptr<TBuffer> TBlockMap::Remove(int32_t number) {
  if (FSize == 0) return nullptr;
  size_t hole = Home(number);
  for (;; hole = (hole + 1) & FMask) {
    if (!FSlots[hole].Buffer) return nullptr;
    if (FSlots[hole].Number == number) break;
  }
  std::unique_ptr<TBuffer> removed = std::move(FSlots[hole].Buffer);
  --FSize;
  // Each later slot of the run whose home is not between the hole and itself moves into the
  // hole, so that every search still meets its buffer before an empty slot.
  for (size_t next = (hole + 1) & FMask; FSlots[next].Buffer; next = (next + 1) & FMask) {
    const size_t home = Home(FSlots[next].Number);
    const bool stays = hole <= next ? hole < home && home <= next : hole < home || home <= next;
    if (stays) continue;
    FSlots[hole] = std::move(FSlots[next]);
    hole = next;
  }
  if (FSlots.size() > MIN_SLOTS && FSize * 8 < FSlots.size()) {
    Rehash(std::max(MIN_SLOTS, std::bit_ceil(FSize * 4)));
  }
  return removed;
}

void TBlockMap::Clear() {
  FSlots.clear();
  FMask = 0;
  FShift = 32;
  FSize = 0;
}

void TBlockMap::Rehash(size_t slots) {
  std::vector<TSlot> old(slots);
  old.swap(FSlots);
  FMask = slots - 1;
  FShift = 32 - static_cast<uint32_t>(std::countr_zero(slots));
  for (TSlot& slot : old) {
    if (!slot.Buffer) continue;
    size_t i = Home(slot.Number);
    while (FSlots[i].Buffer) i = (i + 1) & FMask;
    FSlots[i] = std::move(slot);
  }
}

}  // namespace norvik

// TBlockMap: the buffers of a file's block cache by block number, owned by the map. Open
// addressing with linear probing in one array of slots: a lookup is a multiply and, mostly, one
// slot read, and listing a buffer allocates nothing once the array has grown to the cache's size
// (a node-based map allocated a node for every buffer a growing cache listed). A removal moves
// the later slots of its probe run back, so there are no tombstones.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "engine/storage/block_buffer.h"

namespace norvik {

class TBlockMap {
 public:
  struct TSlot {
    int32_t Number = 0;
    std::unique_ptr<TBuffer> Buffer;  // empty: a free slot
  };

  // Walks the listed buffers, in no particular order.
  template <typename TSlotRef, typename TVector>
  class TIterator {
   public:
    TIterator(TVector& slots, size_t at) : FSlots(slots), FAt(at) { SkipFree(); }
    TSlotRef operator*() const { return FSlots[FAt]; }
    TIterator& operator++() {
      ++FAt;
      SkipFree();
      return *this;
    }
    bool operator!=(const TIterator& other) const { return FAt != other.FAt; }

   private:
    void SkipFree() {
      while (FAt < FSlots.size() && !FSlots[FAt].Buffer) ++FAt;
    }
    TVector& FSlots;
    size_t FAt;
  };
  using iterator = TIterator<TSlot&, std::vector<TSlot>>;
  using const_iterator = TIterator<const TSlot&, const std::vector<TSlot>>;

  size_t size() const { return FCount; }
  bool empty() const { return FCount == 0; }
  iterator begin() { return {FSlots, 0}; }
  iterator end() { return {FSlots, FSlots.size()}; }
  const_iterator begin() const { return {FSlots, 0}; }
  const_iterator end() const { return {FSlots, FSlots.size()}; }

  TBuffer* Find(int32_t number) const {
    if (FCount == 0) return nullptr;
    for (size_t at = Home(number);; at = (at + 1) & FMask) {
      const TSlot& slot = FSlots[at];
      if (!slot.Buffer) return nullptr;
      if (slot.Number == number) return slot.Buffer.get();
    }
  }

  // Lists Buffer under Number; false (and Buffer left with the caller) when the number is
  // listed already.
  bool Insert(int32_t number, std::unique_ptr<TBuffer>& buffer) {
    if ((FCount + 1) * 10 > FSlots.size() * 7) Grow();
    size_t at = Home(number);
    for (; FSlots[at].Buffer; at = (at + 1) & FMask) {
      if (FSlots[at].Number == number) return false;
    }
    FSlots[at].Number = number;
    FSlots[at].Buffer = std::move(buffer);
    ++FCount;
    return true;
  }

  // Takes the buffer listed under Number out of the map; none when there is none.
  std::unique_ptr<TBuffer> Remove(int32_t number) {
    if (FCount == 0) return nullptr;
    size_t at = Home(number);
    for (; FSlots[at].Buffer; at = (at + 1) & FMask) {
      if (FSlots[at].Number != number) continue;
      std::unique_ptr<TBuffer> removed = std::move(FSlots[at].Buffer);
      --FCount;
      // Later slots of the run whose home is not between the hole and them move into it.
      for (size_t next = (at + 1) & FMask; FSlots[next].Buffer; next = (next + 1) & FMask) {
        const size_t home = Home(FSlots[next].Number);
        if (((next - home) & FMask) >= ((next - at) & FMask)) {
          FSlots[at] = std::move(FSlots[next]);
          at = next;
        }
      }
      return removed;
    }
    return nullptr;
  }

  // Frees every buffer still listed (those moved out of their slots are gone already).
  void clear() {
    for (TSlot& slot : FSlots) slot.Buffer.reset();
    FCount = 0;
  }

 private:
  size_t Home(int32_t number) const {
    return static_cast<size_t>((static_cast<uint32_t>(number) * 2654435769u) >> FShift) & FMask;
  }

  void Grow() {
    const size_t size = FSlots.empty() ? 16 : FSlots.size() * 2;
    std::vector<TSlot> old(size);
    old.swap(FSlots);
    FMask = size - 1;
    FShift = 32;
    for (size_t bits = size; bits > 1; bits >>= 1) --FShift;
    FCount = 0;
    for (TSlot& slot : old) {
      if (slot.Buffer) Insert(slot.Number, slot.Buffer);
    }
  }

  std::vector<TSlot> FSlots;
  size_t FMask = 0;
  uint32_t FShift = 32;
  size_t FCount = 0;
};

}  // namespace norvik

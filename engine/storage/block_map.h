// TBlockMap: the cached buffers of a table file by block number, owned by the map.
//
// Every block the cache reads, finds or evicts goes through this table, so it is kept flat: one
// array of (number, buffer) slots, linear probing from a multiplicative hash of the number, a
// removed slot closed by moving the later slots of its run back (no tombstones). The load stays
// between 1/8 and 1/2; the array doubles when it would pass 1/2 and shrinks when a cache that
// grew for a transaction gives most of its buffers back, so that walking every buffer (a flush of
// an exclusive file, the ranges a journal copies) costs in proportion to the buffers held.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/storage/block_buffer.h"

namespace norvik {

class TBlockMap {
 public:
  TBlockMap() = default;
  TBlockMap(const TBlockMap&) = delete;
  TBlockMap& operator=(const TBlockMap&) = delete;

  // The buffer of Number, or null.
  TBuffer* Find(int32_t number) const {
    if (FSize == 0) return nullptr;
    for (size_t i = Home(number);; i = (i + 1) & FMask) {
      const TSlot& slot = FSlots[i];
      if (!slot.Buffer) return nullptr;
      if (slot.Number == number) return slot.Buffer.get();
    }
  }
  // Lists Buffer under Number, which no buffer is listed under.
  void Insert(int32_t number, std::unique_ptr<TBuffer> buffer);
  // Takes the buffer of Number out; null when none is listed.
  std::unique_ptr<TBuffer> Remove(int32_t number);
  size_t Size() const { return FSize; }
  // Calls Visit(TBuffer&) for every buffer, in no particular order; Visit must not list or
  // remove buffers.
  template <typename TVisit>
  void ForEach(TVisit&& visit) const {
    if (FSize == 0) return;
    for (const TSlot& slot : FSlots) {
      if (slot.Buffer) visit(*slot.Buffer);
    }
  }
  // Empties the map, handing each buffer to Keep(std::unique_ptr<TBuffer>&) first: what Keep
  // does not move out is freed.
  template <typename TKeep>
  void Drain(TKeep&& keep) {
    for (TSlot& slot : FSlots) {
      if (slot.Buffer) keep(slot.Buffer);
    }
    Clear();
  }
  // Frees every buffer.
  void Clear();

 private:
  struct TSlot {
    int32_t Number = 0;
    std::unique_ptr<TBuffer> Buffer;
  };
  static constexpr size_t MIN_SLOTS = 16;

  size_t Home(int32_t number) const {
    const uint64_t hash = static_cast<uint32_t>(number) * 0x9E3779B9u;
    return static_cast<size_t>(hash >> FShift) & FMask;
  }
  // Moves every buffer into an array of Slots slots (a power of two at least MIN_SLOTS).
  void Rehash(size_t slots);

  std::vector<TSlot> FSlots;
  size_t FMask = 0;
  uint32_t FShift = 32;
  size_t FSize = 0;
};

}  // namespace norvik

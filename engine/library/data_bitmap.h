// TDataBitmap: a set of record numbers 1 to N, one bit each.
//
// Filters and ranges keep their matching records in one; tables keep their record locks and
// semaphores in one. Bit N (1-based) is bit (N - 1) mod 32 of word (N - 1) div 32, least
// significant first. Bits above the count in the last word are always clear. Numbers outside
// 1..count are ignored by the setters and read as clear, so a record number from a damaged
// file can never reach past the words.
//
// The searches pass all-zero and all-one words in one step. Not locked: the owner serialises
// access.
#pragma once

#include <bit>
#include <cstdint>
#include <vector>

namespace norvik {

class TDataBitmap {
 public:
  TDataBitmap() = default;

  int32_t GetBitCount() const { return FBitCount; }
  // Sets the number of valid bits. New bits are clear; shrinking clears every bit above N.
  void SetBitCount(int32_t count);
  // Makes room for `bytes` bytes of words (never shrinking); 0 frees them.
  void ResizeBitmap(int32_t bytes);

  bool BitSet(int32_t n) const;
  void SetBit(int32_t n);
  void ClearBit(int32_t n);
  int32_t TotalBitsSet() const;

  // Moves N forward to the K-th set (clear) bit after it (N = 0 starts before bit 1). False,
  // with N unchanged, when fewer than K such bits follow.
  bool NextBitSet(int32_t& n) const {
    // The step of every walk over a set: one word at a time, no mask (bits above the count
    // are clear).
    if (n < 0 || n >= FBitCount) return false;
    auto index = static_cast<uint32_t>(n) / 32;
    uint32_t word = FBitmap[index] & (~uint32_t{0} << (static_cast<uint32_t>(n) % 32));
    while (word == 0) {
      if (++index >= static_cast<uint32_t>(FNumOfWords)) return false;
      word = FBitmap[index];
    }
    const auto found = static_cast<int32_t>(index * 32 + std::countr_zero(word)) + 1;
    if (found > FBitCount) return false;
    n = found;
    return true;
  }
  bool NextBitsSet(int32_t& n, int32_t k) const { return NextBits(n, k, true); }
  bool NextBitClear(int32_t& n) const { return NextBitsClear(n, 1); }
  bool NextBitsClear(int32_t& n, int32_t k) const { return NextBits(n, k, false); }
  // Moves N forward to the first set (clear) bit after it that is not above Limit. False, with N
  // unchanged, when there is none; the search looks no further than Limit.
  bool NextBitSetWithin(int32_t& n, int32_t limit) const { return NextBitWithin(n, limit, true); }
  bool NextBitClearWithin(int32_t& n, int32_t limit) const {
    return NextBitWithin(n, limit, false);
  }
  // Moves N back to the K-th set bit before it. False, with N unchanged, when N <= 1 or fewer
  // than K set bits precede it.
  bool PriorBitSet(int32_t& n) const { return PriorBitsSet(n, 1); }
  bool PriorBitsSet(int32_t& n, int32_t k) const;
  // The number of consecutive set bits from N on (Forward) or from N down (not Forward), N
  // itself included, at most Limit: 0 when N is clear or outside 1..count.
  int32_t SetRunLength(int32_t n, int32_t limit, bool forward) const;

  // Combine a bitmap of the same count into this one, word by word.
  void AndBits(const TDataBitmap& source);
  void OrBits(const TDataBitmap& source);
  void XorBits(const TDataBitmap& source);
  void NotBits();
  void ClearBits();
  void SetBits();
  // Takes Source's count and bits.
  void Assign(const TDataBitmap& source);

 private:
  bool NextBits(int32_t& n, int32_t k, bool wanted) const;
  bool NextBitWithin(int32_t& n, int32_t limit, bool wanted) const;
  // The mask of the valid bits of word `index`.
  uint32_t ValidMask(int32_t index) const;
  // Clears every bit above the count, in the words beyond it too.
  void ClearAbove();

  std::vector<uint32_t> FBitmap;  // FBitmapSize bytes; only grows
  int32_t FBitCount = 0;
  int32_t FAllocatedBits = 0;  // FBitCount rounded up to a multiple of 32
  int32_t FEdgeBits = 0;       // bits used in the last word; 0 when it is full
  int32_t FNumOfWords = 0;     // words in use
};

}  // namespace norvik

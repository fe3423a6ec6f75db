// TDataBitmap: a set of record numbers 1 to N.
//
// Filters and ranges keep their matching records in one; tables keep their record locks and
// semaphores in one. A set takes one of two forms, chosen by its size so that the work on a set
// follows the records in it rather than N:
//
// - a list: the numbers in ascending order, or (inverted) the numbers 1..N left out of the set,
//   while either is short (at most ListLimit() numbers): an empty set, a whole set, a filter's
//   few matching records and the live records of a table with few free slots all cost nothing
//   per record they leave out;
// - words: bit N (1-based) is bit (N - 1) mod 32 of word (N - 1) div 32, least significant
//   first; bits above the count in the last word are always clear.
//
// A list that grows past its limit, or whose inserts and removals in its middle have moved more
// numbers than a pass over the words would cost, turns into words; a set rebuilt whole (cleared,
// filled, assigned, or narrowed by a list) takes a list again. Numbers outside 1..count are
// ignored by the setters and read as clear, so a record number from a damaged file can never
// reach past the storage.
//
// The searches pass all-zero and all-one words in one step, and step through a list by binary
// search. Not locked: the owner serialises access.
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
  // Sets the bits of Numbers (in any order, repeats allowed; numbers outside 1..count are
  // ignored), sorting Numbers: one merge instead of an insert per number into a list.
  void SetBitsOf(std::vector<int32_t>& numbers);
  int32_t TotalBitsSet() const;

  // Moves N forward to the K-th set (clear) bit after it (N = 0 starts before bit 1). False,
  // with N unchanged, when fewer than K such bits follow.
  bool NextBitSet(int32_t& n) const {
    // The step of every walk over a set: one word at a time, no mask (bits above the count
    // are clear).
    if (n < 0 || n >= FBitCount) return false;
    if (FListed) return NextListed(n, 1, true);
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

  // Combine another bitmap into this one: bit I (1..count) becomes this bit I and, or, xor
  // Source's bit I, which reads as clear above Source's count.
  void AndBits(const TDataBitmap& source);
  void OrBits(const TDataBitmap& source);
  void XorBits(const TDataBitmap& source);
  void NotBits();
  void ClearBits();
  void SetBits();
  // Takes Source's count and bits.
  void Assign(const TDataBitmap& source);

  // Whether the set is held as a list now (tests and measurements).
  bool IsListed() const { return FListed; }
  // The most numbers a list holds before the set turns into words.
  int32_t ListLimit() const;

 private:
  bool NextBits(int32_t& n, int32_t k, bool wanted) const;
  bool NextBitWithin(int32_t& n, int32_t limit, bool wanted) const;
  // The mask of the valid bits of word `index`.
  uint32_t ValidMask(int32_t index) const;
  // Clears every bit above the count, in the words beyond it too.
  void ClearAbove();

  // List form: the K-th number after N that is in the set (Wanted) or not.
  bool NextListed(int32_t& n, int32_t k, bool wanted) const;
  bool ListHas(int32_t n) const;
  // Puts N into (Insert) or takes it out of the list, turning into words when that costs more
  // than words would.
  void ListChange(int32_t n, bool insert);
  // The list becomes List (ascending, unique, within 1..count), Inverted as given.
  void TakeList(std::vector<int32_t>& list, bool inverted);
  // Turns into words when the list is longer than its limit.
  void CheckListLimit();
  // Words := the set's bits, for the first Words words (bits beyond the count clear).
  void FillWords(std::vector<uint32_t>& words, int32_t count) const;
  // Source's words over this bitmap's word count: its own words, or its list filled into
  // `filled`; `count` receives how many words the pointer covers.
  const uint32_t* WordsOf(const TDataBitmap& source, std::vector<uint32_t>& filled,
                          int32_t& count) const;
  void ToWords();

  // List form.
  bool FListed = true;
  bool FInverted = false;      // the set is 1..count without the listed numbers
  std::vector<int32_t> FList;  // ascending, unique, within 1..count
  int64_t FMoved = 0;          // numbers moved by inserts and removals inside the list

  // Word form.
  std::vector<uint32_t> FBitmap;  // FNumOfWords words at least; those beyond are clear
  int32_t FBitCount = 0;
  int32_t FAllocatedBits = 0;  // FBitCount rounded up to a multiple of 32
  int32_t FEdgeBits = 0;       // bits used in the last word; 0 when it is full
  int32_t FNumOfWords = 0;     // words in use
};

}  // namespace norvik

/*
 * Keeps a set of the numbers 1 to FBitCount in one of two forms. The list form is a sorted vector
 * naming the members or, when FInverted, the numbers left out, so nearly empty and nearly full
 * sets are both small. The word form gives each number one bit. A list that grows past ListLimit
 * or shifts too many entries becomes words through ToWords, while ClearBits, SetBits and some set
 * operations lead back to a list. While FListed is true, FBitmap is stale; in word form, bits
 * above FBitCount stay clear, which counting and run lengths rely on.
 */
#include "engine/library/data_bitmap.h"

#include <algorithm>
#include <bit>
#include <iterator>

namespace norvik {
namespace {

constexpr int32_t kWordBits = 32;
// The shortest list limit: below it a list is always cheaper than words.
constexpr int32_t kMinListLimit = 64;
// Numbers a list may move on inserts and removals in its middle beyond an eighth of the count
// (about four passes over the words) before it turns into words.
constexpr int64_t kMoveAllowance = 4096;

// The bits set in a 64-bit value, by adding bit counts up in ever wider fields.
int32_t PopCount64(uint64_t value) {
  value -= (value >> 1) & 0x5555555555555555ULL;
  value = (value & 0x3333333333333333ULL) + ((value >> 2) & 0x3333333333333333ULL);
  value = (value + (value >> 4)) & 0x0F0F0F0F0F0F0F0FULL;
  // Each byte now holds its own bit count, at most 8. The multiplication adds all eight into the
  // top byte, where the largest sum, 64, still fits.
  return static_cast<int32_t>((value * 0x0101010101010101ULL) >> 56);
}

// The position (0-based) of the k-th (1-based) set bit of a word that has at least k.
int NthSetBit(uint32_t word, int32_t k) {
  while (--k > 0) word &= word - 1;
  // Each pass above removed the lowest set bit. For binary 10110 and k = 2, one pass leaves 10100,
  // whose lowest set bit is at position 2.
  return std::countr_zero(word);
}

// The position of the k-th set bit from the top of a word that has at least k.
int NthSetBitFromTop(uint32_t word, int32_t k) {
  int position = 31 - std::countl_zero(word);
  while (--k > 0) {
    word &= ~(uint32_t{1} << position);
    position = 31 - std::countl_zero(word);
  }
  return position;
}

// Numbers start at 1 but bits at 0, so number 32 is the top bit of word 0 and number 33 the lowest
// bit of word 1.
uint32_t BitOf(int32_t n) {
  return uint32_t{1} << ((n - 1) % kWordBits);
}

// The end of the numbers of a list that are not above Count.
std::vector<int32_t>::const_iterator EndWithin(const std::vector<int32_t>& list, int32_t count) {
  return std::upper_bound(list.begin(), list.end(), count);
}

}  // namespace

void TDataBitmap::ResizeBitmap(int32_t bytes) {
  if (bytes <= 0) {
    FBitmap.clear();
    FBitmap.shrink_to_fit();
    return;
  }
  const size_t words = (static_cast<size_t>(bytes) + 3) / 4;
  // Only grows; a smaller count keeps the storage, and ClearAbove zeroes what is no longer used.
  if (words > FBitmap.size()) FBitmap.resize(words, 0);
}

// At the limit a list takes half the memory of the words: for 64,000 numbers it may hold 1,000
// entries, 4,000 bytes against 8,000.
int32_t TDataBitmap::ListLimit() const {
  return std::max(kMinListLimit, FBitCount / 64);
}

void TDataBitmap::SetBitCount(int32_t count) {
  count = std::max(count, 0);
  if (count == FBitCount) return;
  const int32_t oldCount = FBitCount;
  // Derives the word layout from the count: 70 numbers give 6 edge bits, 96 allocated bits and 3
  // words.
  const auto setCount = [this](int32_t bits) {
    FBitCount = bits;
    FEdgeBits = bits % kWordBits;
    FAllocatedBits = FEdgeBits == 0 ? bits : (bits / kWordBits) * kWordBits + kWordBits;
    FNumOfWords = FAllocatedBits / kWordBits;
  };
  if (FListed) {
    if (count < oldCount) {
      // Right for both list kinds, since a number beyond the count is neither a member nor left
      // out.
      FList.erase(EndWithin(FList, count), FList.end());
      setCount(count);
      return;
    }
    setCount(count);
    // A plain list needs no change on growth, because unlisted numbers are already absent.
    if (!FInverted) return;
    // The new numbers are not in the set: an inverted list names them.
    if (static_cast<int64_t>(FList.size()) + (count - oldCount) <= ListLimit()) {
      for (int32_t n = oldCount + 1; n <= count; ++n) FList.push_back(n);
      return;
    }
    // The old count is put back for the conversion: ToWords fills an inverted set with ones up to
    // FBitCount, and under the new count the added numbers would become members.
    setCount(oldCount);
    ToWords();
    setCount(count);
  } else {
    setCount(count);
  }
  ResizeBitmap(FAllocatedBits / 8);
  // Without this, bits cut off now would reappear as members when the count grows again.
  if (count < oldCount) ClearAbove();
}

void TDataBitmap::ClearAbove() {
  const size_t firstWordAfter = static_cast<size_t>(FNumOfWords);
  if (FEdgeBits != 0) FBitmap[FNumOfWords - 1] &= ValidMask(FNumOfWords - 1);
  std::fill(FBitmap.begin() + std::min(firstWordAfter, FBitmap.size()), FBitmap.end(), 0);
}

// The bits of a word that stand for numbers within the count. With 70 numbers, word 2 has the mask
// 0x3F and words 0 and 1 have all ones.
uint32_t TDataBitmap::ValidMask(int32_t index) const {
  if (index == FNumOfWords - 1 && FEdgeBits != 0) return (uint32_t{1} << FEdgeBits) - 1;
  return ~uint32_t{0};
}

// --- The two forms
// ---------------------------------------------------------------------------------

bool TDataBitmap::ListHas(int32_t n) const {
  return std::binary_search(FList.begin(), FList.end(), n);
}

// Gives the source's own words or, for a list, expands it into filled, which must then outlive the
// returned pointer. The caller must not read beyond count words, as the source may be shorter than
// this set.
const uint32_t* TDataBitmap::WordsOf(const TDataBitmap& source, std::vector<uint32_t>& filled,
                                     int32_t& count) const {
  if (!source.FListed) {
    count = source.FNumOfWords;
    return source.FBitmap.data();
  }
  source.FillWords(filled, FNumOfWords);
  count = FNumOfWords;
  return filled.data();
}

void TDataBitmap::FillWords(std::vector<uint32_t>& words, int32_t count) const {
  words.assign(static_cast<size_t>(count), 0);
  if (!FListed) {
    std::copy_n(FBitmap.begin(), std::min(count, FNumOfWords), words.begin());
    return;
  }
  const int32_t bits = std::min(FBitCount, count * kWordBits);
  // An inverted list starts from all ones up to the last valid number, and the listed ones are
  // then knocked out. For 40 numbers, word 0 is full and word 1 starts as 0xFF.
  if (FInverted) {
    std::fill_n(words.begin(), bits / kWordBits, ~uint32_t{0});
    if (bits % kWordBits != 0) words[bits / kWordBits] = (uint32_t{1} << (bits % kWordBits)) - 1;
  }
  for (const int32_t n : FList) {
    // The list is sorted, so nothing after this number fits either.
    if (n > bits) break;
    if (FInverted) {
      words[(n - 1) / kWordBits] &= ~BitOf(n);
    } else {
      words[(n - 1) / kWordBits] |= BitOf(n);
    }
  }
}

void TDataBitmap::ToWords() {
  if (!FListed) return;
  // Has to run before the fields below are reset, as FillWords reads the set from them. It
  // overwrites FBitmap entirely, so stale words do no harm.
  FillWords(FBitmap, FNumOfWords);
  FListed = false;
  FInverted = false;
  FList.clear();
  FMoved = 0;
}

// The list must be sorted, free of duplicates and within 1 to FBitCount. It is swapped in, so the
// caller's vector ends up with the old one, and a list over the limit turns into words at once.
void TDataBitmap::TakeList(std::vector<int32_t>& list, bool inverted) {
  FList.swap(list);
  FListed = true;
  FInverted = inverted;
  FMoved = 0;
  CheckListLimit();
}

void TDataBitmap::CheckListLimit() {
  if (FListed && static_cast<int64_t>(FList.size()) > ListLimit()) ToWords();
}

// Adds or removes an entry of the list, which for an inverted list is the opposite of adding or
// removing a member. Work at the end of the list is free; elsewhere the entries shifted are added
// to FMoved.
void TDataBitmap::ListChange(int32_t n, bool insert) {
  if (insert) {
    if (FList.empty() || n > FList.back()) {
      FList.push_back(n);
    } else {
      const auto at = std::lower_bound(FList.begin(), FList.end(), n);
      // The iterator can be read here because n is not above the last entry.
      if (*at == n) return;
      FMoved += FList.end() - at;
      FList.insert(at, n);
    }
    if (static_cast<int64_t>(FList.size()) > ListLimit()) {
      ToWords();
      return;
    }
  } else {
    if (FList.empty()) return;
    if (FList.back() == n) {
      FList.pop_back();
      return;
    }
    const auto at = std::lower_bound(FList.begin(), FList.end(), n);
    if (at == FList.end() || *at != n) return;
    FMoved += FList.end() - at - 1;
    FList.erase(at);
  }
  // The total shifted since the list was last replaced is what counts. With 80,000 numbers the set
  // becomes words once it exceeds 10,000 + 4,096 = 14,096.
  if (FMoved > FBitCount / 8 + kMoveAllowance) ToWords();
}

// --- Single bits
// -----------------------------------------------------------------------------------

bool TDataBitmap::BitSet(int32_t n) const {
  if (n <= 0 || n > FBitCount) return false;
  // Being listed means membership in a plain list and absence in an inverted one.
  if (FListed) return ListHas(n) != FInverted;
  return (FBitmap[(n - 1) / kWordBits] >> ((n - 1) % kWordBits)) & 1;
}

void TDataBitmap::SetBit(int32_t n) {
  if (n <= 0 || n > FBitCount) return;
  // Setting a bit inserts into a plain list but removes from an inverted one; ClearBit does the
  // reverse.
  if (FListed) return ListChange(n, !FInverted);
  FBitmap[(n - 1) / kWordBits] |= BitOf(n);
}

void TDataBitmap::ClearBit(int32_t n) {
  if (n <= 0 || n > FBitCount) return;
  if (FListed) return ListChange(n, FInverted);
  FBitmap[(n - 1) / kWordBits] &= ~BitOf(n);
}

void TDataBitmap::SetBitsOf(std::vector<int32_t>& numbers) {
  if (numbers.empty()) return;
  if (!FListed) {
    for (const int32_t n : numbers) SetBit(n);
    return;
  }
  // One merge replaces many single inserts that would each shift the list. The caller's vector is
  // left sorted and without duplicates.
  std::sort(numbers.begin(), numbers.end());
  numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
  // Cuts the range to 1 to FBitCount, as SetBit does for single numbers.
  const auto first = std::upper_bound(numbers.begin(), numbers.end(), 0);
  const auto last = std::upper_bound(first, numbers.end(), FBitCount);
  std::vector<int32_t> list;
  if (FInverted) {
    // The numbers set leave the list of those left out.
    std::set_difference(FList.begin(), FList.end(), first, last, std::back_inserter(list));
  } else {
    list.reserve(FList.size() + static_cast<size_t>(last - first));
    std::set_union(FList.begin(), FList.end(), first, last, std::back_inserter(list));
  }
  TakeList(list, FInverted);
}

int32_t TDataBitmap::TotalBitsSet() const {
  if (FListed) {
    const auto listed = static_cast<int32_t>(FList.size());
    return FInverted ? FBitCount - listed : listed;
  }
  // Two words at a time: full and empty pairs (most of a set's bitmap) cost a compare, and
  // the others a popcount of 64 bits without a library call on machines of every level.
  int32_t total = 0;
  int32_t i = 0;
  for (; i + 1 < FNumOfWords; i += 2) {
    const uint64_t pair = FBitmap[i] | (uint64_t{FBitmap[i + 1]} << 32);
    if (pair == 0) continue;
    total += pair == ~uint64_t{0} ? 2 * kWordBits : PopCount64(pair);
  }
  // An odd number of words leaves one without a partner.
  if (i < FNumOfWords) total += PopCount64(FBitmap[i]);
  return total;
}

// --- Searches
// --------------------------------------------------------------------------------------

bool TDataBitmap::NextListed(int32_t& n, int32_t k, bool wanted) const {
  // On false, n is left as it was.
  if (k <= 0 || n < 0 || n >= FBitCount) return false;
  auto at = std::upper_bound(FList.begin(), FList.end(), n);
  // The numbers sought are the listed ones when looking for members of a plain list or for
  // absentees of an inverted one; otherwise they lie in the gaps.
  if (wanted != FInverted) {
    // The K-th listed number after N.
    if (FList.end() - at < k) return false;
    n = at[k - 1];
    return true;
  }
  // The K-th number after N in the gaps between listed ones.
  int64_t needed = k;
  int32_t from = n;
  while (true) {
    // The position after the last number closes the final gap. With 3 and 5 listed, a count of 10,
    // n = 2 and k = 3, the gaps hold 0, then 1 (the 4), then 5 numbers, and the answer is 5 + 2 =
    // 7.
    const int32_t next = at == FList.end() ? FBitCount + 1 : *at;
    const int32_t gap = next - from - 1;
    if (gap >= needed) {
      n = from + static_cast<int32_t>(needed);
      return true;
    }
    needed -= gap;
    if (at == FList.end()) return false;
    from = next;
    ++at;
  }
}

bool TDataBitmap::NextBits(int32_t& n, int32_t k, bool wanted) const {
  if (k <= 0 || n < 0 || n >= FBitCount) return false;
  if (FListed) return NextListed(n, k, wanted);
  int32_t index = n / kWordBits;  // bit n + 1 is bit n mod 32 of word n div 32
  int32_t offset = n % kWordBits;
  for (; index < FNumOfWords; ++index, offset = 0) {
    uint32_t word = wanted ? FBitmap[index] : ~FBitmap[index];
    // Drops the numbers up to n and, in the last word, the bits above the count, which would
    // otherwise pass for absent numbers when wanted is false.
    word &= ValidMask(index) & (~uint32_t{0} << offset);
    if (word == 0) continue;
    if (k == 1) {
      n = index * kWordBits + std::countr_zero(word) + 1;
      return true;
    }
    // Words with too few hits are skipped by their count alone; only the word with the k-th hit is
    // searched bit by bit.
    const int32_t count = std::popcount(word);
    if (count < k) {
      k -= count;
      continue;
    }
    n = index * kWordBits + NthSetBit(word, k) + 1;
    return true;
  }
  return false;
}

bool TDataBitmap::NextBitWithin(int32_t& n, int32_t limit, bool wanted) const {
  limit = std::min(limit, FBitCount);
  if (n < 0 || n >= limit) return false;
  if (FListed) {
    // Searches on a copy, so that n keeps its value when the hit lies beyond the limit.
    int32_t found = n;
    if (!NextListed(found, 1, wanted) || found > limit) return false;
    n = found;
    return true;
  }
  const int32_t lastIndex = (limit - 1) / kWordBits;
  int32_t offset = n % kWordBits;
  for (int32_t index = n / kWordBits; index <= lastIndex; ++index, offset = 0) {
    uint32_t word = wanted ? FBitmap[index] : ~FBitmap[index];
    word &= ValidMask(index) & (~uint32_t{0} << offset);
    if (word == 0) continue;
    const int32_t found = index * kWordBits + std::countr_zero(word) + 1;
    // The last word can also hold numbers above the limit.
    if (found > limit) return false;
    n = found;
    return true;
  }
  return false;
}

// Moves n to the k-th member before it, not counting n itself; n may lie above the count. On false
// it is unchanged.
bool TDataBitmap::PriorBitsSet(int32_t& n, int32_t k) const {
  if (k <= 0 || n <= 1 || FBitCount == 0) return false;
  const int32_t last = std::min(n - 1, FBitCount);  // the highest bit that may be counted
  if (FListed) {
    // Listed numbers before Below are not above Last.
    auto below = static_cast<size_t>(EndWithin(FList, last) - FList.begin());
    if (!FInverted) {
      if (below < static_cast<size_t>(k)) return false;
      n = FList[below - static_cast<size_t>(k)];
      return true;
    }
    // Walks the gaps downwards, with 0 as the lower end. If 4 and 7 are left out, n = 8 and k = 3,
    // the gaps hold 0, then 2 (6 and 5), then 3 numbers, and the answer is 4 - 1 = 3.
    int64_t needed = k;
    int32_t from = last + 1;
    while (true) {
      const int32_t previous = below == 0 ? 0 : FList[below - 1];
      const int32_t gap = from - previous - 1;
      if (gap >= needed) {
        n = from - static_cast<int32_t>(needed);
        return true;
      }
      needed -= gap;
      if (below == 0) return false;
      from = previous;
      --below;
    }
  }
  int32_t index = (last - 1) / kWordBits;
  int32_t top = (last - 1) % kWordBits;
  for (; index >= 0; --index, top = kWordBits - 1) {
    uint32_t word = FBitmap[index];
    // A full word is left unmasked, because shifting a 32-bit value by 32 is undefined.
    if (top < kWordBits - 1) word &= (uint32_t{1} << (top + 1)) - 1;
    if (word == 0) continue;
    if (k == 1) {
      n = index * kWordBits + 31 - std::countl_zero(word) + 1;
      return true;
    }
    const int32_t count = std::popcount(word);
    if (count < k) {
      k -= count;
      continue;
    }
    n = index * kWordBits + NthSetBitFromTop(word, k) + 1;
    return true;
  }
  return false;
}

// Counts the consecutive members from n in the given direction, n included, up to limit. The
// result is 0 when n is no member.
int32_t TDataBitmap::SetRunLength(int32_t n, int32_t limit, bool forward) const {
  if (FListed) {
    if (limit <= 0 || !BitSet(n)) return 0;
    if (FInverted) {
      // Up to the next (previous) number left out.
      if (forward) {
        const auto next = std::upper_bound(FList.begin(), FList.end(), n);
        return std::min(next == FList.end() ? FBitCount + 1 - n : *next - n, limit);
      }
      const auto next = std::lower_bound(FList.begin(), FList.end(), n);
      // With nothing left out below n, the run reaches down to 1 and is n long.
      return std::min(next == FList.begin() ? n : n - *(next - 1), limit);
    }
    // Consecutive listed numbers.
    const auto at =
        static_cast<size_t>(std::lower_bound(FList.begin(), FList.end(), n) - FList.begin());
    int32_t run = 1;
    if (forward) {
      while (run < limit && at + run < FList.size() && FList[at + run] == n + run) ++run;
    } else {
      while (run < limit && at >= static_cast<size_t>(run) && FList[at - run] == n - run) ++run;
    }
    return run;
  }
  int32_t run = 0;
  while (run < limit && n >= 1 && n <= FBitCount) {
    const int32_t index = (n - 1) / kWordBits;
    const int32_t offset = (n - 1) % kWordBits;
    // The ones from bit N towards the end of travel within its word (bits above the count are
    // clear, so they end a run).
    const uint32_t word = FBitmap[index];
    const int32_t ones = forward ? std::countr_one(word >> offset)
                                 : std::countl_one(word << (kWordBits - 1 - offset));
    const int32_t room = forward ? kWordBits - offset : offset + 1;
    const int32_t taken = std::min(std::min(ones, room), limit - run);
    run += taken;
    // Only a run that reaches the edge of its word goes on into the next. Members 30 to 35 counted
    // forward from 30 give 3 in word 0, then 3 from number 33 on, 6 in all.
    if (taken < room) break;
    n += forward ? taken : -taken;
  }
  return run;
}

// --- Whole sets
// ------------------------------------------------------------------------------------

void TDataBitmap::AndBits(const TDataBitmap& source) {
  if (&source == this) return;
  // An intersection can only shorten a plain list, so neither the form nor the limit needs another
  // look.
  if (FListed && !FInverted) {
    // The listed numbers that Source holds.
    std::erase_if(FList, [&source](int32_t n) { return !source.BitSet(n); });
    FMoved = 0;
    return;
  }
  if (source.FListed && !source.FInverted) {
    // Source's numbers that this holds: a list again.
    std::vector<int32_t> kept;
    const auto end = EndWithin(source.FList, FBitCount);
    for (auto at = source.FList.begin(); at != end; ++at) {
      if (BitSet(*at)) kept.push_back(*at);
    }
    TakeList(kept, false);
    return;
  }
  if (FListed && source.FListed) {
    // Both inverted: left out of either, or above Source's count.
    const int64_t above = std::max(0, FBitCount - source.FBitCount);
    if (static_cast<int64_t>(FList.size() + source.FList.size()) + above <= ListLimit()) {
      std::vector<int32_t> out;
      std::set_union(FList.begin(), FList.end(), source.FList.begin(),
                     EndWithin(source.FList, FBitCount), std::back_inserter(out));
      for (int32_t n = source.FBitCount + 1; n <= FBitCount; ++n) {
        if (out.empty() || n > out.back()) out.push_back(n);
      }
      TakeList(out, true);
      return;
    }
  }
  ToWords();
  std::vector<uint32_t> filled;
  int32_t sourceWords = 0;
  const uint32_t* words = WordsOf(source, filled, sourceWords);
  // Numbers beyond the source's words count as absent there and are cleared.
  for (int32_t i = 0; i < FNumOfWords; ++i) FBitmap[i] &= i < sourceWords ? words[i] : 0;
}

void TDataBitmap::OrBits(const TDataBitmap& source) {
  if (&source == this) return;
  if (FListed && FInverted) {
    // Left out only when Source lacks it too.
    std::erase_if(FList, [&source](int32_t n) { return source.BitSet(n); });
    FMoved = 0;
    return;
  }
  if (source.FListed && !source.FInverted) {
    const auto end = EndWithin(source.FList, FBitCount);
    if (FListed) {
      std::vector<int32_t> both;
      std::set_union(FList.begin(), FList.end(), source.FList.begin(), end,
                     std::back_inserter(both));
      TakeList(both, false);
      return;
    }
    for (auto at = source.FList.begin(); at != end; ++at) {
      FBitmap[(*at - 1) / kWordBits] |= BitOf(*at);
    }
    return;
  }
  // The source must cover this set's whole count: its list does not name the numbers above its own
  // count, so they would wrongly become members.
  if (FListed && source.FListed && source.FBitCount >= FBitCount) {
    // Listed | inverted: left out are Source's left-out numbers that this lacks.
    std::vector<int32_t> out;
    std::set_difference(source.FList.begin(), EndWithin(source.FList, FBitCount), FList.begin(),
                        FList.end(), std::back_inserter(out));
    TakeList(out, true);
    return;
  }
  ToWords();
  std::vector<uint32_t> filled;
  int32_t sourceWords = 0;
  const uint32_t* words = WordsOf(source, filled, sourceWords);
  const int32_t count = std::min(FNumOfWords, sourceWords);
  // A longer source may have bits above this set's count; the mask keeps them out.
  for (int32_t i = 0; i < count; ++i) FBitmap[i] |= words[i] & ValidMask(i);
}

void TDataBitmap::XorBits(const TDataBitmap& source) {
  if (&source == this) {
    ClearBits();
    return;
  }
  // An inverted source with a smaller count goes the way of words, because the numbers above its
  // count are absent without being listed.
  if (FListed && source.FListed && (!source.FInverted || source.FBitCount >= FBitCount)) {
    // The symmetric difference of the lists, inverted when one of the two is.
    std::vector<int32_t> out;
    std::set_symmetric_difference(FList.begin(), FList.end(), source.FList.begin(),
                                  EndWithin(source.FList, FBitCount), std::back_inserter(out));
    // With a count of 4, the plain list {2, 3} and the inverted list {3} stand for {2, 3} and {1,
    // 2, 4}. The lists differ in 2, and inverted that gives {1, 3, 4}, the numbers in just one of
    // the sets.
    TakeList(out, FInverted != source.FInverted);
    return;
  }
  if (!FListed && source.FListed && !source.FInverted) {
    const auto end = EndWithin(source.FList, FBitCount);
    for (auto at = source.FList.begin(); at != end; ++at) {
      FBitmap[(*at - 1) / kWordBits] ^= BitOf(*at);
    }
    return;
  }
  ToWords();
  std::vector<uint32_t> filled;
  int32_t sourceWords = 0;
  const uint32_t* words = WordsOf(source, filled, sourceWords);
  const int32_t count = std::min(FNumOfWords, sourceWords);
  for (int32_t i = 0; i < count; ++i) FBitmap[i] ^= words[i] & ValidMask(i);
}

void TDataBitmap::NotBits() {
  if (FListed) {
    // Swapping the meaning of the list complements the set without touching an entry.
    FInverted = !FInverted;
    return;
  }
  // The mask keeps the bits above the count clear, which a bare complement would set.
  for (int32_t i = 0; i < FNumOfWords; ++i) FBitmap[i] = ~FBitmap[i] & ValidMask(i);
}

void TDataBitmap::ClearBits() {
  FListed = true;
  FInverted = false;
  FList.clear();
  FMoved = 0;
}

void TDataBitmap::SetBits() {
  FListed = true;
  // An empty inverted list leaves nothing out, so it is the full set at any count.
  FInverted = true;
  FList.clear();
  FMoved = 0;
}

void TDataBitmap::Assign(const TDataBitmap& source) {
  if (&source == this) return;
  FBitCount = source.FBitCount;
  FAllocatedBits = source.FAllocatedBits;
  FEdgeBits = source.FEdgeBits;
  FNumOfWords = source.FNumOfWords;
  FListed = source.FListed;
  FInverted = source.FInverted;
  FMoved = 0;
  if (FListed) {
    FList = source.FList;
  } else {
    FList.clear();
    // Copies just the words in use; the source's storage may be longer after its count was
    // reduced.
    FBitmap.assign(source.FBitmap.begin(), source.FBitmap.begin() + source.FNumOfWords);
  }
}

}  // namespace norvik

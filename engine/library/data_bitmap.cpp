#include "engine/library/data_bitmap.h"

#include <algorithm>
#include <bit>

namespace norvik {
namespace {

constexpr int32_t kWordBits = 32;

// The bits set in a 64-bit value, by adding bit counts up in ever wider fields.
int32_t PopCount64(uint64_t value) {
  value -= (value >> 1) & 0x5555555555555555ULL;
  value = (value & 0x3333333333333333ULL) + ((value >> 2) & 0x3333333333333333ULL);
  value = (value + (value >> 4)) & 0x0F0F0F0F0F0F0F0FULL;
  return static_cast<int32_t>((value * 0x0101010101010101ULL) >> 56);
}

// The position (0-based) of the k-th (1-based) set bit of a word that has at least k.
int NthSetBit(uint32_t word, int32_t k) {
  while (--k > 0) word &= word - 1;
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

}  // namespace

void TDataBitmap::ResizeBitmap(int32_t bytes) {
  if (bytes <= 0) {
    FBitmap.clear();
    FBitmap.shrink_to_fit();
    return;
  }
  const size_t words = (static_cast<size_t>(bytes) + 3) / 4;
  if (words > FBitmap.size()) FBitmap.resize(words, 0);
}

void TDataBitmap::SetBitCount(int32_t count) {
  count = std::max(count, 0);
  if (count == FBitCount) return;
  const int32_t oldCount = FBitCount;
  FBitCount = count;
  FEdgeBits = count % kWordBits;
  FAllocatedBits = FEdgeBits == 0 ? count : (count / kWordBits) * kWordBits + kWordBits;
  ResizeBitmap(FAllocatedBits / 8);
  FNumOfWords = FAllocatedBits / kWordBits;
  if (count < oldCount) ClearAbove();
}

void TDataBitmap::ClearAbove() {
  const size_t firstWordAfter = static_cast<size_t>(FNumOfWords);
  if (FEdgeBits != 0) FBitmap[FNumOfWords - 1] &= ValidMask(FNumOfWords - 1);
  std::fill(FBitmap.begin() + std::min(firstWordAfter, FBitmap.size()), FBitmap.end(), 0);
}

uint32_t TDataBitmap::ValidMask(int32_t index) const {
  if (index == FNumOfWords - 1 && FEdgeBits != 0) return (uint32_t{1} << FEdgeBits) - 1;
  return ~uint32_t{0};
}

bool TDataBitmap::BitSet(int32_t n) const {
  if (n <= 0 || n > FBitCount) return false;
  return (FBitmap[(n - 1) / kWordBits] >> ((n - 1) % kWordBits)) & 1;
}

void TDataBitmap::SetBit(int32_t n) {
  if (n <= 0 || n > FBitCount) return;
  FBitmap[(n - 1) / kWordBits] |= uint32_t{1} << ((n - 1) % kWordBits);
}

void TDataBitmap::ClearBit(int32_t n) {
  if (n <= 0 || n > FBitCount) return;
  FBitmap[(n - 1) / kWordBits] &= ~(uint32_t{1} << ((n - 1) % kWordBits));
}

int32_t TDataBitmap::TotalBitsSet() const {
  // Two words at a time: full and empty pairs (most of a set's bitmap) cost a compare, and
  // the others a popcount of 64 bits without a library call on machines of every level.
  int32_t total = 0;
  int32_t i = 0;
  for (; i + 1 < FNumOfWords; i += 2) {
    const uint64_t pair = FBitmap[i] | (uint64_t{FBitmap[i + 1]} << 32);
    if (pair == 0) continue;
    total += pair == ~uint64_t{0} ? 2 * kWordBits : PopCount64(pair);
  }
  if (i < FNumOfWords) total += PopCount64(FBitmap[i]);
  return total;
}

bool TDataBitmap::NextBits(int32_t& n, int32_t k, bool wanted) const {
  if (k <= 0 || n < 0 || n >= FBitCount) return false;
  int32_t index = n / kWordBits;  // bit n + 1 is bit n mod 32 of word n div 32
  int32_t offset = n % kWordBits;
  for (; index < FNumOfWords; ++index, offset = 0) {
    uint32_t word = wanted ? FBitmap[index] : ~FBitmap[index];
    word &= ValidMask(index) & (~uint32_t{0} << offset);
    if (word == 0) continue;
    if (k == 1) {
      n = index * kWordBits + std::countr_zero(word) + 1;
      return true;
    }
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
  const int32_t lastIndex = (limit - 1) / kWordBits;
  int32_t offset = n % kWordBits;
  for (int32_t index = n / kWordBits; index <= lastIndex; ++index, offset = 0) {
    uint32_t word = wanted ? FBitmap[index] : ~FBitmap[index];
    word &= ValidMask(index) & (~uint32_t{0} << offset);
    if (word == 0) continue;
    const int32_t found = index * kWordBits + std::countr_zero(word) + 1;
    if (found > limit) return false;
    n = found;
    return true;
  }
  return false;
}

bool TDataBitmap::PriorBitsSet(int32_t& n, int32_t k) const {
  if (k <= 0 || n <= 1 || FBitCount == 0) return false;
  const int32_t last = std::min(n - 1, FBitCount);  // the highest bit that may be counted
  int32_t index = (last - 1) / kWordBits;
  int32_t top = (last - 1) % kWordBits;
  for (; index >= 0; --index, top = kWordBits - 1) {
    uint32_t word = FBitmap[index];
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

int32_t TDataBitmap::SetRunLength(int32_t n, int32_t limit, bool forward) const {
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
    if (taken < room) break;
    n += forward ? taken : -taken;
  }
  return run;
}

void TDataBitmap::AndBits(const TDataBitmap& source) {
  for (int32_t i = 0; i < FNumOfWords; ++i) {
    FBitmap[i] &= i < source.FNumOfWords ? source.FBitmap[i] : 0;
  }
}

void TDataBitmap::OrBits(const TDataBitmap& source) {
  const int32_t words = std::min(FNumOfWords, source.FNumOfWords);
  for (int32_t i = 0; i < words; ++i) FBitmap[i] |= source.FBitmap[i] & ValidMask(i);
}

void TDataBitmap::XorBits(const TDataBitmap& source) {
  const int32_t words = std::min(FNumOfWords, source.FNumOfWords);
  for (int32_t i = 0; i < words; ++i) FBitmap[i] ^= source.FBitmap[i] & ValidMask(i);
}

void TDataBitmap::NotBits() {
  for (int32_t i = 0; i < FNumOfWords; ++i) FBitmap[i] = ~FBitmap[i] & ValidMask(i);
}

void TDataBitmap::ClearBits() {
  std::fill_n(FBitmap.begin(), FNumOfWords, 0);
}

void TDataBitmap::SetBits() {
  if (FNumOfWords <= 0) return;
  std::fill_n(FBitmap.begin(), FNumOfWords, ~uint32_t{0});
  FBitmap[FNumOfWords - 1] = ValidMask(FNumOfWords - 1);
}

void TDataBitmap::Assign(const TDataBitmap& source) {
  SetBitCount(source.FBitCount);
  const int32_t words = std::min(FNumOfWords, source.FNumOfWords);
  std::copy_n(source.FBitmap.begin(), words, FBitmap.begin());
}

}  // namespace norvik

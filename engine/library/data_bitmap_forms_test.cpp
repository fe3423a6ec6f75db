// The two forms of a bitmap (a list of numbers, plain or inverted, and words) against a plain
// model of the bits: random operations that move a set from one form to the other (growing
// past the list limit, inserts in the middle of a list, counts that grow and shrink, whole-set
// operations between sets of either form), each followed by every reading compared with the
// model's.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "engine/library/data_bitmap.h"

namespace norvik {
namespace {

// The model: bit N is Bits[N - 1].
struct TModel {
  std::vector<bool> Bits;
  int32_t Count() const { return static_cast<int32_t>(Bits.size()); }
  bool Has(int32_t n) const { return n >= 1 && n <= Count() && Bits[n - 1]; }
};

// Every reading of Bitmap against the model: counts, single bits, the K-th next set and clear
// bit and prior set bit from sampled starts, searches within a limit, runs.
void ExpectSame(const TDataBitmap& bitmap, const TModel& model, std::mt19937& random) {
  const int32_t count = model.Count();
  ASSERT_EQ(bitmap.GetBitCount(), count);
  ASSERT_EQ(bitmap.TotalBitsSet(), std::count(model.Bits.begin(), model.Bits.end(), true));
  for (int32_t n = 0; n <= count + 1; ++n) ASSERT_EQ(bitmap.BitSet(n), model.Has(n)) << n;
  for (int sample = 0; sample < 25; ++sample) {
    const int32_t start = static_cast<int32_t>(random() % (count + 2));
    const int32_t k = 1 + static_cast<int32_t>(random() % 4);
    for (const bool wanted : {true, false}) {
      int32_t expected = start;
      int32_t found = 0;
      while (found < k && ++expected <= count) found += model.Has(expected) == wanted ? 1 : 0;
      int32_t n = start;
      const bool got = wanted ? bitmap.NextBitsSet(n, k) : bitmap.NextBitsClear(n, k);
      ASSERT_EQ(got, found == k) << start << " " << k << " " << wanted;
      ASSERT_EQ(n, found == k ? expected : start) << start << " " << k << " " << wanted;

      const int32_t limit = start + static_cast<int32_t>(random() % 50);
      expected = start;
      while (++expected <= std::min(limit, count) && model.Has(expected) != wanted) {
      }
      const bool within = start >= 0 && expected <= std::min(limit, count);
      n = start;
      ASSERT_EQ(wanted ? bitmap.NextBitSetWithin(n, limit) : bitmap.NextBitClearWithin(n, limit),
                within)
          << start << " " << limit << " " << wanted;
      ASSERT_EQ(n, within ? expected : start);
    }
    int32_t expected = std::min(start - 1, count) + 1;
    int32_t found = 0;
    while (found < k && --expected >= 1) found += model.Has(expected) ? 1 : 0;
    int32_t n = start;
    ASSERT_EQ(bitmap.PriorBitsSet(n, k), found == k) << start << " " << k;
    ASSERT_EQ(n, found == k ? expected : start);
    for (const bool forward : {true, false}) {
      const int32_t limit = 1 + static_cast<int32_t>(random() % 300);
      int32_t run = 0;
      while (run < limit && model.Has(forward ? start + run : start - run)) ++run;
      ASSERT_EQ(bitmap.SetRunLength(start, limit, forward), run) << start << " " << forward;
    }
  }
}

// A random set of the given count: listed few, listed inverted, or words.
void RandomSet(TDataBitmap& bitmap, TModel& model, int32_t count, std::mt19937& random) {
  bitmap.SetBitCount(count);
  model.Bits.assign(static_cast<size_t>(count), false);
  const uint32_t shape = random() % 3;
  if (shape != 0) {
    bitmap.SetBits();
    model.Bits.assign(static_cast<size_t>(count), true);
  }
  const int32_t changes = shape == 2 ? count / 2 : static_cast<int32_t>(random() % 40);
  for (int32_t i = 0; i < changes; ++i) {
    const int32_t n = 1 + static_cast<int32_t>(random() % count);
    if (shape == 0) {
      bitmap.SetBit(n);
      model.Bits[n - 1] = true;
    } else {
      bitmap.ClearBit(n);
      model.Bits[n - 1] = false;
    }
  }
}

TEST(DataBitmapForms, RandomOperationsAgreeWithAPlainModel) {
  std::mt19937 random(95);
  int listed = 0;
  int words = 0;
  for (int round = 0; round < 10; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    TDataBitmap bitmap;
    TModel model;
    RandomSet(bitmap, model, 200 + static_cast<int32_t>(random() % 3000), random);
    for (int step = 0; step < 40; ++step) {
      const uint32_t operation = random() % 10;
      SCOPED_TRACE("step " + std::to_string(step) + " operation " + std::to_string(operation) +
                   (bitmap.IsListed() ? " listed" : " words"));
      const int32_t count = model.Count();
      switch (operation) {
        case 0:
        case 1: {  // single bits anywhere, enough to pass the list limit at times
          const int32_t changes = 1 + static_cast<int32_t>(random() % 120);
          const bool set = random() % 2 == 0;
          for (int32_t i = 0; i < changes; ++i) {
            const int32_t n = static_cast<int32_t>(random() % (count + 3)) - 1;
            set ? bitmap.SetBit(n) : bitmap.ClearBit(n);
            if (n >= 1 && n <= count) model.Bits[n - 1] = set;
          }
          break;
        }
        case 2: {  // many numbers at once, in any order, with repeats and outsiders
          std::vector<int32_t> numbers;
          const int32_t size = static_cast<int32_t>(random() % 200);
          for (int32_t i = 0; i < size; ++i) {
            numbers.push_back(static_cast<int32_t>(random() % (count + 10)) - 5);
          }
          for (const int32_t n : numbers) {
            if (n >= 1 && n <= count) model.Bits[n - 1] = true;
          }
          bitmap.SetBitsOf(numbers);
          break;
        }
        case 3: {  // a new count, larger or smaller
          const int32_t next = std::max(1, count + static_cast<int32_t>(random() % 600) - 300);
          bitmap.SetBitCount(next);
          model.Bits.resize(static_cast<size_t>(next), false);
          break;
        }
        case 4:
          if (random() % 2 == 0) {
            bitmap.NotBits();
            model.Bits.flip();
          } else if (random() % 2 == 0) {
            bitmap.SetBits();
            model.Bits.assign(model.Bits.size(), true);
          } else {
            bitmap.ClearBits();
            model.Bits.assign(model.Bits.size(), false);
          }
          break;
        default: {  // a whole-set operation with a set of either form, of this count or not
          TDataBitmap other;
          TModel otherModel;
          const int32_t otherCount =
              random() % 2 == 0 ? count
                                : std::max(1, count + static_cast<int32_t>(random() % 400) - 200);
          RandomSet(other, otherModel, otherCount, random);
          const uint32_t kind = random() % 4;
          if (kind == 3) {
            model = otherModel;
          } else {
            for (int32_t n = 1; n <= count; ++n) {
              const bool mine = model.Has(n);
              const bool theirs = otherModel.Has(n);
              model.Bits[n - 1] = kind == 0   ? mine && theirs
                                  : kind == 1 ? mine || theirs
                                              : mine != theirs;
            }
          }
          if (kind == 0) bitmap.AndBits(other);
          if (kind == 1) bitmap.OrBits(other);
          if (kind == 2) bitmap.XorBits(other);
          if (kind == 3) bitmap.Assign(other);
          break;
        }
      }
      ExpectSame(bitmap, model, random);
      if (HasFatalFailure()) return;
      (bitmap.IsListed() ? listed : words) += 1;
    }
  }
  // Both forms were met, and left, many times.
  EXPECT_GT(listed, 50);
  EXPECT_GT(words, 50);
}

// A filter's answer over a large table stays a list through the steps of a filter (live
// records, the index's few records, their intersection, the count), and turns into words when
// it grows past the limit or when inserts in its middle have moved too many numbers.
TEST(DataBitmapForms, SmallSetsStayListsAndLargeOnesTurnIntoWords) {
  constexpr int32_t kCount = 1000000;
  TDataBitmap live;
  live.SetBitCount(kCount);
  live.SetBits();
  live.ClearBit(17);  // a free slot
  EXPECT_TRUE(live.IsListed());
  EXPECT_EQ(live.TotalBitsSet(), kCount - 1);

  TDataBitmap found;
  found.SetBitCount(kCount);
  std::vector<int32_t> numbers = {900000, 17, 5, 700001, 5};
  found.SetBitsOf(numbers);
  TDataBitmap answer;
  answer.Assign(live);
  answer.AndBits(found);
  EXPECT_TRUE(answer.IsListed());
  EXPECT_EQ(answer.TotalBitsSet(), 3);
  int32_t n = 0;
  ASSERT_TRUE(answer.NextBitsSet(n, 2));
  EXPECT_EQ(n, 700001);
  ASSERT_TRUE(answer.PriorBitSet(n));
  EXPECT_EQ(n, 5);

  // Grown past the limit, in order: words.
  TDataBitmap growing;
  growing.SetBitCount(kCount);
  for (int32_t i = 1; i <= growing.ListLimit(); ++i) growing.SetBit(i * 7);
  EXPECT_TRUE(growing.IsListed());
  growing.SetBit(kCount);
  EXPECT_FALSE(growing.IsListed());
  EXPECT_EQ(growing.TotalBitsSet(), growing.ListLimit() + 1);
  EXPECT_TRUE(growing.BitSet(kCount));
  // Narrowed by a list, it is a list again.
  growing.AndBits(found);
  EXPECT_TRUE(growing.IsListed());

  // Inserts at the front of a long list move every number behind them: words before they
  // cost more than words would.
  TDataBitmap front;
  front.SetBitCount(kCount);
  for (int32_t i = 0; i < 10000; ++i) front.SetBit(kCount - 2 * i);
  EXPECT_FALSE(front.IsListed());
  EXPECT_EQ(front.TotalBitsSet(), 10000);
}

}  // namespace
}  // namespace norvik

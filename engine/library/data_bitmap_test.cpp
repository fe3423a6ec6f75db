/*
 * Checks the set of record numbers with small fixed cases, then with random fills. Each test
 * builds its own bitmaps, giving them a count before any bit is set, because numbers outside
 * 1..count are ignored. The searches take N by reference, so many cases check both the returned
 * flag and where N was left, and several feed the N of one search into the next. The last test
 * compares the searches, runs and totals with answers worked out bit by bit through BitSet.
 */
#include "engine/library/data_bitmap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace norvik {
namespace {

TEST(DataBitmap, EdgeBitsOfAPartlyUsedLastWord) {
  TDataBitmap bitmap;
  bitmap.SetBitCount(33);  // two words, one bit used in the second
  bitmap.SetBits();
  EXPECT_EQ(bitmap.TotalBitsSet(), 33);
  EXPECT_TRUE(bitmap.BitSet(33));
  EXPECT_FALSE(bitmap.BitSet(34));
  // Inverting a whole set of 33 must leave nothing: if the unused numbers 34 to 64 of the second
  // word were turned on as well, the total would be 31 instead of 0.
  bitmap.NotBits();
  EXPECT_EQ(bitmap.TotalBitsSet(), 0);
  bitmap.NotBits();
  EXPECT_EQ(bitmap.TotalBitsSet(), 33);

  // Growing shows the bits above the old count clear.
  bitmap.SetBitCount(64);
  EXPECT_EQ(bitmap.TotalBitsSet(), 33);
  EXPECT_FALSE(bitmap.BitSet(34));
  bitmap.SetBitCount(32);  // exactly one full word
  bitmap.SetBits();
  EXPECT_EQ(bitmap.TotalBitsSet(), 32);
}

TEST(DataBitmap, ShrinkingClearsTheBitsAboveTheNewCount) {
  TDataBitmap bitmap;
  bitmap.SetBitCount(100);
  bitmap.SetBit(50);
  bitmap.SetBit(90);
  bitmap.SetBitCount(60);
  EXPECT_TRUE(bitmap.BitSet(50));
  EXPECT_EQ(bitmap.TotalBitsSet(), 1);
  // Growing back to 100 brings number 90 into range again, so a bit that had only been hidden by
  // the smaller count would reappear here.
  bitmap.SetBitCount(100);
  EXPECT_FALSE(bitmap.BitSet(90));
  EXPECT_EQ(bitmap.TotalBitsSet(), 1);
}

TEST(DataBitmap, NumbersOutsideTheCountAreIgnored) {
  TDataBitmap bitmap;
  bitmap.SetBitCount(10);
  // These are the numbers just below and just above the valid range, a negative one, and one far
  // past anything ten bits need.
  for (int32_t n : {0, -1, 11, 1 << 30}) {
    bitmap.SetBit(n);
    bitmap.ClearBit(n);
    EXPECT_FALSE(bitmap.BitSet(n));
  }
  EXPECT_EQ(bitmap.TotalBitsSet(), 0);
}

TEST(DataBitmap, ForwardAndBackwardSearches) {
  TDataBitmap bitmap;
  bitmap.SetBitCount(64);
  bitmap.SetBit(1);
  int32_t n = 0;
  EXPECT_TRUE(bitmap.NextBitSet(n));
  EXPECT_EQ(n, 1);
  EXPECT_FALSE(bitmap.NextBitSet(n));
  EXPECT_EQ(n, 1);
  // N is still 1 after the failed search, and nothing can precede bit 1.
  EXPECT_FALSE(bitmap.PriorBitSet(n));

  bitmap.SetBits();
  n = 0;
  EXPECT_TRUE(bitmap.NextBitsSet(n, 40));
  EXPECT_EQ(n, 40);
  // The start itself is not counted: from 40 the 39 bits before it are 39 down to 1, so the search
  // ends on 1.
  EXPECT_TRUE(bitmap.PriorBitsSet(n, 39));
  EXPECT_EQ(n, 1);
  n = 60;
  EXPECT_FALSE(bitmap.NextBitsSet(n, 5));  // only four follow
  EXPECT_EQ(n, 60);
  EXPECT_TRUE(bitmap.NextBitsSet(n, 4));
  EXPECT_EQ(n, 64);
  EXPECT_FALSE(bitmap.NextBitSet(n));

  // Clear-bit searches never report a bit above the count.
  TDataBitmap partly;
  partly.SetBitCount(40);
  partly.SetBits();
  partly.ClearBit(35);
  n = 0;
  EXPECT_TRUE(partly.NextBitClear(n));
  EXPECT_EQ(n, 35);
  EXPECT_FALSE(partly.NextBitClear(n));
  n = 3;
  // Bit 35 is the only clear one after 3. The search may not count 41 as the second, and it must
  // put N back to 3 rather than leave it on 35.
  EXPECT_FALSE(partly.NextBitsClear(n, 2));
  EXPECT_EQ(n, 3);

  // Sparse bits across many words.
  TDataBitmap sparse;
  sparse.SetBitCount(10000);
  // 31 and 32 are the last two bits of the first word and 33 is the first of the next, so counting
  // K bits has to carry over a word edge; 4000 lies beyond a long stretch of empty words.
  for (int32_t bit : {5, 31, 32, 33, 4000, 9999, 10000}) sparse.SetBit(bit);
  n = 0;
  EXPECT_TRUE(sparse.NextBitsSet(n, 5));
  EXPECT_EQ(n, 4000);
  n = 10000;
  EXPECT_TRUE(sparse.PriorBitsSet(n, 2));
  EXPECT_EQ(n, 4000);
  n = 33;
  EXPECT_TRUE(sparse.PriorBitsSet(n, 2));
  EXPECT_EQ(n, 31);
  // The start need not be a set bit itself: 6000 is clear and lies between 4000 and 9999.
  n = 6000;
  EXPECT_TRUE(sparse.PriorBitSet(n));
  EXPECT_EQ(n, 4000);
  EXPECT_EQ(sparse.TotalBitsSet(), 7);
}

TEST(DataBitmap, SearchesWithinALimit) {
  TDataBitmap bitmap;
  bitmap.SetBitCount(100);
  for (int32_t bit : {3, 40, 41, 42, 100}) bitmap.SetBit(bit);
  // Start, limit, set or clear wanted, found, where.
  const struct {
    int32_t Start, Limit;
    bool Set, Found;
    // N after the call: the bit found, or Start unchanged when there is none. The limit is
    // inclusive, so from 3 a limit of 39 misses bit 40 and a limit of 40 finds it.
    int32_t Where;
  } cases[] = {{0, 10, true, true, 3},      {3, 39, true, false, 3},  {3, 40, true, true, 40},
               {39, 200, false, true, 43}, {40, 42, false, false, 40}, {42, 200, true, true, 100},
               {99, 100, false, false, 99}, {100, 200, true, false, 100}, {-1, 5, true, false, -1}};
  for (const auto& c : cases) {
    int32_t n = c.Start;
    const bool found =
        c.Set ? bitmap.NextBitSetWithin(n, c.Limit) : bitmap.NextBitClearWithin(n, c.Limit);
    EXPECT_EQ(found, c.Found) << c.Start << " " << c.Limit;
    EXPECT_EQ(n, c.Where) << c.Start << " " << c.Limit;
  }
}

TEST(DataBitmap, CombineAndAssign) {
  TDataBitmap a, b;
  a.SetBitCount(40);
  b.SetBitCount(40);
  // With a = {1, 2, 39} and b = {2, 3, 40}, and gives {2}, or gives {1, 2, 3, 39, 40}, and xor
  // gives {1, 3, 39, 40}. The numbers 39 and 40 put bits in the second word as well.
  for (int32_t n : {1, 2, 39}) a.SetBit(n);
  for (int32_t n : {2, 3, 40}) b.SetBit(n);
  TDataBitmap x;
  x.Assign(a);
  x.AndBits(b);
  EXPECT_EQ(x.TotalBitsSet(), 1);
  EXPECT_TRUE(x.BitSet(2));
  x.Assign(a);
  x.OrBits(b);
  EXPECT_EQ(x.TotalBitsSet(), 5);
  x.Assign(a);
  x.XorBits(b);
  EXPECT_EQ(x.TotalBitsSet(), 4);
  EXPECT_FALSE(x.BitSet(2));
  x.ClearBits();
  EXPECT_EQ(x.TotalBitsSet(), 0);
  EXPECT_EQ(x.GetBitCount(), 40);
}

// The searches and runs against a bit-by-bit reading of random bitmaps of every density, with
// counts that end inside a word and on a word's edge.
TEST(DataBitmap, SearchesAndRunsAgreeWithBitByBitReading) {
  // The fixed seed gives the same bitmaps on each run, so a failure can be repeated.
  std::mt19937 random(7);
  for (const int32_t count : {1, 31, 32, 33, 64, 95, 97, 200}) {
    for (const int density : {0, 10, 50, 90, 100}) {
      TDataBitmap bitmap;
      bitmap.SetBitCount(count);
      for (int32_t n = 1; n <= count; ++n)
        if (static_cast<int>(random() % 100) < density) bitmap.SetBit(n);
      int32_t set = 0;
      for (int32_t n = 1; n <= count; ++n) set += bitmap.BitSet(n) ? 1 : 0;
      EXPECT_EQ(bitmap.TotalBitsSet(), set) << count << " " << density;
      // Starts include 0 and count + 1, one step outside the valid numbers on either side.
      for (int32_t n = 0; n <= count + 1; ++n) {
        int32_t expected = n + 1;
        while (expected <= count && !bitmap.BitSet(expected)) ++expected;
        int32_t next = n;
        EXPECT_EQ(bitmap.NextBitSet(next), expected <= count) << count << " " << n;
        // Found: the bit; not found: N as it was.
        EXPECT_EQ(next, expected <= count ? expected : n) << count << " " << n;
        // From count + 1 the backward search begins at the last bit; from 0 expected becomes -1,
        // so no bit may be found.
        expected = std::min(n, count + 1) - 1;
        while (expected >= 1 && !bitmap.BitSet(expected)) --expected;
        int32_t prior = n;
        EXPECT_EQ(bitmap.PriorBitSet(prior), expected >= 1) << count << " " << n;
        if (expected >= 1) {
          EXPECT_EQ(prior, expected);
        }
        for (const bool forward : {true, false}) {
          // The limits stop a run at once, inside a word, and after crossing a word edge; 1000
          // exceeds the largest count, so there the run ends at a clear bit or at the end of the
          // set.
          for (const int32_t limit : {1, 5, 40, 1000}) {
            int32_t run = 0;
            while (run < limit && bitmap.BitSet(forward ? n + run : n - run)) ++run;
            EXPECT_EQ(bitmap.SetRunLength(n, limit, forward), run)
                << count << " " << n << " " << forward << " " << limit;
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace norvik

/*
 * Checks the slot edits of a page against a separate model: plain vectors of keys and numbers,
 * from which TExpected derives the compression counts and packed size. The random test changes
 * page and vectors in step, compares them after each change and at intervals packs and unpacks the
 * page. Two smaller tests use fixed keys and results worked out by hand, for the counts-only mode
 * and for lower key counts, change marking and deletion.
 */
#include "engine/storage/index_page_keys.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "engine/storage/page_keys_testutil.h"

namespace norvik {
namespace {

using testing::TTestPage;

using TKey = std::vector<uint8_t>;

// The counts and packed sizes worked out directly from the keys.
struct TExpected {
  TPageKeyParams P;

  int Dup(const TKey& before, const TKey& key) const {
    // Stops at the page's own limit: two equal 300-byte keys give 254, not 300.
    int n = 0;
    while (n < P.KeySize && n < 254 && before[n] == key[n]) ++n;
    return n;
  }
  int Trail(const TKey& key, int dup) const {
    // room is how many bytes may count, end is where the backward scan starts. A non-unique 9-byte
    // key with 2 shared bytes has room 7 - 4 = 3 and end 5, so at most bytes 4, 3 and 2 are looked
    // at.
    int room = P.KeySize - dup, end = P.KeySize;
    if (!P.KeyUnique) {
      if (room < 5) return 0;
      room -= 4;
      end -= 4;
    }
    int n = 0;
    while (n < room && n < 254 && key[end - 1 - n] == 0) ++n;
    return n;
  }
  // dup and trail of key i of the list as the page keeps them.
  std::pair<int, int> Counts(const std::vector<TKey>& keys, size_t i) const {
    // The first key has no key before it to share with. A count that the compression type does not
    // use is 0, so unused shared bytes never shorten the trailing scan.
    const int dup =
        (i == 0 || P.KeyCompressionType == icTrailingByte) ? 0 : Dup(keys[i - 1], keys[i]);
    const int trail = P.KeyCompressionType == icDuplicateByte ? 0 : Trail(keys[i], dup);
    return {dup, trail};
  }
  // For icNone the sum stays 0, matching a page whose CompressedSize the bookkeeping leaves alone.
  int Size(const std::vector<TKey>& keys) const {
    int total = 0;
    for (size_t i = 0; i < keys.size(); ++i) {
      const auto [dup, trail] = Counts(keys, i);
      switch (P.KeyCompressionType) {
        case icDuplicateByte:
          total += P.KeySize - dup + 5;
          break;
        case icTrailingByte:
          total += P.KeySize - trail + 5;
          break;
        case icFull:
          total += P.KeySize - dup - trail + 6;
          break;
        default:
          break;
      }
    }
    return total;
  }
};

// Keys that share prefixes and end in zeros, as string keys do; long keys go past the
// 254-byte limits of both counts.
TKey RandomKey(std::mt19937& rng, const TPageKeyParams& p) {
  TKey key(p.KeySize, 0);
  const int body = p.KeySize - (p.KeyUnique ? 0 : 4);
  // Body bytes from used on stay zero. In a unique 300-byte key the bytes before 292 are A when
  // used, so two keys with more than 254 used bytes reach the shared limit, and one with fewer
  // than 46 passes the trailing limit.
  const int used = static_cast<int>(rng() % (body + 1));
  for (int i = 0; i < used; ++i)
    key[i] = (i < body - 8) ? 'A' : static_cast<uint8_t>('A' + rng() % 3);
  if (!p.KeyUnique) {
    // The suffix may end in zeros too, which the trailing count has to leave out.
    for (int i = body; i < p.KeySize; ++i) key[i] = static_cast<uint8_t>(rng() % 4);
  }
  return key;
}

void CheckPage(const TTestPage& page, const std::vector<TKey>& keys,
               const std::vector<int32_t>& numbers, const TExpected& e) {
  // The count is compared first because the loop reads one slot for each expected key.
  ASSERT_EQ(page.GetNumberOfKeys(), keys.size());
  for (size_t i = 0; i < keys.size(); ++i) {
    const int32_t k = static_cast<int32_t>(i + 1);
    ASSERT_EQ(TKey(page.GetKey(k), page.GetKey(k) + e.P.KeySize), keys[i]) << k;
    ASSERT_EQ(page.GetRecordNumber(k), numbers[i]);
    const auto [dup, trail] = e.Counts(keys, i);
    if (e.P.KeyCompressionType == icDuplicateByte || e.P.KeyCompressionType == icFull) {
      ASSERT_EQ(page.GetDuplicateByteCount(k), dup) << k;
    }
    if (e.P.KeyCompressionType == icTrailingByte || e.P.KeyCompressionType == icFull) {
      ASSERT_EQ(page.GetTrailingByteCount(k), trail) << k;
    }
  }
  ASSERT_EQ(page.GetCompressedSize(), e.Size(keys));
}

// Random inserts and deletes keep every count and the packed size exact, and every state
// packs and unpacks to the same keys.
TEST(PageKeys, BookkeepingAndRoundTripsForEveryCompression) {
  const int32_t buffer = 16384 - 13;
  for (uint16_t keySize : {9, 40, 300}) {
    for (bool unique : {true, false}) {
      for (TIndexCompression c : {icNone, icDuplicateByte, icTrailingByte, icFull}) {
        SCOPED_TRACE(::testing::Message()
                     << keySize << (unique ? " unique " : " non-unique ") << int(c));
        const TPageKeyParams p{keySize, unique, c, false};
        const TExpected e{p};
        // A fixed seed for each combination makes a failing step repeat on the next run.
        std::mt19937 rng(keySize * 10 + c + unique);
        TTestPage page;
        page.InitializeKeys(p, buffer);
        page.SetPageType(EXTERNAL_NODE);
        std::vector<TKey> keys;
        std::vector<int32_t> numbers;
        for (int step = 0; step < 200; ++step) {
          // Below 40 keys about three steps in five insert, and at 40 a delete is forced. Even 40
          // keys of 300 + 6 bytes take 12240, so the packed size stays within the 16371 bytes of
          // the page.
          const bool insert = keys.empty() || (keys.size() < 40 && rng() % 5 < 3);
          if (insert) {
            // K may be 0, which inserts before the first key. Positions are random, so the keys
            // are not sorted; the counts depend only on the key directly before.
            int32_t k = static_cast<int32_t>(rng() % (keys.size() + 1));
            const TKey key = RandomKey(rng, p);
            keys.insert(keys.begin() + k, key);
            numbers.insert(numbers.begin() + k, step);
            page.InsertKey(key.data(), k);
            page.SetRecordNumber(k, step);
            page.CalculateCompressedSize(k, true, false);
          } else {
            int32_t k = 1 + static_cast<int32_t>(rng() % keys.size());
            keys.erase(keys.begin() + (k - 1));
            numbers.erase(numbers.begin() + (k - 1));
            // Must run before the delete: it needs the stored counts of key K and its neighbour
            // still in the next slot.
            page.CalculateCompressedSize(k, false, false);
            page.DeleteKey(k);
            // K may not point past the keys left; it is 0 once the page is empty.
            ASSERT_EQ(k, std::min<int32_t>(k, static_cast<int32_t>(keys.size())));
          }
          ASSERT_NO_FATAL_FAILURE(CheckPage(page, keys, numbers, e)) << "step " << step;
          // Packing is tried at step 0 and each tenth step after it.
          if (step % 10 == 0 && !page.PageDataOverflowed()) {
            std::vector<uint8_t> data(buffer);
            ASSERT_TRUE(page.PackKeys(data.data()));
            TTestPage back;
            // UnpackKeys takes the key parameters and data size from the page itself, so they are
            // set first.
            back.InitializeKeys(p, buffer);
            ASSERT_TRUE(back.UnpackKeys(page.GetPageHeader(), data.data()));
            ASSERT_NO_FATAL_FAILURE(CheckPage(back, keys, numbers, e));
          }
        }
      }
    }
  }
}

TEST(PageKeys, CountsOnlyLeavesTheSizeAndRecalculationRestoresIt) {
  const TPageKeyParams p{16, true, icFull, false};
  const TExpected e{p};
  TTestPage page;
  page.InitializeKeys(p, 1011);
  page.SetPageType(EXTERNAL_NODE);
  std::vector<TKey> keys = {TKey(16, 0), TKey(16, 0), TKey(16, 0)};
  keys[0][0] = 'A';
  keys[1][0] = 'A', keys[1][1] = 'B';
  keys[2][0] = 'A', keys[2][1] = 'B', keys[2][2] = 'C';
  for (size_t i = 0; i < keys.size(); ++i) {
    int32_t k = static_cast<int32_t>(i);
    page.InsertKey(keys[i].data(), k);
    page.CalculateCompressedSize(k, true, true);
  }
  // The size is still the 0 from InitializeKeys, although the counts below are already set.
  EXPECT_EQ(page.GetCompressedSize(), 0);
  EXPECT_EQ(page.GetDuplicateByteCount(3), 2);
  EXPECT_EQ(page.GetTrailingByteCount(3), 13);
  page.RecalculateTotalCompressedSize();
  EXPECT_EQ(page.GetCompressedSize(), e.Size(keys));
  // Each key comes to 7 bytes, 21 in all: A has 15 trailing zeros, AB shares 1 byte and has 14,
  // ABC shares 2 and has 13.
  EXPECT_EQ(page.GetCompressedSize(), (16 - 15 + 6) + (16 - 1 - 14 + 6) + (16 - 2 - 13 + 6));
}

TEST(PageKeys, LowerKeyCountsAndChanges) {
  TTestPage page;
  page.InitializeKeys({5, true, icNone, false}, 1011);
  EXPECT_EQ(page.GetRecordNumber(1), 0) << "an empty page has no numbers";
  // The page type is not set yet and does not count as a leaf; a leaf would give 1 here even
  // without keys.
  EXPECT_EQ(page.GetLowerKeyCount(1), 0);
  page.SetRecordNumber(1, 5);  // ignored on an empty page
  page.SetPageType(INTERNAL_NODE);
  const TKey key(5, 1);
  for (int i = 0; i < 3; ++i) {
    int32_t k = i;
    page.InsertKey(key.data(), k);
    // The slots get 10, 20 and 30; the two calls after the loop make them 10, 21 and 29, which add
    // up to 60.
    page.SetLowerKeyCount(k, 10 * (i + 1));
  }
  page.IncLowerKeyCount(2);
  page.DecLowerKeyCount(3);
  EXPECT_EQ(page.GetLowerKeyCount(2), 21);
  EXPECT_EQ(page.GetTotalLowerKeyCount(), 10 + 21 + 29);
  EXPECT_EQ(page.GetPageKeyCount(3), 31);
  EXPECT_EQ(page.GetMaximumKeys(), 1011 / 13);
  // Given the page's total (the entry above it), the same counts from either end.
  for (int32_t k = 1; k <= 4; ++k) EXPECT_EQ(page.GetPageKeyCount(k, 60), page.GetPageKeyCount(k));
  // K = 4 lies one past the last slot, so nothing is taken off the total.
  EXPECT_EQ(page.GetPageKeyCount(4, 60), 60);
  // Counted from the back: 70 - 29 = 41. Adding slots 1 and 2 would give 31, so the result shows
  // which end was used.
  EXPECT_EQ(page.GetPageKeyCount(3, 70), 41) << "the total is taken as the entry above says";

  // Setters mark the page changed only when the value changes.
  page.Changes = 0;
  page.SetPageType(INTERNAL_NODE);
  // RightNumber is still 0 from the cleared header, so this sets nothing new.
  page.SetRightNumber(0);
  page.SetNumberOfKeys(3);
  EXPECT_EQ(page.Changes, 0);
  page.SetRightNumber(4);
  EXPECT_EQ(page.Changes, 1);

  // A leaf counts one key per entry.
  page.SetPageType(EXTERNAL_NODE);
  // Ignored on a leaf, where the count reads as 1 whatever the slot holds.
  page.SetLowerKeyCount(1, 99);
  EXPECT_EQ(page.GetLowerKeyCount(1), 1);
  EXPECT_EQ(page.GetTotalLowerKeyCount(), 3);
  EXPECT_EQ(page.GetPageKeyCount(3), 2);
  int32_t k = 3;
  // Deleting the last of three slots pulls K back to the new last one.
  page.DeleteKey(k);
  EXPECT_EQ(k, 2);
}

}  // namespace
}  // namespace norvik

#include "engine/storage/buffer_pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <random>
#include <vector>

namespace norvik {
namespace {

std::unique_ptr<TBuffer> Buffer(int32_t size) {
  auto buffer = std::make_unique<TBuffer>(nullptr);
  buffer->SetSize(size);
  return buffer;
}

TEST(BufferPool, KeepsBuffersBySizeUpToItsBytes) {
  const int64_t footprint = 100 + static_cast<int64_t>(sizeof(TBuffer));
  TBufferPool pool(3 * footprint);
  TBuffer* first = nullptr;
  for (int i = 0; i < 4; ++i) {
    auto buffer = Buffer(100);
    if (i == 0) first = buffer.get();
    pool.Give(std::move(buffer));
  }
  // The fourth did not fit.
  EXPECT_EQ(pool.Count(), 3u);
  EXPECT_EQ(pool.Bytes(), 3 * footprint);
  EXPECT_EQ(pool.Take(64), nullptr);
  std::unique_ptr<TBuffer> taken;
  for (int i = 0; i < 3; ++i) {
    taken = pool.Take(100);
    ASSERT_NE(taken, nullptr);
    EXPECT_EQ(taken->GetSize(), 100);
  }
  // The last given is taken first.
  EXPECT_EQ(taken.get(), first);
  EXPECT_EQ(pool.Take(100), nullptr);
  EXPECT_EQ(pool.Bytes(), 0);
}

TEST(BufferPool, HoldsEightSizesAndClears) {
  TBufferPool pool(1 << 20);
  for (int32_t size = 1; size <= 9; ++size) pool.Give(Buffer(size * 10));
  EXPECT_EQ(pool.Count(), 8u);
  EXPECT_EQ(pool.Take(90), nullptr);
  EXPECT_NE(pool.Take(80), nullptr);
  pool.Clear();
  EXPECT_EQ(pool.Count(), 0u);
  EXPECT_EQ(pool.Bytes(), 0);
  EXPECT_EQ(pool.Take(10), nullptr);
}

// Buffers given together are taken in ascending order of memory, as fresh ones would come: a
// few, and as many as a statement's cache gives back at its close.
TEST(BufferPool, GivesBackABatchInAscendingOrderOfMemory) {
  for (const int count : {16, 3000}) {
    SCOPED_TRACE(count);
    TBufferPool pool(1 << 20);
    std::vector<std::unique_ptr<TBuffer>> batch;
    for (int i = 0; i < count; ++i) batch.push_back(Buffer(48));
    // Given in a scrambled order.
    std::mt19937 random(20261216);
    std::shuffle(batch.begin(), batch.end(), random);
    pool.GiveAll(batch);
    EXPECT_TRUE(batch.empty());
    EXPECT_EQ(pool.Count(), static_cast<size_t>(count));
    const TBuffer* previous = nullptr;
    for (int i = 0; i < count; ++i) {
      std::unique_ptr<TBuffer> taken = pool.Take(48);
      ASSERT_NE(taken, nullptr);
      ASSERT_TRUE(!previous || std::less<const TBuffer*>()(previous, taken.get()));
      previous = taken.get();
      // Kept alive so that no address comes round again.
      batch.push_back(std::move(taken));
    }
  }
}

// A batch larger than the room left keeps what fits, still in order, and frees the rest.
TEST(BufferPool, KeepsTheBatchUpToItsRoom) {
  const int64_t footprint = 48 + static_cast<int64_t>(sizeof(TBuffer));
  TBufferPool pool(6 * footprint);
  pool.Give(Buffer(48));
  std::vector<std::unique_ptr<TBuffer>> batch;
  for (int i = 0; i < 12; ++i) batch.push_back(Buffer(48));
  std::swap(batch[0], batch[4]);
  std::swap(batch[2], batch[3]);
  pool.GiveAll(batch);
  EXPECT_TRUE(batch.empty());
  EXPECT_EQ(pool.Count(), 6u);
  EXPECT_EQ(pool.Bytes(), 6 * footprint);
  std::vector<std::unique_ptr<TBuffer>> taken;
  for (int i = 0; i < 5; ++i) {
    taken.push_back(pool.Take(48));
    ASSERT_NE(taken.back(), nullptr);
    if (i > 0) {
      EXPECT_TRUE(std::less<const TBuffer*>()(taken[i - 1].get(), taken[i].get()));
    }
  }
}

}  // namespace
}  // namespace norvik

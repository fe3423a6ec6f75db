#include "engine/storage/block_map.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <vector>

namespace norvik {
namespace {

std::unique_ptr<TBuffer> MakeBuffer(int32_t number) {
  auto buffer = std::make_unique<TBuffer>(nullptr);
  buffer->SetNumber(number);
  return buffer;
}

// Block numbers as the cache meets them: a run (a walk or an append), numbers that share their
// low bits (every 1024th block) and scattered ones, listed through several doublings.
std::vector<int32_t> MixedNumbers() {
  std::vector<int32_t> numbers;
  for (int32_t number = 1; number <= 700; ++number) numbers.push_back(number);
  for (int32_t step = 1; step <= 300; ++step) numbers.push_back(100000 + step * 1024);
  uint32_t state = 12345;
  for (int32_t i = 0; i < 300; ++i) {
    state = state * 1103515245u + 12345u;
    numbers.push_back(static_cast<int32_t>(2000000 + (state >> 8) % 1000000));
  }
  std::set<int32_t> unique(numbers.begin(), numbers.end());
  return {unique.begin(), unique.end()};
}

TEST(BlockMapTest, FindsExtractsAndVisitsEveryListedBuffer) {
  TBlockMap map;
  EXPECT_EQ(map.Find(1), nullptr);
  const std::vector<int32_t> numbers = MixedNumbers();
  std::vector<TBuffer*> listed;
  for (int32_t number : numbers) listed.push_back(map.Insert(MakeBuffer(number)));
  ASSERT_EQ(map.size(), numbers.size());
  for (size_t i = 0; i < numbers.size(); ++i) EXPECT_EQ(map.Find(numbers[i]), listed[i]);
  for (int32_t absent : {0, -1, 701, 100000 + 1024 + 1, 1999999}) {
    EXPECT_EQ(map.Find(absent), nullptr) << absent;
  }

  // Every other buffer out, from the heads, middles and tails of the chains alike.
  for (size_t i = 0; i < numbers.size(); i += 2) {
    std::unique_ptr<TBuffer> removed = map.Extract(listed[i]);
    ASSERT_EQ(removed.get(), listed[i]);
  }
  // A buffer that is not listed (one just taken out, or one of the same number) is refused.
  std::unique_ptr<TBuffer> stranger = MakeBuffer(numbers[1]);
  EXPECT_EQ(map.Extract(stranger.get()), nullptr);
  EXPECT_EQ(map.size(), numbers.size() / 2);
  for (size_t i = 0; i < numbers.size(); ++i) {
    EXPECT_EQ(map.Find(numbers[i]), i % 2 == 0 ? nullptr : listed[i]) << numbers[i];
  }

  std::multiset<int32_t> visited;
  map.ForEach([&](const TBuffer* buffer) { visited.insert(buffer->GetNumber()); });
  std::multiset<int32_t> expected;
  for (size_t i = 1; i < numbers.size(); i += 2) expected.insert(numbers[i]);
  EXPECT_EQ(visited, expected);
}

TEST(BlockMapTest, ClearHandsOverEveryBufferAndTheMapServesAgain) {
  TBlockMap map;
  for (int32_t number = 1; number <= 100; ++number) map.Insert(MakeBuffer(number));
  std::vector<std::unique_ptr<TBuffer>> kept;
  int32_t disposed = 0;
  map.Clear([&](std::unique_ptr<TBuffer>&& buffer) {
    ++disposed;
    if (buffer->GetNumber() % 10 == 0) kept.push_back(std::move(buffer));
  });
  EXPECT_EQ(disposed, 100);
  EXPECT_EQ(kept.size(), 10u);
  EXPECT_TRUE(map.empty());
  EXPECT_EQ(map.Find(10), nullptr);

  // A kept buffer is listed again, under the number it had.
  const int32_t number = kept.front()->GetNumber();
  TBuffer* again = map.Insert(std::move(kept.front()));
  EXPECT_EQ(map.Find(number), again);
  EXPECT_EQ(map.size(), 1u);
}

}  // namespace
}  // namespace norvik

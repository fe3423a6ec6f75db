// TBlockMap against an ordered map: every find, listing and removal agrees, whatever the
// pattern of block numbers (runs that share a home, wrap-around at the array's end, growth
// and shrinking in between).
#include "engine/storage/block_map.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>
#include <string>

namespace norvik {
namespace {

std::unique_ptr<TBuffer> NewBuffer(int32_t number) {
  auto buffer = std::make_unique<TBuffer>(nullptr);
  buffer->SetNumber(number);
  return buffer;
}

void ExpectSame(const TBlockMap& map, const std::map<int32_t, TBuffer*>& model) {
  ASSERT_EQ(map.Size(), model.size());
  std::set<TBuffer*> visited;
  map.ForEach([&](TBuffer& buffer) { EXPECT_TRUE(visited.insert(&buffer).second); });
  ASSERT_EQ(visited.size(), model.size());
  for (const auto& [number, buffer] : model) {
    ASSERT_EQ(map.Find(number), buffer) << number;
    EXPECT_TRUE(visited.count(buffer));
  }
}

struct TPattern {
  std::string Name;
  // A block number drawn from the generator.
  int32_t (*Number)(std::mt19937& random);
};

TEST(BlockMap, AgreesWithAnOrderedMapUnderMixedUse) {
  const TPattern patterns[] = {
      {"few numbers", [](std::mt19937& r) { return static_cast<int32_t>(r() % 64) + 1; }},
      {"many numbers", [](std::mt19937& r) { return static_cast<int32_t>(r() % 5000) + 1; }},
      // Multiples of a power of two: the numbers the multiplicative hash must still spread.
      {"strided", [](std::mt19937& r) { return static_cast<int32_t>(r() % 400) * 1024; }},
      {"extremes",
       [](std::mt19937& r) {
         const int32_t values[] = {INT32_MIN, -1, 0, 1, INT32_MAX, INT32_MAX - 1, 2, 3};
         return values[r() % 8];
       }},
  };
  for (const TPattern& pattern : patterns) {
    SCOPED_TRACE(pattern.Name);
    std::mt19937 random(7);
    TBlockMap map;
    std::map<int32_t, TBuffer*> model;
    for (int step = 0; step < 20000; ++step) {
      const int32_t number = pattern.Number(random);
      // Phases that fill the map, then empty most of it, so that it grows and shrinks.
      const bool filling = (step / 2500) % 2 == 0;
      if (model.count(number)) {
        if (filling && random() % 4 != 0) continue;
        std::unique_ptr<TBuffer> removed = map.Remove(number);
        ASSERT_EQ(removed.get(), model[number]);
        model.erase(number);
      } else if (filling || random() % 8 == 0) {
        std::unique_ptr<TBuffer> buffer = NewBuffer(number);
        model[number] = buffer.get();
        map.Insert(number, std::move(buffer));
      } else {
        ASSERT_EQ(map.Remove(number), nullptr);
      }
      if (step % 97 == 0) ExpectSame(map, model);
    }
    ExpectSame(map, model);
  }
}

TEST(BlockMap, DrainHandsOverWhatIsKeptAndFreesTheRest) {
  TBlockMap map;
  for (int32_t number = 1; number <= 100; ++number) map.Insert(number, NewBuffer(number));
  std::vector<std::unique_ptr<TBuffer>> kept;
  map.Drain([&](std::unique_ptr<TBuffer>& buffer) {
    if (buffer->GetNumber() % 10 == 0) kept.push_back(std::move(buffer));
  });
  EXPECT_EQ(map.Size(), 0u);
  EXPECT_EQ(map.Find(10), nullptr);
  ASSERT_EQ(kept.size(), 10u);
  std::set<int32_t> numbers;
  for (const auto& buffer : kept) numbers.insert(buffer->GetNumber());
  EXPECT_EQ(*numbers.begin(), 10);
  EXPECT_EQ(*numbers.rbegin(), 100);
  // The emptied map takes buffers again.
  map.Insert(5, NewBuffer(5));
  EXPECT_EQ(map.Find(5)->GetNumber(), 5);
  EXPECT_EQ(map.Remove(6), nullptr);
}

}  // namespace
}  // namespace norvik

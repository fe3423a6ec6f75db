#include "engine/storage/block_map.h"

#include <gtest/gtest.h>

#include <map>
#include <random>

namespace norvik {
namespace {

std::unique_ptr<TBuffer> Numbered(int32_t number) {
  auto buffer = std::make_unique<TBuffer>(nullptr);
  buffer->SetNumber(number);
  return buffer;
}

// The map against an ordered map under random inserts and removals, with numbers from a range
// small enough that probe runs collide, wrap past the end of the array and are cut by removals
// in their middle; after each step a sample of numbers is looked up, and at the end every
// buffer is walked once.
TEST(BlockMap, AgreesWithAnOrderedMapUnderRandomInsertsAndRemovals) {
  for (const int32_t range : {40, 1000, 1 << 20}) {
    SCOPED_TRACE(range);
    std::mt19937 random(20261214);
    TBlockMap map;
    std::map<int32_t, TBuffer*> expected;
    for (int step = 0; step < 20000; ++step) {
      const auto number = static_cast<int32_t>(random() % range) - 5;
      if (random() % 3 != 0) {
        std::unique_ptr<TBuffer> buffer = Numbered(number);
        TBuffer* raw = buffer.get();
        const bool listed = expected.count(number) == 0;
        ASSERT_EQ(map.Insert(number, buffer), listed);
        ASSERT_EQ(buffer == nullptr, listed) << "a refused buffer stays with the caller";
        if (listed) expected[number] = raw;
      } else {
        std::unique_ptr<TBuffer> removed = map.Remove(number);
        const auto found = expected.find(number);
        ASSERT_EQ(removed.get(), found == expected.end() ? nullptr : found->second);
        if (found != expected.end()) expected.erase(found);
      }
      ASSERT_EQ(map.size(), expected.size());
      for (int probe = 0; probe < 4; ++probe) {
        const auto other = static_cast<int32_t>(random() % range) - 5;
        const auto found = expected.find(other);
        ASSERT_EQ(map.Find(other), found == expected.end() ? nullptr : found->second) << other;
      }
    }
    std::map<int32_t, TBuffer*> walked;
    for (const auto& [number, buffer] : map) {
      EXPECT_EQ(buffer->GetNumber(), number);
      EXPECT_TRUE(walked.emplace(number, buffer.get()).second);
    }
    EXPECT_EQ(walked, expected);
    map.clear();
    EXPECT_TRUE(map.empty());
    EXPECT_EQ(map.Find(expected.empty() ? 0 : expected.begin()->first), nullptr);
  }
}

}  // namespace
}  // namespace norvik

#include "engine/remote/handle_table.h"

#include <gtest/gtest.h>

#include <unordered_set>

namespace norvik {
namespace {

TEST(HandleTable, HandlesAreNeverZeroNeverRepeatedAndNotACount) {
  THandleSequence sequence;
  std::unordered_set<uint32_t> seen;
  uint32_t previous = 0;
  int ascending = 0;
  for (int i = 0; i < 200000; ++i) {
    const uint32_t handle = sequence.Next();
    ASSERT_NE(handle, 0u);
    ASSERT_TRUE(seen.insert(handle).second) << "repeated after " << i;
    if (handle > previous) ++ascending;
    previous = handle;
  }
  // Not in order: about half of the steps go up.
  EXPECT_GT(ascending, 90000);
  EXPECT_LT(ascending, 110000);
  // Another table's handles are another sequence.
  THandleSequence other;
  int shared = 0;
  for (int i = 0; i < 1000; ++i) shared += seen.count(other.Next()) ? 1 : 0;
  EXPECT_LT(shared, 100);
}

TEST(HandleTable, OnlyLiveHandlesFindTheirObject) {
  THandleTable<int> table;
  int a = 1, b = 2;
  const uint32_t ha = table.Add(&a);
  const uint32_t hb = table.Add(&b);
  EXPECT_EQ(table.Find(ha), &a);
  EXPECT_EQ(table.Find(hb), &b);
  EXPECT_EQ(table.Find(0), nullptr);
  EXPECT_EQ(table.Find(ha ^ 1), nullptr);
  table.Remove(ha);
  EXPECT_EQ(table.Find(ha), nullptr);
  EXPECT_NE(table.Add(&a), ha);  // a new handle, never the old one
  EXPECT_EQ(table.Size(), 2u);
}

}  // namespace
}  // namespace norvik

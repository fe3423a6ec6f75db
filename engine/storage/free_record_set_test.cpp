// TFreeRecordSet: it follows the chain's pushes and takes while the file stays in the state it
// knows, and answers nothing for any other state.
#include "engine/storage/free_record_set.h"

#include <gtest/gtest.h>

#include <vector>

#include "engine/library/data_bitmap.h"

namespace norvik {
namespace {

std::vector<int32_t> LiveBits(const TFreeRecordSet& set, const TFreeRecordState& state,
                              int32_t freeSlots, bool& answered) {
  TDataBitmap bitmap;
  bitmap.SetBitCount(state.Used);
  bitmap.SetBits();
  answered = set.ClearFreeBits(state, freeSlots, bitmap);
  std::vector<int32_t> live;
  for (int32_t n = 0; bitmap.NextBitSet(n);) live.push_back(n);
  return live;
}

TEST(FreeRecordSet, FollowsPushesAndTakesOfTheChain) {
  TFreeRecordSet set;
  // Six records, 2 and 5 free with 5 at the head.
  TFreeRecordState state{3, 5, 6};
  set.Assign({5, 2}, state);
  bool answered = false;
  EXPECT_EQ(LiveBits(set, state, 2, answered), (std::vector<int32_t>{1, 3, 4, 6}));
  EXPECT_TRUE(answered);

  TFreeRecordState pushed{3, 4, 6};
  set.Pushed(4, state, pushed);
  EXPECT_EQ(LiveBits(set, pushed, 3, answered), (std::vector<int32_t>{1, 3, 6}));
  EXPECT_TRUE(answered);

  // Takes of 4, 5 and 2 empty the chain; the next insert adds record 7 at the end.
  TFreeRecordState before = pushed;
  for (const auto& [number, head] : {std::pair{4, 5}, std::pair{5, 2}, std::pair{2, 7}}) {
    const TFreeRecordState after{3, head, 6};
    set.Taken(number, before, after);
    before = after;
  }
  const TFreeRecordState grown{3, 8, 7};
  set.Taken(7, before, grown);
  EXPECT_EQ(LiveBits(set, grown, 0, answered).size(), 7u);
  EXPECT_TRUE(answered);
  EXPECT_TRUE(set.IsValid());
}

TEST(FreeRecordSet, AnyOtherStateFindsItStale) {
  const TFreeRecordState state{3, 5, 6};
  struct TCase {
    const char* What;
    TFreeRecordState Asked;
    int32_t FreeSlots;
  };
  const TCase cases[] = {
      {"blocks dropped", {4, 5, 6}, 2},
      {"another head", {3, 2, 6}, 2},
      {"more records", {3, 5, 7}, 2},
      {"another free count", {3, 5, 6}, 3},
  };
  for (const TCase& item : cases) {
    TFreeRecordSet set;
    set.Assign({5, 2}, state);
    bool answered = true;
    const std::vector<int32_t> live = LiveBits(set, item.Asked, item.FreeSlots, answered);
    EXPECT_FALSE(answered) << item.What;
    EXPECT_EQ(live.size(), static_cast<size_t>(item.Asked.Used)) << item.What;
  }
  // A change that starts from a state the set does not know leaves it invalid for good.
  TFreeRecordSet set;
  set.Assign({5, 2}, state);
  set.Pushed(4, {4, 5, 6}, {4, 4, 6});
  EXPECT_FALSE(set.IsValid());
  set.Assign({5, 2}, state);
  // A take of another slot than the head.
  set.Taken(2, state, {3, 5, 6});
  EXPECT_FALSE(set.IsValid());
}

}  // namespace
}  // namespace norvik

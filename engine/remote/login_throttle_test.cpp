#include "engine/remote/login_throttle.h"

#include <gtest/gtest.h>

#include "engine/library/os_system.h"

namespace norvik {
namespace {

// A monotonic clock that moves only when the test moves it.
class TClockSystem : public TOSSystem {
 public:
  int64_t MonotonicMilliseconds() override { return Now; }
  int64_t Now = 1000000;
};

TEST(LoginThrottle, DelaysGrowToAMinuteAfterTenFailures) {
  const struct {
    int32_t Failures;
    int64_t Milliseconds;
  } cases[] = {{0, 0},     {2, 0},      {3, 1000},   {4, 4000},
               {9, 49000}, {10, 60000}, {11, 60000}, {1000, 60000}};
  for (const auto& c : cases) {
    EXPECT_EQ(TLoginThrottle::DelayAfter(c.Failures), c.Milliseconds) << c.Failures;
  }
}

TEST(LoginThrottle, AnAddressOrAUserWaitsAfterThreeFailures) {
  TClockSystem clock;
  TScopedOSSystem use(clock);
  TLoginThrottle throttle;
  for (int i = 0; i < 2; ++i) throttle.Failed("10.0.0.1", "ann");
  EXPECT_FALSE(throttle.MustWait("10.0.0.1", "ann"));
  throttle.Failed("10.0.0.1", "ann");
  // The address waits whatever user it names, and the user waits from any address (its name
  // in any letter case).
  EXPECT_TRUE(throttle.MustWait("10.0.0.1", "bob"));
  EXPECT_TRUE(throttle.MustWait("10.0.0.2", "ANN"));
  EXPECT_FALSE(throttle.MustWait("10.0.0.2", "bob"));
  clock.Now += 999;
  EXPECT_TRUE(throttle.MustWait("10.0.0.1", "ann"));
  clock.Now += 1;
  EXPECT_FALSE(throttle.MustWait("10.0.0.1", "ann"));
  // Up to ten failures: then a minute.
  for (int i = 3; i < 10; ++i) throttle.Failed("10.0.0.1", "ann");
  clock.Now += 59999;
  EXPECT_TRUE(throttle.MustWait("10.0.0.3", "ann"));
  clock.Now += 1;
  EXPECT_FALSE(throttle.MustWait("10.0.0.3", "ann"));
  // A success clears both counts.
  throttle.Failed("10.0.0.1", "ann");
  throttle.Succeeded("10.0.0.1", "ann");
  EXPECT_FALSE(throttle.MustWait("10.0.0.1", "ann"));
}

}  // namespace
}  // namespace norvik

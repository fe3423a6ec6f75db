/*
 * Runs lock waits against a substitute OS layer and checks them through the number of sleeps and
 * total microseconds it reports. One parameterized test exhausts waits of different shapes through
 * RetryLock, another stops at a success, and the last drives TLockBackoff directly to see single
 * pauses.
 */
#include "engine/storage/lock_retry.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "engine/library/os_fault_system.h"

namespace norvik {
namespace {

struct TWaitCase {
  uint32_t Retries;
  uint32_t WaitTime;
};

class LockWaits : public ::testing::TestWithParam<TWaitCase> {};

// A lock that never comes: the whole wait is slept, in at least Retries pauses, the first
// short and none longer than the wait between two attempts.
TEST_P(LockWaits, SpendTheRetriesTimesTheWaitAndNoMore) {
  const TWaitCase& c = GetParam();
  TFaultOSSystem faults;
  faults.SetInstantSleeps(true);
  // Declared after faults, so it is destroyed first and never outlives the object it was given.
  TScopedOSSystem use(faults);
  int64_t attempts = 0;
  int64_t releases = 0;
  EXPECT_FALSE(RetryLock(
      c.Retries, c.WaitTime, [&] { return ++attempts < 0; }, [&] { ++releases; }));
  EXPECT_EQ(faults.SleptMicroseconds(), int64_t{c.Retries} * c.WaitTime * 1000);
  EXPECT_GE(attempts, int64_t{c.Retries} + 1);
  EXPECT_EQ(faults.Count(TOSCall::Sleep), attempts - 1);
  EXPECT_EQ(releases, attempts - 1);
  // With a zero WaitTime the bound would be 0, yet Retries 3 still makes three zero-length pauses.
  if (c.WaitTime > 0) {
    EXPECT_LE(attempts - 1, int64_t{c.Retries} * c.WaitTime * 1000 / FIRST_LOCK_PAUSE);
  }
}

// {0, 100} is spent after one attempt without sleeping; {2, 1} sleeps 20, 40, 80, 160, 320, 640
// and a final 740, cut to fit 2000.
INSTANTIATE_TEST_SUITE_P(RetriesAndWaits, LockWaits,
                         ::testing::Values(TWaitCase{0, 100}, TWaitCase{3, 0}, TWaitCase{3, 10},
                                           TWaitCase{15, 100}, TWaitCase{2, 1}, TWaitCase{200, 3}));

TEST(LockWait, AttemptsSoonAfterAFailureAndStopsAtTheFirstSuccess) {
  TFaultOSSystem faults;
  faults.SetInstantSleeps(true);
  TScopedOSSystem use(faults);
  int attempts = 0;
  EXPECT_TRUE(RetryLock(15, 100, [&] { return ++attempts == 4; }));
  EXPECT_EQ(attempts, 4);
  // Three pauses, all far shorter than the session's 100 ms.
  EXPECT_EQ(faults.Count(TOSCall::Sleep), 3);
  // The pauses are 20 + 40 + 80 = 140 microseconds.
  EXPECT_LT(faults.SleptMicroseconds(), 1000);
}

TEST(LockWait, PausesDoubleUpToTheLongest) {
  TFaultOSSystem faults;
  faults.SetInstantSleeps(true);
  TScopedOSSystem use(faults);
  TLockBackoff backoff(1000, 100);
  int64_t before = 0;
  int64_t pause = 0;
  for (int n = 0; n < 20; ++n) {
    ASSERT_TRUE(backoff.Wait());
    pause = faults.SleptMicroseconds() - before;
    before = faults.SleptMicroseconds();
    if (n == 0) {
      EXPECT_EQ(pause, FIRST_LOCK_PAUSE);
    }
  }
  // Doubling from 20 reaches 1280 at the seventh pause and is capped from the eighth on.
  EXPECT_EQ(pause, MAX_LOCK_PAUSE);
}

}  // namespace
}  // namespace norvik

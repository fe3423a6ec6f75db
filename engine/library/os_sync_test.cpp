/*
 * Checks that an event holds at most one signal and wakes a waiter on another thread, and that a
 * critical section is recursive for its owner only.
 */
#include "engine/library/os_sync.h"

#include <gtest/gtest.h>

#include <thread>

namespace norvik {
namespace {

TEST(OSEvent, AutoResetReleasesOneWaitPerSignal) {
  TOSEvent event;
  EXPECT_EQ(event.WaitFor(0), TWaitResult::TimedOut);
  event.Set();  // kept until the next wait
  event.Set();  // signals do not add up
  EXPECT_EQ(event.WaitFor(0), TWaitResult::Signaled);
  EXPECT_EQ(event.WaitFor(1), TWaitResult::TimedOut);
}

TEST(OSEvent, SignalWakesAWaiterOnAnotherThread) {
  TOSEvent event;
  TWaitResult result = TWaitResult::TimedOut;
  std::thread waiter([&] { result = event.WaitFor(OS_INFINITE); });
  // May run before the waiter has started; the kept signal makes either order work.
  event.Set();
  waiter.join();
  EXPECT_EQ(result, TWaitResult::Signaled);
}

TEST(OSCriticalSection, IsReentrantForItsOwner) {
  TCriticalSection section;
  std::lock_guard<TCriticalSection> outer(section);
  std::lock_guard<TCriticalSection> inner(section);
  bool otherEntered = true;
  // Tried from a second thread, since the owner's own try_lock would succeed.
  std::thread([&] { otherEntered = section.try_lock(); }).join();
  EXPECT_FALSE(otherEntered);
}

}  // namespace
}  // namespace norvik

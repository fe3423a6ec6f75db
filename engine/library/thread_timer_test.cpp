/*
 * Runs a live timer whose handler fires on a worker thread and checks what a caller can rely on
 * when starting, stopping or destroying it. The handlers report through a mutex-guarded counter or
 * atomic flags, and the test thread waits on those because firings arrive at their own pace. The 1
 * ms intervals make firings quick, and the 20 ms sleeps leave time for an unwanted one to show up.
 */
#include "engine/library/thread_timer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace norvik {
namespace {

using namespace std::chrono_literals;

// Counts firings and lets the test wait for a number of them.
class TFirings {
 public:
  void Fire() {
    std::lock_guard<std::mutex> guard(FMutex);
    ++FCount;
    FThread = std::this_thread::get_id();
    FChanged.notify_all();
  }
  bool WaitFor(int count) {
    std::unique_lock<std::mutex> guard(FMutex);
    // The predicate is tested before the first wait, so earlier firings count too. After 30
    // seconds without enough of them the result is false instead of a hang.
    return FChanged.wait_for(guard, 30s, [&] { return FCount >= count; });
  }
  int Count() {
    std::lock_guard<std::mutex> guard(FMutex);
    return FCount;
  }
  std::thread::id Thread() {
    std::lock_guard<std::mutex> guard(FMutex);
    return FThread;
  }

 private:
  std::mutex FMutex;
  std::condition_variable FChanged;
  int FCount = 0;
  std::thread::id FThread;
};

TEST(ThreadTimer, FiresOnItsOwnThreadOnlyWhileItRuns) {
  TFirings firings;
  TThreadTimer timer;
  EXPECT_EQ(timer.GetInterval(), 1000u);
  EXPECT_FALSE(timer.GetEnabled());
  timer.SetInterval(1);
  timer.SetOnTimer([&](TThreadTimer&) { firings.Fire(); });
  timer.SetEnabled(true);
  ASSERT_TRUE(firings.WaitFor(3));
  EXPECT_NE(firings.Thread(), std::this_thread::get_id());

  // Setting the same interval again keeps the worker.
  const std::thread::id worker = firings.Thread();
  timer.SetInterval(1);
  const int seen = firings.Count();
  ASSERT_TRUE(firings.WaitFor(seen + 1));
  EXPECT_EQ(firings.Thread(), worker);

  // Interval 0 stops the worker; once the call returns no firing runs or follows.
  timer.SetInterval(0);
  const int stopped = firings.Count();
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(firings.Count(), stopped);
}

TEST(ThreadTimer, StoppingWaitsForAFiringInProgress) {
  std::atomic<bool> entered{false}, finished{false};
  auto timer = std::make_unique<TThreadTimer>();
  timer->SetInterval(1);
  timer->SetOnTimer([&](TThreadTimer&) {
    entered = true;
    std::this_thread::sleep_for(30ms);
    finished = true;
  });
  timer->SetEnabled(true);
  while (!entered) std::this_thread::yield();
  // The handler has been entered but may still be in its 30 ms sleep, so finished is sure to be
  // true afterwards only if destruction waits for it.
  timer.reset();
  EXPECT_TRUE(finished);
}

TEST(ThreadTimer, AHandlerMayStopOrFreeItsOwnTimer) {
  TFirings firings;
  TThreadTimer timer;
  timer.SetInterval(1);
  timer.SetOnTimer([&](TThreadTimer& sender) {
    // Stopping comes before counting, so once WaitFor returns the timer is already disabled and a
    // second firing would be an error.
    sender.SetEnabled(false);
    firings.Fire();
  });
  timer.SetEnabled(true);
  ASSERT_TRUE(firings.WaitFor(1));
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(firings.Count(), 1);

  std::atomic<bool> freed{false};
  auto* owned = new TThreadTimer();
  owned->SetInterval(1);
  owned->SetOnTimer([&](TThreadTimer& sender) {
    delete &sender;
    freed = true;
  });
  owned->SetEnabled(true);
  while (!freed) std::this_thread::yield();
}

}  // namespace
}  // namespace norvik

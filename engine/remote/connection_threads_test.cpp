#include "engine/remote/connection_threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace norvik {
namespace {

// Stands for the per-thread state a library keeps (a random generator, say): it is cleaned up
// only after the thread's work has returned, and slowly.
std::atomic<int> gCleanedUp{0};
struct TSlowThreadState {
  ~TSlowThreadState() {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ++gCleanedUp;
  }
};
thread_local TSlowThreadState tState;

// Every thread's own clean-up has run when the threads object is gone, whether the thread ended
// by itself (more threads than the cache keeps) or was let go by the destructor.
TEST(ConnectionThreads, EveryThreadIsCleanedUpBeforeTheObjectGoes) {
  gCleanedUp = 0;
  constexpr int kWorks = 6;
  {
    TConnectionThreads threads(2);
    std::atomic<int> started{0};
    std::atomic<bool> release{false};
    for (int i = 0; i < kWorks; ++i) {
      ASSERT_TRUE(threads.Run([&] {
        (void)&tState;  // the thread now has state to clean up
        ++started;
        while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }));
    }
    while (started < kWorks) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    release = true;
    threads.Wait();
    // A new work after some threads ended by themselves reuses a waiting one or starts anew.
    ASSERT_TRUE(threads.Run([] { (void)&tState; }));
    threads.Wait();
  }
  EXPECT_EQ(gCleanedUp, kWorks);
}

}  // namespace
}  // namespace norvik

/*
 * Runs a callback at intervals on one thread that sleeps on a condition variable, so stopping need
 * not wait out the interval.
 */
#include "engine/remote/ping_thread.h"

#include <chrono>

namespace norvik {

TPingThread::TPingThread(std::function<void()> ping, int64_t intervalMilliseconds)
    : FPing(std::move(ping)), FInterval(intervalMilliseconds), FThread([this] { Run(); }) {}

TPingThread::~TPingThread() {
  {
    std::lock_guard<std::mutex> guard(FLock);
    FStop = true;
  }
  FWake.notify_all();
  FThread.join();
}

void TPingThread::Run() {
  std::unique_lock<std::mutex> guard(FLock);
  for (;;) {
    if (FWake.wait_for(guard, std::chrono::milliseconds(FInterval), [this] { return FStop; }))
      return;
    // Unlocked so the destructor can set FStop during a ping; the next wait then returns at once.
    guard.unlock();
    FPing();
    guard.lock();
  }
}

}  // namespace norvik

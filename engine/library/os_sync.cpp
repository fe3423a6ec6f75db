/*
 * Sleeps go to the active system object, while the event is a flag guarded by a mutex, with a
 * condition variable to wake its waiter.
 */
#include "engine/library/os_sync.h"

#include <chrono>

#include "engine/library/os_system.h"

namespace norvik {

void OSSleep(uint32_t milliseconds) {
  OSSystem().Sleep(milliseconds);
}

void OSSleepMicroseconds(uint32_t microseconds) {
  OSSystem().SleepMicroseconds(microseconds);
}

void TOSEvent::Set() {
  {
    std::lock_guard<std::mutex> guard(FMutex);
    FSignaled = true;
  }
  // Notified after the lock is released, so the woken thread need not block on it at once.
  FCondition.notify_one();
}

TWaitResult TOSEvent::WaitFor(uint32_t milliseconds) {
  std::unique_lock<std::mutex> guard(FMutex);
  auto signaled = [this] { return FSignaled; };
  if (milliseconds == OS_INFINITE) {
    FCondition.wait(guard, signaled);
  } else if (!FCondition.wait_for(guard, std::chrono::milliseconds(milliseconds), signaled)) {
    return TWaitResult::TimedOut;
  }
  // Cleared under the lock, so one signal satisfies one wait.
  FSignaled = false;
  return TWaitResult::Signaled;
}

}  // namespace norvik

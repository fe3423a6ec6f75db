// Critical sections and events of the operating-system layer.
//
// A critical section is a recursive mutex: the owning thread may enter it again, and every
// enter is paired with a leave through a guard (std::lock_guard, std::unique_lock).
// A TOSEvent is an auto-reset event: Set releases one waiter, and a Set with no waiter keeps
// the event signalled until the next wait takes it.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace norvik {

using TCriticalSection = std::recursive_mutex;

// Outcome of a wait.
enum class TWaitResult : int32_t { Signaled = 1, TimedOut = 2 };

// A wait of this many milliseconds never times out.
inline constexpr uint32_t OS_INFINITE = 0xFFFFFFFF;

// Suspends the calling thread for the given milliseconds (through the system seam, so tests
// can count the waits of lock retries or make them instant).
void OSSleep(uint32_t milliseconds);
// The same in microseconds (counted by the seam as a Sleep).
void OSSleepMicroseconds(uint32_t microseconds);

class TOSEvent {
 public:
  TOSEvent() = default;
  TOSEvent(const TOSEvent&) = delete;
  TOSEvent& operator=(const TOSEvent&) = delete;

  void Set();
  // Waits until the event is signalled (taking the signal) or the time is up.
  TWaitResult WaitFor(uint32_t milliseconds);

 private:
  std::mutex FMutex;
  std::condition_variable FCondition;
  bool FSignaled = false;
};

}  // namespace norvik

// Waiting for a byte-range lock. Every lock is one non-blocking attempt; waiting is a loop of
// attempts with a pause between them, with the retry count and wait of the engine (table and
// database locks), the session (record, table and semaphore locks) or fixed ones (the lock
// file's own locks).
//
// Retries and WaitTime give the patience of a wait: Retries × WaitTime milliseconds in all, and
// at least Retries + 1 attempts. The pauses start short and double up to the smaller of
// WaitTime and MAX_LOCK_PAUSE, so a lock that its holder gives up soon after a failed attempt
// is had at once, rather than a whole WaitTime later, and one held long is still polled only
// every few milliseconds until the whole wait is spent.
#pragma once

#include <algorithm>
#include <cstdint>

#include "engine/library/os_sync.h"

namespace norvik {

// The first pause and the longest one, in microseconds.
inline constexpr uint32_t FIRST_LOCK_PAUSE = 20;
inline constexpr uint32_t MAX_LOCK_PAUSE = 2000;

// The pauses of one lock wait.
class TLockBackoff {
 public:
  TLockBackoff(uint32_t retries, uint32_t waitTime)
      : FRetriesLeft(retries),
        FRemaining(uint64_t{retries} * waitTime * 1000),
        FLongest(std::min<uint64_t>(uint64_t{waitTime} * 1000, MAX_LOCK_PAUSE)),
        FPause(std::min<uint64_t>(FIRST_LOCK_PAUSE, FLongest)) {}

  // Whether the wait is over: the caller's last attempt failed for good.
  bool Spent() const { return FRetriesLeft == 0 && FRemaining == 0; }
  // Sleeps the next pause; false (and no sleep) once the wait is spent.
  bool Wait() {
    if (Spent()) return false;
    if (FRetriesLeft > 0) --FRetriesLeft;
    const uint64_t pause = std::min(FPause, FRemaining);
    FRemaining -= pause;
    FPause = std::min(FPause * 2, FLongest);
    OSSleepMicroseconds(static_cast<uint32_t>(pause));
    return true;
  }

 private:
  uint32_t FRetriesLeft;
  uint64_t FRemaining;
  uint64_t FLongest;
  uint64_t FPause;
};

// Attempts until the first success (true) or until the wait of Retries and WaitTime is spent
// (false); BeforeWait runs before every pause (a caller that waits for a record releases its
// table read lock there, so that writers are not blocked).
template <typename TAttempt, typename TBeforeWait>
bool RetryLock(uint32_t retries, uint32_t waitTime, TAttempt&& attempt, TBeforeWait&& beforeWait) {
  TLockBackoff backoff(retries, waitTime);
  for (;;) {
    if (attempt()) return true;
    if (backoff.Spent()) return false;
    beforeWait();
    backoff.Wait();
  }
}

template <typename TAttempt>
bool RetryLock(uint32_t retries, uint32_t waitTime, TAttempt&& attempt) {
  return RetryLock(retries, waitTime, attempt, [] {});
}

}  // namespace norvik

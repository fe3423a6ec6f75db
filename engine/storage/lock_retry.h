// Waiting for a byte-range lock. Every lock is one non-blocking attempt; waiting is a loop of
// attempts with a sleep between them, with the retry count and wait of the engine (table and
// database locks), the session (record, table and semaphore locks) or fixed ones (the lock
// file's own locks).
#pragma once

#include <cstdint>

#include "engine/library/os_sync.h"

namespace norvik {

// Up to Retries + 1 attempts, sleeping WaitTime milliseconds after each failed one but the
// last; BeforeWait runs before every sleep (a caller that waits for a record releases its
// table read lock there, so that writers are not blocked). True at the first success.
template <typename TAttempt, typename TBeforeWait>
bool RetryLock(uint32_t retries, uint32_t waitTime, TAttempt&& attempt, TBeforeWait&& beforeWait) {
  for (uint32_t failures = 0;; ++failures) {
    if (attempt()) return true;
    if (failures >= retries) return false;
    beforeWait();
    OSSleep(waitTime);
  }
}

template <typename TAttempt>
bool RetryLock(uint32_t retries, uint32_t waitTime, TAttempt&& attempt) {
  return RetryLock(retries, waitTime, attempt, [] {});
}

}  // namespace norvik

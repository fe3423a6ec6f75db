// Record, whole-table and semaphore locks on a table's data file (byte ranges in
// lock_layout.h). Each is one attempt that returns whether it succeeded; the table object
// decides how long to wait (LockTableWaiting, LockSemaphoreWaiting, or its own loop for
// records around the table read lock).
#pragma once

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace norvik {

class TEngineFile;

// Lock (true) or unlock (false) record N (1 to the engine's largest record count).
bool LockRecordRegion(TEngineFile& dataFile, int32_t recordNumber, bool lock);
// Lock records First to Last, each as if locked on its own, in one call (all or none).
bool LockRecordRun(TEngineFile& dataFile, int32_t first, int32_t last);
// Unlock runs of records (First, Last), in ascending order without overlap, each record of
// them locked on its own before: as few calls as leave every other lock of the file's handle
// as it is (the scattered records of a transaction go together). False when any stays locked.
bool UnlockRecordRuns(TEngineFile& dataFile, const std::vector<std::pair<int32_t, int32_t>>& runs);
// Lock or unlock the whole table: every record byte.
bool LockTableRegion(TEngineFile& dataFile, bool lock);
// Lock or unlock semaphore k (1 to 1024); false outside that range.
bool LockSemaphoreRegion(TEngineFile& dataFile, int32_t semaphore, bool lock);

// Lock or unlock the waiting writer's mark of record N's slot (1 to the engine's largest
// record count).
bool LockWaitingWriterRegion(TEngineFile& dataFile, int32_t recordNumber, bool lock);
// Whether anybody holds the mark of record N's slot; takes nothing.
bool WaitingWriterRegionLocked(TEngineFile& dataFile, int32_t recordNumber);
// Whether anybody holds any waiting writer's mark of the table; takes nothing.
bool AnyWaitingWriterMarked(TEngineFile& dataFile);

// The table and semaphore locks with the session's waiting: up to Retries + 1 attempts with
// WaitTime milliseconds between them. BeforeWait, when given, runs before every pause (and may
// raise; nothing is held then).
bool LockTableWaiting(TEngineFile& dataFile, uint32_t retries, uint32_t waitTime,
                      const std::function<void()>& beforeWait = {});
bool LockSemaphoreWaiting(TEngineFile& dataFile, int32_t semaphore, uint32_t retries,
                          uint32_t waitTime);

}  // namespace norvik

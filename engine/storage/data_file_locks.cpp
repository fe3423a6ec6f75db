/*
 * Turns record, semaphore and waiting-writer numbers into byte ranges of a table's data file and
 * locks, unlocks or probes them through TEngineFile. Limits come from the shared DataEngine(), and
 * a number outside them is refused before the file is touched. Record bytes and waiting-writer
 * marks lie further down as their numbers grow, so code that spans several starts from the highest
 * number. The two functions with Waiting at the end of their names repeat a single attempt through
 * RetryLock.
 */
#include "engine/storage/data_file_locks.h"

#include "engine/library/os_files.h"

#include "engine/storage/data_engine.h"
#include "engine/storage/engine_file.h"
#include "engine/storage/engine_instance.h"
#include "engine/storage/lock_layout.h"
#include "engine/storage/lock_retry.h"

namespace norvik {
namespace {

bool LockRange(TEngineFile& file, const TLockRange& range, bool lock) {
  return file.LockRegion(lock, range.Length, range.Offset);
}

}  // namespace

bool LockRecordRegion(TEngineFile& dataFile, int32_t recordNumber, bool lock) {
  const TDataEngine& engine = DataEngine();
  if (recordNumber < 1 || recordNumber > engine.FRecordLockRange) return false;
  return LockRange(dataFile, RecordLockRange(engine, recordNumber), lock);
}

bool LockRecordRun(TEngineFile& dataFile, int32_t first, int32_t last) {
  const TDataEngine& engine = DataEngine();
  if (first < 1 || last < first || last > engine.FRecordLockRange) return false;
  // Record N's byte lies below record N-1's: the run's bytes begin at its last record.
  const TLockRange lastRecord = RecordLockRange(engine, last);
  // Records 3 to 5 start at record 5's byte with a count of 3, which reaches up to record 3's
  // byte.
  return dataFile.LockRegionRun(lastRecord.Length, lastRecord.Offset, int64_t{last} - first + 1);
}

bool UnlockRecordRuns(TEngineFile& dataFile, const std::vector<std::pair<int32_t, int32_t>>& runs) {
  const TDataEngine& engine = DataEngine();
  std::vector<TOSLockSpan> spans;
  spans.reserve(runs.size());
  // Record N's byte lies below record N-1's: the last run's bytes come first.
  for (auto run = runs.rbegin(); run != runs.rend(); ++run) {
    const auto [first, last] = *run;
    // One bad run ends the call before UnlockRegions is reached, so no run has been unlocked by
    // then.
    if (first < 1 || last < first || last > engine.FRecordLockRange) return false;
    // Runs {2, 3} and {7, 9} become a span of 3 at record 9's byte, then a span of 2 at record 3's
    // byte, so the offsets ascend.
    spans.push_back({RecordLockRange(engine, last).Offset, int64_t{last} - first + 1});
  }
  return dataFile.UnlockRegions(spans.data(), spans.size());
}

bool LockTableRegion(TEngineFile& dataFile, bool lock) {
  return LockRange(dataFile, TableLockRange(DataEngine()), lock);
}

bool LockSemaphoreRegion(TEngineFile& dataFile, int32_t semaphore, bool lock) {
  const TDataEngine& engine = DataEngine();
  if (semaphore < 1 || semaphore > engine.FSemaphoreLockRange) return false;
  return LockRange(dataFile, SemaphoreLockRange(engine, semaphore), lock);
}

bool LockWaitingWriterRegion(TEngineFile& dataFile, int32_t recordNumber, bool lock) {
  const TDataEngine& engine = DataEngine();
  if (recordNumber < 1 || recordNumber > engine.FRecordLockRange) return false;
  return LockRange(dataFile, WaitingWriterLockRange(engine, recordNumber), lock);
}

bool WaitingWriterRegionLocked(TEngineFile& dataFile, int32_t recordNumber) {
  const TDataEngine& engine = DataEngine();
  if (recordNumber < 1 || recordNumber > engine.FRecordLockRange) return false;
  const TLockRange range = WaitingWriterLockRange(engine, recordNumber);
  return dataFile.RegionIsLocked(range.Length, range.Offset);
}

bool AnyWaitingWriterMarked(TEngineFile& dataFile) {
  const TDataEngine& engine = DataEngine();
  // The marks of slots 1 to WAITING_WRITER_SLOTS lie one after another downwards.
  const TLockRange lowest = WaitingWriterLockRange(engine, WAITING_WRITER_SLOTS);
  // Each mark is one byte, so the slot count doubles as the length: the probe starts at the last
  // slot's byte and ends with slot 1's.
  return dataFile.RegionIsLocked(WAITING_WRITER_SLOTS, lowest.Offset);
}

bool LockTableWaiting(TEngineFile& dataFile, uint32_t retries, uint32_t waitTime,
                      const std::function<void()>& beforeWait) {
  return RetryLock(
      retries, waitTime, [&] { return LockTableRegion(dataFile, true); },
      [&] {
        // Calling an empty std::function throws, and the default argument is an empty one.
        if (beforeWait) beforeWait();
      });
}

bool LockSemaphoreWaiting(TEngineFile& dataFile, int32_t semaphore, uint32_t retries,
                          uint32_t waitTime) {
  // LockSemaphoreRegion would refuse a bad number on each attempt, and RetryLock could not tell
  // that from a busy lock; checking first avoids pointless retries and pauses.
  if (semaphore < 1 || semaphore > DataEngine().FSemaphoreLockRange) return false;
  return RetryLock(retries, waitTime,
                   [&] { return LockSemaphoreRegion(dataFile, semaphore, true); });
}

}  // namespace norvik

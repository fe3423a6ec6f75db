// TCacheCursor: what the block caches and header repair need of the cursor on whose behalf
// they work. The table cursor implements it; the storage layer only calls it.
#pragma once

#include <cstdint>
#include <string>

namespace norvik {

class TCacheCursor {
 public:
  virtual ~TCacheCursor() = default;

  // Takes the table's read lock for one read and tells whether another process changed the
  // table since it was last looked at (the caches are then stale), without refreshing.
  virtual bool InternalReadLockTable() = 0;
  // True when the cursor's session takes the table read lock before every operation, so a
  // cache miss needs no lock of its own.
  virtual bool GetStrictChangeDetection() const = 0;
  // How many records (blocks of a BLOB file), at most Maximum, are worth reading ahead of the
  // record (block) being read in the direction of travel (1 forward, -1 backward).
  virtual int32_t GetNumReadAheadRecords(int32_t maximum, int32_t direction) = 0;
  // Whether GetNumReadAheadRecords would count more than the record being read: a read that
  // the read window serves needs to know no more, and so need not count the whole run.
  virtual bool GetReadAheadFollows(int32_t maximum, int32_t direction) {
    return GetNumReadAheadRecords(maximum, direction) > 1;
  }
  virtual int32_t GetNumReadAheadBlocks(int32_t maximum, int32_t direction) = 0;
  // The most records that a read may bring now, the one asked for included, however many
  // follow: a cursor that was just positioned (a point lookup) wants few; 0 for no limit.
  // Scattered records (GetNextRecordNumbers) are read only beyond the first two.
  virtual int32_t GetReadAheadRun() const { return 0; }
  // The records, at most Maximum, that the cursor will visit after record Number in the
  // direction of travel when they are not adjacent to it (a walk in index order), into
  // Numbers; 0 when it can't tell. A miss reads those not cached while it holds its lock.
  virtual int32_t GetNextRecordNumbers(int32_t number, int32_t direction, int32_t* numbers,
                                       int32_t maximum) {
    return 0;
  }
  // How many records, at most Maximum, a read that keeps raw bytes beyond the cache (the file's
  // read window) may bring from the record being read on in the direction of travel: more
  // than the cache takes when the walk goes on through them; 0 for no window.
  virtual int32_t GetWindowRecords(int32_t maximum, int32_t direction) { return 0; }
  // The same for index pages, when the cursor steps to a neighbouring leaf.
  virtual int32_t GetWindowPages(int32_t maximum, int32_t direction) { return 0; }
  // How many blocks of the BLOB file, at most Maximum, a read of a value may bring into the
  // file's read window from its first block on: more than the value's own when the cursor
  // walks on forward through its records, whose values mostly follow one another in the file
  // as they were written; 0 for no window.
  virtual int32_t GetWindowBlobBlocks(int32_t maximum) { return 0; }
  // True when the cursor copies the records that it reaches out of the read window itself, so
  // that a read need cache only the record asked for: the window holds the rest of the run.
  virtual bool GetCopiesFromWindow() const { return false; }
  // Writes one line to the cursor's log (header verify and repair).
  virtual void DoLog(const std::string& logMessage) = 0;
};

}  // namespace norvik

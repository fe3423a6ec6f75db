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
  virtual int32_t GetNumReadAheadBlocks(int32_t maximum, int32_t direction) = 0;
  // Writes one line to the cursor's log (header verify and repair).
  virtual void DoLog(const std::string& logMessage) = 0;
};

}  // namespace norvik

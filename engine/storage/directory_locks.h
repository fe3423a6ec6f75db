// TDataDirectoryLocks: a database's lock file and its registry of table names, and the
// database-wide locks.
//
// Processes that share a database coordinate only through byte-range locks (lock_layout.h).
// The lock file ("norvik.lck" by default, the engine's FLockFileName, hidden; a memory file
// for the in-memory database) registers every table name of the database: a name's 1-based
// position is its table ID, from which its locks are computed. Names are only appended, at
// most MAX_NUM_TABLES of them.
//
// Lock file layout (little-endian):
//
//   | Offset | Size     | Field                                                          |
//   |--------|----------|----------------------------------------------------------------|
//   | 0      | 4        | UpdateCount, int32: +1 at every rewrite, wrapping from the     |
//   |        |          | largest value to 1                                             |
//   | 4      | 4        | Size, int32: 4 + the bytes of the names that follow            |
//   | 8      | Size - 4 | the names, each a length byte (at most 255) and its characters |
//
// The file is created atomically: a process that finds it missing makes it new and fails,
// never truncating, when another process has just made it; it then opens that one. Every
// registry read is checked against the file: a torn or oversized registry (a short file, a
// Size beyond the file or the limit, a name running past Size, more than MAX_NUM_TABLES
// names) raises 9217 naming the lock file and is never read past its end. An empty file (its
// maker has not written it yet, or died first) holds no names.
//
// A lock file that can't be created or opened for writing puts the directory in read-only
// mode: every lock succeeds without locking, the registry is neither read nor written, and
// table IDs follow the order in which this process opens tables.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/storage/engine_file.h"
#include "engine/storage/lock_layout.h"
#include "engine/storage/table_locks.h"

namespace norvik {

// What the lock file needs of its database directory; the directory implements it.
class TDataDirectoryLocksOwner {
 public:
  virtual ~TDataDirectoryLocksOwner() = default;
  // The directory's path, ending in a separator ("Memory/" for the in-memory database).
  virtual std::string GetDirectoryPath() const = 0;
  virtual bool GetInMemory() const = 0;
  // Every table name of the directory, registered in this order in a new lock file.
  virtual void GetTableNames(std::vector<std::string>& names) = 0;
  // The database name used in messages.
  virtual std::string GetProperDataDirectoryName() const = 0;
  // True when a wait for a table's or the database's lock should fail at once instead of
  // retrying (the owner's session is being stopped).
  virtual bool GetLockWaitsAbandoned() const { return false; }
};

// The lock file's own locks wait with fixed values, whatever the engine's settings.
inline constexpr uint32_t FILE_LOCK_RETRIES = 32768;
inline constexpr uint32_t FILE_LOCK_WAIT = 3;
// Opening an existing lock file: attempts, and the wait after a failed one.
inline constexpr int32_t LOCK_FILE_OPEN_ATTEMPTS = 11;
inline constexpr uint32_t LOCK_FILE_OPEN_WAIT = 100;

class TDataDirectoryLocks {
 public:
  explicit TDataDirectoryLocks(TDataDirectoryLocksOwner* dataDirectory);
  ~TDataDirectoryLocks();
  TDataDirectoryLocks(const TDataDirectoryLocks&) = delete;
  TDataDirectoryLocks& operator=(const TDataDirectoryLocks&) = delete;

  // Opens or creates the lock file and reads the registry (see above).
  void Open();
  // The registry entry of a table name, registering the name when it is new (9480 when the
  // registry is full). Names compare ignoring case.
  TDataTableLocks* AddDataTable(const std::string& name);
  // The 0-based position of a name, or -1.
  int32_t FindDataTable(const std::string& name) const;
  // 9480 when the registry holds MAX_NUM_TABLES names.
  void CheckTableLimit() const;

  // The lock file's own read and write locks (10221 to 10224 on failure).
  void ReadLockFile();
  void ReadUnlockFile();
  void WriteLockFile();
  void WriteUnlockFile();

  // The primitives, each true at once in read-only mode. ReadLock locks one byte at
  // Base + Slot - 1 with a fresh random slot for each of its Retries + 1 attempts.
  bool ReadLock(uint16_t& slot, uint32_t retries, uint32_t waitTime, int64_t base);
  bool ReadUnlock(uint16_t slot, int64_t base);
  // BeforeWait, when given, runs before every pause of the wait. Gate, when given, is the
  // entry lock's gate (lock_layout.h): a wait that lasts takes it, and while another holds it
  // the wait defers to that waiter.
  bool WriteLock(uint32_t retries, uint32_t waitTime, int64_t length, int64_t offset,
                 const std::function<void()>& beforeWait = {}, const TLockRange* gate = nullptr);
  bool WriteUnlock(int64_t length, int64_t offset);
  // Two write locks of this entry given back together (in one call when no other lock of the
  // process lies between them); Low lies below High.
  bool WriteUnlockPair(const TLockRange& low, const TLockRange& high);

  // The database transaction lock (engine transaction retries and wait) and transaction
  // write lock (engine write retries and wait); they mark every entry transaction- or
  // write-locked. 10229 / 10230 on failure. The transaction lock is an entry lock, gated while
  // no entry holds its transaction byte.
  void TransLockDataDirectory();
  void TransUnlockDataDirectory();
  void TransWriteLockDataDirectory();
  void TransWriteUnlockDataDirectory();

  // Kept by the entries: how many of them hold their transaction byte. A waiter that holds
  // one never waits for a gate, or it could close a circle with the gate's holder.
  void CountTransactionByte(bool held);
  bool HoldsTransactionByte() const { return FTransactionBytesHeld > 0; }

  std::string GetProperDataDirectoryName() const;
  bool GetReadOnly() const { return FReadOnly; }
  int32_t GetUpdateCount() const { return FUpdateCount; }
  int32_t GetTableCount() const { return static_cast<int32_t>(FDataTableLocksList.size()); }
  TDataTableLocks* GetDataTable(int32_t position) const {
    return FDataTableLocksList[static_cast<size_t>(position)].get();
  }
  TEngineFile& GetLockFile() { return FLockFile; }

 private:
  // Creates a new lock file holding the directory's tables; false when it can't.
  bool CreateLockFile();
  // AddDataTable under the lock-file write lock.
  TDataTableLocks* RegisterDataTable(const std::string& name);
  // Read and write the registry under the file's section; nothing in read-only mode.
  void ReadDataTables();
  void WriteDataTables();
  [[noreturn]] void RegistryCorrupt() const;
  void SetAllStates(TLockState state, bool held);

  TDataDirectoryLocksOwner* FDataDirectory;
  TEngineFile FLockFile;
  std::vector<uint8_t> FLockFileBuffer;
  int32_t FUpdateCount = 0;
  uint16_t FLockSlot = 0;
  std::vector<std::unique_ptr<TDataTableLocks>> FDataTableLocksList;
  bool FReadOnly = false;
  int32_t FTransactionBytesHeld = 0;
};

}  // namespace norvik

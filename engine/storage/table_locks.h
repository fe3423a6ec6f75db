// TDataTableLocks: one table's entry in its database's lock file (see directory_locks.h) and
// the table-level locks taken on the lock file with it: read, write and transaction locks
// (byte ranges in lock_layout.h). Retries and waits are the engine's settings. The states say
// which of them this process holds; a state already held makes the lock a no-op that
// returns false.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "engine/storage/lock_layout.h"

namespace norvik {

class TDataDirectoryLocks;

enum TLockState : uint8_t {
  lsReadLocked = 1,
  lsWriteLocked = 2,
  lsTransLocked = 4,
};

class TDataTableLocks {
 public:
  TDataTableLocks(TDataDirectoryLocks* dataDirectoryLocks, int32_t tableID, std::string tableName);

  // The name's registry form: a length byte (at most 255) and the characters. Read returns
  // the bytes consumed.
  size_t Read(const uint8_t* buffer, size_t size);
  void Write(std::string& buffer) const;

  // A random read slot of the table, unless any of this table's locks is held (then false
  // and nothing taken). 10225 when it can't be had.
  bool ReadLock();
  // 10226 when the unlock fails.
  void ReadUnlock();
  // The table's write range; with TransLock, first its transaction byte (unless held), so
  // that a write outside a transaction excludes other processes' transactions on the table.
  // True when it took the transaction byte; false and nothing done when already
  // write-locked. 10227 when either can't be had (the byte taken here is given back).
  // WhileWaiting, when given, runs before every pause of the wait for the transaction byte
  // (and may raise; nothing is held then). Taking the byte while this directory holds no other
  // transaction byte is an entry, gated (lock_layout.h).
  bool WriteLock(bool transLock, const std::function<void()>& whileWaiting = {});
  // One attempt at what WriteLock takes: false, and nothing held, when another process holds
  // either (or when already write-locked).
  bool TryWriteLock(bool transLock);
  // Releases the write range, and with TransUnlock the transaction byte. 10228 on failure.
  void WriteUnlock(bool transUnlock);
  // The table's transaction byte; false when already held. 10229 on failure. Gated like
  // WriteLock's when this directory holds no other transaction byte.
  bool TransLock();
  // 10230 on failure.
  void TransUnlock();

  bool HasLockState(TLockState state) const { return (FLockStates & state) != 0; }
  // Whether this process holds the table's transaction byte for real (a read-only lock file
  // takes no locks), so that no other process or session can write the table.
  bool HoldsTransactionByte() const;
  void SetLockState(TLockState state, bool held);
  uint8_t GetLockStates() const { return FLockStates; }
  int32_t GetTableID() const { return FTableID; }
  const std::string& GetTableName() const { return FTableName; }
  uint16_t GetReadLockSlot() const { return FReadLockSlot; }

 private:
  [[noreturn]] void Raise(uint16_t code, bool withTable) const;
  // The gate of the table's transaction byte (filled into Gate) when taking the byte enters
  // the database, or null when this directory holds a transaction byte already.
  const TLockRange* EntryGate(TLockRange& gate) const;

  TDataDirectoryLocks* FDataDirectoryLocks;
  int32_t FTableID;
  std::string FTableName;
  uint8_t FLockStates = 0;
  uint16_t FReadLockSlot = 0;
};

}  // namespace norvik

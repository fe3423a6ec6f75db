/*
 * Takes and releases one table's read, write and transaction locks as byte ranges of the
 * database's lock file, and converts the table's name to and from its stored form. The lock calls
 * go through the directory's lock object, with ranges computed from the table ID. FLockStates
 * records what is held: a bit is set only after its lock call succeeded and cleared once its
 * unlock call has been made. Bit changes pass through SetLockState, which also reports the
 * transaction byte to the directory, whose answer decides whether the next waiting request for
 * such a byte needs a gate.
 */
#include "engine/storage/table_locks.h"

#include <algorithm>

#include "engine/library/engine_errors.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/directory_locks.h"
#include "engine/storage/engine_instance.h"
#include "engine/storage/lock_layout.h"

namespace norvik {

TDataTableLocks::TDataTableLocks(TDataDirectoryLocks* dataDirectoryLocks, int32_t tableID,
                                 std::string tableName)
    : FDataDirectoryLocks(dataDirectoryLocks),
      FTableID(tableID),
      FTableName(std::move(tableName)) {}

// The length byte is capped by what the buffer holds: with a length byte of 10 and a size of 6,
// five characters are taken and 6 is returned. An empty buffer leaves the name as it was.
size_t TDataTableLocks::Read(const uint8_t* buffer, size_t size) {
  if (size == 0) return 0;
  const size_t length = std::min<size_t>(buffer[0], size - 1);
  FTableName.assign(reinterpret_cast<const char*>(buffer + 1), length);
  return 1 + length;
}

// Longer names are cut so that the length fits its byte: 300 characters are written as 255 and the
// first 255 characters.
void TDataTableLocks::Write(std::string& buffer) const {
  const size_t length = std::min<size_t>(FTableName.size(), 255);
  buffer.push_back(static_cast<char>(length));
  buffer.append(FTableName, 0, length);
}

// The directory is told only when the transaction bit really changes. From state 1, setting
// lsTransLocked gives 5, and 1 ^ 5 contains 4, so it is counted; setting it again gives 5 ^ 5 = 0
// and is not.
void TDataTableLocks::SetLockState(TLockState state, bool held) {
  const uint8_t before = FLockStates;
  FLockStates = held ? (FLockStates | state) : (FLockStates & ~state);
  if (((before ^ FLockStates) & lsTransLocked) != 0) {
    FDataDirectoryLocks->CountTransactionByte(held);
  }
}

// The result points into the caller's Gate, which must therefore outlive the lock call it is
// passed to.
const TLockRange* TDataTableLocks::EntryGate(TLockRange& gate) const {
  if (FDataDirectoryLocks->HoldsTransactionByte()) return nullptr;
  gate = TableGateRange(DataEngine(), FTableID);
  return &gate;
}

bool TDataTableLocks::HoldsTransactionByte() const {
  return HasLockState(lsTransLocked) && !FDataDirectoryLocks->GetReadOnly();
}

void TDataTableLocks::Raise(uint16_t code, bool withTable) const {
  RaiseError(code, {.DatabaseName = FDataDirectoryLocks->GetProperDataDirectoryName(),
                    .TableName = withTable ? FTableName : std::string()});
}

bool TDataTableLocks::ReadLock() {
  if (FLockStates != 0) return false;
  const TDataEngine& engine = DataEngine();
  if (!FDataDirectoryLocks->ReadLock(FReadLockSlot, engine.FReadLockRetries,
                                     engine.FReadLockWaitTime,
                                     TableReadLockRange(engine, FTableID, 1).Offset)) {
    Raise(NORVIK_READLOCK, true);
  }
  // Set only now, because Raise throws: after a failed attempt the state still says that nothing
  // is held.
  SetLockState(lsReadLocked, true);
  return true;
}

void TDataTableLocks::ReadUnlock() {
  if (!HasLockState(lsReadLocked)) return;
  if (!FDataDirectoryLocks->ReadUnlock(FReadLockSlot,
                                       TableReadLockRange(DataEngine(), FTableID, 1).Offset)) {
    Raise(NORVIK_READUNLOCK, true);
  }
  SetLockState(lsReadLocked, false);
}

// False also comes back when the write range was newly taken without the transaction byte, so the
// result tells whether this call added the byte, not whether the table is locked.
bool TDataTableLocks::WriteLock(bool transLock, const std::function<void()>& whileWaiting) {
  if (HasLockState(lsWriteLocked)) return false;
  const TDataEngine& engine = DataEngine();
  bool tookTransByte = false;
  const TLockRange trans = TableTransLockRange(engine, FTableID);
  if (transLock && !HasLockState(lsTransLocked)) {
    TLockRange gate;
    if (!FDataDirectoryLocks->WriteLock(engine.FWriteLockRetries, engine.FWriteLockWaitTime,
                                        trans.Length, trans.Offset, whileWaiting,
                                        EntryGate(gate))) {
      Raise(NORVIK_WRITELOCK, true);
    }
    // Recorded before the write range is tried, so that the directory's count includes the byte
    // and the failure path below can take it back.
    SetLockState(lsTransLocked, true);
    tookTransByte = true;
  }
  const TLockRange range = TableWriteLockRange(engine, FTableID);
  if (!FDataDirectoryLocks->WriteLock(engine.FWriteLockRetries, engine.FWriteLockWaitTime,
                                      range.Length, range.Offset)) {
    // A byte held since an earlier call stays held; only the one added here is released.
    if (tookTransByte) {
      FDataDirectoryLocks->WriteUnlock(trans.Length, trans.Offset);
      SetLockState(lsTransLocked, false);
    }
    Raise(NORVIK_WRITELOCK, true);
  }
  SetLockState(lsWriteLocked, true);
  return tookTransByte;
}

// Unlike WriteLock, true here means that the write range was taken, whether or not the transaction
// byte came with it. Neither attempt passes a gate or a wait callback.
bool TDataTableLocks::TryWriteLock(bool transLock) {
  if (HasLockState(lsWriteLocked)) return false;
  const TDataEngine& engine = DataEngine();
  const TLockRange trans = TableTransLockRange(engine, FTableID);
  bool tookTransByte = false;
  if (transLock && !HasLockState(lsTransLocked)) {
    if (!FDataDirectoryLocks->WriteLock(0, 0, trans.Length, trans.Offset)) return false;
    SetLockState(lsTransLocked, true);
    tookTransByte = true;
  }
  const TLockRange range = TableWriteLockRange(engine, FTableID);
  if (!FDataDirectoryLocks->WriteLock(0, 0, range.Length, range.Offset)) {
    if (tookTransByte) {
      FDataDirectoryLocks->WriteUnlock(trans.Length, trans.Offset);
      SetLockState(lsTransLocked, false);
    }
    return false;
  }
  SetLockState(lsWriteLocked, true);
  return true;
}

void TDataTableLocks::WriteUnlock(bool transUnlock) {
  const TDataEngine& engine = DataEngine();
  if (transUnlock && HasLockState(lsWriteLocked) && HasLockState(lsTransLocked)) {
    // The write range lies below the transaction byte: both go in one call where no other lock
    // of the handle lies between them.
    if (!FDataDirectoryLocks->WriteUnlockPair(TableWriteLockRange(engine, FTableID),
                                              TableTransLockRange(engine, FTableID))) {
      Raise(NORVIK_WRITEUNLOCK, true);
    }
    SetLockState(lsWriteLocked, false);
    SetLockState(lsTransLocked, false);
    return;
  }
  // Reached when the transaction byte is to stay or when at most one of the two locks is held.
  if (HasLockState(lsWriteLocked)) {
    const TLockRange range = TableWriteLockRange(engine, FTableID);
    if (!FDataDirectoryLocks->WriteUnlock(range.Length, range.Offset)) {
      Raise(NORVIK_WRITEUNLOCK, true);
    }
    SetLockState(lsWriteLocked, false);
  }
  if (transUnlock && HasLockState(lsTransLocked)) {
    const TLockRange trans = TableTransLockRange(engine, FTableID);
    if (!FDataDirectoryLocks->WriteUnlock(trans.Length, trans.Offset)) {
      Raise(NORVIK_WRITEUNLOCK, true);
    }
    SetLockState(lsTransLocked, false);
  }
}

// A later WriteLock with TransLock finds the byte held, skips it and returns false.
bool TDataTableLocks::TransLock() {
  if (HasLockState(lsTransLocked)) return false;
  const TDataEngine& engine = DataEngine();
  const TLockRange trans = TableTransLockRange(engine, FTableID);
  TLockRange gate;
  if (!FDataDirectoryLocks->WriteLock(engine.FTransLockRetries, engine.FTransLockWaitTime,
                                      trans.Length, trans.Offset, {}, EntryGate(gate))) {
    Raise(NORVIK_TRANSLOCK, false);
  }
  SetLockState(lsTransLocked, true);
  return true;
}

// The write range, if held, is left in place.
void TDataTableLocks::TransUnlock() {
  if (!HasLockState(lsTransLocked)) return;
  const TLockRange trans = TableTransLockRange(DataEngine(), FTableID);
  if (!FDataDirectoryLocks->WriteUnlock(trans.Length, trans.Offset)) {
    Raise(NORVIK_TRANSUNLOCK, false);
  }
  SetLockState(lsTransLocked, false);
}

}  // namespace norvik

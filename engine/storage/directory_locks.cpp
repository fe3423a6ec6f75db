#include "engine/storage/directory_locks.h"

#include <algorithm>
#include <climits>

#include "engine/library/engine_errors.h"
#include "engine/library/os_files.h"
#include "engine/library/os_sync.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/engine_instance.h"
#include "engine/storage/lock_layout.h"
#include "engine/storage/lock_retry.h"

namespace norvik {
namespace {

constexpr int32_t kCountSize = 4;
constexpr int32_t kHeaderSize = 8;
// The largest registry: MAX_NUM_TABLES names of a length byte and 255 characters.
constexpr int64_t kMaxNamesSize = int64_t{MAX_NUM_TABLES} * 256;

int32_t GetInt32(const uint8_t* bytes) {
  return static_cast<int32_t>(uint32_t{bytes[0]} | (uint32_t{bytes[1]} << 8) |
                              (uint32_t{bytes[2]} << 16) | (uint32_t{bytes[3]} << 24));
}

void PutInt32(std::string& bytes, int32_t value) {
  for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<char>(uint32_t(value) >> (8 * i)));
}

// The locks taken on the lock file (its own, and every table's read slots, write range and
// transaction byte, and the database's transaction locks) are held for one write, one read or
// one transaction and wanted by every writer of the database at once. Their pauses grow as every
// lock wait's do (lock_retry.h), but a wait that has lasted kLongWaitFrom polls every
// kLongWaitPause until kLongWaitUntil, and only then at the longest pause again. With pauses
// grown to milliseconds, a writer that had waited a while polled a few hundred times a second
// while the writers that had just begun polled every few tens of microseconds and took the lock
// at each release, so one writer could wait hundreds of milliseconds on a busy table while the
// others went on. Short waits, nearly all of them, cost no more polls than before. Patience and
// attempts are those of TLockBackoff: Retries x WaitTime in all, at least Retries + 1 attempts.
constexpr uint64_t kLongWaitFrom = 20000;
constexpr uint64_t kLongWaitUntil = 200000;
constexpr uint64_t kLongWaitPause = 250;

// The hand-off of an entry lock (lock_layout.h): a waiter that has waited kGateFrom takes the
// lock's gate when it is free and then polls every kGatePause, while every waiter for the lock
// that has waited less, new ones included, sees the gate held and waits without trying. At
// each release the lock is free until the gate's holder polls again, and so goes to a writer
// that has waited long rather than to the one that just released it. Waiters that have waited
// kGateFrom without getting the gate go on trying (less often than its holder), so that a
// gate held on one table never keeps a long wait for the whole database from trying.
constexpr uint64_t kGateFrom = 10000;
constexpr uint64_t kGatePause = 50;

class TContendedBackoff {
 public:
  TContendedBackoff(uint32_t retries, uint32_t waitTime)
      : FRetriesLeft(retries),
        FRemaining(uint64_t{retries} * waitTime * 1000),
        FLongest(std::min<uint64_t>(uint64_t{waitTime} * 1000, MAX_LOCK_PAUSE)),
        FPause(std::min<uint64_t>(FIRST_LOCK_PAUSE, FLongest)) {}

  bool Spent() const { return FRetriesLeft == 0 && FRemaining == 0; }
  uint64_t Slept() const { return FSlept; }
  // With HoldsGate, the gate holder's short pause until kLongWaitUntil.
  void Wait(bool holdsGate) {
    if (Spent()) return;
    if (FRetriesLeft > 0) --FRetriesLeft;
    const bool longWait = FSlept >= kLongWaitFrom && FSlept < kLongWaitUntil;
    uint64_t pause = longWait ? std::min(FLongest, kLongWaitPause) : FPause;
    if (holdsGate && FSlept < kLongWaitUntil) pause = std::min(FLongest, kGatePause);
    pause = std::min(pause, FRemaining);
    FRemaining -= pause;
    FSlept += pause;
    FPause = std::min(FPause * 2, FLongest);
    OSSleepMicroseconds(static_cast<uint32_t>(pause));
  }

 private:
  uint32_t FRetriesLeft;
  uint64_t FRemaining;
  uint64_t FLongest;
  uint64_t FPause;
  uint64_t FSlept = 0;
};

// A gate taken for the length of one wait.
class TGateHold {
 public:
  TGateHold(TEngineFile& file, const TLockRange* gate) : FFile(file), FGate(gate) {}
  ~TGateHold() {
    if (FHeld) FFile.LockRegion(false, FGate->Length, FGate->Offset);
  }
  TGateHold(const TGateHold&) = delete;
  TGateHold& operator=(const TGateHold&) = delete;

  bool Held() const { return FHeld; }
  // Whether the waiter may attempt the lock now: always without a gate, once its own wait is
  // spent and once it has waited kGateFrom (trying for the gate first, until kLongWaitUntil);
  // before that only while nobody holds the gate.
  bool MayAttempt(const TContendedBackoff& backoff) {
    if (!FGate || FHeld || backoff.Spent()) return true;
    if (backoff.Slept() >= kGateFrom) {
      if (backoff.Slept() < kLongWaitUntil) {
        FHeld = FFile.LockRegion(true, FGate->Length, FGate->Offset);
      }
      return true;
    }
    return !FFile.RegionIsLocked(FGate->Length, FGate->Offset);
  }

 private:
  TEngineFile& FFile;
  const TLockRange* FGate;
  bool FHeld = false;
};

// Abandoned: the owner gave up waiting (its server is stopping); the lock file's own short
// sections never give up, so that what holds a lock can still release it.
template <typename TAttempt, typename TBeforeWait, typename TAbandoned>
bool RetryContendedLock(TEngineFile& file, const TLockRange* gate, uint32_t retries,
                        uint32_t waitTime, TAttempt&& attempt, TBeforeWait&& beforeWait,
                        TAbandoned&& abandoned) {
  TContendedBackoff backoff(retries, waitTime);
  TGateHold hold(file, gate);
  for (;;) {
    if (hold.MayAttempt(backoff) && attempt()) return true;
    if (backoff.Spent() || abandoned()) return false;
    beforeWait();
    backoff.Wait(hold.Held());
  }
}

}  // namespace

TDataDirectoryLocks::TDataDirectoryLocks(TDataDirectoryLocksOwner* dataDirectory)
    : FDataDirectory(dataDirectory) {}

TDataDirectoryLocks::~TDataDirectoryLocks() {
  FDataTableLocksList.clear();
  FLockFile.CloseFile();
}

std::string TDataDirectoryLocks::GetProperDataDirectoryName() const {
  return FDataDirectory->GetProperDataDirectoryName();
}

void TDataDirectoryLocks::RegistryCorrupt() const {
  RaiseError(NORVIK_READERR,
             {.DatabaseName = GetProperDataDirectoryName(), .TableName = FLockFile.FFileName});
}

void TDataDirectoryLocks::CountTransactionByte(bool held) {
  FTransactionBytesHeld += held ? 1 : -1;
}

void TDataDirectoryLocks::SetAllStates(TLockState state, bool held) {
  for (const auto& entry : FDataTableLocksList) entry->SetLockState(state, held);
}

// --- Opening ----------------------------------------------------------------------------------

bool TDataDirectoryLocks::CreateLockFile() {
  FLockFile.FMustBeNew = true;
  try {
    FLockFile.CreateFile();
  } catch (const ENORVIKEngineError&) {
    return false;  // made by another process meanwhile, or not ours to make
  }
  try {
    FUpdateCount = 0;
    std::vector<std::string> names;
    FDataDirectory->GetTableNames(names);
    for (const std::string& name : names) {
      if (FindDataTable(name) >= 0) continue;
      CheckTableLimit();
      FDataTableLocksList.push_back(std::make_unique<TDataTableLocks>(
          this, static_cast<int32_t>(FDataTableLocksList.size()) + 1, name));
    }
    WriteDataTables();
    FLockFile.CloseFile();
    return true;
  } catch (const ENORVIKEngineError&) {
    // A file left half written would hold a torn registry: the one just made goes again.
    FLockFile.CloseFile();
    try {
      FLockFile.DeleteFile();
    } catch (const ENORVIKEngineError&) {
    }
    FDataTableLocksList.clear();
    FUpdateCount = 0;
    return false;
  }
}

void TDataDirectoryLocks::Open() {
  FLockFile.FFileName = FDataDirectory->GetDirectoryPath() + DataEngine().FLockFileName;
  FLockFile.FInMemory = FDataDirectory->GetInMemory();
  FLockFile.FHidden = true;
  FLockFile.FExclusive = false;
  if (!FLockFile.Exists() && !CreateLockFile()) FReadOnly = true;
  FLockFile.FMustBeNew = false;
  for (int32_t attempt = 0; attempt < LOCK_FILE_OPEN_ATTEMPTS && FLockFile.Exists(); ++attempt) {
    try {
      FLockFile.OpenFile();
    } catch (const ENORVIKEngineError&) {
      OSSleep(LOCK_FILE_OPEN_WAIT);
      continue;
    }
    FReadOnly = FLockFile.FReadOnly;
    if (FDataTableLocksList.empty()) {
      ReadLockFile();
      try {
        ReadDataTables();
      } catch (...) {
        ReadUnlockFile();
        throw;
      }
      ReadUnlockFile();
    }
    break;
  }
  if (!FLockFile.GetIsOpen()) FReadOnly = true;
}

// --- The registry -----------------------------------------------------------------------------

void TDataDirectoryLocks::ReadDataTables() {
  if (FReadOnly) return;
  TEngineFileLock section(FLockFile);
  const int64_t fileSize = FLockFile.GetSize();
  if (fileSize == 0) return;  // not written yet: no names
  if (fileSize < kHeaderSize) RegistryCorrupt();
  FLockFileBuffer.resize(kHeaderSize);
  FLockFile.Seek(0, 0);
  FLockFile.Read(FLockFileBuffer.data(), kHeaderSize);
  const int32_t updateCount = GetInt32(FLockFileBuffer.data());
  if (updateCount == FUpdateCount) return;
  const int64_t namesSize = int64_t{GetInt32(FLockFileBuffer.data() + kCountSize)} - kCountSize;
  if (namesSize < 0 || namesSize > fileSize - kHeaderSize || namesSize > kMaxNamesSize) {
    RegistryCorrupt();
  }
  FLockFileBuffer.resize(static_cast<size_t>(namesSize));
  FLockFile.Read(FLockFileBuffer.data(), static_cast<int32_t>(namesSize));
  // Check the whole registry before any entry is made from it.
  std::vector<size_t> starts;
  for (size_t at = 0; at < FLockFileBuffer.size(); at += 1 + FLockFileBuffer[at]) {
    if (at + 1 + FLockFileBuffer[at] > FLockFileBuffer.size()) RegistryCorrupt();
    starts.push_back(at);
  }
  if (starts.size() > static_cast<size_t>(MAX_NUM_TABLES)) RegistryCorrupt();
  for (size_t i = FDataTableLocksList.size(); i < starts.size(); ++i) {
    auto entry = std::make_unique<TDataTableLocks>(this, static_cast<int32_t>(i) + 1, "");
    entry->Read(FLockFileBuffer.data() + starts[i], FLockFileBuffer.size() - starts[i]);
    FDataTableLocksList.push_back(std::move(entry));
  }
  FUpdateCount = updateCount;
}

void TDataDirectoryLocks::WriteDataTables() {
  if (FReadOnly) return;
  TEngineFileLock section(FLockFile);
  const int32_t updateCount = FUpdateCount == INT32_MAX ? 1 : FUpdateCount + 1;
  std::string names;
  for (const auto& entry : FDataTableLocksList) entry->Write(names);
  std::string bytes;
  bytes.reserve(kHeaderSize + names.size());
  PutInt32(bytes, updateCount);
  PutInt32(bytes, static_cast<int32_t>(kCountSize + names.size()));
  bytes += names;
  FLockFile.Seek(0, 0);
  FLockFile.Write(bytes.data(), static_cast<int32_t>(bytes.size()));
  FLockFile.Flush();
  FUpdateCount = updateCount;
}

int32_t TDataDirectoryLocks::FindDataTable(const std::string& name) const {
  for (size_t i = 0; i < FDataTableLocksList.size(); ++i) {
    if (OSCompareFileNames(FDataTableLocksList[i]->GetTableName(), name) == 0) {
      return static_cast<int32_t>(i);
    }
  }
  return -1;
}

void TDataDirectoryLocks::CheckTableLimit() const {
  if (FDataTableLocksList.size() >= static_cast<size_t>(MAX_NUM_TABLES)) {
    RaiseError(NORVIK_DATABASEFULL, {.DatabaseName = GetProperDataDirectoryName()});
  }
}

TDataTableLocks* TDataDirectoryLocks::AddDataTable(const std::string& name) {
  // While its file lives the registry only grows and an entry's place is its table's ID, so a
  // name read or registered once keeps its ID: no lock and no read of the file for it.
  {
    TEngineFileLock section(FLockFile);
    const int32_t known = FindDataTable(name);
    if (known >= 0) return FDataTableLocksList[static_cast<size_t>(known)].get();
  }
  WriteLockFile();
  TDataTableLocks* entry;
  try {
    entry = RegisterDataTable(name);
  } catch (...) {
    try {
      WriteUnlockFile();
    } catch (const ENORVIKEngineError&) {
      // The first failure is the one reported.
    }
    throw;
  }
  WriteUnlockFile();
  return entry;
}

TDataTableLocks* TDataDirectoryLocks::RegisterDataTable(const std::string& name) {
  ReadDataTables();
  const int32_t position = FindDataTable(name);
  if (position >= 0) return FDataTableLocksList[static_cast<size_t>(position)].get();
  CheckTableLimit();
  FDataTableLocksList.push_back(std::make_unique<TDataTableLocks>(
      this, static_cast<int32_t>(FDataTableLocksList.size()) + 1, name));
  try {
    WriteDataTables();
  } catch (...) {
    // Not registered on disk: another process may give the ID to another name.
    FDataTableLocksList.pop_back();
    throw;
  }
  return FDataTableLocksList.back().get();
}

// --- Locks ------------------------------------------------------------------------------------

bool TDataDirectoryLocks::ReadLock(uint16_t& slot, uint32_t retries, uint32_t waitTime,
                                   int64_t base) {
  if (FReadOnly) return true;
  TDataEngine& engine = DataEngine();
  return RetryContendedLock(
      FLockFile, nullptr, retries, waitTime,
      [&] {
        slot = static_cast<uint16_t>(std::max<uint32_t>(1, engine.Random(LOCK_SLOT_COUNT + 1)));
        return FLockFile.LockRegion(true, 1, base + slot - 1);
      },
      [] {},
      [&] { return retries != FILE_LOCK_RETRIES && FDataDirectory->GetLockWaitsAbandoned(); });
}

bool TDataDirectoryLocks::ReadUnlock(uint16_t slot, int64_t base) {
  return FReadOnly || FLockFile.LockRegion(false, 1, base + slot - 1);
}

bool TDataDirectoryLocks::WriteLock(uint32_t retries, uint32_t waitTime, int64_t length,
                                    int64_t offset, const std::function<void()>& beforeWait,
                                    const TLockRange* gate) {
  if (FReadOnly) return true;
  return RetryContendedLock(
      FLockFile, gate, retries, waitTime,
      [&] { return FLockFile.LockRegion(true, length, offset); },
      [&] {
        if (beforeWait) beforeWait();
      },
      [&] { return retries != FILE_LOCK_RETRIES && FDataDirectory->GetLockWaitsAbandoned(); });
}

bool TDataDirectoryLocks::WriteUnlock(int64_t length, int64_t offset) {
  return FReadOnly || FLockFile.LockRegion(false, length, offset);
}

bool TDataDirectoryLocks::WriteUnlockPair(const TLockRange& low, const TLockRange& high) {
  const TOSLockSpan spans[2] = {{low.Offset, low.Length}, {high.Offset, high.Length}};
  return FReadOnly || FLockFile.UnlockRegions(spans, 2);
}

void TDataDirectoryLocks::ReadLockFile() {
  if (!ReadLock(FLockSlot, FILE_LOCK_RETRIES, FILE_LOCK_WAIT,
                LockFileReadLockRange(DataEngine(), 1).Offset)) {
    RaiseError(NORVIK_LOCKREADLOCK, {.DatabaseName = GetProperDataDirectoryName()});
  }
}

void TDataDirectoryLocks::ReadUnlockFile() {
  if (!ReadUnlock(FLockSlot, LockFileReadLockRange(DataEngine(), 1).Offset)) {
    RaiseError(NORVIK_LOCKREADUNLOCK, {.DatabaseName = GetProperDataDirectoryName()});
  }
}

void TDataDirectoryLocks::WriteLockFile() {
  const TLockRange range = LockFileWriteLockRange(DataEngine());
  if (!WriteLock(FILE_LOCK_RETRIES, FILE_LOCK_WAIT, range.Length, range.Offset)) {
    RaiseError(NORVIK_LOCKWRITELOCK, {.DatabaseName = GetProperDataDirectoryName()});
  }
}

void TDataDirectoryLocks::WriteUnlockFile() {
  const TLockRange range = LockFileWriteLockRange(DataEngine());
  if (!WriteUnlock(range.Length, range.Offset)) {
    RaiseError(NORVIK_LOCKWRITEUNLOCK, {.DatabaseName = GetProperDataDirectoryName()});
  }
}

void TDataDirectoryLocks::TransLockDataDirectory() {
  const TDataEngine& engine = DataEngine();
  const TLockRange range = DatabaseTransLockRange(engine);
  const TLockRange gate = DatabaseGateRange(engine);
  if (!WriteLock(engine.FTransLockRetries, engine.FTransLockWaitTime, range.Length, range.Offset,
                 {}, FTransactionBytesHeld == 0 ? &gate : nullptr)) {
    RaiseError(NORVIK_TRANSLOCK, {.DatabaseName = GetProperDataDirectoryName()});
  }
  SetAllStates(lsTransLocked, true);
}

void TDataDirectoryLocks::TransUnlockDataDirectory() {
  const TLockRange range = DatabaseTransLockRange(DataEngine());
  if (!WriteUnlock(range.Length, range.Offset)) {
    RaiseError(NORVIK_TRANSUNLOCK, {.DatabaseName = GetProperDataDirectoryName()});
  }
  SetAllStates(lsTransLocked, false);
}

void TDataDirectoryLocks::TransWriteLockDataDirectory() {
  const TDataEngine& engine = DataEngine();
  const TLockRange range = DatabaseTransWriteLockRange(engine);
  if (!WriteLock(engine.FWriteLockRetries, engine.FWriteLockWaitTime, range.Length, range.Offset)) {
    RaiseError(NORVIK_TRANSLOCK, {.DatabaseName = GetProperDataDirectoryName()});
  }
  SetAllStates(lsWriteLocked, true);
}

void TDataDirectoryLocks::TransWriteUnlockDataDirectory() {
  const TLockRange range = DatabaseTransWriteLockRange(DataEngine());
  if (!WriteUnlock(range.Length, range.Offset)) {
    RaiseError(NORVIK_TRANSUNLOCK, {.DatabaseName = GetProperDataDirectoryName()});
  }
  SetAllStates(lsWriteLocked, false);
}

}  // namespace norvik

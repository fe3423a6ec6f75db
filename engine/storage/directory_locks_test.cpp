#include "engine/storage/directory_locks.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <thread>
#include <vector>

#include "engine/library/engine_errors.h"
#include "engine/library/os_fault_system.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/data_file_locks.h"
#include "engine/storage/engine_instance.h"
#include "engine/storage/lock_layout.h"
#include "engine/storage/peer_process_testutil.h"
#include "engine/storage/storage_files_testutil.h"

namespace norvik {
namespace {

using testing::RaisedCode;
using testing::TPeerProcess;

class TTestDirectoryOwner : public TDataDirectoryLocksOwner {
 public:
  TTestDirectoryOwner(std::string path, std::vector<std::string> names, bool inMemory = false)
      : FPath(std::move(path)), FNames(std::move(names)), FInMemory(inMemory) {}
  std::string GetDirectoryPath() const override { return FPath; }
  bool GetInMemory() const override { return FInMemory; }
  void GetTableNames(std::vector<std::string>& names) override { names = FNames; }
  std::string GetProperDataDirectoryName() const override { return "Db"; }

 private:
  std::string FPath;
  std::vector<std::string> FNames;
  bool FInMemory;
};

// Lock waits of a few quick retries, restored after each test.
class DatabaseLocks : public testing::TTestDirectory {
 protected:
  void SetUp() override {
    TTestDirectory::SetUp();
    TDataEngine& engine = DataEngine();
    if (!engine.FInitialized) engine.Initialize(std::string(DEFAULT_LOCK_FILE_NAME));
    FSaved = {engine.FReadLockRetries,  engine.FWriteLockRetries,  engine.FTransLockRetries,
              engine.FReadLockWaitTime, engine.FWriteLockWaitTime, engine.FTransLockWaitTime};
    engine.FReadLockRetries = engine.FWriteLockRetries = engine.FTransLockRetries = 2;
    engine.FReadLockWaitTime = engine.FWriteLockWaitTime = engine.FTransLockWaitTime = 1;
    FFaults.SetInstantSleeps(true);
    // Nothing may be open before a test forks (a child shares its parent's open files).
    ASSERT_EQ(engine.GetFileCount(false), 0u);
  }
  void TearDown() override {
    TDataEngine& engine = DataEngine();
    engine.FReadLockRetries = FSaved[0];
    engine.FWriteLockRetries = FSaved[1];
    engine.FTransLockRetries = FSaved[2];
    engine.FReadLockWaitTime = FSaved[3];
    engine.FWriteLockWaitTime = FSaved[4];
    engine.FTransLockWaitTime = FSaved[5];
    TTestDirectory::TearDown();
  }

  std::vector<uint8_t> LockFileBytes() {
    std::ifstream in(Name("norvik.lck"), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  void PutLockFile(const std::vector<uint8_t>& bytes) {
    std::ofstream(Name("norvik.lck"), std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }

  std::vector<uint16_t> FSaved;
  TFaultOSSystem FFaults;
};

void PutInt32(std::vector<uint8_t>& bytes, int32_t value) {
  for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(uint32_t(value) >> (8 * i)));
}

// A registry image: count, Size, then the names.
std::vector<uint8_t> Registry(int32_t updateCount, const std::vector<std::string>& names) {
  std::vector<uint8_t> bytes;
  std::vector<uint8_t> body;
  for (const std::string& name : names) {
    body.push_back(static_cast<uint8_t>(name.size()));
    body.insert(body.end(), name.begin(), name.end());
  }
  PutInt32(bytes, updateCount);
  PutInt32(bytes, 4 + static_cast<int32_t>(body.size()));
  bytes.insert(bytes.end(), body.begin(), body.end());
  return bytes;
}

TEST(LockLayout, OffsetsWithoutLargeFileSupport) {
  TDataEngine& engine = DataEngine();
  if (!engine.FInitialized) engine.Initialize(std::string(DEFAULT_LOCK_FILE_NAME));
  ASSERT_FALSE(engine.FLargeFileSupport);
  EXPECT_EQ(RecordLockRange(engine, 1).Offset, 0xFFFFFFFE);
  EXPECT_EQ(RecordLockRange(engine, 200'000'000).Offset, 0xF4143DFF);
  EXPECT_EQ(SemaphoreLockRange(engine, 1).Offset, 0xF4143DFE);
  // Waiting writers' marks: below semaphore 1024 (0xF41439FF), a slot per record modulo
  // 0x10000, the lowest still past the largest data file.
  EXPECT_EQ(WaitingWriterLockRange(engine, 1).Offset, 0xF41439FE);
  EXPECT_EQ(WaitingWriterLockRange(engine, 1).Length, 1);
  EXPECT_EQ(WaitingWriterLockRange(engine, 65536).Offset, 0xF41339FF);
  EXPECT_EQ(WaitingWriterLockRange(engine, 65537).Offset, 0xF41439FE);
  EXPECT_EQ(WaitingWriterLockRange(engine, 200'000'000).Offset,
            0xF41439FE - (200'000'000 - 1) % 0x10000);
  EXPECT_GT(WaitingWriterLockRange(engine, 65536).Offset, engine.FMaximumFileSize);
  EXPECT_EQ(TableLockRange(engine).Offset, 0xF4143DFF);
  EXPECT_EQ(TableLockRange(engine).Length, 200'000'000);
  EXPECT_EQ(LockFileWriteLockRange(engine).Offset, 0xFFFF0000);
  EXPECT_EQ(LockFileReadLockRange(engine, 65534).Offset, 0xFFFFFFFD);
  EXPECT_EQ(TableWriteLockRange(engine, 1).Offset, 0xFFFEF000 - 0xFFFF);
  EXPECT_EQ(TableReadLockRange(engine, 1, 65534).Offset, 0xFFFEF000 - 0xFFFF + 65533);
  EXPECT_EQ(TableTransLockRange(engine, 3).Offset, 0xFFFF0000 - 3);
  EXPECT_EQ(DatabaseTransLockRange(engine).Offset, 0xFFFEF000);
  // The transaction write lock begins exactly at table 4096's range.
  EXPECT_EQ(DatabaseTransWriteLockRange(engine).Offset, TableWriteLockRange(engine, 4096).Offset);
  EXPECT_EQ(DatabaseTransWriteLockRange(engine).Offset, 0xEFFF0000);
  // The gates mirror the transaction locks just below the transaction write lock.
  EXPECT_EQ(TableGateRange(engine, 1).Offset, 0xEFFEFFFF);
  EXPECT_EQ(TableGateRange(engine, 4096).Offset, 0xEFFEF000);
  EXPECT_EQ(DatabaseGateRange(engine).Offset, 0xEFFEF000);
  EXPECT_EQ(DatabaseGateRange(engine).Length, 0x1000);
}

TEST_F(DatabaseLocks, ANewLockFileRegistersTheDirectorysTables) {
  TTestDirectoryOwner owner(Path(), {"A", "B"});
  TDataDirectoryLocks locks(&owner);
  locks.Open();
  EXPECT_FALSE(locks.GetReadOnly());
  EXPECT_EQ(LockFileBytes(), (std::vector<uint8_t>{1, 0, 0, 0, 8, 0, 0, 0, 1, 'A', 1, 'B'}));
  EXPECT_EQ(locks.AddDataTable("a")->GetTableID(), 1);
  EXPECT_EQ(locks.AddDataTable("B")->GetTableID(), 2);
  TDataTableLocks* customer = locks.AddDataTable("Customer");
  EXPECT_EQ(customer->GetTableID(), 3);
  EXPECT_EQ(LockFileBytes(), Registry(2, {"A", "B", "Customer"}));

  // Another user of the database sees the registry as it is on disk.
  TTestDirectoryOwner other(Path(), {"Z"});
  TDataDirectoryLocks second(&other);
  second.Open();
  EXPECT_EQ(second.GetTableCount(), 3);
  EXPECT_EQ(second.AddDataTable("CUSTOMER")->GetTableID(), 3);
  EXPECT_EQ(second.AddDataTable("Orders")->GetTableID(), 4);
  EXPECT_EQ(locks.AddDataTable("orders")->GetTableID(), 4);  // re-read before registering
  EXPECT_EQ(locks.GetUpdateCount(), 3);

  // A table that this process has write-locked takes no read lock.
  EXPECT_TRUE(customer->WriteLock(true));
  EXPECT_FALSE(customer->ReadLock());
  EXPECT_FALSE(customer->HasLockState(lsReadLocked));
  customer->WriteUnlock(true);
  EXPECT_EQ(customer->GetLockStates(), 0);
}

TEST_F(DatabaseLocks, TheRegistryHoldsAtMost4096Names) {
  std::vector<std::string> names;
  for (int i = 0; i < MAX_NUM_TABLES; ++i) names.push_back("T" + std::to_string(i));
  PutLockFile(Registry(7, names));
  TTestDirectoryOwner owner(Path(), {});
  TDataDirectoryLocks locks(&owner);
  locks.Open();
  EXPECT_EQ(locks.GetTableCount(), MAX_NUM_TABLES);
  EXPECT_EQ(locks.AddDataTable("t17")->GetTableID(), 18);
  try {
    locks.AddDataTable("New");
    ADD_FAILURE() << "a 4097th name was registered";
  } catch (const ENORVIKEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), NORVIK_DATABASEFULL);
    EXPECT_NE(
        std::string(e.what()).find("The database 'Db' is full and cannot contain any more tables"),
        std::string::npos);
  }
  // The failed registration released the lock-file write lock.
  locks.WriteLockFile();
  locks.WriteUnlockFile();
}

TEST_F(DatabaseLocks, TornOrOversizedRegistriesRaiseInsteadOfOverrunning) {
  std::vector<uint8_t> longer = Registry(1, {"A", "B"});
  longer[4] = 40;  // Size beyond the file
  std::vector<uint8_t> overrun = Registry(1, {"A", "B"});
  overrun[10] = 9;  // the second name runs past Size
  std::vector<uint8_t> negative = Registry(1, {"A"});
  negative[7] = 0x80;
  std::vector<std::string> many;
  for (int i = 0; i <= MAX_NUM_TABLES; ++i) many.push_back("N");
  const struct {
    const char* Name;
    std::vector<uint8_t> Bytes;
  } cases[] = {
      {"torn header", {1, 0, 0, 0, 8}},      {"size beyond the file", longer},
      {"name past the end", overrun},        {"negative size", negative},
      {"too many names", Registry(1, many)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    PutLockFile(c.Bytes);
    TTestDirectoryOwner owner(Path(), {});
    TDataDirectoryLocks locks(&owner);
    std::string table;
    EXPECT_EQ(RaisedCode([&] { locks.Open(); }, &table), NORVIK_READERR);
    EXPECT_EQ(table, Name("norvik.lck"));
  }

  // An empty file (its maker died before writing it) holds no names and is written anew.
  PutLockFile({});
  TTestDirectoryOwner owner(Path(), {"A"});
  TDataDirectoryLocks locks(&owner);
  locks.Open();
  EXPECT_EQ(locks.GetTableCount(), 0);
  EXPECT_EQ(locks.AddDataTable("Q")->GetTableID(), 1);
  EXPECT_EQ(LockFileBytes(), Registry(1, {"Q"}));
}

TEST_F(DatabaseLocks, ALockFileThatCannotBeMadeMeansReadOnlyMode) {
  TTestDirectoryOwner owner(Path(), {"A"});
  TDataDirectoryLocks locks(&owner);
  {
    TFaultOSSystem faults;
    faults.SetInstantSleeps(true);
    faults.FailAfter(TOSCall::Open, 0, EROFS);
    TScopedOSSystem use(faults);
    locks.Open();
  }
  EXPECT_TRUE(locks.GetReadOnly());
  EXPECT_FALSE(std::filesystem::exists(Name("norvik.lck")));
  // IDs follow the order of opening; every lock succeeds without locking.
  TDataTableLocks* b = locks.AddDataTable("B");
  EXPECT_EQ(b->GetTableID(), 1);
  EXPECT_EQ(locks.AddDataTable("A")->GetTableID(), 2);
  EXPECT_TRUE(b->ReadLock());
  b->ReadUnlock();
  locks.TransLockDataDirectory();
  locks.TransUnlockDataDirectory();
}

TEST_F(DatabaseLocks, InMemoryDatabasesKeepTheirLockFileInMemory) {
  TTestDirectoryOwner owner("Memory/", {"M"}, true);
  TDataDirectoryLocks locks(&owner);
  locks.Open();
  EXPECT_FALSE(locks.GetReadOnly());
  EXPECT_TRUE(DataEngine().FileExists("Memory/norvik.lck", true, true));
  TDataDirectoryLocks second(&owner);
  second.Open();
  TDataTableLocks* mine = locks.AddDataTable("M");
  TDataTableLocks* theirs = second.AddDataTable("M");
  EXPECT_EQ(theirs->GetTableID(), 1);
  mine->WriteLock(true);
  EXPECT_EQ(RaisedCode([&] { theirs->ReadLock(); }), NORVIK_READLOCK);
  mine->WriteUnlock(true);
  EXPECT_TRUE(theirs->ReadLock());
  theirs->ReadUnlock();
  DataEngine().DeleteFile("Memory/norvik.lck", true);
}

// --- The lock matrix between two users of one database -----------------------------------------

enum TPeerCommand : int32_t {
  pcQuit,
  pcReadLockC,
  pcReadUnlockC,
  pcWriteLockC,
  pcWriteUnlockC,
  pcTransLockDatabase,
  pcTransUnlockDatabase,
  pcTransWriteLockDatabase,
  pcTransWriteUnlockDatabase,
  pcWriteLockFile,
  pcWriteUnlockFile,
  pcLockRecord5,
  pcUnlockRecord5,
  pcLockSemaphore1,
  pcUnlockSemaphore1,
  pcLockTable,
  pcUnlockTable,
};

// One user of the database: its lock file entries and its handle on a table's data file.
class TDatabaseUser {
 public:
  explicit TDatabaseUser(const std::string& path)
      : FOwner(path, {"A", "B", "C", "D"}), FLocks(&FOwner) {
    FLocks.Open();
    FC = FLocks.AddDataTable("C");
    FD = FLocks.AddDataTable("D");
    FDataFile.FFileName = path + "t.dat";
    FDataFile.OpenFile();
  }

  // 1 or 0 for a lock that answers, 1 or the raised engine error for one that raises.
  int32_t Execute(int32_t command) {
    try {
      switch (command) {
        case pcReadLockC:
          return FC->ReadLock();
        case pcReadUnlockC:
          return FC->ReadUnlock(), 1;
        case pcWriteLockC:
          return FC->WriteLock(true), 1;
        case pcWriteUnlockC:
          return FC->WriteUnlock(true), 1;
        case pcTransLockDatabase:
          return FLocks.TransLockDataDirectory(), 1;
        case pcTransUnlockDatabase:
          return FLocks.TransUnlockDataDirectory(), 1;
        case pcTransWriteLockDatabase:
          return FLocks.TransWriteLockDataDirectory(), 1;
        case pcTransWriteUnlockDatabase:
          return FLocks.TransWriteUnlockDataDirectory(), 1;
        case pcWriteLockFile:
          return FLocks.WriteLockFile(), 1;
        case pcWriteUnlockFile:
          return FLocks.WriteUnlockFile(), 1;
        case pcLockRecord5:
          return LockRecordRegion(FDataFile, 5, true);
        case pcUnlockRecord5:
          return LockRecordRegion(FDataFile, 5, false);
        case pcLockSemaphore1:
          return LockSemaphoreRegion(FDataFile, 1, true);
        case pcUnlockSemaphore1:
          return LockSemaphoreRegion(FDataFile, 1, false);
        case pcLockTable:
          return LockTableRegion(FDataFile, true);
        case pcUnlockTable:
          return LockTableRegion(FDataFile, false);
        default:
          return -1;
      }
    } catch (const ENORVIKEngineError& e) {
      return e.ErrorCode();
    }
  }

  TTestDirectoryOwner FOwner;
  TDataDirectoryLocks FLocks;
  TDataTableLocks* FC;
  TDataTableLocks* FD;
  TEngineFile FDataFile;
};

// What this user may and may not do while the other holds each kind of lock.
void RunLockMatrix(const std::string& path, const std::function<int32_t(int32_t)>& other) {
  TDatabaseUser self(path);
  TDataTableLocks& c = *self.FC;
  TDataTableLocks& d = *self.FD;
  ASSERT_EQ(c.GetTableID(), 3);
  ASSERT_EQ(d.GetTableID(), 4);

  // Readers share a table; a writer is refused while the other reads; other tables are free.
  ASSERT_EQ(other(pcReadLockC), 1);
  EXPECT_TRUE(c.ReadLock());
  c.ReadUnlock();
  EXPECT_EQ(RaisedCode([&] { c.WriteLock(true); }), NORVIK_WRITELOCK);
  EXPECT_EQ(c.GetLockStates(), 0);  // the transaction byte taken on the way was given back
  EXPECT_TRUE(d.WriteLock(true));
  d.WriteUnlock(true);
  ASSERT_EQ(other(pcReadUnlockC), 1);

  // A writer outside a transaction excludes readers and transactions of the table.
  ASSERT_EQ(other(pcWriteLockC), 1);
  EXPECT_EQ(RaisedCode([&] { c.ReadLock(); }), NORVIK_READLOCK);
  EXPECT_EQ(RaisedCode([&] { c.TransLock(); }), NORVIK_TRANSLOCK);
  EXPECT_TRUE(d.ReadLock());
  d.ReadUnlock();
  ASSERT_EQ(other(pcWriteUnlockC), 1);
  EXPECT_TRUE(c.ReadLock());
  c.ReadUnlock();

  // The database transaction lock refuses writers outside transactions, not readers, and
  // not writers inside a transaction.
  ASSERT_EQ(other(pcTransLockDatabase), 1);
  EXPECT_EQ(RaisedCode([&] { d.WriteLock(true); }), NORVIK_WRITELOCK);
  EXPECT_TRUE(d.ReadLock());
  d.ReadUnlock();
  EXPECT_FALSE(d.WriteLock(false));
  EXPECT_TRUE(d.HasLockState(lsWriteLocked));
  d.WriteUnlock(false);
  EXPECT_EQ(RaisedCode([&] { self.FLocks.TransLockDataDirectory(); }), NORVIK_TRANSLOCK);
  ASSERT_EQ(other(pcTransUnlockDatabase), 1);

  // Its write lock (around a commit) refuses every reader and writer.
  ASSERT_EQ(other(pcTransWriteLockDatabase), 1);
  EXPECT_EQ(RaisedCode([&] { d.ReadLock(); }), NORVIK_READLOCK);
  EXPECT_EQ(RaisedCode([&] { c.WriteLock(false); }), NORVIK_WRITELOCK);
  ASSERT_EQ(other(pcTransWriteUnlockDatabase), 1);

  // The lock file's write lock (registering a name) covers every read slot.
  ASSERT_EQ(other(pcWriteLockFile), 1);
  EXPECT_EQ(RaisedCode([&] { self.FLocks.ReadLockFile(); }), NORVIK_LOCKREADLOCK);
  ASSERT_EQ(other(pcWriteUnlockFile), 1);
  self.FLocks.ReadLockFile();
  self.FLocks.ReadUnlockFile();

  // Records, the whole table and semaphores on the data file.
  TEngineFile& file = self.FDataFile;
  ASSERT_EQ(other(pcLockRecord5), 1);
  EXPECT_FALSE(LockRecordRegion(file, 5, true));
  EXPECT_TRUE(LockRecordRegion(file, 6, true));
  EXPECT_FALSE(LockTableRegion(file, true));
  EXPECT_FALSE(LockTableWaiting(file, 2, 1));
  EXPECT_TRUE(LockSemaphoreRegion(file, 1, true));  // semaphores lie below every record
  EXPECT_TRUE(LockRecordRegion(file, 6, false));
  EXPECT_TRUE(LockSemaphoreRegion(file, 1, false));
  ASSERT_EQ(other(pcLockSemaphore1), 1);
  EXPECT_FALSE(LockSemaphoreWaiting(file, 1, 2, 1));
  EXPECT_TRUE(LockSemaphoreWaiting(file, 2, 2, 1));
  EXPECT_TRUE(LockSemaphoreRegion(file, 2, false));
  EXPECT_FALSE(LockSemaphoreRegion(file, 0, true));
  EXPECT_FALSE(LockSemaphoreRegion(file, 1025, true));
  ASSERT_EQ(other(pcUnlockSemaphore1), 1);
  ASSERT_EQ(other(pcUnlockRecord5), 1);
  ASSERT_EQ(other(pcLockTable), 1);
  EXPECT_FALSE(LockRecordRegion(file, 7, true));
  ASSERT_EQ(other(pcUnlockTable), 1);
  EXPECT_TRUE(LockTableWaiting(file, 0, 1));
  EXPECT_TRUE(LockTableRegion(file, false));
}

// A table's write lock is its write range and, below it in the file, its transaction byte:
// they go back in one call, unless another lock of the same handle lies between them, which
// stays.
TEST_F(DatabaseLocks, AWriteLockGoesBackInOneCallUnlessAnotherLockLiesBetween) {
  std::ofstream(Name("t.dat")) << "data";
  TScopedOSSystem use(FFaults);
  TDatabaseUser me(Path());
  TDatabaseUser other(Path());
  me.FC->WriteLock(true);
  int64_t calls = FFaults.Count(TOSCall::Lock);
  me.FC->WriteUnlock(true);
  EXPECT_EQ(FFaults.Count(TOSCall::Lock) - calls, 1);
  EXPECT_TRUE(other.FC->WriteLock(true));
  other.FC->WriteUnlock(true);

  // D's transaction byte lies between C's write range and C's transaction byte.
  ASSERT_GT(me.FD->GetTableID(), me.FC->GetTableID());
  ASSERT_TRUE(me.FD->TransLock());
  me.FC->WriteLock(true);
  calls = FFaults.Count(TOSCall::Lock);
  me.FC->WriteUnlock(true);
  EXPECT_EQ(FFaults.Count(TOSCall::Lock) - calls, 2);
  EXPECT_EQ(RaisedCode([&] { other.FD->TransLock(); }), NORVIK_TRANSLOCK);
  EXPECT_TRUE(other.FC->WriteLock(true));
  other.FC->WriteUnlock(true);
  me.FD->TransUnlock();
  EXPECT_TRUE(other.FD->TransLock());
  other.FD->TransUnlock();
}

TEST_F(DatabaseLocks, TwoProcessesExcludeEachOther) {
  std::ofstream(Name("t.dat")) << "data";
  TScopedOSSystem use(FFaults);
  TPeerProcess peer([&](TPeerProcess& parent) {
    TDatabaseUser user(Path());
    parent.Send(0);
    for (int32_t command = parent.Receive(); command > 0; command = parent.Receive()) {
      parent.Send(user.Execute(command));
    }
  });
  ASSERT_EQ(peer.Receive(), 0);  // the other process has made the lock file
  RunLockMatrix(Path(), [&](int32_t command) {
    peer.Send(command);
    return peer.Receive();
  });
  peer.Send(pcQuit);
  EXPECT_EQ(peer.Wait(), 0);
}

TEST_F(DatabaseLocks, TwoSessionsOfOneProcessExcludeEachOtherAlike) {
  std::ofstream(Name("t.dat")) << "data";
  TScopedOSSystem use(FFaults);
  TDatabaseUser other(Path());
  RunLockMatrix(Path(), [&](int32_t command) { return other.Execute(command); });
}

// A wait for a table's transaction byte that lasts polls more often than its pauses' doubling
// would: a writer that enters the table (holding no transaction byte) takes the byte's gate at
// 10 ms and polls every 50 us until 200 ms; one that holds another table's byte (a restricted
// transaction taking its second table) never looks at a gate and polls every 250 us from 20 ms
// to 200 ms. Both poll at the longest pause (2 ms) after that.
TEST_F(DatabaseLocks, AWaitThatLastsPollsOftenUntilItHasLastedLong) {
  std::ofstream(Name("t.dat")) << "data";
  TScopedOSSystem use(FFaults);
  TDatabaseUser holder(Path());
  TDatabaseUser waiter(Path());
  TDatabaseUser probe(Path());
  const TLockRange gate = TableGateRange(DataEngine(), waiter.FC->GetTableID());
  ASSERT_EQ(holder.Execute(pcWriteLockC), 1);
  TDataEngine& engine = DataEngine();
  engine.FWriteLockRetries = 1;
  engine.FWriteLockWaitTime = 300;
  struct TCase {
    bool HoldsAnotherByte;
    int64_t MinPauses, MaxPauses, GateFrom;
  };
  // Entering: doubling to 2 ms for about 10 ms (a dozen pauses), about 3,800 of 50 us, 50 of
  // 2 ms. Holding D's byte: a dozen, 720 of 250 us, 50 of 2 ms.
  for (const TCase& c : {TCase{false, 3830, 3870, 10000}, TCase{true, 770, 800, -1}}) {
    if (c.HoldsAnotherByte) {
      ASSERT_TRUE(waiter.FD->TransLock());
    }
    const int64_t sleepsBefore = FFaults.Count(TOSCall::Sleep);
    const int64_t sleptBefore = FFaults.SleptMicroseconds();
    int64_t gateFrom = -1;
    EXPECT_EQ(RaisedCode([&] {
                waiter.FC->WriteLock(true, [&] {
                  if (gateFrom < 0 &&
                      probe.FLocks.GetLockFile().RegionIsLocked(gate.Length, gate.Offset)) {
                    gateFrom = FFaults.SleptMicroseconds() - sleptBefore;
                  }
                });
              }),
              NORVIK_WRITELOCK);
    EXPECT_EQ(FFaults.SleptMicroseconds() - sleptBefore, 300000);
    const int64_t pauses = FFaults.Count(TOSCall::Sleep) - sleepsBefore;
    EXPECT_GE(pauses, c.MinPauses);
    EXPECT_LE(pauses, c.MaxPauses);
    if (c.GateFrom < 0) {
      EXPECT_EQ(gateFrom, -1);
    } else {
      EXPECT_GE(gateFrom, c.GateFrom);
      EXPECT_LT(gateFrom, c.GateFrom + 2000);
    }
    // The gate goes with the wait.
    EXPECT_FALSE(probe.FLocks.GetLockFile().RegionIsLocked(gate.Length, gate.Offset));
    if (c.HoldsAnotherByte) waiter.FD->TransUnlock();
  }
  ASSERT_EQ(holder.Execute(pcWriteUnlockC), 1);
  EXPECT_EQ(waiter.Execute(pcWriteLockC), 1);
  EXPECT_EQ(waiter.Execute(pcWriteUnlockC), 1);
}

// While a writer that has waited long holds a table's gate, another writer entering the table
// waits out its patience before its one attempt, even with the byte free, so that the byte goes
// to the gate's holder at its next poll; a writer that holds another transaction byte takes
// the byte at once (waiting for the holder would close a circle with it).
TEST_F(DatabaseLocks, WhileAGateIsHeldOnlyWritersThatHoldATransactionByteTryTheEntryLock) {
  std::ofstream(Name("t.dat")) << "data";
  TScopedOSSystem use(FFaults);
  TDatabaseUser holder(Path());
  TDatabaseUser waiter(Path());
  TDatabaseUser other(Path());
  const TLockRange gate = TableGateRange(DataEngine(), waiter.FC->GetTableID());
  TEngineFile& probe = other.FLocks.GetLockFile();
  TDataEngine& engine = DataEngine();
  ASSERT_EQ(holder.Execute(pcWriteLockC), 1);
  engine.FWriteLockRetries = 1;
  engine.FWriteLockWaitTime = 300;
  bool handedOver = false;
  int64_t enteringSlept = -1;
  int64_t holdingSlept = -1;
  auto sleptBy = [&](const std::function<void()>& step) {
    const int64_t before = FFaults.SleptMicroseconds();
    step();
    return FFaults.SleptMicroseconds() - before;
  };
  waiter.FC->WriteLock(true, [&] {
    if (handedOver || !probe.RegionIsLocked(gate.Length, gate.Offset)) return;
    handedOver = true;
    ASSERT_EQ(holder.Execute(pcWriteUnlockC), 1);
    engine.FWriteLockRetries = 2;
    engine.FWriteLockWaitTime = 1;
    enteringSlept = sleptBy([&] { ASSERT_EQ(other.Execute(pcWriteLockC), 1); });
    ASSERT_EQ(other.Execute(pcWriteUnlockC), 1);
    ASSERT_TRUE(other.FD->TransLock());
    holdingSlept = sleptBy([&] { ASSERT_EQ(other.Execute(pcWriteLockC), 1); });
    ASSERT_EQ(other.Execute(pcWriteUnlockC), 1);
    other.FD->TransUnlock();
  });
  EXPECT_TRUE(handedOver);
  EXPECT_EQ(enteringSlept, 2000);
  EXPECT_EQ(holdingSlept, 0);
  EXPECT_TRUE(waiter.FC->HasLockState(lsTransLocked));
  EXPECT_FALSE(probe.RegionIsLocked(gate.Length, gate.Offset));
  waiter.FC->WriteUnlock(true);
  // With the gate free, an entering writer takes the free byte at once.
  EXPECT_EQ(sleptBy([&] { ASSERT_EQ(other.Execute(pcWriteLockC), 1); }), 0);
  ASSERT_EQ(other.Execute(pcWriteUnlockC), 1);
}

// A process that has waited long to start a full transaction holds the database gate, which
// covers every table's: writers entering any table defer to it, a restricted transaction that
// holds a table's byte takes its second table at once (no circle with the gate's holder, which
// waits for that first byte), and the gate goes when its holder is killed.
TEST_F(DatabaseLocks, TheDatabaseGateCoversEveryTableAndGoesWithAKilledHolder) {
  std::ofstream(Name("t.dat")) << "data";
  TScopedOSSystem use(FFaults);
  TPeerProcess peer([&](TPeerProcess& parent) {
    FFaults.SetInstantSleeps(false);
    TDataEngine& engine = DataEngine();
    engine.FTransLockRetries = 10;
    engine.FTransLockWaitTime = 1000;
    TDatabaseUser user(Path());
    parent.Send(0);
    parent.Receive();
    parent.Send(user.Execute(pcTransLockDatabase));
    parent.Receive();
  });
  ASSERT_EQ(peer.Receive(), 0);  // the other process has made the lock file
  TDatabaseUser transaction(Path());
  TDatabaseUser entrant(Path());
  TDataTableLocks* a = entrant.FLocks.AddDataTable("A");
  TEngineFile& probe = entrant.FLocks.GetLockFile();
  const TLockRange gate = DatabaseGateRange(DataEngine());
  ASSERT_TRUE(transaction.FC->TransLock());
  peer.Send(1);
  bool gateHeld = false;
  for (int i = 0; i < 2000 && !gateHeld; ++i) {
    gateHeld = probe.RegionIsLocked(gate.Length, gate.Offset);
    if (!gateHeld) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (!gateHeld) peer.Kill();
  ASSERT_TRUE(gateHeld);
  auto sleptBy = [&](const std::function<void()>& step) {
    const int64_t before = FFaults.SleptMicroseconds();
    step();
    return FFaults.SleptMicroseconds() - before;
  };
  EXPECT_EQ(sleptBy([&] { EXPECT_TRUE(transaction.FD->TransLock()); }), 0);
  EXPECT_EQ(sleptBy([&] { EXPECT_TRUE(a->WriteLock(true)); }), 2000);  // 2 retries of 1 ms
  a->WriteUnlock(true);
  peer.Kill();
  EXPECT_EQ(peer.Wait(), 128);
  EXPECT_FALSE(probe.RegionIsLocked(gate.Length, gate.Offset));
  EXPECT_EQ(sleptBy([&] { EXPECT_TRUE(a->WriteLock(true)); }), 0);
  a->WriteUnlock(true);
  transaction.FD->TransUnlock();
  transaction.FC->TransUnlock();
}

}  // namespace
}  // namespace norvik

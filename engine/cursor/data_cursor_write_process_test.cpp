// Record writes of several processes on one table. A forked child shares its parent's open file
// descriptions and with them their locks, so nothing is open when a test forks: each process
// opens the database (and so the lock file) in a session of its own.
#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <string>
#include <vector>

#include "engine/cursor/cursor_testutil.h"
#include "engine/cursor/record_write_testutil.h"
#include "engine/library/os_system.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/data_session.h"
#include "engine/storage/engine_instance.h"
#include "engine/storage/peer_process_testutil.h"

namespace norvik {
namespace {

using testing::GetInteger;
using testing::PutInteger;
using testing::RaisedCode;
using testing::TPeerProcess;

// The engine's table write-lock patience for a test (and the processes it forks), restored
// after.
class TEngineLockWaits {
 public:
  TEngineLockWaits(uint16_t retries, uint16_t wait)
      : FRetries(DataEngine().FWriteLockRetries), FWait(DataEngine().FWriteLockWaitTime) {
    DataEngine().FWriteLockRetries = retries;
    DataEngine().FWriteLockWaitTime = wait;
  }
  ~TEngineLockWaits() {
    DataEngine().FWriteLockRetries = FRetries;
    DataEngine().FWriteLockWaitTime = FWait;
  }
  TEngineLockWaits(const TEngineLockWaits&) = delete;
  TEngineLockWaits& operator=(const TEngineLockWaits&) = delete;

 private:
  uint16_t FRetries;
  uint16_t FWait;
};

class WriteProcesses : public testing::TRecordWriteTest {
 protected:
  void SetUp() override {
    TRecordWriteTest::SetUp();
    MakeItems();
    TDataCursor* cursor = OpenItems(true);
    for (int i = 0; i < 10; ++i) Insert(cursor, "n" + std::to_string(i), i);
    cursor->CloseCursor(false);
    delete cursor;
    // Nothing of the database stays open in this process.
    DataEngine().CloseDataSession(FSession);
    FSession = DataEngine().StartDataSession();
    FDatabase = nullptr;
    ASSERT_EQ(DataEngine().GetFileCount(false), 0u);
  }

  // A shared cursor on Items in a session of this process with the given locking.
  TDataCursor* OpenShared(TDataSession* session, uint8_t protocol) {
    session->SetLockProtocol(protocol);
    session->SetLockRetries(2);
    session->SetLockWait(1);
    TDataDirectory* database = session->OpenDataDirectory("Db", Path(), false, false, false);
    auto* cursor = new TDataCursor(database);
    cursor->SetTableName("Items");
    cursor->OpenCursor();
    return cursor;
  }
};

TEST_F(WriteProcesses, APessimisticEditLocksOutAnotherProcess) {
  TPeerProcess peer([&](TPeerProcess& parent) {
    TDataSession* session = DataEngine().StartDataSession();
    TDataCursor* cursor = OpenShared(session, LOCK_PESSIMISTIC);
    std::vector<uint8_t> record;
    if (!Seek(cursor, "n3", record) || cursor->GetCurrentRecord(record.data(), true) != 0) {
      throw std::runtime_error("no edit");
    }
    parent.Send(1);
    parent.Receive();
    cursor->CancelRecord();
    parent.Send(2);
    parent.Receive();
  });
  ASSERT_EQ(peer.Receive(), 1);
  TDataCursor* cursor = OpenShared(FSession, LOCK_PESSIMISTIC);
  std::vector<uint8_t> record;
  ASSERT_TRUE(Seek(cursor, "n3", record));
  EXPECT_EQ(RaisedCode([&] { cursor->GetCurrentRecord(record.data(), true); }),
            NORVIK_RECLOCKFAILED);
  peer.Send(0);
  ASSERT_EQ(peer.Receive(), 2);
  ASSERT_EQ(cursor->GetCurrentRecord(record.data(), true), 0);
  PutInteger(*cursor, record, 2, 33);
  cursor->ModifyRecord(record.data(), true, true);
  peer.Send(0);
  EXPECT_EQ(peer.Wait(), 0);
}

TEST_F(WriteProcesses, AnOptimisticPostFindsAnotherProcessChange) {
  TPeerProcess peer([&](TPeerProcess& parent) {
    parent.Receive();
    TDataSession* session = DataEngine().StartDataSession();
    TDataCursor* cursor = OpenShared(session, LOCK_OPTIMISTIC);
    std::vector<uint8_t> record;
    if (!Seek(cursor, "n4", record) || cursor->GetCurrentRecord(record.data(), true) != 0) {
      throw std::runtime_error("no edit");
    }
    PutInteger(*cursor, record, 2, 444);
    cursor->ModifyRecord(record.data(), true, true);
    parent.Send(1);
  });
  TDataCursor* cursor = OpenShared(FSession, LOCK_OPTIMISTIC);
  std::vector<uint8_t> record;
  ASSERT_TRUE(Seek(cursor, "n4", record));
  ASSERT_EQ(cursor->GetCurrentRecord(record.data(), true), 0);
  peer.Send(0);
  ASSERT_EQ(peer.Receive(), 1);
  PutInteger(*cursor, record, 2, 555);
  EXPECT_EQ(RaisedCode([&] { cursor->ModifyRecord(record.data(), true, true); }),
            NORVIK_KEYORRECDELETED);
  // The edit stays open until cancelled; the other process's value stands.
  cursor->CancelRecord();
  ASSERT_TRUE(Seek(cursor, "n4", record));
  EXPECT_EQ(GetInteger(*cursor, record.data(), 2), 444);
  // A delete with a stale copy is refused the same way.
  std::vector<uint8_t> stale = record;
  ASSERT_EQ(cursor->GetCurrentRecord(record.data(), true), 0);
  PutInteger(*cursor, record, 2, 445);
  cursor->ModifyRecord(record.data(), true, true);
  EXPECT_EQ(RaisedCode([&] { cursor->DeleteRecord(stale.data(), true); }), NORVIK_KEYORRECDELETED);
  EXPECT_EQ(peer.Wait(), 0);
  ExpectIndexesSound(cursor, 10);
}

TEST_F(WriteProcesses, ConcurrentWritersLoseNothing) {
  constexpr int kWriters = 3;
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(2000);
  std::vector<std::unique_ptr<TPeerProcess>> writers;
  for (int w = 0; w < kWriters; ++w) {
    writers.push_back(std::make_unique<TPeerProcess>([&, w](TPeerProcess& parent) {
      TDataSession* session = DataEngine().StartDataSession();
      TDataCursor* cursor = OpenShared(session, w % 2 == 0 ? LOCK_PESSIMISTIC : LOCK_OPTIMISTIC);
      session->SetLockRetries(255);
      std::vector<uint8_t> record;
      int32_t inserted = 0;
      int32_t deleted = 0;
      // At least one round, however late a loaded machine starts the process.
      for (int i = 0; i == 0 || std::chrono::steady_clock::now() < until; ++i) {
        const std::string name = "w" + std::to_string(w) + "-" + std::to_string(i);
        Insert(cursor, name, i % 17);
        ++inserted;
        // Every third record of one's own is updated, every fifth deleted again.
        if (i % 3 == 0 && Seek(cursor, name, record)) {
          cursor->GetCurrentRecord(record.data(), true);
          PutInteger(*cursor, record, 2, 1000 + i);
          cursor->ModifyRecord(record.data(), true, true);
        }
        if (i % 5 == 0 && Seek(cursor, name, record)) {
          cursor->DeleteRecord(record.data(), true);
          ++deleted;
        }
      }
      parent.Send(inserted);
      parent.Send(deleted);
    }));
  }
  int32_t expected = 10;
  std::vector<int32_t> inserted(kWriters);
  for (int w = 0; w < kWriters; ++w) {
    inserted[w] = writers[w]->Receive();
    const int32_t deleted = writers[w]->Receive();
    ASSERT_GT(inserted[w], 0);
    expected += inserted[w] - deleted;
    EXPECT_EQ(writers[w]->Wait(), 0);
  }
  TDataCursor* cursor = OpenShared(FSession, LOCK_PESSIMISTIC);
  ExpectIndexesSound(cursor, expected);
  // Every record written and not deleted is there exactly once, with its last value.
  std::vector<uint8_t> record;
  for (int w = 0; w < kWriters; ++w) {
    for (int i = 0; i < inserted[w]; ++i) {
      const std::string name = "w" + std::to_string(w) + "-" + std::to_string(i);
      ASSERT_EQ(Seek(cursor, name, record), i % 5 != 0) << name;
      if (i % 5 != 0) {
        EXPECT_EQ(GetInteger(*cursor, record.data(), 2), i % 3 == 0 ? 1000 + i : i % 17);
      }
    }
  }
  EXPECT_EQ(NamesByCount(cursor).size(), static_cast<size_t>(expected));
}

// A whole-database transaction that wants a record under another process's pessimistic edit
// whose post waits for the table that the transaction holds: a wait in a circle. The
// transaction gives the record up at once with 10258 and stays open; once it is rolled back,
// the post goes through with its own value, and so do the inserts of a third process that
// queued behind the transaction. The patience of both sides outlasts the test (the post's
// 30 s, the transaction's 38 s), so without the way out the post would fail with
// 10227 instead.
TEST_F(WriteProcesses, ATransactionGivesWayToAPostThatWaitsForIt) {
  TEngineLockWaits waits(3000, 10);
  TPeerProcess transaction([&](TPeerProcess& parent) {
    TDataSession* session = DataEngine().StartDataSession();
    TDataCursor* cursor = OpenShared(session, LOCK_OPTIMISTIC);
    session->SetLockRetries(255);
    session->SetLockWait(150);
    TDataDirectory& database = cursor->GetDataDirectory();
    parent.Receive();
    database.StartTransaction(false, {});
    std::vector<uint8_t> record;
    if (!Seek(cursor, "n5", record) || cursor->GetCurrentRecord(record.data(), true) != 0) {
      throw std::runtime_error("no n5");
    }
    PutInteger(*cursor, record, 2, 55);
    cursor->ModifyRecord(record.data(), true, true);
    parent.Send(1);
    if (!Seek(cursor, "n3", record) || cursor->GetCurrentRecord(record.data(), true) != 0) {
      throw std::runtime_error("no n3");
    }
    PutInteger(*cursor, record, 2, 66);
    parent.Send(
        static_cast<int32_t>(RaisedCode([&] { cursor->ModifyRecord(record.data(), true, true); })));
    parent.Send(database.GetInTransaction() ? 1 : 0);
    database.RollbackTransaction(false);
  });
  TPeerProcess inserter([&](TPeerProcess& parent) {
    parent.Receive();
    TDataSession* session = DataEngine().StartDataSession();
    TDataCursor* cursor = OpenShared(session, LOCK_PESSIMISTIC);
    for (int i = 0; i < 5; ++i) Insert(cursor, "x" + std::to_string(i), 100 + i);
    parent.Send(5);
  });
  TDataCursor* cursor = OpenShared(FSession, LOCK_PESSIMISTIC);
  std::vector<uint8_t> record;
  ASSERT_TRUE(Seek(cursor, "n3", record));
  ASSERT_EQ(cursor->GetCurrentRecord(record.data(), true), 0);
  transaction.Send(0);
  ASSERT_EQ(transaction.Receive(), 1);
  inserter.Send(0);
  PutInteger(*cursor, record, 2, 33);
  EXPECT_EQ(RaisedCode([&] { cursor->ModifyRecord(record.data(), true, true); }), 0);
  EXPECT_EQ(transaction.Receive(), static_cast<int32_t>(NORVIK_RECLOCKFAILED));
  EXPECT_EQ(transaction.Receive(), 1);  // still open after the error
  EXPECT_EQ(transaction.Wait(), 0);
  EXPECT_EQ(inserter.Receive(), 5);
  EXPECT_EQ(inserter.Wait(), 0);
  ASSERT_TRUE(Seek(cursor, "n3", record));
  EXPECT_EQ(GetInteger(*cursor, record.data(), 2), 33);
  ASSERT_TRUE(Seek(cursor, "n5", record));
  EXPECT_EQ(GetInteger(*cursor, record.data(), 2), 5);  // rolled back
  ASSERT_TRUE(Seek(cursor, "x4", record));
  ExpectIndexesSound(cursor, 15);
}

// The same circle with the transaction asking for the whole table, whose lock waits for every
// record, the post's among them: the table lock gives way at once with 10241 and the
// transaction stays open. Without the way out the post would fail with 10227 after 30 s.
TEST_F(WriteProcesses, ATransactionsTableLockGivesWayToAPostThatWaitsForIt) {
  TEngineLockWaits waits(3000, 10);
  TPeerProcess transaction([&](TPeerProcess& parent) {
    TDataSession* session = DataEngine().StartDataSession();
    TDataCursor* cursor = OpenShared(session, LOCK_OPTIMISTIC);
    session->SetLockRetries(255);
    session->SetLockWait(150);
    TDataDirectory& database = cursor->GetDataDirectory();
    parent.Receive();
    database.StartTransaction(false, {});
    parent.Send(1);
    parent.Send(static_cast<int32_t>(RaisedCode([&] { cursor->LockTable(); })));
    parent.Send(database.GetInTransaction() ? 1 : 0);
    database.RollbackTransaction(false);
  });
  TDataCursor* cursor = OpenShared(FSession, LOCK_PESSIMISTIC);
  std::vector<uint8_t> record;
  ASSERT_TRUE(Seek(cursor, "n3", record));
  ASSERT_EQ(cursor->GetCurrentRecord(record.data(), true), 0);
  transaction.Send(0);
  ASSERT_EQ(transaction.Receive(), 1);
  PutInteger(*cursor, record, 2, 33);
  EXPECT_EQ(RaisedCode([&] { cursor->ModifyRecord(record.data(), true, true); }), 0);
  EXPECT_EQ(transaction.Receive(), static_cast<int32_t>(NORVIK_LOCKED));
  EXPECT_EQ(transaction.Receive(), 1);  // still open after the error
  EXPECT_EQ(transaction.Wait(), 0);
  ASSERT_TRUE(Seek(cursor, "n3", record));
  EXPECT_EQ(GetInteger(*cursor, record.data(), 2), 33);
  ExpectIndexesSound(cursor, 10);
}

// A write that meets a record another process holds, and what the rest of the table sees while
// it waits. The holder keeps the record until the test says; the blocked writer reports the
// moment it first waits; the test then reads and writes other records and only after that lets
// the holder go. Every step of the test must finish while the blocked writer still waits: a
// writer that waited under the table write lock would hold the test's read and write locks
// until it gave up (and then fail with 10258 rather than with the outcome below).
enum class TBlockedWrite { Delete, OptimisticPost, Insert };

struct TConflictCase {
  const char* Name;
  TBlockedWrite Write;
  // The blocked write's outcome once the holder let go.
  TErrorCode Outcome;
};

constexpr int32_t kWaiting = 77;
// The slot the next insert takes: the fixture's ten records leave no free chain.
constexpr int32_t kNextSlot = 11;

// Tells the parent when the process first sleeps: inside the blocked write, that is its wait
// for the record lock (nothing else of the table is contended then).
class TWaitMarker : public TOSSystem {
 public:
  explicit TWaitMarker(TPeerProcess& parent) : FParent(parent) {}
  void Sleep(uint32_t milliseconds) override {
    Mark();
    TOSSystem::Sleep(milliseconds);
  }
  void SleepMicroseconds(uint32_t microseconds) override {
    Mark();
    TOSSystem::SleepMicroseconds(microseconds);
  }

 private:
  void Mark() {
    if (!FSent) FParent.Send(kWaiting);
    FSent = true;
  }

  TPeerProcess& FParent;
  bool FSent = false;
};

class RecordConflicts : public WriteProcesses,
                        public ::testing::WithParamInterface<TConflictCase> {};

TEST_P(RecordConflicts, DelayOnlyTheWritesOfThatRecord) {
  const TConflictCase& c = GetParam();
  const bool insert = c.Write == TBlockedWrite::Insert;
  // A pessimistic edit of n3, posted when told; for the insert, the lock of the next slot.
  TPeerProcess holder([&](TPeerProcess& parent) {
    TDataSession* session = DataEngine().StartDataSession();
    TDataCursor* cursor = OpenShared(session, LOCK_PESSIMISTIC);
    std::vector<uint8_t> record;
    if (insert) {
      cursor->LockRecord(kNextSlot);
    } else if (!Seek(cursor, "n3", record) || cursor->GetCurrentRecord(record.data(), true) != 0) {
      throw std::runtime_error("no edit");
    }
    parent.Send(1);
    parent.Receive();
    if (insert) {
      cursor->UnlockRecord(kNextSlot);
    } else {
      PutInteger(*cursor, record, 2, 333);
      cursor->ModifyRecord(record.data(), true, true);
    }
    parent.Send(2);
  });
  TPeerProcess writer([&](TPeerProcess& parent) {
    parent.Receive();
    TDataSession* session = DataEngine().StartDataSession();
    const bool optimistic = c.Write == TBlockedWrite::OptimisticPost;
    TDataCursor* cursor = OpenShared(session, optimistic ? LOCK_OPTIMISTIC : LOCK_PESSIMISTIC);
    // Long enough to outlast the test's steps in any build.
    session->SetLockRetries(255);
    session->SetLockWait(20);
    std::vector<uint8_t> record;
    if (!insert && !Seek(cursor, "n3", record)) throw std::runtime_error("no n3");
    if (optimistic) {
      if (cursor->GetCurrentRecord(record.data(), true) != 0) throw std::runtime_error("no edit");
      PutInteger(*cursor, record, 2, 444);
    }
    TWaitMarker marker(parent);
    TScopedOSSystem use(marker);
    parent.Send(RaisedCode([&] {
      switch (c.Write) {
        case TBlockedWrite::Delete:
          cursor->DeleteRecord(record.data(), true);
          break;
        case TBlockedWrite::OptimisticPost:
          cursor->ModifyRecord(record.data(), true, true);
          break;
        case TBlockedWrite::Insert:
          Insert(cursor, "blocked", 5);
          break;
      }
    }));
  });
  ASSERT_EQ(holder.Receive(), 1);
  writer.Send(0);
  ASSERT_EQ(writer.Receive(), kWaiting);

  // A reader, an inserter (unless inserts are what waits) and an edit of other records.
  TDataCursor* cursor = OpenShared(FSession, LOCK_PESSIMISTIC);
  std::vector<uint8_t> record;
  ASSERT_TRUE(Seek(cursor, "n7", record));
  EXPECT_EQ(GetInteger(*cursor, record.data(), 2), 7);
  if (!insert) Insert(cursor, "other", 70);
  ASSERT_TRUE(Seek(cursor, "n8", record));
  ASSERT_EQ(cursor->GetCurrentRecord(record.data(), true), 0);
  PutInteger(*cursor, record, 2, 800);
  cursor->ModifyRecord(record.data(), true, true);

  // Only now does the holder let go, and the blocked write end.
  holder.Send(0);
  ASSERT_EQ(holder.Receive(), 2);
  EXPECT_EQ(writer.Receive(), c.Outcome);
  EXPECT_EQ(writer.Wait(), 0);
  EXPECT_EQ(holder.Wait(), 0);

  // (The seeks bring this cursor up to date with the other processes' writes.)
  ASSERT_TRUE(Seek(cursor, "n8", record));
  EXPECT_EQ(GetInteger(*cursor, record.data(), 2), 800);
  ASSERT_TRUE(Seek(cursor, "n3", record));
  EXPECT_EQ(GetInteger(*cursor, record.data(), 2), insert ? 3 : 333);
  EXPECT_TRUE(Seek(cursor, insert ? "blocked" : "other", record));
  if (insert) {
    EXPECT_EQ(TDataCursor::GetRecordNo(record.data()), kNextSlot);
  }
  ExpectIndexesSound(cursor, 11);
}

// A write that runs out of retries on a held record reports 10258 and leaves nothing locked:
// the holder's post and this process's next writes go through.
TEST_F(WriteProcesses, AWriteThatGivesUpOnARecordHoldsNothing) {
  TPeerProcess holder([&](TPeerProcess& parent) {
    TDataSession* session = DataEngine().StartDataSession();
    TDataCursor* cursor = OpenShared(session, LOCK_PESSIMISTIC);
    std::vector<uint8_t> record;
    if (!Seek(cursor, "n3", record) || cursor->GetCurrentRecord(record.data(), true) != 0) {
      throw std::runtime_error("no edit");
    }
    parent.Send(1);
    parent.Receive();
    PutInteger(*cursor, record, 2, 333);
    cursor->ModifyRecord(record.data(), true, true);
    parent.Send(2);
  });
  ASSERT_EQ(holder.Receive(), 1);
  TDataCursor* cursor = OpenShared(FSession, LOCK_OPTIMISTIC);
  std::vector<uint8_t> record;
  ASSERT_TRUE(Seek(cursor, "n3", record));
  EXPECT_EQ(RaisedCode([&] { cursor->DeleteRecord(record.data(), true); }), NORVIK_RECLOCKFAILED);
  ASSERT_EQ(cursor->GetCurrentRecord(record.data(), true), 0);
  PutInteger(*cursor, record, 2, 444);
  EXPECT_EQ(RaisedCode([&] { cursor->ModifyRecord(record.data(), true, true); }),
            NORVIK_RECLOCKFAILED);
  cursor->CancelRecord();
  holder.Send(0);
  ASSERT_EQ(holder.Receive(), 2);
  EXPECT_EQ(holder.Wait(), 0);
  Insert(cursor, "after", 1);
  ASSERT_TRUE(Seek(cursor, "n3", record));
  EXPECT_EQ(GetInteger(*cursor, record.data(), 2), 333);
  ExpectIndexesSound(cursor, 11);
}

const TConflictCase kConflictCases[] = {
    // The edit's post changed the record: the waiting delete or post finds it changed.
    {"DeleteOfARecordUnderEdit", TBlockedWrite::Delete, NORVIK_KEYORRECDELETED},
    {"OptimisticPostOfARecordUnderEdit", TBlockedWrite::OptimisticPost, NORVIK_KEYORRECDELETED},
    {"InsertIntoALockedSlot", TBlockedWrite::Insert, 0},
};

INSTANTIATE_TEST_SUITE_P(Cases, RecordConflicts, ::testing::ValuesIn(kConflictCases),
                         [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace norvik

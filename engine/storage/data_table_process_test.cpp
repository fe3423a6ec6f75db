// Table objects of two processes on one database: a write is seen through the data stamp (an
// index-only one too), record locks wait and time out with the session's settings and are kept
// by a transaction until it ends, a change is seen through the mapped file heads without a
// read of the headers, and restricted transactions lock their tables in table-ID
// order. A forked child shares its parent's open file descriptions, so nothing is open when a
// test forks: each side opens the lock file and the tables itself.
#include <gtest/gtest.h>

#include "engine/library/os_fault_system.h"
#include "engine/library/os_sync.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/data_table.h"
#include "engine/storage/data_table_testutil.h"
#include "engine/storage/engine_instance.h"
#include "engine/storage/peer_process_testutil.h"
#include "engine/storage/storage_files_testutil.h"

namespace norvik {
namespace {

using testing::RaisedCode;
using testing::ReadRecord;
using testing::TPeerProcess;
using testing::TTableCursor;
using testing::TTestDatabase;
using testing::TTestSession;
using testing::WriteRecord;

class TwoProcesses : public testing::TTestDirectory {
 protected:
  // Tables A and B (table IDs 1 and 2) of ten records each; nothing stays open.
  void SetUp() override {
    TTestDirectory::SetUp();
    {
      TTestSession session;
      TTestDatabase database(Path(), session);
      for (const char* name : {"A", "B"}) {
        auto table = database.Create(name, testing::IntegerTable(2, true));
        for (int32_t n = 1; n <= 10; ++n) WriteRecord(*table, n, n);
        table->CloseTable(true, false);
        table->FExclusive = false;
        table->OpenTable(false, true);  // registers the name in the lock file
        EXPECT_EQ(table->GetTableID(), name[0] == 'A' ? 1 : 2);
      }
    }
    ASSERT_EQ(DataEngine().GetFileCount(false), 0u);
  }

  TTestSession FSession;
  testing::TShortEngineLockWaits FShortWaits;
};

TEST_F(TwoProcesses, AWriteIsSeenThroughTheDataStamp) {
  TPeerProcess peer([&](TPeerProcess& parent) {
    TTestSession session;
    TTestDatabase database(Path(), session);
    auto table = database.Open("A");
    for (int32_t step = parent.Receive(); step > 0; step = parent.Receive()) {
      table->WriteLockTable();
      if (step == 1) WriteRecord(*table, 1, 500);
      if (step == 2) testing::AddPage(*table);
      table->FlushBuffers();
      table->WriteUnlockTable();
      parent.Send(table->GetDataLastUpdateStamp());
    }
  });
  TTestDatabase database(Path(), FSession);
  auto table = database.Open("A");
  TTableCursor cursor(*table);
  EXPECT_EQ(ReadRecord(*table, 1, &cursor), 1);
  table->ReadUnlockTable();
  const int32_t stamp = table->GetDataLastUpdateStamp();

  peer.Send(1);
  EXPECT_EQ(peer.Receive(), stamp + 1);
  // The cached record is what this process read; only a newly taken lock looks at the stamp.
  EXPECT_EQ(ReadRecord(*table, 1), 1);
  EXPECT_TRUE(table->ReadLockTable());
  EXPECT_EQ(table->GetDataLastUpdateStamp(), stamp + 1);
  EXPECT_EQ(ReadRecord(*table, 1, &cursor), 500);
  table->ReadUnlockTable();
  EXPECT_FALSE(table->ReadLockTable());
  table->ReadUnlockTable();

  // Only an index page is written: the data stamp moves all the same.
  peer.Send(2);
  EXPECT_EQ(peer.Receive(), stamp + 2);
  EXPECT_EQ(table->GetPagesUsed(), 0);
  EXPECT_TRUE(table->ReadLockTable());
  EXPECT_EQ(table->GetPagesUsed(), 1);
  table->ReadUnlockTable();
  peer.Send(0);
  EXPECT_EQ(peer.Wait(), 0);
}

TEST_F(TwoProcesses, AChangeIsSeenThroughTheMappedHeadsWithoutAHeaderRead) {
  TPeerProcess peer([&](TPeerProcess& parent) {
    TTestSession session;
    TTestDatabase database(Path(), session);
    auto table = database.Open("A");
    for (int32_t value = parent.Receive(); value > 0; value = parent.Receive()) {
      table->WriteLockTable();
      WriteRecord(*table, 1, value);
      testing::AddPage(*table);
      table->FlushBuffers();
      table->WriteUnlockTable();
      parent.Send(table->GetDataLastUpdateStamp());
    }
  });
  TTestDatabase database(Path(), FSession);
  auto table = database.Open("A");
  TTableCursor cursor(*table);
  EXPECT_EQ(ReadRecord(*table, 1, &cursor), 1);
  table->ReadUnlockTable();
  // Looked at often enough, the data file's head is mapped (the index file's is mapped at the
  // first change) and the headers are copied from there.
  for (int32_t n = 0; n < HEAD_VIEW_ASKS; ++n) {
    table->ReadLockTable();
    table->ReadUnlockTable();
  }
  for (const int32_t value : {500, 600, 700}) {
    peer.Send(value);
    const int32_t stamp = peer.Receive();
    const int32_t pages = table->GetPagesUsed();
    TFaultOSSystem calls;
    TScopedOSSystem use(calls);
    EXPECT_TRUE(table->ReadLockTable());
    EXPECT_EQ(calls.Count(TOSCall::Read), 0);
    EXPECT_EQ(table->GetDataLastUpdateStamp(), stamp);
    // The index header was read again too: it counts the page the other process added.
    EXPECT_EQ(table->GetPagesUsed(), pages + 1);
    EXPECT_EQ(ReadRecord(*table, 1, &cursor), value);
    table->ReadUnlockTable();
  }
  peer.Send(0);
  EXPECT_EQ(peer.Wait(), 0);
}

TEST_F(TwoProcesses, RecordLocksWaitAndAreKeptByTransactions) {
  enum : int32_t { kLock5 = 1, kTryLock7, kUnlock5, kQuit = 0 };
  TPeerProcess peer([&](TPeerProcess& parent) {
    TTestSession session;
    session.FLockRetries = 0;
    TTestDatabase database(Path(), session);
    auto table = database.Open("A");
    for (int32_t command = parent.Receive(); command != kQuit; command = parent.Receive()) {
      int32_t result = 1;
      if (command == kLock5) table->LockRecord(5);
      if (command == kUnlock5) table->UnlockRecord(5);
      if (command == kTryLock7) {
        result = RaisedCode([&] { table->LockRecord(7); });
        if (result == 0) table->UnlockRecord(7);
      }
      table->ReadUnlockTable();
      parent.Send(result);
    }
  });
  const auto other = [&](int32_t command) {
    peer.Send(command);
    return peer.Receive();
  };
  FSession.FLockRetries = 3;
  FSession.FLockWait = 10;
  TTestDatabase database(Path(), FSession);
  auto table = database.Open("A");

  ASSERT_EQ(other(kLock5), 1);
  TFaultOSSystem faults;
  faults.SetInstantSleeps(true);
  {
    TScopedOSSystem use(faults);
    EXPECT_EQ(RaisedCode([&] { table->LockRecord(5); }), NORVIK_RECLOCKFAILED);
  }
  // The whole wait of three retries of 10 ms, in pauses that start short; the read lock was
  // given up for them.
  EXPECT_GE(faults.Count(TOSCall::Sleep), 3);
  EXPECT_EQ(faults.SleptMicroseconds(), 30'000);
  EXPECT_FALSE(table->RecordIsLocked(5));
  table->LockRecord(6);
  table->ReadUnlockTable();
  ASSERT_EQ(other(kUnlock5), 1);
  table->LockRecord(5);
  table->ReadUnlockTable();

  // A lock released inside a transaction is kept from the other process until it ends.
  database.FRestrictedTransaction = true;
  table->StartTransaction();
  table->LockRecord(7);
  table->UnlockRecord(7);
  EXPECT_EQ(other(kTryLock7), NORVIK_RECLOCKFAILED);
  table->RollbackTransaction();
  EXPECT_EQ(other(kTryLock7), 0);
  peer.Send(kQuit);
  EXPECT_EQ(peer.Wait(), 0);
}

TEST_F(TwoProcesses, RestrictedTransactionsLockTheirTablesInTableOrder) {
  TPeerProcess peer([&](TPeerProcess& parent) {
    TTestSession session;
    TTestDatabase database(Path(), session);
    database.FRestrictedTransaction = true;
    auto a = database.Open("A");
    auto b = database.Open("B");
    b->StartTransaction();  // holds B's transaction byte
    parent.Send(1);
    ASSERT_EQ(parent.Receive(), 2);  // the other process starts on {B, A}
    // A is found locked while this process still holds B: the other took A first.
    DataEngine().FTransLockRetries = 0;
    bool sawALocked = false;
    for (int attempt = 0; attempt < 10000 && !sawALocked; ++attempt) {
      if (RaisedCode([&] { a->StartTransaction(); }) == NORVIK_TRANSLOCK) {
        sawALocked = true;
      } else {
        a->RollbackTransaction();
        OSSleep(1);
      }
    }
    b->RollbackTransaction();
    parent.Send(sawALocked ? 1 : 0);
  });
  TTestDatabase database(Path(), FSession);
  database.FRestrictedTransaction = true;
  auto a = database.Open("A");
  auto b = database.Open("B");
  std::vector<TDataTable*> tables{b.get(), a.get()};
  SortInLockOrder(tables);
  EXPECT_EQ(tables, (std::vector<TDataTable*>{a.get(), b.get()}));

  ASSERT_EQ(peer.Receive(), 1);
  DataEngine().FTransLockRetries = 30000;
  DataEngine().FTransLockWaitTime = 1;
  peer.Send(2);
  for (TDataTable* table : tables) table->StartTransaction();  // waits on B
  EXPECT_EQ(peer.Receive(), 1);
  EXPECT_TRUE(a->GetInTransaction() && b->GetInTransaction());
  for (TDataTable* table : tables) table->CommitTransaction(false, true);
  EXPECT_EQ(peer.Wait(), 0);
}

}  // namespace
}  // namespace norvik

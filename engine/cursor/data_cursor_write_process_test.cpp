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
      for (int i = 0; std::chrono::steady_clock::now() < until; ++i) {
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

}  // namespace
}  // namespace norvik

// Filters while another process writes the table. The record walk of an activation gives the
// table read lock back between records; a test system of the OS layer lets the other process
// delete or change records at exactly that moment, so the walk meets the changes every time.
// Nothing of the database is open when a test forks: each process opens it in a session of
// its own.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <set>
#include <stdexcept>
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
using testing::GetText;
using testing::PutInteger;
using testing::TPeerProcess;

constexpr int kRecords = 30;

// Runs Hook once, right after the next lock release of this process, when armed.
class TUnlockHookSystem : public TOSSystem {
 public:
  explicit TUnlockHookSystem(std::function<void()> hook) : FHook(std::move(hook)) {}
  void Arm() { FArmed = true; }
  bool Fired() const { return FFired; }

  int LockControl(int fd, int command, struct flock* lock) override {
    const int result = TOSSystem::LockControl(fd, command, lock);
    if (FArmed && result == 0 && command == F_OFD_SETLK && lock->l_type == F_UNLCK) {
      FArmed = false;
      FFired = true;

      FHook();
    }
    return result;
  }

 private:
  std::function<void()> FHook;
  bool FArmed = false;
  bool FFired = false;
};

class FilterProcesses : public testing::TRecordWriteTest {
 protected:
  void SetUp() override {
    TRecordWriteTest::SetUp();
    MakeItems();
    TDataCursor* cursor = OpenItems(true);
    for (int i = 1; i <= kRecords; ++i) Insert(cursor, "n" + std::to_string(i), i);
    cursor->CloseCursor(false);
    delete cursor;
    DataEngine().CloseDataSession(FSession);
    FSession = DataEngine().StartDataSession();
    FDatabase = nullptr;
    ASSERT_EQ(DataEngine().GetFileCount(false), 0u);
    // The walks give the read lock back after every record, and read at most two records at a
    // time into a cache of eight: the records further on are read (under the read lock, which
    // finds the other process's changes) when the walk reaches them.
    TDataEngine& engine = DataEngine();
    FSaved = {engine.FMaxReadLockCount, engine.FMaxDataBufferCount};
    engine.FMaxReadLockCount = 1000;
    engine.FMaxDataBufferCount = 8;
  }
  void TearDown() override {
    DataEngine().FMaxReadLockCount = static_cast<uint16_t>(FSaved[0]);
    DataEngine().FMaxDataBufferCount = FSaved[1];
    TRecordWriteTest::TearDown();
  }

  TDataCursor* OpenShared(TDataSession* session) {
    TDataDirectory* database = session->OpenDataDirectory("Db", Path(), false, false, false);
    auto* cursor = new TDataCursor(database);
    cursor->SetTableName("Items");
    cursor->OpenCursor();
    return cursor;
  }

  // The peer: on each request, deletes (0) or gives Count 1000 to (1) the record named
  // "n<record>" and answers.
  void PeerBody(TPeerProcess& parent) {
    TDataSession* session = DataEngine().StartDataSession();
    TDataCursor* cursor = OpenShared(session);
    for (int32_t request = parent.Receive(); request >= 0; request = parent.Receive()) {
      const int32_t record = request / 2;
      std::vector<uint8_t> buffer;
      // A delete takes the record's lock itself; an edit takes it when it starts.
      const bool remove = request % 2 == 0;
      if (!Seek(cursor, "n" + std::to_string(record), buffer) ||
          cursor->GetCurrentRecord(buffer.data(), !remove) != 0) {
        throw std::runtime_error("no record");
      }
      if (remove) {
        cursor->DeleteRecord(buffer.data(), true);
      } else {
        PutInteger(*cursor, buffer, 2, 1000);
        cursor->ModifyRecord(buffer.data(), true, true);
      }
      parent.Send(request);
    }
  }

  std::array<int32_t, 2> FSaved{};
};

// The names of the set, walked forward.
std::set<std::string> Names(TDataCursor* cursor) {
  std::set<std::string> names;
  cursor->SetToBegin();
  std::vector<uint8_t> record(cursor->FRecordSize);
  while (cursor->GetNextRecord(record.data()) == 0) {
    names.insert(GetText(*cursor, record.data(), 1));
  }
  return names;
}

TEST_F(FilterProcesses, ARecordWalkMeetsWhatAnotherProcessDeletesOrChangesUnderIt) {
  TPeerProcess peer([&](TPeerProcess& parent) { PeerBody(parent); });
  // Between two records of the walk the other process deletes n20 and gives n12 Count 1000.
  TUnlockHookSystem hook([&] {
    for (const int32_t request : {20 * 2, 12 * 2 + 1}) {
      peer.Send(request);
      if (peer.Receive() != request) throw std::runtime_error("peer failed");
    }
  });
  TScopedOSSystem use(hook);
  TDataCursor* cursor = OpenShared(FSession);

  // Records 1 to 30 are named n1 to n30 with Count 1 to 30; the filter keeps Count < 100 and
  // arms the hook when it has seen record 5.
  std::vector<int32_t> seen;
  TFilter* filter = cursor->AddFilter(
      nullptr, {}, nullptr, [&](TClientObject*, int32_t, const uint8_t* record, int32_t number) {
        seen.push_back(number);
        if (number == 5 && !hook.Fired()) hook.Arm();
        return GetInteger(*cursor, record, 2) < 100;
      });
  cursor->ActivateFilter(filter);
  ASSERT_TRUE(hook.Fired());
  // The walk went on from record 6, saw the changed n12 by its new value and never the
  // deleted n20; nothing was raised.
  std::vector<int32_t> expected;
  for (int32_t number = 1; number <= kRecords; ++number) {
    if (number != 20) expected.push_back(number);
  }
  // (The repositioning afterwards asks about the current record once more.)
  ASSERT_GE(seen.size(), expected.size());
  seen.resize(expected.size());
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(cursor->GetRecordCount(), kRecords - 2);
  const std::set<std::string> names = Names(cursor);
  EXPECT_EQ(names.size(), static_cast<size_t>(kRecords - 2));
  EXPECT_EQ(names.count("n20"), 0u);
  EXPECT_EQ(names.count("n12"), 0u);
  EXPECT_EQ(names.count("n13"), 1u);
  cursor->DropFilter(filter);
  peer.Send(-1);
  EXPECT_EQ(peer.Wait(), 0);
}

}  // namespace
}  // namespace norvik

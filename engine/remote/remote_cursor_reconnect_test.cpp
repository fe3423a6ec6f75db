// A remote cursor whose connection is cut goes on where it stood: the channel connects again
// to the same server session once, which still holds the server's cursor, and the request that
// was under way runs exactly once. A session that the server no longer keeps is not found
// again (11280).

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/library/os_fault_system.h"
#include "engine/library/os_info.h"
#include "engine/library/os_sync.h"
#include "engine/remote/remote_items_testutil.h"

namespace norvik {
namespace {

using testing::RaisedCode;

class RemoteCursorReconnect : public testing::TRemoteItemsTest {
 protected:
  void SetUp() override {
    // Only this thread's transfers are cut; the server's threads call the real system. The
    // fault system stays installed until the server's threads are gone.
    FFaults.LimitToThread(OSGetThreadID());
    FUse = std::make_unique<TScopedOSSystem>(FFaults);
    TRemoteItemsTest::SetUp();
  }
  void TearDown() override {
    TRemoteItemsTest::TearDown();
    FUse.reset();
  }

  // Waits (bounded) until the log holds Count entries with Text.
  bool WaitForCount(const std::string& text, int count) {
    for (int i = 0; i < 500 && CountLog(text) < count; ++i) OSSleep(20);
    return CountLog(text) == count;
  }

  TFaultOSSystem FFaults;
  std::unique_ptr<TScopedOSSystem> FUse;
};

// Where a step leaves a cursor: the record read and its place.
struct TPlace {
  TErrorCode Result = 0;
  int32_t N = 0;
  int32_t RecordNumber = 0;
  friend bool operator==(const TPlace&, const TPlace&) = default;
};

std::ostream& operator<<(std::ostream& out, const TPlace& p) {
  return out << "{result " << p.Result << ", N " << p.N << ", number " << p.RecordNumber << "}";
}

TPlace Step(TDataCursor& cursor, int kind) {
  std::vector<uint8_t> record(cursor.RecordSize());
  TPlace place;
  place.Result = kind == 0   ? cursor.GetNextRecord(record.data())
                 : kind == 1 ? cursor.GetPriorRecord(record.data())
                             : cursor.GetCurrentRecord(record.data(), false);
  place.N = place.Result == NORVIK_NONE ? testing::GetInteger(cursor, record.data(), 1) : -1;
  place.RecordNumber = cursor.GetRecordNumber();
  return place;
}

TEST_F(RemoteCursorReconnect, ACutConnectionIsMadeAgainAndTheCursorKeepsItsPlace) {
  StartWith();
  for (TDataCursor* cursor : {FLocal.get(), FRemote.get()}) cursor->SetIndexName("ByN");
  int reconnects = 0;
  // Each read a request of its own, or blocks of three read ahead: the cut then finds the
  // request that follows two reads from the block, while the server's cursor stands past the
  // block's last record.
  for (const int32_t readAhead : {1, 3}) {
    FRemote->SetRecordsToRead(readAhead);
    // The request's frame lost on its way out (the server never ran it) or its reply lost on
    // the way back (the server ran it and kept the reply): either way the move is made once.
    for (const TOSCall call : {TOSCall::Send, TOSCall::Receive}) {
      // Next, prior or current reads meet the cut; or next reads and then a current read.
      for (int kind = 0; kind < 4; ++kind) {
        SCOPED_TRACE("read-ahead " + std::to_string(readAhead) +
                     (call == TOSCall::Send ? ", send " : ", receive ") + std::to_string(kind));
        const int reading = kind == 3 ? 0 : kind;
        const int32_t number = 10 + 5 * kind;
        FLocal->SetToRecordNumber(number);
        FRemote->SetToRecordNumber(number);
        ASSERT_EQ(Step(*FRemote, 2), Step(*FLocal, 2));
        ASSERT_EQ(Step(*FRemote, reading), Step(*FLocal, reading));
        FFaults.CutAfter(call, 0);
        const int64_t sends = FFaults.Count(TOSCall::Send);
        for (int32_t i = 0; i < readAhead; ++i) {
          // Reads from the block leave the connection alone.
          if (reading != 2 && i > 0) {
            EXPECT_EQ(FFaults.Count(TOSCall::Send), sends);
          }
          const int step = kind == 3 && i == readAhead - 1 ? 2 : reading;
          ASSERT_EQ(Step(*FRemote, step), Step(*FLocal, step)) << "read " << i;
        }
        EXPECT_TRUE(WaitForCount("Re-connection accepted", ++reconnects));
        // The server's cursor stands where the client's does.
        EXPECT_EQ(Step(*FRemote, 2), Step(*FLocal, 2));
        EXPECT_EQ(Step(*FRemote, 0), Step(*FLocal, 0));
        EXPECT_EQ(Step(*FRemote, 1), Step(*FLocal, 1));
      }
    }
  }
  EXPECT_EQ(FRemote->GetRecordCount(), 40);
}

TEST_F(RemoteCursorReconnect, ASessionTheServerNoLongerKeepsIsNotFoundAgain) {
  // Every dead session is swept at the next round, a second on.
  StartWith([](TServerSettings&, TConfigurationData& data) {
    data.DeadSessionInterval = 1;
    data.MaxDeadSessions = 0;
  });
  FRemote->SetIndexName("ByN");
  FRemote->SetToRecordNumber(7);
  ASSERT_EQ(CurrentN(*FRemote), 7);
  FFaults.CutAfter(TOSCall::Send, 0);
  FFaults.FailAfter(TOSCall::Connect, 0, ECONNREFUSED, 1);
  // The cut finds the server unreachable once: the loss is reported.
  EXPECT_EQ(RaisedCode([&] { CurrentN(*FRemote); }), NORVIK_REMOTECONNECT);
  ASSERT_TRUE(WaitForCount("Dead session removed", 1));
  EXPECT_EQ(RaisedCode([&] { CurrentN(*FRemote); }), NORVIK_REMOTECONNECT);
  EXPECT_EQ(CountLog("Re-connection accepted"), 0);
  EXPECT_GE(CountLog("Re-connection rejected, session not found"), 1);
}

}  // namespace
}  // namespace norvik

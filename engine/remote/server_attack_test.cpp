// A real server on 127.0.0.1 against what a hostile client sends: malformed and oversized frames,
// compressed bodies that do not inflate or inflate without end, and handles the client's session
// was never given.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <memory>
#include <random>
#include <set>

#include "engine/cursor/data_cursor.h"
#include "engine/library/request_codes.h"
#include "engine/remote/hostile_frames_testutil.h"
#include "engine/remote/server_testutil.h"
#include "engine/storage/data_directory.h"
#include "engine/storage/remote_request.h"

namespace norvik {
namespace {

using testing::RaisedCode;
using testing::TServerTest;

constexpr int32_t kMaxFrame = 1 << 20;

int64_t PeakKilobytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

class ServerAttack : public TServerTest {};

TEST_F(ServerAttack, HostileFramesCloseTheConnectionOrGet15002) {
  StartServer([](TServerSettings& settings, TConfigurationData&) {
    settings.MaxFrameSize = kMaxFrame;
    settings.FrameMilliseconds = 2000;
  });
  // Bombs at the largest frame and far beyond it.
  const std::vector<THostileFrame> frames =
      HostileFrames({uint64_t{kMaxFrame}, uint64_t{256} << 20});
  ASSERT_EQ(frames.size(), 10u);
  const int64_t peakBefore = PeakKilobytes();
  for (bool afterConnect : {false, true}) {
    for (const THostileFrame& frame : frames) {
      const TFrameOutcome outcome =
          SendHostileFrame("127.0.0.1", Server().GetMainPort(), frame, 10000, afterConnect);
      EXPECT_TRUE(outcome == TFrameOutcome::Closed || outcome == TFrameOutcome::Refused)
          << frame.Name << (afterConnect ? " after a connect" : "") << ": " << OutcomeName(outcome);
    }
  }
  // No frame was inflated past the largest frame: the process's peak grew by far less than
  // the bomb's 256 MB.
  EXPECT_LT(PeakKilobytes() - peakBefore, 64 * 1024);
  // The server goes on serving.
  auto client = Client();
  EXPECT_EQ(RaisedCode([&] {
              TRemoteRequest request(*client, REQUEST_DELALLMEMTABLES);
              request.PackString("pc");
              request.Exchange();
            }),
            0);
}

TEST_F(ServerAttack, HandlesTheSessionWasNotGivenAre11308) {
  Create("Items", testing::Structure({testing::Field("N", TYPE_INT32)}));
  StartServer([&](TServerSettings&, TConfigurationData& data) {
    data.Databases = {testing::TestDatabase(Path())};
  });
  TDataSession* owner = RemoteSession();
  TTcpRequestChannel& ownerChannel = ChannelOf(*owner);
  const auto send = [](TTcpRequestChannel& channel, TRequestCode code, int32_t handle) {
    return RaisedCode([&] {
      TRemoteRequest request(channel, code);
      request.PackInt32(handle);
      request.Exchange();
    });
  };
  TDataDirectory* database = owner->OpenDataDirectory("Db", "", false, false, false);
  auto cursor = std::make_unique<TDataCursor>(database);
  cursor->SetTableName("Items");
  cursor->OpenCursor();
  int32_t statement = 0;
  ASSERT_EQ(RaisedCode([&] {
              TRemoteRequest request(ownerChannel, REQUEST_CREATESTMT);
              request.PackInt32(database->GetRemoteID());
              request.Exchange();
              statement = request.UnpackInt32();
            }),
            0);
  struct TFamily {
    const char* Name;
    TRequestCode Code;  // a request whose first value is a handle of the family
    int32_t Handle;     // the owner's live handle
  };
  const TFamily families[] = {{"database", REQUEST_CLOSEDATADIR, database->GetRemoteID()},
                              {"cursor", REQUEST_SETTOBEGIN, cursor->RemoteID()},
                              {"statement", REQUEST_FREESTMT, statement}};
  const std::set<int32_t> live = {database->GetRemoteID(), cursor->RemoteID(), statement};

  std::mt19937 random(91);
  for (const TFamily& family : families) {
    for (int i = 0; i < 40; ++i) {
      const auto handle = static_cast<int32_t>(random());
      if (live.count(handle) != 0) continue;
      EXPECT_EQ(send(ownerChannel, family.Code, handle), NORVIK_REMOTEINVREQUEST)
          << family.Name << " " << handle;
    }
    for (int32_t handle : {0, -1, 1}) {
      EXPECT_EQ(send(ownerChannel, family.Code, handle), NORVIK_REMOTEINVREQUEST) << family.Name;
    }
  }
  // Another session's live handles.
  auto other = Client();
  for (const TFamily& family : families) {
    EXPECT_EQ(send(*other, family.Code, family.Handle), NORVIK_REMOTEINVREQUEST) << family.Name;
  }
  // Handles of objects the owner freed.
  cursor.reset();
  EXPECT_EQ(send(ownerChannel, REQUEST_FREESTMT, statement), 0);
  owner->CloseDataDirectory(database, false);
  for (const TFamily& family : families) {
    EXPECT_EQ(send(ownerChannel, family.Code, family.Handle), NORVIK_REMOTEINVREQUEST)
        << family.Name;
  }
}

}  // namespace
}  // namespace norvik

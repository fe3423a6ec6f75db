// Keep-alive pings of a remote session's channel against a real server: they find a lost
// connection again, stop with the logout, and report what fails to the error handler.

#include <gtest/gtest.h>

#include <atomic>

#include "engine/library/os_sync.h"
#include "engine/remote/server_testutil.h"

namespace norvik {
namespace {

class RemotePing : public testing::TServerTest {
 protected:
  static bool WaitUntil(const std::function<bool()>& done) {
    for (int i = 0; i < 400; ++i) {
      if (done()) return true;
      OSSleep(10);
    }
    return done();
  }
};

TEST_F(RemotePing, PingsReconnectALostConnectionAndReportWhatFails) {
  StartServer();
  std::atomic<int> errors{0};
  std::atomic<int> progress{0};
  auto channel = Client();
  TRemoteChannelHandlers handlers;
  handlers.Error = [&](const std::exception&) { ++errors; };
  handlers.SendProgress = [&](int64_t, uint8_t) { ++progress; };
  channel->SetHandlers(handlers);
  EXPECT_FALSE(channel->GetPinging());
  channel->SetPing(true, 1);
  EXPECT_TRUE(channel->GetPinging());
  channel->Disconnect();
  // The next ping (one second on) connects again to the same server session.
  EXPECT_TRUE(WaitUntil([&] { return channel->GetConnected(); }));
  EXPECT_TRUE(WaitForLog("Re-connection accepted"));
  EXPECT_EQ(errors, 0);
  EXPECT_EQ(progress, 0);  // pings are not progress

  // With the server gone, the ping's failure reaches the handler.
  StopServer();
  EXPECT_TRUE(WaitUntil([&] { return errors > 0; }));
  channel->SetPing(false, 1);
  EXPECT_FALSE(channel->GetPinging());
}

TEST_F(RemotePing, PingingStartsWithTheLoginAndEndsWithTheLogout) {
  StartServer();
  auto channel = Client("");
  channel->SetPing(true, 60);
  EXPECT_FALSE(channel->GetPinging());  // not before the login
  ASSERT_EQ(channel->Login(testing::kUser, testing::kUserPassword), 0);
  EXPECT_TRUE(channel->GetPinging());
  channel->SetPing(true, 30);  // a new interval: one thread, restarted
  EXPECT_TRUE(channel->GetPinging());
  channel->Logout();
  EXPECT_FALSE(channel->GetPinging());
}

}  // namespace
}  // namespace norvik

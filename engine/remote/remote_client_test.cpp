// A remote session's channel against a real server: keep-alive pings (they find a lost
// connection again, stop with the logout, and report what fails to the error handler) and
// where a login may go.

#include <gtest/gtest.h>

#include <atomic>

#include "engine/library/os_sockets.h"
#include "engine/library/os_sync.h"
#include "engine/remote/server_testutil.h"
#include "engine/remote/socket_stream.h"

namespace norvik {
namespace {

class RemoteClient : public testing::TServerTest {
 protected:
  static bool WaitUntil(const std::function<bool()>& done) {
    for (int i = 0; i < 400; ++i) {
      if (done()) return true;
      OSSleep(10);
    }
    return done();
  }
};

TEST_F(RemoteClient, PingsReconnectALostConnectionAndReportWhatFails) {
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

TEST_F(RemoteClient, PingingStartsWithTheLoginAndEndsWithTheLogout) {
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

TEST_F(RemoteClient, TracingRecordsEachStepAndNoPassword) {
  StartServer();
  std::vector<TDataTraceRecord> trace;
  TRemoteSessionSettings settings = ClientSettings();
  settings.Tracing = true;
  TRemoteChannelHandlers handlers;
  handlers.Trace = [&](const TDataTraceRecord& record) { trace.push_back(record); };
  TTcpRequestChannel channel(settings, handlers);
  channel.Connect();
  ASSERT_EQ(channel.Login(testing::kUser, testing::kUserPassword), 0);
  EXPECT_EQ(channel.Login(testing::kUser, "x"), NORVIK_REMOTEINVREQUEST);  // a second login
  channel.Logout();
  std::vector<std::string> steps;
  for (const TDataTraceRecord& record : trace) {
    std::string step = std::to_string(record.EventType);
    if (record.EventType == teRequest) step += " " + record.RemoteRequestName;
    if (record.EventType == teReply) step += " " + record.RemoteReplyResultName;
    steps.push_back(step);
    EXPECT_EQ(record.RemotePort, settings.Port);
    EXPECT_EQ(record.RemoteAddress, "127.0.0.1");
  }
  EXPECT_EQ(steps, (std::vector<std::string>{"0", "3 REQUEST_CONNECTPARAMS", "4 NORVIK_NONE",
                                             "3 REQUEST_LOGIN", "4 NORVIK_NONE", "3 REQUEST_LOGIN",
                                             "4 NORVIK_REMOTEINVREQUEST", "3 REQUEST_LOGOUT", "2"}))
      << ::testing::PrintToString(steps);
  EXPECT_EQ(trace[5].RemoteUser, testing::kUser);
}

// The TCP connection, as if its peer were another machine.
class TElsewhereStream final : public TSocketStream {
 public:
  explicit TElsewhereStream(std::unique_ptr<TSocketStream> stream) : FStream(std::move(stream)) {}
  int64_t Read(void* buffer, size_t count, int64_t deadline) override {
    return FStream->Read(buffer, count, deadline);
  }
  bool Write(const void* buffer, size_t count, int64_t deadline) override {
    return FStream->Write(buffer, count, deadline);
  }
  void Shutdown() override { FStream->Shutdown(); }
  bool IsEncrypted() const override { return FStream->IsEncrypted(); }
  const std::string& PeerAddress() const override { return FAddress; }

 private:
  std::unique_ptr<TSocketStream> FStream;
  const std::string FAddress = "192.0.2.7";
};

TEST_F(RemoteClient, APlainConnectionToAnotherMachineCarriesNoPassword) {
  StartServer([](TServerSettings& settings, TConfigurationData&) {
    settings.PlainLogins = TPlainLogins::Anywhere;
  });
  const TRemoteSessionSettings settings = ClientSettings();
  auto elsewhere = [&]() -> std::unique_ptr<TSocketStream> {
    return std::make_unique<TElsewhereStream>(
        TTcpStream::Connect(settings.Address, settings.Port, OSDeadlineAfter(5000)));
  };
  TTcpRequestChannel refused(settings);
  refused.SetStreamOpener(elsewhere);
  refused.Connect();
  TErrorCode code = testing::RaisedCode([&] { refused.Login(testing::kUser, "pw"); });
  EXPECT_EQ(code, NORVIK_REMOTEENCRYPTREQ);
  EXPECT_EQ(CountLog("Invalid login"), 0);  // nothing reached the server
  // Unless the channel is told that the network is trusted.
  TTcpRequestChannel allowed(settings, {}, {.PlainLoginsAnywhere = true});
  allowed.SetStreamOpener(elsewhere);
  allowed.Connect();
  EXPECT_EQ(allowed.Login(testing::kUser, testing::kUserPassword), 0);
  allowed.Logout();
}

}  // namespace
}  // namespace norvik

// The server and its clients when the network or the server goes away: a proxy that drops the
// connections (the client connects again once and its cursor goes on where it stood; a session
// the server no longer keeps is not found again), a server restarted under its logged-in
// clients, and what an eavesdropper on an encrypted connection sees of the passwords.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/library/os_sync.h"
#include "engine/library/request_codes.h"
#include "engine/remote/remote_items_testutil.h"
#include "engine/remote/tcp_proxy_testutil.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/engine_instance.h"
#include "engine/storage/remote_request.h"

namespace norvik {
namespace {

using testing::RaisedCode;
using testing::TTcpProxy;

class ServerFaults : public testing::TRemoteItemsTest {
 protected:
  void TearDown() override {
    TRemoteItemsTest::TearDown();
    FProxy.reset();
  }

  // The server, and a proxy in front of it that the clients connect to.
  void StartBehindProxy(const testing::TServerAdjust& adjust = {}, size_t copyLimit = 0) {
    StartServer([&](TServerSettings& settings, TConfigurationData& data) {
      data.Databases = {testing::TestDatabase(Path())};
      if (adjust) adjust(settings, data);
    });
    FProxy = std::make_unique<TTcpProxy>(Server().GetMainPort(), copyLimit);
    FClientPort = FProxy->GetPort();
  }

  bool WaitForCount(const std::string& text, int count) {
    for (int i = 0; i < 500 && CountLog(text) < count; ++i) OSSleep(20);
    return CountLog(text) == count;
  }

  static int32_t NextN(TDataCursor& cursor) {
    std::vector<uint8_t> record(cursor.RecordSize());
    if (cursor.GetNextRecord(record.data()) != NORVIK_NONE) return -1;
    return testing::GetInteger(cursor, record.data(), 1);
  }

  std::unique_ptr<TTcpProxy> FProxy;
};

TEST_F(ServerFaults, ADroppedConnectionIsMadeAgainOnceAndTheCursorKeepsItsPlace) {
  StartBehindProxy();
  FRemote = OpenRemote(*RemoteSession());
  for (TDataCursor* cursor : {FLocal.get(), FRemote.get()}) {
    cursor->SetIndexName("ByN");
    cursor->SetToBegin();
  }
  // Reads one at a time and in blocks: a drop between two reads of a block meets the next
  // request that goes out.
  for (int round = 0; round < 6; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    FRemote->SetRecordsToRead(round % 2 == 0 ? 1 : 4);
    for (int i = 0; i < 3; ++i) ASSERT_EQ(NextN(*FRemote), NextN(*FLocal));
    FProxy->DropConnections();
    ASSERT_EQ(CurrentN(*FRemote), CurrentN(*FLocal));
    for (int i = 0; i < 3; ++i) ASSERT_EQ(NextN(*FRemote), NextN(*FLocal));
  }
  EXPECT_EQ(FProxy->GetDropped(), 6);
  // One new connection for each drop, each one a reconnect the server took.
  EXPECT_EQ(FProxy->GetAccepted(), 7);
  EXPECT_TRUE(WaitForCount("Re-connection accepted", 6));
}

TEST_F(ServerFaults, AfterTheSessionExpiredTheReconnectIsRefused11280AndANewLoginWorks) {
  // Every dead session is swept at the next round, a second on.
  StartBehindProxy([](TServerSettings&, TConfigurationData& data) {
    data.DeadSessionInterval = 1;
    data.MaxDeadSessions = 0;
  });
  TDataSession* session = RemoteSession();
  FRemote = OpenRemote(*session);
  FRemote->SetIndexName("ByN");
  FRemote->SetToRecordNumber(7);
  ASSERT_EQ(CurrentN(*FRemote), 7);
  FProxy->DropConnections();
  ASSERT_TRUE(WaitForLog("Dead session removed"));
  EXPECT_EQ(RaisedCode([&] { CurrentN(*FRemote); }), NORVIK_REMOTECONNECT);
  EXPECT_EQ(CountLog("Re-connection accepted"), 0);
  EXPECT_EQ(CountLog("Re-connection rejected, session not found"), 1);
  // The application logs in again and finds its record.
  FRemote.reset();
  std::unique_ptr<TDataCursor> again = OpenRemote(*RemoteSession());
  again->SetIndexName("ByN");
  again->SetToRecordNumber(7);
  EXPECT_EQ(CurrentN(*again), 7);
}

TEST_F(ServerFaults, ClientsOfARestartedServerAreToldAndLogInAgain) {
  StartBehindProxy();
  const int32_t port = Server().GetMainPort();
  // Twenty logged-in clients; half of them decline the reconnect the way an application's
  // user may, the others try it.
  constexpr int kClients = 20;
  std::vector<std::unique_ptr<TTcpRequestChannel>> clients;
  for (int i = 0; i < kClients; ++i) {
    clients.push_back(Client());
    if (i % 2 == 0) {
      TRemoteChannelHandlers handlers;
      handlers.Reconnect = [](bool& continueReconnect, bool&) { continueReconnect = false; };
      clients.back()->SetHandlers(handlers);
    }
  }
  const auto serverName = [](TTcpRequestChannel& channel) {
    TRemoteRequest request(channel, REQUEST_GETSERVERNAME);
    request.Exchange();
    return request.UnpackString();
  };
  for (auto& client : clients) ASSERT_EQ(serverName(*client), "ZUVADI");
  StopServer();
  // The same port, the same users (a configuration file of its own, made like the first).
  StartServer([&](TServerSettings& settings, TConfigurationData& data) {
    settings.MainPort = port;
    settings.ConfigFileName = Path() + "again.scf";
    data.Databases = {testing::TestDatabase(Path())};
  });
  for (int i = 0; i < kClients; ++i) {
    SCOPED_TRACE("client " + std::to_string(i));
    TTcpRequestChannel& client = *clients[i];
    EXPECT_EQ(RaisedCode([&] { serverName(client); }),
              i % 2 == 0 ? NORVIK_REMOTECOMMLOST : NORVIK_REMOTECONNECT);
    client.Connect();
    ASSERT_EQ(client.Login(testing::kUser, testing::kUserPassword), 0);
    EXPECT_EQ(serverName(client), "ZUVADI");
  }
  EXPECT_EQ(CountLog("Re-connection rejected, session not found"), kClients / 2);
  for (auto& client : clients) client->Logout();
}

// What passes between an encrypted client and the server, copied by the proxy: neither the
// login's password, nor a table's password, nor a password the user changes; and the
// configuration file the server saved holds none of them. The same exchange in plain shows
// that the copy sees them when they are there to see.
TEST_F(ServerFaults, AnEncryptedConnectionCarriesNoPasswordInTheClear) {
  const std::string tablePassword = "table pw 5120";
  const std::string newPassword = "new ann pw 6047";
  TTableStructure structure = testing::Structure({testing::Field("N", TYPE_INT32)});
  structure.NewEncrypted = true;
  structure.NewPassword = tablePassword;
  Create("Secret", structure);
  StartBehindProxy(
      [](TServerSettings& settings, TConfigurationData&) {
        settings.EncryptionPassword = testing::kEncryptionPassword;
      },
      16 * 1024 * 1024);
  const auto contains = [](const std::vector<uint8_t>& bytes, const std::string& text) {
    return std::search(bytes.begin(), bytes.end(), text.begin(), text.end()) != bytes.end();
  };
  for (const bool encrypted : {true, false}) {
    SCOPED_TRACE(encrypted ? "encrypted" : "plain");
    const std::string password = encrypted ? testing::kUserPassword : newPassword;
    const std::string changed = encrypted ? newPassword : testing::kUserPassword;
    const size_t before = FProxy->GetCopy().size();
    TDataSession* session = RemoteSession(testing::kUser, password, encrypted);
    session->AddPassword(tablePassword);
    {
      TDataCursor cursor(session->OpenDataDirectory("Db", "", false, false, false));
      cursor.SetTableName("Secret");
      cursor.OpenCursor();
      EXPECT_EQ(cursor.GetRecordCount(), 0);
    }
    {
      TRemoteRequest request(ChannelOf(*session), REQUEST_MODIFYUSERPASSWORD);
      request.PackString(testing::kUser);
      request.PackString(changed);
      request.PackString(password);
      request.Exchange();
    }
    CloseRemoteSessions();
    const std::vector<uint8_t> all = FProxy->GetCopy();
    const std::vector<uint8_t> copy(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
    EXPECT_GT(copy.size(), 200u);
    for (const std::string& secret : {password, changed, tablePassword}) {
      EXPECT_EQ(contains(copy, secret), !encrypted) << secret;
    }
    EXPECT_FALSE(contains(copy, testing::kEncryptionPassword));
    std::ifstream file(Path() + "server.scf", std::ios::binary);
    const std::vector<uint8_t> saved{std::istreambuf_iterator<char>(file), {}};
    ASSERT_GT(saved.size(), 0u);
    const std::vector<std::string> secrets = {newPassword, testing::kUserPassword,
                                              testing::kAdministratorPassword,
                                              testing::kEncryptionPassword};
    for (const std::string& secret : secrets) EXPECT_FALSE(contains(saved, secret)) << secret;
  }
}

TEST_F(ServerFaults, AStopEndsARequestWaitingForALockAnotherSessionHolds) {
  StartWith();
  // The lock waits are long enough that only giving up can end the client's request soon.
  const uint16_t retries = DataEngine().FTransLockRetries;
  DataEngine().FTransLockRetries = 60000;
  TDataDirectory& local = FLocal->GetDataDirectory();
  local.StartTransaction(false, {"Items"});
  std::thread waiter(
      [&] { RaisedCode([&] { FRemote->GetDataDirectory().StartTransaction(false, {"Items"}); }); });
  OSSleep(300);  // the client's request is on the server, waiting
  std::atomic<bool> stopped{false};
  std::thread stopper([&] {
    StopServer();
    stopped = true;
  });
  for (int i = 0; i < 1000 && !stopped; ++i) OSSleep(10);
  const bool stoppedWhileHeld = stopped;
  // Let a stop that still waits finish, whatever happened.
  local.RollbackTransaction(false);
  stopper.join();
  waiter.join();
  DataEngine().FTransLockRetries = retries;
  EXPECT_TRUE(stoppedWhileHeld) << "the stop waited for the lock to be released";
}

}  // namespace
}  // namespace norvik

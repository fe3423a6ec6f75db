// The remote session: the settings it sends, and the databases and passwords that are the
// server's.
#include "engine/remote/remote_session.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "engine/remote/remote_peers.h"
#include "engine/storage/data_directory.h"
#include "engine/storage/data_session.h"
#include "engine/storage/request_channel_testutil.h"
#include "engine/storage/session_testutil.h"
#include "engine/storage/storage_files_testutil.h"

namespace norvik {
namespace {

using testing::ByteValue;
using testing::Int16Value;
using testing::Int32Value;
using testing::RaisedCode;
using testing::TextValue;
using testing::TScriptedChannel;
using testing::TValue;

class Sessions : public testing::TSessionTest {
 protected:
  // Makes the session remote and logged in through a scripted channel.
  TScriptedChannel& GoRemote() {
    auto channel = std::make_unique<TScriptedChannel>();
    // The channel keeps its address when the session takes ownership, so the reference stays good
    // for the tests.
    TScriptedChannel& result = *channel;
    FSession->SetIsRemote(true);
    FSession->SetRequestChannel(std::move(channel));
    FSession->SetRemotePeers(NewRemotePeers());
    return result;
  }
};

// Settings made while the session is local must reach no channel, yet be part of the first
// parameters sent once it is remote.
TEST_F(Sessions, LocalSettingsSendNothingRemoteOnesSendTheSessionParameters) {
  auto channel = std::make_unique<TScriptedChannel>();
  TScriptedChannel& local = *channel;
  FSession->SetRequestChannel(std::move(channel));
  FSession->SetLockRetries(3);
  FSession->SetLockWait(250);
  EXPECT_TRUE(local.Requests.empty());

  // The session turns remote only while its channel is disconnected, as the end of this test
  // shows, so the local channel is marked so first.
  local.Connected = false;
  TScriptedChannel& remote = GoRemote();
  // One reply is enough, because only the first of the two calls below sends a request.
  remote.Replies.push_back({});
  FSession->SetLockProtocol(LOCK_OPTIMISTIC);
  FSession->SetLockProtocol(LOCK_OPTIMISTIC);  // unchanged: nothing sent
  ASSERT_EQ(remote.Requests.size(), 1u);
  EXPECT_EQ(remote.Requests[0].Code, REQUEST_SESSIONPARAMS);
  // The 3 and the 250 were set while the session was local; the lock protocol, 1, is the only
  // value changed since it became remote.
  EXPECT_EQ(remote.Requests[0].Values,
            (std::vector<TValue>{ByteValue(0), ByteValue(0), ByteValue(3), Int16Value(250),
                                 ByteValue(1), Int16Value(20)}));
  EXPECT_EQ(remote.LockDepth, 0);

  // Connection settings change only while disconnected.
  TRemoteSessionSettings settings = FSession->GetRemoteSettings();
  settings.Host = "db.example";
  // The scripted channel still counts as connected, so both the new host and the switch back to
  // local are refused.
  EXPECT_FALSE(FSession->SetRemoteSettings(settings));
  FSession->SetIsRemote(false);
  EXPECT_TRUE(FSession->GetIsRemote());
  remote.Connected = false;
  EXPECT_TRUE(FSession->SetRemoteSettings(settings));
  EXPECT_EQ(FSession->GetRemoteLocation(), "db.example");
}

TEST_F(Sessions, RemoteDatabasesAndPasswordsAreTheServers) {
  TScriptedChannel& channel = GoRemote();
  // The first version that takes the keep-tables-open flag, hence the second value, 1, expected in
  // the first request below.
  channel.EngineVersion = 41700;
  channel.Replies.push_back({.Values = {Int32Value(77), ByteValue(1)}});
  // The folder given here has no use in a remote session: the directory's own path stays empty.
  TDataDirectory* sales = FSession->OpenDataDirectory("Sales", "ignored", true, false, false);
  EXPECT_EQ(sales->GetRemoteID(), 77);
  EXPECT_TRUE(sales->GetReadOnly());
  EXPECT_TRUE(sales->GetKeepTablesOpen());
  EXPECT_EQ(sales->GetDirectory(), "");
  EXPECT_EQ(sales->GetLocks(), nullptr);
  EXPECT_EQ(sales->GetProperDataDirectoryName(), "Sales");

  // Opened again: the server is asked, the reply's values are not read.
  channel.EngineVersion = 41600;
  // The values differ from the first reply's on purpose: had they been read, the close request
  // below would carry 78 instead of 77.
  channel.Replies.push_back({.Values = {Int32Value(78), ByteValue(0)}});
  // The client finds the open directory despite the blanks and the letter case, while the server
  // is sent the name as typed. At 41600 the flag is left out.
  EXPECT_EQ(FSession->OpenDataDirectory(" sales ", "", false, false, false), sales);
  EXPECT_EQ(sales->GetUseCount(), 2);

  channel.Replies.push_back({});
  FSession->AddPassword("Secret");
  // The password goes to the server and is not kept in the client's own list.
  EXPECT_EQ(FSession->GetPasswordCount(), 0u);

  // The server's failure to close is swallowed; the directory goes anyway.
  FSession->CloseDataDirectory(sales, false);
  // Two openings need two closings. The first only lowers the use count, so this reply is queued
  // for the second, the only one that sends a request.
  channel.Replies.push_back({.ResultCode = NORVIK_REMOTECOMMLOST});
  FSession->CloseDataDirectory(sales, false);
  EXPECT_EQ(FSession->GetDataDirectoryCount(), 0u);

  ASSERT_EQ(channel.Requests.size(), 4u);
  EXPECT_EQ(channel.Requests[0].Code, REQUEST_OPENDATADIR);
  EXPECT_EQ(channel.Requests[0].Values, (std::vector<TValue>{TextValue("Sales"), ByteValue(1)}));
  EXPECT_EQ(channel.Requests[1].Values, (std::vector<TValue>{TextValue(" sales ")}));
  EXPECT_EQ(channel.Requests[2].Code, REQUEST_ADDPASSWORD);
  EXPECT_EQ(channel.Requests[2].Values, (std::vector<TValue>{TextValue("Secret")}));
  EXPECT_EQ(channel.Requests[3].Code, REQUEST_CLOSEDATADIR);
  EXPECT_EQ(channel.Requests[3].Values, (std::vector<TValue>{Int32Value(77)}));
  EXPECT_EQ(channel.LockDepth, 0);

  // A short value from the server is refused, not read past.
  channel.Replies.push_back({.Values = {ByteValue(9), ByteValue(0)}});
  // The ID should be four bytes, but the reply holds one. The error must leave neither a
  // half-opened directory nor a held channel lock behind.
  EXPECT_EQ(RaisedCode([&] { FSession->OpenDataDirectory("New", "", false, false, false); }),
            NORVIK_UNCOMPRESS);
  EXPECT_EQ(FSession->GetDataDirectoryCount(), 0u);
  EXPECT_EQ(channel.LockDepth, 0);
}

}  // namespace
}  // namespace norvik

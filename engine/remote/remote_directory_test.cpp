// The remote directory: backup, restore and backup information are the server's, and its
// progress and log lines reach the directory while the reply is awaited.
#include "engine/remote/remote_directory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/remote/remote_peers.h"
#include "engine/storage/data_directory.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/data_session.h"
#include "engine/storage/engine_instance.h"
#include "engine/storage/request_channel_testutil.h"
#include "engine/storage/session_testutil.h"

namespace norvik {
namespace {

using testing::ByteValue;
using testing::Int16Value;
using testing::Int32Value;
using testing::TextValue;
using testing::TScriptedChannel;
using testing::TValue;

class RemoteDirectories : public testing::TSessionTest {};

// Plays the server with a scripted channel: each queued reply answers the next wait, and Requests
// records what the client sent. Replies must therefore be queued before the call that consumes
// them.
TEST_F(RemoteDirectories, RemoteRestoreAndInformationAreTheServers) {
  TDataSession* remote = DataEngine().StartDataSession();
  auto owned = std::make_unique<TScriptedChannel>();
  // The reference is taken first because the session owns the channel after the move below.
  TScriptedChannel& channel = *owned;
  remote->SetIsRemote(true);
  remote->SetRequestChannel(std::move(owned));
  remote->SetRemotePeers(NewRemotePeers());
  // Answers the opening of the database: ID 5, not read-only. The 5 must come back as the first
  // value of the restore request.
  channel.Replies.push_back({.Values = {Int32Value(5), ByteValue(0)}});
  TDataDirectory* database = remote->OpenDataDirectory("Sales", "", false, false, false);
  std::vector<std::string> log;
  std::vector<std::string> steps;
  database->SetLogCallback(nullptr, [&](TClientObject*, const std::string& line) {
    log.push_back(line);
    return true;
  });
  database->SetSteppedProgressCallback(
      nullptr, [&](TClientObject*, const std::string& step, uint16_t percent) {
        steps.push_back(step + " " + std::to_string(percent));
        return true;
      });

  // The server's progress and log lines arrive while the directory waits for its reply.
  channel.Replies.push_back({.ResultCode = NORVIK_REMOTECALLBACK,
                             .CallbackKind = CALLBACK_LOG,
                             .Values = {TextValue("Restore started")}});
  // 300 does not fit in one byte, so the check below fails if the client reads only the low byte,
  // which would give 44.
  channel.Replies.push_back({.ResultCode = NORVIK_REMOTECALLBACK,
                             .CallbackKind = CALLBACK_STEPPED_PROGRESS,
                             .Values = {TextValue("Orders (data)"), Int16Value(300)}});
  // The reply proper ends the wait; its single byte is the outcome that Restore returns.
  channel.Replies.push_back({.Values = {ByteValue(1)}});
  EXPECT_TRUE(database->Restore("/srv/b.bk", {"Orders", "Lines"}, true, false));
  EXPECT_EQ(log, (std::vector<std::string>{"Restore started"}));
  EXPECT_EQ(steps, (std::vector<std::string>{"Orders (data) 300"}));
  // Only the opening and the restore were sent: the two callbacks got no answer.
  ASSERT_EQ(channel.Requests.size(), 2u);
  EXPECT_EQ(channel.Requests[1].Code, REQUEST_RESTORE);
  // The table list is packed as its count, 2, followed by the names; the last two bytes are the
  // progress and log flags.
  EXPECT_EQ(
      channel.Requests[1].Values,
      (std::vector<TValue>{Int32Value(5), TextValue("/srv/b.bk"), Int32Value(2),
                           TextValue("Orders"), TextValue("Lines"), ByteValue(1), ByteValue(0)}));

  // Builds the eight bytes of the date-time low byte first, whatever the byte order of the
  // machine. The half in 45123.5 is exact in binary, so the date can be compared for equality.
  const double date = 45123.5;
  uint64_t bits;
  std::memcpy(&bits, &date, 8);
  TValue dateValue;
  for (int i = 0; i < 8; ++i) dateValue.push_back(static_cast<uint8_t>(bits >> (8 * i)));
  channel.Replies.push_back({.Values = {ByteValue(1), TextValue("Weekly"), dateValue, Int32Value(1),
                                        TextValue("Orders")}});
  std::string description;
  TDateTime backupDate = 0;
  std::vector<std::string> tables;
  EXPECT_TRUE(database->BackupInfo("/srv/b.bk", description, backupDate, tables));
  EXPECT_EQ(description, "Weekly");
  EXPECT_EQ(backupDate, date);
  EXPECT_EQ(tables, (std::vector<std::string>{"Orders"}));
  EXPECT_EQ(channel.Requests[2].Code, REQUEST_BACKUPINFO);

  // A failure of the server is logged, not raised.
  channel.Replies.push_back({.ResultCode = NORVIK_OSENOENT});
  EXPECT_FALSE(database->Restore("/srv/none.bk", {"Orders"}, false, false));
  // rfind from position 0 gives 0 only if the line starts with this text, so what follows the
  // error number is left open.
  EXPECT_EQ(
      log.back().rfind("Error during restore of database Sales - NORVIK Engine Error # 11010", 0),
      0u);
  // The channel's lock must be released after the failed request as well as after the successful
  // ones.
  EXPECT_EQ(channel.LockDepth, 0);
  DataEngine().CloseDataSession(remote);
}

}  // namespace
}  // namespace norvik

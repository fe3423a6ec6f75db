/*
 * Tests the order of connection events, the delayed connect after loading and the client list,
 * then the memory stream. TTestConnection stands in for a real descendant: it holds the connected
 * flag itself, logs its two operations and can be told to fail.
 */
#include "platform/data/custom_connection.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/data/memory_dataset_testutil.h"
#include "platform/data/stream.h"

namespace norvik {
namespace {

class TTestConnection : public TCustomConnection {
 public:
  using TCustomConnection::TCustomConnection;
  // Close logs through Log if still connected, so the tests declare the log before the connection
  // and it is destroyed later.
  ~TTestConnection() override { Close(); }
  std::vector<std::string>* Log = nullptr;
  bool FailConnect = false;

 protected:
  bool GetConnected() const override { return FConnected; }
  void DoConnect() override {
    Log->push_back("DoConnect");
    // Thrown before FConnected is set, so a failed connect leaves the connection closed.
    if (FailConnect) throw std::runtime_error("no way");
    FConnected = true;
  }
  void DoDisconnect() override {
    Log->push_back("DoDisconnect");
    FConnected = false;
  }

 private:
  bool FConnected = false;
};

TEST(CustomConnectionTest, EventsSurroundConnectAndDisconnect) {
  std::vector<std::string> log;
  TTestConnection connection;
  connection.Log = &log;
  connection.BeforeConnect = [&](TCustomConnection&) { log.push_back("BeforeConnect"); };
  connection.AfterConnect = [&](TCustomConnection&) { log.push_back("AfterConnect"); };
  connection.BeforeDisconnect = [&](TCustomConnection&) { log.push_back("BeforeDisconnect"); };
  connection.AfterDisconnect = [&](TCustomConnection&) { log.push_back("AfterDisconnect"); };
  connection.Open();
  connection.Open();  // already connected: nothing
  connection.Close();
  EXPECT_EQ(log, (std::vector<std::string>{"BeforeConnect", "DoConnect", "AfterConnect",
                                           "BeforeDisconnect", "DoDisconnect", "AfterDisconnect"}));
  log.clear();
  connection.FailConnect = true;
  EXPECT_THROW(connection.Open(), std::runtime_error);
  EXPECT_FALSE(connection.Connected());
  EXPECT_EQ(log, (std::vector<std::string>{"BeforeConnect", "DoConnect"}));
}

TEST(CustomConnectionTest, ConnectsAfterLoadingAndKeepsItsClients) {
  std::vector<std::string> log;
  TTestConnection connection;
  connection.Log = &log;
  connection.BeginLoading();
  connection.SetConnected(true);
  EXPECT_FALSE(connection.Connected());
  // EndLoading leads to Loaded, which acts on the recorded value.
  connection.EndLoading();
  EXPECT_TRUE(connection.Connected());
  TMemoryDataSet client;
  connection.RegisterClient(&client);
  // A second registration adds nothing, so one UnRegisterClient is enough to empty the list.
  connection.RegisterClient(&client);
  EXPECT_EQ(connection.DataSetCount(), 1);
  EXPECT_EQ(connection.DataSets(0), &client);
  connection.UnRegisterClient(&client);
  EXPECT_EQ(connection.DataSetCount(), 0);
}

TEST(StreamTest, MemoryStreamReadsWritesAndSeeks) {
  TMemoryStream stream;
  stream.WriteBuffer("abcdef", 6);
  EXPECT_EQ(stream.GetPosition(), 6);
  // Two back from the end of six bytes is position 4; reading "ef" then leaves the position at 6,
  // where one more byte raises.
  stream.Seek(-2, TSeekOrigin::soEnd);
  char two[2];
  stream.ReadBuffer(two, 2);
  EXPECT_EQ(std::string(two, 2), "ef");
  EXPECT_THROW(stream.ReadBuffer(two, 1), EStreamError);
  stream.SetPosition(8);
  stream.WriteBuffer("z", 1);  // a write past the end fills the gap
  EXPECT_EQ(stream.GetSize(), 9);
  // The write at position 8 makes nine bytes, with positions 6 and 7 filled by zeros.
  EXPECT_EQ(stream.Bytes()[6], 0);
  stream.SetSize(3);
  // Shrinking pulls the position back from 9 to the new end.
  EXPECT_EQ(stream.GetPosition(), 3);
  TMemoryStream copy;
  // A count of 0 copies the whole source, even though its position is at the end.
  copy.CopyFrom(stream, 0);
  EXPECT_EQ(copy.Bytes(), (std::vector<uint8_t>{'a', 'b', 'c'}));
}

}  // namespace
}  // namespace norvik

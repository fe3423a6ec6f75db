/*
 * Checks the record layout against bytes set by hand, the text line against a literal, and the
 * queue with both a quick and a blocked sink. The layout test builds its expectation without the
 * encoder, so a shifted offset cannot cancel out between encoding and decoding. The queue test
 * uses Flush to know when the sink's results may be read.
 */
#include "engine/remote/server_log.h"

#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace norvik {
namespace {

TEST(ServerLog, RecordLayoutByHand) {
  TDataLogRecord record;
  record.DateTime = 45000.25;
  record.Category = lcWarning;
  record.EventType = leInvalidLogin;
  record.Text = std::string(300, 't');  // cut to 255
  record.ServerVersion = 43100;
  record.ClientVersion = 42300;
  record.ClientAddress = std::string(70, '1');  // cut to 60
  record.ClientEncrypted = true;
  record.ClientUser = "ann";
  record.ClientRequest = 1310;
  record.ClientRequestName = "REQUEST_READABSOLUTERECORDBLOCK";  // 31 characters, cut to 30
  record.ClientThread = 0x01020304;
  record.ClientSession = -2;
  const TLogRecordBytes bytes = EncodeLogRecord(record);

  TLogRecordBytes expected{};
  const double when = 45000.25;
  std::memcpy(expected.data(), &when, 8);
  expected[8] = 1;
  expected[9] = 12;
  expected[10] = 255;
  std::memset(expected.data() + 11, 't', 255);
  // Low byte first: 43100 is 0xA85C, so 5C comes before A8.
  expected[266] = 0x5C, expected[267] = 0xA8;  // 43100
  expected[274] = 0x3C, expected[275] = 0xA5;  // 42300
  expected[282] = 60;
  std::memset(expected.data() + 283, '1', 60);
  expected[343] = 1;
  expected[344] = 3;
  std::memcpy(expected.data() + 345, "ann", 3);
  expected[375] = 0x1E, expected[376] = 0x05;  // 1310
  expected[377] = 30;
  std::memcpy(expected.data() + 378, "REQUEST_READABSOLUTERECORDBLOC", 30);
  expected[408] = 4, expected[409] = 3, expected[410] = 2, expected[411] = 1;
  expected[412] = 0xFE, expected[413] = 0xFF, expected[414] = 0xFF, expected[415] = 0xFF;
  EXPECT_EQ(bytes, expected);

  // Decoding returns the shortened texts, as the cut characters were never stored.
  const TDataLogRecord read = DecodeLogRecord(bytes);
  EXPECT_EQ(read.Text.size(), 255u);
  EXPECT_EQ(read.ClientAddress.size(), 60u);
  EXPECT_EQ(read.ClientRequestName, "REQUEST_READABSOLUTERECORDBLOC");
  EXPECT_EQ(read.ClientSession, -2);
  EXPECT_TRUE(read.ClientEncrypted);
}

TEST(ServerLog, OneLineOfText) {
  // The fraction .5 gives noon. ClientEncrypted stays false, so the line has no "encrypted" part.
  TDataLogRecord record{.DateTime = 45000.5,
                        .Category = lcError,
                        .Text = "Invalid login",
                        .ClientAddress = "10.0.0.1",
                        .ClientUser = "ann",
                        .ClientRequestName = "REQUEST_LOGIN",
                        .ClientSession = 0x1234ABCD};
  EXPECT_EQ(FormatLogRecord(record),
            "2023-03-15 12:00:00 [Error] Invalid login (client 10.0.0.1, user ann, request "
            "REQUEST_LOGIN, session 1234ABCD)");
}

TEST(ServerLog, WriterKeepsOrderAndCountsWhatItDrops) {
  std::mutex lock;
  std::vector<std::string> seen;
  {
    TServerLog log([&](const TDataLogRecord& record) {
      std::lock_guard<std::mutex> guard(lock);
      seen.push_back(record.Text);
    });
    for (int i = 0; i < 100; ++i) log.Write({.Text = std::to_string(i)});
    log.Flush();
    // Taken only after Flush: the sink needs this mutex, so holding it earlier would leave Flush
    // waiting forever.
    std::lock_guard<std::mutex> guard(lock);
    ASSERT_EQ(seen.size(), 100u);
    EXPECT_EQ(seen.front(), "0");
    EXPECT_EQ(seen.back(), "99");
  }
  // A sink that cannot keep up: the queue's bound holds, and the loss is said.
  std::mutex gate;
  // Holding the gate stops the writer inside its first sink call.
  gate.lock();
  seen.clear();
  // Declared after the gate and the vector, so it is destroyed first and its thread has ended
  // before they go.
  TServerLog slow(
      [&](const TDataLogRecord& record) {
        std::lock_guard<std::mutex> wait(gate);
        seen.push_back(record.Text);
      },
      4);
  for (int i = 0; i < 50; ++i) slow.Write({.Text = std::to_string(i)});
  // At most one record is with the writer and four are queued, so at least 45 of 50 are dropped.
  // EXPECT rather than ASSERT lets the test go on to open the gate.
  EXPECT_GE(slow.Dropped(), 40u);
  gate.unlock();
  slow.Flush();
  // The flush before has emptied the queue, so this record cannot be dropped, and it must come
  // last because a note precedes its record.
  slow.Write({.Text = "after"});
  slow.Flush();
  EXPECT_NE(std::find_if(seen.begin(), seen.end(),
                         [](const std::string& text) {
                           return text.find("log records were dropped") != std::string::npos;
                         }),
            seen.end());
  EXPECT_EQ(seen.back(), "after");
}

}  // namespace
}  // namespace norvik

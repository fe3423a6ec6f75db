// Helpers of the remote cursor tests: a remote session on a scripted channel with the database
// "Sales" open on the server as database 5, and the replies a server gives about table "T",
// whose headers and definitions are those of a real table made in the test's own directory
// (fields Name, Count and a memo Notes; a non-unique secondary index ByCount on Count).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/cursor/cursor_testutil.h"
#include "engine/storage/request_channel_testutil.h"

namespace norvik::testing {

// The cursor information of a reply, each value as the server sends it.
struct TCursorInfo {
  int32_t SequenceNumber = 1;
  int32_t RecordNumber = 2;
  int32_t RecordCount = 3;
  int32_t RecordsUsed = 4;
  int32_t LastAutoIncID = 6;
  double LastUpdated = 45000.5;
  int32_t TableRecordCount = 3;
  TValue Bookmark = {1, 0x80, 0, 0, 7, 0x80, 0, 0, 9};
  bool BOF = false;
  bool EOF_ = false;
};

TValue DoubleValue(double value);
TValue Concat(std::initializer_list<TValue> values);
// The values of a cursor-information block.
std::vector<TValue> CursorInfoValues(const TCursorInfo& info = {});
// The key size of index ByCount: a has-value byte, the integer and the record-ID suffix.
inline constexpr size_t kByCountKeySize = 9;

class TRemoteCursorTest : public TCursorTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A new cursor on table T of Sales, made on the server as cursor 77; requests cleared.
  std::unique_ptr<TDataCursor> NewRemoteCursor(bool exclusive = false);
  // The static table information of T.
  std::vector<TValue> StaticInfoValues();
  // The reply to an open: static information, cursor information and the index slot (1).
  std::vector<TValue> OpenReplyValues(const TCursorInfo& info = {});
  // NewRemoteCursor, opened on ByCount; requests cleared.
  std::unique_ptr<TDataCursor> OpenRemoteCursor(bool exclusive = false);
  void Reply(std::vector<TValue> values) {
    FChannel->Replies.push_back({.Values = std::move(values)});
  }
  const TRecordedRequest& LastRequest() const { return FChannel->Requests.back(); }

  TDataSession* FRemote = nullptr;
  TScriptedChannel* FChannel = nullptr;
  TDataDirectory* FSales = nullptr;
};

}  // namespace norvik::testing

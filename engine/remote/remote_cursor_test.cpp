// The remote cursor's life: the requests that make, open, refresh, close and free its twin on
// the server, with the exact values sent and the reply values taken into the cursor; malformed
// replies raise engine errors; close and free never fail.
#include <gtest/gtest.h>

#include <functional>

#include "engine/library/native_types.h"
#include "engine/remote/remote_cursor_testutil.h"

namespace norvik::testing {
namespace {

using RemoteCursors = TRemoteCursorTest;

// Follows one cursor from its constructor to its destructor and checks each request right after
// the step that sends it.
TEST_F(RemoteCursors, CreateOpenRefreshCloseAndFreeAreRequestsOfTheServer) {
  // Queued before the constructor runs, because the constructor itself sends the create request
  // and takes its ID from the reply.
  Reply({Int32Value(77)});
  auto cursor = std::make_unique<TDataCursor>(FSales);
  ASSERT_EQ(FChannel->Requests.size(), 2u);  // open database, create cursor
  EXPECT_EQ(LastRequest().Code, REQUEST_CREATECURSOR);
  // 5 is the database ID that the fixture's open reply gave; 77 below is the cursor's own ID,
  // which opens every later request.
  EXPECT_EQ(LastRequest().Values, std::vector<TValue>{Int32Value(5)});
  EXPECT_EQ(cursor->RemoteID(), 77);

  cursor->SetTableName("T");
  cursor->SetReadOnly(true);
  // Uses numbers unlike the defaults of the reply. The record count of 9 also differs from the
  // table's own 3, so the two can't be mixed up unnoticed.
  Reply(OpenReplyValues({.SequenceNumber = 4, .RecordNumber = 8, .RecordCount = 9}));
  cursor->OpenCursor();
  EXPECT_EQ(LastRequest().Code, REQUEST_OPENCURSOR);
  EXPECT_EQ(LastRequest().Values,
            (std::vector<TValue>{Int32Value(77), TextValue("T"), ByteValue(0), ByteValue(1)}));
  EXPECT_TRUE(cursor->IsOpen());
  EXPECT_EQ(cursor->FieldCount(), 3);
  EXPECT_EQ(cursor->FieldDefinitions()[1].FieldName, "Count");
  // The slot comes from the last value of the open reply.
  EXPECT_EQ(cursor->IndexPos(), 1);
  EXPECT_EQ(cursor->GetActiveIndexName(), "ByCount");
  EXPECT_EQ(cursor->GetBookmarkSize(), static_cast<int32_t>(kByCountKeySize));
  EXPECT_EQ(cursor->SequenceNumber(), 4);
  EXPECT_EQ(cursor->CurRecordNumber(), 8);
  // The cursor reports the 9 of its own block, while the table object below holds the table's
  // values from the same block: 3 records, last ID 6 and 4 records used.
  EXPECT_EQ(cursor->ReportedRecordCount(), 9);
  EXPECT_EQ(cursor->DataTable()->GetRecordCount(), 3);
  EXPECT_EQ(cursor->DataTable()->GetLastAutoIncID(), 6);
  EXPECT_EQ(cursor->DataTable()->GetPhysicalRecordsUsed(), 4);

  // The position block: cursor ID, the bookmark of the key's size, BOF, EOF.
  const TValue key = {1, 0x80, 0, 0, 2, 0x80, 0, 0, 5};
  // Overwrites the start of the buffer with a key unlike the one the server sent, so the request
  // must read the buffer as it is now. Only the first nine bytes, the bookmark size, go out.
  std::copy(key.begin(), key.end(), cursor->FBookmarkBuffer.begin());
  // Set by hand so that the request carries a 1 for EOF; the reply clears it again and sets BOF.
  cursor->FEOF = true;
  Reply(CursorInfoValues({.SequenceNumber = 2,
                          .RecordNumber = 1,
                          .RecordCount = 3,
                          .Bookmark = {1, 2, 3},
                          .BOF = true}));
  cursor->Refresh();
  EXPECT_EQ(LastRequest().Code, REQUEST_REFRESH);
  EXPECT_EQ(LastRequest().Values,
            (std::vector<TValue>{Int32Value(77), key, ByteValue(0), ByteValue(1)}));
  EXPECT_EQ(cursor->SequenceNumber(), 2);
  EXPECT_EQ(cursor->CurRecordNumber(), 1);
  EXPECT_TRUE(cursor->IsBOF());
  EXPECT_FALSE(cursor->IsEOF());
  // A bookmark of three bytes is accepted although the key has nine, and its bytes go to the front
  // of the buffer.
  EXPECT_EQ(cursor->BookmarkBuffer()[2], 3);
  EXPECT_EQ(cursor->BookmarkBuffer()[3], 0);

  Reply({});
  cursor->CloseCursor(true);
  EXPECT_EQ(LastRequest().Code, REQUEST_CLOSECURSOR);
  EXPECT_EQ(LastRequest().Values, std::vector<TValue>{Int32Value(77)});
  EXPECT_FALSE(cursor->IsOpen());
  // Closing also drops the table object that the open had added to the database.
  EXPECT_EQ(FSales->GetDataTableCount(), 0u);

  Reply({});
  // The free request is sent by the destructor, so its reply has to be waiting already.
  cursor.reset();
  EXPECT_EQ(LastRequest().Code, REQUEST_FREECURSOR);
  EXPECT_EQ(LastRequest().Values, std::vector<TValue>{Int32Value(77)});
  EXPECT_EQ(FChannel->LockDepth, 0);
}

TEST_F(RemoteCursors, MalformedRepliesRaiseEngineErrorsAndLeaveTheCursorClosed) {
  // Value positions in the open reply: 0-1 read-only flags, 2 data header, 3 password, 4-6
  // fields, 7 index header, 8-10 index definitions, 11 BLOB header, 12-21 cursor information,
  // 22 index slot.
  using TEdit = std::function<void(std::vector<TValue>&)>;
  // Each case spoils one value of a good reply. A count can fail in two ways: 65535 fields are
  // refused by the header check, while 200 pass it and then run out of values, since the reply has
  // only three fields. The index counts 200 and 30 differ in the same way.
  const struct {
    const char* Case;
    TEdit Edit;
    TErrorCode Expected;
  } cases[] = {
      {"empty flag", [](auto& v) { v[0].clear(); }, NORVIK_UNCOMPRESS},
      {"short data header", [](auto& v) { v[2].pop_back(); }, NORVIK_UNCOMPRESS},
      {"wide field definition", [](auto& v) { v[5].push_back(0); }, NORVIK_UNCOMPRESS},
      {"huge field count", [](auto& v) { v[2][47] = 0xFF, v[2][48] = 0xFF; }, NORVIK_HEADERCORRUPT},
      {"field count past the reply", [](auto& v) { v[2][47] = 200; }, NORVIK_UNCOMPRESS},
      {"huge index count", [](auto& v) { v[7][33] = 200; }, NORVIK_HEADERCORRUPT},
      {"index count past the reply", [](auto& v) { v[7][33] = 30; }, NORVIK_UNCOMPRESS},
      {"short sequence number", [](auto& v) { v[12] = Int16Value(1); }, NORVIK_UNCOMPRESS},
      {"negative record count", [](auto& v) { v[14] = Int32Value(-1); }, NORVIK_UNCOMPRESS},
      {"negative records used", [](auto& v) { v[15] = Int32Value(-5); }, NORVIK_HEADERCORRUPT},
      {"more records than used", [](auto& v) { v[18] = Int32Value(99); }, NORVIK_HEADERCORRUPT},
      {"short last update", [](auto& v) { v[17].resize(4); }, NORVIK_UNCOMPRESS},
      {"bookmark past a key", [](auto& v) { v[19].resize(5000); }, NORVIK_UNCOMPRESS},
      {"no such index slot", [](auto& v) { v[22] = ByteValue(40); }, NORVIK_UNCOMPRESS},
      {"missing index slot", [](auto& v) { v.pop_back(); }, NORVIK_UNCOMPRESS},
  };
  for (const auto& c : cases) {
    std::unique_ptr<TDataCursor> cursor = NewRemoteCursor();
    std::vector<TValue> reply = OpenReplyValues();
    // 12 static values, 10 of cursor information and the index slot. The edits go by position, so
    // a change in the layout must stop the test here before they touch the wrong value.
    ASSERT_EQ(reply.size(), 23u);
    c.Edit(reply);
    Reply(reply);
    // A failed open makes the cursor send a close on its own, and that request takes this reply.
    Reply({});  // the close
    EXPECT_EQ(RaisedCode([&] { cursor->OpenCursor(); }), c.Expected) << c.Case;
    EXPECT_FALSE(cursor->IsOpen()) << c.Case;
    EXPECT_EQ(LastRequest().Code, REQUEST_CLOSECURSOR) << c.Case;
    EXPECT_EQ(FSales->GetDataTableCount(), 0u) << c.Case;
    EXPECT_EQ(FChannel->LockDepth, 0) << c.Case;
    Reply({});  // the free
  }
}

TEST_F(RemoteCursors, AMalformedRefreshLeavesThePositionAsItWas) {
  std::unique_ptr<TDataCursor> cursor = OpenRemoteCursor();
  // The changed sequence number comes first in the block and is well formed. It must still be 1
  // afterwards, so the values are taken over only when the whole block has been read.
  std::vector<TValue> reply = CursorInfoValues({.SequenceNumber = 3});
  reply.pop_back();  // no EOF
  Reply(reply);
  EXPECT_EQ(RaisedCode([&] { cursor->Refresh(); }), NORVIK_UNCOMPRESS);
  EXPECT_EQ(cursor->SequenceNumber(), 1);
  // The server's own error.
  FChannel->Replies.push_back({.ResultCode = NORVIK_RECLOCKFAILED});
  EXPECT_EQ(RaisedCode([&] { cursor->Refresh(); }), NORVIK_RECLOCKFAILED);
  EXPECT_EQ(FChannel->LockDepth, 0);
}

TEST_F(RemoteCursors, CloseAndFreeSwallowALostConnection) {
  std::unique_ptr<TDataCursor> cursor = OpenRemoteCursor();
  FChannel->Replies.push_back({.ResultCode = NORVIK_REMOTECOMMLOST});
  // The error in the reply is swallowed and the cursor counts as closed all the same.
  cursor->CloseCursor(true);
  EXPECT_FALSE(cursor->IsOpen());
  // A closed cursor holds no table for the reply's table information.
  Reply(CursorInfoValues({.SequenceNumber = 5}));
  // The refresh of a closed cursor still takes over the cursor's own values, here sequence number
  // 5.
  cursor->Refresh();
  EXPECT_EQ(cursor->SequenceNumber(), 5);
  // No reply at all to the free.
  EXPECT_NO_THROW(cursor.reset());
  EXPECT_EQ(LastRequest().Code, REQUEST_FREECURSOR);
  EXPECT_EQ(FChannel->LockDepth, 0);
}

TEST_F(RemoteCursors, ACursorMadeByItsCallersRequestReadsThatReply) {
  // The second argument keeps the constructor from sending a create request, so the ID stays 0
  // until the caller sets it.
  auto cursor = std::make_unique<TDataCursor>(FSales, true);
  EXPECT_EQ(cursor->RemoteID(), 0);
  EXPECT_EQ(FChannel->Requests.size(), 1u);  // the database's open only
  cursor->FRemoteID = 78;
  cursor->SetTableName("T");
  Reply(OpenReplyValues());
  {
    uint8_t kind = 0;
    // Reads the queued reply into the channel, where the open below finds it. This has to happen
    // first, because that open sends nothing that would fetch a reply.
    FChannel->Receive(kind);  // the caller's request got this reply
  }
  // With true the cursor reads its open values from the reply already received, and the request
  // count stays at one.
  cursor->OpenCursor(true);
  EXPECT_TRUE(cursor->IsOpen());
  EXPECT_EQ(FChannel->Requests.size(), 1u);
  EXPECT_EQ(cursor->GetActiveIndexName(), "ByCount");
}

}  // namespace
}  // namespace norvik::testing

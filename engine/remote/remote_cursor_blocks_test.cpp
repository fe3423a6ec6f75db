// The remote branches of record blocks: what each read and change sends, what it takes from the
// reply, and hostile counts and lengths that must be refused without touching the caller's
// buffers.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "engine/library/native_types.h"
#include "engine/remote/remote_cursor_testutil.h"

namespace norvik::testing {
namespace {

using RemoteBlocks = TRemoteCursorTest;

// Signed, so that it multiplies with row counts and passes to Rows as an int32_t.
constexpr int32_t kBookmarkSize = static_cast<int32_t>(kByCountKeySize);
// SequenceNumber and RecordNumber differ on purpose: a check of the cursor's record number then
// shows which of the two was taken, and 5 also differs from the 1 an opened cursor stands on.
const TCursorInfo kMoved = {.SequenceNumber = 5, .RecordNumber = 8, .RecordCount = 6};

// Joins the parts in order into one flat list; an empty part adds nothing, so a case without extra
// arguments leaves no gap in the expected request.
std::vector<TValue> Values(std::initializer_list<std::vector<TValue>> parts) {
  std::vector<TValue> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// Rows records of the cursor's size (or bookmarks), row n filled with the byte First + n.
TValue Rows(int32_t rows, int32_t size, uint8_t first) {
  // Rows(2, 3, 9) gives 9 9 9 10 10 10, so a row that lands in the wrong place shows in the
  // comparison.
  TValue bytes;
  for (int32_t n = 0; n < rows; ++n) bytes.insert(bytes.end(), size, uint8_t(first + n));
  return bytes;
}

// A block read's reply.
std::vector<TValue> ReadReply(uint16_t result, int32_t read, TValue records, TValue bookmarks) {
  // The values stand in the order the client unpacks them: result, cursor information, row count,
  // records, bookmarks.
  return Values({{Int16Value(result)},
                 CursorInfoValues(kMoved),
                 {Int32Value(read), std::move(records), std::move(bookmarks)}});
}

TEST_F(RemoteBlocks, ReadsSendTheirArgumentsAndFillTheRowsRead) {
  std::unique_ptr<TDataCursor> cursor = OpenRemoteCursor();
  TRemoteCursorPeer& peer = cursor->Remote();
  const int32_t size = cursor->RecordSize();
  const TValue bookmark = TCursorInfo{}.Bookmark;
  using TRead = std::function<TErrorCode(int32_t&, uint8_t*, uint8_t*)>;
  const struct {
    TRequestCode Code;
    // Gives the six reads one signature; the lambdas supply the extra arguments of the absolute
    // and bookmark reads themselves.
    TRead Read;
    // What the request carries between the leading 77 and the number of rows asked.
    std::vector<TValue> Before;
    std::vector<TValue> After;
  } cases[] = {
      {REQUEST_READFIRSTRECORDBLOCK,
       [&](int32_t& n, uint8_t* r, uint8_t* b) { return peer.ReadFirstRecordBlock(n, r, b); },
       {},
       {}},
      {REQUEST_READNEXTRECORDBLOCK,
       [&](int32_t& n, uint8_t* r, uint8_t* b) { return peer.ReadNextRecordBlock(n, r, b); },
       {},
       {}},
      {REQUEST_READPRIORRECORDBLOCK,
       [&](int32_t& n, uint8_t* r, uint8_t* b) { return peer.ReadPriorRecordBlock(n, r, b); },
       {},
       {}},
      {REQUEST_READLASTRECORDBLOCK,
       [&](int32_t& n, uint8_t* r, uint8_t* b) { return peer.ReadLastRecordBlock(n, r, b); },
       {},
       {}},
      {REQUEST_READABSOLUTERECORDBLOCK,
       [&](int32_t& n, uint8_t* r, uint8_t* b) { return peer.ReadAbsoluteRecordBlock(7, n, r, b); },
       {Int32Value(7)},
       {}},
      {REQUEST_READBOOKMARKRECORDBLOCK,
       [&](int32_t& n, uint8_t* r, uint8_t* b) {
         // The index position 2 and the bookmark go out as given, and the flag true as the single
         // byte 1.
         return peer.ReadBookmarkRecordBlock(2, bookmark.data(), true, n, r, b);
       },
       {Int32Value(2), bookmark, ByteValue(1)},
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Code);
    TValue records(4 * size, 0xEE), bookmarks(4 * kBookmarkSize, 0xEE);
    // Two rows read of four asked: the server may send only those, or its whole buffer.
    for (const bool whole : {false, true}) {
      // With whole set, four rows arrive although the count says 2, so the length of the records
      // may exceed the rows read as long as it fits the rows asked.
      Reply(ReadReply(NORVIK_EOF, 2, Rows(whole ? 4 : 2, size, 1),
                      Rows(whole ? 4 : 2, kBookmarkSize, 9)));
      // The count goes in as the rows asked and comes out as the rows read, so it is set again on
      // each pass; a leftover 2 would change the request checked below.
      int32_t n = 4;
      // The end of the file is returned as a result, not raised, and the rows read before it are
      // still delivered.
      EXPECT_EQ(c.Read(n, records.data(), bookmarks.data()), NORVIK_EOF);
      EXPECT_EQ(n, 2);
      EXPECT_EQ(LastRequest().Code, c.Code);
      // For the bookmark read this is 77, 2, the bookmark, 1 and 4.
      EXPECT_EQ(LastRequest().Values, Values({{Int32Value(77)}, c.Before, {Int32Value(4)}}));
      EXPECT_EQ(TValue(records.begin(), records.begin() + 2 * size), Rows(2, size, 1));
      EXPECT_EQ(TValue(bookmarks.begin(), bookmarks.begin() + 2 * kBookmarkSize),
                Rows(2, kBookmarkSize, 9));
      EXPECT_EQ(cursor->GetRecordNumber(), kMoved.SequenceNumber);
      // Sets the cursor back with default information, so that the next pass does not start where
      // kMoved left this one.
      Reply(CursorInfoValues());
      cursor->SetToBegin();
    }
  }
  EXPECT_EQ(FChannel->LockDepth, 0);
}

TEST_F(RemoteBlocks, HostileCountsAndLengthsAreRefusedAndLeaveTheBuffers) {
  std::unique_ptr<TDataCursor> cursor = OpenRemoteCursor();
  TRemoteCursorPeer& peer = cursor->Remote();
  const int32_t size = cursor->RecordSize();
  // Each case is answered to a read of two rows and breaks one rule: 3 or -1 rows counted, one
  // record for two rows, three records for a two-row buffer, or a result the client does not
  // accept even with no rows.
  const struct {
    const char* Name;
    std::vector<TValue> Reply;
  } cases[] = {
      {"more rows than asked", ReadReply(0, 3, Rows(3, size, 1), Rows(3, kBookmarkSize, 1))},
      {"negative rows", ReadReply(0, -1, {}, {})},
      {"records short of the rows", ReadReply(0, 2, Rows(1, size, 1), Rows(2, kBookmarkSize, 1))},
      {"records beyond the buffer", ReadReply(0, 2, Rows(3, size, 1), Rows(2, kBookmarkSize, 1))},
      {"unknown result", ReadReply(8708, 0, {}, {})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // Exactly two rows long and filled with a byte that the replies' rows do not use, so any write
    // shows when the whole buffers are compared.
    TValue records(2 * size, 0xEE), bookmarks(2 * kBookmarkSize, 0xEE);
    Reply(c.Reply);
    int32_t n = 2;
    try {
      peer.ReadNextRecordBlock(n, records.data(), bookmarks.data());
      // Reached only if the read accepted the reply.
      ADD_FAILURE();
    } catch (const ENORVIKEngineError& e) {
      EXPECT_EQ(e.ErrorCode(), NORVIK_UNCOMPRESS);
    }
    EXPECT_EQ(n, 2);
    EXPECT_EQ(records, TValue(2 * size, 0xEE));
    EXPECT_EQ(bookmarks, TValue(2 * kBookmarkSize, 0xEE));
    // The cursor information precedes the bad count or length in the reply, yet the cursor has not
    // moved to 5: nothing is taken over until the whole reply has passed.
    EXPECT_EQ(cursor->GetRecordNumber(), 1);
  }
  // Counts that no value can carry are refused before anything is sent.
  const size_t sent = FChannel->Requests.size();
  int32_t huge = 0x7FFFFFFF;
  // This many rows times the record size is beyond an int32_t. The null buffers are never reached.
  EXPECT_ANY_THROW(peer.ReadNextRecordBlock(huge, nullptr, nullptr));
  int32_t deleted = 0;
  EXPECT_ANY_THROW(peer.DeleteRecordBlock(-1, deleted, nullptr, nullptr));
  EXPECT_EQ(FChannel->Requests.size(), sent);
  EXPECT_EQ(FChannel->LockDepth, 0);

  // A deleted count beyond the rows sent.
  TValue records = Rows(2, size, 1), bookmarks = Rows(2, kBookmarkSize, 1);
  // The records have the right length for two rows, so only the count of 3 can cause the refusal.
  Reply(Values({CursorInfoValues(kMoved), {Int32Value(3), records}}));
  EXPECT_ANY_THROW(peer.DeleteRecordBlock(2, deleted, records.data(), bookmarks.data()));
  EXPECT_EQ(deleted, 0);
}

TEST_F(RemoteBlocks, RefreshAndDeleteSendTheRowsAndTakeTheirOutcomes) {
  std::unique_ptr<TDataCursor> cursor = OpenRemoteCursor();
  TRemoteCursorPeer& peer = cursor->Remote();
  const int32_t size = cursor->RecordSize();
  TValue records = Rows(3, size, 1), bookmarks = Rows(3, kBookmarkSize, 4);
  // Copies, because the refresh overwrites both buffers in place and the request must be compared
  // with what they held before.
  const TValue sentRecords = records, sentBookmarks = bookmarks;

  Reply(Values({CursorInfoValues(kMoved), {Rows(3, size, 7), Rows(3, kBookmarkSize, 7)}}));
  peer.RefreshRecordBlock(3, records.data(), bookmarks.data());
  EXPECT_EQ(LastRequest().Code, REQUEST_REFRESHRECORDBLOCK);
  EXPECT_EQ(LastRequest().Values,
            (std::vector<TValue>{Int32Value(77), Int32Value(3), sentRecords, sentBookmarks}));
  EXPECT_EQ(records, Rows(3, size, 7));
  EXPECT_EQ(bookmarks, Rows(3, kBookmarkSize, 7));

  int32_t deleted = 0;
  // The reply to a delete brings back the records but no bookmarks; two of the three rows count as
  // deleted.
  Reply(Values({CursorInfoValues(kMoved), {Int32Value(2), Rows(3, size, 2)}}));
  peer.DeleteRecordBlock(3, deleted, records.data(), bookmarks.data());
  EXPECT_EQ(LastRequest().Code, REQUEST_DELETERECORDBLOCK);
  // The delete sends what the buffers hold now, the rows filled from 7 on by the refresh, not the
  // original ones.
  EXPECT_EQ(LastRequest().Values,
            (std::vector<TValue>{Int32Value(77), Int32Value(3), Rows(3, size, 7),
                                 Rows(3, kBookmarkSize, 7)}));
  EXPECT_EQ(deleted, 2);
  EXPECT_EQ(records, Rows(3, size, 2));
}

TEST_F(RemoteBlocks, AddAndUpdateSendEachFieldAndNameBlobsByIndex) {
  std::unique_ptr<TDataCursor> cursor = OpenRemoteCursor();
  TRemoteCursorPeer& peer = cursor->Remote();
  const int32_t size = cursor->RecordSize();
  // The values of Name, Count and the BLOB Notes, in field order.
  const std::vector<TFieldDefinition>& fields = cursor->FieldDefinitions();
  // Stops the test here, since the code below indexes the fields.
  ASSERT_EQ(fields.size(), 3u);
  ASSERT_EQ(fields[2].DataType, TYPE_BLOB);
  // Each plain field takes one has-value byte followed by DataSize bytes.
  TValue name(1 + fields[0].DataSize, 'a'), count(1 + fields[1].DataSize, 0);
  name[0] = count[0] = 1;
  const std::string first = "first", second = "second notes";
  // The table points into the two strings, which must outlive the calls.
  const TRecordBlockBlobs blobs = {
      {reinterpret_cast<const uint8_t*>(first.data()), first.size()},
      {reinterpret_cast<const uint8_t*>(second.data()), second.size()}};
  // A BLOB's entry is a has-value byte, its length and its index in the table of BLOBs.
  const auto blobEntry = [](uint8_t hasValue, int32_t length, uint32_t index) {
    TValue entry = Concat({ByteValue(hasValue), Int32Value(length), Int32Value(int32_t(index))});
    return entry;
  };
  // Notes names the second BLOB, index 1, whose text is 12 bytes long.
  TValue params = Concat({name, count, blobEntry(1, 12, 1)});

  TValue record(size, 3), bookmark(kBookmarkSize, 4);
  const auto reply = [&](int32_t changed) {
    Reply(Values({CursorInfoValues(kMoved),
                  {Int32Value(changed), TValue(size, 5), TValue(kBookmarkSize, 6)}}));
  };
  // The index 1 goes out as 0, and the BLOB's bytes follow as the last value. The unused first
  // BLOB is not sent.
  const std::vector<TValue> sent = {Int32Value(77),
                                    record,
                                    bookmark,
                                    name,
                                    count,
                                    blobEntry(1, 12, 0),
                                    TValue(second.begin(), second.end())};
  for (const TRequestCode code : {REQUEST_ADDRECORDBLOCK, REQUEST_UPDATERECORDBLOCK}) {
    SCOPED_TRACE(code);
    // The call replaces both buffers with the reply's 5s and 6s, so the second pass needs them
    // filled again to match the values in sent.
    record.assign(size, 3);
    bookmark.assign(kBookmarkSize, 4);
    reply(1);
    int32_t changed = 0;
    if (code == REQUEST_ADDRECORDBLOCK) {
      peer.AddRecordBlock(changed, params.data(), blobs, record.data(), bookmark.data());
    } else {
      peer.UpdateRecordBlock(changed, params.data(), blobs, record.data(), bookmark.data());
    }
    EXPECT_EQ(LastRequest().Code, code);
    EXPECT_EQ(LastRequest().Values, sent);
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(record, TValue(size, 5));
    EXPECT_EQ(bookmark, TValue(kBookmarkSize, 6));
  }

  // A null BLOB sends no bytes; a BLOB index or length that does not match its table is
  // refused before anything is sent.
  params = Concat({name, count, blobEntry(0, 99, 7)});
  reply(0);
  // Starts at 1, so that the 0 checked below must come from the reply.
  int32_t changed = 1;
  peer.AddRecordBlock(changed, params.data(), blobs, record.data(), bookmark.data());
  // Without a value the length 99 and index 7 are ignored, though 7 is outside the table, and
  // zeros are sent instead.
  EXPECT_EQ(LastRequest().Values[5], blobEntry(0, 0, 0));
  // The BLOB's value keeps its place in the request but is empty.
  EXPECT_EQ(LastRequest().Values[6], TValue{});
  EXPECT_EQ(changed, 0);
  const size_t requests = FChannel->Requests.size();
  // As the local call refuses them.
  for (const TValue& entry : {blobEntry(1, 5, 2), blobEntry(1, 4, 0)}) {
    // Index 2 is past the table of two; length 4 differs from the 5 bytes of the BLOB at index 0.
    params = Concat({name, count, entry});
    try {
      peer.AddRecordBlock(changed, params.data(), blobs, record.data(), bookmark.data());
      ADD_FAILURE();
    } catch (const ENORVIKEngineError& e) {
      EXPECT_EQ(e.ErrorCode(), NORVIK_UNCOMPRESS);
    }
  }
  EXPECT_EQ(FChannel->Requests.size(), requests);
  EXPECT_EQ(FChannel->LockDepth, 0);
}

}  // namespace
}  // namespace norvik::testing

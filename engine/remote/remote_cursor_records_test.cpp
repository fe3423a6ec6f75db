// The remote branches of record reads and writes, bookmarks, locks, buffers and table
// information: what each sends, what it takes from the reply, the read-ahead of next and prior
// reads, and replies that must be refused.
#include <gtest/gtest.h>

#include <functional>

#include "engine/expr/exp_parser.h"
#include "engine/remote/remote_cursor.h"
#include "engine/remote/remote_cursor_testutil.h"
#include "engine/storage/data_header.h"
#include "engine/storage/data_session.h"

namespace norvik::testing {
namespace {

using RemoteRecords = TRemoteCursorTest;

// The sequence number (5) and the record number (8) differ on purpose: GetRecordNumber reports the
// first, while the lock bookkeeping goes by the second, so a mix-up of the two shows.
const TCursorInfo kMoved = {.SequenceNumber = 5,
                            .RecordNumber = 8,
                            .RecordCount = 6,
                            .Bookmark = {1, 0x80, 0, 0, 9, 0x80, 0, 0, 8}};

// Joins the parts in the order given, since a request or reply is compared and unpacked value by
// value in wire order.
std::vector<TValue> Values(std::initializer_list<std::vector<TValue>> parts) {
  std::vector<TValue> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// The position block of a cursor that stands where the default cursor information puts it.
std::vector<TValue> Position(const TCursorInfo& info = {}) {
  // 77 is the cursor ID that goes first in a position block; a test passes the information of the
  // last reply to get the position that the next request must carry.
  return {Int32Value(77), info.Bookmark, ByteValue(info.BOF), ByteValue(info.EOF_)};
}

// One entry of a next or prior read: result, cursor information, record.
std::vector<TValue> Entry(uint16_t result, const TCursorInfo& info, const TValue& record) {
  // The order is the one in which ReadAhead unpacks an entry. The replies to a current or clone
  // read start the same way, so they are built here too.
  return Values({{Int16Value(result)}, CursorInfoValues(info), {record}});
}

// The cast is to a reference, so a cursor whose remote side is of another type throws
// std::bad_cast instead of yielding null.
TRemoteCursor& Peer(TDataCursor& cursor) {
  return dynamic_cast<TRemoteCursor&>(cursor.Remote());
}

// Table-driven: each row makes one call against a prepared reply, then compares the request code,
// the values sent and the cursor's resulting place.
TEST_F(RemoteRecords, EachCallSendsItsLayoutAndTakesTheReply) {
  std::unique_ptr<TDataCursor> cursor = OpenRemoteCursor();
  // Two different fills tell the bytes sent (0x11) from the bytes received (0x22).
  const TValue record(cursor->RecordSize(), 0x11);
  const TValue stored(cursor->RecordSize(), 0x22);
  TValue buffer = record;
  TValue bookmark = kMoved.Bookmark;
  const struct {
    const char* Name;
    std::function<void()> Call;
    TRequestCode Code;
    std::vector<TValue> Sent;
    std::vector<TValue> Reply;
    // True where the reply carries cursor information that the cursor must take; a row with false
    // must leave the record number alone.
    bool Moves;
  } cases[] = {
      {"current record",
       [&] {
         EXPECT_EQ(cursor->GetCurrentRecord(buffer.data(), false), NORVIK_NONE);
         // The buffer went out as 0x11 bytes and comes back as 0x22: TakeRecord copies the reply's
         // record to the caller when the result is NORVIK_NONE.
         EXPECT_EQ(buffer, stored);
       },
       REQUEST_GETCURRECORD, Values({Position(), {record, ByteValue(0)}}),
       Entry(NORVIK_NONE, kMoved, stored), true},
      {"clone", [&] { EXPECT_EQ(cursor->CloneCurrentRecord(buffer.data()), NORVIK_NONE); },
       REQUEST_CLONECURRECORD, Position(), Entry(NORVIK_NONE, kMoved, stored), true},
      {"append", [&] { cursor->AppendRecord(buffer.data(), true); }, REQUEST_APPENDRECORD,
       Values({Position(), {record, ByteValue(1), Int32Value(0)}}), CursorInfoValues(kMoved), true},
      {"modify", [&] { cursor->ModifyRecord(buffer.data(), true, false); }, REQUEST_MODIFYRECORD,
       Values({Position(), {record, ByteValue(1), ByteValue(0), Int32Value(0)}}),
       CursorInfoValues(kMoved), true},
      {"delete", [&] { cursor->DeleteRecord(buffer.data(), true); }, REQUEST_DELETERECORD,
       Values({Position(), {record, ByteValue(1)}}), CursorInfoValues(kMoved), true},
      {"cancel",
       [&] { cursor->CancelRecord(); },
       REQUEST_CANCELRECORD,
       {Int32Value(77)},
       {},
       false},
      {"bookmark",
       [&] { EXPECT_TRUE(cursor->SetToBookmark(bookmark.data(), false, true)); },
       REQUEST_SETTOBOOKMARK,
       {Int32Value(77), kMoved.Bookmark, ByteValue(0), ByteValue(1)},
       Values({{ByteValue(1)}, CursorInfoValues(kMoved)}),
       true},
      {"flush",
       [&] { cursor->FlushBuffers(true, {.ForceDataHeader = true, .ForceBlobHeader = true}); },
       REQUEST_FLUSHBUFFERS,
       {Int32Value(77), ByteValue(1), ByteValue(0), ByteValue(1), ByteValue(0), ByteValue(1)},
       {},
       false},
      {"flush OS",
       [&] { cursor->FlushOSBuffers(); },
       REQUEST_FLUSHOSBUFFERS,
       {Int32Value(77)},
       {},
       false},
      {"lock semaphore",
       [&] { EXPECT_TRUE(cursor->LockSemaphore(12)); },
       REQUEST_LOCKSEMAPHORE,
       {Int32Value(77), Int32Value(12)},
       {ByteValue(1)},
       false},
      {"unlock semaphore",
       [&] { EXPECT_FALSE(cursor->UnlockSemaphore(12)); },
       REQUEST_UNLOCKSEMAPHORE,
       {Int32Value(77), Int32Value(12)},
       {ByteValue(0)},
       false},
      {"table size",
       [&] { EXPECT_EQ(cursor->GetTableSize(), int64_t{0x1'0000'0002}); },
       REQUEST_TABLESIZE,
       {Int32Value(77)},
       {TValue{2, 0, 0, 0, 1, 0, 0, 0}},
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // The rows share this buffer by reference and a read overwrites it, so without the reset a
    // later row would send 0x22 bytes and miss its expected values.
    buffer = record;
    // Going back to the beginning undoes the move of the row before, so each row can expect the
    // default position block and starts at record number 1.
    Reply(CursorInfoValues());
    cursor->SetToBegin();
    Reply(c.Reply);
    c.Call();
    EXPECT_EQ(LastRequest().Code, c.Code);
    EXPECT_EQ(LastRequest().Values, c.Sent);
    // A row that moves ends at sequence number 5 from kMoved; the others stay at the 1 that
    // SetToBegin left.
    EXPECT_EQ(cursor->GetRecordNumber(), c.Moves ? kMoved.SequenceNumber : 1);
    // The channel's lock must be given back once the call is over, or the depth would grow from
    // row to row.
    EXPECT_EQ(FChannel->LockDepth, 0);
  }
}

TEST_F(RemoteRecords, TableLocksAndEditLocksKeepTheTablesBookkeeping) {
  // Record locks are noted and released in the table only under the pessimistic protocol, which
  // the cursor asks its session for at each call. Under another protocol record 8 would not be
  // marked as locked below.
  FRemote->SetLockProtocol(LOCK_PESSIMISTIC);
  std::unique_ptr<TDataCursor> cursor = OpenRemoteCursor();
  TDataTable& table = *cursor->DataTable();
  TValue buffer(cursor->RecordSize(), 0);

  // The reply to a table lock is cursor information, while the unlock is answered with nothing.
  Reply(CursorInfoValues(kMoved));
  cursor->LockTable();
  EXPECT_EQ(LastRequest().Code, REQUEST_LOCKTABLE);
  EXPECT_TRUE(table.TableIsLocked());
  Reply({});
  cursor->UnlockTable();
  EXPECT_EQ(LastRequest().Code, REQUEST_UNLOCKTABLE);
  EXPECT_FALSE(table.TableIsLocked());

  // An edit started on the server holds record 8 until it is cancelled.
  Reply(Entry(NORVIK_NONE, kMoved, TValue(cursor->RecordSize(), 3)));
  // The cursor information is taken before the lock is noted, so the record marked is 8, the one
  // the reply names, and not the one the cursor stood on when it asked.
  cursor->GetCurrentRecord(buffer.data(), true);
  EXPECT_EQ(LastRequest().Values.back(), ByteValue(1));
  EXPECT_TRUE(table.RecordIsLocked(8));
  Reply({});
  // CancelRecord sends just the cursor ID; it remembers the current record number before the
  // exchange and releases that record in the table after it.
  cursor->CancelRecord();
  EXPECT_FALSE(table.RecordIsLocked(8));

  Reply(Entry(NORVIK_NONE, kMoved, TValue(cursor->RecordSize(), 3)));
  cursor->GetCurrentRecord(buffer.data(), true);
  Reply({});
  // The second edit ends with an explicit unlock instead of a cancel. Its request names the record
  // after the position block, which is now that of kMoved because the read moved the cursor there.
  cursor->UnlockRecord(8);
  EXPECT_EQ(LastRequest().Code, REQUEST_UNLOCKRECORD);
  EXPECT_EQ(LastRequest().Values, Values({Position(kMoved), {Int32Value(8)}}));
  EXPECT_FALSE(table.RecordIsLocked(8));

  // A lock the server refuses is not noted.
  FChannel->Replies.push_back({.ResultCode = NORVIK_LOCKED});
  // The error code in the reply raises before the table is marked, so client and server agree that
  // no lock is held.
  EXPECT_ANY_THROW(cursor->LockTable());
  EXPECT_FALSE(table.TableIsLocked());

  // No request locks a single record of a remote cursor.
  try {
    cursor->LockRecord(8);
    ADD_FAILURE();
  } catch (const ENORVIKEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), NORVIK_REMOTEINVREQUEST);
  }
}

TEST_F(RemoteRecords, NextReadsAreServedFromOneBlockUntilAnotherRequestComes) {
  std::unique_ptr<TDataCursor> cursor = OpenRemoteCursor();
  // The number of entries wanted goes out as the last value of each next or prior request;
  // ReadAhead raises a setting below 1 to 1.
  cursor->SetRecordsToRead(3);
  TValue buffer(cursor->RecordSize(), 0);
  // Entry n carries n as its sequence number, its record number and each byte of its record, so
  // both the buffer and the cursor tell which entry was served.
  const auto entry = [&](int32_t n, uint16_t result = NORVIK_NONE) {
    return Entry(result, {.SequenceNumber = n, .RecordNumber = n},
                 TValue(cursor->RecordSize(), static_cast<uint8_t>(n)));
  };
  const auto requests = [&] { return FChannel->Requests.size(); };

  Reply(Values({entry(1), entry(2), entry(3)}));
  ASSERT_EQ(cursor->GetNextRecord(buffer.data()), NORVIK_NONE);
  EXPECT_EQ(LastRequest().Code, REQUEST_GETNEXTRECORD);
  EXPECT_EQ(LastRequest().Values, Values({Position(), {Int32Value(3)}}));
  // Counted after the first read has fetched the block: the unlock below makes it one more, and
  // the read that needs a new block makes it two more.
  const size_t sent = requests();
  EXPECT_EQ(buffer, TValue(cursor->RecordSize(), 1));
  // An unlock between two reads leaves the block.
  Reply({});
  // The unlock is a request of its own but does not become the last request code, which is what
  // ReadAhead compares before it serves from the block.
  cursor->UnlockRecord(1);
  EXPECT_EQ(Peer(*cursor).GetLastRequestCode(), REQUEST_GETNEXTRECORD);
  ASSERT_EQ(cursor->GetNextRecord(buffer.data()), NORVIK_NONE);
  EXPECT_EQ(buffer, TValue(cursor->RecordSize(), 2));
  EXPECT_EQ(cursor->GetRecordNumber(), 2);
  // Without a buffer the entry is still used up and its cursor information taken, so the cursor
  // moves to 3 although no record is handed out.
  ASSERT_EQ(cursor->GetNextRecord(nullptr), NORVIK_NONE);
  EXPECT_EQ(cursor->GetRecordNumber(), 3);
  EXPECT_EQ(requests(), sent + 1);
  EXPECT_EQ(Peer(*cursor).RemainingLocalReplySize(), 0);

  // Used up: a new block, which ends at the end of the set.
  Reply(Values({entry(4), entry(0, NORVIK_EOF)}));
  ASSERT_EQ(cursor->GetNextRecord(buffer.data()), NORVIK_NONE);
  EXPECT_EQ(requests(), sent + 2);
  // The end of the set is an entry like the others and comes from the block. TakeRecord clears the
  // caller's buffer for it, so no bytes of record 4 remain.
  EXPECT_EQ(cursor->GetNextRecord(buffer.data()), NORVIK_EOF);
  EXPECT_EQ(buffer, TValue(cursor->RecordSize(), 0));

  // Turning back, or a move to a bookmark, asks again although entries are left.
  Reply(Values({entry(3), entry(2)}));
  ASSERT_EQ(cursor->GetPriorRecord(buffer.data()), NORVIK_NONE);
  EXPECT_EQ(LastRequest().Code, REQUEST_GETPRIORRECORD);
  // The server read ahead past the row shown: before a move that keeps a crack at either end,
  // a refresh with the cursor's position brings the server's cursor back.
  const TCursorInfo shown = {.SequenceNumber = 3, .RecordNumber = 3};
  EXPECT_EQ(cursor->GetRecordNumber(), 3);
  // Two replies are queued because the move sends two requests, and they are used in this order:
  // first the refresh, then the bookmark.
  Reply(CursorInfoValues(shown));
  Reply(Values({{ByteValue(1)}, CursorInfoValues(kMoved)}));
  cursor->SetToBookmark(kMoved.Bookmark.data(), true, false);
  // Guards the index below: with fewer than two requests the unsigned subtraction would wrap
  // around.
  ASSERT_GE(FChannel->Requests.size(), 2u);
  const TRecordedRequest& refresh = FChannel->Requests[FChannel->Requests.size() - 2];
  EXPECT_EQ(refresh.Code, REQUEST_REFRESH);
  // The position sent is that of row 3, which the caller has seen, not that of row 2, which was
  // read ahead but never shown.
  EXPECT_EQ(refresh.Values, Position(shown));
  EXPECT_EQ(LastRequest().Code, REQUEST_SETTOBOOKMARK);
  EXPECT_EQ(Peer(*cursor).RemainingLocalReplySize(), 0);
  Reply(Values({entry(1)}));
  // The entry for row 2 was still unread when the bookmark move came. A prior read now asks again
  // from the position of kMoved instead of serving that stale row.
  ASSERT_EQ(cursor->GetPriorRecord(buffer.data()), NORVIK_NONE);
  EXPECT_EQ(LastRequest().Code, REQUEST_GETPRIORRECORD);
  EXPECT_EQ(LastRequest().Values, Values({Position(kMoved), {Int32Value(3)}}));
}

// Each row reads one entry of a block of three, makes a change, and checks that the two entries
// left are gone and that the next read sends a request.
TEST_F(RemoteRecords, ABlockIsDroppedWhenTheSetChangesOrTheCursorWrites) {
  std::unique_ptr<TDataCursor> cursor = OpenRemoteCursor();
  cursor->SetRecordsToRead(3);
  TValue buffer(cursor->RecordSize(), 0);
  const std::vector<TValue> block =
      Values({Entry(NORVIK_NONE, {}, TValue(cursor->RecordSize(), 1)),
              Entry(NORVIK_NONE, {}, TValue(cursor->RecordSize(), 2)),
              Entry(NORVIK_NONE, {}, TValue(cursor->RecordSize(), 3))});
  TExpressionParser parser(nullptr);
  parser.FErrorCode = NORVIK_INVALIDFILTER;
  // A comparison of two constants names no field; the test needs a filter to send, not one that
  // selects rows.
  parser.SetExpression("5 > 3", 1, 1);
  parser.NextToken();
  TExpTree tree = parser.ParseExpression({pmAllowExtPredicates});
  TFilter filter(cursor.get(), "5 > 3", tree.get(), false, true, false, nullptr, {});
  // The rows run in order on the same cursor: the reply to the added filter gives 501, and the
  // later filter rows pass that number.
  const struct {
    const char* Name;
    std::function<void()> Change;
    std::vector<TValue> Reply;
  } cases[] = {
      {"filter added",
       [&] { cursor->Remote().AddFilter(filter, false, false); },
       {Int32Value(501), ByteValue(olNone)}},
      {"filter activated", [&] { cursor->Remote().ActivateFilter(501); },
       Values({{DoubleValue(0)}, CursorInfoValues()})},
      {"filter deactivated", [&] { cursor->Remote().DeactivateFilter(501); }, CursorInfoValues()},
      {"filter dropped", [&] { cursor->Remote().DropFilter(501); }, CursorInfoValues()},
      {"range reset", [&] { cursor->ResetRange(); }, CursorInfoValues()},
      {"write", [&] { cursor->AppendRecord(buffer.data(), false); }, CursorInfoValues()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    Reply(block);
    ASSERT_EQ(cursor->GetNextRecord(buffer.data()), NORVIK_NONE);
    Reply(c.Reply);
    c.Change();
    EXPECT_EQ(Peer(*cursor).RemainingLocalReplySize(), 0);
    const size_t sent = FChannel->Requests.size();
    Reply(block);
    ASSERT_EQ(cursor->GetNextRecord(buffer.data()), NORVIK_NONE);
    EXPECT_EQ(FChannel->Requests.size(), sent + 1);
    // A fill of 1 is the first entry of the new block; a 2 would mean that the old block was still
    // being served.
    EXPECT_EQ(buffer, TValue(cursor->RecordSize(), 1));
    Reply(CursorInfoValues());
    // Two entries of the new block are left over; this move drops them so that the next row begins
    // with a request.
    cursor->SetToBegin();
  }
}

// A good entry comes before the bad one in the same block, so the failure happens on a read served
// locally, with a known place and buffer to compare against.
TEST_F(RemoteRecords, MalformedRecordRepliesAreRefused) {
  std::unique_ptr<TDataCursor> cursor = OpenRemoteCursor();
  cursor->SetRecordsToRead(2);
  TValue buffer(cursor->RecordSize(), 0x44);
  const TValue record(cursor->RecordSize(), 1);
  const struct {
    const char* Name;
    std::vector<TValue> Reply;
  } cases[] = {
      {"unknown result", Entry(9999, kMoved, record)},
      {"short record", Entry(NORVIK_NONE, kMoved, TValue(3, 1))},
      {"entry cut short", {Int16Value(0), Int32Value(5)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    Reply(Values({Entry(NORVIK_NONE, {}, record), c.Reply}));
    ASSERT_EQ(cursor->GetNextRecord(buffer.data()), NORVIK_NONE);
    const TValue before = buffer;
    try {
      cursor->GetNextRecord(buffer.data());
      ADD_FAILURE();
    } catch (const ENORVIKEngineError& e) {
      EXPECT_EQ(e.ErrorCode(), NORVIK_UNCOMPRESS);
    }
    // ReadAhead unpacks into a record of its own and hands it over only after the whole entry has
    // been read, so a failure leaves the caller's bytes as they were.
    EXPECT_EQ(buffer, before);
    // The cursor stays at 1 from the good entry. The first two bad entries carry kMoved, so taking
    // their information too early would show as 5.
    EXPECT_EQ(cursor->GetRecordNumber(), 1);
    // The bad block is not read from again.
    EXPECT_EQ(Peer(*cursor).RemainingLocalReplySize(), 0);
    Reply(CursorInfoValues());
    cursor->SetToBegin();
  }
}

// The header is asked for by cursor ID and table name, and both the header and the password are
// filled from the reply.
TEST_F(RemoteRecords, AClosedCursorAsksTheServerForTheDataHeader) {
  std::unique_ptr<TDataCursor> cursor = NewRemoteCursor();
  const std::vector<TValue> info = StaticInfoValues();
  // The third value of the static information is T's data header.
  Reply({info[2], TextValue("")});
  TDataHeader header;
  std::string password = "x";
  cursor->GetDataHeader(header, password);
  EXPECT_EQ(LastRequest().Code, REQUEST_GETDATAHEADER);
  EXPECT_EQ(LastRequest().Values, (std::vector<TValue>{Int32Value(77), TextValue("T")}));
  EXPECT_EQ(header.FieldCount, 3);
  EXPECT_EQ(password, "");
  // A header of the wrong length must raise; the test leaves open with which error code.
  Reply({TValue(511, 0), TextValue("")});
  EXPECT_ANY_THROW(cursor->GetDataHeader(header, password));
}

}  // namespace
}  // namespace norvik::testing

// The remote branches of moving, switching the index, finding, locating and ranges: what each
// sends, the cursor state it takes from the reply, and malformed replies that must leave the
// cursor as it was.
#include <gtest/gtest.h>

#include <array>
#include <functional>

#include "engine/remote/remote_cursor_testutil.h"

namespace norvik::testing {
namespace {

using RemoteNavigation = TRemoteCursorTest;

// A key of ByCount: has-value byte, the integer 5 in index form, record ID 2.
const TValue kKey = {1, 0x80, 0, 0, 5, 0x80, 0, 0, 2};
// Meant to differ from the default cursor information, so that taking it can be told from keeping
// the old state. The bookmark is laid out like kKey, with the integer 9 and then record ID 8,
// which agrees with RecordNumber.
const TCursorInfo kMoved = {.SequenceNumber = 5,
                            .RecordNumber = 8,
                            .RecordCount = 6,
                            .Bookmark = {1, 0x80, 0, 0, 9, 0x80, 0, 0, 8},
                            .BOF = true};

// Takes the head by value and returns it extended, so calls can be nested to put a reply together
// from flag, cursor information and record.
std::vector<TValue> WithValues(std::vector<TValue> head, const std::vector<TValue>& tail) {
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

// The position block of a cursor opened with the default cursor information.
std::vector<TValue> Position(size_t bookmarkSize = kByCountKeySize) {
  // Only the first bookmarkSize bytes are used, because the bookmark's length depends on the
  // active order: a whole key by default, 4 bytes in physical order.
  const TValue& bookmark = TCursorInfo{}.Bookmark;
  return {Int32Value(77), TValue(bookmark.begin(), bookmark.begin() + bookmarkSize), ByteValue(0),
          ByteValue(0)};
}

// Compares through the cursor's public getters. Mind the names: GetRecordNumber gives the sequence
// number, while the record's own number comes from GetPhysicalRecordNumber.
void ExpectTaken(const TDataCursor& cursor, const TCursorInfo& info) {
  EXPECT_EQ(cursor.GetRecordNumber(), info.SequenceNumber);
  EXPECT_EQ(cursor.GetPhysicalRecordNumber(), info.RecordNumber);
  EXPECT_EQ(cursor.GetRecordCount(), info.RecordCount);
  // Compares just as many bytes as the expected bookmark has; what lies behind them in the buffer
  // does not count.
  EXPECT_EQ(TValue(cursor.BookmarkBuffer().begin(),
                   cursor.FBookmarkBuffer.begin() + info.Bookmark.size()),
            info.Bookmark);
  EXPECT_EQ(cursor.IsBOF(), info.BOF);
  EXPECT_EQ(cursor.IsEOF(), info.EOF_);
}

// Runs the three plain moves, which send the cursor ID rather than a position block, plus the
// record number where one is given.
TEST_F(RemoteNavigation, MovesSendTheCursorAndTakeTheServersState) {
  std::unique_ptr<TDataCursor> cursor = OpenRemoteCursor();
  ExpectTaken(*cursor, TCursorInfo{});
  const struct {
    std::function<void()> Move;
    TRequestCode Code;
    std::vector<TValue> Sent;
  } cases[] = {
      {[&] { cursor->SetToBegin(); }, REQUEST_SETTOBEGIN, {Int32Value(77)}},
      {[&] { cursor->SetToEnd(); }, REQUEST_SETTOEND, {Int32Value(77)}},
      {[&] { EXPECT_TRUE(cursor->SetToRecordNumber(5)); },
       REQUEST_SETTORECNO,
       {Int32Value(77), Int32Value(5)}},
  };
  for (const auto& c : cases) {
    Reply(CursorInfoValues(kMoved));
    c.Move();
    EXPECT_EQ(LastRequest().Code, c.Code);
    EXPECT_EQ(LastRequest().Values, c.Sent);
    ExpectTaken(*cursor, kMoved);
    // Puts the default state back, so that the next case cannot pass on values left by the one
    // before it.
    Reply(CursorInfoValues());
    cursor->SetToBegin();
  }
  EXPECT_EQ(FChannel->LockDepth, 0);
}

TEST_F(RemoteNavigation, FindAndLocateSendTheirArgumentsAndTakeTheRecord) {
  std::unique_ptr<TDataCursor> cursor = OpenRemoteCursor();
  const TValue record(cursor->RecordSize(), 0x5A);
  std::vector<uint8_t> received(cursor->RecordSize());

  // The order matters: found flag, cursor information, then the record, which is there because the
  // call passes a buffer for it.
  Reply(WithValues({ByteValue(1)}, WithValues(CursorInfoValues(kMoved), {record})));
  EXPECT_TRUE(cursor->Find(true, kKey.data(), 1, true, 3, received.data()));
  EXPECT_EQ(LastRequest().Code, REQUEST_FIND);
  EXPECT_EQ(LastRequest().Values, WithValues(Position(), {kKey, Int32Value(1), ByteValue(1),
                                                          Int16Value(3), ByteValue(1)}));
  EXPECT_EQ(received, record);
  ExpectTaken(*cursor, kMoved);

  // A reply for a search that finds nothing and wants no record. It still carries cursor
  // information, which the cursor must take.
  Reply(WithValues({ByteValue(0)}, CursorInfoValues()));
  const uint16_t fields[] = {2};
  const TValue wanted(cursor->RecordSize(), 0x11);
  EXPECT_FALSE(cursor->Locate(1, fields, wanted.data(), true, 4, nullptr));
  // 128 slots of two bytes make 256. Field number 2 fills the first slot low byte first, as 2 and
  // 0, and the other slots stay zero.
  TValue slots(256, 0);
  slots[0] = 2;
  const TValue& moved = kMoved.Bookmark;
  EXPECT_EQ(LastRequest().Code, REQUEST_LOCATE);
  // The position is the one taken from the Find reply: the bookmark of kMoved, with 1 for its BOF
  // and 0 for its EOF.
  EXPECT_EQ(LastRequest().Values,
            (std::vector<TValue>{Int32Value(77), moved, ByteValue(1), ByteValue(0), Int16Value(1),
                                 slots, wanted, ByteValue(1), Int16Value(4), ByteValue(0)}));
  ExpectTaken(*cursor, TCursorInfo{});

  // Nothing to look for: nothing is sent.
  const size_t sent = FChannel->Requests.size();
  EXPECT_FALSE(cursor->Find(true, nullptr, 0, false, 0, nullptr));
  EXPECT_FALSE(cursor->Locate(1, fields, nullptr, false, 0, nullptr));
  EXPECT_EQ(FChannel->Requests.size(), sent);
  EXPECT_EQ(FChannel->LockDepth, 0);
}

TEST_F(RemoteNavigation, RangesAreSetAndResetOnTheServer) {
  std::unique_ptr<TDataCursor> cursor = OpenRemoteCursor();
  Reply(CursorInfoValues());
  cursor->SetRange(true, kKey.data(), 1, nullptr, 0);
  EXPECT_EQ(LastRequest().Code, REQUEST_SETRANGE);
  // The missing end key travels as an empty value and not as a key of zeros, with its field count
  // of 0 behind it.
  EXPECT_EQ(LastRequest().Values,
            WithValues(Position(), {kKey, Int32Value(1), TValue{}, Int32Value(0)}));
  EXPECT_TRUE(cursor->RangeInEffect());

  Reply(CursorInfoValues(kMoved));
  cursor->ResetRange();
  EXPECT_EQ(LastRequest().Code, REQUEST_RESETRANGE);
  // The reply to SetRange held the default state, so the position sent here is still the default
  // one.
  EXPECT_EQ(LastRequest().Values, Position());
  EXPECT_FALSE(cursor->RangeInEffect());
  ExpectTaken(*cursor, kMoved);
  EXPECT_EQ(FChannel->LockDepth, 0);
}

TEST_F(RemoteNavigation, TheIndexIsChosenLocallyAndSwitchedAfterTheReply) {
  std::unique_ptr<TDataCursor> cursor = NewRemoteCursor();
  std::vector<TValue> open = OpenReplyValues();
  // The last value of the open reply is the index position, so the cursor starts in physical order
  // and the switch below really changes its key size.
  open.back() = ByteValue(PHYSICAL_INDEX_POS);
  Reply(open);
  cursor->OpenCursor();
  // Drops the open request from the record, so that the check for an empty list sees only what
  // SetIndexName sends.
  FChannel->Requests.clear();
  // No index bears the name: nothing is sent.
  EXPECT_EQ(RaisedCode([&] { cursor->SetIndexName("Nowhere"); }), NORVIK_INVALIDINDEXNAME);
  EXPECT_TRUE(FChannel->Requests.empty());

  Reply(CursorInfoValues(kMoved));
  cursor->SetIndexName("bycount");
  EXPECT_EQ(LastRequest().Code, REQUEST_SETINDEXNAME);
  // In physical order the bookmark is the record number.
  EXPECT_EQ(LastRequest().Values, WithValues(Position(4), {TextValue("bycount")}));
  EXPECT_EQ(cursor->IndexPos(), 1);
  EXPECT_EQ(cursor->KeySize(), kByCountKeySize);
  // The bookmark of kMoved is a full key of the new index, not a 4-byte record number. It fits
  // only because the cursor switches its index before it takes the state.
  ExpectTaken(*cursor, kMoved);
  EXPECT_EQ(FChannel->LockDepth, 0);
}

// Feeds each kind of call a reply that is cut short or holds an impossible value. Position, range
// and the caller's buffer must all stay as they were, as replies are read whole before anything is
// stored.
TEST_F(RemoteNavigation, MalformedRepliesLeaveTheCursorAsItWas) {
  std::unique_ptr<TDataCursor> cursor = OpenRemoteCursor();
  Reply(CursorInfoValues());
  // Puts a range in effect first; otherwise the failing ResetRange would have nothing to lose and
  // the range check below would prove nothing.
  cursor->SetRange(true, kKey.data(), 0, kKey.data(), 0);
  std::vector<uint8_t> received(cursor->RecordSize(), 0x33);
  const std::vector<uint8_t> untouched = received;

  std::vector<TValue> truncated = CursorInfoValues(kMoved);
  truncated.pop_back();
  std::vector<TValue> longBookmark = CursorInfoValues(kMoved);
  // 5000 bytes are more than a bookmark may have, so the length must be checked before the bytes
  // are copied.
  longBookmark[7] = TValue(5000, 1);
  std::vector<TValue> negative = CursorInfoValues(kMoved);
  negative[2] = Int32Value(-1);
  // Complete for a call that wants no record, but too short for one that passes a buffer.
  const std::vector<TValue> found = WithValues({ByteValue(1)}, CursorInfoValues(kMoved));
  const struct {
    std::vector<TValue> Reply;
    std::function<void()> Call;
  } cases[] = {
      {truncated, [&] { cursor->SetToBegin(); }},
      {longBookmark, [&] { cursor->SetToEnd(); }},
      {negative, [&] { cursor->SetToRecordNumber(3); }},
      {truncated, [&] { cursor->ResetRange(); }},
      {truncated, [&] { cursor->SetRange(true, kKey.data(), 0, nullptr, 0); }},
      // A found flag that is no flag; a record missing or of another size.
      {WithValues({ByteValue(2)}, CursorInfoValues(kMoved)),
       [&] { cursor->Find(true, kKey.data(), 0, false, 0, received.data()); }},
      {found, [&] { cursor->Find(true, kKey.data(), 0, false, 0, received.data()); }},
      {WithValues(found, {TValue(3, 0x44)}),
       [&] { cursor->Find(true, kKey.data(), 0, false, 0, received.data()); }},
      {WithValues(found, {TValue(received.size() + 1, 0x44)}),
       [&] {
         // The same buffer is search record and destination, so the comparison below also shows
         // that a record one byte too long is not partly copied into it.
         cursor->Locate(1, std::array<uint16_t, 1>{2}.data(), received.data(), false, 0,
                        received.data());
       }},
  };
  for (const auto& c : cases) {
    Reply(c.Reply);
    EXPECT_EQ(RaisedCode(c.Call), NORVIK_UNCOMPRESS);
    ExpectTaken(*cursor, TCursorInfo{});
    // Holds for the failed ResetRange too, because the range is cancelled only after its reply has
    // been read.
    EXPECT_TRUE(cursor->RangeInEffect());
    EXPECT_EQ(received, untouched);
    EXPECT_EQ(FChannel->LockDepth, 0);
  }
  // A server error changes nothing either.
  FChannel->Replies.push_back({.ResultCode = NORVIK_INDEXCORRUPT});
  // The server's code reaches the caller unchanged, unlike the malformed replies above, which all
  // raise NORVIK_UNCOMPRESS.
  EXPECT_EQ(RaisedCode([&] { cursor->SetToEnd(); }), NORVIK_INDEXCORRUPT);
  ExpectTaken(*cursor, TCursorInfo{});
}

}  // namespace
}  // namespace norvik::testing

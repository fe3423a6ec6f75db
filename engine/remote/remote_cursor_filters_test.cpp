// The remote branches of filter handles: what adding, dropping, activating and deactivating a
// filter sends and takes back, the server versions that change it, and the server's questions
// about single records that a callback filter answers.
#include <gtest/gtest.h>

#include "engine/expr/exp_pack.h"
#include "engine/expr/exp_parser.h"
#include "engine/remote/remote_cursor_testutil.h"

namespace norvik::testing {
namespace {

using RemoteFilters = TRemoteCursorTest;

// Parses a filter text into its token tree with a parser that was built without an owner. The
// error code is set before the text so that it is in place when parsing starts, and NextToken
// loads the first token, which ParseExpression expects to find ready. The caller owns the tree and
// hands out only its raw pointer, so it has to keep the tree for as long as that pointer is used.
TExpTree ParseFilterTree(std::string_view text) {
  TExpressionParser parser(nullptr);
  parser.FErrorCode = NORVIK_INVALIDFILTER;
  parser.SetExpression(text, 1, 1);
  parser.NextToken();
  return parser.ParseExpression({pmAllowExtPredicates});
}

// The peer's call that sends Code (drop, activate, deactivate).
void FilterHandle(TDataCursor& cursor, TRequestCode code, int32_t filterRemoteID) {
  TRemoteCursorPeer& peer = cursor.Remote();
  if (code == REQUEST_DROPFILTER) return peer.DropFilter(filterRemoteID);
  if (code == REQUEST_ACTIVATEFILTER) return peer.ActivateFilter(filterRemoteID);
  // Whatever is neither a drop nor an activation ends up here, so a caller must pass one of the
  // three handle codes; another one would be sent as a deactivation.
  peer.DeactivateFilter(filterRemoteID);
}

// Builds a scripted reply that is no final answer but a question about one record: the record's
// bytes, then its number. Queued ahead of an ordinary reply, it makes the client send a callback
// response and go on waiting for the result of its own request.
TScriptedReply FilterQuestion(std::vector<uint8_t> record, int32_t recordNumber) {
  return {.ResultCode = NORVIK_REMOTECALLBACK,
          .CallbackKind = 1,
          .Values = {std::move(record), Int32Value(recordNumber)}};
}

// Calls the peer directly with two hand-made filters, one with an expression and one with a
// callback, and compares the whole value list of each request, so that an added, missing or
// reordered value fails. The server version decides both the form of the tree and the number of
// flags after it.
TEST_F(RemoteFilters, AddingSendsTheTreeOrTheCallbackFlagsByServerVersion) {
  std::unique_ptr<TDataCursor> cursor = NewRemoteCursor();
  TExpTree tree = ParseFilterTree("5 > 3");
  std::vector<uint8_t> packed, older;
  const int32_t size = PackExpressionTokens(tree.get(), packed);
  // The last argument picks the tree form that the 40500 case expects. The returned size is not
  // kept here, so that case takes its length from the vector.
  PackExpressionTokens(tree.get(), older, true);
  // Made while closed: a remote cursor rates nothing itself.
  TFilter expression(cursor.get(), "5 > 3", tree.get(), false, true, false, nullptr, {});
  TFilter callback(cursor.get(), "", nullptr, false, false, true, nullptr,
                   [](TClientObject*, int32_t, const uint8_t*, int32_t) { return true; });

  // Each row gives the server version, the filter, the values that must be sent, the scripted
  // reply and the rating expected afterwards. The 40500 row differs from the first by the older
  // tree and one more zero byte; the 41000 callback row likewise carries one zero byte more than
  // the 43100 row. Callback replies hold only the server's handle and no rating, so olNone is
  // expected there.
  const struct {
    TEngineVersion Version;
    TFilter* Filter;
    std::vector<TValue> Sent;
    std::vector<TValue> Reply;
    TOptimizeLevel Level;
  } cases[] = {
      {43100,
       &expression,
       {Int32Value(77), Int32Value(size), packed, ByteValue(0), ByteValue(1), ByteValue(0)},
       {Int32Value(501), ByteValue(olPartial)},
       olPartial},
      {40500,
       &expression,
       {Int32Value(77), Int32Value(static_cast<int32_t>(older.size())), older, ByteValue(0),
        ByteValue(1), ByteValue(0), ByteValue(0)},
       {Int32Value(501), ByteValue(olFull)},
       olFull},
      {43100, &callback, {Int32Value(77), ByteValue(0), ByteValue(1)}, {Int32Value(502)}, olNone},
      {41000,
       &callback,
       {Int32Value(77), ByteValue(0), ByteValue(0), ByteValue(1)},
       {Int32Value(502)},
       olNone},
  };
  for (const auto& c : cases) {
    // The version has to be set before the call, because the request is laid out for it while it
    // is being packed.
    FChannel->EngineVersion = c.Version;
    Reply(c.Reply);
    cursor->Remote().AddFilter(*c.Filter, c.Filter->FUseExistingBitmaps, c.Filter == &callback);
    EXPECT_EQ(LastRequest().Code,
              c.Filter == &callback ? REQUEST_ADDCALLBACKFILTER : REQUEST_ADDEXPRFILTER);
    EXPECT_EQ(LastRequest().Values, c.Sent) << c.Version;
    // Both expression rows answer 501 and both callback rows 502, so the handle must come from the
    // reply.
    EXPECT_EQ(c.Filter->FRemoteID, c.Filter == &callback ? 502 : 501);
    EXPECT_EQ(c.Filter->FOptimizeLevel, c.Level);
  }
  // A rating that no filter has.
  Reply({Int32Value(503), ByteValue(7)});
  EXPECT_EQ(RaisedCode([&] { cursor->Remote().AddFilter(expression, true, false); }),
            NORVIK_UNCOMPRESS);
  // The refused reply carried 503. The filter still has 501 from the table above, which shows that
  // the rating is checked before the handle is stored.
  EXPECT_EQ(expression.FRemoteID, 501);
  // The channel lock is released on the path that raises as well as on the normal one.
  EXPECT_EQ(FChannel->LockDepth, 0);
}

// Sends the three handle requests through the peer. They share one value list, the position block
// followed by the filter's handle, and differ in the reply: only an activation is answered with an
// execution time ahead of the cursor state.
TEST_F(RemoteFilters, HandleRequestsSendThePositionAndTakeTheCursorState) {
  std::unique_ptr<TDataCursor> cursor = OpenRemoteCursor();
  const std::vector<TValue> state = CursorInfoValues({.SequenceNumber = 2, .RecordCount = 1});
  const std::vector<TValue> sent = {Int32Value(77), TCursorInfo{}.Bookmark, ByteValue(0),
                                    ByteValue(0), Int32Value(501)};
  for (const TRequestCode code :
       {REQUEST_DROPFILTER, REQUEST_ACTIVATEFILTER, REQUEST_DEACTIVATEFILTER}) {
    std::vector<TValue> reply = state;
    // Works on the copy made for this round, so that the time does not end up in the replies to
    // the other two requests.
    if (code == REQUEST_ACTIVATEFILTER) reply.insert(reply.begin(), DoubleValue(0.25));
    Reply(reply);
    // A number that no reply contains. Without it, the 2 taken in the first round would still be
    // there in the later ones and would hide a state that was not taken.
    cursor->FSequenceNumber = 9;
    FilterHandle(*cursor, code, 501);
    EXPECT_EQ(LastRequest().Code, code);
    EXPECT_EQ(LastRequest().Values, sent);
    EXPECT_EQ(cursor->SequenceNumber(), 2);
    EXPECT_EQ(cursor->ReportedRecordCount(), 1);
  }
  // A deactivation ran after the activation, so this also shows that the time stays until another
  // one is reported.
  EXPECT_EQ(cursor->FilterExecutionTime(), 0.25);
  // Older servers report no time; a time that is no time is refused.
  FChannel->EngineVersion = 40500;
  // This reply starts directly with the cursor state. A client that expected a time from version
  // 40500 would take the first value of the state for it and fail.
  Reply(state);
  cursor->Remote().ActivateFilter(0);
  EXPECT_EQ(LastRequest().Values.back(), Int32Value(0));
  FChannel->EngineVersion = 43100;
  std::vector<TValue> negative = state;
  // The cursor state behind the time is valid, so the negative time alone causes the refusal.
  negative.insert(negative.begin(), DoubleValue(-1));
  Reply(negative);
  EXPECT_EQ(RaisedCode([&] { cursor->Remote().ActivateFilter(0); }), NORVIK_UNCOMPRESS);
  EXPECT_EQ(FChannel->LockDepth, 0);
}

// Goes through the cursor's own filter methods instead of the peer, and so checks both sides: what
// the server is sent, and how the local list, the active flags and the counts follow. The steps
// build on one another, as the filters added first are activated, deactivated and dropped later.
TEST_F(RemoteFilters, FilterHandlesOfARemoteCursorGoToTheServer) {
  std::unique_ptr<TDataCursor> cursor = OpenRemoteCursor();
  const TValue position[] = {Int32Value(77), TCursorInfo{}.Bookmark, ByteValue(0), ByteValue(0)};
  // The position stays the same through the whole test, since the scripted states leave bookmark
  // and flags at their defaults; only the filter's handle at the end varies.
  auto positioned = [&](int32_t filterID) {
    return std::vector<TValue>{position[0], position[1], position[2], position[3],
                               Int32Value(filterID)};
  };
  // An expression filter: the server rates it, the client does not.
  Reply({Int32Value(501), ByteValue(olPartial)});
  TFilter* expression = cursor->AddFilter(nullptr, "Name > 'b'", nullptr, nullptr,
                                          {.FreeTokens = true, .CalculateCosts = true});
  ASSERT_EQ(FChannel->Requests.size(), 1u);
  std::vector<uint8_t> tree;
  // The expected bytes are packed from the tokens that the filter itself holds, so the comparison
  // covers exactly the tree that the cursor parsed from the text.
  const int32_t size = PackExpressionTokens(expression->FFilterTokens, tree);
  EXPECT_EQ(LastRequest().Code, REQUEST_ADDEXPRFILTER);
  EXPECT_EQ(LastRequest().Values, (std::vector<TValue>{Int32Value(77), Int32Value(size), tree,
                                                       ByteValue(1), ByteValue(0), ByteValue(1)}));
  EXPECT_EQ(expression->FRemoteID, 501);
  EXPECT_EQ(expression->FOptimizeLevel, olPartial);
  EXPECT_FALSE(expression->FRewritten);
  // A callback filter.
  Reply({Int32Value(502)});
  // With no expression text, the function alone makes this a callback filter. The reply needs just
  // the handle.
  TFilter* callback = cursor->AddFilter(
      nullptr, "", nullptr, [](TClientObject*, int32_t, const uint8_t*, int32_t) { return true; },
      {.UseExisting = true});
  EXPECT_EQ(LastRequest().Code, REQUEST_ADDCALLBACKFILTER);
  EXPECT_EQ(LastRequest().Values,
            (std::vector<TValue>{Int32Value(77), ByteValue(1), ByteValue(0)}));
  EXPECT_EQ(callback->FRemoteID, 502);

  // Activation, deactivation and drop send the position and the filter's server handle, and
  // take the server's cursor state.
  std::vector<TValue> activated = CursorInfoValues({.SequenceNumber = 4, .RecordCount = 2});
  // An activation reply must begin with the time, here 0.5; the deactivation and drop replies
  // below begin with the cursor state itself.
  activated.insert(activated.begin(), DoubleValue(0.5));
  Reply(activated);
  cursor->ActivateFilter(expression);
  EXPECT_EQ(LastRequest().Code, REQUEST_ACTIVATEFILTER);
  EXPECT_EQ(LastRequest().Values, positioned(501));
  EXPECT_TRUE(expression->FIsActive);
  EXPECT_TRUE(cursor->FiltersInEffect());
  EXPECT_EQ(cursor->ReportedRecordCount(), 2);
  EXPECT_EQ(cursor->SequenceNumber(), 4);
  EXPECT_EQ(cursor->FilterExecutionTime(), 0.5);

  Reply(CursorInfoValues({.RecordCount = 3}));
  cursor->DeactivateFilter(expression);
  EXPECT_EQ(LastRequest().Code, REQUEST_DEACTIVATEFILTER);
  EXPECT_EQ(LastRequest().Values, positioned(501));
  EXPECT_FALSE(expression->FIsActive);
  EXPECT_EQ(cursor->ReportedRecordCount(), 3);

  std::vector<TValue> all = CursorInfoValues({.RecordCount = 3});
  // Zero is a valid time; only the negative one in the test above is refused.
  all.insert(all.begin(), DoubleValue(0));
  Reply(all);
  // A null filter stands for all of them and travels as handle 0. The callback filter was never
  // activated by itself, so its flag can only have been set by this call.
  cursor->ActivateFilter(nullptr);
  EXPECT_EQ(LastRequest().Values, positioned(0));
  EXPECT_TRUE(callback->FIsActive);

  Reply(CursorInfoValues({.RecordCount = 1}));
  cursor->DropFilter(expression);
  EXPECT_EQ(LastRequest().Code, REQUEST_DROPFILTER);
  EXPECT_EQ(LastRequest().Values, positioned(501));
  // Only the callback filter is left; the dropped one is destroyed with its list entry, so
  // expression must not be used from here on.
  EXPECT_EQ(cursor->Filters().size(), 1u);
  EXPECT_EQ(cursor->ReportedRecordCount(), 1);
  // A drop that the caller's own request made on the server sends nothing.
  const size_t sent = FChannel->Requests.size();
  cursor->DropFilter(callback, true);
  // The count was taken just before the drop, so an unchanged count proves that no request went
  // out, while the local entry is removed all the same.
  EXPECT_EQ(FChannel->Requests.size(), sent);
  EXPECT_TRUE(cursor->Filters().empty());
  EXPECT_FALSE(cursor->FiltersInEffect());
  EXPECT_EQ(FChannel->LockDepth, 0);
}

TEST_F(RemoteFilters, AFilterTheServerRefusesIsNotListed) {
  std::unique_ptr<TDataCursor> cursor = OpenRemoteCursor();
  // An error reply needs no values: the result code alone is raised to the caller.
  FChannel->Replies.push_back({.ResultCode = NORVIK_INVALIDFILTER});
  EXPECT_EQ(RaisedCode([&] {
              cursor->AddFilter(nullptr, "Name > 'b'", nullptr, nullptr,
                                {.FreeTokens = true, .CalculateCosts = true});
            }),
            NORVIK_INVALIDFILTER);
  // A rating that no filter has.
  Reply({Int32Value(501), ByteValue(9)});
  EXPECT_EQ(RaisedCode([&] {
              cursor->AddFilter(nullptr, "Name > 'b'", nullptr, nullptr,
                                {.FreeTokens = true, .CalculateCosts = true});
            }),
            NORVIK_UNCOMPRESS);
  // Checked after both failures, the server's own error and the unusable rating, so neither may
  // leave an entry behind.
  EXPECT_TRUE(cursor->Filters().empty());
  // A malformed cursor state leaves the position as it was.
  Reply({Int32Value(502), ByteValue(olNone)});
  TFilter* filter = cursor->AddFilter(nullptr, "Name > 'b'", nullptr, nullptr,
                                      {.FreeTokens = true, .CalculateCosts = true});
  std::vector<TValue> truncated = CursorInfoValues({.SequenceNumber = 8, .RecordCount = 1});
  // One value short, so reading fails only at the very end, after the earlier values have been
  // read successfully.
  truncated.pop_back();
  Reply(truncated);
  EXPECT_EQ(RaisedCode([&] { cursor->DeactivateFilter(filter); }), NORVIK_UNCOMPRESS);
  // The truncated reply held sequence number 8 and record count 1. Finding the opening values
  // instead shows that nothing is stored until the whole state has been read.
  EXPECT_EQ(cursor->SequenceNumber(), TCursorInfo{}.SequenceNumber);
  EXPECT_EQ(cursor->ReportedRecordCount(), TCursorInfo{}.RecordCount);
  EXPECT_EQ(FChannel->LockDepth, 0);
}

TEST_F(RemoteFilters, TheFirstCallbackFilterAnswersTheServersQuestions) {
  std::unique_ptr<TDataCursor> cursor = OpenRemoteCursor();
  std::vector<int32_t> asked;
  // Placed straight into the list, so no add request is sent and the first recorded request is the
  // deactivation below.
  cursor->FFilters.push_back(std::make_unique<TFilter>(
      cursor.get(), "", nullptr, false, false, false, nullptr,
      [&](TClientObject*, int32_t size, const uint8_t* record, int32_t number) {
        // The callback is told the full record size even if the question brought fewer bytes, as
        // with the three bytes and the single bytes below.
        EXPECT_EQ(size, cursor->RecordSize());
        asked.push_back(number);
        if (number == 3) throw std::runtime_error("no answer");
        return record[0] == 1;
      }));
  // Replies are used up in order: four questions, each of which needs an answer, then the cursor
  // information that ends the deactivation.
  FChannel->Replies.push_back(FilterQuestion({1, 2, 3}, 1));
  FChannel->Replies.push_back(FilterQuestion({0}, 2));
  FChannel->Replies.push_back(FilterQuestion({1}, 3));  // the callback raises: no
  FChannel->Replies.push_back(FilterQuestion(std::vector<uint8_t>(5000), 4));  // too long: no
  Reply(CursorInfoValues());
  // The exception from record 3 reaches the caller only after the exchange has finished: record 4
  // is still answered and the final reply read, which keeps client and server in step.
  EXPECT_THROW(cursor->Remote().DeactivateFilter(501), std::runtime_error);
  // Record 4 is missing because its 5000 bytes are refused before the callback is called.
  EXPECT_EQ(asked, (std::vector<int32_t>{1, 2, 3}));
  // One deactivation and four responses, which is why the loop below looks at index i + 1.
  ASSERT_EQ(FChannel->Requests.size(), 5u);
  const std::vector<TValue> answers[] = {
      {ByteValue(1)}, {ByteValue(0)}, {ByteValue(0)}, {ByteValue(0)}};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(FChannel->Requests[i + 1].Code, REQUEST_CALLBACKRESPONSE);
    EXPECT_EQ(FChannel->Requests[i + 1].Values, answers[i]) << i;
  }
  // Without a callback filter every record is refused.
  cursor->FFilters.clear();
  FChannel->Replies.push_back(FilterQuestion({1}, 5));
  // The question is again followed by a proper final reply, since the deactivation itself still
  // has to complete.
  Reply(CursorInfoValues());
  cursor->Remote().DeactivateFilter(0);
  EXPECT_EQ(LastRequest().Code, REQUEST_CALLBACKRESPONSE);
  EXPECT_EQ(LastRequest().Values, std::vector<TValue>{ByteValue(0)});
  EXPECT_EQ(FChannel->LockDepth, 0);
}

}  // namespace
}  // namespace norvik::testing

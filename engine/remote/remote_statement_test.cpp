// The remote statement: what each request packs and reads back, the server versions that
// change them, the callbacks served while a request waits, and a free that never fails.
#include <gtest/gtest.h>

#include "engine/library/field_definition.h"
#include "engine/library/native_types.h"
#include "engine/remote/remote_peers.h"
#include "engine/sql/sql_testutil.h"
#include "engine/storage/data_directory.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/data_session.h"
#include "engine/storage/engine_instance.h"
#include "engine/storage/request_channel_testutil.h"

namespace norvik::testing {
namespace {

// Yields the characters alone, without a length or a terminator. The tests compare it with the SQL
// text and the BLOB data, which requests carry raw.
TValue Bytes(const std::string& text) {
  return TValue(text.begin(), text.end());
}

// A double in the 8-byte form StoreNative writes. Execute replies lead with such a value, the
// execution time.
TValue DoubleValue(double value) {
  TValue bytes(8);
  StoreNative(bytes.data(), value);
  return bytes;
}

// Runs real statements against a session whose server is a script. Each test queues in Replies
// what the server will answer, makes the call, and then inspects what was recorded in Requests.
// Replies must be queued before the call that consumes them, and in the order the requests and
// callbacks need them.
class RemoteStatementTest : public TSqlTest {
 protected:
  void SetUp() override {
    TSqlTest::SetUp();
    FRemote = DataEngine().StartDataSession();
    auto channel = std::make_unique<TScriptedChannel>();
    // The raw pointer is taken before the move below hands the channel to the session. From then
    // on the session owns it, so FChannel must not be used once TearDown has closed the session.
    FChannel = channel.get();
    FRemote->SetIsRemote(true);
    FRemote->SetRequestChannel(std::move(channel));
    FRemote->SetRemotePeers(NewRemotePeers());
    // Answers the open request made by the next line, so it has to be queued first. The 5 becomes
    // the database ID that later leads a create request.
    FChannel->Replies.push_back({.Values = {Int32Value(5), ByteValue(0)}});
    FSales = FRemote->OpenDataDirectory("Sales", "", false, false, false);
  }
  void TearDown() override {
    // The session closes while the base fixture's engine is still up. Statements held by a test's
    // unique_ptr are gone by then, since the test body ends before TearDown.
    DataEngine().CloseDataSession(FRemote);
    TSqlTest::TearDown();
  }

  // A statement that the server made as statement 77 (as a first preparation does).
  std::unique_ptr<TQueryStatement> NewRemoteStatement() {
    auto statement = std::make_unique<TQueryStatement>(FSales);
    // With an ID already set, the first PrepareStatement goes out as a prepare request and its
    // reply carries no statement ID. Clearing the requests drops the database opening, so a test's
    // own requests count from index 0.
    statement->FRemoteID = 77;
    FChannel->Requests.clear();
    return statement;
  }
  // The reply of a prepared statement of a kind that is not SELECT, naming table t.
  void ReplyPrepared(TStatementKind kind) {
    // After the kind and three flag bytes come the parameter count, 2, and the table name. The
    // first test reads both back from the statement.
    FChannel->Replies.push_back({.Values = {ByteValue(kind), ByteValue(0), ByteValue(0),
                                            ByteValue(0), Int32Value(2), TextValue("t")}});
  }

  TDataSession* FRemote = nullptr;
  TScriptedChannel* FChannel = nullptr;
  TDataDirectory* FSales = nullptr;
};

TEST_F(RemoteStatementTest, CreatePrepareAndFreeAreRequestsOfTheServer) {
  auto* statement = new TQueryStatement(FSales);
  // The constructor sends nothing, so the ID stays 0, yet the statement already counts in its
  // directory.
  EXPECT_EQ(FChannel->Requests.size(), 1u);  // open database; the statement is made later
  EXPECT_EQ(statement->FRemoteID, 0);
  EXPECT_EQ(FSales->GetQueryStatementCount(), 1u);

  // The first preparation makes the statement with its values; a server that replies with
  // the statement ID alone gets the preparation on its own after it.
  statement->FWantLiveResult = true;
  statement->SetMaxNumOfRows(-1);
  FChannel->Replies.push_back({.Values = {Int32Value(77)}});
  ReplyPrepared(UPDATE_STATEMENT);
  // The view is 26 bytes long: 18 of SQL, then 7 zero bytes and blanks, then the literal's own
  // terminator. The request must hold only the first 18, so the mixed tail of zeros and blanks is
  // trimmed before the length is written.
  statement->PrepareStatement(std::string_view("UPDATE t SET a = ?\0  \0   ", 26), 3, 7);
  const std::vector<TValue> values = {Int32Value(18), Bytes("UPDATE t SET a = ?"),
                                      ByteValue(1),   Int32Value(-1),
                                      Int32Value(3),  Int32Value(7)};
  ASSERT_EQ(FChannel->Requests.size(), 3u);
  const TRecordedRequest& create = FChannel->Requests[1];
  EXPECT_EQ(create.Code, REQUEST_CREATESTMT);
  // Creation is addressed to database 5 and preparation to statement 77. After that leading ID
  // both requests carry the same six values: length, text, live-result flag, row limit, line and
  // column.
  EXPECT_EQ(create.Values.front(), Int32Value(5));
  EXPECT_EQ(std::vector<TValue>(create.Values.begin() + 1, create.Values.end()), values);
  const TRecordedRequest& prepare = FChannel->Requests[2];
  EXPECT_EQ(prepare.Code, REQUEST_PREPARESTMT);
  EXPECT_EQ(prepare.Values.front(), Int32Value(77));
  EXPECT_EQ(std::vector<TValue>(prepare.Values.begin() + 1, prepare.Values.end()), values);
  EXPECT_EQ(statement->FStatementType, UPDATE_STATEMENT);
  EXPECT_EQ(statement->FParametersCount, 2);
  EXPECT_EQ(statement->FTableName, "t");

  // A server that prepares with the creation answers both in one reply.
  auto* second = new TQueryStatement(FSales);
  FChannel->Requests.clear();
  // The same layout as ReplyPrepared with the new statement ID in front. Because values follow the
  // ID, no separate prepare request is sent, and one request is all that is recorded.
  FChannel->Replies.push_back(
      {.Values = {Int32Value(78), ByteValue(DELETE_STATEMENT), ByteValue(0), ByteValue(0),
                  ByteValue(0), Int32Value(0), TextValue("u")}});
  second->PrepareStatement("DELETE FROM u", 1, 1);
  ASSERT_EQ(FChannel->Requests.size(), 1u);
  EXPECT_EQ(FChannel->Requests[0].Code, REQUEST_CREATESTMT);
  EXPECT_EQ(second->FRemoteID, 78);
  EXPECT_EQ(second->FStatementType, DELETE_STATEMENT);
  EXPECT_EQ(second->FTableName, "u");
  FChannel->Replies.push_back({});
  delete second;

  // Freeing tells the server; a failure there does not stop it.
  FChannel->Replies.push_back({.ResultCode = NORVIK_REMOTECOMMLOST});
  // The free request is sent from the destructor, where an escaping exception would end the
  // process. The lost connection must therefore be swallowed, and the statement must still leave
  // its directory and release the channel lock, as the checks below confirm.
  delete statement;
  EXPECT_EQ(FChannel->Requests.back().Code, REQUEST_FREESTMT);
  EXPECT_EQ(FChannel->Requests.back().Values, std::vector<TValue>{Int32Value(77)});
  EXPECT_EQ(FSales->GetQueryStatementCount(), 0u);
  EXPECT_EQ(FChannel->LockDepth, 0);
}

TEST_F(RemoteStatementTest, OlderServersGetAndGiveFewerValues) {
  std::unique_ptr<TQueryStatement> statement = NewRemoteStatement();
  FChannel->EngineVersion = 40000;
  // Four values only, without parameter count and table name. The statement has to take their
  // absence as 0 and an empty name rather than as a malformed reply.
  FChannel->Replies.push_back(
      {.Values = {ByteValue(DELETE_STATEMENT), ByteValue(0), ByteValue(0), ByteValue(0)}});
  statement->PrepareStatement("DELETE FROM t", 1, 1);
  EXPECT_EQ(FChannel->Requests.back().Values.size(), 5u);  // no line and column
  EXPECT_EQ(statement->FParametersCount, 0);
  EXPECT_EQ(statement->FTableName, "");

  // No plan flag is sent, and the plan text is left as it was.
  FChannel->Replies.push_back({.Values = {DoubleValue(0.5), Int32Value(3)}});
  TDataCursor* result = nullptr;
  std::string plan = "earlier";
  statement->ExecuteStatement(result, nullptr, true, plan, true, false, true);
  // The statement ID, a parameter count of 0, and then the last three arguments of the call as
  // bytes 1, 0, 1. The request for a plan, the third argument, has no place here.
  EXPECT_EQ(FChannel->Requests.back().Values,
            (std::vector<TValue>{Int32Value(77), Int16Value(0), ByteValue(1), ByteValue(0),
                                 ByteValue(1)}));
  EXPECT_EQ(plan, "earlier");
  EXPECT_EQ(statement->FRowsAffected, 3);
  EXPECT_DOUBLE_EQ(statement->FExecutionTime, 0.5);
}

// Each scripted callback reply takes the place of the awaited answer. The statement serves it and
// goes on waiting, until the reply with the ordinary result ends the call.
TEST_F(RemoteStatementTest, ExecuteSendsTheParametersAndServesCallbacksWhileItWaits) {
  std::unique_ptr<TQueryStatement> statement = NewRemoteStatement();
  ReplyPrepared(INSERT_STATEMENT);
  statement->PrepareStatement("INSERT INTO t VALUES (?, ?)", 1, 1);
  std::vector<std::string> calls;
  statement->SetProgressCallback(nullptr, [&](TClientObject*, uint16_t percent) {
    calls.push_back("progress " + std::to_string(percent));
  });
  statement->SetAbortProgressCallback(nullptr, [&](TClientObject*, uint16_t percent, bool& abort) {
    calls.push_back("abort " + std::to_string(percent));
    abort = true;
  });
  // Both answers are the reverse of the 1 and 0 the server sends along, so the response checked
  // below can only come from this callback and not from an echo of the request.
  statement->SetDataLostCallback(nullptr, [&](TClientObject*, TDataLossCause cause,
                                              const std::string& context, bool& go, bool& stop) {
    calls.push_back("lost " + std::to_string(cause) + " " + context);
    go = false;
    stop = true;
  });
  // This callback and the log callback return a value too, but it is not sent to the server: only
  // abort and data-lost produce a response request.
  statement->SetSteppedProgressCallback(
      nullptr, [&](TClientObject*, const std::string& step, uint16_t percent) {
        calls.push_back(step + " " + std::to_string(percent));
        return true;
      });
  statement->SetLogCallback(nullptr, [&](TClientObject*, const std::string& line) {
    calls.push_back("log " + line);
    return true;
  });
  auto callback = [](uint8_t kind, std::vector<TValue> values) {
    return TScriptedReply{
        .ResultCode = NORVIK_REMOTECALLBACK, .CallbackKind = kind, .Values = std::move(values)};
  };
  FChannel->Replies.push_back(callback(CALLBACK_PROGRESS, {Int16Value(10)}));
  FChannel->Replies.push_back(callback(CALLBACK_ABORT_PROGRESS, {Int16Value(20), ByteValue(0)}));
  FChannel->Replies.push_back(
      callback(CALLBACK_STEPPED_PROGRESS, {TextValue("Step"), Int16Value(30)}));
  FChannel->Replies.push_back(callback(CALLBACK_LOG, {TextValue("line")}));
  FChannel->Replies.push_back(
      callback(CALLBACK_DATA_LOST, {ByteValue(2), TextValue("row 4"), ByteValue(1), ByteValue(0)}));
  FChannel->Replies.push_back(
      {.Values = {DoubleValue(1.25), Int32Value(1), Int32Value(4), TextValue("plan")}});

  TNativeParamBuffer params;
  // The explicit length of 2 keeps the zero byte, which would otherwise end the string. The two
  // bytes are the native 16-bit value 5.
  params.AddParam("a", TYPE_INT16, 0, std::string("\x05\x00", 2), false);
  params.AddBlobParam("b", SUBTYPE_MEMO, "memo", false);
  TDataCursor* result = nullptr;
  std::string plan;
  statement->ExecuteStatement(result, &params, true, plan, true, true, false);
  EXPECT_EQ(calls, (std::vector<std::string>{"progress 10", "abort 20", "Step 30", "log line",
                                             "lost 2 row 4"}));
  EXPECT_EQ(plan, "plan");
  EXPECT_EQ(result, nullptr);

  // After the prepare and the execute request, the abort and data-lost answers went out as
  // callback responses.
  ASSERT_EQ(FChannel->Requests.size(), 4u);
  EXPECT_EQ(FChannel->Requests[2].Code, REQUEST_CALLBACKRESPONSE);
  EXPECT_EQ(FChannel->Requests[2].Values, std::vector<TValue>{ByteValue(1)});
  EXPECT_EQ(FChannel->Requests[3].Values, (std::vector<TValue>{ByteValue(0), ByteValue(1)}));
  const std::vector<TValue>& values = FChannel->Requests[1].Values;
  // Eleven values: statement ID, parameter count, two definitions, two slots, the BLOB's bytes,
  // the plan flag, and the last three arguments of the call. All definitions precede the first
  // slot.
  ASSERT_EQ(values.size(), 11u);
  EXPECT_EQ(values[1], Int16Value(2));
  TFieldDefinition first;
  TFieldDefinition second;
  ASSERT_TRUE(DecodeFieldDefinition(values[2].data(), first));
  ASSERT_TRUE(DecodeFieldDefinition(values[3].data(), second));
  EXPECT_EQ(first.DataType, TYPE_INT16);
  EXPECT_EQ(first.DataSize, 2);
  EXPECT_EQ(second.DataType, TYPE_BLOB);
  EXPECT_EQ(second.DataSize, 8);
  // Each slot, and a BLOB's bytes after its 8-byte slot, which carries no address.
  EXPECT_EQ(values[4], (TValue{1, 5, 0}));
  // One leading byte, then the 8-byte slot: the BLOB's length, 4 for "memo", and four zero bytes
  // where a client address would otherwise stand.
  EXPECT_EQ(values[5], (TValue{1, 4, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(values[6], Bytes("memo"));
  EXPECT_EQ(values[7], ByteValue(1));  // plan wanted
}

TEST_F(RemoteStatementTest, TransactionsRunOnTheServerAreMirroredInTheClientDatabase) {
  std::unique_ptr<TQueryStatement> start = NewRemoteStatement();
  ReplyPrepared(START_TRANSACTION_STATEMENT);
  start->PrepareStatement("START TRANSACTION WITH t", 1, 1);
  FChannel->Replies.push_back(
      {.Values = {DoubleValue(0), Int32Value(0), Int32Value(1), TextValue("t")}});
  TDataCursor* result = nullptr;
  std::string plan;
  start->ExecuteStatement(result, nullptr, false, plan, false, false, false);
  // The server's reply alone sets the transaction state of the client's database. Sending a
  // further start request would begin it twice, hence the count of two requests below.
  EXPECT_TRUE(FSales->GetInTransaction());
  EXPECT_EQ(FChannel->Requests.size(), 2u);  // prepare and execute, nothing more

  // A second statement on the same database sees the transaction the first one started, because
  // the state belongs to FSales and not to the statement.
  std::unique_ptr<TQueryStatement> commit = NewRemoteStatement();
  ReplyPrepared(COMMIT_TRANSACTION_STATEMENT);
  commit->PrepareStatement("COMMIT", 1, 1);
  FChannel->Replies.push_back({.Values = {DoubleValue(0), Int32Value(0)}});
  commit->ExecuteStatement(result, nullptr, false, plan, false, false, false);
  EXPECT_FALSE(FSales->GetInTransaction());
}

TEST_F(RemoteStatementTest, MalformedRepliesAreRefused) {
  std::unique_ptr<TQueryStatement> statement = NewRemoteStatement();
  // A SELECT whose reply lacks its result's description; nothing of the result stays open.
  const size_t directories = FSales->GetDataSession().GetDataDirectoryCount();
  FChannel->Replies.push_back({.Values = {ByteValue(SELECT_STATEMENT), ByteValue(1), ByteValue(0),
                                          ByteValue(1), Int32Value(0)}});
  TSqlError error = CatchSqlError([&] { statement->PrepareStatement("SELECT * FROM t", 1, 1); });
  EXPECT_EQ(error.Code, NORVIK_UNCOMPRESS);
  EXPECT_EQ(statement->GetResultTable(), nullptr);
  EXPECT_EQ(FSales->GetDataSession().GetDataDirectoryCount(), directories);

  ReplyPrepared(DELETE_STATEMENT);
  // The same statement prepares normally after the refused reply, so the failure left it usable.
  statement->PrepareStatement("DELETE FROM t", 1, 1);
  // A plan whose length does not match its text.
  FChannel->Replies.push_back(
      {.Values = {DoubleValue(0), Int32Value(0), Int32Value(1000), TextValue("short")}});
  TDataCursor* result = nullptr;
  std::string plan;
  // The reply claims 1000 characters and brings 5. The mismatch must raise the error instead of
  // being read past its end, and the channel lock must be released on the way out.
  error = CatchSqlError(
      [&] { statement->ExecuteStatement(result, nullptr, true, plan, false, false, false); });
  EXPECT_EQ(error.Code, NORVIK_UNCOMPRESS);
  EXPECT_EQ(FChannel->LockDepth, 0);
}

TEST_F(RemoteStatementTest, SavingTheResultIsARequestOfTheServer) {
  std::unique_ptr<TQueryStatement> statement = NewRemoteStatement();
  FChannel->Replies.push_back({.Values = {}});
  // No preparation comes first: the request needs only the statement ID, the two names and the
  // final argument as a byte, and the client holds no result of its own here.
  statement->SaveResultToTable("Archive", "Copy", true);
  const TRecordedRequest& save = FChannel->Requests.back();
  EXPECT_EQ(save.Code, REQUEST_SAVERESULT);
  EXPECT_EQ(save.Values, (std::vector<TValue>{Int32Value(77), TextValue("Archive"),
                                              TextValue("Copy"), ByteValue(1)}));
}

}  // namespace
}  // namespace norvik::testing

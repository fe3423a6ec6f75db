// The remote branches of table creation, maintenance, alter, the full-text parameters and whole
// indexes: the exact values each request sends, what the reply brings into the cursor, the
// callbacks served while a long request runs, and replies that do not parse.
#include <gtest/gtest.h>

#include <functional>

#include "engine/cursor/cache_error.h"
#include "engine/library/engine_errors.h"
#include "engine/library/native_types.h"
#include "engine/remote/remote_cursor_testutil.h"
#include "engine/storage/data_directory.h"

namespace norvik::testing {
namespace {

using RemoteTables = TRemoteCursorTest;

// Encodes through the same routine whose output the requests carry, so expected and sent
// definitions compare byte for byte. A definition must be encoded only after the call under test,
// because the checks write into it.
TValue FieldBytes(const TFieldDefinition& field) {
  TValue bytes(FIELD_DEFINITION_SIZE);
  EncodeFieldDefinition(field, bytes.data());
  return bytes;
}

TValue IndexBytes(const TIndexDefinition& index) {
  TValue bytes(INDEX_DEFINITION_SIZE);
  EncodeIndexDefinition(index, bytes.data());
  return bytes;
}

// Makes a reply that is a question rather than an ending: the result code marks it as a callback,
// the kind picks the handler and the values are its arguments. The cursor goes on reading replies
// after it, so a final ordinary reply must be queued behind it.
TScriptedReply Callback(uint8_t kind, std::vector<TValue> values) {
  return {.ResultCode = NORVIK_REMOTECALLBACK, .CallbackKind = kind, .Values = std::move(values)};
}

// The position block of a cursor opened by OpenRemoteCursor: ID 77, the ByCount bookmark of
// the open reply, BOF and EOF clear.
std::vector<TValue> PositionBlock() {
  // The bookmark is nine bytes long, the key size of ByCount, so it stands here whole. A test that
  // changes the active index or the bookmark before its request can't use this block.
  return {Int32Value(77), TCursorInfo{}.Bookmark, ByteValue(0), ByteValue(0)};
}

// Takes the first list by value, so it can grow its own copy and leave the caller's list as it
// was.
std::vector<TValue> Join(std::vector<TValue> first, const std::vector<TValue>& second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

// Runs the creation twice on one cursor and one structure, first refused and then carried out. The
// second run needs three replies in this order: the table does not exist, the creation is done,
// the table is open.
TEST_F(RemoteTables, CreateSendsTheCheckedStructureAndOpensTheNewTable) {
  std::unique_ptr<TDataCursor> cursor = NewRemoteCursor(true);
  // Neither 4001 nor the 500 below is a multiple of 8, so the rounding shows in the request: 501 *
  // 8 = 4008 and 63 * 8 = 504.
  TTableStructure structure =
      Structure({Field("Name", TYPE_ZSTRING, 20), Field("Count", TYPE_INT32)}, 4001);
  // Key fields are numbered from 1, so 2 is Count.
  AddIndex(structure, "ByCount", {2});
  structure.NewUserMajorVersion = 2;
  structure.NewUserMinorVersion = 3;
  structure.NewDescription = "D";
  structure.NewBlobBlockSize = 500;
  // The list is optional and has to be made before words can be added. Without it the request
  // carries a word count of -1, as the alter test below shows, which differs from an empty list.
  structure.NewTextIndexStopWords.emplace();
  // Added in the order "the", "a" and expected as "a", "the", so the test would notice if the
  // words went out in the order of adding.
  structure.NewTextIndexStopWords->Add("the");
  structure.NewTextIndexStopWords->Add("a");
  // The set goes out as one text of its members in ascending character code: the blank (32) comes
  // before the hyphen (45), giving " -".
  structure.NewTextIndexSpaceChars.set(' ');
  structure.NewTextIndexSpaceChars.set('-');

  // It exists: refused before anything is sent but the question.
  Reply({ByteValue(1)});
  EXPECT_EQ(RaisedCode([&] { cursor->CreateTable(structure, false, true); }), NORVIK_TABLEEXISTS);
  EXPECT_EQ(LastRequest().Code, REQUEST_TABLEEXISTS);
  EXPECT_EQ(LastRequest().Values, (std::vector<TValue>{Int32Value(5), TextValue("T")}));

  Reply({ByteValue(0)});
  Reply({});
  Reply(OpenReplyValues());
  cursor->CreateTable(structure, false, true);
  // The refused attempt left one request, the second attempt adds the question, the creation and
  // the open. The creation is therefore at index 2.
  ASSERT_EQ(FChannel->Requests.size(), 4u);
  const TRecordedRequest& create = FChannel->Requests[2];
  EXPECT_EQ(create.Code, REQUEST_CREATETABLE);
  // Must be built after the call: the checks fill in the index definitions inside the structure,
  // and encoding them earlier would give other bytes. The count before the index definitions
  // covers secondary indexes only, so a 1 is followed by three definitions: the primary, ByCount
  // and the full-text one.
  const std::vector<TValue> expected = {Int32Value(77),
                                        TextValue("T"),
                                        ByteValue(0),  // cursor, name, temporary
                                        Int32Value(0),
                                        Int16Value(2),
                                        Int16Value(3),
                                        ByteValue(0),
                                        TextValue(""),
                                        TextValue("D"),
                                        Int32Value(4008),
                                        Int32Value(504),
                                        Int32Value(-1),  // sizes rounded up to multiples of 8
                                        Int32Value(2),
                                        TextValue("a"),  // the list keeps its words sorted
                                        TextValue("the"),
                                        TextValue(" -"),
                                        TextValue(""),
                                        ByteValue(0),  // overwrite
                                        Int16Value(2),
                                        FieldBytes(structure.FieldDefinitions[0]),
                                        FieldBytes(structure.FieldDefinitions[1]),
                                        ByteValue(1),
                                        IndexBytes(structure.IndexDefinitions[0]),
                                        IndexBytes(structure.IndexDefinitions[1]),
                                        IndexBytes(structure.IndexDefinitions[TEXT_INDEX_POS])};
  EXPECT_EQ(create.Values, expected);
  // The checks completed the definitions that were sent.
  EXPECT_EQ(structure.IndexDefinitions[1].KeySize, kByCountKeySize);
  // Left open: the open request follows and its reply describes the table.
  EXPECT_EQ(LastRequest().Code, REQUEST_OPENCURSOR);
  EXPECT_TRUE(cursor->IsOpen());
  // The structure sent has two fields, while the scripted open reply describes T with three. The 3
  // shows that the open cursor takes its fields from the reply and not from what it sent.
  EXPECT_EQ(cursor->FieldCount(), 3);
  EXPECT_EQ(cursor->GetActiveIndexName(), "ByCount");
  // Each lock taken on the channel has been released, also on the path where the first attempt
  // raised an error.
  EXPECT_EQ(FChannel->LockDepth, 0);
}

// Queues two callbacks ahead of the final reply, so that one alter request has to serve both
// before it ends.
TEST_F(RemoteTables, AlterSendsItsFlagsAndServesProgressAndDataLostQuestions) {
  std::unique_ptr<TDataCursor> cursor = NewRemoteCursor(true);
  TTableStructure structure = Structure({Field("Name", TYPE_ZSTRING, 30)});
  std::vector<uint16_t> progress;
  std::vector<std::string> questions;
  cursor->SetProgressCallback(
      nullptr, [&](TClientObject*, uint16_t percent) { progress.push_back(percent); });
  cursor->SetDataLostCallback(
      nullptr, [&](TClientObject*, TDataLossCause cause, const std::string& context,
                   bool& continueAlter, bool& stopAsking) {
        // Records the arguments as they arrive, before the handler overwrites them. Cause 3,
        // context "Notes", continue 1 and stop 0 become "3 Notes 10".
        questions.push_back(std::to_string(cause) + " " + context + " " +
                            std::to_string(continueAlter) + std::to_string(stopAsking));
        // Both answers are the opposite of what came in (1 and 0), so the response can hold 0 and
        // 1 only if the handler's changes are read back.
        continueAlter = false;
        stopAsking = true;
      });
  // Replies are taken in the order they are queued: progress first, then the question, then the
  // empty reply that ends the request.
  FChannel->Replies.push_back(Callback(CALLBACK_PROGRESS, {Int16Value(50)}));
  FChannel->Replies.push_back(
      Callback(CALLBACK_DATA_LOST, {ByteValue(3), TextValue("Notes"), ByteValue(1), ByteValue(0)}));
  Reply({});
  // The three flags go out in the order of the arguments, as 1, 1, 0. The scripted channel plays
  // its callbacks whatever the flags say, and the progress callback is still handed on although
  // its flag is set.
  cursor->AlterTable(structure, true, true, false);

  // Two requests for two callbacks and one alter: a progress report gets no response, only the
  // data-lost question does.
  ASSERT_EQ(FChannel->Requests.size(), 2u);
  // Unlike a creation, an alter sends no temporary flag after the name and has three flags in
  // place of the overwrite one. Of the two -1 values the first is a size left at its default and
  // the second is the word count of a missing list. The secondary index count is 0, so only the
  // primary and full-text definitions follow.
  const std::vector<TValue> expected = {Int32Value(77),
                                        TextValue("T"),
                                        Int32Value(0),
                                        Int16Value(0),
                                        Int16Value(0),
                                        ByteValue(0),
                                        TextValue(""),
                                        TextValue(""),
                                        Int32Value(4096),
                                        Int32Value(512),
                                        Int32Value(-1),
                                        Int32Value(-1),
                                        TextValue(""),
                                        TextValue(""),  // no stop-word list, no sets
                                        ByteValue(1),
                                        ByteValue(1),
                                        ByteValue(0),  // suppress backups, progress, data lost
                                        Int16Value(1),
                                        FieldBytes(structure.FieldDefinitions[0]),
                                        ByteValue(0),
                                        IndexBytes(structure.IndexDefinitions[0]),
                                        IndexBytes(structure.IndexDefinitions[TEXT_INDEX_POS])};
  EXPECT_EQ(FChannel->Requests[0].Code, REQUEST_ALTERTABLE);
  EXPECT_EQ(FChannel->Requests[0].Values, expected);
  EXPECT_EQ(progress, std::vector<uint16_t>{50});
  EXPECT_EQ(questions, std::vector<std::string>{"3 Notes 10"});
  // The answers go back: continue no, stop asking yes.
  EXPECT_EQ(FChannel->Requests[1].Code, REQUEST_CALLBACKRESPONSE);
  EXPECT_EQ(FChannel->Requests[1].Values, (std::vector<TValue>{ByteValue(0), ByteValue(1)}));
  // The cursor was closed before the alter and serving callbacks does not open it.
  EXPECT_FALSE(cursor->IsOpen());
  EXPECT_EQ(FChannel->LockDepth, 0);
}

// One request and its outcome: the call, the request code and values it must send, the scripted
// reply and a check of the cursor afterwards. The check may be left empty only in the closed-table
// test, which tests for that; the open-table test calls it directly, and an empty std::function
// would throw.
struct TRequestCase {
  const char* Case;
  std::function<void(TDataCursor&)> Call;
  TRequestCode Code;
  std::vector<TValue> Sent;
  std::vector<TValue> Reply;
  std::function<void(TDataCursor&)> Check;
};

// Each case needs exactly one request and gets an empty reply. The rename case also shows that the
// cursor keeps its own table name: "U" is sent, yet the name stays "T".
TEST_F(RemoteTables, ClosedTableRequestsSendTheirValues) {
  const TRequestCase cases[] = {
      {"delete",
       [](TDataCursor& c) { c.DeleteTable(); },
       REQUEST_DELETETABLE,
       {Int32Value(77), TextValue("T")},
       {},
       {}},
      {"rename",
       [](TDataCursor& c) { c.RenameTable("U"); },
       REQUEST_RENAMETABLE,
       {Int32Value(77), TextValue("T"), TextValue("U")},
       {},
       [](TDataCursor& c) { EXPECT_EQ(c.TableName(), "T"); }},
      {"optimise",
       [](TDataCursor& c) { EXPECT_EQ(c.OptimizeTable("ByCount", true, false), 0); },
       REQUEST_OPTIMIZETABLE,
       {Int32Value(77), TextValue("T"), TextValue("ByCount"), ByteValue(1), ByteValue(0)},
       {},
       {}},
  };
  for (const TRequestCase& c : cases) {
    // A new cursor for each case keeps the request count at one and stops one case from leaving
    // state to the next.
    std::unique_ptr<TDataCursor> cursor = NewRemoteCursor(true);
    Reply(c.Reply);
    c.Call(*cursor);
    ASSERT_EQ(FChannel->Requests.size(), 1u) << c.Case;
    EXPECT_EQ(LastRequest().Code, c.Code) << c.Case;
    EXPECT_EQ(LastRequest().Values, c.Sent) << c.Case;
    // Two of the cases have no check, and calling an empty std::function throws.
    if (c.Check) c.Check(*cursor);
    EXPECT_EQ(FChannel->LockDepth, 0) << c.Case;
    // The cursor is destroyed at the end of this pass, and its free request takes this reply. It
    // has to come after the case's own reply, since the channel hands them out in order.
    Reply({});  // the free
  }
}

// Every case starts from an opened cursor with ByCount active. Except for the full-text
// parameters, the replies carry a cursor-information block that the cursor must take over.
TEST_F(RemoteTables, OpenTableRequestsSendTheirValuesAndTakeTheCursorState) {
  TIndexDefinition primary;
  // The primary index is on field 2, Count, and the secondary one below on field 1, Name, which
  // gives them different key sizes to check.
  primary.KeyFields[0] = 2;
  TIndexDefinition byName;
  byName.IndexName = "ByName";
  byName.KeyFields[0] = 1;
  // Differs from the sequence number 1 and record number 2 that the open reply brought, so the
  // check fails if the cursor ignores the reply to the request.
  const std::vector<TValue> state = CursorInfoValues({.SequenceNumber = 6, .RecordNumber = 5});
  auto moved = [](TDataCursor& c) {
    EXPECT_EQ(c.SequenceNumber(), 6);
    EXPECT_EQ(c.CurRecordNumber(), 5);
  };
  // The two add-index cases leave the sent values empty, because their definitions are not
  // complete until the call has run. The loop builds those values itself.
  const TRequestCase cases[] = {
      {"empty",
       [](TDataCursor& c) { c.EmptyTable(); },
       REQUEST_EMPTYTABLE,
       {Int32Value(77)},
       state,
       moved},
      {"copy",
       [](TDataCursor& c) { c.CopyTable("Archive", "T2", false, true); },
       REQUEST_COPYTABLE,
       {Int32Value(77), TextValue("Archive"), TextValue("T2"), ByteValue(0), ByteValue(1)},
       state,
       moved},
      {"full-text parameters",
       [](TDataCursor& c) { c.GetTextIndexParams(); },
       REQUEST_TEXTINDEXPARAMS,
       {Int32Value(77)},
       {Int32Value(2), TextValue("of"), TextValue("to"), TextValue(" ,"), TextValue("_")},
       [](TDataCursor& c) {
         // The reply gives the word count first, then that many words, then the two character
         // sets. With a count of 2, "of" and "to" are words and " ," is already the first set.
         EXPECT_EQ(c.FTextStopWords.Count(), 2);
         EXPECT_EQ(c.FTextStopWords.Strings(1), "to");
         EXPECT_EQ(c.FTextSpaceChars.count(), 2u);
         EXPECT_TRUE(c.FTextSpaceChars.test(','));
         EXPECT_TRUE(c.FTextIncludeChars.test('_'));
         EXPECT_TRUE(c.FTextParamsRead);
       }},
      {"add primary index",
       [&](TDataCursor& c) { c.AddPrimaryIndex(primary, false, true, true); },
       REQUEST_ADDPRIMARYINDEX,
       {},
       state,
       [&](TDataCursor& c) {
         moved(c);
         // Definition 0 is the primary index. Adding one explicitly ends the automatic primary
         // index.
         EXPECT_EQ(c.GetIndexDefinition(0).KeyFields[0], 2);
         EXPECT_FALSE(c.GetAutoPrimaryIndex());
       }},
      {"add secondary index",
       [&](TDataCursor& c) { c.AddSecondaryIndex(byName, false, false, true); },
       REQUEST_ADDSECONDARYINDEX,
       {},
       state,
       [&](TDataCursor& c) {
         moved(c);
         // The count leaves out the primary index: ByCount and the new one make 2, and the new
         // definition takes the next slot, 2.
         EXPECT_EQ(c.GetIndexCount(), 2);
         EXPECT_EQ(c.GetIndexDefinition(2).IndexName, "ByName");
       }},
      {"delete index", [](TDataCursor& c) { c.DeleteIndex(" bycount "); }, REQUEST_DELETEINDEX,
       Join(PositionBlock(), {TextValue(" bycount ")}), state,
       [&](TDataCursor& c) {
         // The name is sent as given, with its blanks and lower case, yet the local definition is
         // found and removed. ByCount was the active index, so the cursor falls back to index 0.
         moved(c);
         EXPECT_EQ(c.GetIndexCount(), 0);
         EXPECT_EQ(c.IndexPos(), 0);
       }},
      {"delete all indexes", [](TDataCursor& c) { c.DeleteAllIndexes(); }, REQUEST_DELETEALLINDEXES,
       PositionBlock(), state,
       [&](TDataCursor& c) {
         moved(c);
         EXPECT_EQ(c.GetIndexCount(), 0);
         // With no index left the primary one is automatic again, the reverse of the add-primary
         // case.
         EXPECT_TRUE(c.GetAutoPrimaryIndex());
         EXPECT_EQ(c.IndexPos(), 0);
       }},
  };
  for (const TRequestCase& c : cases) {
    // The index definitions change from case to case, so each one gets a newly opened cursor that
    // has ByCount as its only secondary index.
    std::unique_ptr<TDataCursor> cursor = OpenRemoteCursor(true);
    Reply(c.Reply);
    c.Call(*cursor);
    ASSERT_EQ(FChannel->Requests.size(), 1u) << c.Case;
    EXPECT_EQ(LastRequest().Code, c.Code) << c.Case;
    // Primary and byName were captured by reference, so they now hold what the checks filled in
    // and can be encoded for the comparison.
    if (c.Code == REQUEST_ADDPRIMARYINDEX || c.Code == REQUEST_ADDSECONDARYINDEX) {
      // The definition as the checks completed it; the data-lost flag for servers from 4.25.
      const TIndexDefinition& sent = c.Code == REQUEST_ADDPRIMARYINDEX ? primary : byName;
      // The primary key is a has-value byte and the 4-byte integer: 5. The key on Name has the
      // same byte, 21 bytes for a string of length 20 with its closing zero, and the 4-byte
      // record-ID suffix of a non-unique index: 1 + 21 + 4 = 26.
      EXPECT_EQ(sent.KeySize, c.Code == REQUEST_ADDPRIMARYINDEX ? 5 : 26);
      // The first byte after the definition follows the call's third argument, true in the primary
      // case and false in the secondary one. The last byte is the data-lost flag, true in both.
      EXPECT_EQ(LastRequest().Values,
                Join(PositionBlock(), {IndexBytes(sent),
                                       ByteValue(c.Code == REQUEST_ADDPRIMARYINDEX), ByteValue(1)}))
          << c.Case;
    } else {
      EXPECT_EQ(LastRequest().Values, c.Sent) << c.Case;
    }
    // Called without a test for emptiness, so every case added to this table needs a check.
    c.Check(*cursor);
    EXPECT_EQ(FChannel->LockDepth, 0) << c.Case;
    Reply({});  // the close
    Reply({});  // the free
  }
}

// The flag is left out, not sent as zero, so the request is one value shorter than in the test
// above.
TEST_F(RemoteTables, OlderServersGetNoDataLostFlagWithANewIndex) {
  std::unique_ptr<TDataCursor> cursor = OpenRemoteCursor(true);
  // 42400 stands for 4.24, just below the limit. Setting it after the open is enough, because the
  // version is looked at when the request is built.
  FChannel->EngineVersion = 42400;
  TIndexDefinition byName;
  byName.IndexName = "ByName";
  byName.KeyFields[0] = 1;
  Reply(CursorInfoValues());
  cursor->AddSecondaryIndex(byName, false, true, true);
  EXPECT_EQ(LastRequest().Values, Join(PositionBlock(), {IndexBytes(byName), ByteValue(1)}));
}

// Local definitions may change only once the server has agreed and its whole reply has been read.
// The three parts cover an error result, a name refused locally and replies that break off or have
// the wrong shape.
TEST_F(RemoteTables, AServerErrorOrAMalformedReplyChangesNothingLocally) {
  std::unique_ptr<TDataCursor> cursor = OpenRemoteCursor(true);
  FChannel->Replies.push_back({.ResultCode = NORVIK_NEEDEXCLACCESS});
  EXPECT_EQ(RaisedCode([&] { cursor->DeleteIndex("ByCount"); }), NORVIK_NEEDEXCLACCESS);
  // The index was not removed ahead of the server's answer, and it is still the active one.
  EXPECT_EQ(cursor->GetIndexCount(), 1);
  EXPECT_EQ(cursor->IndexPos(), 1);
  // A name no local definition bears is refused before anything is sent.
  const size_t sent = FChannel->Requests.size();
  EXPECT_EQ(RaisedCode([&] { cursor->DeleteIndex("Nothing"); }), NORVIK_INVALIDINDEXNAME);
  EXPECT_EQ(FChannel->Requests.size(), sent);

  // Full-text parameters: a count beyond the words, a missing set, a short count.
  const std::vector<std::vector<TValue>> replies = {
      {Int32Value(1000000000), TextValue("of"), TextValue(""), TextValue("")},
      {Int32Value(1), TextValue("of"), TextValue(" ")},
      {Int16Value(1), TextValue("of"), TextValue(""), TextValue("")},
  };
  // All three end in the same error, however far the reading got. In the second reply the word
  // "of" and the first set are well formed, but the list must still be empty, so nothing is kept
  // in part.
  for (const std::vector<TValue>& reply : replies) {
    Reply(reply);
    EXPECT_EQ(RaisedCode([&] { cursor->GetTextIndexParams(); }), NORVIK_UNCOMPRESS);
    EXPECT_FALSE(cursor->FTextParamsRead);
    EXPECT_EQ(cursor->FTextStopWords.Count(), 0);
  }
  // A negative count is no list.
  Reply({Int32Value(-1), TextValue(" "), TextValue("")});
  // The same cursor reads a good reply after three bad ones: the failures left neither the channel
  // nor the cursor blocked.
  cursor->GetTextIndexParams();
  EXPECT_EQ(cursor->FTextStopWords.Count(), 0);
  EXPECT_TRUE(cursor->FTextSpaceChars.test(' '));
  EXPECT_EQ(FChannel->LockDepth, 0);
}

}  // namespace
}  // namespace norvik::testing

namespace norvik::testing {
namespace {

// The server's copy failed to apply a cached update: the record, its old image, the record
// number, the operation, the retrying flag (servers from 4.19 on) and the server's error reach
// the cache-error handler, whose response goes back.
TEST_F(RemoteTables, AFailedCachedUpdateIsAnsweredByTheCacheErrorHandler) {
  // One version on each side of 4.19. The older server's callback has no retrying flag, so all
  // values after the operation sit one place earlier.
  for (const TEngineVersion version : {TEngineVersion{43100}, TEngineVersion{41800}}) {
    std::unique_ptr<TDataCursor> cursor = NewRemoteCursor(true);
    FChannel->EngineVersion = version;
    // The cursor is never opened here and has no table to give it a record size, so the size is
    // set by hand. The two record images must have the length that RecordSize() then reports.
    cursor->FRecordSize = 16;  // the records of the server's table
    const int32_t size = cursor->RecordSize();
    // Different fill bytes tell the images apart in the handler: 0x11 shows as 17 for the record
    // and 0x22 as 34 for the old image.
    TValue record(static_cast<size_t>(size), 0x11), old(static_cast<size_t>(size), 0x22);
    std::vector<std::string> seen;
    // Turns all it receives into one line of text, so a single comparison covers the values, their
    // order and the number of calls. The cast shows whether the error arrives as an engine error
    // with its table name and message.
    cursor->SetCacheErrorCallback(nullptr, [&](TClientObject*, int32_t recordNumber,
                                               uint16_t recordSize, uint8_t* buffer,
                                               uint8_t* oldBuffer, const std::exception& e,
                                               uint8_t operation, bool retrying,
                                               uint8_t& response) {
      const auto* engine = dynamic_cast<const ENORVIKEngineError*>(&e);
      seen.push_back(
          std::to_string(recordNumber) + " " + std::to_string(recordSize) + " " +
          std::to_string(buffer[0]) + " " + std::to_string(oldBuffer[0]) + " " +
          std::to_string(operation) + " " + std::to_string(retrying) + " " +
          std::to_string(engine ? engine->ErrorCode() : 0) + " " +
          (engine ? engine->ErrorTableName() : "") + " " + (engine ? engine->ErrorMessage() : "") +
          " " +
          (std::string(e.what()).find("key violation") != std::string::npos ? "shown" : e.what()));
      response = CACHE_RESPONSE_SKIP;
    });
    std::vector<TValue> values = {record, old, Int32Value(9), ByteValue(1)};
    // Must be added before the error's texts: the flag comes straight after the operation, and a
    // later place would shift the error's values.
    if (version >= 41900) values.push_back(ByteValue(1));
    for (const char* name : {"ann", "Db", "Orders", "", "ByName", "key violation", "", ""})
      values.push_back(TextValue(name));
    values.push_back(Int32Value(0));
    values.push_back(Int32Value(0));
    FChannel->Replies.push_back(Callback(8, values));
    Reply({});
    TTableStructure structure = Structure({Field("Name", TYPE_ZSTRING, 30)});
    // The alter only carries the callback; the error is about the table "Orders" and not about the
    // one being altered.
    cursor->AlterTable(structure, true, false, false);
    // A server that sends no flag counts as not retrying, so the handler sees 0.
    const std::string retrying = version >= 41900 ? "1" : "0";
    EXPECT_EQ(seen, std::vector<std::string>{"9 " + std::to_string(size) + " 17 34 1 " + retrying +
                                             " 11284 Orders key violation shown"})
        << version;
    ASSERT_EQ(FChannel->Requests.size(), 2u);
    EXPECT_EQ(FChannel->Requests[1].Code, REQUEST_CALLBACKRESPONSE);
    EXPECT_EQ(FChannel->Requests[1].Values, (std::vector<TValue>{ByteValue(CACHE_RESPONSE_SKIP)}));
    FChannel->Requests.clear();
    // An operation the protocol does not have is refused (15002), never handed on.
    values[3] = ByteValue(7);
    FChannel->Replies.push_back(Callback(8, values));
    Reply({});
    // The response is never asked for: the unknown operation raises the error before the handler
    // runs, so the list keeps its one entry from the first alter.
    EXPECT_EQ(RaisedCode([&] { cursor->AlterTable(structure, true, false, false); }),
              NORVIK_UNCOMPRESS);
    EXPECT_EQ(seen.size(), 1u);
    FChannel->Requests.clear();
    // The error ended the alter before the final reply was read. Left in the queue, it would be
    // taken as the answer to the next pass's create request.
    FChannel->Replies.clear();
  }
}

}  // namespace
}  // namespace norvik::testing

// Cached updates: the copy is filled from the table, edited, and its changes applied back;
// failures while applying go to the cache-error callback, whose every answer is tried.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/cursor/transfer_testutil.h"
#include "engine/library/silent_abort.h"

namespace norvik {
namespace {

using namespace norvik::testing;

constexpr uint16_t kItemName = 1;
constexpr uint16_t kItemCount = 2;
constexpr uint16_t kItemNotes = 3;

class CachedUpdates : public TCursorTest {
 protected:
  void SetUp() override {
    TCursorTest::SetUp();
    TTableStructure structure = Structure({testing::Field("Name", TYPE_ZSTRING, 20),
                                           testing::Field("Count", TYPE_INT32),
                                           testing::Field("Notes", TYPE_BLOB, 0, SUBTYPE_MEMO)});
    AddIndex(structure, "ByName", {kItemName}, true);
    Create("Items", structure);
    FSource = NewCursor("Items", false);
    FSource->OpenCursor();
    for (const char* name : {"gone", "a", "b", "c", "d"}) Insert(*FSource, name, 1, "notes");
    // A gap in the record numbers: the copy's slots and the table's differ.
    ASSERT_TRUE(Find(*FSource, "gone"));
    FSource->DeleteRecord(FRecord.data(), true);
    FSource->SetIndexName("ByName");
  }

  void Insert(TDataCursor& cursor, const std::string& name, int32_t count,
              const std::string& notes) {
    std::vector<uint8_t> record(cursor.FRecordSize, 0);
    cursor.InitRecord(record.data());
    PutText(cursor, record, kItemName, name);
    PutInteger(cursor, record, kItemCount, count);
    WriteNotes(cursor, record, notes);
    cursor.AppendRecord(record.data(), true);
    cursor.FreeAllBlobs(true);
  }
  static void WriteNotes(TDataCursor& cursor, std::vector<uint8_t>& record,
                         const std::string& notes) {
    int32_t size = 0;
    cursor.OpenBlob(kItemNotes, record.data(), BLOB_OPENREADWRITE, false, false, size);
    cursor.TruncateBlob(kItemNotes, record.data(), 0, false);
    cursor.PutBlob(kItemNotes, record.data(), 0, notes.data(), static_cast<int32_t>(notes.size()),
                   false);
  }
  // Puts the cursor on the record of that name and copies it into FRecord.
  bool Find(TDataCursor& cursor, const std::string& name) {
    FRecord.assign(cursor.FRecordSize, 0);
    cursor.SetToBegin();
    while (cursor.GetNextRecord(FRecord.data()) == 0) {
      if (GetText(cursor, FRecord.data(), kItemName) == name) return true;
    }
    return false;
  }
  // Edits the record of that name: a new count, and new notes when given.
  void Update(TDataCursor& cursor, const std::string& name, int32_t count,
              const std::string& notes = {}) {
    ASSERT_TRUE(Find(cursor, name));
    ASSERT_EQ(cursor.GetCurrentRecord(FRecord.data(), true), 0);
    PutInteger(cursor, FRecord, kItemCount, count);
    if (!notes.empty()) WriteNotes(cursor, FRecord, notes);
    cursor.ModifyRecord(FRecord.data(), true, true);
    cursor.FreeAllBlobs(true);
  }
  void Delete(TDataCursor& cursor, const std::string& name) {
    ASSERT_TRUE(Find(cursor, name));
    cursor.DeleteRecord(FRecord.data(), true);
  }
  // "name:count:notes" of every record in name order.
  std::vector<std::string> Rows(TDataCursor& cursor) {
    std::vector<std::string> rows;
    std::vector<uint8_t> record(cursor.FRecordSize, 0);
    cursor.SetToBegin();
    while (cursor.GetNextRecord(record.data()) == 0) {
      rows.push_back(GetText(cursor, record.data(), kItemName) + ":" +
                     std::to_string(GetInteger(cursor, record.data(), kItemCount)) + ":" +
                     ReadBlob(cursor, record, kItemNotes));
    }
    return rows;
  }
  // The usual edits of the copy: b updated, c deleted, e inserted, f inserted and deleted.
  void EditCopy(TDataCursor& copy) {
    Update(copy, "b", 20, "new notes");
    Delete(copy, "c");
    Insert(copy, "e", 5, "fresh");
    Insert(copy, "f", 6, "");
    Delete(copy, "f");
  }

  TDataCursor* FSource = nullptr;
  std::vector<uint8_t> FRecord;
};

const std::vector<std::string> kEdited = {"a:1:notes", "b:20:new notes", "d:1:notes",
                                          "e:5:fresh"};

TEST_F(CachedUpdates, TheCopyHoldsTheRecordsAndApplyingWritesItsChanges) {
  TDataCursor* copy = FSource->GetCachedUpdatesCursor();
  ASSERT_NE(copy, nullptr);
  EXPECT_TRUE(copy->FCachedUpdates);
  EXPECT_EQ(copy->GetActiveIndexName(), "ByName");
  EXPECT_EQ(Rows(*copy), Rows(*FSource));
  EditCopy(*copy);
  EXPECT_EQ(Rows(*copy), kEdited);
  // Nothing reaches the table before applying.
  EXPECT_EQ(Rows(*FSource), (std::vector<std::string>{"a:1:notes", "b:1:notes", "c:1:notes",
                                                       "d:1:notes"}));
  copy->ApplyCachedUpdatesToCursor(*FSource, false);
  EXPECT_EQ(Rows(*FSource), kEdited);
  // Another user of the table sees the applied changes.
  TDataCursor* other = NewCursor("Items", false);
  other->OpenCursor();
  other->SetIndexName("ByName");
  EXPECT_EQ(Rows(*other), kEdited);
}

TEST_F(CachedUpdates, AskingForTheCopyAgainRefillsItAndCancelDropsIt) {
  TDataCursor* copy = FSource->GetCachedUpdatesCursor();
  EditCopy(*copy);
  EXPECT_EQ(FSource->GetCachedUpdatesCursor(), copy);
  EXPECT_EQ(Rows(*copy), Rows(*FSource));
  copy->ApplyCachedUpdatesToCursor(*FSource, false);  // nothing left to apply
  EXPECT_EQ(Rows(*FSource), (std::vector<std::string>{"a:1:notes", "b:1:notes", "c:1:notes",
                                                       "d:1:notes"}));
  EditCopy(*copy);
  FSource->FreeCachedUpdates();
  EXPECT_EQ(FSource->FCacheDataCursor, nullptr);
  EXPECT_EQ(FSource->FCacheDataSession, nullptr);
  EXPECT_EQ(Rows(*FSource).size(), 4u);
  // A close drops the copy too.
  FSource->GetCachedUpdatesCursor();
  FSource->CloseCursor(false);
  EXPECT_EQ(FSource->FCacheDataCursor, nullptr);
}

TEST_F(CachedUpdates, TheCopyTakesTheRangeAndApplyingKeepsTheTablesIndexAndRange) {
  std::vector<uint8_t> low(FSource->FRecordSize, 0), high(FSource->FRecordSize, 0);
  PutText(*FSource, low, kItemName, "a");
  PutText(*FSource, high, kItemName, "c");
  FSource->SetRange(false, low.data(), 1, high.data(), 1);
  TDataCursor* copy = FSource->GetCachedUpdatesCursor();
  EXPECT_EQ(Rows(*copy), (std::vector<std::string>{"a:1:notes", "b:1:notes", "c:1:notes"}));
  EditCopy(*copy);
  copy->ApplyCachedUpdatesToCursor(*FSource, false);
  EXPECT_EQ(FSource->GetActiveIndexName(), "ByName");
  EXPECT_FALSE(FSource->GetIsPhysicalNavigation());
  EXPECT_TRUE(FSource->FRangeInEffect);
  EXPECT_EQ(Rows(*FSource), (std::vector<std::string>{"a:1:notes", "b:20:new notes"}));
  FSource->CancelRange();
  EXPECT_EQ(Rows(*FSource), kEdited);
}

// What the callback saw of one failure.
struct TSeen {
  int32_t RecordNumber;
  uint8_t Operation;
  bool Retrying;
  TErrorCode Code;
  std::string Name;     // of the record being applied
  std::string OldName;  // of the table's record
};

class CachedUpdateErrors : public CachedUpdates {
 protected:
  // The copy edited, then the table changed under it by another cursor: b changed (the update
  // of b conflicts), c deleted (the delete of c conflicts), and a new record "e" (the insert of
  // e violates the unique index).
  TDataCursor* ConflictingCopy() {
    TDataCursor* copy = FSource->GetCachedUpdatesCursor();
    EditCopy(*copy);
    TDataCursor* other = NewCursor("Items", false);
    other->OpenCursor();
    Update(*other, "b", 99);
    Delete(*other, "c");
    Insert(*other, "e", 7, "theirs");
    return copy;
  }
  // Sets a callback that records what it sees and answers with Answer.
  void Answer(const std::function<uint8_t(const TSeen&, uint8_t* record)>& answer) {
    FSource->SetCacheErrorCallback(
        nullptr, [this, answer](TClientObject*, int32_t recordNumber, uint16_t recordSize,
                                uint8_t* record, uint8_t* oldRecord, const std::exception& e,
                                uint8_t operation, bool retrying, uint8_t& response) {
          EXPECT_EQ(recordSize, FSource->FRecordSize);
          EXPECT_EQ(response, CACHE_RESPONSE_FAIL);
          const auto* engine = dynamic_cast<const ENORVIKEngineError*>(&e);
          TSeen seen{recordNumber,
                     operation,
                     retrying,
                     engine ? engine->ErrorCode() : NORVIK_NONE,
                     GetText(*FSource, record, kItemName),
                     GetText(*FSource, oldRecord, kItemName)};
          FSeen.push_back(seen);
          response = answer(seen, record);
        });
  }
  std::vector<TSeen> FSeen;
};

TEST_F(CachedUpdateErrors, WithoutACallbackTheFirstConflictStopsApplying) {
  TDataCursor* copy = ConflictingCopy();
  EXPECT_EQ(RaisedCode([&] { copy->ApplyCachedUpdatesToCursor(*FSource, false); }),
            NORVIK_KEYORRECDELETED);
  EXPECT_EQ(Rows(*FSource), (std::vector<std::string>{"a:1:notes", "b:99:notes", "d:1:notes",
                                                       "e:7:theirs"}));
}

TEST_F(CachedUpdateErrors, SkippingEachConflictAppliesTheRest) {
  TDataCursor* copy = ConflictingCopy();
  Update(*copy, "d", 4);
  Answer([](const TSeen&, uint8_t*) { return CACHE_RESPONSE_SKIP; });
  copy->ApplyCachedUpdatesToCursor(*FSource, false);
  ASSERT_EQ(FSeen.size(), 3u);
  // In the copy's physical order: b (update), c (delete), then e (insert).
  EXPECT_EQ(FSeen[0].Operation, CACHE_OPERATION_UPDATE);
  EXPECT_EQ(FSeen[0].Code, NORVIK_KEYORRECDELETED);
  EXPECT_EQ(FSeen[0].Name, "b");
  EXPECT_EQ(FSeen[0].OldName, "b");
  EXPECT_NE(FSeen[0].RecordNumber, 0);
  EXPECT_EQ(FSeen[1].Operation, CACHE_OPERATION_DELETE);
  EXPECT_EQ(FSeen[1].Code, NORVIK_KEYORRECDELETED);
  EXPECT_EQ(FSeen[2].Operation, CACHE_OPERATION_INSERT);
  EXPECT_EQ(FSeen[2].Code, NORVIK_KEYVIOL);
  EXPECT_EQ(FSeen[2].RecordNumber, 0);
  EXPECT_EQ(FSeen[2].Name, "e");
  for (const TSeen& seen : FSeen) EXPECT_FALSE(seen.Retrying);
  // d's change went through after the skipped ones.
  EXPECT_EQ(Rows(*FSource), (std::vector<std::string>{"a:1:notes", "b:99:notes", "d:4:notes",
                                                       "e:7:theirs"}));
}

TEST_F(CachedUpdateErrors, FailAndAbortStopAtTheFirstConflict) {
  for (uint8_t response : {CACHE_RESPONSE_FAIL, CACHE_RESPONSE_ABORT}) {
    SCOPED_TRACE(static_cast<int>(response));
    TDataCursor* copy = FSource->GetCachedUpdatesCursor();
    Update(*copy, "a", 50);
    TDataCursor* other = NewCursor("Items", false);
    other->OpenCursor();
    Update(*other, "a", 60 + response);
    FSeen.clear();
    Answer([response](const TSeen&, uint8_t*) { return response; });
    if (response == CACHE_RESPONSE_ABORT) {
      EXPECT_THROW(copy->ApplyCachedUpdatesToCursor(*FSource, false), EAbort);
    } else {
      EXPECT_EQ(RaisedCode([&] { copy->ApplyCachedUpdatesToCursor(*FSource, false); }),
                NORVIK_KEYORRECDELETED);
    }
    EXPECT_EQ(FSeen.size(), 1u);
    EXPECT_EQ(Rows(*FSource)[0], "a:" + std::to_string(60 + response) + ":notes");
  }
}

TEST_F(CachedUpdateErrors, RetryAppliesTheRecordAsTheCallbackLeftIt) {
  TDataCursor* copy = ConflictingCopy();
  Answer([this](const TSeen& seen, uint8_t* record) {
    if (seen.Operation != CACHE_OPERATION_INSERT) return CACHE_RESPONSE_SKIP;
    if (seen.Retrying) return CACHE_RESPONSE_SKIP;  // not reached: the retry succeeds
    std::vector<uint8_t> fixed(record, record + FSource->FRecordSize);
    PutText(*FSource, fixed, kItemName, "e2");
    std::copy(fixed.begin(), fixed.end(), record);
    return CACHE_RESPONSE_RETRY;
  });
  copy->ApplyCachedUpdatesToCursor(*FSource, false);
  ASSERT_EQ(FSeen.size(), 3u);
  EXPECT_EQ(Rows(*FSource), (std::vector<std::string>{"a:1:notes", "b:99:notes", "d:1:notes",
                                                       "e:7:theirs", "e2:5:fresh"}));
}

TEST_F(CachedUpdateErrors, AFailedApplyLeavesExactlyTheUnappliedChangesInTheCopy) {
  TDataCursor* copy = FSource->GetCachedUpdatesCursor();
  Update(*copy, "a", 10);
  Delete(*copy, "d");
  Insert(*copy, "e", 5, "fresh");
  Insert(*copy, "g", 8, "mine");
  TDataCursor* other = NewCursor("Items", false);
  other->OpenCursor();
  Insert(*other, "g", 9, "theirs");
  EXPECT_EQ(RaisedCode([&] { copy->ApplyCachedUpdatesToCursor(*FSource, false); }),
            NORVIK_KEYVIOL);
  EXPECT_EQ(Rows(*FSource), (std::vector<std::string>{"a:10:notes", "b:1:notes", "c:1:notes",
                                                       "e:5:fresh", "g:9:theirs"}));
  // The copy still shows every edit; applying again sends only the insert of g, and an
  // applied insert edited once more updates the record the table made of it.
  EXPECT_EQ(Rows(*copy), (std::vector<std::string>{"a:10:notes", "b:1:notes", "c:1:notes",
                                                    "e:5:fresh", "g:8:mine"}));
  Delete(*other, "g");
  Update(*copy, "e", 6);
  copy->ApplyCachedUpdatesToCursor(*FSource, false);
  EXPECT_EQ(Rows(*FSource), (std::vector<std::string>{"a:10:notes", "b:1:notes", "c:1:notes",
                                                       "e:6:fresh", "g:8:mine"}));
  copy->ApplyCachedUpdatesToCursor(*FSource, false);  // nothing is left to apply
  EXPECT_EQ(Rows(*FSource).size(), 5u);
}

TEST_F(CachedUpdateErrors, RetryingForeverIsBounded) {
  TDataCursor* copy = ConflictingCopy();
  Answer([](const TSeen&, uint8_t*) { return CACHE_RESPONSE_RETRY; });
  EXPECT_EQ(RaisedCode([&] { copy->ApplyCachedUpdatesToCursor(*FSource, false); }),
            NORVIK_KEYORRECDELETED);
  ASSERT_EQ(FSeen.size(), static_cast<size_t>(MAX_CACHE_ERROR_RETRIES) + 1);
  EXPECT_FALSE(FSeen.front().Retrying);
  EXPECT_TRUE(FSeen.back().Retrying);
}

}  // namespace
}  // namespace norvik

/*
 * Exercises record writes through one cursor in one process: the indexes after inserts, updates
 * and deletes, the undo of a failed write, the answers of the error hook, the trigger arguments,
 * and the moment writes reach the files. Each test starts from a newly made Items table, where
 * field 1 is the name, field 2 the count and field 3 the autoincrement number. Trigger and error
 * callbacks are set on the engine rather than on a cursor, so they outlive a test body unless they
 * are cleared. The undo tests compare whole file images, which works because a write to an
 * ordinary table is flushed before the call returns.
 */
#include <gtest/gtest.h>

#include <vector>

#include "engine/cursor/cursor_testutil.h"
#include "engine/cursor/record_write_testutil.h"
#include "engine/library/os_fault_system.h"
#include "engine/library/silent_abort.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/data_session.h"
#include "engine/storage/engine_hooks.h"
#include "engine/storage/engine_instance.h"

namespace norvik {
namespace {

using testing::GetInteger;
using testing::GetText;
using testing::PutInteger;
using testing::RaisedCode;

class RecordWrites : public testing::TRecordWriteTest {
 protected:
  void SetUp() override {
    TRecordWriteTest::SetUp();
    MakeItems();
  }
  void TearDown() override {
    // The callbacks capture locals of the test body by reference, and those are gone by now. Both
    // are emptied before the base class tears down, so nothing it does can call into them.
    DataEngine().SetTriggerCallback({});
    DataEngine().SetErrorCallback({});
    TRecordWriteTest::TearDown();
  }
};

TEST_F(RecordWrites, InsertsUpdatesAndDeletesKeepEveryIndex) {
  TDataCursor* cursor = OpenItems();
  for (int i = 0; i < 60; ++i) {
    // Names are unique but counts repeat: (i * 7) % 13 stays within 0 to 12 and comes round every
    // 13 rows, so rows 0 and 13 both get 0. ByCount therefore has to keep many equal keys apart.
    Insert(cursor, "n" + std::to_string(i), (i * 7) % 13);
    // The cursor stands on the record it wrote, with its autoincrement number.
    EXPECT_EQ(GetInteger(*cursor, cursor->GetCurrentRecordBuffer(), 3), i + 1);
  }
  ExpectIndexesSound(cursor, 60);

  // A key change moves the record in its index.
  std::vector<uint8_t> record;
  ASSERT_TRUE(Seek(cursor, "n5", record));
  ASSERT_EQ(cursor->GetCurrentRecord(record.data(), true), 0);
  // n5 had count 35 % 13 = 9. No other count exceeds 12, so 100 must carry it to the very end of
  // the count order.
  PutInteger(*cursor, record, 2, 100);
  cursor->ModifyRecord(record.data(), true, true);
  EXPECT_EQ(NamesByCount(cursor).back(), "n5");
  ASSERT_TRUE(Seek(cursor, "n5", record));
  ASSERT_EQ(cursor->GetCurrentRecord(record.data(), true), 0);
  testing::PutText(*cursor, record, 1, "zz");
  cursor->ModifyRecord(record.data(), true, true);
  EXPECT_FALSE(Seek(cursor, "n5", record));
  ASSERT_TRUE(Seek(cursor, "zz", record));
  EXPECT_EQ(GetInteger(*cursor, record.data(), 2), 100);
  ExpectIndexesSound(cursor, 60);

  // The record renamed to zz was odd-numbered, so every even name is still there to be found. 30
  // of the 60 records go.
  for (int i = 0; i < 60; i += 2) {
    ASSERT_TRUE(Seek(cursor, "n" + std::to_string(i), record));
    cursor->DeleteRecord(record.data(), true);
  }
  ExpectIndexesSound(cursor, 30);
  EXPECT_EQ(NamesByCount(cursor).size(), 30u);
  // Freed slots are taken again before the file grows.
  const int32_t used = cursor->GetPhysicalRecordsUsed();
  Insert(cursor, "again", 1);
  EXPECT_EQ(cursor->GetPhysicalRecordsUsed(), used);
  ExpectIndexesSound(cursor, 31);
}

TEST_F(RecordWrites, AKeyViolationLeavesTheFilesByteIdentical) {
  TDataCursor* cursor = OpenItems();
  for (int i = 0; i < 20; ++i) Insert(cursor, "n" + std::to_string(i), i);
  // Taken after the last successful insert, these images are what the files must still hold after
  // each refused write.
  const auto data = FileBytes("Items.dat");
  const auto index = FileBytes("Items.idx");
  // Found by the key checks, and found late by the B-tree insert when the checks are skipped.
  for (const bool skipKeyChecks : {false, true}) {
    // Count 99 occurs nowhere else, so the name alone collides and the error has to name ByName.
    std::vector<uint8_t> duplicate = Row(cursor, "n7", 99);
    TErrorArgs names;
    EXPECT_EQ(
        RaisedCode(
            [&] { cursor->AppendRecord(duplicate.data(), true, {.SkipKeyChecks = skipKeyChecks}); },
            &names),
        NORVIK_KEYVIOL);
    EXPECT_EQ(names.IndexName, "ByName");
    EXPECT_EQ(FileBytes("Items.dat"), data);
    EXPECT_EQ(FileBytes("Items.idx"), index);
    // Byte-identical files don't prove the cursor sound, as changed blocks could linger in its
    // caches. Walking the indexes through the same cursor checks that these were taken back too.
    ExpectIndexesSound(cursor, 20);
  }
  // An update onto another record's key leaves the edit open.
  std::vector<uint8_t> record;
  ASSERT_TRUE(Seek(cursor, "n3", record));
  ASSERT_EQ(cursor->GetCurrentRecord(record.data(), true), 0);
  testing::PutText(*cursor, record, 1, "n4");
  EXPECT_EQ(RaisedCode([&] { cursor->ModifyRecord(record.data(), true, true); }), NORVIK_KEYVIOL);
  EXPECT_EQ(FileBytes("Items.dat"), data);
  // The refused update left the edit open, so it is cancelled before the cursor goes on to insert.
  cursor->CancelRecord();
  Insert(cursor, "n20", 20);
  ExpectIndexesSound(cursor, 21);
}

TEST_F(RecordWrites, AFailedWriteIsTakenBackAndARetryWritesOnce) {
  TDataCursor* cursor = OpenItems();
  for (int i = 0; i < 5; ++i) Insert(cursor, "n" + std::to_string(i), i);
  const auto data = FileBytes("Items.dat");
  const auto index = FileBytes("Items.idx");
  {
    TFaultOSSystem faults;
    TScopedOSSystem scoped(faults);
    // No write gets through before the failure, so the insert fails in its flush, after the cached
    // blocks have changed. That is the case UndoFailedWrite handles by dropping them.
    faults.FailAfter(TOSCall::Write, 0, ENOSPC);
    EXPECT_NE(RaisedCode([&] { Insert(cursor, "full", 1); }), 0);
  }
  EXPECT_EQ(FileBytes("Items.dat"), data);
  EXPECT_EQ(FileBytes("Items.idx"), index);
  ExpectIndexesSound(cursor, 5);

  // The hook answers retry once: the second attempt writes the record, once.
  int attempts = 0;
  int befores = 0;
  DataEngine().SetTriggerCallback([&](uint8_t type, TDataSession*, TDataDirectory*, TDataCursor*,
                                      int32_t, uint8_t*,
                                      uint8_t*) { befores += type == TRIGGER_BEFOREINSERT; });
  TFaultOSSystem faults;
  DataEngine().SetErrorCallback([&](uint8_t type, TDataSession*, TDataDirectory*, TDataCursor*,
                                    int32_t number, uint8_t*, const std::exception&,
                                    uint8_t& response) {
    EXPECT_EQ(type, ERROR_EVENT_INSERT);
    // A new record has no number until it is stored, so the hook is given -1.
    EXPECT_EQ(number, -1);
    ++attempts;
    response = ERROR_RESPONSE_RETRY;
  });
  {
    TScopedOSSystem scoped(faults);
    // The last argument limits the fault to one write; the retry then finds the disk working.
    faults.FailAfter(TOSCall::Write, 0, EIO, 1);
    Insert(cursor, "retried", 1);
  }
  EXPECT_EQ(attempts, 1);
  // The before trigger belongs to the attempt, not to the call: one failed and one successful
  // attempt fire it twice, while the hook is asked once.
  EXPECT_EQ(befores, 2);
  ExpectIndexesSound(cursor, 6);
  std::vector<uint8_t> record;
  EXPECT_TRUE(Seek(cursor, "retried", record));
}

TEST_F(RecordWrites, TheErrorHookFailsAbortsRetriesOrSkips) {
  TDataCursor* cursor = OpenItems();
  Insert(cursor, "a", 1);
  int befores = 0;
  DataEngine().SetTriggerCallback([&](uint8_t type, TDataSession*, TDataDirectory*, TDataCursor*,
                                      int32_t, uint8_t*,
                                      uint8_t*) { befores += type == TRIGGER_BEFOREINSERT; });
  std::vector<uint8_t> answers;
  DataEngine().SetErrorCallback([&](uint8_t, TDataSession*, TDataDirectory*, TDataCursor*, int32_t,
                                    uint8_t*, const std::exception&, uint8_t& response) {
    // Each failure uses up one answer from the front, so a test must supply as many answers as it
    // expects failures.
    response = answers.front();
    answers.erase(answers.begin());
  });
  std::vector<uint8_t> duplicate = Row(cursor, "a", 2);

  // The duplicate is still there on the second attempt, so retry leads to a second failure, and
  // the answer fail then raises the key violation.
  answers = {ERROR_RESPONSE_RETRY, ERROR_RESPONSE_FAIL};
  EXPECT_EQ(RaisedCode([&] { cursor->AppendRecord(duplicate.data(), true); }), NORVIK_KEYVIOL);
  EXPECT_EQ(befores, 2);
  answers = {ERROR_RESPONSE_ABORT};
  EXPECT_THROW(cursor->AppendRecord(duplicate.data(), true), EAbort);
  // Skip makes the call return normally although nothing was written; the count of 1 below
  // confirms it.
  answers = {ERROR_RESPONSE_SKIP};
  EXPECT_NO_THROW(cursor->AppendRecord(duplicate.data(), true));
  ExpectIndexesSound(cursor, 1);
  // Triggers and the hook are left out when suppressed.
  cursor->FSuppressTriggers = true;
  befores = 0;
  // Suppression silences the callbacks, not the key check. The answer list is empty here, so the
  // hook must not be called.
  EXPECT_EQ(RaisedCode([&] { cursor->AppendRecord(duplicate.data(), true); }), NORVIK_KEYVIOL);
  EXPECT_EQ(befores, 0);
}

TEST_F(RecordWrites, TriggersSeeTheNewAndOldRecords) {
  TDataCursor* cursor = OpenItems();
  std::vector<std::string> seen;
  DataEngine().SetTriggerCallback([&](uint8_t type, TDataSession*, TDataDirectory*, TDataCursor* c,
                                      int32_t number, uint8_t* newRecord, uint8_t* oldRecord) {
    // Each firing becomes type:number:new name:old name.
    seen.push_back(std::to_string(type) + ":" + std::to_string(number) + ":" +
                   GetText(*c, newRecord, 1) + ":" + GetText(*c, oldRecord, 1));
  });
  const int32_t number = Insert(cursor, "a", 1);
  std::vector<uint8_t> record;
  ASSERT_TRUE(Seek(cursor, "a", record));
  ASSERT_EQ(cursor->GetCurrentRecord(record.data(), true), 0);
  testing::PutText(*cursor, record, 1, "b");
  cursor->ModifyRecord(record.data(), true, true);
  ASSERT_TRUE(Seek(cursor, "b", record));
  cursor->DeleteRecord(record.data(), true);
  const std::string n = std::to_string(number);
  // Before the insert there is no number yet, hence -1; afterwards the record keeps its number
  // through update and delete. The update shows b over a both before and after. The delete passes
  // the record on both sides beforehand, and afterwards has no new side.
  EXPECT_EQ(seen, (std::vector<std::string>{"0:-1:a:<null>", "1:" + n + ":a:<null>",
                                            "2:" + n + ":b:a", "3:" + n + ":b:a", "4:" + n + ":b:b",
                                            "5:" + n + ":<null>:b"}));
}

TEST_F(RecordWrites, EmptySetsValidityChecksAndReadOnlyCursors) {
  TDataCursor* cursor = OpenItems();
  std::vector<uint8_t> record(cursor->FRecordSize, 0);
  EXPECT_EQ(cursor->GetCurrentRecord(record.data(), false), NORVIK_NOCURRREC);
  EXPECT_EQ(cursor->GetNextRecord(record.data()), NORVIK_NOCURRREC);
  // The reads above return the code, whereas a delete raises it.
  EXPECT_EQ(RaisedCode([&] { cursor->DeleteRecord(record.data(), true); }), NORVIK_NOCURRREC);

  std::vector<uint8_t> unnamed = Row(cursor, "", 1);
  cursor->CloseCursor(false);
  delete cursor;
  // A table whose name is required.
  TDataCursor* alter = NewCursor("Items", true);
  alter->OpenCursor();
  TFieldDefinition name = *alter->GetPhysicalFieldDefinitionByPos(1);
  name.Required = true;
  alter->UpdatePhysicalFieldDefinitionByPos(1, name);
  // No record has changed, so the data header is forced out; the cursor opened next has to find
  // the new field definition there.
  alter->FlushBuffers(true, {.ForceDataHeader = true});
  alter->CloseCursor(false);
  cursor = OpenItems();
  EXPECT_EQ(RaisedCode([&] { cursor->AppendRecord(unnamed.data(), true); }), NORVIK_REQDERR);
  ExpectIndexesSound(cursor, 0);
  cursor->FReadOnly = true;
  EXPECT_EQ(RaisedCode([&] { Insert(cursor, "x", 1); }), NORVIK_OSEACCES);
}

TEST_F(RecordWrites, NextAndPriorReadTheSetAndClearTheBufferAtItsEnds) {
  TDataCursor* cursor = OpenItems();
  for (int i = 0; i < 3; ++i) Insert(cursor, "n" + std::to_string(i), i);
  cursor->SetIndexName("ByCount");
  cursor->SetToBegin();
  std::vector<uint8_t> record(cursor->FRecordSize);
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(cursor->GetNextRecord(record.data()), 0);
    EXPECT_EQ(GetInteger(*cursor, record.data(), 2), i);
  }
  // Stepping past the last record also zeroes the buffer, so a caller can't take the previous row
  // for a new one.
  EXPECT_EQ(cursor->GetNextRecord(record.data()), NORVIK_EOF);
  EXPECT_EQ(record, std::vector<uint8_t>(record.size(), 0));
  // From the end, one step back lands on the last record, count 2. A null buffer moves the cursor
  // without copying the record out.
  ASSERT_EQ(cursor->GetPriorRecord(nullptr), 0);
  EXPECT_EQ(cursor->GetCurrentRecord(record.data(), false), 0);
  EXPECT_EQ(GetInteger(*cursor, record.data(), 2), 2);
  // A copy of the current record as a new one: no number, the autoincrement field null.
  std::vector<uint8_t> clone(cursor->FRecordSize);
  ASSERT_EQ(cursor->CloneCurrentRecord(clone.data()), 0);
  EXPECT_EQ(GetText(*cursor, clone.data(), 1), "n2");
  EXPECT_EQ(GetText(*cursor, clone.data(), 3), "<null>");
  EXPECT_EQ(TDataCursor::GetRecordNo(clone.data()), 0);
}

TEST_F(RecordWrites, OnlyAScratchTableThatAsksKeepsItsWritesInMemory) {
  // A temporary table open exclusively writes each record to its files at once, unless its
  // owner asks to keep the writes in the caches (the SQL result tables do); closing removes
  // it either way, and until then the cursor reads what it wrote.
  for (const bool keep : {false, true}) {
    SCOPED_TRACE(keep);
    const std::string name = keep ? "Scratch" : "Flushed";
    TDataCursor* cursor = NewCursor(name, true);
    cursor->FTemporary = true;
    // KeepsWritesInMemory also requires a temporary, exclusive table. Both passes meet that, so
    // this flag alone accounts for the difference.
    cursor->FKeepWritesInMemory = keep;
    TTableStructure structure = testing::Structure(
        {testing::Field("Name", TYPE_ZSTRING, 10), testing::Field("Count", TYPE_INT32)});
    cursor->CreateTable(structure, true, true);
    const std::string file = name + DataEngine().FDataTempExtension;
    // The size before any row is the baseline: it must stay the same when writes are kept in
    // memory and must change when they are flushed.
    const size_t created = FileBytes(file).size();
    for (int32_t i = 0; i < 20; ++i) {
      std::vector<uint8_t> row = testing::EmptyRecord(*cursor);
      testing::PutText(*cursor, row, 1, "n" + std::to_string(i));
      PutInteger(*cursor, row, 2, i);
      cursor->AppendRecord(row.data(), false);
    }
    EXPECT_EQ(FileBytes(file).size() == created, keep);
    EXPECT_EQ(cursor->GetTotalRecordCount(), 20);
    cursor->CloseCursor(true);
    EXPECT_FALSE(FileExists(file));
  }
}

}  // namespace
}  // namespace norvik

// The cursor's small services: field values and definitions, locks through the cursor,
// flushing, table information of open and closed tables, and progress reports.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "engine/cursor/cursor_progress.h"
#include "engine/cursor/cursor_testutil.h"
#include "engine/cursor/data_cursor.h"
#include "engine/cursor/navigation_testutil.h"
#include "engine/library/native_types.h"
#include "engine/library/os_fault_system.h"
#include "engine/library/stored_bytes.h"
#include "engine/storage/record_layout.h"
#include "engine/storage/table_locks.h"

namespace norvik {
namespace {

using testing::Field;
using testing::RaisedCode;
using testing::Structure;

// Adds no members to TNavigationTest: it names the suite, and GoogleTest builds a new fixture
// object for each test, so what one test keeps in the fixture's own fields does not reach the
// next.
class Services : public testing::TNavigationTest {};

// --- Field values --------------------------------------------------------------------------------

TEST_F(Services, FieldPutsFollowTheirTypes) {
  TTableStructure structure = Structure(
      {Field("Name", TYPE_ZSTRING, 10), Field("Code", TYPE_ZSTRING, 10, SUBTYPE_FIXED),
       Field("Shout", TYPE_ZSTRING, 10), Field("Flag", TYPE_BOOL), Field("Count", TYPE_INT32)});
  // FieldDefinitions counts from 0 while PutField and GetField count fields from 1, so element 2
  // is "Shout", field 3 in the cases below. The case rule has to be in the structure before Create
  // makes the table.
  structure.FieldDefinitions[2].CharCase = UPPER_CASE;
  Create("F", structure);
  TDataCursor* cursor = NewCursor("F");
  cursor->OpenCursor();
  std::vector<uint8_t> record = testing::EmptyRecord(*cursor);

  struct TCase {
    uint16_t Field;
    const char* Put;
    const char* Stored;
    bool Blank;
  };
  // Field 1 loses trailing spaces, so three spaces become empty text and the field turns blank;
  // field 2, SUBTYPE_FIXED, keeps them, so the same input is a value. Text longer than the field
  // is cut without an error: "fifteen chars!!" keeps its first 10 characters, "fifteen ch".
  for (const TCase& c : std::initializer_list<TCase>{
           {1, "abc   ", "abc", false},
           {2, "abc   ", "abc   ", false},
           {1, "", "", true},
           {1, "   ", "", true},
           {2, "   ", "   ", false},
           {1, "fifteen chars!!", "fifteen ch", false},
           {3, "MiXed up", "MIXED UP", false},
       }) {
    SCOPED_TRACE(c.Put);
    // The cases share one record buffer, so each put must fully replace what the case before it
    // left in the same field.
    cursor->PutField(c.Field, record.data(), reinterpret_cast<const uint8_t*>(c.Put));
    uint8_t value[11] = {0x55};
    // Starts as the opposite of the expected answer, so a GetField that left the flag alone would
    // fail the check.
    bool blank = !c.Blank;
    cursor->GetField(c.Field, record.data(), value, blank);
    EXPECT_EQ(blank, c.Blank);
    EXPECT_STREQ(reinterpret_cast<const char*>(value), c.Stored);
    // The value bytes after the text are zero.
    EXPECT_EQ(value[10], 0);
  }

  // Booleans are stored as 0 or 1, whatever 16-bit value is put.
  uint8_t flag[2];
  PutUInt16(flag, 7);
  cursor->PutField(4, record.data(), flag);
  uint8_t read[4] = {};
  bool blank = true;
  cursor->GetField(4, record.data(), read, blank);
  EXPECT_FALSE(blank);
  EXPECT_EQ(GetUInt16(read), 1);

  // Null: value bytes zeroed, the field blank; reading without a buffer only tells that.
  testing::PutInteger(*cursor, record, 5, -3);
  // The -3 stored just before makes sure that the zero read below comes from this put and not from
  // a record that was empty from the start.
  cursor->PutField(5, record.data(), nullptr);
  cursor->GetField(5, record.data(), nullptr, blank);
  EXPECT_TRUE(blank);
  cursor->GetField(5, record.data(), read, blank);
  // The buffer still held the boolean's 1, so a 0 here shows that GetField fills in the value
  // bytes of a blank field too.
  EXPECT_EQ(GetInt32(read), 0);
  // Only the byte value 1 means a value.
  const int32_t offset = cursor->GetFieldDefinitionByPos(5).Offset;
  // The byte at a field's Offset is its marker, not part of the value. With 2 there the field
  // reads as blank, so a test for "not zero" would be the wrong way to read it.
  record[offset] = 2;
  cursor->GetField(5, record.data(), read, blank);
  EXPECT_TRUE(blank);

  // The record ID: from the header, never blank, never written.
  SetRecordID(record.data(), 42);
  cursor->GetField(RECORDID_FIELD_NUM, record.data(), read, blank);
  EXPECT_FALSE(blank);
  EXPECT_EQ(GetInt32(read), 42);
  PutInt32(read, 7);
  // The put raises no error; it is dropped, and the header keeps 42 instead of 7.
  cursor->PutField(RECORDID_FIELD_NUM, record.data(), read);
  EXPECT_EQ(GetRecordID(record.data()), 42);
}

TEST_F(Services, FieldDefinitionLookups) {
  MakeTable();
  TDataCursor* cursor = Open();
  EXPECT_EQ(cursor->GetFieldDefinitionByPos(2).FieldName, "Count");
  // Lookups by name ignore case, whereas positions are counted from 1.
  EXPECT_EQ(cursor->GetFieldDefinitionByName("count").FieldNum, 2);
  EXPECT_TRUE(cursor->FieldExists("NAME"));
  EXPECT_FALSE(cursor->FieldExists("Nom"));
  EXPECT_EQ(cursor->GetPhysicalFieldDefinitionForFieldName("name")->FieldNum, 1);
  // The table has two fields, so positions 0 and 3 are the nearest ones outside the valid range.
  // Each failed lookup must report the number or name that was asked for, as text, in the error's
  // FieldName.
  for (const auto& [call, field] :
       std::initializer_list<std::pair<std::function<void()>, const char*>>{
           {[&] { cursor->GetFieldDefinitionByPos(0); }, "0"},
           {[&] { cursor->GetFieldDefinitionByPos(3); }, "3"},
           {[&] { cursor->GetFieldDefinitionByNumber(99); }, "99"},
           {[&] { cursor->GetFieldDefinitionByName("Nom"); }, "Nom"},
           {[&] { cursor->UpdateFieldDefinitionByPos(9, TFieldDefinition{}); }, "9"},
       }) {
    // Declared inside the loop so that names left by one failed call cannot satisfy the checks of
    // the next.
    TErrorArgs names;
    EXPECT_EQ(RaisedCode(call, &names), NORVIK_OUTOFRANGE) << field;
    EXPECT_EQ(names.FieldName, field);
    EXPECT_EQ(names.TableName, "T");
  }
  EXPECT_EQ(cursor->GetIndexDefinition(2).IndexName, "ByCount");
  EXPECT_EQ(cursor->GetPhysicalFieldCount(), 2);
}

// --- Locks ---------------------------------------------------------------------------------------

TEST_F(Services, LocksBelongToTheTableObject) {
  MakeTable();
  TDataCursor* first = Open(false);
  for (int32_t count = 1; count <= 5; ++count) Insert(first, "r", count);
  TDataCursor* second = Open(false);
  // Both cursors work on one table object. The locks are kept there, which is why each cursor sees
  // a lock that the other one took.
  ASSERT_EQ(first->FDataTable, second->FDataTable);
  // Several lock calls below are meant to fail; a single retry and sleeps that return at once keep
  // them from slowing the test.
  FSession->SetLockRetries(1);
  TFaultOSSystem system;
  system.SetInstantSleeps(true);
  TScopedOSSystem scoped(system);

  ASSERT_TRUE(first->SetToRecordNumber(2));
  ASSERT_TRUE(second->SetToRecordNumber(2));
  first->LockRecord();
  EXPECT_FALSE(first->FDataTable->GetDataTableLocks()->HasLockState(lsReadLocked))
      << "the read lock taken while locking is given back";
  EXPECT_TRUE(first->RecordIsLocked());
  EXPECT_TRUE(second->RecordIsLocked());
  // Sharing the table object does not let a second cursor lock the record again. A table lock is
  // refused as well while a record is locked, but with a different code.
  EXPECT_EQ(RaisedCode([&] { second->LockRecord(); }), NORVIK_RECLOCKFAILED);
  EXPECT_EQ(RaisedCode([&] { second->LockTable(); }), NORVIK_LOCKED);
  first->UnlockRecord();
  EXPECT_FALSE(second->RecordIsLocked());
  // Record 2 was released two steps earlier. Unlocking what is not locked raises an error, so lock
  // and unlock calls must pair up.
  EXPECT_EQ(RaisedCode([&] { first->UnlockRecord(2); }), NORVIK_UNLOCKFAILED);

  // A lock by number does not move the cursor: it stays on record 2, so RecordIsLocked, which asks
  // about the current record, says no while record 4 is locked.
  first->LockRecord(4);
  EXPECT_FALSE(first->RecordIsLocked());
  first->UnlockRecord(4);

  first->LockTable();
  EXPECT_TRUE(second->TableIsLocked());
  first->UnlockTable();
  EXPECT_FALSE(second->TableIsLocked());

  EXPECT_TRUE(first->LockSemaphore(3));
  // A semaphore already taken is reported by a false result, not by an error as with record and
  // table locks.
  EXPECT_FALSE(second->LockSemaphore(3));
  EXPECT_TRUE(first->UnlockSemaphore(3));
  EXPECT_TRUE(second->LockSemaphore(3));
  EXPECT_TRUE(second->UnlockSemaphore(3));

  // The empty set has no current record to lock.
  TDataCursor* empty = Open(false);
  // The counts inserted are 1 to 5, so a range from 100 to 200 holds no record.
  SetCountRange(empty, 100, 200);
  EXPECT_EQ(RaisedCode([&] { empty->LockRecord(); }), NORVIK_RECLOCKFAILED);
}

TEST_F(Services, ExclusiveCursorsTakeNoLocks) {
  MakeTable();
  TDataCursor* cursor = Open(true);
  Insert(cursor, "r", 1);
  cursor->SetToBegin();
  // On an exclusive cursor these calls succeed without doing anything: neither record 0, nor
  // record 77 in a table of one record, nor unlocking the never locked record 5 raises an error.
  cursor->LockRecord(0);
  cursor->LockRecord(77);
  EXPECT_FALSE(cursor->RecordIsLocked());
  cursor->UnlockRecord(5);
  cursor->LockTable();
  EXPECT_FALSE(cursor->TableIsLocked());
  cursor->UnlockTable();
  EXPECT_TRUE(cursor->LockSemaphore(0));
  EXPECT_TRUE(cursor->UnlockSemaphore(0));
}

TEST_F(Services, ALockThatFindsAnotherWritersChangeRefreshesTheCursor) {
  MakeTable();
  TDataCursor* cursor = Open(false);
  for (int32_t count = 1; count <= 5; ++count) Insert(cursor, "r", count);
  TDataCursor* foreign = NewForeignCursor("T");
  foreign->OpenCursor();
  Insert(foreign, "late", 6);
  // Nothing tells this process yet.
  EXPECT_EQ(cursor->GetRecordCount(), 5);
  // Taking the lock is what brings in the other writer's record. The change is then already dealt
  // with, so the PerformChangeDetection that follows finds nothing new.
  cursor->LockTable();
  EXPECT_EQ(cursor->GetRecordCount(), 6);
  EXPECT_FALSE(cursor->PerformChangeDetection());
  cursor->UnlockTable();

  Insert(foreign, "later", 7);
  // The write lock refreshes the cursor in the same way: five own records and two foreign ones
  // make 7.
  cursor->WriteLockTable();
  EXPECT_EQ(cursor->GetRecordCount(), 7);
  cursor->WriteUnlockTable();
}

// --- Buffers and table information ---------------------------------------------------------------

TEST_F(Services, AnExclusiveCursorKeepsItsChangesInMemoryUntilAForcedFlush) {
  MakeTable();
  TDataCursor* cursor = Open(true);
  // Asks the file system on each call, so it shows what has reached the file and not what the
  // cache holds.
  const auto fileSize = [&] { return std::filesystem::file_size(FDirectory / "T.dat"); };
  const uintmax_t before = fileSize();
  const int32_t stamp = cursor->FDataTable->GetDataLastUpdateStamp();
  // The cursor's own writes force their flush: a record slot taken at the end of the file is a
  // change in the cache alone until the flush that follows.
  {
    THeldRecord slot;
    cursor->GetNextFreeRecord(slot);
  }
  // Without force the update stamp moves on, and the cursor's own copy of it with it, but the file
  // does not grow.
  cursor->FlushBuffers(false, {.ForceDataHeader = true, .ForceIndexHeader = true});
  EXPECT_EQ(fileSize(), before);
  EXPECT_NE(cursor->FDataTable->GetDataLastUpdateStamp(), stamp);
  EXPECT_EQ(cursor->FLastDataUpdateStamp, cursor->FDataTable->GetDataLastUpdateStamp());
  cursor->FlushBuffers(true, {.ForceDataHeader = true, .ForceIndexHeader = true});
  EXPECT_GT(fileSize(), before);
  EXPECT_EQ(cursor->GetTableSize(),
            static_cast<int64_t>(fileSize() + std::filesystem::file_size(FDirectory / "T.idx")));
}

TEST_F(Services, TableInformationOfOpenAndClosedTables) {
  TTableStructure structure = Structure({Field("Name", TYPE_ZSTRING, 10)});
  structure.NewDescription = "Names of things";
  Create("D", structure);
  TDataCursor* cursor = NewCursor("D");
  // A closed table gives 0 as its size, while its description, encryption flag and update time can
  // be had before OpenCursor.
  EXPECT_EQ(cursor->GetTableSize(), 0);
  EXPECT_EQ(cursor->GetDescription(), "Names of things");
  EXPECT_FALSE(cursor->GetEncrypted());
  EXPECT_EQ(cursor->GetPassword(), "");
  const double closedUpdate = cursor->GetLastUpdated();
  EXPECT_GT(closedUpdate, 45000.0);
  cursor->OpenCursor();
  EXPECT_EQ(cursor->GetDescription(), "Names of things");
  EXPECT_DOUBLE_EQ(cursor->GetLastUpdated(), closedUpdate);
  EXPECT_GT(cursor->GetTableSize(), 0);
  cursor->CloseCursor(false);

  // A header that holds 0.0 reads as day 0 of the engine's count: 693594 as a date-time.
  {
    // Opening with both in and out keeps the file's contents; out alone would empty it. The
    // block's end closes the stream, so the zeros are written before GetLastUpdated reads them.
    std::fstream file(FDirectory / "D.dat", std::ios::in | std::ios::out | std::ios::binary);
    const char zero[8] = {};
    file.seekp(63);
    file.write(zero, sizeof zero);
  }
  EXPECT_EQ(cursor->GetLastUpdated(), 693594.0);
}

TEST_F(Services, EncryptedClosedTablesTellTheirPassword) {
  TTableStructure structure = Structure({Field("Name", TYPE_ZSTRING, 10)});
  structure.NewEncrypted = true;
  structure.NewPassword = "secret";
  Create("E", structure);
  TDataCursor* cursor = NewCursor("E");
  // Asked before and after OpenCursor, as a closed table and an open one must give the same
  // password.
  EXPECT_TRUE(cursor->GetEncrypted());
  EXPECT_EQ(cursor->GetPassword(), "secret");
  cursor->OpenCursor();
  EXPECT_EQ(cursor->GetPassword(), "secret");
}

// --- Progress ------------------------------------------------------------------------------------

TEST_F(Services, ProgressIsReportedInSteps) {
  MakeTable();
  TDataCursor* cursor = Open();
  std::vector<int> plain;
  std::vector<std::pair<std::string, int>> stepped;
  cursor->SetProgressCallback(nullptr,
                              [&](TClientObject*, uint16_t percent) { plain.push_back(percent); });
  cursor->SetSteppedProgressCallback(
      nullptr, [&](TClientObject*, const std::string& step, uint16_t percent) {
        stepped.emplace_back(step, percent);
        return true;
      });

  // Default: 20 steps, every 5 %, truncated; 100 reported once.
  TCursorProgress progress(*cursor);
  // Twenty steps are 5 % each, so with a total of 300 a report is due every 15 units, the first at
  // 15. The 0 % at the start is not reported, and Finish adds no second 100, which leaves exactly
  // 20 reports.
  for (int done = 0; done <= 300; ++done) progress.Update(done, 300);
  progress.Finish();
  ASSERT_EQ(plain.size(), 20u);
  EXPECT_EQ(plain.front(), 5);
  EXPECT_EQ(plain[1], 10);
  EXPECT_EQ(plain.back(), 100);

  // Three steps: 33, 66, 99, then 100 at the end.
  FSession->SetProgress(3);
  // Given a step name, the progress reports through the stepped callback, and Start sends the 0.
  TCursorProgress step(*cursor, "Verifying");
  step.Start();
  // Stops at 999 of 1000, which is 99 % when truncated, so the closing 100 can only come from
  // Finish.
  for (int done = 0; done <= 999; ++done) step.Update(done, 1000);
  step.Finish();
  EXPECT_EQ(stepped, (std::vector<std::pair<std::string, int>>{{"Verifying", 0},
                                                               {"Verifying", 33},
                                                               {"Verifying", 66},
                                                               {"Verifying", 99},
                                                               {"Verifying", 100}}));

  // Steps 0 mean one report: at the end.
  FSession->SetProgress(0);
  // Drops the reports of the earlier runs so that the final comparison sees this run alone.
  plain.clear();
  TCursorProgress once(*cursor);
  for (int done = 0; done < 10; ++done) once.Update(done, 10);
  once.Finish();
  EXPECT_EQ(plain, (std::vector<int>{100}));
}

}  // namespace
}  // namespace norvik

namespace norvik {
namespace {

TEST_F(Services, TheCurrentRecordByItsNumber) {
  MakeTable();
  TDataCursor* cursor = Open();
  for (int32_t count = 1; count <= 4; ++count) Insert(cursor, "r", count);
  // Starts away from record 3, so the checks show that SetCurrentRecord moved the cursor and left
  // both end flags clear.
  cursor->SetToEnd();
  cursor->SetCurrentRecord(3);
  EXPECT_EQ(CurrentCount(cursor), 3);
  EXPECT_EQ(cursor->FCurRecordNumber, 3);
  EXPECT_EQ(TDataCursor::GetRecordNo(cursor->GetCurrentRecordBuffer()), 3);
  EXPECT_FALSE(cursor->FBOF || cursor->FEOF);
  // There are four records. A number past them raises no error but leaves a current record whose
  // ID is 0.
  cursor->SetCurrentRecord(9);
  EXPECT_EQ(TDataCursor::GetRecordID(cursor->GetCurrentRecordBuffer()), 0);
  EXPECT_FALSE(cursor->GetInTransaction());

  // Code 0 means no error: CheckError returns normally and RaisedCode gives 0. With another code
  // it raises that code and adds the cursor's table name itself.
  EXPECT_EQ(RaisedCode([&] { cursor->CheckError(0, "nothing"); }), 0);
  TErrorArgs names;
  EXPECT_EQ(RaisedCode([&] { cursor->CheckError(NORVIK_RECNOTFOUND, "gone"); }, &names),
            NORVIK_RECNOTFOUND);
  EXPECT_EQ(names.TableName, "T");
}

}  // namespace
}  // namespace norvik

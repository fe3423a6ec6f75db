/*
 * Checks an open-table cursor against real table files: opening and closing, detection of other
 * sessions' writes, page and record allocation, read-ahead counts and calculated fields. The tests
 * build one small Orders table, open cursors on it and then read or set the cursor's own fields,
 * so many cases start from a state set up by hand and not by navigation. Damage is simulated the
 * same way, by writing a wrong page type or free-list head and expecting a particular error code.
 * A fixture derived from the first adds two calculated fields to the open cursor before each of
 * its tests.
 */
#include "engine/cursor/data_cursor.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "engine/cursor/cursor_testutil.h"
#include "engine/expr/exp_token.h"
#include "engine/library/native_types.h"
#include "engine/library/stored_bytes.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/engine_instance.h"
#include "engine/storage/record_layout.h"

namespace norvik {
namespace {

using testing::AddIndex;
using testing::Field;
using testing::RaisedCode;
using testing::Structure;

class Cursors : public testing::TCursorTest {
 protected:
  // Orders: a name, a count with a default, an autoincrement number and a memo; an index on
  // the name.
  void MakeOrders(int32_t pageSize = 4096) {
    TTableStructure structure =
        Structure({Field("Name", TYPE_ZSTRING, 20), Field("Count", TYPE_INT32),
                   Field("Number", TYPE_INT32, 0, SUBTYPE_AUTOINC),
                   Field("Notes", TYPE_BLOB, 0, SUBTYPE_MEMO)},
                  pageSize);
    // This default is what turns FHasDefaultValues on when the table is opened; the open test
    // relies on it.
    structure.FieldDefinitions[1].Default = "1";
    // Key field numbers count from 1, so {1} is Name. The index takes position 1, as position 0 is
    // the automatic primary index.
    AddIndex(structure, "ByName", {1});
    Create("Orders", structure);
  }

  // Adds a key to the writer's active index and flushes it under the table write lock, as
  // another session's write would.
  static void WriteIndexKey(TDataCursor* writer, const uint8_t* key) {
    // A failed ASSERT returns from this helper only, not from the test that called it. Callers
    // therefore wrap the call in ASSERT_NO_FATAL_FAILURE, or they would go on without the key.
    ASSERT_FALSE(writer->FDataTable->WriteLockTable());
    writer->AddIndexKey(key, 1);
    // The flush comes before the unlock: a reader with its own table object sees the change
    // through the files, so key and header must be there when the lock is given up.
    writer->FDataTable->FlushBuffers({.ForceIndexHeader = true});
    writer->FDataTable->WriteUnlockTable();
  }

  // Tests that open a second cursor on the table while this one is open pass false.
  TDataCursor* OpenOrders(bool exclusive = true) {
    TDataCursor* cursor = NewCursor("Orders", exclusive);
    cursor->OpenCursor();
    return cursor;
  }
};

TEST_F(Cursors, TableNamesAreBareAndShort) {
  // The cursor stays closed through the first half of the test, so the names need no file behind
  // them; the table is made only when the cursor has to be open.
  TDataCursor* cursor = NewCursor("first");
  cursor->SetTableName("first");
  EXPECT_EQ(cursor->FTableName, "first");
  cursor->SetTableName(Path() + "Orders.dat");
  EXPECT_EQ(cursor->FTableName, "Orders");
  // Backslashes separate directories too, and the extension is dropped whatever its case.
  cursor->SetTableName("sub\\dir\\Lines.DAT");
  EXPECT_EQ(cursor->FTableName, "Lines");
  // Names are cut and not refused: of 70 characters the first 60 stay.
  cursor->SetTableName(std::string(70, 'T'));
  EXPECT_EQ(cursor->FTableName, std::string(60, 'T'));

  // The error name hides the table name in GetProperTableName until it is set to an empty string,
  // which brings the table name back. It gets the same stripping of the extension.
  cursor->SetErrorTableName("Shown.dat");
  EXPECT_EQ(cursor->GetProperTableName(), "Shown");
  cursor->SetErrorTableName("");
  EXPECT_EQ(cursor->GetProperTableName(), std::string(60, 'T'));

  MakeOrders();
  cursor->SetTableName("Orders");
  cursor->OpenCursor();
  TErrorArgs names;
  // The error names the table that is open, not the refused new name, and the refusal leaves
  // FTableName as it was. The error name is not bound by this rule and can change while the cursor
  // is open.
  EXPECT_EQ(RaisedCode([&] { cursor->SetTableName("Other"); }, &names), NORVIK_TABLEOPEN);
  EXPECT_EQ(names.TableName, "Orders");
  EXPECT_EQ(cursor->FTableName, "Orders");
  cursor->SetErrorTableName("Stand-in");
  EXPECT_EQ(cursor->GetProperTableName(), "Stand-in");
}

TEST_F(Cursors, OpenTakesTheTableAndCloseGivesItBack) {
  MakeOrders();
  TDataCursor* cursor = OpenOrders();
  ASSERT_TRUE(cursor->FIsOpen);
  TDataTable* table = cursor->FDataTable;
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->GetUseCount(), 1);

  EXPECT_EQ(cursor->FFieldCount, 4);
  EXPECT_EQ(cursor->FRecordSize, table->GetRecordSize());
  ASSERT_EQ(cursor->FFieldDefinitions.size(), 4u);
  EXPECT_EQ(cursor->FFieldDefinitions[1].FieldOrigin, "Orders.Count");
  // The vector counts from 0 but field numbers from 1, so the definition at index 1 has origin
  // field 2.
  EXPECT_EQ(cursor->FFieldDefinitions[1].OriginFieldNum, 2);
  EXPECT_EQ(cursor->FFieldDefinitions[1].FieldDatabaseOrigin, Path());
  EXPECT_TRUE(cursor->FHasAutoIncFields);
  EXPECT_TRUE(cursor->FHasDefaultValues);
  EXPECT_FALSE(cursor->FHasValidityChecks);
  EXPECT_FALSE(cursor->FHasExpressionFields);
  ASSERT_NE(cursor->FCurrentRecord, nullptr);
  EXPECT_EQ(cursor->FCurrentRecord->GetSize(), cursor->FRecordSize);
  EXPECT_NE(cursor->FCurrentPage, nullptr);

  // The primary index is active: the automatic one on the record ID.
  EXPECT_EQ(cursor->FIndexPos, 0);
  // One leading flag byte and the four bytes of the record ID make 5, the same form as the
  // hand-made keys in the tests below.
  EXPECT_EQ(cursor->FKeySize, 5);
  EXPECT_EQ(cursor->FKeyFieldCount, 1);
  EXPECT_EQ(cursor->FKeyFields[0], RECORDID_FIELD_NUM);
  EXPECT_TRUE(cursor->FKeyUnique);
  EXPECT_FALSE(cursor->FFiltersInEffect);

  // A second open does nothing.
  cursor->OpenCursor();
  EXPECT_EQ(cursor->FDataTable, table);
  EXPECT_EQ(table->GetUseCount(), 1);

  bool logged = false;
  // The callback captures a local by reference. Closing has to drop it, which the DoLog call after
  // the close proves by leaving logged false.
  cursor->SetLogCallback(nullptr,
                         [&](TClientObject*, const std::string&) { return logged = true; });
  cursor->CloseCursor(false);
  EXPECT_FALSE(cursor->FIsOpen);
  EXPECT_EQ(cursor->FDataTable, nullptr);
  EXPECT_TRUE(cursor->FFieldDefinitions.empty());
  EXPECT_EQ(cursor->FRecordSize, 0);
  EXPECT_EQ(cursor->FCurrentRecord, nullptr);
  EXPECT_EQ(FDatabase->GetDataTableCount(), 0u);
  cursor->DoLog("after close");
  EXPECT_FALSE(logged);
  // Closing a cursor that is already closed must do nothing and raise nothing.
  cursor->CloseCursor(false);
}

TEST_F(Cursors, SourceTablesOpenInPhysicalOrderAndRepairsChooseNoIndex) {
  MakeOrders();
  TDataCursor* source = NewCursor("Orders", false);
  // The flag is set before OpenCursor because opening is what chooses the starting order from it;
  // FRepairing below works likewise.
  source->FSourceTable = true;
  source->OpenCursor();
  EXPECT_EQ(source->FIndexPos, PHYSICAL_INDEX_POS);
  EXPECT_TRUE(source->GetIsPhysicalNavigation());
  EXPECT_TRUE(source->FFiltersInEffect);
  EXPECT_EQ(source->FKeySize, 0);
  EXPECT_EQ(source->FKeyFieldCount, 0);
  // Physical order has no index pages.
  EXPECT_EQ(RaisedCode([&] { source->GetRootPageNumber(); }), NORVIK_INDEXCORRUPT);
  delete source;

  TDataCursor* repair = NewCursor("Orders");
  repair->FRepairing = true;
  repair->OpenCursor();
  EXPECT_TRUE(repair->FIsOpen);
  // No index at all is a different state from physical order: a repair gets NULL_INDEX_POS, a
  // source table PHYSICAL_INDEX_POS.
  EXPECT_EQ(repair->FIndexPos, NULL_INDEX_POS);
}

TEST_F(Cursors, AFailedOpenLeavesTheCursorClosed) {
  TDataCursor* cursor = NewCursor("Missing");
  TErrorArgs names;
  // The open gets as far as looking for the file, so the test also checks that no half-opened
  // table stays in the database's list.
  EXPECT_EQ(RaisedCode([&] { cursor->OpenCursor(); }, &names), NORVIK_OSENOENT);
  EXPECT_EQ(names.TableName, "Missing");
  EXPECT_FALSE(cursor->FIsOpen);
  EXPECT_EQ(cursor->FDataTable, nullptr);
  EXPECT_EQ(FDatabase->GetDataTableCount(), 0u);
}

TEST_F(Cursors, TheDirectoryFreesTheCursorsItStillHolds) {
  MakeOrders();
  // Cursors are counted from construction, not from opening: freed is never opened, yet the count
  // rises by two. Comparing with the count taken here keeps the test independent of what the
  // fixture has made.
  const size_t before = FDatabase->GetDataCursorCount();
  TDataCursor* kept = OpenOrders(false);
  TDataCursor* freed = NewCursor("Orders");
  EXPECT_EQ(FDatabase->GetDataCursorCount(), before + 2);
  delete freed;
  EXPECT_EQ(FDatabase->GetDataCursorCount(), before + 1);
  // The directory resets the cursors it holds (closing them) before it frees them.
  FDatabase->Reset();
  EXPECT_FALSE(kept->FIsOpen);
  EXPECT_EQ(FDatabase->GetDataTableCount(), 0u);
}

TEST_F(Cursors, ARemoteSessionWithoutAConnectionMakesNoCursor) {
  TDataSession* remote = DataEngine().StartDataSession();
  remote->SetIsRemote(true);
  {
    // The inner scope ends the directory before its session is closed, since the directory was
    // built on that session. A constructor that raises must also leave no entry in the directory's
    // cursor count.
    TDataDirectory directory(remote, "", "Remote");
    EXPECT_EQ(RaisedCode([&] { TDataCursor cursor(&directory); }), NORVIK_REMOTECONNECT);
    EXPECT_EQ(directory.GetDataCursorCount(), 0u);
  }
  DataEngine().CloseDataSession(remote);
}

TEST_F(Cursors, ChangeDetectionComparesAllThreeStamps) {
  MakeOrders();
  TDataCursor* cursor = OpenOrders(false);
  EXPECT_FALSE(cursor->PerformChangeDetection());
  for (int32_t* stamp : {&cursor->FLastDataUpdateStamp, &cursor->FLastIndexUpdateStamp,
                         &cursor->FLastBlobUpdateStamp}) {
    // Raising the cursor's own copy of a stamp has the same effect as another session's write: the
    // copy no longer equals the table's stamp. One differing stamp out of the three is enough.
    ++*stamp;
    EXPECT_TRUE(cursor->PerformChangeDetection());
    // Exclusive use and a read-only mark each silence the comparison by themselves. The stamp
    // still differs, so each flag is put back before the next step.
    cursor->FExclusive = true;
    EXPECT_FALSE(cursor->PerformChangeDetection());
    cursor->FExclusive = false;
    cursor->FMarkedReadOnly = true;
    EXPECT_FALSE(cursor->PerformChangeDetection());
    cursor->FMarkedReadOnly = false;
    // This takes over the table's stamps, so every turn of the loop starts with all three equal
    // and tests one stamp alone.
    cursor->CheckForCursorChanges();
    EXPECT_FALSE(cursor->PerformChangeDetection());
  }
  ++cursor->FLastIndexUpdateStamp;
  // The switch stops CheckForCursorChanges from taking over the stamps, but not
  // PerformChangeDetection from reporting the difference, so the answer stays true afterwards.
  cursor->FNoCursorChangeDetection = true;
  cursor->CheckForCursorChanges();
  EXPECT_TRUE(cursor->PerformChangeDetection());
}

TEST_F(Cursors, AnotherSessionsWriteIsSeenAtTheNextReadLock) {
  MakeOrders();
  TDataCursor* writer = OpenOrders(false);
  TDataCursor* reader = NewForeignCursor("Orders");
  reader->OpenCursor();
  // The stamps are kept from before the write, as the test can only tell that they moved, not to
  // which value.
  const int32_t indexStamp = reader->FLastIndexUpdateStamp;
  const int32_t dataStamp = reader->FLastDataUpdateStamp;

  uint8_t key[5] = {1, 0, 0, 0, 7};
  ASSERT_NO_FATAL_FAILURE(WriteIndexKey(writer, key));

  // Without a lock the reader's table object has not looked at the files yet.
  reader->CheckForChangeDetection();
  EXPECT_EQ(reader->FLastIndexUpdateStamp, indexStamp);
  // Refresh is where the read lock is taken, and with it the files' stamps are read again. The
  // cursor then agrees with its table, and the writer's key can be found in the index.
  reader->Refresh();
  EXPECT_NE(reader->FLastIndexUpdateStamp, indexStamp);
  EXPECT_NE(reader->FLastDataUpdateStamp, dataStamp);
  EXPECT_FALSE(reader->PerformChangeDetection());
  EXPECT_TRUE(reader->SearchIndexKeys(key));
}

TEST_F(Cursors, StrictChangeDetectionTakesTheReadLockForEachOperation) {
  MakeOrders();
  TDataCursor* writer = OpenOrders(false);
  TDataCursor* reader = NewForeignCursor("Orders");
  reader->OpenCursor();
  reader->GetDataSession().SetStrictChangeDetection(true);
  const int32_t indexStamp = reader->FLastIndexUpdateStamp;

  uint8_t key[5] = {1, 0, 0, 0, 9};
  ASSERT_NO_FATAL_FAILURE(WriteIndexKey(writer, key));
  {
    // Under strict detection the scope's constructor alone brings the stamps up to date, without
    // the Refresh that the test before needed. The lock is held for as long as this object lives.
    TCursorReadScope operation(*reader);
    EXPECT_NE(reader->FLastIndexUpdateStamp, indexStamp);
  }
  // The scope gave the lock back: the writer can write again.
  ASSERT_FALSE(writer->FDataTable->WriteLockTable());
  writer->FDataTable->WriteUnlockTable();
}

TEST_F(Cursors, RootsAndPagesReadFromTheFileAreChecked) {
  MakeOrders();
  TDataCursor* cursor = OpenOrders();
  THeldPage page;
  // Starts as true so that the check below proves GetRootPage writes the flag even when there is
  // no root to return.
  bool changed = true;
  EXPECT_FALSE(cursor->GetRootPage(page, changed));
  EXPECT_FALSE(changed);

  uint8_t key[5] = {1, 0, 0, 0, 1};
  // The first key creates the root. One page is root and leaf at once, hence BOTH_NODE.
  cursor->AddIndexKey(key, 1);
  ASSERT_TRUE(cursor->GetRootPage(page, changed));
  EXPECT_EQ(page->GetPageType(), BOTH_NODE);
  EXPECT_EQ(page->GetNumberOfKeys(), 1);
  // The number is kept before the release, because page no longer refers to a page after it.
  const int32_t root = page->GetNumber();
  page.Release();

  // Page numbers run from 1 to used, so 0 and used + 1 are the nearest wrong ones on either side.
  // A refused read must not add a page, which the unchanged count confirms.
  const int32_t used = cursor->GetPhysicalPagesUsed();
  EXPECT_EQ(RaisedCode([&] { cursor->GetPage(used + 1, page); }), NORVIK_INDEXCORRUPT);
  EXPECT_EQ(RaisedCode([&] { cursor->GetPage(0, page); }), NORVIK_INDEXCORRUPT);
  EXPECT_EQ(cursor->GetPhysicalPagesUsed(), used);

  // A page laid out for another index is not read as a page of this one.
  cursor->InternalSetIndexPos(1);
  EXPECT_EQ(RaisedCode([&] { cursor->GetPage(root, page); }), NORVIK_INDEXCORRUPT);
  cursor->InternalSetIndexPos(0);

  // Roots of the wrong type, or without keys.
  ASSERT_TRUE(cursor->GetPage(root, page));
  page->SetPageType(EXTERNAL_NODE);
  page.Release();
  EXPECT_EQ(RaisedCode([&] { cursor->GetRootPage(page, changed); }), NORVIK_INDEXCORRUPT);
  ASSERT_TRUE(cursor->GetPage(root, page));
  page->SetPageType(INTERNAL_NODE);
  page.Release();
  EXPECT_EQ(RaisedCode([&] { cursor->GetRootPage(page, changed); }), NORVIK_INDEXCORRUPT);
  // A page fresh from the free list holds no keys, so making it the root gives the case of an
  // empty root.
  cursor->GetNextFreePage(page);
  cursor->SetRootPageNumber(page->GetNumber());
  page.Release();
  EXPECT_EQ(RaisedCode([&] { cursor->GetRootPage(page, changed); }), NORVIK_INDEXCORRUPT);
}

TEST_F(Cursors, FreePagesAreTakenFromTheListOrAddedAtTheEnd) {
  MakeOrders();
  TDataCursor* cursor = OpenOrders();
  const int32_t used = cursor->GetPhysicalPagesUsed();
  THeldPage page;
  cursor->GetNextFreePage(page);
  EXPECT_EQ(page->GetNumber(), used + 1);
  EXPECT_EQ(cursor->GetPhysicalPagesUsed(), used + 1);
  // A new page is laid out for the active index, so the index position must be right before a page
  // is taken.
  EXPECT_EQ(page->GetKeyParams().KeySize, cursor->FKeySize);
  int32_t position = 0;
  uint8_t key[5] = {1, 0, 0, 0, 1};
  page->InsertKey(key, position);

  // Giving a page back clears its keys and its right link and makes it the head of the list.
  cursor->SetNextFreePage(*page);
  EXPECT_EQ(page->GetNumberOfKeys(), 0);
  EXPECT_EQ(page->GetRightNumber(), 0);
  EXPECT_EQ(cursor->GetNextFreePageNumber(), used + 1);
  page.Release();
  cursor->GetNextFreePage(page);
  EXPECT_EQ(page->GetNumber(), used + 1);
  // A head one past the last page means the list is empty: with used + 1 pages in the file, used +
  // 2 is the page that the next call would add.
  EXPECT_EQ(cursor->GetNextFreePageNumber(), used + 2);

  // A list that leads to a page in use is damaged: the page is not handed out again.
  page->InsertKey(key, position = 0);
  page->SetPageType(BOTH_NODE);
  page.Release();
  cursor->SetNextFreePageNumber(used + 1);
  EXPECT_EQ(RaisedCode([&] { cursor->GetNextFreePage(page); }), NORVIK_INDEXCORRUPT);
  // With used + 1 pages the highest legal head is used + 2. The value used + 5 would leave a gap
  // in the file, so it counts as damage and not as a request to grow.
  cursor->SetNextFreePageNumber(used + 5);
  EXPECT_EQ(RaisedCode([&] { cursor->GetNextFreePage(page); }), NORVIK_INDEXCORRUPT);
}

TEST_F(Cursors, FreeRecordsAreTakenFromTheChainOrAddedAtTheEnd) {
  MakeOrders();
  TDataCursor* cursor = OpenOrders();
  THeldRecord record;
  cursor->GetNextFreeRecord(record);
  EXPECT_EQ(record->GetNumber(), 1);
  EXPECT_EQ(record->GetOriginalNumber(), 1);
  // The status must be set before the release: the chain check at the end of the test depends on
  // record 1 being live.
  record->SetStatus(RECORD_VALID);
  record.Release();
  cursor->GetNextFreeRecord(record);
  EXPECT_EQ(record->GetNumber(), 2);
  // Putting record 2 back marks it deleted and makes it the head, so the next request gets number
  // 2 again. After that the head is 3, one past the end, which stands for an empty chain.
  cursor->SetNextFreeRecord(*record);
  EXPECT_EQ(record->GetStatus(), RECORD_DELETED);
  record.Release();
  EXPECT_EQ(cursor->GetNextFreeRecordNumber(), 2);
  cursor->GetNextFreeRecord(record);
  EXPECT_EQ(record->GetNumber(), 2);
  record.Release();
  EXPECT_EQ(cursor->GetNextFreeRecordNumber(), 3);

  // A chain that names a live record is damaged.
  cursor->SetNextFreeRecordNumber(1);
  EXPECT_EQ(RaisedCode([&] { cursor->GetNextFreeRecord(record); }), NORVIK_FILECORRUPT);
  // Only records 1 and 2 exist, so number 3 is past the end of the table. Record 1 can still be
  // read after both refusals.
  EXPECT_EQ(RaisedCode([&] { cursor->GetRecord(3, false, 0, record, true); }), NORVIK_FILECORRUPT);
  ASSERT_TRUE(cursor->GetRecord(1, false, 0, record, true));
  EXPECT_EQ(record->GetOriginalNumber(), 1);
}

TEST_F(Cursors, TableFactsOpenOrClosed) {
  MakeOrders(4096);
  TDataCursor* cursor = NewCursor("Orders");
  // Asked before OpenCursor, these facts must come out the same as from the open cursor. For pages
  // of 4096 bytes the index buffer is 13 bytes smaller, 4083.
  EXPECT_EQ(cursor->GetIndexPageBufferSize(), 4083);
  EXPECT_EQ(cursor->GetBlobBlockBufferSize(), 494);
  EXPECT_EQ(cursor->GetVersionNum(), "4.00");
  cursor->OpenCursor();
  EXPECT_EQ(cursor->GetIndexPageBufferSize(), 4083);
  EXPECT_EQ(cursor->GetBlobBlockBufferSize(), 494);
  EXPECT_EQ(cursor->GetLocaleID(), 0);
}

TEST_F(Cursors, ReadAheadInPhysicalOrderCachesTheRunAndWindowsTheStretch) {
  MakeOrders();
  TDataCursor* cursor = NewCursor("Orders");
  // Physical order puts the filter in effect at opening, so the counts below follow FFilterBitmap
  // and not the pages of an index.
  cursor->FSourceTable = true;
  cursor->OpenCursor();
  cursor->FFilterBitmap.SetBitCount(40);
  for (int32_t record : {5, 6, 7, 9, 10, 30}) cursor->FFilterBitmap.SetBit(record);
  // The run a read brings: the set's records that follow one another (5 to 7; 10 and 9
  // backward), never a record outside the set.
  cursor->FCurRecordNumber = 5;
  EXPECT_EQ(cursor->GetNumReadAheadRecords(16, 1), 3);
  EXPECT_EQ(cursor->GetNumReadAheadRecords(2, 1), 2);
  cursor->FCurRecordNumber = 10;
  EXPECT_EQ(cursor->GetNumReadAheadRecords(16, 2), 2);
  // Each count adds itself to the totals: three calls so far, with 3 + 2 + 2 = 7 records.
  EXPECT_EQ(cursor->FTotalReadAheads, 3);
  EXPECT_EQ(cursor->FTotalSizeReadAheads, 7);
  EXPECT_TRUE(cursor->GetReadAheadFollows(16, 2));
  cursor->FCurRecordNumber = 30;
  EXPECT_FALSE(cursor->GetReadAheadFollows(16, 1));
  // Record 7 is in the set but 8 is not, so nothing follows it directly although 9 is near.
  cursor->FCurRecordNumber = 7;
  EXPECT_FALSE(cursor->GetReadAheadFollows(16, 1));
  // The blocks its window brings: on to the farthest record of the set within reach (5 to 10,
  // as 30 is beyond 16 records; 10 back to 5, or to 6 within 5).
  cursor->FReadAheadRun = 0;
  const struct {
    int32_t Record, Maximum, Direction, Expected;
  } windows[] = {{5, 16, 1, 6}, {5, 25, 1, 6}, {10, 16, 2, 6},
                 {10, 5, 2, 5}, {30, 16, 1, 1}, {5, 1, 1, 1}};
  for (const auto& w : windows) {
    cursor->FCurRecordNumber = w.Record;
    EXPECT_EQ(cursor->GetWindowRecords(w.Maximum, w.Direction), w.Expected)
        << w.Record << " " << w.Maximum << " " << w.Direction;
  }
  cursor->FReadAheadBlocks = 6;
  // The answer is the smaller of the maximum and the blocks already planned: 4 of 6, then 6 of 10.
  EXPECT_EQ(cursor->GetNumReadAheadBlocks(4, 1), 4);
  EXPECT_EQ(cursor->GetNumReadAheadBlocks(10, 1), 6);
}

TEST_F(Cursors, AWalkThatCopiesFromTheReadWindowCachesOnlyTheRecordAskedFor) {
  MakeOrders();
  TDataCursor* cursor = OpenOrders();
  TDataFile& file = cursor->FDataTable->GetDataFile();
  // The window's change mark is in view, as it is once a walk has read a few times.
  ASSERT_NE(file.MapHead(TABLE_HEADER_SIZE), nullptr);
  TDataBitmap bitmap;
  bitmap.SetBitCount(40);
  for (int32_t record : {5, 6, 7, 8, 9, 10, 30}) bitmap.SetBit(record);
  {
    // A walk that reads every record through the cache has the run cached.
    TDataCursor::TWalkReadAhead walk(*cursor, bitmap);
    walk.At(5);
    EXPECT_EQ(cursor->GetNumReadAheadRecords(16, 1), 6);
    EXPECT_EQ(file.GetReadAheadBuffers(cursor, 1), 6);
  }
  {
    // One that copies the records from the window has one cached; the window still reaches
    // the stretch.
    TDataCursor::TWalkReadAhead walk(*cursor, bitmap, true);
    // The third argument changes the cache alone: the run and the window still count 6, while the
    // buffers to fill drop to 1.
    walk.At(5);
    EXPECT_EQ(cursor->GetNumReadAheadRecords(16, 1), 6);
    EXPECT_TRUE(cursor->GetReadAheadFollows(16, 1));
    EXPECT_EQ(file.GetReadAheadBuffers(cursor, 1), 1);
    EXPECT_EQ(cursor->GetWindowRecords(16, 1), 6);
    {
      // A walk inside it reads as it asks, and gives the outer walk back its way.
      TDataCursor::TWalkReadAhead inner(*cursor, bitmap);
      inner.At(5);
      EXPECT_EQ(file.GetReadAheadBuffers(cursor, 1), 6);
    }
    EXPECT_EQ(file.GetReadAheadBuffers(cursor, 1), 1);
    // A record alone is cached either way.
    walk.At(30);
    EXPECT_FALSE(cursor->GetReadAheadFollows(16, 1));
    EXPECT_EQ(file.GetReadAheadBuffers(cursor, 1), 1);
  }
}

TEST_F(Cursors, ReadWindowInPhysicalOrderSpansTheBlocksOfTheSetThatFollow) {
  MakeOrders();
  TDataCursor* cursor = NewCursor("Orders");
  cursor->FSourceTable = true;
  cursor->OpenCursor();
  cursor->FReadAheadRun = 0;
  cursor->FFilterBitmap.SetBitCount(40);
  for (int32_t record : {5, 6, 7, 9, 10, 30, 38, 39, 40}) cursor->FFilterBitmap.SetBit(record);
  // Maximum, direction, current record, blocks: 5 to 10 (30 is more than 16 div 4 away); 5 to
  // 7; 5 to 30 (gaps of 25 bridged), then 38 to the end; 10 down to 5; 30 alone; a run that
  // the maximum cuts; 38 to the end of the bitmap.
  const struct {
    int32_t Maximum, Direction, Record, Expected;
  } cases[] = {{16, 1, 5, 6},  {3, 1, 5, 3},  {100, 1, 5, 36}, {16, 2, 10, 6},
               {16, 1, 30, 1}, {2, 1, 38, 2}, {16, 1, 38, 3},  {16, 2, 7, 3}};
  for (const auto& c : cases) {
    cursor->FCurRecordNumber = c.Record;
    EXPECT_EQ(cursor->GetWindowRecords(c.Maximum, c.Direction), c.Expected)
        << c.Maximum << " " << c.Direction << " " << c.Record;
  }
  // A cursor just positioned reaches no further than its run.
  cursor->FReadAheadRun = 2;
  cursor->FCurRecordNumber = 5;
  EXPECT_EQ(cursor->GetWindowRecords(16, 1), 2);
}

TEST_F(Cursors, ReadAheadInIndexOrderFollowsConsecutiveRecordNumbers) {
  MakeOrders();
  TDataCursor* cursor = OpenOrders();
  int32_t position = 0;
  // The keys go straight into the cursor's current page, so it must first be a node that holds
  // record numbers.
  cursor->FCurrentPage->SetPageType(BOTH_NODE);
  uint8_t key[5] = {1, 0, 0, 0, 0};
  for (int32_t record : {3, 4, 5, 7, 8}) {
    // The last key byte rises with the record number, so key order is record order and keys 1 to 5
    // stand for records 3, 4, 5, 7 and 8.
    key[4] = static_cast<uint8_t>(record);
    // InsertKey reports the slot it used through position, and the next line needs that slot to
    // attach the record number.
    cursor->FCurrentPage->InsertKey(key, position);
    cursor->FCurrentPage->SetRecordNumber(position, record);
  }
  cursor->FCurKeyCounter = 1;
  EXPECT_EQ(cursor->GetNumReadAheadRecords(16, 1), 3);
  // Key 3 is record 5, and going backward the run is 5, 4, 3. Forward it would be 5 alone, as
  // record 6 is missing.
  cursor->FCurKeyCounter = 3;
  EXPECT_EQ(cursor->GetNumReadAheadRecords(16, 2), 3);
  EXPECT_EQ(cursor->GetNumReadAheadRecords(2, 2), 2);
}

TEST_F(Cursors, ReadAheadInIndexOrderUnderASetEndsWithItsLastRecord) {
  MakeOrders();
  TDataCursor* cursor = OpenOrders();
  int32_t position = 0;
  cursor->FCurrentPage->SetPageType(BOTH_NODE);
  uint8_t key[5] = {1, 0, 0, 0, 0};
  // Key n holds record n + 2: key 4 is record 6, key 9 record 11 and key 10 record 12.
  for (int32_t record = 3; record <= 12; ++record) {
    key[4] = static_cast<uint8_t>(record);
    cursor->FCurrentPage->InsertKey(key, position);
    cursor->FCurrentPage->SetRecordNumber(position, record);
  }
  // With the filter on, the set decides where the run ends. From key 1 it stops at record 11 and
  // counts 9, although record 12 follows in the page.
  cursor->FFiltersInEffect = true;
  cursor->FFilterBitmap.SetBitCount(40);
  for (int32_t record : {3, 4, 6, 11}) cursor->FFilterBitmap.SetBit(record);
  // Maximum, direction, current key, records read: 3 to 11; 3 to 6 (7 to 10 are more than 8 div
  // 4); 11 down to 3; 3 to 6 (at most 4); 12 alone; 6 to 11 (7 to 10 bridged); 6 alone (not
  // within 8 div 4). The question whether any record follows, which stops counting early,
  // answers alike, bridges included.
  const struct {
    int32_t Maximum, Direction, Key, Expected;
  } cases[] = {{16, 1, 1, 9}, {8, 1, 1, 4},  {16, 2, 9, 9}, {4, 1, 1, 4},
               {16, 1, 10, 1}, {16, 1, 4, 6}, {8, 1, 4, 1}};
  for (const auto& c : cases) {
    cursor->FCurKeyCounter = c.Key;
    EXPECT_EQ(cursor->GetNumReadAheadRecords(c.Maximum, c.Direction), c.Expected)
        << c.Maximum << " " << c.Direction << " " << c.Key;
    EXPECT_EQ(cursor->GetReadAheadFollows(c.Maximum, c.Direction), c.Expected > 1)
        << c.Maximum << " " << c.Direction << " " << c.Key;
  }
}

// --- Calculated fields ---------------------------------------------------------------------------

class CalculatedFields : public Cursors {
 protected:
  // Adds CountCopy as field 5 and NameCopy as field 6, each with a tree of one node that names its
  // source field. SetFieldMapping then lays out the records of the open cursor anew.
  void SetUp() override {
    Cursors::SetUp();
    MakeOrders();
    FCursor = OpenOrders();
    std::vector<TFieldDefinition> fields = FCursor->FFieldDefinitions;
    for (auto [name, type, source] :
         {std::tuple<const char*, uint8_t, uint16_t>{"CountCopy", TYPE_INT32, 2},
          {"NameCopy", TYPE_ZSTRING, 1}}) {
      TFieldDefinition field = Field(name, type, type == TYPE_ZSTRING ? 20 : 0);
      field.FieldNum = static_cast<uint16_t>(fields.size() + 1);
      field.ExpressionField = true;
      FTokens.push_back(FieldToken(source, type));
      // The definition only borrows the token. The pointer stays good when FTokens grows, since
      // growing moves the owners and not the tokens.
      field.ExpressionTokens = FTokens.back().get();
      fields.push_back(field);
    }
    FCursor->SetFieldMapping(fields);
  }

  static std::unique_ptr<TExpToken> FieldToken(uint16_t fieldNumber, uint8_t dataType) {
    auto token = std::make_unique<TExpToken>();
    token->FTokenType = etFIELD;
    token->FFieldNumber = fieldNumber;
    token->FDataType = dataType;
    // A string of 20 characters takes 21 bytes with its terminator; the other types are given 4.
    token->SetDataSize(dataType == TYPE_ZSTRING ? 21 : 4);
    return token;
  }

  TDataCursor* FCursor = nullptr;
  std::vector<std::unique_ptr<TExpToken>> FTokens;
};

TEST_F(CalculatedFields, AreStoredBehindThePhysicalRecord) {
  EXPECT_TRUE(FCursor->FHasExpressionFields);
  const int32_t physical = FCursor->GetPhysicalRecordSize();
  EXPECT_EQ(FCursor->FFieldDefinitions[4].Offset, physical);
  EXPECT_EQ(FCursor->FFieldDefinitions[5].Offset, physical + 5);
  // Each field has a flag byte before its data: 1 + 4 for the integer and 1 + 21 for the string,
  // 27 bytes behind the physical record.
  EXPECT_EQ(FCursor->FRecordSize, physical + 5 + 22);
  EXPECT_EQ(FCursor->FCurrentRecord->GetSize(), FCursor->FRecordSize);

  uint8_t* record = FCursor->FCurrentRecord->GetBuffer();
  uint8_t count[4];
  PutInt32(count, 42);
  FCursor->PutField(2, record, count);
  // Writing the sources is enough: the copies are read below with no explicit calculation between.
  // The two trailing spaces do not reach the copy.
  FCursor->PutField(1, record, reinterpret_cast<const uint8_t*>("widget  "));
  uint8_t value[21] = {};
  bool blank = true;
  FCursor->GetField(5, record, value, blank);
  EXPECT_FALSE(blank);
  EXPECT_EQ(GetInt32(value), 42);
  FCursor->GetField(6, record, value, blank);
  EXPECT_FALSE(blank);
  EXPECT_STREQ(reinterpret_cast<const char*>(value), "widget");

  // Writing an expression field without WriteToExpressions leaves it; a null source gives null.
  PutInt32(count, 7);
  FCursor->PutField(5, record, count);
  FCursor->GetField(5, record, value, blank);
  EXPECT_EQ(GetInt32(value), 42);
  FCursor->PutField(2, record, nullptr);
  FCursor->GetField(5, record, value, blank);
  EXPECT_TRUE(blank);
}

TEST_F(CalculatedFields, FieldNodesMustNameAFieldOfTheirType) {
  const uint8_t* record = FCursor->FCurrentRecord->GetBuffer();
  std::unique_ptr<TExpToken> node = FieldToken(2, TYPE_INT32);
  EXPECT_TRUE(FCursor->EvaluateCalculatedFieldData(record, *node));
  // In turn: a number past the last field, zero (numbers start at 1), an integer asked for as a
  // string, a string as an integer, and a memo as a string.
  for (auto [number, type] : {std::pair<uint16_t, uint8_t>{99, TYPE_INT32},
                              {0, TYPE_INT32},
                              {2, TYPE_ZSTRING},
                              {1, TYPE_INT32},
                              {4, TYPE_ZSTRING}}) {
    node = FieldToken(number, type);
    EXPECT_FALSE(FCursor->EvaluateCalculatedFieldData(record, *node)) << number;
  }
  // A calculated field whose tree names a field that is not there fails loudly.
  FTokens[0]->FFieldNumber = 300;
  EXPECT_EQ(
      RaisedCode([&] { FCursor->CalculateExpressionFields(FCursor->FCurrentRecord->GetBuffer()); }),
      NORVIK_SQLPARSE);
}

TEST_F(CalculatedFields, BlobFieldsAreReadWhole) {
  const uint8_t* record = FCursor->FCurrentRecord->GetBuffer();
  std::unique_ptr<TExpToken> node = FieldToken(4, TYPE_BLOB);
  node->FSubType = SUBTYPE_MEMO;
  ASSERT_TRUE(FCursor->EvaluateCalculatedFieldData(record, *node));
  EXPECT_TRUE(node->FIsNull);
  // The node was made with a size of 4, so the 1 shows that evaluating a null memo sets the size
  // itself.
  EXPECT_EQ(node->GetDataSize(), 1);
}

}  // namespace
}  // namespace norvik

// The engine dataset over real tables: browsing, buffers, bookmarks, counts, editing,
// inserting, deleting, BLOBs, two datasets on one table, key buffers and ranges.

#include "engine/components/norvik_data_set.h"

#include <gtest/gtest.h>

#include "engine/components/components_testutil.h"
#include "engine/cursor/data_cursor.h"
#include "platform/data/data_errors.h"

namespace norvik {
namespace {

using testing::ErrorOf;
using testing::TComponentsTest;
using testing::TTableDataSet;

// Gives each test a fresh, empty People table in the database "Db"; tests add rows with Fill and
// look at them through datasets from Open. The datasets take form as owner but live in unique_ptr
// locals of the test body, so they go before form, which is a member of the fixture.
class DataSetTest : public TComponentsTest {
 protected:
  void SetUp() override {
    TComponentsTest::SetUp();
    database = OpenDatabase(form);
    // ID (integer, unique index ByID), Name (text of 20, index ByName), Notes (memo).
    TTableStructure structure = testing::Structure(
        {testing::Field("ID", TYPE_INT32), testing::Field("Name", TYPE_ZSTRING, 20),
         testing::Field("Notes", TYPE_BLOB, 0, SUBTYPE_MEMO)});
    // Index fields are numbered from 1: {1} is ID and {2} is Name. The last argument makes ByID
    // unique, which the key violation test depends on; ByName is declared without it.
    testing::AddIndex(structure, "ByID", {1}, true);
    testing::AddIndex(structure, "ByName", {2});
    CreateTable(*database, "People", std::move(structure));
  }

  // Writes the rows through the database, not through a dataset under test, with IDs running from
  // 1 to count. Tests call it before Open, so the dataset sees the rows from the start.
  void Fill(int count) {
    for (int id = 1; id <= count; ++id) InsertPerson(*database, "People", id, Names(id));
  }
  static std::string Names(int id) {
    static const char* const names[] = {"Ava", "bob", "Cyrus", "dara", "Eli", "Farah", "gil"};
    // The seven names repeat but the appended ID keeps each result distinct: 1 gives "Ava1", 2
    // gives "bob2" and 8 gives "Ava8". The mix of capitals and small letters makes the order by
    // name differ from the order by ID.
    return names[(id - 1) % 7] + std::to_string(id);
  }

  std::unique_ptr<TTableDataSet> Open(const std::string& indexName = "ByID") {
    auto dataSet = std::make_unique<TTableDataSet>("People", &form);
    dataSet->SetDatabaseName("Db");
    dataSet->SetIndexName(indexName);
    dataSet->Open();
    return dataSet;
  }

  // The IDs from the current record to the end.
  static std::vector<int> Walk(TDataSet& dataSet) {
    // The walk starts where the dataset stands and leaves it at the end, so a test that reads on
    // afterwards has to call First again.
    std::vector<int> ids;
    for (; !dataSet.GetEOF(); dataSet.Next()) ids.push_back(dataSet.FieldByName("ID")->AsInteger());
    return ids;
  }

  TComponent form;
  TNORVIKDatabase* database = nullptr;
};

TEST_F(DataSetTest, OpeningMakesFieldsFromTheEngineDefinitions) {
  auto people = Open();
  ASSERT_EQ(people->FieldCount(), 3);
  EXPECT_EQ(people->Fields()[0]->FieldName(), "ID");
  EXPECT_EQ(people->Fields()[0]->DataType(), ftInteger);
  EXPECT_EQ(people->Fields()[1]->DataType(), ftString);
  EXPECT_EQ(people->Fields()[1]->Size(), 20);
  EXPECT_EQ(people->Fields()[2]->DataType(), ftMemo);
  EXPECT_EQ(people->Database(), database);
  // The database counts a dataset only while it is open: 1 here, 0 after Close, when the dataset
  // has also dropped its database and its handle.
  EXPECT_EQ(database->DataSetCount(), 1);
  EXPECT_TRUE(people->IsEmpty());
  people->Close();
  EXPECT_EQ(people->Database(), nullptr);
  EXPECT_EQ(database->DataSetCount(), 0);
  EXPECT_EQ(people->Handle(), nullptr);
}

TEST_F(DataSetTest, BrowsingWalksTheRecordsInIndexOrderBothWays) {
  Fill(6);
  auto people = Open("ByName");  // case-sensitive: capitals first
  std::vector<std::string> names;
  for (people->First(); !people->GetEOF(); people->Next()) {
    names.push_back(people->FieldByName("Name")->AsString());
  }
  // By ID the rows would read 1 to 6; by name they read 1, 3, 5, 6, 2, 4, because "Farah6" sorts
  // before "bob2".
  EXPECT_EQ(names, (std::vector<std::string>{"Ava1", "Cyrus3", "Eli5", "Farah6", "bob2", "dara4"}));
  people->Close();

  people = Open();
  EXPECT_EQ(Walk(*people), (std::vector<int>{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(people->GetRecordCount(), 6);
  people->Last();
  EXPECT_EQ(people->FieldByName("ID")->AsInteger(), 6);
  EXPECT_EQ(people->GetRecNo(), 6);
  people->Prior();
  people->Prior();
  EXPECT_EQ(people->FieldByName("ID")->AsInteger(), 4);
  EXPECT_EQ(people->GetRecNo(), 4);
  // From record 4 only three steps back are possible, so MoveBy reports -3 instead of -10 and the
  // dataset stands at the beginning.
  EXPECT_EQ(people->MoveBy(-10), -3);
  EXPECT_TRUE(people->GetBOF());
  // IDs run from 1 without gaps and the index is ByID, so record number 5 is also ID 5.
  people->SetRecNo(5);
  EXPECT_EQ(people->FieldByName("ID")->AsInteger(), 5);
}

TEST_F(DataSetTest, AnEmptyTableReadsAsTheEndAndBlobsAsNothing) {
  auto people = Open();
  EXPECT_TRUE(people->GetEOF());
  EXPECT_TRUE(people->GetBOF());
  // GetRecord fills a buffer that the test supplies, so the answer of the cursor itself can be
  // checked: no record to read, and record number 0 for the buffer.
  uint8_t* spare = people->Spare();
  EXPECT_EQ(people->GetRecord(spare, gmNext, true), grEOF);
  EXPECT_EQ(people->RecordNumberOfBuffer(spare), 0);
  // The vector starts with three bytes so that the 0 below must come from the BLOB and not from an
  // empty buffer. Field number 3 is Notes.
  TBytes bytes = {1, 2, 3};
  EXPECT_EQ(people->GetBlobFieldData(3, bytes), 0);
  EXPECT_EQ(people->FieldByName("Notes")->AsString(), "");
}

TEST_F(DataSetTest, BookmarksBringTheDataSetBack) {
  Fill(5);
  auto people = Open();
  people->First();
  // Two steps on from the first record land on ID 3, the record this bookmark must bring back
  // later.
  people->MoveBy(2);
  const TBookmark third = people->GetBookmark();
  people->Last();
  const TBookmark last = people->GetBookmark();
  people->GotoBookmark(third);
  EXPECT_EQ(people->FieldByName("ID")->AsInteger(), 3);
  // For two present bookmarks only the sign of the result is checked, and it follows record order;
  // the cases with a missing bookmark below expect exact values.
  EXPECT_LT(people->CompareBookmarks(third, last), 0);
  EXPECT_GT(people->CompareBookmarks(last, third), 0);
  EXPECT_EQ(people->CompareBookmarks(third, third), 0);
  // A missing bookmark sorts after a present one.
  EXPECT_EQ(people->CompareBookmarks(third, {}), -1);
  EXPECT_EQ(people->CompareBookmarks({}, third), 1);
  EXPECT_EQ(people->CompareBookmarks({}, {}), 0);
  EXPECT_TRUE(people->BookmarkValid(last));
  // A bookmark of another size names no record here.
  EXPECT_FALSE(people->BookmarkValid(TBookmark{1, 2}));
}

TEST_F(DataSetTest, EditsInsertsAndDeletesReachTheTableAndTheOtherDataSet) {
  Fill(3);
  auto writer = Open();
  // The reader is opened before any change is made, so it has to call Refresh below before its
  // rows are compared.
  auto reader = Open();
  writer->First();
  writer->Next();
  writer->Edit();
  writer->FieldByName("Name")->SetAsString("Changed");
  // While the edit is open the field shows the new text, and OldValue still gives the name the
  // record had before it.
  EXPECT_EQ(writer->FieldByName("Name")->OldValue().AsString(), "bob2");
  writer->Post();
  EXPECT_EQ(writer->FieldByName("Name")->AsString(), "Changed");

  writer->Append();
  writer->FieldByName("ID")->SetAsInteger(10);
  writer->FieldByName("Name")->SetAsString("New");
  writer->Post();
  // After Post the dataset stands on the record just added.
  EXPECT_EQ(writer->FieldByName("ID")->AsInteger(), 10);

  writer->First();
  writer->Delete();
  // Deleting the first record, ID 1, makes its successor current instead of leaving the dataset
  // without a record.
  EXPECT_EQ(writer->FieldByName("ID")->AsInteger(), 2);
  // Three rows, plus one appended, minus one deleted, leaves three.
  EXPECT_EQ(RecordCount(*database, "People"), 3);

  reader->Refresh();
  reader->First();
  EXPECT_EQ(Walk(*reader), (std::vector<int>{2, 3, 10}));
  reader->First();
  EXPECT_EQ(reader->FieldByName("Name")->AsString(), "Changed");
}

TEST_F(DataSetTest, CancelTakesBackAnEditAndAKeyViolationKeepsTheInsertOpen) {
  Fill(2);
  auto people = Open();
  people->First();
  people->Edit();
  people->FieldByName("Name")->SetAsString("Temporary");
  people->Cancel();
  EXPECT_EQ(people->FieldByName("Name")->AsString(), "Ava1");

  people->Insert();
  people->FieldByName("ID")->SetAsInteger(2);  // ByID is unique
  EXPECT_NE(ErrorOf([&] { people->Post(); }), "");
  // A refused Post doesn't leave insert mode, so the caller can correct the values or, as here,
  // give up with Cancel. The count of 2 below shows that nothing of the insert was stored.
  EXPECT_EQ(people->State(), dsInsert);
  people->Cancel();
  EXPECT_EQ(RecordCount(*database, "People"), 2);
}

TEST_F(DataSetTest, WritesOutsideEditingAreRefused) {
  Fill(1);
  auto people = Open();
  EXPECT_EQ(ErrorOf([&] { people->FieldByName("Name")->SetAsString("x"); }),
            "Table is not in edit or insert mode");
  people->Edit();
  // Old values can't be written even though the dataset is in edit mode here, so the error names
  // the field and not the mode.
  EXPECT_EQ(ErrorOf([&] {
              people->SetStateFieldValue(dsOldValue, people->FieldByName("Name"), TVariant("x"));
            }),
            "Field 'Name' cannot be modified");
  people->Cancel();
  // In the set-key state only the fields of the current index may be written.
  people->SetKeyBuffer(kiLookup, true);
  EXPECT_EQ(ErrorOf([&] { people->FieldByName("Name")->SetAsString("x"); }),
            "Field 'Name' is not in the current index");
  // The dataset is open on ByID, which makes ID the one field that may be written here. Cancel
  // then leaves the set-key state for browsing.
  people->FieldByName("ID")->SetAsInteger(1);
  people->Cancel();
  EXPECT_EQ(people->State(), dsBrowse);
}

TEST_F(DataSetTest, BlobFieldsAreWrittenWithTheRecordAndReadBack) {
  Fill(1);
  auto people = Open();
  const std::string text(3000, 'x');
  people->Edit();
  people->FieldByName("Notes")->SetAsString(text);
  people->Post();

  // A second dataset, opened after Post, has to get the text from the table, so the check can't be
  // met by the buffers of the one that wrote it.
  auto reader = Open();
  reader->First();
  EXPECT_EQ(reader->FieldByName("Notes")->AsString(), text);
  TBytes bytes;
  // The result is the length of the BLOB, although the vector passed in is empty.
  EXPECT_EQ(reader->GetBlobFieldData(3, bytes), 3000);

  // A write that is cancelled leaves the stored value.
  people->Edit();
  people->FieldByName("Notes")->SetAsString("short");
  people->Cancel();
  EXPECT_EQ(people->FieldByName("Notes")->AsString(), text);
  // A write stream needs the edit state.
  EXPECT_EQ(ErrorOf([&] { people->CreateBlobStream(people->FieldByName("Notes"), bmWrite); }),
            "Table is not in edit or insert mode");
}

TEST_F(DataSetTest, RemoteReadSizeIgnoresNonsenseAndAppliesAtOpen) {
  auto people = std::make_unique<TTableDataSet>("People", &form);
  people->SetDatabaseName("Db");
  // Zero is raised to 1, the smallest size expected here.
  people->SetRemoteReadSize(0);
  EXPECT_EQ(people->RemoteReadSize(), 1);
  people->SetRemoteReadSize(10);
  people->Open();
  // The size was set before there was a handle, so this shows that Open passes it on to the new
  // cursor.
  EXPECT_EQ(people->Handle()->RecordsToRead(), 10);
  // A database in use can't be renamed; the other spelling of the same path is no change.
  EXPECT_NO_THROW(people->SetDatabaseName("Db"));
}

TEST_F(DataSetTest, DatabaseNamesAreFixedWhileInUse) {
  auto people = std::make_unique<TTableDataSet>("People", &form);
  // The C++ literal holds a single backslash. Names are stored with forward slashes, so both
  // spellings count as the same name.
  people->SetDatabaseName("a\\b");
  EXPECT_EQ(people->DatabaseName(), "a/b");
  people->SetDatabaseName("a/b");
  people->SetDatabaseName("Db");
  people->Open();
  EXPECT_NE(ErrorOf([&] { people->SetDatabaseName("Other"); }), "");
  people->Close();
  // Closing the database closes its datasets first.
  people->Open();
  // The dataset is not closed by the test itself: it must become inactive and lose its database
  // pointer through this call alone.
  database->Close();
  EXPECT_FALSE(people->Active());
  EXPECT_EQ(people->Database(), nullptr);
}

TEST_F(DataSetTest, TheSameRangeTwiceIsAppliedOnce) {
  Fill(6);
  auto people = Open();
  // The range is built in two key buffers, one per bound, and takes effect only with
  // SetCursorRange. Both bounds are included: 2 to 4 yields 2, 3 and 4.
  people->SetKeyFields(kiRangeStart, {TVariant(2)});
  people->SetKeyFields(kiRangeEnd, {TVariant(4)});
  EXPECT_TRUE(people->SetCursorRange());
  people->First();
  EXPECT_EQ(Walk(*people), (std::vector<int>{2, 3, 4}));
  // The result tells whether the range changed. The bounds are the same as before, so nothing is
  // applied.
  EXPECT_FALSE(people->SetCursorRange());
  // Once the key buffers have been saved and restored, the same bounds count as new and
  // SetCursorRange applies them again.
  people->SaveKeyBuffers();
  people->RestoreKeyBuffers();
  EXPECT_TRUE(people->SetCursorRange());
  EXPECT_TRUE(people->ResetCursorRange());
  // The first reset removed the range, so there is nothing left to remove and the result is false.
  EXPECT_FALSE(people->ResetCursorRange());
  people->First();
  EXPECT_EQ(Walk(*people).size(), 6u);
}

TEST_F(DataSetTest, SwitchingTheIndexKeepsTheRecord) {
  Fill(5);
  auto people = Open();
  people->First();
  people->Next();
  people->SwitchToIndex("ByName");
  // Switching the index changes the neighbours of the current record, so the record buffers are
  // fetched again around it. ID 2 must still be current afterwards.
  people->Resync({rmExact, rmCenter});
  EXPECT_EQ(people->FieldByName("ID")->AsInteger(), 2);
  EXPECT_EQ(people->GetIndexFieldCount(), 1);
  EXPECT_TRUE(people->GetIsIndexField(people->FieldByName("Name")));
  EXPECT_FALSE(people->GetIsIndexField(people->FieldByName("ID")));
  // ByName has a single field, so 0 is the only valid position and 1 is already out of range.
  EXPECT_EQ(ErrorOf([&] { people->GetIndexField(1); }), "Field index out of range");
}

}  // namespace
}  // namespace norvik

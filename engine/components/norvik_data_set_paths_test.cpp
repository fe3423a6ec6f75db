// The engine dataset's less travelled paths: records started from the current one, display
// labels and origins from the engine definitions, calculated fields in the record buffers,
// record IDs and hashes, key field counts, link ranges, index fields without a field, and
// edits of records another dataset holds locked.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

#include "engine/components/components_testutil.h"
#include "engine/components/norvik_data_set.h"
#include "engine/library/engine_errors.h"
#include "platform/data/data_fields.h"
#include "platform/data/data_link.h"
#include "platform/data/data_source.h"

namespace norvik {
namespace {

using testing::ErrorOf;
using testing::TComponentsTest;
using testing::TTableDataSet;

// Runs the engine dataset against a real table, People, which SetUp builds with IDs 1 to 4, names
// P1 to P4 and no city. Make gives a closed dataset and Open an opened one, so a test can add
// fields or handlers before opening. Several tests open a second dataset on the same table to see
// what was really posted, or to compete for a record. Expected failures are compared by message
// through ErrorOf, or by engine error code.
class DataSetPathsTest : public TComponentsTest {
 protected:
  void SetUp() override {
    TComponentsTest::SetUp();
    database = OpenDatabase(form);
    // ID (integer, unique index ByID), Name (text of 20, described), City (text of 10).
    TFieldDefinition name = testing::Field("Name", TYPE_ZSTRING, 20);
    name.Description = "Full name";
    TTableStructure structure = testing::Structure(
        {testing::Field("ID", TYPE_INT32), name, testing::Field("City", TYPE_ZSTRING, 10)});
    testing::AddIndex(structure, "ByID", {1}, true);
    testing::AddIndex(structure, "ByCity", {3});
    CreateTable(*database, "People", std::move(structure));
    for (int id = 1; id <= 4; ++id) {
      InsertPerson(*database, "People", id, "P" + std::to_string(id));
    }
  }

  std::unique_ptr<TTableDataSet> Make(const std::string& indexName = "ByID") {
    auto dataSet = std::make_unique<TTableDataSet>("People", &form);
    dataSet->SetDatabaseName("Db");
    dataSet->SetIndexName(indexName);
    return dataSet;
  }
  std::unique_ptr<TTableDataSet> Open(const std::string& indexName = "ByID") {
    auto dataSet = Make(indexName);
    dataSet->Open();
    return dataSet;
  }

  // Passed as owner to the database, the datasets and the fields. The datasets are also held by
  // unique_ptr in the test bodies, so they are destroyed before it.
  TComponent form;
  TNORVIKDatabase* database = nullptr;
};

TEST_F(DataSetPathsTest, AppendStartsFromTheCurrentRecordOnlyWhenAsked) {
  auto people = Open();
  people->First();
  people->Next();
  people->SetCopyOnAppend(true);
  people->Append();
  // First and Next put the dataset on record 2, so the new record starts with its values, and the
  // old values start from the same copy.
  EXPECT_EQ(people->FieldByName("ID")->AsInteger(), 2);
  EXPECT_EQ(people->FieldByName("Name")->AsString(), "P2");
  EXPECT_EQ(people->FieldByName("Name")->OldValue().AsString(), "P2");
  // ByID is unique, so the copied ID of 2 has to change before the post.
  people->FieldByName("ID")->SetAsInteger(9);
  people->Post();
  EXPECT_EQ(RecordCount(*database, "People"), 5);

  people->SetCopyOnAppend(false);
  // The dataset stands on a filled record, so the nulls below show that nothing was carried over.
  people->First();
  people->Append();
  EXPECT_TRUE(people->FieldByName("ID")->IsNull());
  EXPECT_TRUE(people->FieldByName("Name")->IsNull());
  EXPECT_TRUE(people->FieldByName("Name")->OldValue().IsNull());
  people->Cancel();
}

TEST_F(DataSetPathsTest, AppendUnderAWindowOfRecordsCopiesTheActiveOne) {
  auto people = Open();
  TDataSource source;
  source.SetDataSet(people.get());
  TDataLink window;
  window.SetBufferCount(3);
  window.SetDataSource(&source);
  people->SetCopyOnAppend(true);
  // With three buffers the cursor can stand on another record than the active one. For active 1
  // the window reads on past P1, yet the copy must be P1; both Append and Insert are tried from
  // each position.
  for (int active = 1; active <= 4; ++active) {
    people->First();
    people->MoveBy(active - 1);
    people->Append();
    EXPECT_EQ(people->FieldByName("Name")->AsString(), "P" + std::to_string(active));
    people->Cancel();
    people->First();
    people->MoveBy(active - 1);
    people->Insert();
    EXPECT_EQ(people->FieldByName("Name")->AsString(), "P" + std::to_string(active));
    people->Cancel();
  }
  window.SetDataSource(nullptr);
}

TEST_F(DataSetPathsTest, EditsAndDeletesUnderAWindowOfRecordsHitTheActiveOne) {
  InsertPerson(*database, "People", 5, "P5");
  auto people = Open();
  TDataSource source;
  source.SetDataSet(people.get());
  TDataLink window;
  window.SetBufferCount(4);
  window.SetDataSource(&source);
  // Reads through a dataset of its own, so the result is what the table holds and not what the
  // window has buffered.
  const auto names = [&] {
    auto reader = Open();
    std::vector<std::string> all;
    for (reader->First(); !reader->GetEOF(); reader->Next()) {
      all.push_back(reader->FieldByName("Name")->AsString());
    }
    return all;
  };
  people->First();
  people->Next();  // the window holds 1 to 4, the cursor stood on 4
  people->Edit();
  people->FieldByName("Name")->SetAsString("Two");
  people->Post();
  EXPECT_EQ(people->FieldByName("ID")->AsInteger(), 2);
  people->Next();
  // The active record is now 3. Its removal leaves P1, Two, P4 and P5, and record 4 moves up to be
  // the active one.
  people->Delete();
  EXPECT_EQ(names(), (std::vector<std::string>{"P1", "Two", "P4", "P5"}));
  EXPECT_EQ(people->FieldByName("ID")->AsInteger(), 4);
  // From 4 the steps go to 2 and then 1, as 3 is gone.
  people->Prior();
  people->Prior();
  EXPECT_EQ(people->FieldByName("ID")->AsInteger(), 1);
  const TBookmark first = people->GetBookmark();
  people->Last();
  // Last has moved the cursor far from record 1, so the edit below shows that the bookmark brings
  // back the record to write and not just the one displayed.
  people->GotoBookmark(first);
  people->Edit();
  people->FieldByName("City")->SetAsString("Tabriz");
  people->Post();
  auto reader = Open();
  reader->First();
  EXPECT_EQ(reader->FieldByName("City")->AsString(), "Tabriz");
  window.SetDataSource(nullptr);
}

TEST_F(DataSetPathsTest, LabelsAndOriginsComeFromTheEngineDefinitions) {
  auto people = Open();
  TField* name = people->FieldByName("Name");
  EXPECT_EQ(name->DisplayLabel(), "Name");
  EXPECT_EQ(name->Origin(), "People.Name");
  people->SetAutoDisplayLabels(true);
  // The switch works on an open dataset, on a field object that already exists.
  EXPECT_EQ(name->DisplayLabel(), "Full name");
  EXPECT_EQ(people->FieldByName("City")->DisplayLabel(), "City");  // no description
  people->Close();
  people->Open();
  // The field is looked up again, since the earlier pointer may not outlive the Close.
  EXPECT_EQ(people->FieldByName("Name")->DisplayLabel(), "Full name");
}

TEST_F(DataSetPathsTest, CalculatedFieldsLiveBehindTheEngineRecord) {
  auto people = Make();
  for (const char* fieldName : {"ID", "Name", "City"}) {
    TField* field = fieldName[0] == 'I' ? static_cast<TField*>(new TIntegerField(&form))
                                        : new TStringField(&form);
    field->SetFieldName(fieldName);
    if (fieldName[0] != 'I') field->SetSize(fieldName[0] == 'N' ? 20 : 10);
    field->SetDataSet(people.get());
  }
  auto* label = new TStringField(&form);
  label->SetFieldName("Label");
  label->SetSize(30);
  label->SetFieldKind(fkCalculated);
  label->SetDataSet(people.get());
  // A fill of a window of records fetches as many per read as the window shows.
  std::vector<int32_t> readSizes;
  people->OnCalcFields = [&](TDataSet& ds) {
    // The record number is the one of the record being calculated.
    ds.FieldByName("Label")->SetAsString(ds.FieldByName("Name")->AsString() + "#" +
                                         std::to_string(ds.GetRecNo()));
    // Notes how many records the cursor was set to read at the moment of each calculation.
    readSizes.push_back(people->Handle()->RecordsToRead());
  };
  people->Open();
  {
    TDataSource source;
    source.SetDataSet(people.get());
    TDataLink window;
    window.SetBufferCount(3);
    // Drops the sizes noted while opening, before the window existed.
    readSizes.clear();
    window.SetDataSource(&source);
    people->Last();
    // The window's fills (not the single read that finds the last record).
    EXPECT_EQ(std::count(readSizes.begin(), readSizes.end(), 3), 4);
    // The larger read size holds just for the fills and goes back to 1 afterwards.
    EXPECT_EQ(people->Handle()->RecordsToRead(), 1);
    window.SetDataSource(nullptr);
  }
  std::vector<std::string> labels;
  for (people->First(); !people->GetEOF(); people->Next()) labels.push_back(label->AsString());
  EXPECT_EQ(labels, (std::vector<std::string>{"P1#1", "P2#2", "P3#3", "P4#4"}));
  people->First();
  people->Edit();
  people->FieldByName("Name")->SetAsString("Q");
  // Setting Name recalculates Label at once, before the post, and the record number is still 1.
  EXPECT_EQ(label->AsString(), "Q#1");
  people->Post();
  EXPECT_EQ(ErrorOf([&] { label->SetAsString("x"); }), "Table is not in edit or insert mode");
  // The calculated value never reaches the table.
  auto other = Open();
  // This dataset was given no field objects, so it shows the table's own three fields and no
  // Label.
  EXPECT_EQ(other->FieldCount(), 3);
  EXPECT_EQ(other->FieldByName("Name")->AsString(), "Q");
}

TEST_F(DataSetPathsTest, RecordIDsAndHashesNameTheActiveRecord) {
  auto people = Open();
  people->First();
  const int32_t first = people->GetRecordID();
  const std::string hash = people->GetRecordHash();
  EXPECT_GT(first, 0);
  ASSERT_EQ(hash.size(), 32u);
  // Digits pass the lower-case check too, so the hash must consist of 0 to 9 and A to F.
  for (char c : hash) EXPECT_TRUE(std::isxdigit(static_cast<unsigned char>(c)) && !std::islower(c));
  people->Next();
  EXPECT_NE(people->GetRecordID(), first);
  EXPECT_NE(people->GetRecordHash(), hash);
  // An edit changes the hash when posted.
  people->First();
  people->Edit();
  people->FieldByName("City")->SetAsString("Rasht");
  people->Post();
  // The ID stays with the record through an edit, while the hash follows its contents.
  EXPECT_EQ(people->GetRecordID(), first);
  EXPECT_NE(people->GetRecordHash(), hash);
  people->Close();
  // A closed dataset answers with 0 and an empty text instead of raising. As the ID of a real
  // record was above 0, the two cannot be confused here.
  EXPECT_EQ(people->GetRecordID(), 0);
  EXPECT_EQ(people->GetRecordHash(), "");
}

TEST_F(DataSetPathsTest, KeyFieldCountsBelongToTheSetKeyState) {
  auto people = Open();
  // The dataset is in browse state, so CheckSetKeyMode refuses the call.
  EXPECT_EQ(ErrorOf([&] { people->GetKeyFieldCount(); }), "Table is not in edit or insert mode");
  people->SetKeyBuffer(kiRangeStart, true);
  EXPECT_EQ(people->GetKeyFieldCount(), 0);
  // In dsSetKey field values are written to and read from the key buffer, so ID reads 3 although
  // the dataset stands on another record.
  people->SetIndexField(0, TVariant(3));  // the key buffer's ID
  EXPECT_EQ(people->FieldByName("ID")->AsInteger(), 3);
  people->SetKeyFieldCount(1);
  // Ends the key edit and stores the Modified flag, without which SetCursorRange would treat the
  // start as open.
  people->Post();
  EXPECT_EQ(people->GetKeyBuffer(kiRangeStart).FieldCount, 1);
  EXPECT_TRUE(people->GetKeyBuffer(kiRangeStart).Modified);
  // Cancelled edits of a key buffer are taken back.
  people->SetKeyBuffer(kiRangeStart, false);
  // The count of 5 goes into the live buffer; Cancel copies back the one saved by SetKeyBuffer,
  // whose count is 1.
  people->SetKeyFieldCount(5);
  people->Cancel();
  EXPECT_EQ(people->GetKeyBuffer(kiRangeStart).FieldCount, 1);
  // The start now differs from the applied copy, so the range is set and the call returns true.
  EXPECT_TRUE(people->SetCursorRange());
  people->First();
  // Without an end the range runs to the last record.
  std::vector<int> ids;
  for (people->First(); !people->GetEOF(); people->Next()) {
    ids.push_back(people->FieldByName("ID")->AsInteger());
  }
  EXPECT_EQ(ids, (std::vector<int>{3, 4}));
}

TEST_F(DataSetPathsTest, ARangeWithOneEndIsOpenAtTheOther) {
  InsertPerson(*database, "People", 5, "P5");
  // City: null for 1 to 5; then two cities.
  auto people = Open("ByCity");
  people->Last();
  for (const char* city : {"Ardabil", "Zanjan"}) {
    people->Append();
    // Ardabil gets ID 6 and Zanjan ID 7, so in city order the records run 1 to 5 with null, then
    // 6, then 7.
    people->FieldByName("ID")->SetAsInteger(city[0] == 'A' ? 6 : 7);
    people->FieldByName("City")->SetAsString(city);
    people->Post();
  }
  const auto walk = [&] {
    std::vector<int> ids;
    for (people->First(); !people->GetEOF(); people->Next()) {
      ids.push_back(people->FieldByName("ID")->AsInteger());
    }
    return ids;
  };
  struct TCase {
    const char* Start;
    const char* End;
    std::vector<int> Ids;
  };
  // From B upwards there is just Zanjan, 7. Up to B come the nulls, 1 to 5, and Ardabil, 6.
  // Between A and Z lies Ardabil alone, because Zanjan is longer than Z and sorts after it.
  for (const TCase& item :
       {TCase{"B", nullptr, {7}}, TCase{nullptr, "B", {1, 2, 3, 4, 5, 6}}, TCase{"A", "Z", {6}}}) {
    // Clears both ends, so a case that gives one end does not inherit the other from the case
    // before.
    people->ResetCursorRange();
    if (item.Start) people->SetKeyFields(kiRangeStart, {TVariant(item.Start)});
    if (item.End) people->SetKeyFields(kiRangeEnd, {TVariant(item.End)});
    people->SetCursorRange();
    EXPECT_EQ(walk(), item.Ids) << (item.Start ? item.Start : "-") << (item.End ? item.End : "-");
  }
}

TEST_F(DataSetPathsTest, LinkRangesFollowTheMasterFields) {
  auto master = Open();
  auto detail = Open();
  master->Last();
  // The master stands on ID 4, so both ends of the detail range become 4 and the walk below ends
  // after one record.
  detail->SetLinkRanges({master->FieldByName("ID")});
  EXPECT_TRUE(detail->SetCursorRange());
  detail->First();
  EXPECT_EQ(detail->FieldByName("ID")->AsInteger(), 4);
  detail->Next();
  EXPECT_TRUE(detail->GetEOF());
  EXPECT_EQ(detail->GetKeyBuffer(kiRangeEnd), detail->GetKeyBuffer(kiRangeStart));
  // More master fields than key fields.
  EXPECT_EQ(ErrorOf([&] {
              // ByID has a single key field, so asking for the index field at position 1 raises
              // before the second value is written.
              detail->SetLinkRanges({master->FieldByName("ID"), master->FieldByName("Name")});
            }),
            "Field index out of range");
}

TEST_F(DataSetPathsTest, IndexFieldsWithoutAFieldAreNamed) {
  // The automatic primary index keys on the record ID, which no field stands for.
  auto people = Open("");
  ASSERT_EQ(people->GetIndexFieldCount(), 1);
  EXPECT_EQ(ErrorOf([&] { people->GetIndexField(0); }), "Cannot access index field 'RecordID'");
  people->Close();
  // A key field whose field object is gone is named by its definition.
  people = Make("ByCity");
  // ID is the one field object given, so the key field City has none when the dataset opens.
  auto* id = new TIntegerField(&form);
  id->SetFieldName("ID");
  id->SetDataSet(people.get());
  people->Open();
  EXPECT_EQ(ErrorOf([&] { people->GetIndexField(0); }), "Cannot access index field 'City'");
  // The index does have a key field, so SetKeyFields passes its own count check and fails at
  // GetIndexField.
  EXPECT_EQ(ErrorOf([&] { people->SetKeyFields(kiLookup, {TVariant("Rasht")}); }),
            "Cannot access index field 'City'");
}

TEST_F(DataSetPathsTest, AnEditOfARecordLockedElsewhereFailsAtEdit) {
  auto holder = Open();
  auto other = Open();
  holder->First();
  holder->Edit();
  holder->FieldByName("City")->SetAsString("Held");
  other->First();
  // Gives the engine's code for a failed Edit, or NORVIK_NONE when it succeeds, in which case
  // other is left in edit state.
  const auto codeOfEdit = [&] {
    try {
      other->Edit();
    } catch (const ENORVIKEngineError& e) {
      return e.ErrorCode();
    }
    return NORVIK_NONE;
  };
  // The lock is taken when the edit starts, so the conflict shows here and not at a later post.
  EXPECT_EQ(codeOfEdit(), NORVIK_RECLOCKFAILED);
  EXPECT_EQ(other->State(), dsBrowse);
  holder->Post();
  // The lock is gone, but the record changed under the buffer.
  EXPECT_EQ(codeOfEdit(), NORVIK_KEYORRECDELETED);
  EXPECT_EQ(other->State(), dsBrowse);
  // Reread, the edit goes through and starts from the posted values.
  other->Refresh();
  other->Edit();
  EXPECT_EQ(other->FieldByName("City")->AsString(), "Held");
  EXPECT_EQ(other->FieldByName("City")->OldValue().AsString(), "Held");
  other->Cancel();
}

TEST_F(DataSetPathsTest, BlockReadingReadsTheFieldsAndFetchesAsManyPerRead) {
  auto people = Open();
  people->SetBlockReadSize(3);
  EXPECT_EQ(people->State(), dsBlockRead);
  EXPECT_EQ(people->RemoteReadSize(), 3);
  // The block size is also handed to the cursor as its number of records per read.
  EXPECT_EQ(people->Handle()->RecordsToRead(), 3);
  std::vector<std::string> names;
  for (people->First(); !people->GetEOF(); people->Next()) {
    names.push_back(people->FieldByName("Name")->AsString());
  }
  EXPECT_EQ(names, (std::vector<std::string>{"P1", "P2", "P3", "P4"}));
  people->SetBlockReadSize(0);
  EXPECT_EQ(people->State(), dsBrowse);
  EXPECT_EQ(people->RemoteReadSize(), 3);  // 0 is no read size
  // Leaving block reading keeps the place: the walk ended on the last record.
  EXPECT_EQ(people->FieldByName("Name")->AsString(), "P4");
}

TEST_F(DataSetPathsTest, APartialLocateComparesFixedTextsWhole) {
  TTableStructure structure =
      testing::Structure({testing::Field("Code", TYPE_ZSTRING, 6, SUBTYPE_FIXED),
                          testing::Field("Word", TYPE_ZSTRING, 6)});
  CreateTable(*database, "Codes", std::move(structure));
  auto codes = std::make_unique<TTableDataSet>("Codes", &form);
  codes->SetDatabaseName("Db");
  codes->Open();
  EXPECT_EQ(codes->FieldByName("Code")->DataType(), ftFixedChar);
  // ABC goes in first, so a search that accepts a prefix meets it before AB.
  for (const char* value : {"ABC", "AB"}) {
    codes->Append();
    codes->FieldByName("Code")->SetAsString(value);
    codes->FieldByName("Word")->SetAsString(value);
    codes->Post();
  }
  codes->First();
  ASSERT_TRUE(codes->Locate("Word", TVariant("AB"), TLocateOptions{loPartialKey}));
  // In the plain text field AB matches as the beginning of ABC, the first record.
  EXPECT_EQ(codes->FieldByName("Word")->AsString(), "ABC");
  codes->First();
  ASSERT_TRUE(codes->Locate("Code", TVariant("AB"), TLocateOptions{loPartialKey}));
  // The fixed text field passes over ABC and finds the whole value AB. Word is read to tell which
  // record was found.
  EXPECT_EQ(codes->FieldByName("Word")->AsString(), "AB");
  // A is the beginning of both codes but equal to neither.
  EXPECT_FALSE(codes->Locate("Code", TVariant("A"), TLocateOptions{loPartialKey}));
}

TEST_F(DataSetPathsTest, AnAutoincrementFieldIsNeverRequiredOfTheUser) {
  TTableStructure structure =
      testing::Structure({testing::Field("Auto", TYPE_INT32, 0, SUBTYPE_AUTOINC),
                          testing::Field("Word", TYPE_ZSTRING, 6)});
  // The engine demands a value in both fields; the dataset must pass on that demand for Word but
  // not for Auto.
  structure.FieldDefinitions[0].Required = true;
  structure.FieldDefinitions[1].Required = true;
  CreateTable(*database, "Counted", std::move(structure));
  auto counted = std::make_unique<TTableDataSet>("Counted", &form);
  counted->SetDatabaseName("Db");
  counted->Open();
  EXPECT_EQ(counted->FieldDefs().Find("Auto")->DataType(), ftAutoInc);
  EXPECT_FALSE(counted->FieldDefs().Find("Auto")->Required());
  EXPECT_TRUE(counted->FieldDefs().Find("Word")->Required());
  counted->Append();
  // Auto is empty as well, yet the message names Word. The failed post leaves the new record open,
  // so it can be completed and posted below.
  EXPECT_EQ(ErrorOf([&] { counted->Post(); }), "Field 'Word' must have a value");
  counted->FieldByName("Word")->SetAsString("one");
  counted->Post();
  // The number was given by the engine, as the test sets none.
  EXPECT_EQ(counted->FieldByName("Auto")->AsInteger(), 1);
}

TEST_F(DataSetPathsTest, AnUnknownIndexLeavesTheDataSetOnItsIndex) {
  auto people = Open("ByCity");
  people->First();
  // SwitchToIndex names the index on the cursor before it discards any buffers, so a refused name
  // leaves the dataset open and usable.
  EXPECT_NE(ErrorOf([&] { people->SwitchToIndex("Nope"); }), "");
  EXPECT_TRUE(people->Active());
  EXPECT_TRUE(people->GetIsIndexField(people->FieldByName("City")));
  people->SwitchToIndex("ByID");
  people->First();
  std::vector<int> ids;
  for (; !people->GetEOF(); people->Next()) ids.push_back(people->FieldByName("ID")->AsInteger());
  // All four records come back in ID order, so no range or stale buffer is left from ByCity.
  EXPECT_EQ(ids, (std::vector<int>{1, 2, 3, 4}));
  EXPECT_TRUE(people->GetIsIndexField(people->FieldByName("ID")));
}

TEST_F(DataSetPathsTest, FlushingNeedsAnOpenDataSet) {
  auto people = Make();
  // The dataset is still closed here, and the flush must raise instead of passing silently.
  EXPECT_NE(ErrorOf([&] { people->FlushBuffers(); }), "");
  people->Open();
  people->First();
  people->Edit();
  people->FieldByName("City")->SetAsString("Ahvaz");
  people->Post();
  EXPECT_NO_THROW(people->FlushBuffers());
}

}  // namespace
}  // namespace norvik

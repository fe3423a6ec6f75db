// The trigger record over buffers of a real cursor: its one record and how the framework moves
// over it, values read from and written into the engine's buffers by state, old values,
// BLOBs, the key fields of the cursor's index, and letting go of the buffers.

#include "engine/components/record_data_set.h"

#include <gtest/gtest.h>

#include "engine/components/components_testutil.h"
#include "engine/cursor/data_cursor.h"

namespace norvik {
namespace {

using testing::ErrorOf;

class RecordDataSetTest : public testing::TComponentsTest {
 protected:
  void SetUp() override {
    TComponentsTest::SetUp();
    database = OpenDatabase(form);
    TTableStructure structure = testing::Structure(
        {testing::Field("ID", TYPE_INT32), testing::Field("Name", TYPE_ZSTRING, 20),
         testing::Field("Notes", TYPE_BLOB, 0, SUBTYPE_MEMO)});
    testing::AddIndex(structure, "ByName", {2});
    CreateTable(*database, "People", std::move(structure));
    cursor = std::make_unique<TDataCursor>(database->Handle());
    cursor->SetTableName("People");
    cursor->OpenCursor();
    buffer = testing::EmptyRecord(*cursor);
    old = testing::EmptyRecord(*cursor);
    testing::PutInteger(*cursor, buffer, 1, 7);
    testing::PutText(*cursor, buffer, 2, "New");
    testing::PutInteger(*cursor, old, 1, 7);
    testing::PutText(*cursor, old, 2, "Old");
  }
  void TearDown() override {
    record.reset();
    cursor->CloseCursor(false);
    cursor.reset();
    TComponentsTest::TearDown();
  }
  TDataSet& DataSet() const { return *record->Fields()[0]->DataSet(); }

  TComponent form;
  TNORVIKDatabase* database = nullptr;
  std::unique_ptr<TDataCursor> cursor;
  std::vector<uint8_t> buffer, old;
  std::unique_ptr<TNORVIKRecord> record = std::make_unique<TNORVIKRecord>();
};

TEST_F(RecordDataSetTest, TheOneRecordIsAllTheFrameworkMovesOver) {
  record->Initialize(cursor.get(), -1, buffer.data(), old.data(), false);
  EXPECT_EQ(record->RecNo(), -1);  // before an insert
  TDataSet& dataSet = DataSet();
  EXPECT_EQ(dataSet.GetRecordCount(), 1);
  EXPECT_FALSE(dataSet.GetEOF());
  EXPECT_EQ(record->GetFieldValue("Name").AsString(), "New");
  dataSet.Next();
  EXPECT_TRUE(dataSet.GetEOF());
  dataSet.First();
  EXPECT_FALSE(dataSet.GetEOF());
  dataSet.Prior();
  EXPECT_TRUE(dataSet.GetBOF());
  dataSet.Last();
  EXPECT_FALSE(dataSet.GetBOF());
  EXPECT_EQ(record->GetFieldValue("ID").AsInteger(), 7);
  // A second record of the same cursor reuses the fields.
  TField* name = record->FieldByName("Name");
  testing::PutText(*cursor, old, 2, "Second");
  record->Initialize(cursor.get(), 3, old.data(), buffer.data(), false);
  EXPECT_EQ(record->FieldByName("Name"), name);
  EXPECT_EQ(name->AsString(), "Second");
  EXPECT_EQ(record->RecNo(), 3);
}

TEST_F(RecordDataSetTest, WritesReachTheEnginesBufferOnlyWhileUpdateable) {
  record->Initialize(cursor.get(), 1, buffer.data(), old.data(), false);
  // Browsing (an after-trigger): writes are dropped without an error.
  record->SetFieldValue("Name", TVariant("Dropped"));
  EXPECT_EQ(testing::GetText(*cursor, buffer.data(), 2), "New");
  EXPECT_FALSE(record->Modified());
  // Old values come from the old buffer and are never written.
  EXPECT_EQ(record->FieldByName("Name")->OldValue().AsString(), "Old");
  const std::string hash = record->RecordHash();
  EXPECT_EQ(hash.size(), 32u);

  record->StartUpdateableTrigger();
  EXPECT_TRUE(record->Updating());
  record->SetFieldValue("Name", TVariant("Changed"));
  EXPECT_TRUE(record->Modified());
  EXPECT_EQ(testing::GetText(*cursor, buffer.data(), 2), "Changed");
  EXPECT_EQ(record->FieldByName("Name")->OldValue().AsString(), "Old");
  // A cancel does not take back what was written.
  DataSet().Cancel();
  EXPECT_EQ(testing::GetText(*cursor, buffer.data(), 2), "Changed");

  record->StartUpdateableTrigger();
  record->SetFieldValue("ID", TVariant(8));
  record->EndUpdateableTrigger();
  EXPECT_FALSE(record->Updating());
  EXPECT_EQ(testing::GetInteger(*cursor, buffer.data(), 1), 8);
  // Done with the buffers: nothing is read, a write raises.
  EXPECT_TRUE(record->GetFieldValue("ID").IsNull());
  EXPECT_EQ(ErrorOf([&] { record->SetFieldValue("ID", TVariant(9)); }),
            "Trigger record is no longer available");
  EXPECT_EQ(testing::GetInteger(*cursor, buffer.data(), 1), 8);
}

TEST_F(RecordDataSetTest, BlobsAndKeyFieldsComeFromTheCursor) {
  record->Initialize(cursor.get(), 1, buffer.data(), old.data(), false);
  TBytes bytes = {1, 2};
  EXPECT_EQ(record->GetBlobFieldData(3, bytes), 0);
  EXPECT_EQ(bytes, (TBytes{1, 2}));
  // No index selected: the key fields are those of the primary index (the record ID).
  EXPECT_FALSE(record->FieldByName("ID")->IsIndexField());
  EXPECT_FALSE(record->FieldByName("Name")->IsIndexField());
  record.reset(new TNORVIKRecord());
  cursor->SetIndexName("ByName");
  record->Initialize(cursor.get(), 1, buffer.data(), old.data(), false);
  EXPECT_TRUE(record->FieldByName("Name")->IsIndexField());
  EXPECT_FALSE(record->FieldByName("ID")->IsIndexField());
}

}  // namespace
}  // namespace norvik

// Field reads straight from the engine record: every stored type with and without a value,
// the fields that keep the long way, and reads after the dataset changes cursors.
#include "engine/components/field_layouts.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "engine/components/components_testutil.h"
#include "engine/cursor/data_cursor.h"

namespace norvik {
namespace {

using testing::TComponentsTest;
using testing::TTableDataSet;

// One record: a value per field, or none.
struct TRow {
  int32_t ID;
  std::optional<int16_t> Small;
  std::optional<int64_t> Large;
  std::optional<double> Amount;
  std::optional<bool> Flag;
  std::optional<std::string> Name;
};

// The rows hold plain values, nulls in all but the ID, negative numbers with a text that fills its
// ten characters, and zeros that must not be taken for nulls. The IDs ascend, so a dataset on the
// ByID index returns the rows in this order.
const std::vector<TRow>& Rows() {
  static const std::vector<TRow> rows = {
      {1, 7, 1LL << 40, 2.5, true, "first"},
      {2, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
      {3, -32768, -1, -0.125, false, "ten chars!"},
      {4, 0, 0, 0.0, std::nullopt, ""},
  };
  return rows;
}

// Creates and fills one table for each test, so a test may change rows without disturbing the
// others. Tests open their own datasets on it through Open.
class FieldLayoutsTest : public TComponentsTest {
 protected:
  void SetUp() override {
    TComponentsTest::SetUp();
    database = OpenDatabase(form);
    TTableStructure structure = testing::Structure(
        {testing::Field("ID", TYPE_INT32), testing::Field("Small", TYPE_INT16),
         testing::Field("Large", TYPE_INT64), testing::Field("Amount", TYPE_FLOAT),
         testing::Field("Flag", TYPE_BOOL), testing::Field("Name", TYPE_ZSTRING, 10),
         testing::Field("Notes", TYPE_BLOB, 0, SUBTYPE_MEMO),
         testing::Field("Wide", TYPE_ZSTRING, 6, SUBTYPE_UNICODE)});
    testing::AddIndex(structure, "ByID", {1}, true);
    CreateTable(*database, "Items", std::move(structure));
    auto items = Open();
    for (const TRow& row : Rows()) {
      items->Append();
      items->FieldByName("ID")->SetAsInteger(row.ID);
      // A missing value is never assigned, which leaves the stored field without one.
      if (row.Small) items->FieldByName("Small")->SetAsInteger(*row.Small);
      if (row.Large) items->FieldByName("Large")->SetAsLargeInt(*row.Large);
      if (row.Amount) items->FieldByName("Amount")->SetAsFloat(*row.Amount);
      if (row.Flag) items->FieldByName("Flag")->SetAsBoolean(*row.Flag);
      if (row.Name) items->FieldByName("Name")->SetAsString(*row.Name);
      items->FieldByName("Notes")->SetAsString("note " + std::to_string(row.ID));
      items->FieldByName("Wide")->SetAsString("w" + std::to_string(row.ID));
      items->Post();
    }
  }

  // Opens the table in ID order, which lets the tests match records to Rows() by position. Fields
  // passed in are attached before the opening, so the dataset already has them when it binds its
  // fields.
  std::unique_ptr<TTableDataSet> Open(const std::vector<TField*>& fields = {}) {
    auto items = std::make_unique<TTableDataSet>("Items", &form);
    items->SetDatabaseName("Db");
    items->SetIndexName("ByID");
    for (TField* field : fields) field->SetDataSet(items.get());
    items->Open();
    return items;
  }

  // The active record's values as text, "-" for a null value.
  static std::string Describe(TDataSet& items) {
    // Row 2, for example, gives "2 - - - - - note 2 w2", so one comparison covers both the values
    // and the nulls of a record.
    std::string text;
    for (TField* field : items.Fields()) {
      if (!text.empty()) text += " ";
      text += field->IsNull() ? "-" : field->AsString();
    }
    return text;
  }

  TComponent form;
  TNORVIKDatabase* database = nullptr;
};

// Walks the table beside Rows() and checks null state and value separately, because a stored zero
// and a null both read as 0.
TEST_F(FieldLayoutsTest, EveryStoredTypeReadsWhatWasWrittenAndNullsReadAsNull) {
  auto items = Open();
  size_t index = 0;
  for (items->First(); !items->GetEOF(); items->Next(), ++index) {
    // Stops the test before Rows() is indexed past its end if the dataset returns too many
    // records.
    ASSERT_LT(index, Rows().size());
    const TRow& row = Rows()[index];
    EXPECT_EQ(items->FieldByName("ID")->AsInteger(), row.ID);
    TField* small = items->FieldByName("Small");
    EXPECT_EQ(small->IsNull(), !row.Small);
    // A null reads as the type's zero value, hence the fallback.
    EXPECT_EQ(small->AsInteger(), row.Small.value_or(0));
    TField* large = items->FieldByName("Large");
    EXPECT_EQ(large->IsNull(), !row.Large);
    EXPECT_EQ(large->AsLargeInt(), row.Large.value_or(0));
    TField* amount = items->FieldByName("Amount");
    EXPECT_EQ(amount->IsNull(), !row.Amount);
    EXPECT_EQ(amount->AsFloat(), row.Amount.value_or(0));
    TField* flag = items->FieldByName("Flag");
    EXPECT_EQ(flag->IsNull(), !row.Flag);
    EXPECT_EQ(flag->AsBoolean(), row.Flag.value_or(false));
    TField* name = items->FieldByName("Name");
    // The engine keeps an empty text as no value.
    EXPECT_EQ(name->IsNull(), !row.Name || row.Name->empty());
    EXPECT_EQ(name->AsString(), row.Name.value_or(""));
    EXPECT_EQ(items->FieldByName("Notes")->AsString(), "note " + std::to_string(row.ID));
    EXPECT_EQ(items->FieldByName("Wide")->AsString(), "w" + std::to_string(row.ID));
    // The same record in the edit state (the long way) reads the same.
    const std::string browsed = Describe(*items);
    items->Edit();
    EXPECT_EQ(Describe(*items), browsed);
    // Returns to browsing without storing anything, so the walk goes on over unchanged records.
    items->Cancel();
  }
  // Catches a walk that ended too early; the assertion in the loop only catches extra records.
  EXPECT_EQ(index, Rows().size());
}

// Builds a separate TFieldLayouts on the dataset's cursor, so the choice of fields can be checked
// directly and not only through the values read.
TEST_F(FieldLayoutsTest, OnlyValuesThatFitTheFieldAreReadStraightFromTheRecord) {
  auto items = Open();
  TFieldLayouts layouts;
  layouts.Build(*items->Handle(), items->Fields());
  EXPECT_TRUE(layouts.BuiltFor(items->Handle()));
  TField* id = items->FieldByName("ID");
  const TFieldLayouts::TLayout* layout = layouts.Find(id, id->FieldNo());
  ASSERT_NE(layout, nullptr);
  // A 32-bit integer takes 4 bytes; the has-value byte before it is not part of the size.
  EXPECT_EQ(layout->Size, 4);
  TField* name = items->FieldByName("Name");
  ASSERT_NE(layouts.Find(name, name->FieldNo()), nullptr);
  // Ten characters and the closing zero make 11 bytes. Build accepts them only because the field's
  // own form is at least as wide.
  EXPECT_EQ(layouts.Find(name, name->FieldNo())->Size, 11);
  // BLOBs go through the cursor; so does a wide text, wider in the record than in the field.
  TField* notes = items->FieldByName("Notes");
  EXPECT_EQ(layouts.Find(notes, notes->FieldNo()), nullptr);
  TField* wide = items->FieldByName("Wide");
  EXPECT_EQ(layouts.Find(wide, wide->FieldNo()), nullptr);
  // Another dataset's field of the same number is not this one's.
  auto other = Open();
  // Number 1 does lead to an entry, but that entry holds the first dataset's field, and Find
  // compares the pointers.
  EXPECT_EQ(layouts.Find(other->FieldByName("ID"), 1), nullptr);
  // Clear drops the cursor as well as the entries, so both kinds of look-up must fail afterwards.
  layouts.Clear();
  EXPECT_FALSE(layouts.BuiltFor(items->Handle()));
  EXPECT_EQ(layouts.Find(id, id->FieldNo()), nullptr);
  // The wide text reads back through the long way.
  items->Last();
  // The last record in ID order is row 4, whose wide text was written as "w4".
  EXPECT_EQ(wide->AsString(), "w4");
}

// Reads must show the cached changes while they are pending and the stored values once they are
// cancelled, so layouts resolved on one cursor must not serve another.
TEST_F(FieldLayoutsTest, ReadsFollowTheCursorOfCachedUpdates) {
  auto items = Open();
  items->First();
  items->BeginCachedUpdates();
  items->Edit();
  items->FieldByName("Name")->SetAsString("cached");
  // Row 1 starts with 7 here, so a read of the unchanged record would show up as a value that is
  // not null.
  items->FieldByName("Small")->Clear();
  items->Post();
  EXPECT_EQ(items->FieldByName("Name")->AsString(), "cached");
  EXPECT_TRUE(items->FieldByName("Small")->IsNull());
  // Discards both changes; the reads below must find "first" and 7 again.
  items->CancelCachedUpdates();
  items->First();
  EXPECT_EQ(items->FieldByName("Name")->AsString(), "first");
  EXPECT_EQ(items->FieldByName("Small")->AsInteger(), 7);
  // Again, with a copy made anew.
  items->BeginCachedUpdates();
  items->Edit();
  items->FieldByName("Name")->SetAsString("again");
  items->Post();
  // This time the change is written to the table, so it must survive the end of caching and a
  // fresh move to the first record.
  items->ApplyCachedUpdates();
  items->First();
  EXPECT_EQ(items->FieldByName("Name")->AsString(), "again");
}

}  // namespace
}  // namespace norvik

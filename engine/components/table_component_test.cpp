// The table component over real tables: opening with its index, read-only and exclusive use,
// structure information, keys and ranges, and master-detail linking between two tables.
#include "engine/components/table_component.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "engine/components/components_testutil.h"
#include "engine/cursor/data_cursor.h"
#include "engine/library/engine_errors.h"
#include "platform/data/data_source.h"
#include "platform/data/index_defs.h"
#include "platform/data/params.h"

namespace norvik {
namespace {

using testing::ErrorOf;
using testing::TComponentsTest;

// Runs the table component against real People and Orders tables created afresh for each test. A
// test fills People with numbered names, makes closed components through Table, sets their
// properties and then opens them, since several properties are fixed or first checked at that
// point. Results are read mostly by walking a field to the end of the data, so the expected lists
// show order and range together. The components share one form and one database, whose
// DataSetCount shows whether a table was given back.
class TableComponentTest : public TComponentsTest {
 protected:
  void SetUp() override {
    TComponentsTest::SetUp();
    database = OpenDatabase(form);
    // People: ID (unique index ByID), Name (index ByName).
    TTableStructure people = testing::Structure(
        {testing::Field("ID", TYPE_INT32), testing::Field("Name", TYPE_ZSTRING, 20)});
    // Field numbers start at 1, so {1} is ID and {2} is Name. The final true makes ByID unique;
    // ByName is left without it, which the provider tests rely on.
    testing::AddIndex(people, "ByID", {1}, true);
    testing::AddIndex(people, "ByName", {2});
    CreateTable(*database, "People", std::move(people));
    TTableStructure structure =
        testing::Structure({testing::Field("PersonID", TYPE_INT32),
                            testing::Field("Item", TYPE_ZSTRING, 20)});
    // Not unique, because one person has several orders in the master-detail test.
    testing::AddIndex(structure, "ByPerson", {1});
    CreateTable(*database, "Orders", std::move(structure));
  }

  void Fill(int count) {
    static const char* const names[] = {"Ava", "bob", "Cyrus", "dara", "Eli", "Farah", "gil"};
    for (int id = 1; id <= count; ++id) {
      // The seven names repeat with the ID appended, so 5 gives Eli5 and 8 would give Ava8. The
      // mixed case makes name order differ from ID order.
      InsertPerson(*database, "People", id, names[(id - 1) % 7] + std::to_string(id));
    }
  }

  // The table comes back closed, so index, read-only and exclusive settings can still be made. The
  // caller's pointer destroys it before form, which is a fixture member.
  std::unique_ptr<TNORVIKTable> Table(const std::string& name) {
    auto table = std::make_unique<TNORVIKTable>(&form);
    table->SetDatabaseName("Db");
    table->SetTableName(name);
    return table;
  }

  // The values of a field from the current record to the end.
  static std::vector<std::string> Walk(TDataSet& dataSet, const std::string& field) {
    std::vector<std::string> values;
    // Leaves the dataset at its end; a second walk needs First, or a call that repositions, before
    // it.
    for (; !dataSet.GetEOF(); dataSet.Next()) values.push_back(dataSet.FieldByName(field)->AsString());
    return values;
  }

  TComponent form;
  TNORVIKDatabase* database = nullptr;
};

TEST_F(TableComponentTest, OpensWithTheIndexItIsGivenByNameOrByFields) {
  Fill(4);
  auto people = Table("");
  // An empty name is accepted by the setter and refused only by Open.
  EXPECT_EQ(ErrorOf([&] { people->Open(); }), "Missing table name");
  people->SetTableName("People");
  people->SetIndexName("ByName");
  people->Open();
  // Capitals sort before small letters in this index, so Cyrus3 comes ahead of bob2.
  EXPECT_EQ(Walk(*people, "Name"), (std::vector<std::string>{"Ava1", "Cyrus3", "bob2", "dara4"}));
  EXPECT_EQ(people->IndexFieldCount(), 1);
  EXPECT_EQ(people->IndexFields(0)->FieldName(), "Name");

  // Switching while open reorders at once; IndexName and IndexFieldNames exclude each other.
  people->SetIndexFieldNames("ID");
  EXPECT_EQ(people->IndexName(), "");
  EXPECT_EQ(people->IndexFieldNames(), "ID");
  people->First();
  EXPECT_EQ(Walk(*people, "ID"), (std::vector<std::string>{"1", "2", "3", "4"}));
  people->Close();

  people->SetIndexFieldNames("Nope");
  // The setter takes unknown fields while the table is closed; the search for a matching index
  // happens in Open.
  EXPECT_EQ(ErrorOf([&] { people->Open(); }), "No index for fields 'Nope'");
  EXPECT_FALSE(people->Active());
  // The table goes back to the database when the open fails.
  EXPECT_EQ(database->DataSetCount(), 0);
}

TEST_F(TableComponentTest, ReadOnlyAndExclusiveAreHonouredAndOnlyChangeWhileClosed) {
  Fill(2);
  auto people = Table("People");
  people->SetReadOnly(true);
  people->Open();
  EXPECT_FALSE(people->CanModify());
  EXPECT_FALSE(ErrorOf([&] { people->Edit(); }).empty());
  EXPECT_EQ(ErrorOf([&] { people->SetReadOnly(false); }),
            "Cannot perform this operation on an open dataset");
  people->SetReadOnly(true);  // the same value is never refused
  people->Close();

  people->SetReadOnly(false);
  people->SetExclusive(true);
  people->Open();
  EXPECT_TRUE(people->CanModify());
  auto other = Table("People");
  // The exclusive open shuts out a second component even within the same database, and closing the
  // first is enough to let it in.
  EXPECT_THROW(other->Open(), ENORVIKEngineError);
  people->Close();
  other->Open();
  EXPECT_EQ(other->GetRecordCount(), 2);
}

TEST_F(TableComponentTest, StructureInformationWhetherOpenOrClosed) {
  Fill(3);
  auto people = Table("People");
  EXPECT_TRUE(people->Exists());
  EXPECT_FALSE(Table("")->Exists());
  EXPECT_FALSE(Table("Missing")->Exists());
  EXPECT_EQ(database->DataSetCount(), 0);  // no flag left behind

  std::vector<std::string> names;
  people->GetIndexNames(names);
  // Two indexes were declared, yet three names come back: the table supplies one of its own,
  // listed first.
  EXPECT_EQ(names, (std::vector<std::string>{"", "ByID", "ByName"}));
  people->InitFieldDefs();
  ASSERT_EQ(people->FieldDefs().Count(), 2);
  EXPECT_EQ(people->FieldDefs().Items(0)->Name(), "ID");
  EXPECT_EQ(people->FieldDefs().Items(1)->Size(), 20);
  EXPECT_EQ(people->IndexPageSize(), 4096);
  EXPECT_EQ(people->UserMajorVersion(), 0);
  EXPECT_FALSE(people->Encrypted());
  EXPECT_EQ(people->TextIndexFields(), "");
  // The stop-word list is the table's own, refilled by every read.
  const std::vector<std::string>* words = &people->TextIndexStopWords();
  EXPECT_EQ(&people->TextIndexStopWords(), words);

  // Unlike the page size and versions above, the table size can only be asked of an open table.
  EXPECT_EQ(ErrorOf([&] { people->TableSize(); }),
            "Cannot perform this operation on a closed dataset");
  people->Open();
  EXPECT_TRUE(people->Exists());
  EXPECT_EQ(people->PhysicalRecordCount(), 3);
  EXPECT_GT(people->TableSize(), 0);
  EXPECT_EQ(people->FullTableName(), Path() + "/People");
  EXPECT_EQ(people->IndexPageSize(), 4096);

  // A path sets the database name too.
  auto byPath = Table("x");
  // The last part of the path becomes the table name and the rest replaces the database name Db
  // set by the helper.
  byPath->SetTableName(Path() + "/People");
  EXPECT_EQ(byPath->TableName(), "People");
  EXPECT_EQ(byPath->DatabaseName(), Path());
}

TEST_F(TableComponentTest, KeysFindAndRangesWorkOnTheActiveIndex) {
  Fill(7);
  auto people = Table("People");
  people->SetIndexName("ByID");
  people->Open();
  EXPECT_TRUE(people->FindKey({TVariant(5)}));
  EXPECT_EQ(people->FieldByName("Name")->AsString(), "Eli5");
  EXPECT_FALSE(people->FindKey({TVariant(42)}));
  EXPECT_EQ(people->FieldByName("ID")->AsInteger(), 5);  // not found: stays

  // After SetKey, field assignments fill the search key and leave the current record, ID 5,
  // unedited. GotoKey then searches for the 3.
  people->SetKey();
  people->FieldByName("ID")->SetAsInteger(3);
  EXPECT_TRUE(people->GotoKey());
  EXPECT_EQ(people->FieldByName("Name")->AsString(), "Cyrus3");

  // GotoKey raises both scroll events, the after-scroll one only when found; GotoNearest
  // only the after-scroll one.
  int beforeScroll = 0;
  int afterScroll = 0;
  people->BeforeScroll = [&](TDataSet&) { ++beforeScroll; };
  people->AfterScroll = [&](TDataSet&) { ++afterScroll; };
  EXPECT_FALSE(people->FindKey({TVariant(42)}));
  EXPECT_EQ(beforeScroll, 1);
  EXPECT_EQ(afterScroll, 0);
  EXPECT_TRUE(people->FindKey({TVariant(1)}));
  EXPECT_EQ(beforeScroll, 2);
  EXPECT_EQ(afterScroll, 1);
  people->FindNearest({TVariant(6)});
  EXPECT_EQ(people->FieldByName("ID")->AsInteger(), 6);
  EXPECT_EQ(beforeScroll, 2);
  EXPECT_EQ(afterScroll, 2);
  people->BeforeScroll = {};
  people->AfterScroll = {};

  // Both bounds are inclusive, so 2 to 4 gives three records, and the record count covers the
  // range only.
  people->SetRange({TVariant(2)}, {TVariant(4)});
  EXPECT_TRUE(people->Ranged());
  EXPECT_EQ(Walk(*people, "ID"), (std::vector<std::string>{"2", "3", "4"}));
  EXPECT_EQ(people->GetRecordCount(), 3);
  // Assignments go to whichever end was named last: 6 to the start, 7 to the end. The old range
  // holds until ApplyRange, which also moves to the first record, so the walk needs no First.
  people->SetRangeStart();
  people->FieldByName("ID")->SetAsInteger(6);
  people->SetRangeEnd();
  people->FieldByName("ID")->SetAsInteger(7);
  people->ApplyRange();
  EXPECT_EQ(Walk(*people, "ID"), (std::vector<std::string>{"6", "7"}));
  people->CancelRange();
  EXPECT_FALSE(people->Ranged());
  people->First();
  EXPECT_EQ(Walk(*people, "ID").size(), 7u);
}

TEST_F(TableComponentTest, GotoCurrentFollowsAnotherComponentOnTheSameTable) {
  Fill(5);
  auto first = Table("People");
  first->SetIndexName("ByID");
  first->Open();
  ASSERT_TRUE(first->FindKey({TVariant(4)}));
  // The name with its extension reaches the same table, which GotoCurrent requires. The different
  // index shows that the record is matched, not its place in the order.
  auto second = Table("People.dat");
  second->SetIndexName("ByName");
  second->Open();
  int scrolls = 0;
  second->AfterScroll = [&](TDataSet&) { ++scrolls; };
  second->GotoCurrent(*first);
  EXPECT_EQ(second->FieldByName("ID")->AsInteger(), 4);
  EXPECT_EQ(scrolls, 1);
  EXPECT_FALSE(second->RecordIsLocked());
  auto orders = Table("Orders");
  orders->Open();
  EXPECT_EQ(ErrorOf([&] { second->GotoCurrent(*orders); }),
            "Source and destination tables are incompatible");
}

TEST_F(TableComponentTest, TheProviderInterfaceNamesTheTableItsKeyAndRanges) {
  Fill(5);
  auto people = Table("");
  people->PSSetCommandText("People");
  // The second, empty text must not wipe out the name set by the first.
  people->PSSetCommandText("");
  EXPECT_EQ(people->PSGetTableName(), "People");
  people->SetIndexName("ByID");
  // Without field objects any unique index counts, the automatic primary one first.
  EXPECT_EQ(people->PSGetKeyFields(), "RecordID");
  // A table that does not exist gives an empty key instead of an error from reading its
  // definitions.
  EXPECT_EQ(Table("Missing")->PSGetKeyFields(), "");

  TParams params;
  // The parameter has no name, so ByID has to be the active index for the 3 to land on ID.
  params.CreateParam(ftInteger, "")->SetValue(TVariant(3));
  people->PSSetParams(&params);  // opens the table on the range
  EXPECT_TRUE(people->Active());
  EXPECT_EQ(Walk(*people, "ID"), (std::vector<std::string>{"3"}));
  EXPECT_EQ(people->PSGetKeyFields(), "ID");  // open: the unique index over field objects
  // Null parameters on an open table cancel the range, which brings back the five records.
  people->PSSetParams(nullptr);
  EXPECT_FALSE(people->Ranged());
  EXPECT_EQ(people->GetRecordCount(), 5);
}

TEST_F(TableComponentTest, TheProviderTakesTheDefaultOrderAndTheIndexesFromTheDefinitions) {
  Fill(3);
  auto people = Table("People");
  people->Open();
  const auto orderName = [&] {
    std::unique_ptr<TIndexDef> order = people->PSGetDefaultOrder();
    return order ? order->Name() + "=" + order->Fields() : std::string("none");
  };
  people->SetIndexName("ByName");
  EXPECT_EQ(orderName(), "ByName=Name");
  people->SetIndexFieldNames("ID");
  EXPECT_EQ(orderName(), "ByID=ID");
  // Without a chosen index: the primary index keys the record ID, which is no field object,
  // so the first unique index stands in.
  people->SetIndexFieldNames("");
  EXPECT_EQ(orderName(), "ByID=ID");
  // An index the table lacks is no answer; the rule above applies.
  people->Close();
  people->SetIndexName("Missing");
  // Whether the lookup of Missing gives null or throws, nothing stays chosen and the search falls
  // through to ByID.
  EXPECT_EQ(orderName(), "ByID=ID");

  const auto names = [](const std::unique_ptr<TIndexDefs>& defs) {
    std::vector<std::string> list;
    for (int i = 0; i < defs->Count(); ++i) list.push_back(defs->Items(i)->Name());
    return list;
  };
  people->SetIndexName("");
  people->Open();
  // An empty option set filters nothing, while {ixUnique} below keeps only the indexes with that
  // option.
  const std::unique_ptr<TIndexDefs> all = people->PSGetIndexDefs({});
  ASSERT_EQ(all->Count(), people->IndexDefs().Count());
  EXPECT_EQ(names(all).back(), "ByName");
  const std::vector<std::string> unique = names(people->PSGetIndexDefs({ixUnique}));
  // Counting single names leaves room for the table's own index in the unique list.
  EXPECT_EQ(std::count(unique.begin(), unique.end(), "ByName"), 0);
  EXPECT_EQ(std::count(unique.begin(), unique.end(), "ByID"), 1);
}

TEST_F(TableComponentTest, AMasterTableLimitsItsDetailToTheMatchingKeyRange) {
  Fill(3);
  {
    // The orders are written through a bare cursor, so no component or link takes part. The
    // persons are interleaved to show that the range gathers them by key. The cursor is closed
    // before the components open.
    TDataCursor cursor(database->Handle());
    cursor.SetTableName("Orders");
    cursor.OpenCursor();
    for (const auto& [person, item] : std::vector<std::pair<int, std::string>>{
             {1, "pen"}, {3, "ink"}, {1, "cup"}, {3, "map"}, {3, "box"}}) {
      std::vector<uint8_t> record = testing::EmptyRecord(cursor);
      testing::PutInteger(cursor, record, 1, person);
      testing::PutText(cursor, record, 2, item);
      cursor.AppendRecord(record.data(), true);
    }
    cursor.CloseCursor(false);
  }
  auto people = Table("People");
  people->SetIndexName("ByID");
  TDataSource source(&form);
  source.SetDataSet(people.get());
  auto orders = Table("Orders");
  // The link pairs the master's fields with the detail's index fields, here ID with PersonID, so
  // the detail needs an index on PersonID.
  orders->SetIndexFieldNames("PersonID");
  orders->SetMasterSource(&source);
  orders->SetMasterFields("ID");
  EXPECT_EQ(orders->GetDataSource(), &source);
  people->Open();
  orders->Open();
  std::vector<TField*> masterFields;
  std::vector<TField*> detailFields;
  orders->GetDetailLinkFields(masterFields, detailFields);
  EXPECT_EQ(masterFields, (std::vector<TField*>{people->FieldByName("ID")}));
  EXPECT_EQ(detailFields, (std::vector<TField*>{orders->FieldByName("PersonID")}));
  const auto items = [&] {
    // The previous walk ended at the end of the data, hence First. Sorting removes any dependence
    // on the order of orders that share a person.
    orders->First();
    std::vector<std::string> list = Walk(*orders, "Item");
    std::sort(list.begin(), list.end());
    return list;
  };
  EXPECT_TRUE(orders->Ranged());
  EXPECT_EQ(items(), (std::vector<std::string>{"cup", "pen"}));
  // Only the master moves; the detail's range follows without a call on orders.
  people->Next();  // person 2 has no orders
  EXPECT_TRUE(orders->IsEmpty());
  people->Next();
  EXPECT_EQ(items(), (std::vector<std::string>{"box", "ink", "map"}));

  // A new detail record takes the master's key.
  orders->Append();
  // Only Item is set. PersonID comes from person 3, the current master record, which then has 3 +
  // 1 = 4 orders.
  orders->FieldByName("Item")->SetAsString("hat");
  orders->Post();
  EXPECT_EQ(orders->FieldByName("PersonID")->AsInteger(), 3);
  EXPECT_EQ(items().size(), 4u);

  // Cached updates work on the master's records only, with the link off until they end.
  orders->BeginCachedUpdates();
  EXPECT_EQ(orders->MasterSource(), nullptr);
  EXPECT_EQ(orders->MasterFields(), "");
  EXPECT_EQ(items().size(), 4u);
  // Ending the cached updates restores source, fields and range, and the next master move is
  // followed again.
  orders->CancelCachedUpdates();
  EXPECT_EQ(orders->MasterSource(), &source);
  EXPECT_EQ(orders->MasterFields(), "ID");
  EXPECT_TRUE(orders->Ranged());
  people->First();
  EXPECT_EQ(items(), (std::vector<std::string>{"cup", "pen"}));
  people->Last();

  // The master going away lifts the range.
  EXPECT_EQ(ErrorOf([&] { people->SetMasterSource(&source); }),
            "Circular data links are not allowed");
  people->Close();
  EXPECT_FALSE(orders->Ranged());
  // Without the range the count takes in the five seeded orders and the added hat.
  EXPECT_EQ(orders->GetRecordCount(), 6);
}

}  // namespace
}  // namespace norvik

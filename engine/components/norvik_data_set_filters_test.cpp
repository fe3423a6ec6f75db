// The engine dataset's filters, find calls, Locate and Lookup over a real table, each answer
// checked against a plain scan of the records with the test's own condition.

#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <numeric>

#include "engine/components/components_testutil.h"
#include "engine/components/norvik_data_set.h"
#include "engine/cursor/data_cursor.h"

namespace norvik {
namespace {

using testing::ErrorOf;
using testing::TComponentsTest;
using testing::TTableDataSet;

// Checks filtering and searching against a model simple enough to trust by reading. The fixture
// writes 30 records through a bare cursor and keeps a plain copy of each in people. A test opens a
// dataset over the same table, sets a filter or runs a search, and compares the IDs it meets with
// those Expected collects by running a C++ condition over the copy. Both sides list IDs in
// ascending order, because the dataset is opened on the ByID index and the copy is filled in that
// order.
struct TPerson {
  int Id;
  std::string Name;
  std::string City;
};

class DataSetFiltersTest : public TComponentsTest {
 protected:
  void SetUp() override {
    TComponentsTest::SetUp();
    database = OpenDatabase(form);
    TTableStructure structure = testing::Structure(
        {testing::Field("ID", TYPE_INT32), testing::Field("Name", TYPE_ZSTRING, 20),
         testing::Field("City", TYPE_ZSTRING, 10), testing::Field("Notes", TYPE_BLOB)});
    testing::AddIndex(structure, "ByID", {1}, true);
    testing::AddIndex(structure, "ByName", {2});
    CreateTable(*database, "People", std::move(structure));
    static const char* const names[] = {"Ava", "bob", "Cyrus", "dara", "Eli", "avery"};
    static const char* const cities[] = {"Tabriz", "Yazd", "Shiraz"};
    TDataCursor writer(database->Handle());
    writer.SetTableName("People");
    writer.OpenCursor();
    // Name and city follow from the ID: 12 gives names[0] and the digit 0, so "Ava0", with
    // cities[0], "Tabriz". Names repeat every 12 records, so IDs 1 and 13 are both "bob1", and a
    // search by name can have several matches.
    for (int id = 1; id <= 30; ++id) {
      TPerson person{id, names[id % 6] + std::to_string(id % 4), cities[id % 3]};
      std::vector<uint8_t> record = testing::EmptyRecord(writer);
      testing::PutInteger(writer, record, 1, person.Id);
      testing::PutText(writer, record, 2, person.Name);
      // Every fifth record gets no City in the table, which leaves it null, and an empty string in
      // the copy. Conditions can therefore use City.empty() as the test for null.
      if (id % 5 != 0) testing::PutText(writer, record, 3, person.City);
      if (id % 5 == 0) person.City.clear();
      writer.AppendRecord(record.data(), true);
      people.push_back(person);
    }
    writer.CloseCursor(false);
  }

  // The index is set before opening, so records come in ID order as Expected lists them. The
  // dataset starts unfiltered.
  std::unique_ptr<TTableDataSet> Open() {
    auto dataSet = std::make_unique<TTableDataSet>("People", &form);
    dataSet->SetDatabaseName("Db");
    dataSet->SetIndexName("ByID");
    dataSet->Open();
    return dataSet;
  }

  // The IDs a plain scan finds for a condition.
  std::vector<int> Expected(const std::function<bool(const TPerson&)>& condition) const {
    std::vector<int> ids;
    for (const TPerson& person : people) {
      if (condition(person)) ids.push_back(person.Id);
    }
    return ids;
  }

  // Walks the whole dataset from First to the end, so the position held before the call is lost.
  // Tests that care about position check it first or move again afterwards.
  static std::vector<int> Shown(TDataSet& dataSet) {
    std::vector<int> ids;
    for (dataSet.First(); !dataSet.GetEOF(); dataSet.Next()) {
      ids.push_back(dataSet.FieldByName("ID")->AsInteger());
    }
    return ids;
  }

  TComponent form;
  TNORVIKDatabase* database = nullptr;
  // Filled in ID order from 1, so the person with a given ID is at index ID - 1.
  std::vector<TPerson> people;
};

// Runs each filter text on a live dataset and checks the records shown, the filtered count and the
// record numbers. "ID > 20" leaves 21 to 30, so the count is 10 and the numbers run from 1 to 10.
TEST_F(DataSetFiltersTest, FilterTextsShowWhatAPlainScanFinds) {
  auto dataSet = Open();
  struct Case {
    std::string text;
    TFilterOptions options;
    std::function<bool(const TPerson&)> condition;
  };
  const Case cases[] = {
      {"ID > 20", {}, [](const TPerson& p) { return p.Id > 20; }},
      {"City = 'Yazd'", {}, [](const TPerson& p) { return p.City == "Yazd"; }},
      {"Name = 'ava*'",
       {foCaseInsensitive},
       [](const TPerson& p) { return p.Name.rfind("Ava", 0) == 0 || p.Name.rfind("ava", 0) == 0; }},
      {"(ID < 5) or (City = 'Shiraz')",
       {},
       [](const TPerson& p) { return p.Id < 5 || p.City == "Shiraz"; }},
  };
  // Switched on while the Filter text is still empty, so each case below goes through the
  // rebuilding path of a live dataset.
  dataSet->SetFiltered(true);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // The options change while the previous case's text is still set, so that text may be rebuilt
    // with them before the new one arrives.
    dataSet->SetFilterOptions(c.options);
    dataSet->SetFilterText(c.text);
    const std::vector<int> expected = Expected(c.condition);
    EXPECT_EQ(Shown(*dataSet), expected);
    const auto count = static_cast<int>(expected.size());
    EXPECT_EQ(dataSet->GetFilterRecordCount(), count);
    // RecNo runs 1..count over the records shown, and SetRecNo goes to the one it names.
    std::vector<int> numbers;
    for (dataSet->First(); !dataSet->GetEOF(); dataSet->Next()) {
      numbers.push_back(dataSet->GetRecNo());
    }
    std::vector<int> places(expected.size());
    std::iota(places.begin(), places.end(), 1);
    EXPECT_EQ(numbers, places);
    dataSet->Last();
    EXPECT_EQ(dataSet->GetRecNo(), count);
    // Jumps to the middle, back to the start and then to the end, so both directions are covered;
    // ten records give 5, 1 and 10. A case needs at least two matches, or count / 2 would ask for
    // record 0.
    for (const int number : {count / 2, 1, count}) {
      dataSet->SetRecNo(number);
      EXPECT_EQ(dataSet->GetRecNo(), number);
      EXPECT_EQ(dataSet->FieldByName("ID")->AsInteger(), expected[number - 1]);
    }
  }
  // The text of the last case stays set; only the switch decides that all 30 records show again.
  dataSet->SetFiltered(false);
  EXPECT_EQ(Shown(*dataSet).size(), 30u);
}

TEST_F(DataSetFiltersTest, FilterSettingsBuildTheCursorFilterOnlyWhenFiltered) {
  auto dataSet = Open();
  dataSet->SetFilterText("ID <= 3");
  // Storing the text alone must leave the cursor without a filter and all records visible.
  EXPECT_FALSE(dataSet->Handle()->FiltersInEffect());
  EXPECT_EQ(dataSet->GetFilterOptimizeLevel(), foNone);
  EXPECT_EQ(Shown(*dataSet).size(), 30u);
  // Leaves the first record, so that the move made by SetFiltered can be seen.
  dataSet->Last();
  dataSet->SetFiltered(true);  // builds the filter and moves to the first record
  EXPECT_EQ(dataSet->FieldByName("ID")->AsInteger(), 1);
  EXPECT_EQ(Shown(*dataSet), (std::vector<int>{1, 2, 3}));
  // The condition uses only ID, which the ByID index covers, so the engine reports full
  // optimization.
  EXPECT_EQ(dataSet->GetFilterOptimizeLevel(), foFull);
  // The same text again rebuilds nothing but still moves to the first record.
  dataSet->Last();
  dataSet->SetFilterText("ID <= 3");
  EXPECT_EQ(dataSet->FieldByName("ID")->AsInteger(), 1);
  // An incomplete expression has to fail in the setter, because a filtered dataset builds the
  // filter at once.
  EXPECT_NE(ErrorOf([&] { dataSet->SetFilterText("ID <="); }), "");
}

TEST_F(DataSetFiltersTest, ALetterCaseOrAnOptionChangeRebuildsTheFilter) {
  auto dataSet = Open();
  // The cast to unsigned char is needed because std::tolower is undefined for negative values
  // other than EOF.
  const auto lower = [](std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
  };
  dataSet->SetFilterText("Name = 'ava1'");
  dataSet->SetFiltered(true);
  EXPECT_EQ(Shown(*dataSet), Expected([](const TPerson& p) { return p.Name == "ava1"; }));
  dataSet->SetFilterText("Name = 'Ava1'");
  EXPECT_EQ(Shown(*dataSet), Expected([](const TPerson& p) { return p.Name == "Ava1"; }));
  dataSet->SetFilterOptions(TFilterOptions{foCaseInsensitive});
  EXPECT_EQ(Shown(*dataSet), Expected([&](const TPerson& p) { return lower(p.Name) == "ava1"; }));
  // Partial comparison of a text ending in "*" unless asked not to.
  dataSet->SetFilterText("Name = 'av*'");
  EXPECT_EQ(Shown(*dataSet),
            Expected([&](const TPerson& p) { return lower(p.Name).rfind("av", 0) == 0; }));
  // Without partial comparison the asterisk is an ordinary character, and no name is literally
  // "av*", so nothing may be shown.
  dataSet->SetFilterOptions(TFilterOptions{foCaseInsensitive, foNoPartialCompare});
  EXPECT_EQ(Shown(*dataSet), std::vector<int>{});
  // Unfiltered, the settings stay and only apply when filtering is on again.
  dataSet->SetFiltered(false);
  dataSet->SetFilterText("ID = 7");
  EXPECT_EQ(Shown(*dataSet).size(), 30u);
  dataSet->SetFiltered(true);
  EXPECT_EQ(Shown(*dataSet), std::vector<int>{7});
}

TEST_F(DataSetFiltersTest, LocateTakesAtMost128Fields) {
  auto dataSet = Open();
  std::string fields = "ID";
  // Together with "ID" this makes 129 names, one more than the limit.
  for (int i = 0; i < 128; ++i) fields += ";Name";
  EXPECT_EQ(ErrorOf([&] { dataSet->Locate(fields, TVariant(1), {}); }),
            "Too many fields for locate");
  EXPECT_EQ(ErrorOf([&] { dataSet->Locate("ID;Nope", TVariant(1), {}); }),
            "Field 'Nope' not found");
  EXPECT_EQ(dataSet->State(), dsBrowse);
}

// "ID > 27" matches 28, 29 and 30. With the engine setting off, GetRecordCount still gives the
// table's 30 and only GetFilterRecordCount gives 3; with it on, both count the filtered records
// and the dataset is no longer sequenced.
TEST_F(DataSetFiltersTest, RecordCountsFollowTheEngineSetting) {
  auto dataSet = Open();
  dataSet->SetFilterText("ID > 27");
  dataSet->SetFiltered(true);
  EngineInstance().SetFilterRecordCounts(false);
  EXPECT_EQ(dataSet->GetRecordCount(), 30);
  EXPECT_EQ(dataSet->GetFilterRecordCount(), 3);
  EXPECT_TRUE(dataSet->IsSequenced());
  EngineInstance().SetFilterRecordCounts(true);
  EXPECT_EQ(dataSet->GetRecordCount(), 3);
  EXPECT_FALSE(dataSet->IsSequenced());
}

// Text and handler apply together: above 10 and divisible by 7 leaves 14, 21 and 28. Removing the
// handler while filtered must drop only the callback filter, so the text alone then shows 11 to
// 30.
TEST_F(DataSetFiltersTest, OnFilterRecordReadsTheRecordUnderTest) {
  auto dataSet = Open();
  dataSet->SetOnFilterRecord([](TDataSet& sender, bool& accept) {
    accept = sender.FieldByName("ID")->AsInteger() % 7 == 0;
  });
  dataSet->SetFilterText("ID > 10");
  dataSet->SetFiltered(true);
  EXPECT_EQ(Shown(*dataSet), Expected([](const TPerson& p) { return p.Id > 10 && p.Id % 7 == 0; }));
  dataSet->SetOnFilterRecord({});
  EXPECT_EQ(Shown(*dataSet).size(), 20u);
}

// The handler throws for ID 1, and the exception has to travel through RecordFilter and the cursor
// to the SetFiltered call. Filtered is already true by then, so the walk that follows is still a
// filtered one.
TEST_F(DataSetFiltersTest, AFailingFilterHandlerLetsNoRecordThroughAndReachesTheCaller) {
  auto dataSet = Open();
  dataSet->SetOnFilterRecord([](TDataSet& sender, bool& accept) {
    if (sender.FieldByName("ID")->AsInteger() == 1) throw std::runtime_error("handler failed");
    accept = true;
  });
  EXPECT_EQ(ErrorOf([&] { dataSet->SetFiltered(true); }), "handler failed");
  for (int id : Shown(*dataSet)) EXPECT_NE(id, 1);
}

// FindFirst and FindNext must visit exactly the Tabriz records 3, 6, 9, 12, 18, 21, 24 and 27; 15
// and 30 have no City. FindLast then gives 27 and FindPrior 24.
TEST_F(DataSetFiltersTest, FindCallsHonourTheFilterOnAnUnfilteredDataSet) {
  auto dataSet = Open();
  dataSet->SetFilterText("City = 'Tabriz'");
  const std::vector<int> expected = Expected([](const TPerson& p) { return p.City == "Tabriz"; });
  std::vector<int> found;
  for (bool more = dataSet->FindFirst(); more; more = dataSet->FindNext()) {
    found.push_back(dataSet->FieldByName("ID")->AsInteger());
  }
  EXPECT_EQ(found, expected);
  // The filtering of a find call must leave no trace, neither in the property nor in the cursor.
  EXPECT_FALSE(dataSet->Filtered());
  EXPECT_FALSE(dataSet->Handle()->FiltersInEffect());
  ASSERT_TRUE(dataSet->FindLast());
  EXPECT_EQ(dataSet->FieldByName("ID")->AsInteger(), expected.back());
  ASSERT_TRUE(dataSet->FindPrior());
  EXPECT_EQ(dataSet->FieldByName("ID")->AsInteger(), expected[expected.size() - 2]);
  // Unfiltered browsing still shows every record.
  EXPECT_EQ(Shown(*dataSet).size(), 30u);
}

// With several matches the lowest ID must win: "dara1" belongs to 9 and 21, so Locate stops on 9.
// "Ava2" with a null City skips 6 and 18, which have cities, and finds 30.
TEST_F(DataSetFiltersTest, LocateFindsTheFirstMatchOfAPlainScan) {
  auto dataSet = Open();
  struct Case {
    std::string fields;
    TVariant values;
    TLocateOptions options;
    std::function<bool(const TPerson&)> condition;
  };
  const auto lower = [](std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
  };
  const Case cases[] = {
      {"Name", TVariant("dara1"), {}, [](const TPerson& p) { return p.Name == "dara1"; }},
      {"name",
       TVariant("AVA"),
       {loCaseInsensitive, loPartialKey},
       [&](const TPerson& p) { return lower(p.Name).rfind("ava", 0) == 0; }},
      {"City;Name",
       TVariant::Array({TVariant("Shiraz"), TVariant("Eli1")}),
       {},
       [](const TPerson& p) { return p.City == "Shiraz" && p.Name == "Eli1"; }},
      // One value for three fields: the others are searched for null.
      {"Name;City",
       TVariant("Ava2"),
       {},
       [](const TPerson& p) { return p.Name == "Ava2" && p.City.empty(); }},
      {"ID", TVariant(31), {}, [](const TPerson&) { return false; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fields);
    dataSet->First();
    const std::vector<int> expected = Expected(c.condition);
    const bool found = dataSet->Locate(c.fields, c.values, c.options);
    EXPECT_EQ(found, !expected.empty());
    if (found) {
      EXPECT_EQ(dataSet->FieldByName("ID")->AsInteger(), expected.front());
    }
  }
  EXPECT_EQ(ErrorOf([&] { dataSet->Locate("", TVariant(1), {}); }),
            "No fields specified for locate");
  EXPECT_EQ(ErrorOf([&] { dataSet->Locate("Notes", TVariant(1), {}); }),
            "Blob field 'Notes' not allowed in locate or lookup");
  // The blob error is raised after LocateRecord has switched the state to dsFilter, so this shows
  // that the state comes back when an exception leaves it.
  EXPECT_EQ(dataSet->State(), dsBrowse);
}

// The dataset stands on ID 2 while the record with ID 12 is looked up.
TEST_F(DataSetFiltersTest, LookupAnswersWithoutMoving) {
  auto dataSet = Open();
  dataSet->First();
  dataSet->Next();
  const TVariant values = dataSet->Lookup("ID", TVariant(12), "Name;City");
  ASSERT_TRUE(values.IsArray());
  EXPECT_EQ(values[0].AsString(), people[11].Name);
  EXPECT_EQ(values[1].AsString(), people[11].City);
  EXPECT_EQ(dataSet->FieldByName("ID")->AsInteger(), 2);
  EXPECT_TRUE(dataSet->Lookup("ID", TVariant(99), "Name").IsNull());
  // The cursor had been moved by the searches. Reaching 3 shows that the dataset puts it back on
  // its own record before going on.
  dataSet->Next();
  EXPECT_EQ(dataSet->FieldByName("ID")->AsInteger(), 3);
}

}  // namespace
}  // namespace norvik

// Filters, find, locate and lookup, checked against a plain scan of the rows.

#include "platform/data/data_set.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/data/data_errors.h"
#include "platform/data/memory_dataset_testutil.h"

namespace norvik {
namespace {

// Seven rows with IDs 1 to 7. Group is the zero-based row modulo 3, so group 0 holds IDs 1, 4 and
// 7, group 1 holds 2 and 5, and group 2 holds 3 and 6. The names repeat in different case to tell
// exact, case-insensitive and partial matches apart.
class SearchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ds.FieldDefs().Add("ID", ftInteger);
    ds.FieldDefs().Add("Name", ftString, 20);
    ds.FieldDefs().Add("Group", ftInteger);
    ds.Open();
    const char* names[] = {"alpha", "Beta", "gamma", "ALPHA", "delta", "Alphabet", "beta"};
    for (int i = 0; i < 7; ++i) ds.AppendValues({i + 1, names[i], i % 3});
    ds.First();
  }
  // Walks the dataset itself, so afterwards the cursor is on the last visible record with EOF set;
  // tests that check the position next depend on that.
  std::vector<int> VisibleIds() {
    std::vector<int> ids;
    for (ds.First(); !ds.GetEOF(); ds.Next()) ids.push_back(ds.FieldByName("ID")->AsInteger());
    return ids;
  }
  int Id() { return ds.FieldByName("ID")->AsInteger(); }

  // Declared before ds, so it is destroyed after the dataset whose events it records.
  TEventLog log;
  TMemoryDataSet ds;
};

TEST_F(SearchTest, FilterRecordEventRunsInTheFilterState) {
  std::vector<TDataSetState> states;
  ds.SetOnFilterRecord([&](TDataSet& dataSet, bool& accept) {
    states.push_back(dataSet.State());
    accept = dataSet.FieldByName("Group")->AsInteger() == 0;
  });
  EXPECT_EQ(VisibleIds(), (std::vector<int>{1, 2, 3, 4, 5, 6, 7}));  // not filtered yet
  EXPECT_TRUE(states.empty());
  ds.SetFiltered(true);
  EXPECT_EQ(VisibleIds(), (std::vector<int>{1, 4, 7}));
  EXPECT_EQ(ds.GetRecordCount(), 3);
  // VisibleIds stopped on ID 7, the third of the three accepted records: record numbers count
  // within the filtered view.
  EXPECT_EQ(ds.GetRecNo(), 3);
  for (TDataSetState state : states) EXPECT_EQ(state, dsFilter);
  // A handler that raises: the error reaches the caller, not a half-filtered view.
  EXPECT_THROW(
      ds.SetOnFilterRecord([](TDataSet&, bool&) { throw EDatabaseError("filter failed"); }),
      EDatabaseError);
  // The failing handler stays installed although setting it threw, so the next navigation raises
  // again. The state must still come back from dsFilter to dsBrowse.
  EXPECT_THROW(ds.First(), EDatabaseError);
  EXPECT_EQ(ds.State(), dsBrowse);
  ds.SetOnFilterRecord({});
  ds.SetFiltered(false);
  EXPECT_EQ(ds.GetRecordCount(), 7);
}

TEST_F(SearchTest, FilterTextAndOptions) {
  ds.SetFilterText("Name='alpha'");
  EXPECT_EQ(VisibleIds().size(), 7u);  // a text alone filters nothing until Filtered
  ds.SetFiltered(true);
  EXPECT_EQ(VisibleIds(), (std::vector<int>{1}));
  ds.SetFilterOptions({foCaseInsensitive});
  ds.SetFilterText("Name='alpha'");
  // Ignoring case adds "ALPHA" but not "Alphabet", since the filter compares the whole value.
  EXPECT_EQ(VisibleIds(), (std::vector<int>{1, 4}));
  EXPECT_EQ(ds.FilterOptions(), TFilterOptions{foCaseInsensitive});
}

TEST_F(SearchTest, FindCallsHonourTheFilterOnAnUnfilteredDataSet) {
  ds.SetFilterText("Group=1");
  EXPECT_TRUE(ds.FindFirst());
  EXPECT_EQ(Id(), 2);
  EXPECT_TRUE(ds.FindNext());
  EXPECT_EQ(Id(), 5);
  EXPECT_FALSE(ds.FindNext());
  EXPECT_FALSE(ds.Found());
  // A find that fails clears Found and leaves the cursor on the last match.
  EXPECT_EQ(Id(), 5);
  EXPECT_TRUE(ds.FindLast());
  EXPECT_EQ(Id(), 5);
  EXPECT_TRUE(ds.FindPrior());
  EXPECT_EQ(Id(), 2);
  EXPECT_FALSE(ds.Filtered());
  EXPECT_EQ(ds.GetRecordCount(), 7);
  ds.Next();
  EXPECT_EQ(Id(), 3);  // plain navigation sees every record
}

TEST_F(SearchTest, LocateAgreesWithAPlainScan) {
  struct Case {
    std::string fields;
    TVariant values;
    TLocateOptions options;
  };
  const Case cases[] = {
      {"Name", "alpha", {}},
      {"Name", "ALPHA", {}},
      {"Name", "alpha", {loCaseInsensitive}},
      {"Name", "Alpha", {loPartialKey}},
      {"Name", "alpha", {loCaseInsensitive, loPartialKey}},
      {"Name", "nothing", {loCaseInsensitive}},
      {"Group;Name", TVariant::Array({2, "gamma"}), {}},
      {"Group;Name", TVariant::Array({2, "Gamma"}), {loCaseInsensitive}},
      {"ID", 6, {}},
      {"Group", TVariant::Null(), {}},
  };
  // Each case works out the expected ID by a first-match scan over the stored rows, then compares
  // Locate with it. For example, "Alpha" as a partial key with exact case skips "alpha" and
  // "ALPHA" and ends at "Alphabet", ID 6.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fields + " " + (c.values.IsArray() ? "array" : c.values.AsString()));
    // The test's own scan of the stored rows.
    int expected = -1;
    for (int row = 0; row < ds.RowCount() && expected < 0; ++row) {
      bool match = true;
      std::vector<TField*> fields;
      ds.GetFieldList(fields, c.fields);
      for (size_t f = 0; f < fields.size(); ++f) {
        // An array gives one key per listed field; a plain value is the key itself.
        const TVariant key = c.values.IsArray() ? c.values[static_cast<int>(f)] : c.values;
        const std::string stored = ds.StoredValue(row, fields[f]->FieldName()).AsString();
        std::string wanted = key.AsString();
        std::string have = stored;
        if (c.options.Contains(loCaseInsensitive)) {
          for (char& ch : wanted) ch = static_cast<char>(toupper(ch));
          for (char& ch : have) ch = static_cast<char>(toupper(ch));
        }
        // Cutting the stored text to the key's length turns the equality test into a prefix test.
        if (c.options.Contains(loPartialKey)) have = have.substr(0, wanted.size());
        // A null key matches no row, whatever its text form is, so the Null case expects Locate to
        // fail.
        match = match && !key.IsNull() && have == wanted;
      }
      if (match) expected = ds.StoredValue(row, "ID").AsInteger();
    }
    // Starting from the last row shows that Locate searches from the beginning, and gives a failed
    // search a known place to stay: ID 7.
    ds.Last();
    const bool found = ds.Locate(c.fields, c.values, c.options);
    EXPECT_EQ(found, expected >= 0);
    // A failed locate stays put.
    EXPECT_EQ(Id(), found ? expected : 7);
  }
}

TEST_F(SearchTest, LocateFiresScrollEventsOnlyWhenFound) {
  log.Watch(ds);
  EXPECT_TRUE(ds.Locate("Name", "delta", {}));
  EXPECT_EQ(log.Take(), (std::vector<std::string>{"BeforeScroll", "AfterScroll"}));
  EXPECT_FALSE(ds.Locate("Name", "omega", {}));
  // BeforeScroll runs before the outcome is known, so a miss leaves it without its AfterScroll.
  EXPECT_EQ(log.Take(), (std::vector<std::string>{"BeforeScroll"}));
  EXPECT_THROW(ds.Locate("Nope", "x", {}), EDatabaseError);
}

// One result field gives a plain value, several give an array in the order listed, and no match
// gives Null. The cursor stays on ID 3 throughout, where MoveBy(2) put it.
TEST_F(SearchTest, LookupReturnsValuesWithoutMoving) {
  ds.MoveBy(2);
  EXPECT_EQ(ds.Lookup("Name", "delta", "ID"), TVariant(5));
  const TVariant both = ds.Lookup("ID", 2, "Name;Group");
  ASSERT_TRUE(both.IsArray());
  EXPECT_EQ(both[0].AsString(), "Beta");
  EXPECT_EQ(both[1].AsInteger(), 1);
  EXPECT_TRUE(ds.Lookup("Name", "omega", "ID").IsNull());
  EXPECT_EQ(Id(), 3);
  EXPECT_EQ(ds.State(), dsBrowse);
}

TEST_F(SearchTest, FieldValuesReadAndWriteSeveralFields) {
  const TVariant values = ds.GetFieldValues("ID;Name");
  EXPECT_EQ(values[0].AsInteger(), 1);
  EXPECT_EQ(values[1].AsString(), "alpha");
  ds.Edit();
  // The array follows the order of the names in the string, not the order of the field
  // definitions.
  ds.SetFieldValues("Name;Group", TVariant::Array({"omega", 9}));
  ds.Post();
  EXPECT_EQ(ds.StoredValue(0, "Name").AsString(), "omega");
  EXPECT_EQ(ds.StoredValue(0, "Group").AsInteger(), 9);
}

}  // namespace
}  // namespace norvik

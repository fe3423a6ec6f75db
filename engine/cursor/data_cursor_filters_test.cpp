// Filters: handles and their errors, the order of UseExisting filters, callbacks (and callbacks
// that raise), the set kept current as records are written by this cursor and by others, the
// range, filter keys, ResetFilter, and the temporary filter of Locate.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <stdexcept>
#include <vector>

#include "engine/cursor/data_cursor.h"
#include "engine/cursor/filter_testutil.h"
#include "engine/expr/exp_tree.h"
#include "engine/library/os_fault_system.h"
#include "engine/library/stored_bytes.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/engine_hooks.h"
#include "engine/storage/engine_instance.h"
#include "engine/storage/record_layout.h"

namespace norvik {
namespace {

using testing::kName;
using testing::kP;
using testing::kWords;
using testing::RaisedCode;

std::vector<int32_t> Range(int32_t first, int32_t last) {
  std::vector<int32_t> numbers(static_cast<size_t>(last - first + 1));
  std::iota(numbers.begin(), numbers.end(), first);
  return numbers;
}

class Filters : public testing::TFilterTest {
 protected:
  // T with an index on P, records 1..10 with P = number (record 10's P null).
  TDataCursor* TenRecords() {
    TTableStructure structure = TableStructure();
    testing::AddIndex(structure, "ByP", {kP});
    TDataCursor* cursor = CreateAndOpen(structure);
    for (int32_t i = 1; i <= 9; ++i) Insert(cursor, i, "n" + std::to_string(i));
    Insert(cursor, std::nullopt, "none");
    return cursor;
  }
  // Another cursor of T (the same table object) names the Place-th record in the order of
  // the index ByP.
  void RenameInOrderOfP(int32_t place, const std::string& name) {
    TDataCursor* other = NewCursor("T", false);
    other->OpenCursor();
    other->SetIndexName("ByP");
    other->SetToBegin();
    std::vector<uint8_t> renamed = testing::EmptyRecord(*other);
    for (int32_t p = 1; p <= place; ++p) ASSERT_EQ(other->GetNextRecord(renamed.data()), 0);
    ASSERT_EQ(other->GetCurrentRecord(renamed.data(), true), 0);
    testing::PutText(*other, renamed, kName, name);
    other->ModifyRecord(renamed.data(), true, true);
  }
};

TEST_F(Filters, HandlesAreCheckedAndLimited) {
  TDataCursor* cursor = TenRecords();
  // Another cursor's filter (a closed cursor takes callbacks, but knows no fields).
  TDataCursor* other = NewCursor("T", false);
  EXPECT_EQ(RaisedCode([&] {
              other->AddFilter(nullptr, "P = 1", nullptr, nullptr, {.FreeTokens = true});
            }),
            NORVIK_INVALIDFILTER);
  TFilter* foreign = other->AddFilter(
      nullptr, {}, nullptr, [](TClientObject*, int32_t, const uint8_t*, int32_t) { return true; });
  for (const auto& call : std::vector<std::function<void()>>{
           [&] { cursor->DropFilter(foreign); }, [&] { cursor->ActivateFilter(foreign); },
           [&] { cursor->DeactivateFilter(foreign); }}) {
    TErrorArgs names;
    EXPECT_EQ(RaisedCode(call, &names), NORVIK_NOSUCHFILTER);
    EXPECT_EQ(names.TableName, "T");
  }
  EXPECT_FALSE(cursor->FFiltersInEffect);

  std::vector<TFilter*> filters;
  for (size_t i = 0; i < MAX_NUM_FILTERS; ++i) {
    filters.push_back(cursor->AddFilter(nullptr, "P > 0", nullptr, nullptr, {.FreeTokens = true}));
  }
  EXPECT_EQ(RaisedCode([&] {
              cursor->AddFilter(nullptr, "P > 0", nullptr, nullptr, {.FreeTokens = true});
            }),
            NORVIK_INTERNALLIMIT);
  // A prepared tree handed over with FreeTokens is the filter's even when adding fails.
  auto* tree = new TExpToken();
  EXPECT_EQ(
      RaisedCode([&] { cursor->AddFilter(nullptr, {}, tree, nullptr, {.FreeTokens = true}); }),
      NORVIK_INTERNALLIMIT);
  cursor->DropFilter(filters.back());
  EXPECT_NE(cursor->AddFilter(nullptr, "P > 0", nullptr, nullptr, {.FreeTokens = true}), nullptr);
  cursor->DropFilter(nullptr);
  EXPECT_TRUE(cursor->FFilters.empty());
  // With no filters, activating all leaves the set alone.
  cursor->ActivateFilter(nullptr);
  EXPECT_FALSE(cursor->FFiltersInEffect);
  EXPECT_EQ(cursor->GetRecordCount(), 10);
  delete other;
}

TEST_F(Filters, BadTextsRaiseFilterErrors) {
  TDataCursor* cursor = TenRecords();
  struct TCase {
    const char* Text;
    const char* Message;
  };
  for (const TCase& c : {TCase{"P + 1", "filter expression must be a boolean expression"},
                         TCase{"Nothing = 1", ""}, TCase{"P = ", ""}, TCase{"P = 1 )", ""}}) {
    try {
      cursor->AddFilter(nullptr, c.Text, nullptr, nullptr,
                        {.FreeTokens = true, .CalculateCosts = true});
      ADD_FAILURE() << c.Text;
    } catch (const ENORVIKEngineError& e) {
      EXPECT_EQ(e.ErrorCode(), NORVIK_INVALIDFILTER) << c.Text;
      EXPECT_NE(std::string(e.what()).find(c.Message), std::string::npos) << e.what();
    }
  }
  try {
    cursor->AddFilter(nullptr, {}, nullptr, nullptr, {.FreeTokens = true, .CalculateCosts = true});
    ADD_FAILURE();
  } catch (const ENORVIKEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), NORVIK_INVALIDFILTER);
    EXPECT_NE(std::string(e.what()).find("invalid filter specified"), std::string::npos);
  }
  EXPECT_TRUE(cursor->FFilters.empty());
}

TEST_F(Filters, ConstantsOnTheLeftAreTurnedRound) {
  TDataCursor* cursor = TenRecords();
  TFilter* equal = Filter(cursor, "5 = P");
  EXPECT_EQ(equal->FFilterTokens->FLeftExpToken->FTokenType, etFIELD);
  EXPECT_EQ(Walk(cursor), std::vector<int32_t>{5});
  cursor->DropFilter(equal);
  TFilter* less = Filter(cursor, "5 < P");
  EXPECT_EQ(less->FFilterTokens->FTokenOperator, eoGT);
  EXPECT_EQ(Walk(cursor), Range(6, 9));
}

TEST_F(Filters, AnIndexAnswersAComparisonWithoutRecords) {
  TDataCursor* cursor = TenRecords();
  TFilter* filter = Filter(cursor, "P = 5");
  EXPECT_EQ(filter->FOptimizeLevel, olFull);
  EXPECT_EQ(filter->FFilterTokens->FOptimizeCount, 1);
  EXPECT_EQ(Walk(cursor), std::vector<int32_t>{5});
  // Without an index on it, Name is read record by record.
  TFilter* byName = Filter(cursor, "Name = 'n5'");
  EXPECT_EQ(byName->FOptimizeLevel, olNone);
  EXPECT_EQ(cursor->GetFilterOptimizeLevel(), olPartial);
  EXPECT_EQ(Walk(cursor), std::vector<int32_t>{5});
}

TEST_F(Filters, NullsFollowTheEvaluator) {
  TDataCursor* cursor = TenRecords();
  struct TCase {
    const char* Text;
    std::vector<int32_t> Records;
  };
  for (const TCase& c :
       {TCase{"P <> 5", {1, 2, 3, 4, 6, 7, 8, 9, 10}}, TCase{"P > NULL", {}},
        // An ordering with NULL holds for no integer, NULL included.
        TCase{"P >= NULL", {}}, TCase{"P = NULL", {10}}, TCase{"P <> NULL", Range(1, 9)},
        TCase{"P BETWEEN NULL AND 5", {}}, TCase{"P IS NULL", {10}},
        TCase{"P IN (2, NULL)", {2, 10}}, TCase{"P NOT IN (2, NULL)", {1, 3, 4, 5, 6, 7, 8, 9}},
        TCase{"NOT (P < 3)", {3, 4, 5, 6, 7, 8, 9, 10}}}) {
    SCOPED_TRACE(c.Text);
    TFilter* filter = Filter(cursor, c.Text);
    EXPECT_NE(filter->FOptimizeLevel, olNone);
    EXPECT_EQ(Walk(cursor), c.Records);
    cursor->DropFilter(filter);
  }
}

TEST_F(Filters, UseExistingFiltersComeLastAndSeeOnlyTheEarlierSet) {
  TDataCursor* cursor = TenRecords();
  std::vector<int32_t> seen;
  TFilter* callback =
      cursor->AddFilter(nullptr, {}, nullptr,
                        [&](TClientObject*, int32_t size, const uint8_t* record, int32_t number) {
                          EXPECT_EQ(size, cursor->FRecordSize);
                          EXPECT_EQ(TDataCursor::GetRecordNo(record), number);
                          seen.push_back(number);
                          return number % 2 == 0;
                        },
                        {.UseExisting = true, .CalculateCosts = true});
  TFilter* expression = cursor->AddFilter(nullptr, "P > 3", nullptr, nullptr,
                                          {.FreeTokens = true, .CalculateCosts = true});
  ASSERT_EQ(cursor->FFilters.size(), 2u);
  EXPECT_EQ(cursor->FFilters[0].get(), expression);
  EXPECT_EQ(cursor->FFilters[1].get(), callback);
  cursor->ActivateFilter(expression);
  seen.clear();
  cursor->ActivateFilter(callback);
  // The evaluation, then the record the cursor is put back on.
  ASSERT_GE(seen.size(), 6u);
  EXPECT_EQ(std::vector<int32_t>(seen.begin(), seen.begin() + 6), Range(4, 9));
  EXPECT_TRUE(std::all_of(seen.begin(), seen.end(), [](int32_t n) { return n >= 4; }));
  EXPECT_TRUE(cursor->HasCallbackFilters());
  EXPECT_EQ(Walk(cursor), (std::vector<int32_t>{4, 6, 8}));
  // Without the expression filter the callback's bitmap is evaluated again: its records are no
  // longer limited to those of P > 3.
  cursor->DeactivateFilter(expression);
  EXPECT_EQ(Walk(cursor), (std::vector<int32_t>{2, 4, 6, 8, 10}));
}

TEST_F(Filters, ACallbackThatRaisesSelectsNothingAndTheErrorReachesTheCaller) {
  TDataCursor* cursor = TenRecords();
  bool raise = true;
  TFilter* callback = cursor->AddFilter(
      nullptr, {}, nullptr, [&](TClientObject*, int32_t, const uint8_t*, int32_t number) {
        if (raise && number == 4) throw std::runtime_error("callback failed");
        return number <= 6;
      });
  EXPECT_THROW(cursor->ActivateFilter(callback), std::runtime_error);
  EXPECT_TRUE(callback->FIsActive);
  EXPECT_EQ(cursor->GetRecordCount(), 3);
  EXPECT_FALSE(callback->FFilterBitmap.BitSet(4));
  raise = false;
  cursor->ActivateFilter(callback);
  EXPECT_EQ(Walk(cursor), Range(1, 6));
  // A write's upkeep asks the callback too: the record stays out and the error is raised,
  // once; the record is written once.
  cursor->DropFilter(callback);
  cursor->SetIndexPos(PHYSICAL_INDEX_POS);
  raise = true;
  TFilter* second = cursor->AddFilter(nullptr, {}, nullptr,
                                      [&](TClientObject*, int32_t, const uint8_t*, int32_t number) {
                                        if (raise && number == 11)
                                          throw std::runtime_error("callback failed");
                                        return true;
                                      });
  cursor->ActivateFilter(second);
  int asked = 0;
  DataEngine().SetErrorCallback([&](uint8_t, TDataSession*, TDataDirectory*, TDataCursor*, int32_t,
                                    uint8_t*, const std::exception&, uint8_t& response) {
    ++asked;
    response = ERROR_RESPONSE_RETRY;
  });
  EXPECT_THROW(Insert(cursor, 11), std::runtime_error);
  DataEngine().SetErrorCallback({});
  EXPECT_EQ(asked, 0);
  EXPECT_EQ(cursor->GetTotalRecordCount(), 11);
  EXPECT_FALSE(second->FFilterBitmap.BitSet(11));
  EXPECT_FALSE(cursor->FFilterBitmap.BitSet(11));
}

TEST_F(Filters, TheSetFollowsWritesOfThisCursorAndOfOthers) {
  TTableStructure structure = TableStructure();
  testing::AddIndex(structure, "ByP", {kP});
  TDataCursor* cursor = CreateAndOpen(structure, false);
  for (int32_t i = 1; i <= 20; ++i) Insert(cursor, i);
  Filter(cursor, "P >= 10 AND P < 15");
  Filter(cursor, "Name IS NULL");
  EXPECT_EQ(Walk(cursor), Range(10, 14));
  // Grows: new records in and out of the filter.
  EXPECT_EQ(Insert(cursor, 12), 21);
  Insert(cursor, 30);
  EXPECT_EQ(Walk(cursor), (std::vector<int32_t>{10, 11, 12, 13, 14, 21}));
  // An update that moves a record out, and one that moves it in.
  cursor->SetToBegin();
  std::vector<uint8_t> record = testing::EmptyRecord(*cursor);
  ASSERT_EQ(cursor->GetNextRecord(record.data()), 0);
  ASSERT_EQ(cursor->GetCurrentRecord(record.data(), true), 0);
  testing::PutText(*cursor, record, kName, "x");
  cursor->ModifyRecord(record.data(), true, true);
  EXPECT_EQ(Walk(cursor), (std::vector<int32_t>{11, 12, 13, 14, 21}));
  // Another user of the table deletes one record and inserts another.
  TDataCursor* other = NewForeignCursor("T");
  other->OpenCursor();
  other->SetIndexPos(PHYSICAL_INDEX_POS);
  ASSERT_TRUE(other->SetToRecordNumber(0) || true);
  other->GotoPhysicalRecordNumber(13);
  other->RefreshCurrentRecord(0);
  std::vector<uint8_t> victim = testing::EmptyRecord(*other);
  ASSERT_EQ(other->GetCurrentRecord(victim.data(), false), 0);
  ASSERT_EQ(TDataCursor::GetRecordNo(victim.data()), 13);
  other->DeleteRecord(victim.data(), true);
  Insert(other, 10, "y");
  Insert(other, 14);
  cursor->Refresh();
  EXPECT_EQ(Walk(cursor), (std::vector<int32_t>{11, 12, 14, 21, 23}));
  // Shrinks: deleting every record of the set.
  for (int32_t left = 5; left > 0; --left) {
    cursor->SetToBegin();
    ASSERT_EQ(cursor->GetNextRecord(record.data()), 0);
    cursor->DeleteRecord(record.data(), true);
    EXPECT_EQ(cursor->GetRecordCount(), left - 1);
  }
  EXPECT_TRUE(Walk(cursor).empty());
  delete other;
}

// A record that a filter selected is read again without a second evaluation only while
// nothing has changed: a write of another cursor of the table in the middle of a walk that
// does not look for changes still takes the record it moved out of the set.
TEST_F(Filters, ASelectedRecordIsTrustedOnlyWhileTheTableStands) {
  TTableStructure structure = TableStructure();
  testing::AddIndex(structure, "ByP", {kP});
  TDataCursor* cursor = CreateAndOpen(structure, false);
  for (int32_t i = 1; i <= 20; ++i) Insert(cursor, i, i % 2 == 0 ? "even" : "odd");
  cursor->SetIndexName("ByP");
  TFilter* byName = Filter(cursor, "Name = 'even'");
  const auto stillSelects = [&](TFilter* filter, int32_t number) {
    return filter->StillSelects(number, cursor->FDataTable->GetChangeGeneration());
  };
  EXPECT_TRUE(stillSelects(byName, 4));
  EXPECT_FALSE(stillSelects(byName, 3));

  cursor->FNoCursorChangeDetection = true;
  cursor->SetToBegin();
  std::vector<uint8_t> record = testing::EmptyRecord(*cursor);
  ASSERT_EQ(cursor->GetNextRecord(record.data()), 0);
  EXPECT_EQ(testing::GetInteger(*cursor, record.data(), kP), 2);
  RenameInOrderOfP(4, "odd");
  EXPECT_FALSE(stillSelects(byName, 6));
  std::vector<int32_t> seen;
  while (cursor->GetNextRecord(record.data()) == 0) {
    seen.push_back(testing::GetInteger(*cursor, record.data(), kP));
  }
  EXPECT_EQ(seen, (std::vector<int32_t>{6, 8, 10, 12, 14, 16, 18, 20}));
  cursor->FNoCursorChangeDetection = false;
}

TEST_F(Filters, AnEmptiedTableLeavesNoRecordOfTheOldSet) {
  TDataCursor* cursor = TenRecords();
  TFilter* filter = Filter(cursor, "P > 2");
  TFilter* callback = cursor->AddFilter(
      nullptr, {}, nullptr,
      [](TClientObject*, int32_t, const uint8_t*, int32_t number) { return number != 4; });
  cursor->ActivateFilter(callback);
  EXPECT_EQ(Walk(cursor), (std::vector<int32_t>{3, 5, 6, 7, 8, 9}));
  cursor->EmptyTable();
  EXPECT_TRUE(Walk(cursor).empty());
  EXPECT_EQ(cursor->GetRecordCount(), 0);
  // The table grows again from record 1: the bitmaps follow its records, not the old ones.
  for (int32_t p : {1, 5, 7}) Insert(cursor, p);
  EXPECT_EQ(Walk(cursor), (std::vector<int32_t>{2, 3}));
  EXPECT_LE(filter->FFilterBitmap.GetBitCount(), 3);
  EXPECT_LE(cursor->FFilterBitmap.GetBitCount(), 3);
  cursor->DropFilter(callback);
  cursor->DropFilter(filter);
  EXPECT_EQ(Walk(cursor), (std::vector<int32_t>{1, 2, 3}));
}

TEST_F(Filters, ARangeAndATrueFilterGiveTheRange) {
  TDataCursor* cursor = TenRecords();
  cursor->SetIndexName("ByP");
  std::vector<uint8_t> low = testing::EmptyRecord(*cursor);
  std::vector<uint8_t> high = testing::EmptyRecord(*cursor);
  testing::PutInteger(*cursor, low, kP, 3);
  testing::PutInteger(*cursor, high, kP, 6);
  cursor->SetRange(false, low.data(), 1, high.data(), 1);
  TFilter* always = Filter(cursor, "1 = 1");
  EXPECT_EQ(Walk(cursor), Range(3, 6));
  cursor->DropFilter(always);
  Filter(cursor, "P <> 4 AND Name <> 'n5'");
  EXPECT_EQ(Walk(cursor), (std::vector<int32_t>{3, 6}));
}

TEST_F(Filters, AnEmptyTableHasAnEmptySet) {
  TTableStructure structure = TableStructure();
  TDataCursor* cursor = CreateAndOpen(structure);
  TFilter* filter = Filter(cursor, "P = 1");
  EXPECT_EQ(filter->FFilterBitmap.GetBitCount(), 0);
  EXPECT_EQ(cursor->GetRecordCount(), 0);
  EXPECT_TRUE(Walk(cursor).empty());
  Insert(cursor, 1);
  EXPECT_EQ(Walk(cursor), std::vector<int32_t>{1});
}

TEST_F(Filters, SmallSetsKeepTheirKeys) {
  TTableStructure structure = TableStructure();
  testing::AddIndex(structure, "ByP", {kP});
  TDataCursor* cursor = CreateAndOpen(structure);
  for (int32_t i = 1; i <= 1000; ++i) Insert(cursor, 1001 - i);
  cursor->SetIndexName("ByP");
  TFilter* ten = Filter(cursor, "P <= 10");
  EXPECT_EQ(cursor->FFilterKeys.size(), 10u);
  EXPECT_EQ(Walk(cursor), Range(991, 1000));
  std::vector<uint8_t> record = testing::EmptyRecord(*cursor);
  cursor->SetToBegin();
  ASSERT_EQ(cursor->GetNextRecord(record.data()), 0);
  EXPECT_EQ(testing::GetInteger(*cursor, record.data(), kP), 1);
  cursor->DropFilter(ten);
  Filter(cursor, "P <= 11");
  EXPECT_TRUE(cursor->FFilterKeys.empty());
  EXPECT_EQ(Walk(cursor), Range(990, 1000));
}

// The records of a small set lie scattered through the file: building the set's keys reads
// them a batch at a time, the batches growing from a few, each record once.
TEST_F(Filters, ASmallScatteredSetIsReadInGrowingBatches) {
  class TCountBatches : public TFaultOSSystem {
   public:
    void PReadBatch(int fd, TOSReadRequest* requests, size_t count) override {
      FBatches.push_back(count);
      TFaultOSSystem::PReadBatch(fd, requests, count);
    }
    std::vector<size_t> FBatches;
  };
  TTableStructure structure = TableStructure();
  testing::AddIndex(structure, "ByP", {kP});
  TDataCursor* cursor = CreateAndOpen(structure, false);
  // P runs through 1 to 2000 in a scattered order: P <= 20 is 1 % of the records, far apart.
  std::vector<int32_t> selected;
  for (int32_t i = 0; i < 2000; ++i) {
    const int32_t number = Insert(cursor, i * 37 % 2000 + 1);
    if (i * 37 % 2000 + 1 <= 20) selected.push_back(number);
  }
  std::sort(selected.begin(), selected.end());
  cursor->SetIndexName("ByP");
  cursor->FDataTable->GetDataFile().FreeBuffers();
  TCountBatches calls;
  {
    TScopedOSSystem use(calls);
    Filter(cursor, "P <= 20");
  }
  EXPECT_EQ(cursor->FFilterKeys.size(), 20u);
  EXPECT_EQ(calls.Count(TOSCall::Read), 20);
  ASSERT_GE(calls.FBatches.size(), 2u);
  EXPECT_EQ(calls.FBatches.front(), 4u);
  EXPECT_GT(calls.FBatches[1], calls.FBatches[0]);
  EXPECT_EQ(Walk(cursor), selected);
}

TEST_F(Filters, ASmallSetWalkShowsItsRecordsAsTheyAreNow) {
  TTableStructure structure = TableStructure();
  testing::AddIndex(structure, "ByP", {kP});
  TDataCursor* cursor = CreateAndOpen(structure, false);
  for (int32_t i = 1; i <= 1000; ++i) Insert(cursor, 1001 - i, "old");
  cursor->SetIndexName("ByP");
  Filter(cursor, "P <= 6 OR P > 996");
  ASSERT_EQ(cursor->FFilterKeys.size(), 10u);
  std::vector<uint8_t> record = testing::EmptyRecord(*cursor);
  // Each step names the record's key (P) and its current name; its place in the set is P
  // for the first six, P - 990 for the last four.
  const auto step = [&] {
    if (cursor->GetNextRecord(record.data()) != 0) return std::string();
    const int32_t p = testing::GetInteger(*cursor, record.data(), kP);
    EXPECT_EQ(cursor->GetRecordNumber(), p <= 6 ? p : p - 990);
    return std::to_string(p) + testing::GetText(*cursor, record.data(), kName);
  };
  const auto walk = [&] {
    std::vector<std::string> seen;
    cursor->SetToBegin();
    for (std::string next = step(); !next.empty(); next = step()) seen.push_back(next);
    return seen;
  };
  const std::vector<std::string> before = {"1old", "2old",   "3old",   "4old",   "5old",
                                           "6old", "997old", "998old", "999old", "1000old"};
  EXPECT_EQ(walk(), before);
  // Another cursor of the table renames P = 4 in the middle of a walk that does
  // not look for changes: the walk still reads the record as it is now.
  cursor->FNoCursorChangeDetection = true;
  cursor->SetToBegin();
  EXPECT_EQ(step(), "1old");
  RenameInOrderOfP(4, "new");
  EXPECT_EQ(step(), "2old");
  EXPECT_EQ(step(), "3old");
  EXPECT_EQ(step(), "4new");
  cursor->FNoCursorChangeDetection = false;
  std::vector<std::string> after = before;
  after[3] = "4new";
  EXPECT_EQ(walk(), after);
}

TEST_F(Filters, ASmallSetKeepsItsRecordAcrossASwitchToPhysicalOrder) {
  TTableStructure structure = TableStructure();
  testing::AddIndex(structure, "ByP", {kP});
  TDataCursor* cursor = CreateAndOpen(structure, false);
  for (int32_t i = 1; i <= 1000; ++i) Insert(cursor, 1001 - i, "old");
  cursor->SetIndexName("ByP");
  Filter(cursor, "P <= 6");
  ASSERT_EQ(cursor->FFilterKeys.size(), 6u);
  std::vector<uint8_t> record = testing::EmptyRecord(*cursor);
  cursor->SetToBegin();
  for (int32_t p = 1; p <= 3; ++p) ASSERT_EQ(cursor->GetNextRecord(record.data()), 0);
  // Another cursor writes elsewhere in the table: the cache no longer vouches for the copy of
  // P = 3 that the walk stands on.
  TDataCursor* other = NewCursor("T", false);
  other->OpenCursor();
  Insert(other, 5000, "new");
  cursor->SetIndexPos(PHYSICAL_INDEX_POS);
  EXPECT_EQ(cursor->GetPhysicalRecordNumber(), 998);
  ASSERT_EQ(cursor->GetCurrentRecord(record.data(), false), 0);
  EXPECT_EQ(testing::GetInteger(*cursor, record.data(), kP), 3);
}

TEST_F(Filters, ResetFilterEvaluatesRememberedConstantsAgain) {
  TDataCursor* cursor = TenRecords();
  TExpTree tree(cursor->FFilters.empty() ? nullptr : nullptr);
  // P = <constant that remembers the expression 2 + 1>.
  auto* compare = new TExpToken();
  tree.reset(compare);
  compare->FTokenType = etBINARY;
  compare->FTokenOperator = eoEQ;
  compare->FDataType = TYPE_BOOL;
  compare->SetDataSize(2);
  auto* field = new TExpToken();
  compare->FLeftExpToken = field;
  field->FTokenType = etFIELD;
  field->FFieldName = "P";
  field->FFieldNumber = kP;
  field->FDataType = TYPE_INT32;
  field->SetDataSize(4);
  auto* constant = new TExpToken();
  compare->FRightExpToken = constant;
  constant->FTokenType = etCONST;
  constant->FDataType = TYPE_INT32;
  constant->SetDataSize(4);
  PutInt32(constant->GetValue(), 1);
  auto* source = new TExpToken();
  TExpTree sourceTree(source);
  source->FTokenType = etCONST;
  source->FDataType = TYPE_INT32;
  source->SetDataSize(4);
  PutInt32(source->GetValue(), 7);
  constant->FParamExpToken = source;
  TFilter* filter =
      cursor->AddFilter(nullptr, {}, tree.release(), nullptr,
                        {.FreeTokens = true, .UseExisting = true, .CalculateCosts = true});
  cursor->ActivateFilter(filter);
  EXPECT_EQ(Walk(cursor), std::vector<int32_t>{1});
  cursor->ResetFilter(filter, nullptr, nullptr, nullptr, 0);
  EXPECT_EQ(Walk(cursor), std::vector<int32_t>{7});
  cursor->DropFilter(filter);
}

TEST_F(Filters, LocateWithoutAnIndexUsesATemporaryFilter) {
  TDataCursor* cursor = TenRecords();
  std::vector<uint8_t> wanted = testing::EmptyRecord(*cursor);
  testing::PutText(*cursor, wanted, kName, "N7");
  std::vector<uint8_t> found = testing::EmptyRecord(*cursor);
  const uint16_t fields[] = {kName};
  cursor->SetToBegin();
  EXPECT_FALSE(cursor->Locate(1, fields, wanted.data(), false, 0, found.data()));
  EXPECT_TRUE(cursor->FBOF);
  EXPECT_TRUE(cursor->Locate(1, fields, wanted.data(), true, 0, found.data()));
  EXPECT_EQ(TDataCursor::GetRecordNo(found.data()), 7);
  EXPECT_TRUE(cursor->FFilters.empty());
  EXPECT_FALSE(cursor->FFiltersInEffect);
  EXPECT_EQ(cursor->GetRecordCount(), 10);
  // Inside an active filter's set only.
  Filter(cursor, "P > 7");
  EXPECT_FALSE(cursor->Locate(1, fields, wanted.data(), true, 0, found.data()));
  EXPECT_EQ(cursor->FFilters.size(), 1u);
}

TEST_F(Filters, TextSearchesGoThroughTheFullTextIndex) {
  TDataCursor* cursor = CreateAndOpen(TableStructure());
  Insert(cursor, 1, std::nullopt, "red apple");
  Insert(cursor, 2, std::nullopt, "green Apple pie");
  Insert(cursor, 3, std::nullopt, "red pear");
  Insert(cursor, 4, std::nullopt, "the");
  Insert(cursor, 5);
  struct TCase {
    const char* Text;
    std::vector<int32_t> Records;
    TOptimizeLevel Level;
  };
  for (const TCase& c : {TCase{"TEXTSEARCH('apple' IN Words)", {1, 2}, olFull},
                         TCase{"TEXTSEARCH('APPLE red' IN Words)", {1}, olFull},
                         TCase{"TEXTSEARCH('ap*' IN Words)", {1, 2}, olFull},
                         TCase{"NOT TEXTSEARCH('red' IN Words)", {2, 4, 5}, olPartial},
                         TCase{"TEXTSEARCH('red' IN Words) = FALSE", {2, 4, 5}, olFull},
                         // Stop words are not looked for: every record holds them all.
                         TCase{"TEXTSEARCH('the a' IN Words)", {1, 2, 3, 4, 5}, olFull},
                         // "t*" could find the stop word "the", which has no key.
                         TCase{"TEXTSEARCH('t*' IN Words)", {4}, olNone}}) {
    SCOPED_TRACE(c.Text);
    TFilter* filter = Filter(cursor, c.Text);
    EXPECT_EQ(filter->FOptimizeLevel, c.Level);
    EXPECT_EQ(Walk(cursor), c.Records);
    cursor->DropFilter(filter);
  }
}

TEST_F(Filters, ATextSearchShowsTheEnginesTextHooksEachWordOnce) {
  TDataCursor* cursor = CreateAndOpen(TableStructure());
  std::vector<std::string> asked;
  int32_t texts = 0;
  DataEngine().SetTextIndexTokenFilterCallback(
      [&](const std::string&, const std::string&, const std::string& token) {
        asked.push_back(token);
        return token != "skip";
      });
  DataEngine().SetTextIndexFilterCallback(
      [&](const std::string&, const std::string&, std::string&) { ++texts; });
  struct TCase {
    const char* Search;
    const char* Value;
    bool Found;
    // Each word of the search, then (when the search kept a word) the value once and each
    // of its words, as listing both texts shows them.
    std::vector<std::string> Asked;
    int32_t Texts;
  };
  for (const TCase& c :
       {TCase{"red pie*", "Red apple pie", true, {"red", "pie*", "Red", "apple", "pie"}, 1},
        TCase{"red green", "red skip", false, {"red", "green", "red", "skip"}, 1},
        TCase{"red green", "green skip red", true, {"red", "green", "green", "skip", "red"}, 1},
        // Stop words are not required, but the value is still cut.
        TCase{"the", "any words", true, {"the", "any", "words"}, 1},
        // No word kept: every value holds the search, unread.
        TCase{"skip", "red", true, {"skip"}, 0}, TCase{"*", "", false, {"*"}, 1},
        TCase{"ap* APPLE", "apple", true, {"ap*", "APPLE", "apple"}, 1}}) {
    SCOPED_TRACE(c.Search + std::string(" in ") + c.Value);
    asked.clear();
    texts = 0;
    EXPECT_EQ(cursor->TextSearch(kWords, "Words", c.Search, c.Value), c.Found);
    EXPECT_EQ(asked, c.Asked);
    EXPECT_EQ(texts, c.Texts);
  }
  DataEngine().SetTextIndexTokenFilterCallback(nullptr);
  DataEngine().SetTextIndexFilterCallback(nullptr);
}

TEST_F(Filters, CostsMoveTheCheaperPartOfAnAndChainFirst) {
  TTableStructure structure = TableStructure();
  testing::AddIndex(structure, "ByP", {kP});
  testing::AddIndex(structure, "ByName", {kName});
  TDataCursor* cursor = CreateAndOpen(structure);
  for (int32_t i = 1; i <= 300; ++i) Insert(cursor, i % 3, "n" + std::to_string(i));
  // P = 1 holds for 100 records, Name = 'n7' for one: the name runs first.
  TFilter* filter = Filter(cursor, "P = 1 AND Name = 'n7'");
  EXPECT_TRUE(filter->FRewritten);
  EXPECT_EQ(filter->FFilterTokens->FLeftExpToken->FLeftExpToken->FFieldName, "Name");
  EXPECT_EQ(filter->FFilterTokens->FOptimizeCount, 1);
  // Reading that one record is cheaper than P's index: P is tested on it.
  EXPECT_EQ(filter->FFilterTokens->FRightExpToken->FOptimizeLevel, olNone);
  EXPECT_EQ(filter->FOptimizeLevel, olPartial);
  EXPECT_EQ(Walk(cursor), std::vector<int32_t>{7});
}

// A lower and an upper bound of one field under AND are one run of its index, ascending or
// descending: the AND is answered by keys alone and counts exactly the records it selects.
class FilterRanges : public Filters, public ::testing::WithParamInterface<bool> {};

TEST_P(FilterRanges, TwoBoundsOfOneFieldAreOneRunOfItsIndex) {
  const bool descending = GetParam();
  TTableStructure structure = TableStructure();
  for (const bool caseInsensitive : {false, true}) {
    testing::AddIndex(structure, caseInsensitive ? "ByNameCase" : "ByName", {kName});
    structure.IndexDefinitions[structure.NumberOfIndexes].KeyCaseInsensitive = caseInsensitive;
    structure.IndexDefinitions[structure.NumberOfIndexes].KeyDescendingFields[0] = descending;
  }
  testing::AddIndex(structure, "ByP", {kP});
  structure.IndexDefinitions[structure.NumberOfIndexes].KeyDescendingFields[0] = descending;
  TDataCursor* cursor = CreateAndOpen(structure);
  // Records 1-9: P and Name "n" P; 10: no P, Name "none"; 11: P 5, no Name.
  for (int32_t i = 1; i <= 9; ++i) Insert(cursor, i, "n" + std::to_string(i));
  Insert(cursor, std::nullopt, "none");
  Insert(cursor, 5);
  struct TCase {
    const char* Text;
    std::vector<int32_t> Records;
    // Answered as one run (false: a constant that the index cannot look for).
    bool OneRun;
  };
  for (const TCase& c :
       {TCase{"P >= 3 AND P < 6", {3, 4, 5, 11}, true},
        TCase{"P < 6 AND P >= 3", {3, 4, 5, 11}, true},
        TCase{"P > 3 AND P <= 6", {4, 5, 6, 11}, true},
        TCase{"P >= -5 AND P <= 100", {1, 2, 3, 4, 5, 6, 7, 8, 9, 11}, true},
        // Equal bounds, an empty run between neighbours, inverted bounds.
        TCase{"P >= 4 AND P <= 4", {4}, true}, TCase{"P > 5 AND P < 5", {}, true},
        TCase{"P > 4 AND P < 5", {}, true}, TCase{"P >= 7 AND P <= 2", {}, true},
        // An ordering with NULL holds for no integer.
        TCase{"P >= NULL AND P < 5", {}, true},
        // Constants that an integer key cannot hold.
        TCase{"P > 2.5 AND P < 5", {3, 4}, false},
        TCase{"P >= 3 AND P < 3000000000", {3, 4, 5, 6, 7, 8, 9, 11}, false},
        // Strings order NULL as the empty text.
        TCase{"Name >= 'n3' AND Name < 'n6'", {3, 4, 5}, true},
        TCase{"Name < 'n3' AND Name >= NULL", {1, 2, 11}, true},
        TCase{"Name > 'n8' AND Name < 'n8'", {}, true},
        TCase{"UPPER(Name) > UPPER('n7') AND UPPER(Name) <= UPPER('none')", {8, 9, 10}, true}}) {
    SCOPED_TRACE(c.Text);
    TFilter* filter = Filter(cursor, c.Text);
    EXPECT_EQ(Walk(cursor), c.Records);
    if (c.OneRun) {
      EXPECT_EQ(filter->FOptimizeLevel, olFull);
      EXPECT_FALSE(filter->FRewritten);
      EXPECT_EQ(filter->FFilterTokens->FOptimizeCount, static_cast<int32_t>(c.Records.size()));
    }
    cursor->DropFilter(filter);
  }
  // Bounds apart in an AND chain are brought together into one run.
  TFilter* chain = Filter(cursor, "P >= 3 AND Name <> 'n4' AND P < 6");
  EXPECT_TRUE(chain->FRewritten);
  EXPECT_EQ(Walk(cursor), (std::vector<int32_t>{3, 5, 11}));
  const TExpToken* root = chain->FFilterTokens;
  const TExpToken* run =
      root->FLeftExpToken->FTokenOperator == eoAND ? root->FLeftExpToken : root->FRightExpToken;
  EXPECT_EQ(run->FTokenOperator, eoAND);
  EXPECT_EQ(run->FOptimizeLevel, olFull);
  EXPECT_EQ(run->FOptimizeCount, 4);
}

INSTANTIATE_TEST_SUITE_P(Indexes, FilterRanges, ::testing::Values(false, true),
                         [](const auto& info) {
                           return std::string(info.param ? "Descending" : "Ascending");
                         });

TEST_F(Filters, IndexesWithoutKeyStatisticsCountNothing) {
  TTableStructure structure = TableStructure();
  testing::AddIndex(structure, "ByP", {kP});
  structure.IndexDefinitions[structure.NumberOfIndexes].NoKeyStatistics = true;
  TDataCursor* cursor = CreateAndOpen(structure);
  for (int32_t i = 1; i <= 50; ++i) Insert(cursor, i % 5);
  TFilter* filter = Filter(cursor, "P = 1 OR P BETWEEN 3 AND 4");
  EXPECT_EQ(filter->FOptimizeLevel, olFull);
  EXPECT_EQ(filter->FFilterTokens->FOptimizeCount, 0);
  EXPECT_EQ(filter->FFilterTokens->FOptimizeCost, 0);
  EXPECT_EQ(Walk(cursor).size(), 30u);
}

}  // namespace
}  // namespace norvik

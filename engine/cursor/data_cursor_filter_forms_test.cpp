// Filter sets held as lists of record numbers (few records) and as words (many): whatever form
// each filter's bitmap and the cursor's set take, alone or combined, and as they grow past the
// list limit or shrink through writes, the set, its count and the walks over it in both
// directions are those of a plain scan of the records.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/cursor/data_cursor.h"
#include "engine/cursor/data_filter.h"
#include "engine/cursor/filter_testutil.h"
#include "engine/storage/table_limits.h"

namespace norvik {
namespace {

using testing::kName;
using testing::kP;

constexpr int32_t kRecords = 2000;  // a list limit of 64 numbers

class FilterForms : public testing::TFilterTest {
 protected:
  // T with an index on P; record I (1-based) has P = I mod 500 and Name "n" + I mod 7.
  TDataCursor* Records() {
    TTableStructure structure = TableStructure();
    testing::AddIndex(structure, "ByP", {kP});
    TDataCursor* cursor = CreateAndOpen(structure);
    for (int32_t i = 1; i <= kRecords; ++i) Add(cursor, i % 500, "n" + std::to_string(i % 7));
    return cursor;
  }

  void Add(TDataCursor* cursor, int32_t p, const std::string& name) {
    const int32_t number = Insert(cursor, p, name);
    if (number > static_cast<int32_t>(FP.size())) {
      FP.resize(number);
      FName.resize(number);
      FLive.resize(number);
    }
    FP[number - 1] = p;
    FName[number - 1] = name;
    FLive[number - 1] = true;
  }

  // The live records for which Selects holds, by a plain look at every one.
  std::vector<int32_t> Scan(const std::function<bool(int32_t p, const std::string&)>& selects) {
    std::vector<int32_t> numbers;
    for (size_t i = 0; i < FP.size(); ++i) {
      if (FLive[i] && selects(FP[i], FName[i])) numbers.push_back(static_cast<int32_t>(i + 1));
    }
    return numbers;
  }

  // The set walked forward and backward in index order and in physical order, and counted:
  // all must be Expected.
  void ExpectSet(TDataCursor* cursor, const std::vector<int32_t>& expected) {
    cursor->SetIndexPos(1);
    EXPECT_EQ(Walk(cursor), expected);
    cursor->SetIndexPos(PHYSICAL_INDEX_POS);
    EXPECT_EQ(Walk(cursor), expected);
    cursor->SetIndexPos(1);
  }

  std::vector<int32_t> FP;
  std::vector<std::string> FName;
  std::vector<bool> FLive;
};

TEST_F(FilterForms, ListedAndWordSetsCombinedAgreeWithAScan) {
  TDataCursor* cursor = Records();
  using TSelects = std::function<bool(int32_t, const std::string&)>;
  // One filter or two; the first's bitmap a list (Listed: its records or, inverted, those it
  // leaves out) or words.
  const struct {
    const char* First;
    const char* Second;
    bool Listed;
    TSelects Selects;
  } cases[] = {
      {"P = 7", nullptr, true, [](int32_t p, auto&) { return p == 7; }},
      {"P < 100", nullptr, false, [](int32_t p, auto&) { return p < 100; }},
      {"P <> 7", nullptr, true, [](int32_t p, auto&) { return p != 7; }},
      {"P = 7 OR P = 499", nullptr, true, [](int32_t p, auto&) { return p == 7 || p == 499; }},
      {"P = 7 OR P > 300", nullptr, false, [](int32_t p, auto&) { return p == 7 || p > 300; }},
      {"P < 100 AND P >= 95", nullptr, true, [](int32_t p, auto&) { return p >= 95 && p < 100; }},
      {"NOT (P >= 3)", nullptr, false, [](int32_t p, auto&) { return p < 3; }},
      {"P IN (1, 2, 3) AND Name = 'n2'", nullptr, true,
       [](int32_t p, auto& name) { return p >= 1 && p <= 3 && name == "n2"; }},
      {"P < 200 AND Name = 'n3'", nullptr, false,
       [](int32_t p, auto& name) { return p < 200 && name == "n3"; }},
      {"P = 7", "P < 100", true, [](int32_t p, auto&) { return p == 7; }},
      {"P < 100", "P = 7 OR P = 8", false, [](int32_t p, auto&) { return p == 7 || p == 8; }},
      {"P < 100", "P >= 90", false, [](int32_t p, auto&) { return p >= 90 && p < 100; }},
      {"P > 10", "Name <> 'n1'", false,
       [](int32_t p, auto& name) { return p > 10 && name != "n1"; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.First) + (c.Second ? std::string(" ; ") + c.Second : ""));
    TFilter* first = Filter(cursor, c.First);
    EXPECT_EQ(first->FFilterBitmap.IsListed(), c.Listed);
    if (c.Second) Filter(cursor, c.Second);
    ExpectSet(cursor, Scan(c.Selects));
    cursor->DropFilter(nullptr);
  }
}

TEST_F(FilterForms, AListedFilterGrowsPastTheLimitAndShrinksThroughWrites) {
  TDataCursor* cursor = Records();
  TFilter* filter = Filter(cursor, "P = 7");
  const auto selects = [](int32_t p, const std::string&) { return p == 7; };
  ASSERT_TRUE(filter->FFilterBitmap.IsListed());
  // Records of the set added through the cursor, with others between them.
  for (int32_t round = 0; round < 10; ++round) {
    for (int32_t i = 0; i < 10; ++i) {
      Add(cursor, 7, "added");
      Add(cursor, 8, "other");
    }
    ExpectSet(cursor, Scan(selects));
  }
  EXPECT_FALSE(filter->FFilterBitmap.IsListed());
  // Most of them leave the set again: deleted, or changed to another P.
  const std::vector<int32_t> grown = Scan(selects);
  cursor->SetIndexPos(PHYSICAL_INDEX_POS);
  for (size_t i = 0; i < grown.size(); ++i) {
    if (i % 10 == 0) continue;
    const int32_t number = grown[i];
    const bool erase = i % 2 == 0;
    cursor->GotoPhysicalRecordNumber(number);
    cursor->RefreshCurrentRecord(0);
    std::vector<uint8_t> record = testing::EmptyRecord(*cursor);
    ASSERT_EQ(cursor->GetCurrentRecord(record.data(), !erase), 0);
    ASSERT_EQ(TDataCursor::GetRecordNo(record.data()), number);
    if (erase) {
      cursor->DeleteRecord(record.data(), true);
      FLive[number - 1] = false;
    } else {
      testing::PutInteger(*cursor, record, kP, 9);
      cursor->ModifyRecord(record.data(), true, true);
      FP[number - 1] = 9;
    }
  }
  ExpectSet(cursor, Scan(selects));
  // Activated again from scratch, the few left are a list.
  cursor->DeactivateFilter(filter);
  cursor->ActivateFilter(filter);
  EXPECT_TRUE(filter->FFilterBitmap.IsListed());
  ExpectSet(cursor, Scan(selects));
}

}  // namespace
}  // namespace norvik

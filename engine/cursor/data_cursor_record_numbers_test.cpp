// Logical record numbers run 1..GetRecordCount over the record set in index order, whatever
// defines it (the index alone, an expression filter, a set an index answers with or without
// filter keys, a range under a filter, deleted records), and SetToRecordNumber moves to
// the record that GetRecordNumber then names.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/cursor/data_cursor.h"
#include "engine/cursor/filter_testutil.h"
#include "engine/storage/record_layout.h"

namespace norvik {
namespace {

using testing::kP;

constexpr int32_t kRecords = 1000;

enum class TKeys { Any, Some, None };

struct TNumberCase {
  std::string Name;
  std::string Index;
  std::string FilterText;
  // Whether a record (P) belongs to the set; the walk takes them by P ascending.
  std::function<bool(int32_t)> InSet;
  // Whether the set keeps filter keys.
  TKeys Keys = TKeys::Any;
  // P range [RangeLow, RangeHigh] set before the filter (0: none).
  int32_t RangeLow = 0;
  int32_t RangeHigh = 0;
  // Records of the set whose P is a multiple of this are deleted after the filter (0: none).
  int32_t DeleteMultiplesOf = 0;
};

class RecordNumbers : public testing::TFilterTest,
                      public ::testing::WithParamInterface<TNumberCase> {
 protected:
  int32_t P(const std::vector<uint8_t>& record) {
    return testing::GetInteger(*FCursor, record.data(), kP);
  }
  TDataCursor* FCursor = nullptr;
};

TEST_P(RecordNumbers, RunOneToTheCountAndAgreeWithTheMoveToANumber) {
  const TNumberCase& test = GetParam();
  TTableStructure structure = TableStructure();
  testing::AddIndex(structure, "ByP", {kP});
  FCursor = CreateAndOpen(structure);
  for (int32_t i = 1; i <= kRecords; ++i) Insert(FCursor, kRecords + 1 - i, "n");
  FCursor->SetIndexName(test.Index);
  if (test.RangeLow > 0) {
    std::vector<uint8_t> begin = testing::EmptyRecord(*FCursor);
    std::vector<uint8_t> end = testing::EmptyRecord(*FCursor);
    testing::PutInteger(*FCursor, begin, kP, test.RangeLow);
    testing::PutInteger(*FCursor, end, kP, test.RangeHigh);
    FCursor->SetRange(false, begin.data(), 0, end.data(), 0);
  }
  if (!test.FilterText.empty()) Filter(FCursor, test.FilterText);
  if (test.Keys != TKeys::Any) {
    EXPECT_EQ(FCursor->FFilterKeys.empty(), test.Keys == TKeys::None);
  }
  std::vector<uint8_t> record = testing::EmptyRecord(*FCursor);
  if (test.DeleteMultiplesOf > 0) {
    FCursor->SetToBegin();
    while (FCursor->GetNextRecord(record.data()) == 0) {
      if (P(record) % test.DeleteMultiplesOf != 0) continue;
      ASSERT_EQ(FCursor->GetCurrentRecord(record.data(), false), 0);
      FCursor->DeleteRecord(record.data(), true);
    }
  }
  std::vector<int32_t> expected;
  for (int32_t p = 1; p <= kRecords; ++p) {
    const bool deleted = test.DeleteMultiplesOf > 0 && p % test.DeleteMultiplesOf == 0;
    const bool inRange = test.RangeLow == 0 || (p >= test.RangeLow && p <= test.RangeHigh);
    if (test.InSet(p) && inRange && !deleted) expected.push_back(p);
  }
  const auto count = static_cast<int32_t>(expected.size());
  ASSERT_GT(count, 2);
  EXPECT_EQ(FCursor->GetRecordCount(), count);

  // Forward and backward, one record at a time.
  std::vector<int32_t> walked;
  FCursor->SetToBegin();
  while (FCursor->GetNextRecord(record.data()) == 0) {
    walked.push_back(P(record));
    ASSERT_EQ(FCursor->GetRecordNumber(), static_cast<int32_t>(walked.size())) << P(record);
  }
  EXPECT_EQ(walked, expected);
  FCursor->SetToEnd();
  for (int32_t number = count; FCursor->GetPriorRecord(record.data()) == 0; --number) {
    ASSERT_EQ(P(record), expected[number - 1]);
    ASSERT_EQ(FCursor->GetRecordNumber(), number);
  }

  // To a number, then on from it; the first, the last, and every 37th between.
  std::vector<int32_t> numbers = {1, 2, count - 1, count};
  for (int32_t number = 3; number < count - 1; number += 37) numbers.push_back(number);
  for (const int32_t number : numbers) {
    ASSERT_TRUE(FCursor->SetToRecordNumber(number)) << number;
    ASSERT_EQ(FCursor->GetCurrentRecord(record.data(), false), 0);
    EXPECT_EQ(P(record), expected[number - 1]) << number;
    EXPECT_EQ(FCursor->GetRecordNumber(), number);
    if (number < count) {
      ASSERT_EQ(FCursor->GetNextRecord(record.data()), 0);
      EXPECT_EQ(FCursor->GetRecordNumber(), number + 1);
    }
  }
  // Outside the set: on the crack beside the first or last record.
  EXPECT_FALSE(FCursor->SetToRecordNumber(0));
  EXPECT_TRUE(FCursor->FBOF);
  EXPECT_EQ(FCursor->GetNextRecord(record.data()), 0);
  EXPECT_EQ(P(record), expected.front());
  EXPECT_FALSE(FCursor->SetToRecordNumber(count + 1));
  EXPECT_TRUE(FCursor->FEOF);
  EXPECT_EQ(FCursor->GetPriorRecord(record.data()), 0);
  EXPECT_EQ(P(record), expected.back());

  // After a jump by key (no number known to count from), then back by one.
  for (const int32_t place : {count / 3, count - 2, 2}) {
    testing::PutInteger(*FCursor, record, kP, expected[place - 1]);
    ASSERT_TRUE(FCursor->Find(false, record.data(), 1, false, 0, nullptr)) << place;
    EXPECT_EQ(FCursor->GetRecordNumber(), place);
    ASSERT_EQ(FCursor->GetPriorRecord(record.data()), 0);
    EXPECT_EQ(FCursor->GetRecordNumber(), place - 1);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Sets, RecordNumbers,
    ::testing::Values(TNumberCase{"TheIndexAlone", "ByP", "", [](int32_t) { return true; }},
                      TNumberCase{"AnExpressionWalkedInIndexOrder", "ByP", "P * 3 < 1500",
                                  [](int32_t p) { return p * 3 < 1500; }, TKeys::None},
                      TNumberCase{"ASmallSetWithFilterKeys", "ByP", "P <= 6 OR P > 996",
                                  [](int32_t p) { return p <= 6 || p > 996; }, TKeys::Some},
                      TNumberCase{"ALargeSetTheIndexAnswers", "ByP", "P > 600",
                                  [](int32_t p) { return p > 600; }, TKeys::None},
                      TNumberCase{"ARangeUnderAFilter", "ByP", "P * 3 > 900",
                                  [](int32_t p) { return p * 3 > 900; }, TKeys::Any, 250, 700},
                      TNumberCase{"AFilterAfterDeletes", "ByP", "P > 400",
                                  [](int32_t p) { return p > 400; }, TKeys::None, 0, 0, 7},
                      TNumberCase{"FilterKeysAfterDeletes", "ByP", "P <= 9",
                                  [](int32_t p) { return p <= 9; }, TKeys::Some, 0, 0, 4}),
    [](const ::testing::TestParamInfo<TNumberCase>& info) { return info.param.Name; });

}  // namespace
}  // namespace norvik

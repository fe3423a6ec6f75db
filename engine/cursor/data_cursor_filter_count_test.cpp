// Counting a filter's records through the lower-key counts of an index: where it answers, the
// count is the record count of the same filter activated; where the count would only be an
// estimate, it declines.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/cursor/data_cursor.h"
#include "engine/cursor/data_filter.h"
#include "engine/cursor/filter_testutil.h"

namespace norvik {
namespace {

using testing::kName;
using testing::kP;

class FilterCount : public testing::TFilterTest {
 protected:
  // T with indexes on P and Name (case-insensitive), records with repeated and null values,
  // some deleted; enough of them for several index levels with small pages.
  TDataCursor* Records() {
    TTableStructure structure = TableStructure();
    testing::AddIndex(structure, "ByP", {kP});
    testing::AddIndex(structure, "ByName", {kName});
    structure.IndexDefinitions[2].KeyCaseInsensitive = true;
    TDataCursor* cursor = CreateAndOpen(structure);
    for (int32_t i = 0; i < 600; ++i) {
      const std::optional<int32_t> p = i % 11 == 0 ? std::nullopt : std::optional(i % 37 - 5);
      const std::optional<std::string> name =
          i % 13 == 0 ? std::nullopt
                      : std::optional(std::string(i % 2 ? "n" : "N") + std::to_string(i % 23));
      Insert(cursor, p, name);
    }
    std::vector<uint8_t> record = testing::EmptyRecord(*cursor);
    cursor->SetToBegin();
    for (int32_t i = 0; cursor->GetNextRecord(record.data()) == 0; ++i)
      if (i % 7 == 2) cursor->DeleteRecord(record.data(), false);
    return cursor;
  }

  // The count through the index, or -1 when it declines; the activated filter's count.
  std::pair<int32_t, int32_t> Counts(TDataCursor* cursor, const std::string& text,
                                     bool caseInsensitive = false) {
    TFilter* filter = cursor->AddFilter(nullptr, text, nullptr, nullptr,
                                        {.FreeTokens = true,
                                         .CalculateCosts = true,
                                         .CaseInsensitive = caseInsensitive,
                                         .NoPartialMatch = true});
    int32_t counted = -1;
    if (!cursor->CountFilterThroughIndex(filter->FFilterTokens, counted)) counted = -1;
    cursor->ActivateFilter(filter);
    const int32_t filtered = cursor->GetRecordCount();
    cursor->DropFilter(filter);
    return {counted, filtered};
  }
};

TEST_F(FilterCount, ComparisonsCountAsTheirFilterSelects) {
  TDataCursor* cursor = Records();
  // Counted wherever it answers; these it must answer.
  const std::vector<std::string> answered = {"P = 7",           "P < 3",
                                             "P <= -5",         "P > 30",
                                             "P >= 0",          "P < -100",
                                             "P = NULL",        "P < NULL",
                                             "P >= NULL",       "Name = 'n5'",
                                             "Name = NULL",     "P BETWEEN 1 AND 4",
                                             "P > 1 AND P < 9", "P <= 9 AND P >= 9",
                                             "P < 1 AND P > 9", "P >= NULL AND P <= 3"};
  for (const char* text : {"P = 7",
                           "P < 3",
                           "P <= -5",
                           "P > 30",
                           "P >= 0",
                           "P < -100",
                           "P = NULL",
                           "P < NULL",
                           "P >= NULL",
                           "Name = 'n5'",
                           "Name > 'N20'",
                           "Name < 'n3'",
                           "Name = NULL",
                           "Name <= NULL",
                           "P BETWEEN 1 AND 4",
                           "P > 1 AND P < 9",
                           "P <= 9 AND P >= 9",
                           "P < 1 AND P > 9",
                           "P >= NULL AND P <= 3",
                           "Name >= 'N1' AND Name < 'n3'"}) {
    SCOPED_TRACE(text);
    const auto [counted, filtered] = Counts(cursor, text, true);
    if (counted >= 0) {
      EXPECT_EQ(counted, filtered);
    }
    if (std::find(answered.begin(), answered.end(), text) != answered.end()) {
      EXPECT_GE(counted, 0);
    }
  }
}

TEST_F(FilterCount, EstimatesAreNotCounts) {
  TDataCursor* cursor = Records();
  // <>, lists, NOT BETWEEN, two bounds of the same side, conditions of several fields, a field
  // without an index, and a case rule that the index does not keep.
  for (const char* text :
       {"P <> 7", "P IN (1, 2)", "P NOT BETWEEN 1 AND 4", "P > 1 AND P > 9",
        "P > 1 AND Name < 'n3'", "P = 1 OR P = 2", "NOT (P = 1)", "Words = 'x'"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(Counts(cursor, text).first, -1);
  }
  EXPECT_EQ(Counts(cursor, "Name = 'n5'", false).first, -1);
}

}  // namespace
}  // namespace norvik

/*
 * Builds the filter test table, fills it and reads back what a filtered cursor delivers.
 * CreateAndOpen takes the structure, Insert returns the physical number of each new record, and
 * Walk returns the same kind of number for the records the active filter lets through, so a test
 * can compare the two.
 */
#include "engine/cursor/filter_testutil.h"

#include <algorithm>

#include "engine/cursor/data_cursor.h"
#include "engine/storage/table_limits.h"

namespace norvik::testing {

TTableStructure TFilterTest::TableStructure() {
  TTableStructure structure = Structure(
      {Field("P", TYPE_INT32), Field("Name", TYPE_ZSTRING, 20), Field("Words", TYPE_ZSTRING, 60)},
      1024);
  structure.IndexDefinitions[TEXT_INDEX_POS].KeyFields[0] = kWords;
  return structure;
}

TDataCursor* TFilterTest::CreateAndOpen(TTableStructure structure, bool exclusive) {
  Create("T", std::move(structure));
  TDataCursor* cursor = NewCursor("T", exclusive);
  cursor->OpenCursor();
  return cursor;
}

int32_t TFilterTest::Insert(TDataCursor* cursor, std::optional<int32_t> p,
                            std::optional<std::string> name, const std::string& words) {
  std::vector<uint8_t> record = EmptyRecord(*cursor);
  if (p) PutInteger(*cursor, record, kP, *p);
  if (name) PutText(*cursor, record, kName, *name);
  // An empty Words stays null, whereas a name that is present but empty is still written as text.
  if (!words.empty()) PutText(*cursor, record, kWords, words);
  cursor->AppendRecord(record.data(), true);
  // AppendRecord leaves the new physical number in the record buffer, from which it is read back.
  return TDataCursor::GetRecordNo(record.data());
}

TFilter* TFilterTest::Filter(TDataCursor* cursor, const std::string& text, bool caseInsensitive,
                             bool noPartialMatch) {
  TFilter* filter = cursor->AddFilter(nullptr, text, nullptr, nullptr,
                                      {.FreeTokens = true,
                                       .CalculateCosts = true,
                                       .CaseInsensitive = caseInsensitive,
                                       .NoPartialMatch = noPartialMatch});
  cursor->ActivateFilter(filter);
  return filter;
}

std::vector<int32_t> TFilterTest::Walk(TDataCursor* cursor) {
  std::vector<uint8_t> record = EmptyRecord(*cursor);
  std::vector<int32_t> forward;
  cursor->SetToBegin();
  while (cursor->GetNextRecord(record.data()) == 0) {
    forward.push_back(TDataCursor::GetRecordNo(record.data()));
  }
  std::vector<int32_t> backward;
  cursor->SetToEnd();
  while (cursor->GetPriorRecord(record.data()) == 0) {
    backward.push_back(TDataCursor::GetRecordNo(record.data()));
  }
  // Reversed before the comparison and sorted only after it, so a difference in order between the
  // directions still shows. Forward 3, 1, 2 and backward 2, 1, 3 agree, and the result is 1, 2, 3.
  std::reverse(backward.begin(), backward.end());
  EXPECT_EQ(forward, backward);
  EXPECT_EQ(cursor->GetRecordCount(), static_cast<int32_t>(forward.size()));
  std::sort(forward.begin(), forward.end());
  return forward;
}

}  // namespace norvik::testing

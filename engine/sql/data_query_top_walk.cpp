// TOP over an ORDER BY that an index of the first table serves in the opposite direction (an
// ascending index for ORDER BY ... DESC, or a descending one for ASC): the index is read from
// its last key backwards, which gives the rows in the result's order, and reading stops once
// the result is full, instead of reading every row and keeping the best.
//
// The result is the one reading every row gives. There, rows enter in physical record order
// and a row that ties with the rows kept comes after them; so rows are taken here a run of
// equal ORDER BY values at a time, each run in physical record order, and a run that does not
// fit keeps its earliest records. The result table's own primary index still orders the rows
// (the plan's temporary ORDER BY index).
#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/cursor/data_cursor.h"
#include "engine/sql/data_query.h"
#include "engine/sql/index_pos_scope.h"

namespace norvik {

namespace {

// The rows of a run held in memory at most: beyond it the rows are read as usual.
constexpr size_t kTopWalkBudget = size_t{64} << 20;

struct TRunRow {
  int32_t Physical = 0;
  std::vector<uint8_t> Record;
};

bool EarlierRecord(const TRunRow& Left, const TRunRow& Right) {
  return Left.Physical < Right.Physical;
}

}  // namespace

void TDataQuery::CheckForReversedOrderBy() {
  FOrderByReversedIndex = false;
  FOrderByReversedIndexPos = 0;
  // Without direction checks (an IN sub-query's own ORDER BY) the forward search has answered.
  if (FTopRows < 0 || FOrderByExistingIndex || FSourceTables.size() != 1 ||
      (FSubSelectType == stSubSelect && FAutoOrderedResult))
    return;
  const bool expressions = FOrderByContainsExpressions;
  TIndexDefinition wanted;
  const bool buildable = BuildOrderByIndexDefinition(wanted);
  FOrderByContainsExpressions = expressions;
  if (!buildable) return;
  wanted.KeyDescending = false;
  for (size_t i = 0; i < wanted.KeyFieldCount; ++i) {
    wanted.KeyDescendingFields[i] = !wanted.KeyDescendingFields[i];
    if (wanted.KeyDescendingFields[i]) wanted.KeyDescending = true;
  }
  int32_t position = 0;
  if (!FindOrderByIndex(wanted, true, position)) return;
  FOrderByReversedIndex = true;
  FOrderByReversedIndexPos = static_cast<uint8_t>(position);
}

bool TDataQuery::CanReadTopFromIndexEnd() const {
  if (!FOrderByReversedIndex || FOrderByExistingIndex || FTopRows < 0 || !FMergeQueries.empty() ||
      FSourceTables.size() != 1 || FJoinedResult || FHasBlobFields || FDistinctResult ||
      FGroupedResult)
    return false;
  // Both orders compare strings by the same locale.
  if (FResultTable->LocaleID() != GetMasterSourceTable()->FDataCursor->LocaleID()) return false;
  const int32_t limit = GetResultRowLimit();
  return limit >= 0 && static_cast<size_t>(limit) * FResultTable->RecordSize() <= kTopWalkBudget;
}

bool TDataQuery::ExecuteTopFromIndexEnd() {
  TDataCursor& result = *FResultTable;
  TDataCursor& source = *GetMasterSourceTable()->FDataCursor;
  TIndexPosScope primary(result, 0);
  TIndexPosScope order(source, FOrderByReversedIndexPos);
  const int32_t limit = GetResultRowLimit();
  const auto orderFields =
      static_cast<int32_t>(std::min<size_t>(FOrderByFields.size(), result.KeyFieldCount() - 1));
  const auto length = static_cast<uint16_t>(result.GetKeyFieldsLength(orderFields));
  // The run being read: its key, and its earliest records (a heap with the latest on top).
  TKeyBuffer runKey{};
  TKeyBuffer key{};
  std::vector<TRunRow> run;
  bool inRun = false;
  int32_t taken = 0;
  const auto takeRun = [&] {
    std::sort(run.begin(), run.end(), EarlierRecord);
    for (TRunRow& kept : run) {
      AppendResultRecord(kept.Record.data(), true);
      ++taken;
    }
    run.clear();
    inRun = false;
  };
  TRunRow row;
  row.Record.resize(result.RecordSize());
  const bool completed = RunRowLoop(
      [&] {
        result.InitRecord(row.Record.data());
        PopulateResultRecord(row.Record.data());
        result.GetKeyValues(row.Record.data(), key.data());
        if (inRun && result.CompareKeys(key.data(), runKey.data(), length) != 0) {
          takeRun();
          if (taken >= limit) return false;
        }
        if (!inRun) {
          runKey = key;
          inRun = true;
        }
        row.Physical = source.GetPhysicalRecordNumber();
        const auto room = static_cast<size_t>(limit - taken);
        if (run.size() < room) {
          run.push_back(row);
          std::push_heap(run.begin(), run.end(), EarlierRecord);
        } else if (room > 0 && row.Physical < run.front().Physical) {
          std::pop_heap(run.begin(), run.end(), EarlierRecord);
          run.back() = row;
          std::push_heap(run.begin(), run.end(), EarlierRecord);
        }
        return true;
      },
      true, true);
  if (!completed) return false;
  takeRun();
  TrimTopRows();
  return true;
}

}  // namespace norvik

#include "engine/sql/top_rows.h"

#include <algorithm>

#include "engine/cursor/data_cursor.h"

namespace norvik {

TTopRows::TTopRows(const TDataCursor& Result, size_t Limit, uint16_t CompareLength)
    : FResult(Result), FLimit(Limit), FCompareLength(CompareLength) {
  FRows.reserve(Limit);
}

bool TTopRows::Before(const TRow& First, const TRow& Second) const {
  const int order = FResult.CompareKeys(First.Key.data(), Second.Key.data(), FCompareLength);
  return order < 0 || (order == 0 && First.Sequence < Second.Sequence);
}

bool TTopRows::Takes(const uint8_t* Key) const {
  if (FRows.size() < FLimit) return true;
  if (FRows.empty()) return false;
  // A tie with the worst row held comes after it.
  return FResult.CompareKeys(Key, FRows.front().Key.data(), FCompareLength) < 0;
}

void TTopRows::Add(const uint8_t* Key, const uint8_t* Record) {
  const auto before = [this](const TRow& First, const TRow& Second) {
    return Before(First, Second);
  };
  TRow row;
  if (FRows.size() >= FLimit) {
    std::pop_heap(FRows.begin(), FRows.end(), before);
    row = std::move(FRows.back());
    FRows.pop_back();
  }
  row.Key.assign(Key, Key + FCompareLength);
  row.Sequence = FSequence++;
  row.Record.assign(Record, Record + FResult.FRecordSize);
  FRows.push_back(std::move(row));
  std::push_heap(FRows.begin(), FRows.end(), before);
}

std::vector<std::vector<uint8_t>> TTopRows::TakeRows() {
  std::sort(FRows.begin(), FRows.end(),
            [this](const TRow& First, const TRow& Second) { return Before(First, Second); });
  std::vector<std::vector<uint8_t>> rows;
  rows.reserve(FRows.size());
  for (TRow& row : FRows) rows.push_back(std::move(row.Record));
  FRows.clear();
  return rows;
}

}  // namespace norvik

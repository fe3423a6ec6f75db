#include "engine/sql/top_rows.h"

#include <algorithm>
#include <cstring>

#include "engine/cursor/data_cursor.h"
#include "engine/library/field_definition.h"
#include "engine/library/native_types.h"
#include "engine/storage/record_layout.h"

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

bool TTopRows::JudgesText(const TFieldDefinition& Column) const {
  // A computed or pseudo column stores nothing that PutField is given.
  return Column.DataType == TYPE_ZSTRING && Column.CharCase == NO_CHANGE && Column.DataSize >= 1 &&
         !Column.ExpressionField && !IsPseudoField(Column.FieldNum) &&
         FCompareLength >= Column.DataSize + 1;
}

bool TTopRows::TurnsAwayText(const TFieldDefinition& Column, const uint8_t* Text,
                             size_t Size) const {
  if (FRows.size() < FLimit || FRows.empty()) return false;
  // The key part of the field: its blank flag, then its text ended by zeros. What PutField
  // keeps of the text: at most DataSize - 1 characters, trailing blanks cut unless the field
  // is of fixed width; nothing left is a blank value.
  size_t length = strnlen(reinterpret_cast<const char*>(Text),
                          std::min(Size, static_cast<size_t>(Column.DataSize - 1)));
  if (Column.SubType != SUBTYPE_FIXED) {
    while (length > 0 && Text[length - 1] == ' ') --length;
  }
  const uint8_t* worst = FRows.front().Key.data();
  if (length == 0 || worst[0] != 1) return false;
  const uint8_t* held = worst + 1;
  for (size_t i = 0; i < length; ++i) {
    if (Text[i] != held[i]) return Text[i] > held[i];
  }
  // Equal texts tie, and a tie comes after the row held; a text that the held one goes on
  // from comes before it.
  return held[length] == 0;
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
  row.Record.assign(Record, Record + FResult.RecordSize());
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

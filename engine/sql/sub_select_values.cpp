/*
 * Scans a sub-select's result once into a hash map from value to row count, with NULL rows counted
 * apart. Build gives up with nullptr, dropping the counts so far, as soon as a live row cannot be
 * evaluated or turned into an integer key. Count and SortedKeys then answer from memory without
 * touching the cursor.
 */
#include "engine/sql/sub_select_values.h"

#include <algorithm>
#include <vector>

#include "engine/cursor/data_cursor.h"
#include "engine/expr/exp_token.h"
#include "engine/sql/lookup_key.h"

namespace norvik {

std::unique_ptr<TSubSelectValues> TSubSelectValues::Build(TDataCursor& Result,
                                                          const TExpToken& Column) {
  if (Column.FTokenType != etFIELD || !IsLookupKeyType(Column.FDataType)) return nullptr;
  const TFieldDefinition* field = Result.GetPhysicalFieldDefinition(Column.FFieldNumber);
  if (!field || field->FieldNum == 0 || field->DataType != Column.FDataType) return nullptr;
  std::unique_ptr<TSubSelectValues> values(new TSubSelectValues());
  TExpToken value;
  value.Copy(Column);
  std::vector<uint8_t> buffer(Result.RecordSize());
  Result.SetToBegin();
  while (Result.GetNextRecord(buffer.data()) == 0) {
    if (TDataCursor::GetRecordStatus(buffer.data()) != 0) continue;
    if (!Result.EvaluateFilterFieldData(buffer.data(), value)) return nullptr;
    int64_t key = 0;
    // Rows 5, 5 and NULL end as a count of 2 under key 5 and an FNullCount of 1.
    if (value.FIsNull)
      ++values->FNullCount;
    else if (ReadLookupKey(value, Column.FDataType, key))
      ++values->FCounts[key];
    else
      return nullptr;
  }
  return values;
}

int64_t TSubSelectValues::Count(bool Null, int64_t Key) const {
  if (Null) return FNullCount;
  // Unlike operator[], find adds no entry for an absent key, so DistinctKeys is unaffected by
  // probing.
  const auto found = FCounts.find(Key);
  return found == FCounts.end() ? 0 : found->second;
}

std::vector<int64_t> TSubSelectValues::SortedKeys() const {
  std::vector<int64_t> keys;
  keys.reserve(FCounts.size());
  for (const auto& [key, count] : FCounts) keys.push_back(key);
  std::sort(keys.begin(), keys.end());
  return keys;
}

}  // namespace norvik

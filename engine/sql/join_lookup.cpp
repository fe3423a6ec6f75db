/*
 * Answers an equality join from memory. Suits decides from the condition's shape, Build then reads
 * the target's cursor once into one flat block of rows and sorts their numbers by key, and Seek
 * and Step serve each driving row from that. Rows are never moved after reading; only the row
 * numbers in FOrder are grouped, so a key needs no more than a start and a count. Before the first
 * Seek the selection is empty and Step returns false.
 */
#include "engine/sql/join_lookup.h"

#include <algorithm>
#include <cstring>

#include "engine/cursor/data_cursor.h"
#include "engine/expr/exp_token.h"
#include "engine/sql/join.h"
#include "engine/sql/lookup_key.h"
#include "engine/sql/source_table.h"

namespace norvik {

namespace {

// Whether every column under Token belongs to a source table other than Target.
bool OnlyOtherTables(const TExpToken* Token, const TSourceTable* Target) {
  if (!Token) return true;
  if (Token->FTokenType == etFIELD) {
    // A field whose source is not a source table fails the cast and rules the lookup out, as a
    // column of Target does.
    const auto* table = dynamic_cast<const TSourceTable*>(Token->FDataSource);
    return table && table != Target;
  }
  for (const TExpToken* argument : Token->FArgumentExpTokens)
    if (!OnlyOtherTables(argument, Target)) return false;
  return OnlyOtherTables(Token->FLeftExpToken, Target) &&
         OnlyOtherTables(Token->FRightExpToken, Target);
}

}  // namespace

bool TJoinLookup::Suits(const TJoin& Join) {
  const TExpToken* condition = Join.GetJoinTokens();
  if (!condition || condition->FTokenType != etBINARY || condition->FTokenOperator != eoEQ ||
      condition->FCaseInsensitive)
    return false;
  // The target's column is looked for on the right only, the side where join conditions keep it;
  // the mirrored form is refused.
  const TExpToken* column = condition->FRightExpToken;
  const TExpToken* value = condition->FLeftExpToken;
  return column && value && column->FTokenType == etFIELD &&
         column->FDataSource == Join.FTargetTable && IsLookupKeyType(column->FDataType) &&
         OnlyOtherTables(value, Join.FTargetTable);
}

std::unique_ptr<TJoinLookup> TJoinLookup::Build(TDataCursor& Cursor, const TExpToken& Column,
                                                size_t RecordSize) {
  // The zero test also protects the division below.
  if (RecordSize == 0 || Cursor.GetBlobFieldCount() != 0) return nullptr;
  const TFieldDefinition* field = Cursor.GetPhysicalFieldDefinition(Column.FFieldNumber);
  if (!field || field->FieldNum == 0 || field->DataType != Column.FDataType) return nullptr;
  // With records of 100 bytes the limit is 67108864 / 100 = 671088 rows. The count is checked
  // before reading, and the rows actually read are checked again in the loop.
  const auto rowLimit = static_cast<int64_t>(MAX_LOOKUP_BYTES / static_cast<int64_t>(RecordSize));
  if (Cursor.GetRecordCount() > rowLimit) return nullptr;

  std::unique_ptr<TJoinLookup> lookup(new TJoinLookup(RecordSize));
  TExpToken value;
  // Rows are evaluated into a copy, so the condition's own token keeps its state.
  value.Copy(Column);
  std::vector<std::pair<int64_t, uint32_t>> keyed;
  std::vector<uint32_t> nulls;
  std::vector<uint8_t> buffer(RecordSize);
  uint32_t rows = 0;
  Cursor.SetToBegin();
  while (Cursor.GetNextRecord(buffer.data()) == 0) {
    if (TDataCursor::GetRecordStatus(buffer.data()) != 0) continue;
    if (rows >= rowLimit || !Cursor.EvaluateFilterFieldData(buffer.data(), value)) return nullptr;
    int64_t key = 0;
    // A non-null value that yields no key abandons the whole lookup, since leaving out its row
    // would lose a match.
    if (value.FIsNull)
      nulls.push_back(rows);
    else if (ReadLookupKey(value, Column.FDataType, key))
      keyed.emplace_back(key, rows);
    else
      return nullptr;
    lookup->FRows.insert(lookup->FRows.end(), buffer.begin(), buffer.end());
    ++rows;
  }
  // Rows of one key stay in reading order: the pairs sort by key, then by row number.
  std::sort(keyed.begin(), keyed.end());
  lookup->FOrder = std::move(nulls);
  lookup->FNullGroup = {0, static_cast<uint32_t>(lookup->FOrder.size())};
  lookup->FGroups.reserve(keyed.size());
  // If rows 0 to 3 hold 7, NULL, 5, 7, the sorted pairs are (5,2), (7,0), (7,3) and FOrder becomes
  // 1, 2, 0, 3. NULL has {0,1}, key 5 {1,1} and key 7 {2,2}: try_emplace keeps the start of a key
  // already filed, and the increment counts its rows.
  for (size_t i = 0; i < keyed.size(); ++i) {
    const auto first = static_cast<uint32_t>(lookup->FOrder.size());
    lookup->FOrder.push_back(keyed[i].second);
    ++lookup->FGroups.try_emplace(keyed[i].first, first, 0).first->second.second;
  }
  return lookup;
}

// A key that is not filed selects an empty range, so the next Step returns false.
void TJoinLookup::Seek(bool Null, int64_t Key) {
  std::pair<uint32_t, uint32_t> group{0, 0};
  if (Null) {
    group = FNullGroup;
  } else if (const auto found = FGroups.find(Key); found != FGroups.end()) {
    group = found->second;
  }
  FBegin = group.first;
  FEnd = group.first + group.second;
  FPosition = -1;
}

bool TJoinLookup::Step(bool Forward, uint8_t* Buffer) {
  const auto count = static_cast<int64_t>(FEnd - FBegin);
  // The position is held between -1 and count, so repeated steps past an end do not drift: after
  // running off the end of two rows, one step back gives the second.
  FPosition = Forward ? std::min(FPosition + 1, count) : std::max<int64_t>(FPosition - 1, -1);
  if (FPosition < 0 || FPosition >= count) return false;
  const uint32_t row = FOrder[FBegin + static_cast<uint32_t>(FPosition)];
  std::memcpy(Buffer, FRows.data() + static_cast<size_t>(row) * FRecordSize, FRecordSize);
  return true;
}

}  // namespace norvik

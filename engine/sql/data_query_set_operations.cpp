// UNION, INTERSECT and EXCEPT, with and without ALL: after this query filled its result (the
// left side), each merge part's rows are matched against it by record hash through a
// temporary "Merge" index (unique for the distinct forms, so the left side's duplicates go
// when it is built): UNION appends what is missing, UNION ALL appends everything, INTERSECT
// marks what both sides hold and then deletes the unmarked rows, EXCEPT deletes one matching
// row per right-side row.
#include <algorithm>
#include <cstring>
#include <string>

#include "engine/cursor/data_cursor.h"
#include "engine/library/native_types.h"
#include "engine/library/value_conversion.h"
#include "engine/sql/data_query.h"
#include "engine/storage/blob_buffer.h"

namespace norvik {

namespace {

constexpr char kMergeIndexName[] = "Merge";
// Holds one column value, which ConvertExpression rewrites in place, so the buffer has to fit both
// the right side's form and the result column's form.
constexpr size_t kValueRoom = 1024;

bool IsIntersect(TMergeType Type) {
  return Type == mtIntersect || Type == mtIntersectAll;
}

// Rows count as equal here by record hash alone, which also tells where a run of duplicates in the
// "Merge" index ends.
bool SameHash(const uint8_t* First, const uint8_t* Second) {
  return TDataCursor::GetRecordHash(First) == TDataCursor::GetRecordHash(Second);
}

}  // namespace

// The same field number is used on both sides, since columns are matched by position. The bytes
// are held in memory, so the source BLOB is released before the result's one is opened. With a
// size of zero or less nothing is read or written, but the result's BLOB is still opened for
// writing.
void TDataQuery::CopyBlob(TDataCursor& Source, uint8_t* SourceRecord, uint16_t SourceField,
                          uint8_t* RecordBuffer) {
  int32_t size = 0;
  Source.OpenBlob(SourceField, SourceRecord, BLOB_OPENREADONLY, false, true, size);
  std::string bytes(static_cast<size_t>(std::max(size, 0)), '\0');
  int32_t actual = 0;
  if (size > 0) Source.GetBlob(SourceField, SourceRecord, 0, bytes.data(), size, actual, false);
  Source.FreeBlob(SourceField, SourceRecord, false, true);
  int32_t written = 0;
  FResultTable->OpenBlob(SourceField, RecordBuffer, BLOB_OPENREADWRITE, true, true, written);
  if (actual > 0) FResultTable->PutBlob(SourceField, RecordBuffer, 0, bytes.data(), actual, true);
}

// The index has the record hash as its only key and becomes the active one, so the ExactFind calls
// of ExecuteMerge look rows up by hash.
void TDataQuery::AddMergeIndex(TMergeType MergeType) {
  TIndexDefinition index;
  index.IndexName = kMergeIndexName;
  index.KeyFieldCount = 1;
  index.KeyFields[0] = RECORDHASH_FIELD_NUM;
  index.KeyCompressionType = icDuplicateByte;
  index.NoKeyStatistics = true;
  index.KeyUnique = MergeType == mtUnion || MergeType == mtIntersect || MergeType == mtExcept;
  FResultTable->AddSecondaryIndex(index, true, false, false);
  FResultTable->SetIndexName(kMergeIndexName);
}

void TDataQuery::RemoveMergeIndex() {
  // Moves off the "Merge" index before it is deleted.
  FResultTable->SetIndexPos(0);
  if (FResultTable->IndexExists(kMergeIndexName)) FResultTable->DeleteIndex(kMergeIndexName);
  FResultTable->SetIndexPos(0);
}

void TDataQuery::ExecuteMerge() {
  if (FMergeQueries.empty()) return;
  TDataCursor& result = *FResultTable;
  // Only visible columns are matched with the right side. The copy loop below uses this count as
  // an index limit into FResultFields, so hidden columns have to come after the visible ones.
  size_t visible = 0;
  for (const std::unique_ptr<TResultField>& column : FResultFields)
    if (!column->FIsHidden) ++visible;
  std::vector<uint8_t> row(result.RecordSize());
  std::vector<uint8_t> found(result.RecordSize());
  for (size_t part = 0; part < FMergeQueries.size(); ++part) {
    TDataQuery& merge = *FMergeQueries[part];
    const TMergeType type = merge.FMergeType;
    // UNION ALL looks nothing up, and needs no index when the last part is UNION ALL too. In A
    // UNION B UNION ALL C, only the first part builds one.
    const bool indexed = !(type == mtUnionAll && FMergeQueries.back()->FMergeType == mtUnionAll);
    // Drops the index at the end of each part, so the next can build its own, unique or not, and
    // also when an error leaves the loop. An exception escaping a destructor would end the
    // program, hence the catch.
    struct TMergeIndexScope {
      TDataQuery& Query;
      bool Added = false;
      ~TMergeIndexScope() {
        if (!Added) return;
        try {
          Query.RemoveMergeIndex();
        } catch (const std::exception&) {
          // The result stays readable on its primary index.
        }
      }
    } scope{*this};
    if (indexed) {
      AddMergeIndex(type);
      scope.Added = true;
    }
    TDataCursor& right = *merge.FResultTable;
    std::vector<uint8_t> source(right.RecordSize());
    right.SetToBegin();
    while (right.GetNextRecord(source.data()) == 0) {
      if (TDataCursor::GetRecordStatus(source.data()) != 0) continue;
      result.InitRecord(row.data());
      for (size_t i = 0; i < visible; ++i) {
        const auto position = static_cast<uint16_t>(i + 1);
        const TFieldDefinition& from = *right.GetFieldDefinition(position);
        const TResultField& to = *FResultFields[i];
        uint8_t value[kValueRoom] = {};
        bool blank = true;
        right.GetField(position, source.data(), value, blank);
        if (from.DataType == TYPE_BLOB) {
          if (!blank) CopyBlob(right, source.data(), position, row.data());
          continue;
        }
        if (blank) continue;
        if (from.DataType != to.FResultDataType &&
            !ConvertExpression(from.DataType, from.DataSize, from.DataDecimals, to.FResultDataType,
                               to.FResultDataSize, to.FResultDataDecimals, value)) {
          ExecuteError(
              "Internal error: type mismatch between columns in UNION, INTERSECT, or EXCEPT "
              "operation");
        }
        // Cuts a string to the result column: with a size of 11, byte 10 becomes the terminator
        // and at most 10 characters remain.
        if (to.FResultDataType == TYPE_ZSTRING && to.FResultDataSize > 0)
          value[to.FResultDataSize - 1] = 0;
        result.PutPhysicalField(position, row.data(), value);
      }
      // Has to precede the hash, which must describe the values as they are stored.
      NormaliseRowValues(row.data());
      TMD5Digest hash;
      result.CalcRecordHash(row.data(), hash);
      TDataCursor::PutRecordHash(row.data(), hash);
      switch (type) {
        case mtUnion:
          if (!result.ExactFind(row.data(), nullptr)) AppendResultRecord(row.data(), false);
          break;
        case mtUnionAll:
          AppendResultRecord(row.data(), true);
          break;
        case mtIntersect:
        case mtIntersectAll: {
          if (!result.ExactFind(row.data(), found.data())) break;
          // From the first row of that hash to the first one still unmarked.
          while (result.GetPriorRecord(found.data()) == 0 && SameHash(found.data(), row.data())) {
          }
          bool marked = false;
          // Marks at most one left row per right row. Under INTERSECT ALL with three equal rows on
          // the left and two on the right, the first right row marks one, the second skips it and
          // marks another, and the third stays unmarked and is deleted. Under INTERSECT a marked
          // row ends the search.
          while (!marked && result.GetNextRecord(found.data()) == 0 &&
                 SameHash(found.data(), row.data())) {
            bool blank = true;
            uint8_t mark[2] = {};
            result.GetPhysicalField(FIntersectMarkNum, found.data(), mark, blank);
            if (!blank) {
              if (type == mtIntersect) break;
              continue;
            }
            result.GetCurrentRecord(found.data(), true);
            // Only whether the mark is blank is ever tested, not its value.
            StoreNative(mark, uint16_t{1});
            result.PutPhysicalField(FIntersectMarkNum, found.data(), mark);
            result.ModifyRecord(found.data(), true, false, true);
            marked = true;
          }
          break;
        }
        default:  // EXCEPT, EXCEPT ALL
          // With three equal left rows and one on the right, EXCEPT ALL keeps two. For EXCEPT the
          // unique index has already reduced them to one, so a single delete removes the value.
          if (result.ExactFind(row.data(), found.data())) {
            result.DeleteRecord(found.data(), false);
            result.UpdateRange();
          }
          break;
      }
    }
    if (IsIntersect(type)) {
      // Marks are cleared when another intersect follows, or its search would take the surviving
      // rows as already matched.
      const bool again =
          part + 1 < FMergeQueries.size() && IsIntersect(FMergeQueries[part + 1]->FMergeType);
      result.SetIndexPos(0);
      result.SetToBegin();
      // Rows are copied here and deleted after the walk, so that deleting does not disturb the
      // cursor's position.
      std::vector<std::vector<uint8_t>> unmarked;
      while (result.GetNextRecord(found.data()) == 0) {
        bool blank = true;
        uint8_t mark[2] = {};
        result.GetPhysicalField(FIntersectMarkNum, found.data(), mark, blank);
        if (blank) {
          unmarked.push_back(found);
        } else if (again) {
          result.GetCurrentRecord(found.data(), true);
          result.PutPhysicalField(FIntersectMarkNum, found.data(), nullptr);
          result.ModifyRecord(found.data(), true, false, true);
        }
      }
      DeleteResultRecords(unmarked);
    }
  }
  // TOP applies to the combined result: trimming before the last part could drop rows that a later
  // part still has to match.
  TrimTopRows();
  result.SetIndexPos(0);
}

}  // namespace norvik

// Executing a SELECT: the per-execution reset, the live result under its WHERE filters, or the
// canned result table emptied and filled by one of the executors; the shared row loop with its
// progress and abort; plain and distinct rows; TOP and the row limit; and the filling of one
// result row from the current source rows.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>

#include "engine/cursor/bulk_copy_keys.h"
#include "engine/cursor/data_cursor.h"
#include "engine/expr/exp_evaluator.h"
#include "engine/expr/exp_tree_edit.h"
#include "engine/expr/exp_verifier.h"
#include "engine/library/native_types.h"
#include "engine/library/value_conversion.h"
#include "engine/sql/data_query.h"
#include "engine/sql/index_pos_scope.h"
#include "engine/sql/query_statement.h"
#include "engine/sql/source_table.h"
#include "engine/sql/top_rows.h"
#include "engine/storage/blob_buffer.h"
#include "engine/storage/data_directory.h"
#include "engine/storage/md5.h"
#include "engine/storage/record_layout.h"

namespace norvik {

namespace {

// The most memory that the keys gathered by a bulk fill of a result take before the index is
// built from them.
constexpr size_t kBulkResultKeyBudget = size_t{64} << 20;

// A bulk fill of the result for a scope: Finish builds the index; leaving the scope otherwise
// (an error on the way) builds it too, so that the table is whole again.
class TBulkResultScope {
 public:
  TBulkResultScope(TDataQuery& Query, bool Wanted) : FQuery(Query) {
    if (Wanted) FQuery.BeginBulkResult();
  }
  ~TBulkResultScope() {
    try {
      FQuery.FinishBulkResult();
    } catch (const std::exception&) {
      // The statement fails with the first error; a canned result of a failed statement is
      // not read.
    }
  }
  void Finish() { FQuery.FinishBulkResult(); }
  TBulkResultScope(const TBulkResultScope&) = delete;
  TBulkResultScope& operator=(const TBulkResultScope&) = delete;

 private:
  TDataQuery& FQuery;
};

// Sets a cursor's flag for a scope; cleared on every exit.
class TSuppressRecordIDsScope {
 public:
  TSuppressRecordIDsScope(TDataCursor& Cursor, bool Set) : FCursor(Cursor) {
    FCursor.SetSuppressRecordIDs(Set);
  }
  ~TSuppressRecordIDsScope() { FCursor.SetSuppressRecordIDs(false); }
  TSuppressRecordIDsScope(const TSuppressRecordIDsScope&) = delete;
  TSuppressRecordIDsScope& operator=(const TSuppressRecordIDsScope&) = delete;

 private:
  TDataCursor& FCursor;
};

// Room for the largest value a result column holds (strings and bytes up to 513, BCD 34).
constexpr size_t kValueRoom = 1024;
// Row hashes that a DISTINCT query holds in memory (some 64 bytes each).
constexpr size_t kDistinctHashBudget = size_t{1} << 20;
// The room for the rows a TOP over a temporary ORDER BY index holds while it reads.
constexpr size_t kTopRowsBudget = size_t{64} << 20;
// The room for the DISTINCT executor's copies of the rows it met.
constexpr size_t kDistinctBytesBudget = size_t{32} << 20;

// Hashes stored rows and looks them up by views of a record buffer. A row's field bytes are
// few: eight at a time through a multiply and a shift, cheaper than the library's byte hash.
struct TBytesHash {
  using is_transparent = void;
  size_t operator()(std::string_view Bytes) const {
    uint64_t hash = 0x9E3779B97F4A7C15ULL ^ Bytes.size();
    const char* at = Bytes.data();
    size_t left = Bytes.size();
    const auto mix = [&hash](uint64_t word) {
      hash = (hash ^ word) * 0xBF58476D1CE4E5B9ULL;
      hash ^= hash >> 31;
    };
    for (; left >= 8; at += 8, left -= 8) {
      uint64_t word;
      std::memcpy(&word, at, 8);
      mix(word);
    }
    if (left > 0) {
      uint64_t word = 0;
      for (size_t i = 0; i < left; ++i) word |= uint64_t{static_cast<uint8_t>(at[i])} << (8 * i);
      mix(word);
    }
    return static_cast<size_t>(hash * 0x94D049BB133111EBULL);
  }
};

struct TDigestHash {
  size_t operator()(const TMD5Digest& Digest) const {
    size_t value = 0;
    std::memcpy(&value, Digest.v.data(), sizeof(value));
    return value;
  }
};

}  // namespace

bool TDataQuery::ExecuteSelect(TDataCursor*& ResultSet) {
  FAborted = false;
  if (FIdentityOnly) {
    PlanResultSetGeneration();
    FResultTable->DropAllFilters();
    FResultTable->EmptyTable();
    ExecuteIdentityQuery();
    FResultTable->ForceRefresh();
    FResultTable->SetIndexPos(0);
    FResultTable->SetToBegin();
    FRowsAffected = FResultTable->GetRecordCount();
    ResultSet = FResultTable;
    FIsOpen = true;
    return true;
  }
  if (!FQueryStatement->FConstantParameters.empty()) {
    if (FWhereExpressionTokens) VerifyWhereExpression(true);
    if (FScanExpressionTokens) VerifyScanExpression(true);
    if (FJoinedResult) VerifyJoins(true);
  }
  RefreshSourceTables();
  RefreshExtraTables();
  bool completed = true;
  if (FLiveResult) {
    PlanResultSetGeneration();
    PlaceWhereConditions();
  } else {
    PlanResultSetGeneration();
    TDataCursor& result = *FResultTable;
    FColumnCopiesNoted = false;
    result.DropAllFilters();
    ResetSubSelectValues();
    result.EmptyTable();
    FTopLastKey.clear();
    if (FDistinctResult && !FGroupedResult)
      result.SetIndexName("Distinct");
    else if (FSingleRowResult)
      result.SetIndexPos(0);
    else if (FGroupedResult)
      result.SetIndexName("GroupBy");
    else if (FSubSelectType == stSubSelect || FMergeType != mtNone)
      result.SetIndexPos(PHYSICAL_INDEX_POS);
    else
      result.SetIndexPos(0);
    PlaceWhereConditions();
    PlanScanAndJoinExecution();
    if (FSingleRowResult)
      completed = ExecuteSingleRowSelectQuery();
    else if (FGroupedResult)
      completed = ExecuteGroupedSelectQuery();
    else if (FDistinctResult)
      completed = ExecuteDistinctSelectQuery();
    else
      completed = ExecuteSelectQuery();
    if (completed) ExecuteMerge();
    result.ForceRefresh();
    result.SetIndexPos(0);
    result.SetToBegin();
  }
  FRowsAffected = FResultTable->GetRecordCount();
  ResultSet = FResultTable;
  FIsOpen = true;
  return completed;
}

namespace {

// Keeps the BLOB values of every source table's current row for the scope's life.
class TRowBlobValuesScope {
 public:
  explicit TRowBlobValuesScope(const std::vector<std::unique_ptr<TSourceTable>>& Tables)
      : FTables(Tables) {
    for (const std::unique_ptr<TSourceTable>& table : FTables) table->FRowBlobValues.Start();
  }
  ~TRowBlobValuesScope() {
    for (const std::unique_ptr<TSourceTable>& table : FTables) table->FRowBlobValues.Stop();
  }
  TRowBlobValuesScope(const TRowBlobValuesScope&) = delete;
  TRowBlobValuesScope& operator=(const TRowBlobValuesScope&) = delete;

 private:
  const std::vector<std::unique_ptr<TSourceTable>>& FTables;
};

}  // namespace

bool TDataQuery::RunRowLoop(const std::function<bool()>& PerRow, bool ReportProgress, bool Backward,
                            bool Walk) {
  TSourceTable& source = *GetMasterSourceTable();
  TDataCursor& master = *source.FDataCursor;
  const int64_t total = master.GetRecordCount();
  const uint16_t step = std::max<uint16_t>(GetProgressPercent(), 1);
  uint16_t reported = 0;
  int64_t seen = 1;
  int32_t lastRecord = -1;
  // The first row count whose percentage reaches Percent (none past 100): the loop compares
  // counts instead of dividing at every row.
  const auto rowsFor = [total](int64_t percent) -> int64_t {
    if (percent > 100) return INT64_MAX;
    return total > 0 ? (percent * total + 99) / 100 : 1;
  };
  int64_t nextReport = rowsFor(step);
  // One combination of source rows; false ends the loop. While it is worked on, each BLOB
  // column of the rows is read once.
  const auto row = [&](int32_t physical) {
    const TRowBlobValuesScope rowValues(FSourceTables);
    if (ReportProgress && physical != lastRecord) {
      lastRecord = physical;
      if (seen >= nextReport) {
        const auto percent =
            static_cast<uint16_t>(total > 0 ? std::min<int64_t>(seen * 100 / total, 100) : 100);
        AbortProgress(percent, FAborted);
        reported = percent;
        nextReport = rowsFor(int64_t{reported} + step);
      }
      ++seen;
      if (FAborted) return false;
    }
    const int probe = FHasScanExpressions ? ProbeScanIn() : -1;
    if (probe == 0 || (probe < 0 && FHasScanExpressions && !EvaluateScanExpression()) ||
        (FHasTempScanExpressions && !EvaluateTempScanExpression())) {
      FreeSourceBlobs();
      return true;
    }
    const bool more = PerRow();
    FreeSourceBlobs();
    return more;
  };
  // Rows whose BLOBs are opened through the cursor keep to the reader.
  if (Walk && !Backward && !FHasBlobFields && FSourceTables.size() == 1 &&
      source.CanWalkRecords()) {
    // As the reader's first read: a condition without fields that fails leaves no row.
    bool none = false;
    for (TExpToken* tree : {FScanExpressionTokens.get(), FTempScanExpressionTokens.get()})
      if (tree && !ContainsFields(tree) && !ConditionHolds(tree)) {
        none = true;
        break;
      }
    if (!none) source.WalkRecords(row);
  } else {
    for (bool found = Backward ? LastRecordRead() : FirstRecordRead(); found && !FAborted;
         found = Backward ? PriorRecordRead() : NextRecordRead()) {
      if (!row(master.GetPhysicalRecordNumber())) break;
    }
  }
  if (ReportProgress && !FAborted && reported != 100) {
    // A request to stop once everything is read changes nothing any more.
    bool ignored = false;
    AbortProgress(100, ignored);
  }
  return !FAborted;
}

int32_t TDataQuery::GetResultRowLimit() const {
  int32_t limit = -1;
  if (FMaxNumOfRows >= 0) limit = FMaxNumOfRows;
  if (FTopRows >= 0 && (limit < 0 || FTopRows < limit)) limit = FTopRows;
  return limit;
}

bool TDataQuery::HitMaxRows(int32_t Rows) const {
  // Reading may stop early only where the rows come in the result's own order and each row
  // read is a result row; everywhere else the result is cut once it is complete.
  const int32_t limit = GetResultRowLimit();
  return limit >= 0 && FMergeQueries.empty() && !FHavingExpressionTokens && !FGroupedResult &&
         !FDistinctResult && (FOrderByFields.empty() || FOrderByExistingIndex) && Rows >= limit;
}

void TDataQuery::AppendResultRecord(uint8_t* RecordBuffer, bool SetRecordHash) {
  FTopLastKey.clear();
  NormaliseRowValues(RecordBuffer);
  if (FBulkResultKeys) {
    FResultTable->BulkInsertRecord(RecordBuffer, SetRecordHash, *FBulkResultKeys);
    if (FBulkResultKeys->GatheredBytes() > kBulkResultKeyBudget) FinishBulkResult();
    return;
  }
  FResultTable->AppendRecord(
      RecordBuffer, false,
      {.SetRecordHash = SetRecordHash, .SkipKeyChecks = true, .SkipAutoInc = true});
  // An append without a refresh leaves the cursor's set as it was; the result is read and
  // searched at once, so its set follows the table.
  FResultTable->UpdateRange();
  if (FHasBlobFields) FResultTable->FreeAllBlobs(true);
}

bool TDataQuery::BeginBulkResult() {
  if (FBulkResultKeys || !FResultTable->CanBulkInsert()) return false;
  auto keys = std::make_unique<TBulkCopyKeys>();
  if (!keys->Prepare(*FResultTable, 0)) return false;
  FBulkResultKeys = std::move(keys);
  return true;
}

void TDataQuery::FinishBulkResult() {
  if (!FBulkResultKeys) return;
  // Whatever happens, the rows that follow are appended one by one.
  const std::unique_ptr<TBulkCopyKeys> keys = std::move(FBulkResultKeys);
  FResultTable->BulkBuildIndexes(*keys);
  FResultTable->UpdateRange();
}

void TDataQuery::DeleteResultRecords(const std::vector<std::vector<uint8_t>>& Rows) {
  TDataCursor& result = *FResultTable;
  // The primary key ends in the record ID, so it finds each row itself.
  TIndexPosScope primary(result, 0);
  std::vector<uint8_t> found(result.RecordSize());
  for (const std::vector<uint8_t>& row : Rows) {
    result.UpdateRange();
    if (!result.ExactFind(row.data(), found.data())) continue;
    result.DeleteRecord(found.data(), false);
  }
  result.UpdateRange();
}

void TDataQuery::AddTopRow(uint8_t* NewRecord, uint8_t* ScratchRecord) {
  TDataCursor& result = *FResultTable;
  TIndexPosScope primary(result, 0);
  // Rows are appended without refreshing the cursor's set: the table's own count is current.
  if (result.GetTotalRecordCount() < FTopRows) return AppendResultRecord(NewRecord, true);
  if (FTopRows <= 0) return;
  const auto orderFields =
      static_cast<int32_t>(std::min<size_t>(FOrderByFields.size(), result.KeyFieldCount() - 1));
  const auto length = static_cast<uint16_t>(result.GetKeyFieldsLength(orderFields));
  // The last row's key is kept until the table changes: most rows of a long run fall behind
  // it and cost one key build.
  if (FTopLastKey.empty()) {
    result.UpdateRange();
    result.SetToEnd();
    if (result.GetPriorRecord(ScratchRecord) != 0) return;
    FTopLastKey.resize(MAX_KEY_BUFFER_SIZE);
    result.GetKeyValues(ScratchRecord, FTopLastKey.data());
  }
  TKeyBuffer newKey;  // NOLINT: filled by GetKeyValues
  result.GetKeyValues(NewRecord, newKey.data());
  // A row that ties with the last one comes after it, as it was added later.
  if (result.CompareKeys(newKey.data(), FTopLastKey.data(), length) >= 0) return;
  result.UpdateRange();
  result.SetToEnd();
  if (result.GetPriorRecord(ScratchRecord) != 0) return;
  result.DeleteRecord(ScratchRecord, false);
  AppendResultRecord(NewRecord, true);
}

std::vector<uint16_t> TDataQuery::GetTopOrderColumns() const {
  if (FHasExpressions || FHasBlobFields) return {};
  for (const std::unique_ptr<TResultField>& column : FResultFields)
    if (column->FIsExpression || column->FIsAggregateExpression ||
        column->FCalculationType != rcNone)
      return {};
  const TIndexDefinition& primary = FResultTable->GetIndexDefinition(0);
  std::vector<uint16_t> columns;
  for (int32_t key = 0; key < primary.KeyFieldCount; ++key)
    columns.push_back(primary.KeyFields[static_cast<size_t>(key)]);
  return columns;
}

bool TDataQuery::TopRowFallsBehind(uint8_t* RecordBuffer,
                                   const std::vector<uint16_t>& OrderColumns) {
  if (FTopLastKey.empty() || FTopRows <= 0) return false;
  TDataCursor& result = *FResultTable;
  TIndexPosScope primary(result, 0);
  if (result.GetTotalRecordCount() < FTopRows) return false;
  result.InitRecord(RecordBuffer);
  PopulateResultRecord(RecordBuffer, &OrderColumns);
  const auto orderFields =
      static_cast<int32_t>(std::min<size_t>(FOrderByFields.size(), result.KeyFieldCount() - 1));
  const auto length = static_cast<uint16_t>(result.GetKeyFieldsLength(orderFields));
  TKeyBuffer key;  // NOLINT: filled by GetKeyFieldValues
  result.GetKeyFieldValues(RecordBuffer, orderFields, key.data());
  // The same test as AddTopRow's: a tie comes after the last row.
  return result.CompareKeys(key.data(), FTopLastKey.data(), length) >= 0;
}

void TDataQuery::TrimTopRows() {
  const int32_t limit = GetResultRowLimit();
  if (limit < 0) return;
  TDataCursor& result = *FResultTable;
  result.SetIndexPos(0);
  std::vector<uint8_t> record(result.RecordSize());
  while (result.GetTotalRecordCount() > limit) {
    result.UpdateRange();
    result.SetToEnd();
    if (result.GetPriorRecord(record.data()) != 0) break;
    result.DeleteRecord(record.data(), false);
  }
  result.UpdateRange();
}

bool TDataQuery::ExecuteSelectQuery() {
  if (CanReadTopFromIndexEnd()) return ExecuteTopFromIndexEnd();
  TDataCursor& result = *FResultTable;
  TSourceTable& master = *GetMasterSourceTable();
  const bool keepIds =
      IsAutoPrimaryIndex(result.GetIndexDefinition(0)) && FSourceTables.size() == 1;
  TSuppressRecordIDsScope ids(result, keepIds);
  std::optional<TIndexPosScope> order;
  if (FOrderByExistingIndex) order.emplace(*master.FDataCursor, FOrderByIndexPos);
  std::vector<uint8_t> record(result.RecordSize());
  std::vector<uint8_t> scratch(result.RecordSize());
  const bool plainAppend = FTopRows < 0 || !FMergeQueries.empty() || FOrderByExistingIndex;
  // TOP over a temporary ORDER BY index: the best rows are held in memory and reach the table
  // once reading is done.
  const int32_t limit = GetResultRowLimit();
  const bool heldTop = !plainAppend && !FOrderByFields.empty() && !keepIds && !FHasBlobFields &&
                       result.IndexPos() == 0 && limit >= 0 &&
                       static_cast<size_t>(limit) * result.RecordSize() <= kTopRowsBudget;
  if (heldTop) return ExecuteHeldTopRows(static_cast<size_t>(limit));
  const std::vector<uint16_t> orderColumns =
      plainAppend ? std::vector<uint16_t>{} : GetTopOrderColumns();
  // Rows that are only appended go in bulk; the scope builds the index on every way out.
  TBulkResultScope bulk(*this, plainAppend && FMergeQueries.empty());
  int32_t rows = 0;
  const bool completed = RunRowLoop(
      [&] {
        if (!orderColumns.empty() && TopRowFallsBehind(record.data(), orderColumns)) {
          if (HitMaxRows(rows)) return false;
          ++rows;
          return true;
        }
        result.InitRecord(record.data());
        PopulateResultRecord(record.data());
        if (HitMaxRows(rows)) return false;
        if (keepIds)
          TDataCursor::PutRecordID(record.data(),
                                   TDataCursor::GetRecordID(master.FCurRecordBuffer.data()));
        if (plainAppend)
          AppendResultRecord(record.data(), true);
        else
          AddTopRow(record.data(), scratch.data());
        ++rows;
        return true;
      },
      true, false, true);
  bulk.Finish();
  if (completed && FMergeQueries.empty()) TrimTopRows();
  return completed;
}

bool TDataQuery::ExecuteHeldTopRows(size_t Limit) {
  TDataCursor& result = *FResultTable;
  const auto orderFields =
      static_cast<int32_t>(std::min<size_t>(FOrderByFields.size(), result.KeyFieldCount() - 1));
  TTopRows held(result, Limit, static_cast<uint16_t>(result.GetKeyFieldsLength(orderFields)));
  // With every ORDER BY column a plain copy of a source field, a row is judged by storing only
  // those fields, straight from the source record, into a row kept for the purpose and building
  // only the ORDER BY part of its key; the rest of a row is filled only for the rows held.
  struct TOrderCopy {
    TSourceTable* Table;
    const TFieldDefinition* SourceField;
    const TFieldDefinition* Column;
  };
  std::vector<TOrderCopy> copies;
  const std::vector<uint16_t> orderColumns = GetTopOrderColumns();
  for (const uint16_t number : orderColumns) {
    if (number == static_cast<uint16_t>(RECORDID_FIELD_NUM)) continue;
    for (const std::unique_ptr<TResultField>& column : FResultFields) {
      if (column->FResultNum != number) continue;
      const TFieldDefinition* source =
          column->FSourceTable && column->FFieldNum > 0
              ? column->FSourceTable->FDataCursor->GetPhysicalFieldDefinition(
                    static_cast<uint16_t>(column->FFieldNum))
              : nullptr;
      const TFieldDefinition* target = result.GetPhysicalFieldDefinition(number);
      if (source && target && source->DataType == column->FResultDataType &&
          source->DataSize == column->FResultDataSize && source->DataType != TYPE_BLOB)
        copies.push_back({column->FSourceTable, source, target});
      break;
    }
  }
  const bool probeFirst = !orderColumns.empty() && copies.size() + 1 == orderColumns.size();
  // One string column ordered by its own bytes: a row at or after the worst row held is told
  // from the text in the source record, before anything of it is stored.
  const TOrderCopy* orderText = nullptr;
  if (probeFirst && copies.size() == 1 && orderFields == 1 &&
      orderColumns[0] == copies[0].Column->FieldNum && result.KeyFieldComparesAsStored(0) &&
      held.JudgesText(*copies[0].Column)) {
    orderText = &copies[0];
  }
  std::vector<uint8_t> record(result.RecordSize());
  std::vector<uint8_t> probe(result.RecordSize());
  result.InitRecord(probe.data());
  TKeyBuffer key{};
  int32_t rows = 0;
  const bool completed = RunRowLoop(
      [&] {
        if (orderText) {
          const uint8_t* field =
              orderText->Table->FCurRecordBuffer.data() + orderText->SourceField->Offset;
          if (field[0] == 1 &&
              held.TurnsAwayText(*orderText->Column, field + 1, orderText->SourceField->DataSize)) {
            if (HitMaxRows(rows)) return false;
            ++rows;
            return true;
          }
        }
        if (probeFirst) {
          // What GetPhysicalField and PutPhysicalField would store, without the field's copy.
          for (const TOrderCopy& copy : copies) {
            const uint8_t* field = copy.Table->FCurRecordBuffer.data() + copy.SourceField->Offset;
            result.InternalPutField(*copy.Column, probe.data(), field[0] == 1 ? field + 1 : nullptr,
                                    false, false);
          }
          result.GetKeyFieldValues(probe.data(), orderFields, key.data());
          if (!held.Takes(key.data())) {
            if (HitMaxRows(rows)) return false;
            ++rows;
            return true;
          }
        }
        result.InitRecord(record.data());
        PopulateResultRecord(record.data());
        if (HitMaxRows(rows)) return false;
        ++rows;
        if (!probeFirst) {
          result.GetKeyFieldValues(record.data(), orderFields, key.data());
          if (!held.Takes(key.data())) return true;
        }
        held.Add(key.data(), record.data());
        return true;
      },
      true, false, true);
  // An aborted run leaves the best rows read so far, as it leaves the rows of other results.
  for (std::vector<uint8_t>& row : held.TakeRows()) AppendResultRecord(row.data(), true);
  if (completed) TrimTopRows();
  return completed;
}

bool TDataQuery::ExecuteDistinctSelectQuery() {
  TDataCursor& result = *FResultTable;
  std::vector<uint8_t> record(result.RecordSize());
  std::vector<uint8_t> scratch(result.RecordSize());
  const bool plainAppend = FTopRows < 0 || !FMergeQueries.empty() || FOrderByExistingIndex;
  // The hashes of the rows appended, while the table keeps every row it is given: a row is
  // known without a search of the table's "Distinct" index. Past the budget of hashes the
  // index answers for those not held.
  std::unordered_set<TMD5Digest, TDigestHash> appended;
  bool allHeld = plainAppend;
  // The rows met so far, byte for byte after the header, while the table keeps every row it is
  // given: a row met before is in the table (its hash is a function of those bytes), so it
  // costs no digest.
  std::unordered_set<std::string, TBytesHash, std::equal_to<>> met;
  size_t metBytes = 0;
  const auto fieldArea = [&] {
    return std::string_view(reinterpret_cast<const char*>(record.data()) + RECORD_HEADER_SIZE,
                            record.size() - RECORD_HEADER_SIZE);
  };
  const auto meet = [&] {
    if (!plainAppend || metBytes >= kDistinctBytesBudget) return;
    metBytes += met.emplace(fieldArea()).second ? record.size() : 0;
  };
  const bool completed = RunRowLoop(
      [&] {
        result.InitRecord(record.data());
        PopulateResultRecord(record.data());
        NormaliseRowValues(record.data());
        if (plainAppend && met.contains(fieldArea())) return true;
        meet();
        TMD5Digest hash;
        result.CalcRecordHash(record.data(), hash);
        TDataCursor::PutRecordHash(record.data(), hash);
        if (plainAppend && appended.contains(hash)) return true;
        if (!allHeld && result.ExactFind(record.data(), nullptr)) return true;
        if (allHeld) {
          appended.insert(hash);
          allHeld = appended.size() < kDistinctHashBudget;
        }
        if (plainAppend)
          AppendResultRecord(record.data(), false);
        else
          AddTopRow(record.data(), scratch.data());
        return true;
      },
      true, false, true);
  if (!completed) return false;
  if (FMergeQueries.empty()) TrimTopRows();
  result.SetIndexPos(0);
  return true;
}

// --- One result row -------------------------------------------------------------------------

void TDataQuery::NoteColumnCopies() {
  FColumnCopiesNoted = true;
  FColumnCopies.assign(FResultFields.size(), TColumnCopy());
  TDataCursor& result = *FResultTable;
  // A result table with computed columns recomputes them on every write of a value.
  for (uint16_t number = 1; number <= result.GetPhysicalFieldCount(); ++number) {
    const TFieldDefinition* field = result.GetPhysicalFieldDefinition(number);
    if (!field || field->ExpressionField) return;
  }
  for (size_t i = 0; i < FResultFields.size(); ++i) {
    const TResultField& column = *FResultFields[i];
    if (column.FIsAggregateExpression || column.FIsExpression || column.FCountAll ||
        !column.FSourceTable || !column.FSourceTable->FDataCursor || column.FFieldNum < 1)
      continue;
    switch (column.FCalculationType) {
      case rcNone:
      case rcSum:
      case rcRunSum:
      case rcMin:
      case rcMax:
        break;
      default:
        continue;
    }
    const TFieldDefinition* source = column.FSourceTable->FDataCursor->GetPhysicalFieldDefinition(
        static_cast<uint16_t>(column.FFieldNum));
    const TFieldDefinition* target = result.GetPhysicalFieldDefinition(column.FResultNum);
    if (!source || !target || IsPseudoField(source->FieldNum) || IsPseudoField(target->FieldNum))
      continue;
    const uint8_t type = source->DataType;
    // Only a value stored as it is given: BOOL is normalised, a BLOB is a handle, a string is
    // trimmed (done below, as writing it does) and never case-changed in a result.
    if (type == TYPE_BLOB || type == TYPE_BOOL || type != column.FResultDataType ||
        type != target->DataType || source->DataSize != column.FResultDataSize ||
        source->DataSize != target->DataSize || source->DataSize == 0 ||
        target->CharCase != NO_CHANGE)
      continue;
    TColumnCopy& copy = FColumnCopies[i];
    copy.Table = column.FSourceTable;
    copy.SourceOffset = source->Offset;
    copy.ResultOffset = target->Offset;
    copy.Size = static_cast<uint16_t>(source->DataSize);
    copy.Text = type == TYPE_ZSTRING;
    copy.Fixed = target->SubType == SUBTYPE_FIXED;
  }
}

void TDataQuery::PopulateResultRecord(uint8_t* RecordBuffer, const std::vector<uint16_t>* Only) {
  TDataCursor& result = *FResultTable;
  if (!FColumnCopiesNoted) NoteColumnCopies();
  uint8_t value[kValueRoom];
  for (size_t position = 0; position < FResultFields.size(); ++position) {
    TResultField& column = *FResultFields[position];
    if (column.FIsAggregateExpression) continue;
    if (Only && std::find(Only->begin(), Only->end(), column.FResultNum) == Only->end()) continue;
    if (const TColumnCopy& copy = FColumnCopies[position]; copy.Size > 0) {
      // The bytes a read of the field and a write of its value would move; a null leaves the
      // column null.
      const std::vector<uint8_t>& row = copy.Table->FCurRecordBuffer;
      if (row.size() < copy.SourceOffset + size_t{1} + copy.Size) continue;
      const uint8_t* from = row.data() + copy.SourceOffset;
      if (from[0] != 1) continue;
      uint8_t* to = RecordBuffer + copy.ResultOffset;
      if (!copy.Text) {
        to[0] = 1;
        std::memcpy(to + 1, from + 1, copy.Size);
        continue;
      }
      std::memset(to + 1, 0, copy.Size);
      size_t length = strnlen(reinterpret_cast<const char*>(from + 1), copy.Size - size_t{1});
      if (!copy.Fixed)
        while (length > 0 && from[length] == ' ') --length;
      std::memcpy(to + 1, from + 1, length);
      to[0] = to[1] != 0 ? 1 : 0;
      continue;
    }
    const uint16_t number = column.FResultNum;
    if (column.FCountAll) {
      StoreNative(value, int32_t{1});
      result.PutPhysicalField(number, RecordBuffer, value);
      continue;
    }
    bool isNull = true;
    uint8_t type = 0;
    int32_t size = 0;
    uint8_t decimals = 0;
    const bool blob = column.FDataType == TYPE_BLOB || column.FResultDataType == TYPE_BLOB;
    if (!column.FIsExpression && !blob && column.FSourceTable && column.FFieldNum > 0) {
      // A column (or an aggregate's column) is read straight from its table's current row.
      TSourceTable& table = *column.FSourceTable;
      const auto field = static_cast<uint16_t>(column.FFieldNum);
      const TFieldDefinition& definition = *table.FDataCursor->GetPhysicalFieldDefinition(field);
      table.FDataCursor->GetPhysicalField(field, table.FCurRecordBuffer.data(), value, isNull);
      type = definition.DataType;
      size = definition.DataSize;
      decimals = definition.DataDecimals;
      // A copy reads the field's own bytes; a conversion, or a wider result column, may read
      // past them.
      const auto copied = std::min<size_t>(static_cast<size_t>(std::max(size, 0)), sizeof(value));
      if (type != column.FResultDataType || column.FResultDataSize != size ||
          column.FCalculationType == rcStdDev)
        std::memset(value + copied, 0, sizeof(value) - copied);
    } else {
      std::memset(value, 0, sizeof(value));
      TExpToken* token = column.FExpressionTokens.get();
      EvaluateExpressionToken(token, nullptr, this, EvaluateExpressionFieldData, FLocaleID,
                              CustomFunctions());
      isNull = token->FIsNull;
      if (column.FResultDataType == TYPE_BLOB) {
        if (!isNull) StoreBlobValue(number, RecordBuffer, *token);
        continue;
      }
      type = token->FDataType;
      size = std::min<int32_t>(token->GetDataSize(), kValueRoom);
      decimals = token->FDataDecimals;
      if (!isNull) std::memcpy(value, token->GetValue(), static_cast<size_t>(std::max(size, 0)));
    }
    if (column.FCalculationType == rcCount) {
      // A count is never null: a row without a value counts 0.
      StoreNative(value, int32_t{isNull ? 0 : 1});
      result.PutPhysicalField(number, RecordBuffer, value);
      continue;
    }
    if (isNull) continue;
    const uint8_t resultType =
        column.FCalculationType == rcStdDev ? uint8_t{TYPE_FLOAT} : column.FResultDataType;
    if (type != resultType &&
        !ConvertExpression(type, size, decimals, resultType, column.FResultDataSize,
                           column.FResultDataDecimals, value))
      continue;
    if (column.FCalculationType == rcStdDev) {
      const double number64 = LoadNative<double>(value);
      StoreNative(value, number64 * number64);
      uint8_t sum[8];
      StoreNative(sum, number64);
      result.PutPhysicalField(column.FSumNum, RecordBuffer, sum);
    }
    if (column.FResultDataType == TYPE_ZSTRING && column.FResultDataSize > 0)
      value[column.FResultDataSize - 1] = 0;
    result.PutPhysicalField(number, RecordBuffer, value);
    if (column.FCalculationType == rcAvg && column.FSumNum != 0) {
      uint8_t sum[8];
      StoreNative(sum, int64_t{LoadNative<int32_t>(value)});
      result.PutPhysicalField(column.FSumNum, RecordBuffer, sum);
    }
    if (column.FCalculationType == rcAvg || column.FCalculationType == rcStdDev) {
      uint8_t one[4];
      StoreNative(one, int32_t{1});
      result.PutPhysicalField(column.FCountNum, RecordBuffer, one);
    }
  }
}

void TDataQuery::StoreBlobValue(uint16_t ResultNum, uint8_t* RecordBuffer, TExpToken& Value) {
  TDataCursor& result = *FResultTable;
  int32_t size = 0;
  result.OpenBlob(ResultNum, RecordBuffer, BLOB_OPENREADWRITE, true, true, size);
  int32_t length = Value.GetDataSize();
  // Text is written without its closing zero.
  if (Value.FDataType == TYPE_ZSTRING || Value.FSubType == SUBTYPE_MEMO)
    length = static_cast<int32_t>(
        strnlen(reinterpret_cast<const char*>(Value.GetValue()), Value.GetDataSize()));
  if (length > 0) result.PutBlob(ResultNum, RecordBuffer, 0, Value.GetValue(), length, true);
}

void TDataQuery::EvaluateAggregateResultFields(uint8_t* RecordBuffer) {
  TDataCursor& result = *FResultTable;
  uint8_t value[kValueRoom];
  for (const std::unique_ptr<TResultField>& pointer : FResultFields) {
    TResultField& column = *pointer;
    if (!column.FIsAggregateExpression) continue;
    TExpToken* token = column.FExpressionTokens.get();
    EvaluateExpressionToken(token, RecordBuffer, this, EvaluateResultFieldData, FLocaleID,
                            CustomFunctions());
    if (token->FIsNull) {
      result.PutPhysicalField(column.FResultNum, RecordBuffer, nullptr);
      continue;
    }
    std::memset(value, 0, sizeof(value));
    const int32_t size = std::min<int32_t>(token->GetDataSize(), kValueRoom);
    std::memcpy(value, token->GetValue(), static_cast<size_t>(std::max(size, 0)));
    if (token->FDataType != column.FResultDataType &&
        !ConvertExpression(token->FDataType, size, token->FDataDecimals, column.FResultDataType,
                           column.FResultDataSize, column.FResultDataDecimals, value)) {
      result.PutPhysicalField(column.FResultNum, RecordBuffer, nullptr);
      continue;
    }
    if (column.FResultDataType == TYPE_ZSTRING && column.FResultDataSize > 0)
      value[column.FResultDataSize - 1] = 0;
    result.PutPhysicalField(column.FResultNum, RecordBuffer, value);
  }
}

void TDataQuery::FreeSourceBlobs() {
  if (!FHasBlobFields) return;
  for (const std::unique_ptr<TSourceTable>& table : FSourceTables) {
    // A BLOB opened from the current row leaves its handle in the row: the row gets its block
    // numbers back before the buffers go.
    if (!table->FCurRecordBuffer.empty())
      table->FDataCursor->UpdateBlobBlocks(table->FCurRecordBuffer.data(), false, true);
    table->FDataCursor->FreeAllBlobs(false);
  }
}

}  // namespace norvik

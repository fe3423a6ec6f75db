// Executing INSERT: one row from VALUES, appended outside any implicit transaction; or the
// rows of the SELECT's result, each appended in the implicit transaction committed every N
// rows. A SELECT over the target table itself has a canned result, so the rows inserted are
// never read again.
#include <algorithm>
#include <cstring>

#include "engine/cursor/data_cursor.h"
#include "engine/library/engine_errors.h"
#include "engine/library/native_types.h"
#include "engine/sql/data_query.h"
#include "engine/sql/dml_progress.h"
#include "engine/sql/dml_transaction.h"
#include "engine/storage/blob_buffer.h"

namespace norvik {

namespace {

// The visible columns of a result row, in order, as values to store.
std::vector<TDmlValue> ReadResultRow(TDataCursor& Result, uint8_t* RecordBuffer) {
  std::vector<TDmlValue> values;
  for (uint16_t position = 1; position <= Result.FFieldCount; ++position) {
    const TFieldDefinition& field = *Result.GetFieldDefinition(position);
    if (field.Hidden) continue;
    TDmlValue value;
    value.DataType = field.DataType;
    value.SubType = field.SubType;
    value.DataDecimals = field.DataDecimals;
    if (field.DataType == TYPE_BLOB) {
      bool blank = true;
      Result.GetField(position, RecordBuffer, nullptr, blank);
      value.IsNull = blank;
      if (!blank) {
        int32_t size = 0;
        Result.OpenBlob(position, RecordBuffer, BLOB_OPENREADONLY, false, false, size);
        value.Bytes.assign(static_cast<size_t>(std::max(size, 0)), 0);
        int32_t actual = 0;
        if (size > 0)
          Result.GetBlob(position, RecordBuffer, 0, value.Bytes.data(), size, actual, false);
        Result.FreeBlob(position, RecordBuffer, false, false);
        value.Bytes.resize(static_cast<size_t>(std::max(actual, 0)));
        // Text is handed on as a value closed by a zero.
        if (field.SubType == SUBTYPE_MEMO) value.Bytes.push_back(0);
      }
    } else {
      std::vector<uint8_t> buffer(static_cast<size_t>(std::max<int32_t>(field.DataSize, 16)) + 1,
                                  0);
      bool blank = true;
      Result.GetField(position, RecordBuffer, buffer.data(), blank);
      value.IsNull = blank;
      if (!blank) value.Bytes.assign(buffer.begin(), buffer.begin() + field.DataSize);
    }
    values.push_back(std::move(value));
  }
  return values;
}

}  // namespace

bool TDataQuery::ExecuteInsertQuery() {
  TDataCursor& cursor = *FTargetTable->FDataCursor;
  std::vector<uint8_t> record(cursor.FRecordSize);
  cursor.InitRecord(record.data());
  const std::vector<TDmlValue> values = EvaluateUpdateValues();
  try {
    WriteUpdateValues(cursor, record.data(), values, false);
    cursor.AppendRecord(record.data(), true);
  } catch (...) {
    if (FHasBlobFields) cursor.FreeAllBlobs(true);
    throw;
  }
  if (FHasBlobFields) cursor.FreeAllBlobs(true);
  FRowsAffected = 1;
  return true;
}

bool TDataQuery::ExecuteSubSelectInsertQuery() {
  TDataQuery* select = nullptr;
  for (const std::unique_ptr<TDataQuery>& query : FSubQueries)
    if (query->FSubSelectType == stInsertSelect) select = query.get();
  if (!select || !select->FResultTable) return true;
  TDataCursor& result = *select->FResultTable;
  TSourceTable& target = *FTargetTable;
  TDataCursor& cursor = *target.FDataCursor;
  TDmlTransaction transaction(*target.FDataDirectory, cursor, target.FTableName, FCommitIntervalSet,
                              FCommitInterval, FCommitFlush);
  std::vector<uint8_t> source(result.FRecordSize);
  std::vector<uint8_t> record(cursor.FRecordSize);
  TDmlProgress progress(*this, result.GetRecordCount());
  result.SetToBegin();
  while (result.GetNextRecord(source.data()) == 0) {
    if (!progress.NextRow()) {
      FAborted = true;
      transaction.Abandon();
      return true;
    }
    try {
      const std::vector<TDmlValue> values = ReadResultRow(result, source.data());
      cursor.InitRecord(record.data());
      WriteUpdateValues(cursor, record.data(), values, false);
      cursor.AppendRecord(record.data(), true);
    } catch (ENORVIKEngineError& e) {
      if (FHasBlobFields) cursor.FreeAllBlobs(true);
      e.AddNote(transaction.FailureNote());
      throw;
    }
    if (FHasBlobFields) cursor.FreeAllBlobs(true);
    FRowsAffected = transaction.RowWritten();
  }
  transaction.Finish();
  FRowsAffected = transaction.RowsWritten();
  progress.Finish();
  return true;
}

}  // namespace norvik

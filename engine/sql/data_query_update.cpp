// Executing UPDATE and DELETE, in two steps. First the WHERE clause and the joins select the target
// rows, each taken once however many joined rows select it (UPDATE computes its values there, over
// the first combination that selected the row). Then the rows are written in the order of the file,
// each found again by its physical record number and refused when another writer changed it in
// between; progress is reported, and an abort honoured, in this step. Both steps run in the
// implicit transaction, whose lock keeps other writers out, so that reading needs no table read
// lock. Reading everything before writing anything means that the statement never sees its own
// changes: a row whose key it changes is not met again, and self-joins and sub-selects over the
// target read the table as it was.
#include <algorithm>
#include <exception>
#include <numeric>

#include "engine/cursor/data_cursor.h"
#include "engine/library/data_bitmap.h"
#include "engine/library/engine_errors.h"
#include "engine/library/native_types.h"
#include "engine/library/stored_bytes.h"
#include "engine/sql/data_query.h"
#include "engine/sql/dml_progress.h"
#include "engine/sql/dml_transaction.h"
#include "engine/sql/query_statement.h"

namespace norvik {

namespace {

// Switches off change detection on the source cursors that read the target table while the
// statement writes it; back on at every exit.
class TChangeDetectionScope {
 public:
  explicit TChangeDetectionScope(TDataQuery& Query) : FQuery(Query) {
    FQuery.SetCursorChangeDetection(true);
  }
  ~TChangeDetectionScope() { FQuery.SetCursorChangeDetection(false); }
  TChangeDetectionScope(const TChangeDetectionScope&) = delete;
  TChangeDetectionScope& operator=(const TChangeDetectionScope&) = delete;

 private:
  TDataQuery& FQuery;
};

// Reads a cursor in physical order for a scope, its previous index restored at every exit.
class TPhysicalOrderScope {
 public:
  explicit TPhysicalOrderScope(TDataCursor& Cursor)
      : FCursor(Cursor), FPrevious(Cursor.IndexPos()) {
    FCursor.SetIndexPos(PHYSICAL_INDEX_POS);
  }
  ~TPhysicalOrderScope() {
    try {
      FCursor.SetIndexPos(FPrevious);
    } catch (const std::exception&) {
      // The next execution sets the order it needs again.
    }
  }
  TPhysicalOrderScope(const TPhysicalOrderScope&) = delete;
  TPhysicalOrderScope& operator=(const TPhysicalOrderScope&) = delete;

 private:
  TDataCursor& FCursor;
  uint8_t FPrevious;
};

// The records that the first step reads are copied, so that the second finds them without a
// read; the copies go at every exit.
class TRecordCopiesScope {
 public:
  explicit TRecordCopiesScope(TDataCursor& Cursor) : FCursor(Cursor) {
    FCursor.StartRecordCopies();
  }
  ~TRecordCopiesScope() { FCursor.DropRecordCopies(); }
  TRecordCopiesScope(const TRecordCopiesScope&) = delete;
  TRecordCopiesScope& operator=(const TRecordCopiesScope&) = delete;
  // The rows are chosen: no further copies.
  void Stop() { FCursor.StopRecordCopies(); }

 private:
  TDataCursor& FCursor;
};

// Moves the cursor (physical order, no filters) onto a record; false when it is gone.
bool GoToRecord(TDataCursor& Cursor, int32_t RecordNumber) {
  uint8_t bookmark[4];
  PutInt32(bookmark, RecordNumber);
  return Cursor.SetToBookmark(bookmark, false, false);
}

// Reads the current record into RecordBuffer, for an edit with ForEdit. A record that another
// writer changed since the statement read it (its hash differs) is refused, not written on the
// strength of its old contents.
void ReadUnchangedRecord(TDataCursor& Cursor, uint8_t* RecordBuffer, const TMD5Digest& Hash,
                         bool ForEdit) {
  // An edit begins by comparing the stored record with the caller's copy, of which it reads
  // the hash alone: the hash read at first stands for the copy.
  if (ForEdit) TDataCursor::PutRecordHash(RecordBuffer, Hash);
  Cursor.GetCurrentRecord(RecordBuffer, ForEdit);
  if (TDataCursor::GetRecordHash(RecordBuffer) == Hash) return;
  if (ForEdit) Cursor.CancelRecord();
  Cursor.RaiseCursorError(NORVIK_KEYORRECDELETED);
}

}  // namespace

void TDataQuery::CollectTargetRows(std::vector<int32_t>& Rows, std::vector<TMD5Digest>& Hashes,
                                   std::vector<TDmlValue>* Values) {
  PlaceWhereConditions();
  PlanScanAndJoinExecution();
  TSourceTable& target = *FTargetTable;
  TDataCursor& cursor = *target.FDataCursor;
  std::vector<bool> taken;
  // Progress is reported while the rows are written.
  RunRowLoop(
      [&] {
        // A null row under an outer join is no row of the target.
        if (TDataCursor::GetRecordID(target.FCurRecordBuffer.data()) == 0) return true;
        const int32_t number = cursor.GetPhysicalRecordNumber();
        if (number <= 0) return true;
        const auto index = static_cast<size_t>(number);
        if (taken.size() <= index) taken.resize(std::max(index + 1, taken.size() * 2));
        if (taken[index]) return true;
        taken[index] = true;
        Rows.push_back(number);
        Hashes.push_back(TDataCursor::GetRecordHash(target.FCurRecordBuffer.data()));
        if (Values) EvaluateUpdateValues(*Values);
        return true;
      },
      false);
}

template <typename TWriteRow>
bool TDataQuery::WriteTargetRows(TDmlTransaction& Transaction, const std::vector<int32_t>& Rows,
                                 bool FreeBlobs, const TWriteRow& WriteRow) {
  TSourceTable& target = *FTargetTable;
  TDataCursor& cursor = *target.FDataCursor;
  ResetAllSourceFilters();
  TChangeDetectionScope detection(*this);
  TPhysicalOrderScope physical(cursor);
  std::vector<uint8_t> record(cursor.RecordSize());
  // The rows are written in the order of the file: neighbouring records come in one read,
  // and the record locks, kept to the end of the transaction, go in the order they are
  // filed in.
  std::vector<size_t> order(Rows.size());
  std::iota(order.begin(), order.end(), size_t{0});
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return Rows[a] < Rows[b]; });
  TDataBitmap selected;
  if (!Rows.empty()) selected.SetBitCount(Rows[order.back()]);
  for (const int32_t number : Rows) selected.SetBit(number);
  TDataCursor::TWalkReadAhead readAhead(cursor, selected);
  Transaction.LockTableForRows(static_cast<int64_t>(Rows.size()));
  TDmlProgress progress(*this, static_cast<int64_t>(Rows.size()));
  for (const size_t i : order) {
    if (!progress.NextRow()) {
      FAborted = true;
      Transaction.Abandon();
      return true;
    }
    readAhead.At(Rows[i]);
    if (!GoToRecord(cursor, Rows[i])) continue;
    try {
      WriteRow(cursor, record.data(), i);
    } catch (ENORVIKEngineError& e) {
      if (FreeBlobs) cursor.FreeAllBlobs(true);
      FRowsAffected = Transaction.TakeBack(e);
      throw;
    }
    if (FreeBlobs) cursor.FreeAllBlobs(true);
    FRowsAffected = Transaction.RowWritten();
  }
  Transaction.Finish();
  FRowsAffected = Transaction.RowsWritten();
  progress.Finish();
  return true;
}

TDmlTransaction TDataQuery::StartDmlTransaction() {
  TSourceTable& target = *FTargetTable;
  return TDmlTransaction(*target.FDataDirectory, *target.FDataCursor, target.FTableName,
                         FCommitIntervalSet, FCommitInterval, FCommitFlush);
}

bool TDataQuery::ExecuteUpdateQuery() {
  TDmlTransaction transaction = StartDmlTransaction();
  std::vector<int32_t> rows;
  std::vector<TMD5Digest> hashes;
  // The values of every row, one row's after the other's.
  std::vector<TDmlValue> values;
  TRecordCopiesScope copies(*FTargetTable->FDataCursor);
  CollectTargetRows(rows, hashes, &values);
  copies.Stop();
  const size_t perRow = FUpdateValues.size();
  TStatementUndo* undo = transaction.Undo();
  // The BLOB columns that the statement writes: their contents are kept for its undo.
  std::vector<uint16_t> blobs;
  for (const std::unique_ptr<TUpdateField>& field : FUpdateFields)
    if (field->FDataType == TYPE_BLOB) blobs.push_back(field->FFieldNum);
  return WriteTargetRows(
      transaction, rows, FHasBlobFields, [&](TDataCursor& cursor, uint8_t* record, size_t i) {
        ReadUnchangedRecord(cursor, record, hashes[i], true);
        try {
          if (undo) undo->KeepImage(record, blobs);
          WriteUpdateValues(cursor, record, values.data() + i * perRow, perRow, true);
          cursor.ModifyRecord(record, true, false);
        } catch (...) {
          cursor.CancelRecord();
          throw;
        }
        if (undo) undo->KeptUpdated();
      });
}

bool TDataQuery::ExecuteDeleteQuery() {
  TDmlTransaction transaction = StartDmlTransaction();
  std::vector<int32_t> rows;
  std::vector<TMD5Digest> hashes;
  TRecordCopiesScope copies(*FTargetTable->FDataCursor);
  CollectTargetRows(rows, hashes, nullptr);
  copies.Stop();
  TStatementUndo* undo = transaction.Undo();
  std::vector<uint16_t> blobs;
  if (undo) {
    TDataCursor& target = *FTargetTable->FDataCursor;
    for (uint16_t position = 1; position <= target.GetPhysicalFieldCount(); ++position) {
      const TFieldDefinition& field = *target.GetPhysicalFieldDefinitionByPos(position);
      if (field.DataType == TYPE_BLOB) blobs.push_back(field.FieldNum);
    }
  }
  return WriteTargetRows(transaction, rows, false,
                         [&](TDataCursor& cursor, uint8_t* record, size_t i) {
                           ReadUnchangedRecord(cursor, record, hashes[i], false);
                           if (undo) undo->KeepImage(record, blobs);
                           cursor.DeleteRecord(record, false);
                           if (undo) undo->KeptDeleted();
                         });
}

}  // namespace norvik

// Executing INSERT: one row from VALUES, appended outside any implicit transaction; or the
// rows of the SELECT's result, each appended in the implicit transaction committed every N
// rows. A SELECT over the target table itself has a canned result, so the rows inserted are
// never read again.
#include <algorithm>
#include <cstring>
#include <exception>
#include <optional>

#include "engine/cursor/data_cursor.h"
#include "engine/library/engine_errors.h"
#include "engine/library/native_types.h"
#include "engine/sql/data_query.h"
#include "engine/sql/dml_progress.h"
#include "engine/sql/dml_transaction.h"
#include "engine/sql/index_pos_scope.h"
#include "engine/storage/blob_buffer.h"
#include "engine/storage/md5_lanes.h"
#include "engine/storage/record_layout.h"

namespace norvik {

namespace {

// The widest value that a column takes from its result field unconverted (as WriteUpdateValue
// would store it).
constexpr int32_t MAX_DIRECT_VALUE_BYTES = 513;

// The rows built, hashed and appended together when the target allows (a few hash lanes'
// worth).
constexpr size_t BUILT_RUN_ROWS = 4 * MD5_LANES;

// Reads the visible columns of a result row, in order, into Values as values to store; the
// values (and their bytes) are reused from row to row.
void ReadResultRow(TDataCursor& Result, uint8_t* RecordBuffer, std::vector<TDmlValue>& Values,
                   std::vector<uint8_t>& Scratch) {
  size_t count = 0;
  for (uint16_t position = 1; position <= Result.FieldCount(); ++position) {
    const TFieldDefinition& field = *Result.GetFieldDefinition(position);
    if (field.Hidden) continue;
    if (Values.size() <= count) Values.emplace_back();
    TDmlValue& value = Values[count++];
    value.DataType = field.DataType;
    value.SubType = field.SubType;
    value.DataDecimals = field.DataDecimals;
    value.Bytes.clear();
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
      Scratch.assign(static_cast<size_t>(std::max<int32_t>(field.DataSize, 16)) + 1, 0);
      bool blank = true;
      Result.GetField(position, RecordBuffer, Scratch.data(), blank);
      value.IsNull = blank;
      if (!blank) value.Bytes.assign(Scratch.begin(), Scratch.begin() + field.DataSize);
    }
  }
  Values.resize(count);
}

// A target column whose value goes in as the result field holds it: the field of each.
struct TDirectColumn {
  const TFieldDefinition* Source;
  const TFieldDefinition* Target;
  // A value of fixed size that goes in as its bytes stand (no text to trim or case to change,
  // no truth value to make 0 or 1): copied without the field's write.
  bool Plain;
};

// Per target column, the result field whose stored bytes its value is when that value goes in
// unconverted: same type and size, not a BLOB, not a pseudo-field. Empty when any column needs
// the general path (a conversion), which then serves every column.
std::vector<TDirectColumn> NoteDirectColumns(
    TDataCursor& Result, TDataCursor& Target,
    const std::vector<std::unique_ptr<TUpdateField>>& Columns) {
  std::vector<TDirectColumn> direct;
  for (uint16_t position = 1; position <= Result.FieldCount() && direct.size() < Columns.size();
       ++position) {
    const TFieldDefinition& source = *Result.GetFieldDefinition(position);
    if (source.Hidden) continue;
    const TUpdateField& column = *Columns[direct.size()];
    const TFieldDefinition* target = Target.GetFieldDefinition(column.FFieldNum);
    if (!target || IsPseudoField(source.FieldNum) || source.DataType == TYPE_BLOB ||
        source.DataType != column.FDataType || target->DataType != column.FDataType ||
        source.DataSize != target->DataSize || source.DataSize > MAX_DIRECT_VALUE_BYTES)
      return {};
    const bool plain = target->DataType != TYPE_ZSTRING && target->DataType != TYPE_BOOL &&
                       !target->ExpressionField && !IsPseudoField(target->FieldNum);
    direct.push_back({&source, target, plain});
  }
  if (direct.size() != Columns.size()) return {};
  return direct;
}

// Record buffers of a run, each of one size, and their addresses side by side.
struct TRunBuffers {
  TRunBuffers(size_t Count, size_t Size) : Bytes(Count, std::vector<uint8_t>(Size)) {
    for (std::vector<uint8_t>& buffer : Bytes) Records.push_back(buffer.data());
  }
  std::vector<std::vector<uint8_t>> Bytes;
  std::vector<uint8_t*> Records;
};

// Brings the target cursor's record set up to date once the rows are appended (they are
// appended without keeping it current row by row), whatever way the statement ends.
class TTargetRefreshScope {
 public:
  explicit TTargetRefreshScope(TDataCursor& Cursor) : FCursor(Cursor) {}
  ~TTargetRefreshScope() {
    try {
      FCursor.ForceRefresh();
    } catch (const std::exception&) {
      // The next use of the cursor finds its set again; the statement's outcome stands.
    }
  }
  TTargetRefreshScope(const TTargetRefreshScope&) = delete;
  TTargetRefreshScope& operator=(const TTargetRefreshScope&) = delete;

 private:
  TDataCursor& FCursor;
};

// Lets the target's inserts hold back their keys of the automatic primary index, to be added
// a run at a time (TDataCursor::HoldPrimaryKeys), and never leaves the cursor holding: what is
// held goes in at the latest when the scope ends, whatever way the statement ends, before the
// transaction's rollback or commit.
class TPrimaryKeyHoldScope {
 public:
  TPrimaryKeyHoldScope(TDataCursor& Cursor, bool Hold) : FCursor(Cursor), FHolding(Hold) {
    if (FHolding) FCursor.HoldPrimaryKeys(true);
  }
  ~TPrimaryKeyHoldScope() {
    if (!FHolding) return;
    try {
      FCursor.HoldPrimaryKeys(false);
    } catch (const std::exception&) {
      // The error that ends the statement is the one the caller sees.
    }
  }
  TPrimaryKeyHoldScope(const TPrimaryKeyHoldScope&) = delete;
  TPrimaryKeyHoldScope& operator=(const TPrimaryKeyHoldScope&) = delete;

  // The keys held so far go in.
  void AddKeys() {
    if (FHolding) FCursor.AddHeldPrimaryKeys();
  }

 private:
  TDataCursor& FCursor;
  bool FHolding;
};

}  // namespace

bool TDataQuery::ExecuteInsertQuery() {
  TDataCursor& cursor = *FTargetTable->FDataCursor;
  std::vector<uint8_t> record(cursor.RecordSize());
  cursor.InitRecord(record.data());
  std::vector<TDmlValue> values;
  EvaluateUpdateValues(values);
  try {
    WriteUpdateValues(cursor, record.data(), values.data(), values.size(), false);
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
  TDataCursor& cursor = *FTargetTable->FDataCursor;
  // Nothing reads the target while the statement appends to it: its set is brought up to date
  // once, after the transaction ended.
  TTargetRefreshScope refresh(cursor);
  // Each append builds the key of every index, switching the cursor from its order to each
  // index and back: on the primary index for the statement, one switch per row is saved.
  std::optional<TIndexPosScope> primary;
  if (!cursor.GetIsRemote() && cursor.IndexPos() != 0) primary.emplace(cursor, 0);
  TDmlTransaction transaction = StartDmlTransaction();
  std::vector<TDmlValue> values;
  std::vector<uint8_t> scratch;
  // A value that goes in as the result holds it is put into the record straight from the
  // result's row, as a read of the field and a write of its value would put it.
  const std::vector<TDirectColumn> direct = FHasBlobFields
                                                ? std::vector<TDirectColumn>{}
                                                : NoteDirectColumns(result, cursor, FUpdateFields);
  // Records whose hash is that of their bytes alone are built a run at a time and hashed side
  // by side before they are appended; any other target takes its rows one by one.
  const bool hashAhead = !direct.empty() && cursor.CanHashNewRecordsAhead();
  const size_t run = hashAhead ? BUILT_RUN_ROWS : 1;
  TRunBuffers built(run, cursor.RecordSize());
  // The result's rows of a run, read together.
  TRunBuffers read(run, result.RecordSize());
  const auto buildRecord = [&](uint8_t* source, uint8_t* record) {
    cursor.InitRecord(record);
    if (direct.empty()) {
      ReadResultRow(result, source, values, scratch);
      WriteUpdateValues(cursor, record, values.data(), values.size(), false);
      return;
    }
    bool plainPut = false;
    for (const TDirectColumn& column : direct) {
      const uint8_t* from = source + column.Source->Offset;
      const bool hasValue = from[0] == 1;
      if (!column.Plain) {
        cursor.InternalPutField(*column.Target, record, hasValue ? from + 1 : nullptr, false,
                                false);
        continue;
      }
      // As the field's write puts it: a null value's bytes are zeros.
      uint8_t* to = record + column.Target->Offset;
      const auto size = static_cast<size_t>(column.Target->DataSize);
      to[0] = hasValue ? 1 : 0;
      if (hasValue) {
        std::memcpy(to + 1, from + 1, size);
      } else {
        std::memset(to + 1, 0, size);
      }
      plainPut = true;
    }
    if (plainPut && cursor.HasExpressionFields()) cursor.CalculateExpressionFields(record);
  };
  // A run's keys of the automatic primary index go in together, behind the others.
  TPrimaryKeyHoldScope held(cursor, run > 1 && cursor.CanHoldPrimaryKeys());
  TStatementUndo* undo = transaction.Undo();
  const auto failed = [&](ENORVIKEngineError& e) {
    if (FHasBlobFields) cursor.FreeAllBlobs(true);
    // The keys held back go in before the rows written are taken back.
    held.AddKeys();
    FRowsAffected = transaction.TakeBack(e);
  };
  TDmlProgress progress(*this, result.GetRecordCount());
  const auto abort = [&] {
    held.AddKeys();
    FAborted = true;
    transaction.Abandon();
  };
  transaction.LockTableForRows(result.GetRecordCount());
  // Under the transaction's table lock, the records built go in as one run.
  const bool appendRuns = hashAhead && cursor.CanAppendRecordRuns();
  const auto appendRows = [&](uint8_t* const* rows, size_t count, size_t& done) {
    if (appendRuns) return cursor.AppendRecordRun(rows, count, done);
    for (done = 0; done < count; ++done) {
      cursor.AppendRecord(rows[done], false, {.SetRecordHash = !hashAhead});
      if (FHasBlobFields) cursor.FreeAllBlobs(true);
    }
  };
  // Each record written carries its physical number for the undo, also when a later one fails.
  const auto writeRows = [&](uint8_t* const* rows, size_t count, size_t& done) {
    done = 0;
    try {
      appendRows(rows, count, done);
    } catch (...) {
      if (undo)
        for (size_t k = 0; k < done; ++k) undo->NoteInserted(rows[k]);
      throw;
    }
    if (undo)
      for (size_t k = 0; k < done; ++k) undo->NoteInserted(rows[k]);
  };
  result.SetToBegin();
  for (bool more = true; more;) {
    // The rows of the run are built first; a row that cannot be built ends the run, and is
    // reported once the rows before it are written.
    const auto rows =
        static_cast<size_t>(result.GetNextRecords(read.Records.data(), static_cast<int32_t>(run)));
    if (rows < run) more = false;
    size_t filled = 0;
    std::exception_ptr buildFailure;
    for (; filled < rows; ++filled) {
      try {
        buildRecord(read.Records[filled], built.Records[filled]);
      } catch (ENORVIKEngineError&) {
        buildFailure = std::current_exception();
        more = false;
        break;
      }
    }
    if (hashAhead && filled > 0) cursor.HashNewRecords(built.Records.data(), filled);
    for (size_t next = 0; next < filled;) {
      // Progress counts the rows as they are written (an abort keeps what the commits before
      // it wrote, whatever rows of the run were built), up to the next commit.
      const auto untilCommit = static_cast<size_t>(transaction.RowsBeforeCommit());
      const size_t limit = std::min(filled - next, untilCommit);
      size_t allowed = 0;
      while (allowed < limit && progress.NextRow()) ++allowed;
      const bool stop = allowed < limit;
      size_t done = 0;
      try {
        writeRows(built.Records.data() + next, allowed, done);
      } catch (ENORVIKEngineError& e) {
        FRowsAffected = transaction.RunWritten(static_cast<int32_t>(done));
        failed(e);
        throw;
      }
      next += allowed;
      // A commit takes the rows with their keys.
      if (allowed == untilCommit) held.AddKeys();
      FRowsAffected = transaction.RunWritten(static_cast<int32_t>(allowed));
      if (stop) {
        abort();
        return true;
      }
    }
    held.AddKeys();
    if (buildFailure) {
      if (!progress.NextRow()) {
        abort();
        return true;
      }
      try {
        std::rethrow_exception(buildFailure);
      } catch (ENORVIKEngineError& e) {
        failed(e);
        throw;
      }
    }
  }
  transaction.Finish();
  FRowsAffected = transaction.RowsWritten();
  progress.Finish();
  return true;
}

}  // namespace norvik

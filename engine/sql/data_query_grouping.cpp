// Grouped rows and aggregates: folding source rows into their group's result row on the
// "GroupBy" index, finishing averages and standard deviations, running sums across groups,
// HAVING, the single aggregate row of an ungrouped aggregate query (with its index and
// record-count shortcuts), and the identity row.
//
// Aggregates follow SQL: COUNT(column) counts the rows whose value is not null (0 when there
// is none, a one-row group included), COUNT(*) counts rows, and SUM, AVG, MIN and MAX over no
// values are null.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "engine/cursor/data_cursor.h"
#include "engine/library/engine_errors.h"
#include "engine/library/native_types.h"
#include "engine/sql/aggregate_values.h"
#include "engine/sql/data_query.h"
#include "engine/sql/group_rows.h"
#include "engine/sql/query_statement.h"
#include "engine/storage/blob_buffer.h"
#include "engine/storage/data_session.h"

namespace norvik {

namespace {

constexpr size_t kValueRoom = 1024;

struct TValue {
  uint8_t Bytes[kValueRoom] = {};
  bool Null = true;
};

TValue Read(TDataCursor& Cursor, uint16_t Number, const uint8_t* Record) {
  TValue value;
  Cursor.GetPhysicalField(Number, Record, value.Bytes, value.Null);
  return value;
}

void Write(TDataCursor& Cursor, uint16_t Number, uint8_t* Record, const TValue& Value) {
  Cursor.PutPhysicalField(Number, Record, Value.Null ? nullptr : Value.Bytes);
}

int32_t ReadCount(TDataCursor& Cursor, uint16_t Number, const uint8_t* Record) {
  const TValue value = Read(Cursor, Number, Record);
  return value.Null ? 0 : LoadNative<int32_t>(value.Bytes);
}

void WriteCount(TDataCursor& Cursor, uint16_t Number, uint8_t* Record, int32_t Count) {
  uint8_t bytes[4];
  StoreNative(bytes, Count);
  Cursor.PutPhysicalField(Number, Record, bytes);
}

// A sum (SUM, AVG, RUNSUM) past its type's range is refused, never clamped.
[[noreturn]] void RaiseSumOverflow() {
  RaiseError(NORVIK_SQLEXEC, {.Message = "Integer overflow in a sum (SUM, AVG or RUNSUM)"});
}

// Adds a new value to a group's value; a null group value counts as zero, a null new value
// adds nothing.
void AddInto(TDataCursor& Cursor, uint16_t Number, uint8_t Type, uint8_t Decimals,
             const uint8_t* NewRecord, uint8_t* GroupRecord) {
  const TValue added = Read(Cursor, Number, NewRecord);
  if (added.Null) return;
  TValue sum = Read(Cursor, Number, GroupRecord);
  if (sum.Null) {
    Write(Cursor, Number, GroupRecord, added);
    return;
  }
  if (!AddNativeValue(Type, Decimals, sum.Bytes, added.Bytes)) RaiseSumOverflow();
  Write(Cursor, Number, GroupRecord, sum);
}

// One column of a result row, read and written in the row's bytes.
class TRowColumn {
 public:
  explicit TRowColumn(const TFieldDefinition& Field) : FField(Field) {}
  bool Null(const uint8_t* Record) const { return Record[FField.Offset] != 1; }
  const uint8_t* Bytes(const uint8_t* Record) const { return Record + FField.Offset + 1; }
  uint8_t* Bytes(uint8_t* Record) const { return Record + FField.Offset + 1; }
  // To's column takes From's, value and null alike.
  void Copy(const uint8_t* From, uint8_t* To) const {
    std::memcpy(To + FField.Offset, From + FField.Offset, size_t{FField.DataSize} + 1);
  }
  // A count column's value; null counts 0.
  int32_t Count(const uint8_t* Record) const {
    return Null(Record) ? 0 : LoadNative<int32_t>(Bytes(Record));
  }
  void AddCount(uint8_t* Record, int32_t Added) const {
    StoreNative(Bytes(Record), Count(Record) + Added);
    Record[FField.Offset] = 1;
  }
  // The group's value += the new row's; a null group value counts as zero, a null new value
  // adds nothing.
  void AddInto(uint8_t Type, uint8_t Decimals, const uint8_t* NewRecord,
               uint8_t* GroupRecord) const {
    if (Null(NewRecord)) return;
    if (Null(GroupRecord)) return Copy(NewRecord, GroupRecord);
    if (!AddNativeValue(Type, Decimals, Bytes(GroupRecord), Bytes(NewRecord))) RaiseSumOverflow();
  }

 private:
  const TFieldDefinition& FField;
};

}  // namespace

void TDataQuery::NoteResultFieldDefinitions() {
  TDataCursor& result = *FResultTable;
  FResultFieldDefinitions.assign(result.FieldCount() + size_t{1}, nullptr);
  for (uint16_t number = 1; number <= result.FieldCount(); ++number)
    FResultFieldDefinitions[number] = result.GetPhysicalFieldDefinition(number);
}

void TDataQuery::GroupRecords(uint8_t* NewRecord, uint8_t* GroupRecord) {
  // The rows' bytes are read and written in place: a column is its has-value byte followed
  // by its value, both rows built by PutPhysicalField, so that copying a column's bytes is
  // writing its value.
  const auto column = [&](uint16_t Number) { return TRowColumn(*FResultFieldDefinitions[Number]); };
  for (const std::unique_ptr<TResultField>& pointer : FResultFields) {
    const TResultField& field = *pointer;
    const TRowColumn value = column(field.FResultNum);
    switch (field.FCalculationType) {
      case rcSum:
      case rcRunSum:
        value.AddInto(field.FResultDataType, field.FResultDataDecimals, NewRecord, GroupRecord);
        break;
      case rcAvg: {
        const bool hasValue = !value.Null(NewRecord);
        if (field.FSumNum != 0) {
          // The column keeps a value of the group; the wide sum is the average's.
          column(field.FSumNum).AddInto(TYPE_INT64, 0, NewRecord, GroupRecord);
          if (value.Null(GroupRecord)) value.Copy(NewRecord, GroupRecord);
        } else {
          value.AddInto(field.FResultDataType, field.FResultDataDecimals, NewRecord, GroupRecord);
        }
        if (hasValue) column(field.FCountNum).AddCount(GroupRecord, 1);
        break;
      }
      case rcStdDev: {
        const TRowColumn sum = column(field.FSumNum);
        const bool hasValue = !sum.Null(NewRecord);
        value.AddInto(TYPE_FLOAT, 0, NewRecord, GroupRecord);
        sum.AddInto(TYPE_FLOAT, 0, NewRecord, GroupRecord);
        if (hasValue) column(field.FCountNum).AddCount(GroupRecord, 1);
        break;
      }
      case rcMin:
      case rcMax: {
        if (value.Null(NewRecord)) break;
        const int order = value.Null(GroupRecord)
                              ? 0
                              : CompareNativeValues(field.FResultDataType, value.Bytes(NewRecord),
                                                    value.Bytes(GroupRecord), FLocaleID);
        const bool take =
            value.Null(GroupRecord) || (field.FCalculationType == rcMin ? order < 0 : order > 0);
        if (take) value.Copy(NewRecord, GroupRecord);
        break;
      }
      case rcCount:
        value.AddCount(GroupRecord, value.Count(NewRecord));
        break;
      case rcList:
        AppendToList(field, NewRecord, GroupRecord);
        break;
      default:
        break;
    }
  }
}

void TDataQuery::AppendToList(const TResultField& Column, uint8_t* NewRecord,
                              uint8_t* GroupRecord) {
  TDataCursor& result = *FResultTable;
  const uint16_t number = Column.FResultNum;
  if (Read(result, number, NewRecord).Null) return;
  // The new row's value is the buffer that filling the row opened; reading it releases it.
  int32_t size = 0;
  result.GetBlobSize(number, NewRecord, size, true);
  std::string text(static_cast<size_t>(std::max(size, 0)), '\0');
  int32_t actual = 0;
  if (size > 0) result.GetBlob(number, NewRecord, 0, text.data(), size, actual, true);
  text.resize(static_cast<size_t>(std::max(actual, 0)));
  result.FreeBlob(number, NewRecord, true, true);
  // The separator stands between values: a list without a value yet takes the text alone.
  const bool empty = Read(result, number, GroupRecord).Null;
  int32_t groupSize = 0;
  result.OpenBlob(number, GroupRecord, BLOB_OPENREADWRITE, true, true, groupSize);
  const std::string added = empty ? text : Column.FListSeparator + text;
  if (!added.empty())
    result.PutBlob(number, GroupRecord, groupSize, added.data(), static_cast<int32_t>(added.size()),
                   true);
}

void TDataQuery::CalculateGroupRecord(uint8_t* GroupRecord) {
  TDataCursor& result = *FResultTable;
  for (const std::unique_ptr<TResultField>& pointer : FResultFields) {
    const TResultField& column = *pointer;
    const uint16_t number = column.FResultNum;
    if (column.FCalculationType == rcAvg && column.FSumNum != 0) {
      const TValue sum = Read(result, column.FSumNum, GroupRecord);
      const int32_t count = ReadCount(result, column.FCountNum, GroupRecord);
      if (sum.Null || count <= 0) continue;
      // The mean of 32-bit values fits their type; it truncates toward zero as integers do.
      TValue average = sum;
      StoreNative(average.Bytes, static_cast<int32_t>(LoadNative<int64_t>(sum.Bytes) / count));
      Write(result, number, GroupRecord, average);
    } else if (column.FCalculationType == rcAvg) {
      TValue sum = Read(result, number, GroupRecord);
      if (sum.Null) continue;
      DivideNativeValue(column.FResultDataType, column.FResultDataDecimals, sum.Bytes,
                        ReadCount(result, column.FCountNum, GroupRecord));
      Write(result, number, GroupRecord, sum);
    } else if (column.FCalculationType == rcStdDev) {
      TValue squares = Read(result, number, GroupRecord);
      if (squares.Null) continue;
      const TValue sum = Read(result, column.FSumNum, GroupRecord);
      const int32_t count = ReadCount(result, column.FCountNum, GroupRecord);
      const double s = sum.Null ? 0 : LoadNative<double>(sum.Bytes);
      const double q = LoadNative<double>(squares.Bytes);
      const double t = count ? s * s / count : 0;
      // Rounding may leave a tiny negative variance where the values are all equal.
      const double variance = std::max(q - t, 0.0);
      StoreNative(squares.Bytes, count <= 1 ? 0.0 : std::sqrt(variance / (count - 1)));
      Write(result, number, GroupRecord, squares);
    }
  }
}

bool TDataQuery::HavingRecord(const uint8_t* GroupRecord) {
  return EvaluateHavingExpression(GroupRecord);
}

void TDataQuery::ApplyRunSums() {
  TDataCursor& result = *FResultTable;
  result.SetIndexPos(0);
  std::vector<uint8_t> record(result.RecordSize());
  std::vector<uint8_t> accumulator(result.RecordSize());
  result.InitRecord(accumulator.data());
  result.SetToBegin();
  while (result.GetNextRecord(record.data()) == 0) {
    result.GetCurrentRecord(record.data(), true);
    for (const std::unique_ptr<TResultField>& column : FResultFields) {
      if (column->FCalculationType != rcRunSum) continue;
      const uint16_t number = column->FResultNum;
      const TValue own = Read(result, number, record.data());
      if (own.Null) {
        // A group without a value shows the sum so far.
        const TValue sum = Read(result, number, accumulator.data());
        if (!sum.Null) Write(result, number, record.data(), sum);
        continue;
      }
      AddInto(result, number, column->FResultDataType, column->FResultDataDecimals, record.data(),
              accumulator.data());
      Write(result, number, record.data(), Read(result, number, accumulator.data()));
    }
    result.ModifyRecord(record.data(), true, false, true);
  }
}

bool TDataQuery::ExecuteGroupedSelectQuery() {
  TDataCursor& result = *FResultTable;
  NoteResultFieldDefinitions();
  std::vector<uint8_t> record(result.RecordSize());
  std::vector<uint8_t> group(result.RecordSize());
  // Groups are folded in memory and each reaches the table once; rows with BLOB values keep
  // their values in the table's BLOB buffers, so those fold in the table row by row.
  const bool inMemory = !FHasBlobFields;
  TGroupRows held(result, FGroupMemoryBudget);
  bool spilled = false;
  TKeyBuffer key{};
  const auto foldIntoTable = [&] {
    if (!result.ExactFind(record.data(), group.data())) return false;
    result.GetCurrentRecord(group.data(), true);
    GroupRecords(record.data(), group.data());
    NormaliseRowValues(group.data());
    result.ModifyRecord(group.data(), true, false, true);
    if (FHasBlobFields) result.FreeAllBlobs(true);
    return true;
  };
  const auto writeHeld = [&] {
    for (size_t i = 0; i < held.Count(); ++i) AppendResultRecord(held.Row(i), true);
    held.Clear();
  };
  const bool completed = RunRowLoop(
      [&] {
        result.InitRecord(record.data());
        PopulateResultRecord(record.data());
        if (!inMemory) {
          if (!foldIntoTable()) AppendResultRecord(record.data(), true);
          return true;
        }
        result.GetKeyValues(record.data(), key.data());
        if (uint8_t* row = held.Find(key.data())) {
          GroupRecords(record.data(), row);
          return true;
        }
        // Groups written out before are in the table, and only there.
        if (spilled && foldIntoTable()) return true;
        held.Add(key.data(), record.data());
        if (held.Full()) {
          writeHeld();
          spilled = true;
        }
        return true;
      },
      true, false, true);
  if (!completed) return false;
  const bool finishHeld = !spilled && !FHasRunSums;
  if (finishHeld) {
    for (size_t i = 0; i < held.Count(); ++i) {
      CalculateGroupRecord(held.Row(i));
      if (FHasAggregateCalcs) EvaluateAggregateResultFields(held.Row(i));
    }
  }
  writeHeld();
  if (FHasRunSums) ApplyRunSums();
  if (!finishHeld && (FHasAggregateCalcs || FHasAvgs || FHasStdDevs)) {
    result.SetIndexName("GroupBy");
    result.SetToBegin();
    while (result.GetNextRecord(group.data()) == 0) {
      result.GetCurrentRecord(group.data(), true);
      CalculateGroupRecord(group.data());
      EvaluateAggregateResultFields(group.data());
      NormaliseRowValues(group.data());
      result.ModifyRecord(group.data(), true, false, true);
    }
  }
  if (FHavingExpressionTokens) {
    std::vector<std::vector<uint8_t>> failed;
    result.SetToBegin();
    while (result.GetNextRecord(group.data()) == 0)
      if (!HavingRecord(group.data())) failed.push_back(group);
    DeleteResultRecords(failed);
  }
  if (FMergeQueries.empty()) TrimTopRows();
  result.SetIndexPos(0);
  return true;
}

bool TDataQuery::ExecuteSingleRowSelectQuery() {
  TDataCursor& result = *FResultTable;
  NoteResultFieldDefinitions();
  std::vector<uint8_t> record(result.RecordSize());
  std::vector<uint8_t> aggregate(result.RecordSize());
  result.InitRecord(aggregate.data());
  bool any = false;
  bool completed = true;
  const TResultField& first = *FResultFields.front();
  if (FSimpleFunctionResult && first.FCountAll) {
    TDataCursor& master = *GetMasterSourceTable()->FDataCursor;
    WriteCount(result, first.FResultNum, aggregate.data(),
               FIndexCountedRows >= 0 ? FIndexCountedRows : master.GetRecordCount());
    any = true;
  } else if (FSimpleFunctionResult) {
    TSourceTable& master = *GetMasterSourceTable();
    TDataCursor& cursor = *master.FDataCursor;
    struct TRestore {
      TDataCursor& Cursor;
      ~TRestore() {
        try {
          Cursor.SetIndexPos(PHYSICAL_INDEX_POS);
        } catch (const std::exception&) {
          // Physical order needs no index; nothing else can be lost here.
        }
      }
    } restore{cursor};
    cursor.SetIndexPos(FSimpleFunctionIndexPos);
    const TIndexDefinition& index = cursor.GetIndexDefinition(FSimpleFunctionIndexPos);
    const bool descending = index.KeyDescendingFields[0];
    const bool fromEnd = (first.FCalculationType == rcMax) != descending;
    const auto number = static_cast<uint16_t>(first.FFieldNum);
    for (bool found = fromEnd ? LastRecordRead() : FirstRecordRead(); found;
         found = fromEnd ? PriorRecordRead() : NextRecordRead()) {
      uint8_t value[kValueRoom];
      bool blank = true;
      cursor.GetPhysicalField(number, master.FCurRecordBuffer.data(), value, blank);
      if (blank) continue;
      result.InitRecord(aggregate.data());
      PopulateResultRecord(aggregate.data());
      any = true;
      break;
    }
  } else {
    completed = RunRowLoop(
        [&] {
          uint8_t* target = any ? record.data() : aggregate.data();
          result.InitRecord(target);
          PopulateResultRecord(target);
          if (any) GroupRecords(record.data(), aggregate.data());
          any = true;
          return true;
        },
        true, false, true);
  }
  if (!completed) return false;
  if (!any) {
    for (const std::unique_ptr<TResultField>& column : FResultFields)
      if (column->FCalculationType == rcCount)
        WriteCount(result, column->FResultNum, aggregate.data(), 0);
  }
  if (FHasAvgs || FHasStdDevs) CalculateGroupRecord(aggregate.data());
  if (FHasAggregateCalcs) EvaluateAggregateResultFields(aggregate.data());
  AppendResultRecord(aggregate.data(), true);
  if (FMergeQueries.empty()) TrimTopRows();
  return true;
}

bool TDataQuery::ExecuteIdentityQuery() {
  TDataCursor& result = *FResultTable;
  std::vector<uint8_t> record(result.RecordSize());
  result.InitRecord(record.data());
  WriteCount(result, 1, record.data(), GetDataSession().GetSessionLastAutoInc());
  AppendResultRecord(record.data(), true);
  return true;
}

}  // namespace norvik

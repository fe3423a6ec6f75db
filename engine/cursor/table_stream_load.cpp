// Loading a table stream into a table (table_stream_load.h).

#include "engine/cursor/table_stream_load.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/cursor/cursor_progress.h"
#include "engine/cursor/data_cursor.h"
#include "engine/cursor/refresh_scope.h"
#include "engine/cursor/table_stream.h"
#include "engine/library/native_types.h"
#include "engine/library/silent_abort.h"
#include "engine/library/stored_bytes.h"
#include "engine/library/value_conversion.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/engine_instance.h"
#include "engine/storage/record_layout.h"

namespace norvik {

namespace {

// The cursor's list position of one of its field definitions.
uint16_t PositionOf(const TDataCursor& cursor, const TFieldDefinition& field) {
  // The position comes from the field's address, so the field must be an element of
  // FFieldDefinitions itself, not a copy. Positions count from 1: the third definition gives 2 + 1
  // = 3.
  return static_cast<uint16_t>(&field - cursor.FFieldDefinitions.data() + 1);
}

bool IsStringType(uint8_t type) {
  return type == TYPE_ZSTRING;
}

// Physical order without a range for the duration of a change load; the index, the range and
// the set come back on every exit.
class TPhysicalOrderScope {
 public:
  // The index, the range and its bounds are copied before the body changes the index, so the
  // destructor has them as they were.
  explicit TPhysicalOrderScope(TDataCursor& cursor)
      : FCursor(cursor),
        FIndexPos(cursor.FIndexPos),
        FRange(cursor.FRangeInEffect),
        FBegin(cursor.FBeginBuffer),
        FEnd(cursor.FEndBuffer) {
    FCursor.SetIndexPos(PHYSICAL_INDEX_POS);
  }
  ~TPhysicalOrderScope() {
    try {
      // The index comes first, because the range is activated on whichever index is set.
      FCursor.SetIndexPos(FIndexPos);
      if (FRange) {
        FCursor.FBeginBuffer = FBegin;
        FCursor.FEndBuffer = FEnd;
        FCursor.ActivateRange();
        FCursor.RefreshRangeAndFilters();
        FCursor.RepositionCurrentRecord();
      }
    } catch (const std::exception&) {
      // The load's own outcome is what the caller hears of; the next refresh puts it right.
    }
  }
  TPhysicalOrderScope(const TPhysicalOrderScope&) = delete;
  TPhysicalOrderScope& operator=(const TPhysicalOrderScope&) = delete;

 private:
  TDataCursor& FCursor;
  uint8_t FIndexPos;
  bool FRange;
  TKeyBuffer FBegin;
  TKeyBuffer FEnd;
};

// --- Loading ---------------------------------------------------------------------------------

// A described field and the table field it fills (null for a calculated column, whose value
// is read and dropped).
struct TStreamTarget {
  // Points into the loader's FFields, which must not change while the targets are in use.
  const TStreamField* Stream = nullptr;
  const TFieldDefinition* Field = nullptr;
  uint16_t Position = 0;
};

// Both passes parse through the same ReadHeader, ReadPrefix and ReadValues; a null record is what
// makes the first one only check. Apply must follow Check, since it writes record by record and a
// fault met there would leave the earlier records in the table.
class TStreamLoader {
 public:
  TStreamLoader(TDataCursor& cursor, const uint8_t* data, size_t size, uint8_t mode,
                std::vector<TAppliedChange>* applied = nullptr)
      : FCursor(cursor), FData(data), FSize(size), FMode(mode), FApplied(applied) {}

  // The first pass: the stream checked whole, the table untouched.
  void Check() {
    TStreamReader reader(FData, FSize);
    ReadHeader(reader);
    TStreamPrefix prefix;
    while (!reader.AtEnd()) {
      const size_t start = reader.Consumed();
      if (FMode != STREAM_MODE_RECORDS) ReadPrefix(reader, prefix);
      // With no record the values of table fields are still converted, so one that does not
      // convert fails here. Mode 0 reads no prefix, and its status stays 0.
      ReadValues(reader, nullptr, prefix.Status == STREAM_STATUS_DELETED);
      // Records of no bytes (no fields, no prefix) would never reach the end.
      if (reader.Consumed() == start) Fail(STREAM_BAD_FIELD_COUNT);
    }
  }

  void Apply(TCursorProgress& progress) {
    TStreamReader reader(FData, FSize);
    ReadHeader(reader);
    progress.Update(static_cast<int64_t>(reader.Consumed()), static_cast<int64_t>(FSize));
    if (reader.AtEnd()) return;
    FNew.assign(FCursor.FRecordSize, 0);
    FCopy.assign(FCursor.FRecordSize, 0);
    FOld.assign(FCursor.FRecordSize, 0);
    while (!reader.AtEnd()) {
      TStreamPrefix prefix;
      if (FMode != STREAM_MODE_RECORDS) ReadPrefix(reader, prefix);
      ApplyRecord(reader, prefix);
      progress.Update(static_cast<int64_t>(reader.Consumed()), static_cast<int64_t>(FSize));
    }
  }

 private:
  [[noreturn]] void Fail(const char* message, const std::string& fieldName = {}) const {
    TErrorArgs args = FCursor.Names();
    args.FieldName = fieldName;
    args.Message = message;
    RaiseError(NORVIK_LOADSTREAMERROR, args);
  }

  // Runs once in each pass and rebuilds FVersion, FFields and FTargets. Fields are matched by
  // name, so the stream may list them in another order than the table; a table field it lacks gets
  // no target and stays as InitRecord left it.
  void ReadHeader(TStreamReader& reader) {
    if (const char* fault =
            ReadStreamHeader(reader, DataEngine().FSignatureDigest, FVersion, FFields)) {
      Fail(fault);
    }
    FTargets.clear();
    for (const TStreamField& stream : FFields) {
      const TFieldDefinition& field = FCursor.GetFieldDefinitionByName(stream.FieldName);
      TStreamTarget target{&stream, nullptr, PositionOf(FCursor, field)};
      if (!field.ExpressionField) target.Field = &field;
      FTargets.push_back(target);
    }
  }

  void ReadPrefix(TStreamReader& reader, TStreamPrefix& prefix) {
    if (!ReadStreamPrefix(reader, FVersion, prefix)) Fail(STREAM_BAD_NULL_BYTE);
  }

  // Reads one record's values; with a Record (and not Deleted) puts them into it.
  void ReadValues(TStreamReader& reader, uint8_t* record, bool deleted) {
    // The values are consumed even when they are not stored; otherwise the reader would still
    // stand inside this record when the next one begins.
    const bool put = record && !deleted;
    for (const TStreamTarget& target : FTargets) {
      const TStreamField& stream = *target.Stream;
      const uint8_t* hasValue = reader.Take(1);
      if (!hasValue) Fail(STREAM_BAD_NULL_BYTE, stream.FieldName);
      if (*hasValue != STREAM_HAS_VALUE) {
        if (put && target.Field) FCursor.PutField(target.Position, record, nullptr);
        continue;
      }
      const bool tableBlob = target.Field && target.Field->DataType == TYPE_BLOB;
      // A BLOB is not converted to or from another type. The test follows the has-value byte, so a
      // null passes even when the types differ, and a calculated column is exempt because its
      // value is dropped.
      if ((stream.DataType == TYPE_BLOB) != tableBlob && target.Field) {
        Fail(STREAM_BAD_VALUE, stream.FieldName);
      }
      if (stream.DataType == TYPE_BLOB) {
        ReadBlob(reader, target, put ? record : nullptr);
      } else {
        ReadValue(reader, target, put ? record : nullptr);
      }
    }
  }

  void ReadBlob(TStreamReader& reader, const TStreamTarget& target, uint8_t* record) {
    const std::string& name = target.Stream->FieldName;
    const uint8_t* length = reader.Take(4);
    // The sign is tested before the cast below: FF FF FF FF reads as -1, which would become a huge
    // size_t.
    if (!length || GetInt32(length) < 0) Fail(STREAM_BAD_BLOB_SIZE, name);
    const int32_t size = GetInt32(length);
    const uint8_t* bytes = reader.Take(static_cast<size_t>(size));
    if (!bytes) Fail(STREAM_BAD_BLOB_VALUE, name);
    if (!record || !target.Field) return;
    int32_t opened = 0;
    // The BLOB is opened for writing and cut to nothing before the new bytes go in at offset 0. A
    // size of 0 skips the put, so the truncated BLOB is the value.
    FCursor.OpenBlob(target.Position, record, BLOB_OPENREADWRITE, false, true, opened);
    FCursor.TruncateBlob(target.Position, record, 0, false);
    if (size > 0) FCursor.PutBlob(target.Position, record, 0, bytes, size, false);
  }

  void ReadValue(TStreamReader& reader, const TStreamTarget& target, uint8_t* record) {
    const TStreamField& stream = *target.Stream;
    const uint8_t* bytes = reader.Take(stream.DataSize);
    if (!bytes) Fail(STREAM_BAD_VALUE, stream.FieldName);
    if (!target.Field) return;
    const TFieldDefinition& field = *target.Field;
    // Room for the longer of the two forms plus one byte: a 10-byte stream string for a 30-byte
    // field gets 31 zeroed bytes, the first 10 then filled from the stream.
    FValue.assign(std::max<size_t>(stream.DataSize, field.DataSize) + 1, 0);
    std::memcpy(FValue.data(), bytes, stream.DataSize);
    // The conversion works in place in FValue. It is skipped when type and size agree, even if the
    // decimals differ.
    if ((stream.DataType != field.DataType || stream.DataSize != field.DataSize) &&
        !ConvertExpression(stream.DataType, stream.DataSize, stream.DataDecimals, field.DataType,
                           field.DataSize, field.DataDecimals, FValue.data())) {
      Fail(STREAM_BAD_VALUE, stream.FieldName);
    }
    // A text from outside is ended within its field, whatever its bytes say.
    if (IsStringType(field.DataType)) FValue[field.DataSize - 1] = 0;
    if (record) FCursor.PutField(target.Position, record, FValue.data());
  }

  // The record's values into FNew, its ID and hash from the prefix (or computed).
  void ReadRecord(TStreamReader& reader, const TStreamPrefix& prefix) {
    uint8_t* record = FNew.data();
    // FNew still holds the previous record, so it is reset first. The hash comes after the values
    // because a computed one is taken over the filled record.
    FCursor.InitRecord(record);
    ReadValues(reader, record, prefix.Status == STREAM_STATUS_DELETED);
    TDataCursor::PutRecordID(record, prefix.RecordID);
    TMD5Digest hash = prefix.Hash;
    if (!prefix.HasHash) FCursor.CalcRecordHash(record, hash);
    TDataCursor::PutRecordHash(record, hash);
  }

  void ApplyRecord(TStreamReader& reader, const TStreamPrefix& prefix) {
    uint8_t* record = FNew.data();
    if (FMode == STREAM_MODE_RECORDS) {
      FCursor.InitRecord(record);
      ReadValues(reader, record, false);
      FCursor.AppendRecord(record, false);
    } else if (FMode == STREAM_MODE_NUMBERED) {
      ReadRecord(reader, prefix);
      TDataCursor::PutRecordNo(record, prefix.RecordNumber);
      FCursor.AppendRecord(record, false, {.SetRecordHash = false, .CopyRecordNo = true});
    } else {
      ApplyChange(reader, prefix);
      // Counts every change read, also one dropped or skipped, so the ordinal is its place in the
      // stream: with the second of three skipped, 0 and 2 are noted.
      ++FOrdinal;
    }
    FCursor.FreeAllBlobs(false);
  }

  // --- Changes (cached updates) --------------------------------------------------------------

  void ApplyChange(TStreamReader& reader, const TStreamPrefix& prefix) {
    const bool deleted = prefix.Status == STREAM_STATUS_DELETED;
    // Number and status choose the case: 0 and not deleted is an insert, any other number an
    // update or a delete. Here the values are read without a record, only to move the reader past
    // them.
    if (prefix.RecordNumber == 0 && deleted) {
      // Inserted and deleted again in the copy: nothing to apply.
      ReadValues(reader, nullptr, true);
      return;
    }
    ReadRecord(reader, prefix);
    uint8_t operation = CACHE_OPERATION_INSERT;
    if (prefix.RecordNumber != 0)
      operation = deleted ? CACHE_OPERATION_DELETE : CACHE_OPERATION_UPDATE;
    const int32_t recordNumber = prefix.RecordNumber;
    bool retrying = false;
    // With a limit of 3, the attempts run with retries at 0, 1, 2 and 3, and the fourth failure is
    // rethrown even if CacheError asks for another try.
    for (int retries = 0;; ++retries) {
      try {
        switch (operation) {
          case CACHE_OPERATION_INSERT:
            std::memcpy(FOld.data(), FNew.data(), FNew.size());
            FCursor.AppendRecord(FNew.data(), false);
            break;
          case CACHE_OPERATION_UPDATE:
            UpdateRecord(recordNumber);
            break;
          default:
            DeleteRecord(recordNumber, prefix.HasHash);
            break;
        }
        NoteApplied(operation);
        return;
      } catch (const EAbort&) {
        // An abort goes straight out and is not put to CacheError.
        throw;
      } catch (const std::exception& e) {
        // Preset, so a CacheError that leaves the response alone ends the load with the original
        // error.
        uint8_t response = CACHE_RESPONSE_FAIL;
        FCursor.CacheError(recordNumber, FNew.data(), FOld.data(), e, operation, retrying,
                           response);
        switch (response) {
          case CACHE_RESPONSE_FAIL:
            throw;
          case CACHE_RESPONSE_ABORT:
            throw EAbort();
          case CACHE_RESPONSE_RETRY:
            if (retries >= MAX_CACHE_ERROR_RETRIES) throw;
            retrying = true;
            continue;
          default:
            // The change is skipped: nothing is noted for it, and the load goes on with the next
            // record.
            return;
        }
      }
    }
  }

  void NoteApplied(uint8_t operation) {
    if (!FApplied) return;
    TAppliedChange change;
    change.Ordinal = FOrdinal;
    change.Operation = operation;
    if (operation != CACHE_OPERATION_DELETE) {
      // Number, ID and hash are read from the cursor's current record after the write, not from
      // the stream's prefix. For a delete they keep their defaults.
      const uint8_t* written = FCursor.FCurrentRecord->GetBuffer();
      change.RecordNumber = TDataCursor::GetRecordNo(written);
      change.RecordID = TDataCursor::GetRecordID(written);
      change.Hash = TDataCursor::GetRecordHash(written);
    }
    FApplied->push_back(change);
  }

  // The real record RecordNumber becomes current (8708 when it is not a live record) and its
  // image the old record of the error report.
  void MakeCurrent(int32_t recordNumber) {
    // The number comes from the stream, so it is tested before it is used: with 100 records used,
    // -1 and 101 are refused.
    if (recordNumber < 1 || recordNumber > FCursor.GetPhysicalRecordsUsed()) {
      FCursor.RaiseCursorError(NORVIK_KEYORRECDELETED);
    }
    FCursor.SetCurrentRecord(recordNumber);
    const uint8_t* current = FCursor.FCurrentRecord->GetBuffer();
    // Copied before the status test, so the report of a deleted record still has its image.
    std::memcpy(FOld.data(), current, FOld.size());
    if (TDataCursor::GetRecordStatus(current) == RECORD_DELETED) {
      FCursor.RaiseCursorError(NORVIK_KEYORRECDELETED);
    }
  }

  void UpdateRecord(int32_t recordNumber) {
    // GetCurrentRecord below overwrites FNew, so the change waits in FCopy until the stored record
    // has gone to FOld.
    std::memcpy(FCopy.data(), FNew.data(), FNew.size());
    MakeCurrent(recordNumber);
    // The edit starts from the copy's image of the record: another writer's change since the
    // copy was filled shows as a changed hash (8708).
    FCursor.GetCurrentRecord(FNew.data(), true);
    // The cursor may stand on another record than the one asked for. The edit is then cancelled
    // and FNew restored, so CacheError and a retry work on the change and not on the record just
    // read.
    if (FCursor.FCurRecordNumber != recordNumber) {
      FCursor.CancelRecord();
      std::memcpy(FNew.data(), FCopy.data(), FNew.size());
      FCursor.RaiseCursorError(NORVIK_KEYORRECDELETED);
    }
    std::memcpy(FOld.data(), FNew.data(), FNew.size());
    std::memcpy(FNew.data(), FCopy.data(), FNew.size());
    try {
      FCursor.ModifyRecord(FNew.data(), true, false);
    } catch (...) {
      // A failed modify must not leave its edit open for a retry or the next change.
      FCursor.CancelRecord();
      throw;
    }
  }

  void DeleteRecord(int32_t recordNumber, bool streamHash) {
    MakeCurrent(recordNumber);
    // A stream without hashes can't tell another writer's change: the record as it stands is
    // the one meant.
    if (!streamHash) {
      // Needs MakeCurrent to have filled FOld. The hash replaces the one ReadRecord computed over
      // a record into which no values were put.
      TDataCursor::PutRecordHash(FNew.data(), TDataCursor::GetRecordHash(FOld.data()));
    }
    FCursor.DeleteRecord(FNew.data(), false);
  }

  TDataCursor& FCursor;
  const uint8_t* FData;
  size_t FSize;
  uint8_t FMode;
  std::vector<TAppliedChange>* FApplied;
  int32_t FOrdinal = 0;
  int64_t FVersion = 0;
  std::vector<TStreamField> FFields;
  std::vector<TStreamTarget> FTargets;
  std::vector<uint8_t> FValue;
  std::vector<uint8_t> FNew;
  std::vector<uint8_t> FCopy;
  std::vector<uint8_t> FOld;
};

// FSuppressRecordIDs for a numbered load, cleared on every exit.
class TSuppressRecordIDsScope {
 public:
  TSuppressRecordIDsScope(TDataCursor& cursor, bool suppress) : FCursor(cursor) {
    FCursor.FSuppressRecordIDs = suppress;
  }
  // Sets false, not the earlier value, so these scopes must not be nested.
  ~TSuppressRecordIDsScope() { FCursor.FSuppressRecordIDs = false; }
  TSuppressRecordIDsScope(const TSuppressRecordIDsScope&) = delete;
  TSuppressRecordIDsScope& operator=(const TSuppressRecordIDsScope&) = delete;

 private:
  TDataCursor& FCursor;
};

}  // namespace

void TTableStreamLoad::Run(const uint8_t* sourceBuffer, int32_t sourceBufferSize,
                           std::vector<TAppliedChange>* applied) {
  const uint8_t mode = FOptions.Mode;
  TCursorProgress progress(FCursor);
  // Stands before the mode and open tests, so an empty buffer returns quietly even on a closed
  // cursor. It also keeps a negative size from the cast to size_t below.
  if (sourceBufferSize < 1 || !sourceBuffer) {
    progress.Finish();
    return;
  }
  if (const char* fault = StreamCallFault(mode, FCursor.FIsOpen)) {
    TErrorArgs args = FCursor.Names();
    args.Message = fault;
    RaiseError(NORVIK_LOADSTREAMERROR, args);
  }
  FCursor.CheckNotReadOnly();
  TStreamLoader loader(FCursor, sourceBuffer, static_cast<size_t>(sourceBufferSize), mode, applied);
  loader.Check();
  {
    // The scopes end in reverse order: the index and range come back first, then
    // FSuppressRecordIDs is cleared, and the refresh scope closes last.
    TRefreshScope refresh(FCursor);
    TSuppressRecordIDsScope suppress(FCursor, mode == STREAM_MODE_NUMBERED);
    if (mode == STREAM_MODE_CHANGES) {
      TPhysicalOrderScope physical(FCursor);
      loader.Apply(progress);
    } else {
      loader.Apply(progress);
    }
  }
  progress.Finish();
}

}  // namespace norvik

// Saving a cursor's records to a table stream (table_stream_save.h).

#include "engine/cursor/table_stream_save.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/cursor/cursor_progress.h"
#include "engine/cursor/data_cursor.h"
#include "engine/cursor/table_stream.h"
#include "engine/library/native_types.h"
#include "engine/library/stored_bytes.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/engine_instance.h"
#include "engine/storage/record_layout.h"

namespace norvik {

namespace {

// The cursor's list position of one of its field definitions.
uint16_t PositionOf(const TDataCursor& cursor, const TFieldDefinition& field) {
  // Counted from 1 and taken from the address, so the field must be an element of the cursor's own
  // list.
  return static_cast<uint16_t>(&field - cursor.FFieldDefinitions.data() + 1);
}

// The BLOBs opened by the save of one value, freed on every exit.
class TSavedBlobScope {
 public:
  // Create it only once the BLOB is open, since the destructor frees it. The record is held by
  // pointer and must outlive the scope.
  TSavedBlobScope(TDataCursor& cursor, uint16_t position, uint8_t* record)
      : FCursor(cursor), FPosition(position), FRecord(record) {}
  ~TSavedBlobScope() {
    try {
      FCursor.FreeBlob(FPosition, FRecord, false, true);
    } catch (const std::exception&) {
      // The value was read or its failure raised; the buffer goes with the close at the latest.
    }
  }
  TSavedBlobScope(const TSavedBlobScope&) = delete;
  TSavedBlobScope& operator=(const TSavedBlobScope&) = delete;

 private:
  TDataCursor& FCursor;
  uint16_t FPosition;
  uint8_t* FRecord;
};

// --- Saving ----------------------------------------------------------------------------------

class TStreamSaver {
 public:
  TStreamSaver(TDataCursor& cursor, TByteBuffer& dest) : FCursor(cursor), FDest(dest) {}

  // Describes every field definition, calculated columns included. WriteRecord walks the same list
  // in the same order, and values carry no names, so the two loops must stay alike.
  void WriteHeader() {
    std::vector<TStreamField> fields;
    for (const TFieldDefinition& field : FCursor.FFieldDefinitions) {
      fields.push_back({field.DataType, field.DataSize, field.DataDecimals, field.FieldName});
    }
    WriteStreamHeader(FDest, DataEngine().FSignatureDigest, fields);
  }

  void WriteRecord(uint8_t* record, bool withPrefix) {
    if (withPrefix) {
      TStreamPrefix prefix;
      prefix.RecordNumber = TDataCursor::GetRecordNo(record);
      prefix.RecordID = TDataCursor::GetRecordID(record);
      prefix.Hash = TDataCursor::GetRecordHash(record);
      prefix.Status = TDataCursor::GetRecordStatus(record);
      WriteStreamPrefix(FDest, prefix);
    }
    for (TFieldDefinition& field : FCursor.FFieldDefinitions) WriteValue(field, record);
  }

 private:
  void WriteValue(const TFieldDefinition& field, uint8_t* record) {
    const uint16_t position = PositionOf(FCursor, field);
    // Zeroed for each value because the whole DataSize goes out: bytes that GetField leaves alone
    // are then zeros, not the rest of the previous value.
    FValue.assign(std::max<size_t>(field.DataSize, 8), 0);
    bool isBlank = true;
    // The has-value byte depends on isBlank, so GetField must run before anything of this value is
    // appended.
    FCursor.GetField(position, record, FValue.data(), isBlank);
    const uint8_t hasValue = isBlank ? 0 : STREAM_HAS_VALUE;
    FDest.push_back(hasValue);
    if (!hasValue) return;
    if (field.DataType != TYPE_BLOB) {
      AppendStreamBytes(FDest, FValue.data(), field.DataSize);
      return;
    }
    int32_t size = 0;
    FCursor.OpenBlob(position, record, BLOB_OPENREADONLY, false, true, size);
    TSavedBlobScope opened(FCursor, position, record);
    // Kept as an offset because the growing buffer may move. With lengthAt 100 and size 500 the
    // buffer grows to 604; if GetBlob delivers 480 bytes, it is cut to 584 and the length at 100
    // becomes 480.
    const size_t lengthAt = FDest.size();
    uint8_t length[4] = {};
    AppendStreamBytes(FDest, length, 4);
    FDest.resize(lengthAt + 4 + static_cast<size_t>(std::max(size, 0)));
    int32_t actual = 0;
    if (size > 0) {
      FCursor.GetBlob(position, record, 0, FDest.data() + lengthAt + 4, size, actual, false);
    }
    FDest.resize(lengthAt + 4 + static_cast<size_t>(actual));
    PutInt32(FDest.data() + lengthAt, actual);
  }

  TDataCursor& FCursor;
  TByteBuffer& FDest;
  std::vector<uint8_t> FValue;
};

}  // namespace

void TTableStreamSave::Run(TByteBuffer& destBuffer, int32_t& destBufferSize) {
  const uint8_t mode = FOptions.Mode;
  // Cleared before the fault test, so a refused call leaves an empty buffer and a size of 0.
  destBuffer.clear();
  destBufferSize = 0;
  if (const char* fault = StreamCallFault(mode, FCursor.FIsOpen)) {
    TErrorArgs args = FCursor.Names();
    args.Message = fault;
    RaiseError(NORVIK_SAVESTREAMERROR, args);
  }
  TStreamSaver saver(FCursor, destBuffer);
  saver.WriteHeader();
  TCursorProgress progress(FCursor);
  std::vector<uint8_t> record(FCursor.FRecordSize, 0);
  if (mode == STREAM_MODE_CHANGES) {
    // Every record slot in physical order, whatever the index, range and filters. Only a
    // cached-update copy holds changes: the free slots of any other table would read as
    // deletes of the records their chain links name.
    TCursorReadScope scope(FCursor);
    // For a table that is not a cached-update copy the count is 0, and the stream is the header
    // alone.
    const int32_t used = FCursor.FCachedUpdates ? FCursor.GetPhysicalRecordsUsed() : 0;
    for (int32_t number = 1; number <= used; ++number) {
      THeldRecord stored;
      // The body is empty on purpose: the same number is asked for again until GetRecord returns
      // true.
      while (!FCursor.GetRecord(number, true, READ_FORWARD, stored, false)) {
      }
      // Slots with the status RECORD_VALID are left out; deleted ones are written too, with their
      // values.
      if (stored->GetStatus() != RECORD_VALID) {
        // The copy lets the held record be released before the expression fields are calculated
        // and the values read.
        std::memcpy(record.data(), stored->GetBuffer(), FCursor.GetPhysicalRecordSize());
        stored.Release();
        if (FCursor.FHasExpressionFields) FCursor.CalculateExpressionFields(record.data());
        saver.WriteRecord(record.data(), true);
      }
      progress.Update(number, used);
    }
  } else {
    // Serves the progress report only; the loop itself ends when GetNextRecord returns something
    // other than NORVIK_NONE.
    const int32_t total = FCursor.GetRecordCount();
    int32_t ordinal = 0;
    FCursor.SetToBegin();
    while (FCursor.GetNextRecord(record.data()) == NORVIK_NONE) {
      // An ordinary table gets the current physical number put into the record. A cached-update
      // copy keeps the number its record already carries, and that one goes into the prefix.
      if (!FCursor.FCachedUpdates) FCursor.PutRecordNo(record.data(), FCursor.FCurRecordNumber);
      saver.WriteRecord(record.data(), mode == STREAM_MODE_NUMBERED);
      progress.Update(++ordinal, total);
    }
  }
  // Set only after the last record, so the size stays 0 when an exception ends the save early.
  destBufferSize = static_cast<int32_t>(destBuffer.size());
  progress.Finish();
}

}  // namespace norvik

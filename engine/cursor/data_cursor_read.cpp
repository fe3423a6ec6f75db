// Reading records through a cursor: the current record (starting an edit with it), a copy of
// it as a new record, and the next and prior records of the set.
//
// Reads run inside one cursor operation: change detection first, which under strict change
// detection holds the table read lock until the read ends.

#include <cstring>

#include "engine/cursor/data_cursor.h"
#include "engine/cursor/record_write_scopes.h"
#include "engine/library/native_types.h"
#include "engine/storage/record_layout.h"

namespace norvik {

namespace {

// The result of a read at the cursor's position.
TErrorCode PositionResult(bool bof, bool eof) {
  if (bof && eof) return NORVIK_NOCURRREC;
  if (bof) return NORVIK_BOF;
  if (eof) return NORVIK_EOF;
  return NORVIK_NONE;
}

}  // namespace

TErrorCode TDataCursor::GetCurrentRecord(uint8_t* recordBuffer, bool lockIt) {
  if (GetIsRemote()) return Remote().GetCurrentRecord(recordBuffer, lockIt);
  TCursorReadScope operation(*this);
  if (lockIt) BeginEdit(recordBuffer);
  const TErrorCode result = PositionResult(FBOF, FEOF);
  if (recordBuffer) {
    if (result != NORVIK_NONE) {
      ClearRecord(recordBuffer);
    } else {
      std::memcpy(recordBuffer, FCurrentRecord->GetBuffer(), FRecordSize);
    }
  }
  return result;
}

void TDataCursor::BeginEdit(const uint8_t* recordBuffer) {
  std::memcpy(FLastRecord->GetBuffer(), FCurrentRecord->GetBuffer(), FRecordSize);
  if (FBOF || FEOF) return;
  const int32_t recordNumber = FCurRecordNumber;
  // The old image names the slot being edited (a cached-update copy's records carry their
  // source's numbers instead).
  PutRecordNo(FLastRecord->GetBuffer(), recordNumber);
  const bool pessimistic = UsesPessimisticLocking();
  if (pessimistic) LockRecord(recordNumber);
  if (FExclusive || !recordBuffer) return;
  // The caller's copy must still be the stored record.
  bool stale = false;
  try {
    THeldRecord stored;
    ReadStoredRecord(recordNumber, stored);
    stale =
        stored->GetStatus() == RECORD_DELETED || stored->GetHash() != GetRecordHash(recordBuffer);
  } catch (...) {
    if (pessimistic) UnlockRecord(recordNumber);
    throw;
  }
  if (!stale) return;
  if (pessimistic) UnlockRecord(recordNumber);
  RaiseCursorError(NORVIK_KEYORRECDELETED);
}

TErrorCode TDataCursor::CloneCurrentRecord(uint8_t* recordBuffer) {
  if (GetIsRemote()) return Remote().CloneCurrentRecord(recordBuffer);
  TCursorReadScope operation(*this);
  LoadCurrentRecord(READ_CURRENT);
  if (FBOF && FEOF) return NORVIK_NOCURRREC;
  if (!recordBuffer) return NORVIK_NONE;
  ClearRecord(recordBuffer);
  const uint8_t* current = FCurrentRecord->GetBuffer();
  for (TFieldDefinition& field : FFieldDefinitions) {
    if (current[field.Offset] != 1) continue;
    // A new record takes a new autoincrement value, and a copy of each BLOB value.
    if (field.DataType == TYPE_BLOB) {
      CloneBlobValue(field, current, recordBuffer);
      continue;
    }
    if (field.DataType == TYPE_INT32 && field.SubType == SUBTYPE_AUTOINC) continue;
    InternalPutField(field, recordBuffer, current + field.Offset + 1, true, false);
  }
  return NORVIK_NONE;
}

TErrorCode TDataCursor::GetNextRecord(uint8_t* recordBuffer) {
  if (GetIsRemote()) return Remote().GetNextRecord(recordBuffer);
  TCursorReadScope operation(*this);
  StepToNextRecord();
  return CopyReadRecord(recordBuffer, FEOF ? NORVIK_EOF : NORVIK_NONE);
}

int32_t TDataCursor::GetNextRecords(uint8_t* const* recordBuffers, int32_t count) {
  if (GetIsRemote()) {
    int32_t read = 0;
    while (read < count && Remote().GetNextRecord(recordBuffers[read]) == NORVIK_NONE) ++read;
    return read;
  }
  TCursorReadScope operation(*this);
  int32_t read = 0;
  while (read < count) {
    StepToNextRecord();
    if (CopyReadRecord(recordBuffers[read], FEOF ? NORVIK_EOF : NORVIK_NONE) != NORVIK_NONE) break;
    ++read;
  }
  return read;
}

void TDataCursor::StepToNextRecord() {
  GrowReadAheadRun(true);
  if (StepOnLeafFromWindow(true)) return;
  if (FBOF) {
    GotoFirstIndexPosition();
  } else {
    SkipIndexKeys(1);
  }
  LoadCurrentRecord(READ_FORWARD);
}

bool TDataCursor::StepOnLeafFromWindow(bool forward) {
  if ((forward ? FBOF : FEOF) || FFiltersInEffect || FFilterKeyDeferred || GetIsRemote() ||
      GetIsPhysicalNavigation() || !StepOnCurrentLeaf(forward)) {
    return false;
  }
  // As LoadCurrentRecord reads and checks it, without asking again what the step settled.
  const int32_t number = FCurRecordNumber;
  if (ReadCurrentFromWindow(number) && FCurrentRecord->GetStatus() != RECORD_DELETED &&
      RecordInRange(number, FCurrentRecord->GetBuffer())) {
    CalculateExpressionFields(FCurrentRecord->GetBuffer());
    return true;
  }
  LoadCurrentRecord(forward ? READ_FORWARD : READ_BACKWARD);
  return true;
}

void TDataCursor::StepToPriorRecord() {
  GrowReadAheadRun(false);
  if (StepOnLeafFromWindow(false)) return;
  if (FEOF) {
    GotoLastIndexPosition();
  } else {
    SkipIndexKeys(-1);
  }
  LoadCurrentRecord(READ_BACKWARD);
}

TErrorCode TDataCursor::GetPriorRecord(uint8_t* recordBuffer) {
  if (GetIsRemote()) return Remote().GetPriorRecord(recordBuffer);
  TCursorReadScope operation(*this);
  StepToPriorRecord();
  return CopyReadRecord(recordBuffer, FBOF ? NORVIK_BOF : NORVIK_NONE);
}

TErrorCode TDataCursor::CopyReadRecord(uint8_t* recordBuffer, TErrorCode result) {
  if (FBOF && FEOF) result = NORVIK_NOCURRREC;
  if (!recordBuffer) return result;
  if (result != NORVIK_NONE) {
    ClearRecord(recordBuffer);
  } else {
    std::memcpy(recordBuffer, FCurrentRecord->GetBuffer(), FRecordSize);
  }
  return result;
}

}  // namespace norvik

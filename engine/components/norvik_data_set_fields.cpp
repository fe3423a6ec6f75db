// TNORVIKDataSet: the buffer of each state, field values, BLOBs and the current index's
// fields.
#include <cstring>

#include "engine/components/blob_stream.h"
#include "engine/components/norvik_data_set.h"
#include "engine/components/structure_definitions.h"
#include "engine/cursor/data_cursor.h"
#include "platform/data/data_errors.h"

namespace norvik {

namespace {

// Picks the record buffer that belongs to the dataset's current state and moves field values
// between that buffer and the caller. Reads and writes rest on GetActiveRecBuf: a field with a
// positive number is handled as part of the engine record at the start of the buffer, any other
// through a slot behind it. Plain fields are read through layouts tied to one cursor, which
// ReadFieldData builds and the browse path of GetFieldData reuses. The index methods work from
// FIndexFieldMap, whose first FIndexFieldCount entries hold field numbers in key order.
constexpr uint8_t kBlobRead = 1;
constexpr std::string_view SNotEditingTable = "Table is not in edit or insert mode";
constexpr std::string_view SNotIndexField = "Field '%s' is not in the current index";
constexpr std::string_view SFieldIndexError = "Field index out of range";
constexpr std::string_view SIndexFieldMissing = "Cannot access index field '%s'";

}  // namespace

bool TNORVIKDataSet::HasEngineDefinition(const TField* field) {
  const TFieldKind kind = field->FieldKind();
  return field->FieldNo() > 0 && kind != fkCalculated && kind != fkLookup;
}

bool TNORVIKDataSet::GetActiveRecBuf(uint8_t*& recordBuffer) {
  switch (State()) {
    case dsBrowse:
    case dsInactive:
    case dsBlockRead:
      // An empty dataset has no record to offer: with index 0 and count 0 the test 0 < 0 fails and
      // the result is null.
      recordBuffer = ActiveRecordIndex() < BufferRecordCount() ? ActiveBuffer() : nullptr;
      break;
    case dsEdit:
    case dsInsert:
    case dsNewValue:
      recordBuffer = ActiveBuffer();
      break;
    case dsSetKey:
      recordBuffer = FKeyBuffer ? FKeyBuffer->Data.data() : nullptr;
      break;
    case dsCalcFields:
      recordBuffer = CalcBuffer();
      break;
    case dsFilter:
      recordBuffer = FFilterBuffer;
      break;
    case dsOldValue:
      recordBuffer = FOldRecordBuffer.empty() ? nullptr : FOldRecordBuffer.data();
      break;
    default:
      recordBuffer = nullptr;
      break;
  }
  return recordBuffer != nullptr;
}

bool TNORVIKDataSet::GetFieldData(int fieldNo, void* buffer) {
  TField* field = FieldByNumber(fieldNo);
  uint8_t* record = nullptr;
  if (!field || !GetActiveRecBuf(record)) return false;
  return ReadEngineField(field, record, buffer, false);
}

// The first read on a cursor finds no layouts for it and falls through to ReadFieldData, which
// builds them; later browse reads take the short path.
bool TNORVIKDataSet::GetFieldData(TField* field, void* buffer) {
  // Browsing, the usual case: a plain field straight from the active record.
  if (State() == dsBrowse && FFieldLayouts.BuiltFor(FHandle)) {
    if (const TFieldLayouts::TLayout* layout = FFieldLayouts.Find(field, field->FieldNo())) {
      // Repeats the browse case of GetActiveRecBuf, so the two tests must stay alike.
      const uint8_t* record = ActiveRecordIndex() < BufferRecordCount() ? ActiveBuffer() : nullptr;
      return record && layout->Read(record, buffer);
    }
  }
  return ReadFieldData(field, buffer);
}

bool TNORVIKDataSet::ReadFieldData(TField* field, void* buffer) {
  uint8_t* record = nullptr;
  if (const int number = field->FieldNo(); number > 0) {
    if (!GetActiveRecBuf(record)) return false;
    if (FHandle) {
      // Layouts describe the records of one cursor, so they are rebuilt when FHandle has become
      // another one, as when cached updates switch to the copy.
      if (!FFieldLayouts.BuiltFor(FHandle)) FFieldLayouts.Build(*FHandle, Fields());
      if (const TFieldLayouts::TLayout* layout = FFieldLayouts.Find(field, number)) {
        return layout->Read(record, buffer);
      }
    }
    // Reached without a cursor, or for a field that has no plain layout.
    return ReadEngineField(field, record, buffer, false);
  }
  const TDataSetState state = State();
  // A key buffer holds just the engine record, so reading a slot in dsSetKey would run past its
  // end. States outside this list report no value.
  if (state != dsBrowse && state != dsEdit && state != dsInsert && state != dsCalcFields &&
      state != dsBlockRead) {
    return false;
  }
  if (!GetActiveRecBuf(record)) return false;
  // With FRecordSize 100 and Offset 9, the has-value byte is at 109 and the value starts at 110.
  const uint8_t* slot = record + FRecordSize + field->Offset();
  if (slot[0] == 0) return false;
  // A null buffer only asks whether the field has a value.
  if (buffer) std::memcpy(buffer, slot + 1, static_cast<size_t>(field->DataSize()));
  return true;
}

void TNORVIKDataSet::CheckFieldWrite(TField* field) const {
  switch (State()) {
    case dsEdit:
    case dsInsert:
    case dsCalcFields:
    case dsFilter:
    case dsNewValue:
    case dsInternalCalc:
      return;
    case dsSetKey: {
      // Without index fields the membership test is skipped; a negative field number is still
      // refused below.
      bool inIndex = FIndexFieldCount == 0;
      for (int i = 0; i < FIndexFieldCount && !inIndex; ++i) {
        inIndex = FIndexFieldMap[i] == field->FieldNo();
      }
      if (field->FieldNo() < 0 || !inIndex) {
        DatabaseErrorFmt(SNotIndexField, {field->DisplayName()}, this);
      }
      return;
    }
    default:
      DatabaseError(SNotEditingTable, this);
  }
}

void TNORVIKDataSet::SetFieldData(TField* field, const void* buffer) {
  CheckFieldWrite(field);
  const TDataSetState state = State();
  uint8_t* record = nullptr;
  GetActiveRecBuf(record);
  // A state that allows writing can still lack a buffer, such as dsFilter while FFilterBuffer is
  // null.
  if (!record) DatabaseError(SNotEditingTable, this);
  if (field->FieldNo() > 0) {
    // While calculated fields are being worked out, only the slots behind the engine record may be
    // written.
    if (state == dsCalcFields) DatabaseError(SNotEditingTable, this);
    if (field->ReadOnly() && state != dsSetKey && state != dsFilter) {
      DatabaseErrorFmt(SFieldReadOnly, {field->DisplayName()}, this);
    }
    // Comes before the write, so a value refused by an exception leaves the record as it was.
    field->Validate(buffer);
    if (field->FieldKind() != fkInternalCalc) WriteEngineField(field, record, buffer, false, false);
  } else {
    uint8_t* slot = record + FRecordSize + field->Offset();
    // Null clears just the flag; the old value bytes stay, but ReadFieldData stops at a zero flag.
    slot[0] = buffer ? 1 : 0;
    if (buffer) std::memcpy(slot + 1, buffer, static_cast<size_t>(field->DataSize()));
  }
  // Writes in these states announce no field change.
  if (state == dsCalcFields || state == dsFilter || state == dsNewValue) return;
  DataEvent(deFieldChange, field);
  if (field->FieldKind() == fkData && FHandle && FHandle->HasExpressionFields()) {
    SignalExpressionFields();
  }
}

// Controls show the recomputed values of the cursor's expression fields.
void TNORVIKDataSet::SignalExpressionFields() {
  for (TField* other : Fields()) {
    if (!HasEngineDefinition(other)) continue;
    const TFieldDefinition* definition =
        FHandle->GetFieldDefinition(static_cast<uint16_t>(other->FieldNo()));
    if (definition && definition->ExpressionField) DataEvent(deFieldChange, other);
  }
}

void TNORVIKDataSet::SetStateFieldValue(TDataSetState state, TField* field, const TVariant& value) {
  if (state == dsOldValue) DatabaseErrorFmt(SFieldReadOnly, {field->DisplayName()}, this);
  TNORVIKBaseDataSet::SetStateFieldValue(state, field, value);
}

// --- BLOBs ----------------------------------------------------------------------------------

std::unique_ptr<TStream> TNORVIKDataSet::CreateBlobStream(TField* field, TBlobStreamMode mode) {
  return std::make_unique<TNORVIKBlobStream>(*this, *field, mode);
}

int TNORVIKDataSet::GetBlobFieldData(int fieldNo, TBytes& buffer) {
  uint8_t* record = nullptr;
  if (!FHandle || !GetActiveRecBuf(record) || fieldNo <= 0) return 0;
  const auto number = static_cast<uint16_t>(fieldNo);
  int32_t size = 0;
  FHandle->OpenBlob(number, record, kBlobRead, false, false, size);
  try {
    if (size > 0) {
      // The buffer grows but never shrinks, so callers must go by the returned size: a 10-byte
      // BLOB read into a 64-byte buffer leaves it at 64 and returns 10.
      if (buffer.size() < static_cast<size_t>(size)) buffer.resize(static_cast<size_t>(size));
      int32_t read = 0;
      FHandle->GetBlob(number, record, 0, buffer.data(), size, read, false);
      size = read;
    }
  } catch (...) {
    // The BLOB opened above is released on the failing path as well as the normal one.
    FHandle->FreeBlob(number, record, false, false);
    throw;
  }
  FHandle->FreeBlob(number, record, false, false);
  return size;
}

void TNORVIKDataSet::CloseBlob(TField* field) {
  uint8_t* record = nullptr;
  if (FHandle && GetActiveRecBuf(record) && field->FieldNo() > 0) {
    FHandle->FreeBlob(static_cast<uint16_t>(field->FieldNo()), record, false, false);
  }
}

// --- The current index's fields -----------------------------------------------------------

bool TNORVIKDataSet::GetIsIndexField(TField* field) {
  const int number = field->FieldNo();
  if (number <= 0) return false;
  for (int i = 0; i < FIndexFieldCount; ++i) {
    if (FIndexFieldMap[i] == number) return true;
  }
  return false;
}

// Does not return null: a bad index or a key field without a field object raises instead.
TField* TNORVIKDataSet::GetIndexField(int index) {
  if (index < 0 || index >= FIndexFieldCount) DatabaseError(SFieldIndexError, this);
  const uint16_t number = FIndexFieldMap[index];
  if (TField* field = FieldByNumber(number)) return field;
  std::string name;
  // These two key numbers get fixed names for the message; other names are looked up in the field
  // definitions.
  if (number == RECORDID_KEY_FIELD) {
    name = "RecordID";
  } else if (number == RECORDHASH_KEY_FIELD) {
    name = "RecordHash";
  } else {
    for (int i = 0; i < FieldDefs().Count(); ++i) {
      if (FieldDefs().Items(i)->FieldNo() == number) name = FieldDefs().Items(i)->Name();
    }
  }
  DatabaseErrorFmt(SIndexFieldMissing, {name}, this);
}

void TNORVIKDataSet::SetIndexField(int index, const TVariant& value) {
  GetIndexField(index)->SetValue(value);
}

}  // namespace norvik

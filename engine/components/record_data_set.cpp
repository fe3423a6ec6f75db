/*
 * Presents one record, held in buffers owned by an engine cursor, as a dataset with fields that
 * handlers can read and write. TNORVIKRecord is the outer object: Initialize passes cursor and
 * buffers to its inner dataset and opens or refreshes it, and field access by name then goes
 * through that dataset. Reads and writes pick their buffer from the dataset state, so the old
 * values and the new ones share one path. StartUpdateableTrigger and EndUpdateableTrigger bracket
 * the time in which writes are accepted. After Release both buffer pointers are null, and the
 * accessors use that to tell that the record is gone.
 */
#include "engine/components/record_data_set.h"

#include <cstring>

#include "engine/cursor/data_cursor.h"
#include "engine/storage/md5.h"
#include "platform/data/data_errors.h"

namespace norvik {

namespace {

constexpr uint8_t kBlobRead = 1;
// The test compares this text literally, so a change here needs the same change there.
constexpr std::string_view SRecordReleased = "Trigger record is no longer available";

}  // namespace

// --- TNORVIKRecordDataSet -------------------------------------------------------------------

TNORVIKRecordDataSet::~TNORVIKRecordDataSet() {
  // Closing has to happen here, while this class's overrides such as InternalClose still dispatch;
  // in the base destructor they no longer would.
  Destroying();
  Close();
}

void TNORVIKRecordDataSet::SetHandle(TDataCursor* value, bool usePhysicalFields) {
  FHandle = value;
  FPhysicalFields = usePhysicalFields;
}

int32_t TNORVIKRecordDataSet::GetRecordID() const {
  // The ID is read from the buffer itself, so this needs no cursor; a released record answers 0.
  return FRecordBuffer ? TDataCursor::GetRecordID(FRecordBuffer) : 0;
}

std::string TNORVIKRecordDataSet::GetRecordHash() const {
  return FRecordBuffer ? MD5DigestToString(TDataCursor::GetRecordHash(FRecordBuffer))
                       : std::string();
}

int TNORVIKRecordDataSet::GetRecordSize() {
  return FHandle ? FHandle->RecordSize() : 0;
}

// The result is true even when the chosen pointer is null, as after a release, so callers must
// test the pointer and not just the result.
bool TNORVIKRecordDataSet::GetActiveRecBuf(uint8_t*& recordBuffer) {
  recordBuffer = State() == dsOldValue ? FOldRecordBuffer : FRecordBuffer;
  return true;
}

void TNORVIKRecordDataSet::InternalInitFieldDefs() {
  FieldDefs().Clear();
  if (!FHandle) return;
  const int count = FPhysicalFields ? FHandle->GetPhysicalFieldCount() : FHandle->FieldCount();
  // Field numbers start at 1. Hidden columns are skipped but keep their number, so a field's
  // number can differ from its place in the list.
  for (int number = 1; number <= count; ++number) {
    const TFieldDefinition* definition = Definition(number);
    if (definition && !definition->Hidden) AddFieldDefinition(DecodeFieldDefinition(*definition));
  }
}

void TNORVIKRecordDataSet::InternalOpen() {
  if (!FHandle) return;
  // Clearing the flag first makes Update build the definitions anew from the current cursor
  // instead of keeping those of an earlier opening.
  FieldDefs().SetUpdated(false);
  FieldDefs().Update();
  GetIndexInfo();
  if (DefaultFields()) CreateFields();
  BindFields(true);
  // Position 0 lies before the record, so the first gmNext lands on it.
  FPosition = 0;
}

void TNORVIKRecordDataSet::InternalClose() {
  BindFields(false);
  DestroyFields();
  FIndexFieldCount = 0;
  FKeySize = 0;
  FCaseInsIndex = false;
}

void TNORVIKRecordDataSet::GetIndexInfo() {
  if (!FHandle) {
    FCaseInsIndex = false;
    FIndexFieldCount = 0;
    FKeySize = 0;
    return;
  }
  // Without an active index the primary index answers.
  const int32_t position = FHandle->IndexPos() < INDEX_SLOT_COUNT ? FHandle->IndexPos() : 0;
  const TIndexDefinition& definition = FHandle->GetIndexDefinition(position);
  FCaseInsIndex = definition.KeyCaseInsensitive;
  FIndexFieldCount = definition.KeyFieldCount;
  FIndexFieldMap = definition.KeyFields;
  FKeySize = definition.KeySize;
}

// Compares the field number with the key fields cached by GetIndexInfo. With an index over field 2
// the map starts with 2 and the count is 1, so field 2 matches and field 1 does not. Entries past
// the count belong to no key and are not looked at.
bool TNORVIKRecordDataSet::GetIsIndexField(TField* field) {
  const int number = field->FieldNo();
  if (number <= 0) return false;
  for (int i = 0; i < FIndexFieldCount; ++i) {
    if (FIndexFieldMap[i] == number) return true;
  }
  return false;
}

// FPosition is 0 before the record, 1 on it and 2 after it. From 0, gmNext moves to 1 and gives
// grOK, and another gives grEOF; from 2, gmPrior moves back to 1 and gives grOK, and another gives
// grBOF. No data is copied, since the fields read the engine's buffer directly.
TGetResult TNORVIKRecordDataSet::GetRecord(uint8_t*, TGetMode getMode, bool) {
  if (!FHandle) return grError;
  switch (getMode) {
    case gmCurrent:
      return FPosition == 1 ? grOK : (FPosition < 1 ? grBOF : grEOF);
    case gmNext:
      return ++FPosition <= 1 ? grOK : grEOF;
    case gmPrior:
      return --FPosition < 1 ? grBOF : grOK;
  }
  return grError;
}

const TFieldDefinition* TNORVIKRecordDataSet::Definition(int fieldNo) const {
  // The range check comes before the cast because a larger number would wrap: 65537 would become
  // field 1.
  if (!FHandle || fieldNo <= 0 || fieldNo > 0xFFFF) return nullptr;
  const auto number = static_cast<uint16_t>(fieldNo);
  return FPhysicalFields ? FHandle->GetPhysicalFieldDefinition(number)
                         : FHandle->GetFieldDefinition(number);
}

bool TNORVIKRecordDataSet::ReadField(int fieldNo, uint8_t* buffer) {
  uint8_t* record = nullptr;
  GetActiveRecBuf(record);
  if (!record || !FHandle) return false;
  // Starts as blank, so a value counts as present only when the cursor says so.
  bool isBlank = true;
  if (FPhysicalFields) {
    FHandle->GetPhysicalField(static_cast<uint16_t>(fieldNo), record, buffer, isBlank);
  } else {
    FHandle->GetField(static_cast<uint16_t>(fieldNo), record, buffer, isBlank);
  }
  return !isBlank;
}

bool TNORVIKRecordDataSet::GetFieldData(int fieldNo, void* buffer) {
  return ReadField(fieldNo, static_cast<uint8_t*>(buffer));
}

bool TNORVIKRecordDataSet::GetFieldData(TField* field, void* buffer) {
  uint8_t* record = nullptr;
  GetActiveRecBuf(record);
  return ReadEngineField(field, record, buffer, FPhysicalFields);
}

void TNORVIKRecordDataSet::SetFieldData(TField* field, const void* buffer) {
  // Checked before the state, so a write to a released record raises even when the dataset is
  // merely browsing, where it would otherwise be dropped silently.
  if (!FRecordBuffer) DatabaseError(SRecordReleased, this);
  const TDataSetState state = State();
  if (state != dsEdit && state != dsInsert && state != dsSetKey) return;
  uint8_t* record = nullptr;
  GetActiveRecBuf(record);
  WriteEngineField(field, record, buffer, FPhysicalFields, false);
  // The bytes are already in the engine's buffer when the event goes out, so whoever reacts to it
  // reads the new value.
  DataEvent(deFieldChange, field);
}

void TNORVIKRecordDataSet::SetStateFieldValue(TDataSetState state, TField* field,
                                              const TVariant& value) {
  // Old values are read-only: the assignment ends here, before the base class can act on it.
  if (state == dsOldValue) return;
  TNORVIKBaseDataSet::SetStateFieldValue(state, field, value);
}

// Returns the number of bytes read. The buffer grows when too small but never shrinks, so only the
// returned count is valid: a 10-byte buffer receiving a 4-byte BLOB keeps 6 earlier bytes at its
// end. An empty BLOB returns 0 and leaves the buffer untouched.
int TNORVIKRecordDataSet::GetBlobFieldData(int fieldNo, TBytes& buffer) {
  uint8_t* record = nullptr;
  if (!FHandle || !GetActiveRecBuf(record) || !record) return 0;
  const auto number = static_cast<uint16_t>(fieldNo);
  int32_t size = 0;
  FHandle->OpenBlob(number, record, kBlobRead, FPhysicalFields, false, size);
  try {
    if (size > 0) {
      if (buffer.size() < static_cast<size_t>(size)) buffer.resize(static_cast<size_t>(size));
      int32_t read = 0;
      FHandle->GetBlob(number, record, 0, buffer.data(), size, read, FPhysicalFields);
      size = read;
    }
  } catch (...) {
    // The BLOB opened above must be freed on this path too, as resize or GetBlob may throw; the
    // exception then continues to the caller.
    FHandle->FreeBlob(number, record, FPhysicalFields, false);
    throw;
  }
  FHandle->FreeBlob(number, record, FPhysicalFields, false);
  return size;
}

void TNORVIKRecordDataSet::CloseBlob(TField* field) {
  uint8_t* record = nullptr;
  GetActiveRecBuf(record);
  if (FHandle && record) {
    FHandle->FreeBlob(static_cast<uint16_t>(field->FieldNo()), record, FPhysicalFields, false);
  }
}

// --- TNORVIKRecord --------------------------------------------------------------------------

TNORVIKRecord::TNORVIKRecord() : FRecordDataSet(std::make_unique<TNORVIKRecordDataSet>()) {}

TNORVIKRecord::~TNORVIKRecord() = default;

void TNORVIKRecord::Initialize(TDataCursor* cursorHandle, int32_t recordNumber,
                               uint8_t* recordBuffer, uint8_t* oldRecordBuffer,
                               bool usePhysicalFields) {
  // Cursor and buffers are set before the dataset is opened or refreshed, because both work from
  // them.
  FRecordDataSet->SetHandle(cursorHandle, usePhysicalFields);
  FRecordDataSet->SetRecordNumber(recordNumber);
  FRecordDataSet->SetRecordBuffer(recordBuffer);
  FRecordDataSet->SetOldRecordBuffer(oldRecordBuffer);
  if (FRecordDataSet->Active()) {
    // Refreshing keeps the field objects, so a TField pointer a handler obtained for one record of
    // the cursor also serves the next.
    FRecordDataSet->Refresh();
  } else {
    FRecordDataSet->Open();
  }
}

void TNORVIKRecord::StartUpdateableTrigger() {
  FRecordDataSet->Edit();
}

// Post or Cancel runs while the buffers are still attached, and only then are they let go. If the
// edit state has already ended, for instance through a Cancel by the handler, just the release
// remains.
void TNORVIKRecord::EndUpdateableTrigger() {
  if (FRecordDataSet->State() == dsEdit) {
    if (FRecordDataSet->Modified()) {
      FRecordDataSet->Post();
    } else {
      FRecordDataSet->Cancel();
    }
  }
  Release();
}

void TNORVIKRecord::Release() {
  FRecordDataSet->SetRecordBuffer(nullptr);
  FRecordDataSet->SetOldRecordBuffer(nullptr);
}

void TNORVIKRecord::Abandon() {
  // The reverse of the order in EndUpdateableTrigger: the pointers are cleared first, so that
  // nothing Cancel triggers can reach memory that is already gone.
  Release();
  if (FRecordDataSet->State() == dsEdit) FRecordDataSet->Cancel();
}

bool TNORVIKRecord::Updating() const {
  return FRecordDataSet->State() == dsEdit;
}

bool TNORVIKRecord::Holds(const TDataCursor* cursorHandle, const uint8_t* recordBuffer,
                          const uint8_t* oldRecordBuffer) const {
  // Compares addresses, not contents: a different record placed in the same buffers still matches,
  // and a released record matches only null buffers.
  return FRecordDataSet->GetHandle() == cursorHandle &&
         FRecordDataSet->GetRecordBuffer() == recordBuffer &&
         FRecordDataSet->GetOldRecordBuffer() == oldRecordBuffer;
}

TVariant TNORVIKRecord::GetFieldValue(const std::string& fieldName) const {
  return FRecordDataSet->FieldByName(fieldName)->Value();
}

void TNORVIKRecord::SetFieldValue(const std::string& fieldName, const TVariant& value) {
  FRecordDataSet->FieldByName(fieldName)->SetValue(value);
}

TField* TNORVIKRecord::FieldByName(const std::string& fieldName) const {
  return FRecordDataSet->FieldByName(fieldName);
}

TField* TNORVIKRecord::FindField(const std::string& fieldName) const {
  return FRecordDataSet->FindField(fieldName);
}

void TNORVIKRecord::GetFieldNames(std::vector<std::string>& list) const {
  FRecordDataSet->GetFieldNames(list);
}

int TNORVIKRecord::GetBlobFieldData(int fieldNo, TBytes& buffer) {
  return FRecordDataSet->GetBlobFieldData(fieldNo, buffer);
}

uint16_t TNORVIKRecord::RecordSize() const {
  TDataCursor* cursor = FRecordDataSet->GetHandle();
  return cursor ? cursor->RecordSize() : 0;
}

}  // namespace norvik

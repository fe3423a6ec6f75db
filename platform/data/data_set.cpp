// TDataSet: opening and closing, fields and their values, calculated fields, checks.

#include "platform/data/data_set.h"

#include "platform/data/blob_field.h"
#include "platform/data/data_errors.h"
#include "platform/data/data_source.h"

namespace norvik {

namespace {

// Cuts control characters as well as spaces. The cast to uint8_t keeps bytes above 127, negative
// where char is signed, from counting as blanks.
std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && static_cast<uint8_t>(text.front()) <= ' ') text.remove_prefix(1);
  while (!text.empty() && static_cast<uint8_t>(text.back()) <= ' ') text.remove_suffix(1);
  return text;
}

// Fields bound to a definition of another type keep their class only when the class serves
// that type too; they take the definition's type and size, since they read its records.
bool CompatibleTypes(TFieldType fieldType, TFieldType defType) {
  // The null test keeps two different types that both lack a default class from passing as
  // compatible.
  return fieldType == defType || (DefaultFieldClass(fieldType) != nullptr &&
                                  DefaultFieldClass(fieldType) == DefaultFieldClass(defType));
}

}  // namespace

TDataSet::TDataSet(TComponent* owner) : TComponent(owner), FFields(this), FFieldDefs(this) {}

TDataSet::~TDataSet() {
  Destroying();
  // Works on a copy with the member already cleared, so a source that reacts to DataSetGone can't
  // disturb the loop. The free notification is withdrawn first because the source is told directly
  // here.
  const std::vector<TDataSource*> sources = FDataSources;
  FDataSources.clear();
  for (TDataSource* source : sources) {
    source->RemoveFreeNotification(this);
    source->DataSetGone();
  }
  while (FFields.Count() > 0) delete FFields.FList.back();
}

// --- Opening and closing ------------------------------------------------------------------

void TDataSet::SetActive(bool value) {
  // During loading the wish to open is only stored; Loaded carries it out once the component is
  // complete.
  if (IsLoading()) {
    FStreamedActive = value;
    return;
  }
  if (value == Active()) return;
  if (value) {
    DoBeforeOpen();
    try {
      OpenCursor(false);
    } catch (...) {
      OpenFailed();
      throw;
    }
    // Set only after the cursor is open, because this notice makes the links active and they then
    // read the record buffers.
    SetState(dsBrowse);
    DoAfterOpen();
    if (!IsEmpty()) DoAfterScroll();
  } else {
    if (!IsDestroying()) DoBeforeClose();
    // The links hear of the inactive state before CloseCursor releases the buffers, so they stop
    // reading in time. The Before and After events are skipped while the dataset is being
    // destroyed.
    FBlockReadSize = 0;
    SetState(dsInactive);
    CloseCursor();
    if (!IsDestroying()) DoAfterClose();
  }
}

void TDataSet::OpenFailed() {
  // Assigned directly instead of through SetState, so no state event goes out for an open that was
  // never announced.
  FState = dsInactive;
  try {
    CloseCursor();
  } catch (...) {
    // The open's own failure is what the caller hears of.
  }
}

void TDataSet::OpenCursor(bool infoQuery) {
  if (infoQuery) {
    InternalInitFieldDefs();
  } else {
    DoInternalOpen();
  }
}

void TDataSet::DoInternalOpen() {
  // Decided before InternalOpen, which may create fields: afterwards the count could no longer
  // tell default fields from ones that were already there.
  FDefaultFields = FFields.Count() == 0;
  InternalOpen();
  FInternalOpenComplete = true;
  UpdateBufferCount();
  FBOF = true;
}

void TDataSet::CloseCursor() {
  FInternalOpenComplete = false;
  ClearBuffers();
  SetBufListSize(0);
  InternalClose();
  // Cleared after InternalClose, since DestroyFields tests the flag and would otherwise keep the
  // default fields.
  FDefaultFields = false;
}

void TDataSet::Loaded() {
  TComponent::Loaded();
  if (FStreamedActive) SetActive(true);
}

void TDataSet::InitFieldDefs() {
  // An open cursor is asked directly. Otherwise one is opened for its definitions only and closed
  // again, on failure too.
  if (IsCursorOpen()) return InternalInitFieldDefs();
  try {
    OpenCursor(true);
  } catch (...) {
    CloseCursor();
    throw;
  }
  CloseCursor();
}

// --- Fields -------------------------------------------------------------------------------

TFieldClass TDataSet::GetFieldClass(TFieldType type) {
  return DefaultFieldClass(type);
}

void TDataSet::CreateFields() {
  for (int i = 0; i < FFieldDefs.Count(); ++i) {
    TFieldDef* def = FFieldDefs.Items(i);
    if (def->DataType() != ftUnknown && !def->Attributes().Contains(faHiddenCol)) {
      def->CreateField(this);
    }
  }
}

void TDataSet::DestroyFields() {
  // Fields that existed before the open belong to the form or the program and survive closing.
  if (!FDefaultFields) return;
  while (FFields.Count() > 0) delete FFields.FList.back();
}

// Ties each field to its place in the record. Data and internally calculated fields are matched by
// name to a definition; calculated and lookup fields get consecutive slots in the calculation
// buffer. The size and flag are reset first, so binding again starts from zero and unbinding
// leaves both cleared.
void TDataSet::BindFields(bool binding) {
  FCalcFieldsSize = 0;
  FHasCalcFields = false;
  for (TField* field : FFields) {
    if (!binding) {
      if (field->FFieldKind != fkData && field->FFieldKind != fkInternalCalc) field->FFieldNo = 0;
      continue;
    }
    if (field->FFieldKind == fkCalculated || field->FFieldKind == fkLookup) {
      if (field->FFieldKind == fkLookup &&
          (!field->FLookupDataSet || field->FKeyFields.empty() || field->FLookupKeyFields.empty() ||
           field->FLookupResultField.empty())) {
        DatabaseErrorFmt(SLookupInfoError, {field->DisplayName()}, this);
      }
      field->FFieldNo = -1;
      // Each slot is DataSize plus one byte. A float of 8 bytes followed by a 20-character text
      // gets offsets 0 and 9, and the total becomes 9 + 22 = 31.
      field->FOffset = FCalcFieldsSize;
      FCalcFieldsSize += field->DataSize() + 1;
      FHasCalcFields = true;
      continue;
    }
    auto* def = static_cast<TFieldDef*>(FFieldDefs.TDefCollection::Find(field->FFieldName));
    if (!def) DatabaseErrorFmt(SFieldNotFound, {field->DisplayName()}, this);
    if (!CompatibleTypes(field->FDataType, def->DataType())) {
      DatabaseErrorFmt(SFieldTypeMismatch, {field->DisplayName(), FieldTypeName(field->FDataType),
                                            FieldTypeName(def->DataType())});
    }
    field->FDataType = def->DataType();
    // A definition without a size leaves the field's own size as it was.
    if (def->Size() > 0) field->FSize = def->Size();
    field->FFieldNo = def->FieldNo();
  }
}

void TDataSet::RemoveField(TField* field) {
  FFields.Remove(field);
}

// Replaces the list with the fields in the order named. Blanks around names are ignored and empty
// names skipped: "A; ;B" gives A and B, and "A;" gives A alone.
void TDataSet::GetFieldList(std::vector<TField*>& list, std::string_view fieldNames) const {
  list.clear();
  while (!fieldNames.empty()) {
    const size_t end = fieldNames.find(';');
    const std::string_view name = TrimBlanks(fieldNames.substr(0, end));
    if (!name.empty()) list.push_back(FieldByName(name));
    if (end == std::string_view::npos) break;
    fieldNames.remove_prefix(end + 1);
  }
}

void TDataSet::GetFieldNames(std::vector<std::string>& list) const {
  list.clear();
  for (const TField* field : FFields) list.push_back(field->FieldName());
}

TVariant TDataSet::GetFieldValues(std::string_view fieldNames) const {
  // One name gives a plain value, while a semicolon anywhere gives an array, even for "A;", which
  // yields an array of one element.
  if (fieldNames.find(';') == std::string_view::npos) return FieldByName(fieldNames)->Value();
  std::vector<TField*> fields;
  GetFieldList(fields, fieldNames);
  std::vector<TVariant> values;
  values.reserve(fields.size());
  for (const TField* field : fields) values.push_back(field->Value());
  return TVariant::Array(std::move(values));
}

void TDataSet::SetFieldValues(std::string_view fieldNames, const TVariant& value) {
  if (fieldNames.find(';') == std::string_view::npos) {
    return FieldByName(fieldNames)->SetValue(value);
  }
  std::vector<TField*> fields;
  GetFieldList(fields, fieldNames);
  // Values are paired with names by position, so the array must follow the order of the names.
  for (size_t i = 0; i < fields.size(); ++i) fields[i]->SetValue(value[static_cast<int>(i)]);
}

bool TDataSet::GetFieldData(TField* field, void* buffer) {
  return GetFieldData(field->FieldNo(), buffer);
}

TVariant TDataSet::GetStateFieldValue(TDataSetState state, TField* field) {
  // Holds the given state until the value has been computed, then lets go on return, also when the
  // read throws.
  TTempState temp(*this, state);
  return field->Value();
}

void TDataSet::SetStateFieldValue(TDataSetState state, TField* field, const TVariant& value) {
  TTempState temp(*this, state);
  field->SetValue(value);
}

int TDataSet::GetBlobFieldData(int fieldNo, TBytes& buffer) {
  TField* field = FieldByNumber(fieldNo);
  // An unknown field number and a field without a stream end alike: an empty buffer and a result
  // of 0.
  std::unique_ptr<TStream> stream = field ? CreateBlobStream(field, bmRead) : nullptr;
  if (!stream) {
    buffer.clear();
    return 0;
  }
  buffer.resize(static_cast<size_t>(stream->GetSize()));
  stream->SetPosition(0);
  stream->ReadBuffer(buffer.data(), static_cast<int64_t>(buffer.size()));
  return static_cast<int>(buffer.size());
}

// --- Calculated fields ------------------------------------------------------------------

void TDataSet::GetCalcFields(uint8_t* buffer) {
  if (!FHasCalcFields) return;
  TTempState temp(*this, dsCalcFields);
  CalculateFields(buffer);
}

void TDataSet::CalculateFields(uint8_t* buffer) {
  FCalcBuffer = buffer;
  // In dsInternalCalc neither the clearing nor the lookups run, only the event. Otherwise the
  // lookups come before the event, so its handler can already use their results.
  if (FState != dsInternalCalc) {
    ClearCalcFields(buffer);
    for (TField* field : FFields) {
      if (field->FFieldKind == fkLookup) CalcLookupValue(*field);
    }
  }
  DoOnCalcFields();
}

void TDataSet::CalcLookupValue(TField& field) {
  TDataSet* lookup = field.FLookupDataSet;
  // With a missing or closed lookup dataset the field keeps the cleared value from
  // CalculateFields.
  if (!lookup || !lookup->Active()) return;
  // The key values come from this dataset's current record; with several key fields they are
  // passed as an array in the order of the names.
  field.SetValue(lookup->Lookup(field.FLookupKeyFields, GetFieldValues(field.FKeyFields),
                                field.FLookupResultField));
}

// --- State and checks -----------------------------------------------------------------------

void TDataSet::SetState(TDataSetState value) {
  if (value == FState) return;
  FState = value;
  // Reset before the event goes out, so listeners see the new state with no modification pending.
  FModified = false;
  DataEvent(deUpdateState);
}

void TDataSet::CheckActive() const {
  if (!Active()) DatabaseError(SDataSetClosed, this);
}

void TDataSet::CheckInactive() const {
  if (Active()) DatabaseError(SDataSetOpen, this);
}

void TDataSet::CheckCanModify() const {
  if (!CanModify()) DatabaseError(SDataSetReadOnly, this);
}

void TDataSet::CheckRequiredFields() {
  for (TField* field : FFields) {
    // Read-only, calculated and lookup fields are exempt, since the user can't fill them in. The
    // first empty required field raises the error.
    if (field->Required() && !field->ReadOnly() && field->FieldKind() == fkData &&
        field->IsNull()) {
      DatabaseErrorFmt(SFieldRequired, {field->DisplayName()});
    }
  }
}

}  // namespace norvik

/*
 * Binds fields to a dataset and carries their values to and from its current record. Typed reads
 * and writes end in GetData and SetData, which hand over to the dataset, except while OnValidate
 * runs: then reads come from the buffer being validated. Changes to the binding (name, kind, size,
 * lookup dataset) first require a closed dataset. TFields keeps the order of the fields and sets
 * or clears each field's pointer back to the dataset as it joins or leaves.
 */
#include "platform/data/field.h"

#include <algorithm>
#include <cstring>

#include "platform/data/data_errors.h"
#include "platform/data/data_set.h"

namespace norvik {

TField::TField(TComponent* owner, TFieldType dataType) : TComponent(owner), FDataType(dataType) {}

TField::~TField() {
  Destroying();
  // The dataset frees the fields still in its list, so a field deleted earlier must leave it here.
  if (FDataSet) FDataSet->RemoveField(this);
}

void TField::Notification(TComponent* component, TOperation operation) {
  TComponent::Notification(component, operation);
  // Drops the pointer when the lookup dataset is removed, so that it cannot dangle;
  // SetLookupDataSet asks for this notice.
  if (operation == TOperation::opRemove && component == FLookupDataSet) FLookupDataSet = nullptr;
}

void TField::CheckInactive() const {
  // A field without a dataset passes, so a new field can be set up freely before it joins one.
  if (FDataSet && FDataSet->Active()) DatabaseError(SDataSetOpen, FDataSet);
}

void TField::SetDataSet(TDataSet* value) {
  if (value == FDataSet) return;
  CheckInactive();
  // Both datasets are checked before the field leaves the old one, so an open target leaves the
  // binding as it was.
  if (value && value->Active()) DatabaseError(SDataSetOpen, value);
  if (FDataSet) FDataSet->RemoveField(this);
  if (value) value->AddField(this);
}

void TField::SetFieldName(const std::string& value) {
  if (value == FFieldName) return;
  CheckInactive();
  if (FDataSet) {
    TField* other = FDataSet->FindField(value);
    // Finding this very field is no duplicate, as when only the letter case of its name changes.
    if (other && other != this) DatabaseErrorFmt(SDuplicateFieldName, {value}, FDataSet);
  }
  FFieldName = value;
}

void TField::SetFieldKind(TFieldKind value) {
  if (value == FFieldKind) return;
  CheckInactive();
  FFieldKind = value;
}

void TField::SetSize(int value) {
  if (value == FSize) return;
  CheckInactive();
  CheckSize(value);
  FSize = value;
}

void TField::CheckSize(int value) const {
  // The base class accepts only size 0; classes whose values need a size override this.
  if (value != 0) DatabaseError(SInvalidFieldSize, FDataSet);
}

int TField::Index() const {
  return FDataSet ? FDataSet->Fields().IndexOf(this) : -1;
}

void TField::SetIndex(int value) {
  if (FDataSet) FDataSet->FFields.SetIndex(this, value);
}

bool TField::CanModify() const {
  if (FReadOnly || !FDataSet || FFieldNo <= 0) return false;
  // While a search key is being entered, belonging to the index decides, and the dataset's own
  // CanModify is not asked.
  if (FDataSet->State() == dsSetKey) return IsIndexField();
  return FDataSet->CanModify();
}

bool TField::IsIndexField() const {
  return FDataSet && FFieldNo > 0 && FDataSet->GetIsIndexField(const_cast<TField*>(this));
}

void TField::SetLookupDataSet(TDataSet* value) {
  if (value == FLookupDataSet) return;
  CheckInactive();
  if (FLookupDataSet) RemoveFreeNotification(FLookupDataSet);
  FLookupDataSet = value;
  if (value) FreeNotification(value);
}

void TField::SetValue(const TVariant& value) {
  if (value.IsClear()) {
    // Clearing goes through SetData(nullptr) and not SetAsVariant, so it works even for a class
    // that offers no variant access.
    Clear();
  } else {
    SetAsVariant(value);
  }
}

TVariant TField::OldValue() const {
  return FDataSet ? FDataSet->GetStateFieldValue(dsOldValue, const_cast<TField*>(this))
                  : TVariant::Null();
}

TVariant TField::NewValue() const {
  return FDataSet ? FDataSet->GetStateFieldValue(dsNewValue, const_cast<TField*>(this))
                  : TVariant::Null();
}

bool TField::GetData(void* buffer) const {
  // Validation comes first: inside OnValidate, AsString and the other reads must see the proposed
  // value, not the stored one.
  if (FValidating || !FDataSet) return GetDataOutsideDataSet(buffer);
  return FDataSet->GetFieldData(const_cast<TField*>(this), buffer);
}

bool TField::GetDataOutsideDataSet(void* buffer) const {
  if (!FValidating) DatabaseErrorFmt(SFieldNoDataSet, {DisplayName()});
  // A null validation buffer means the proposed value is null, so IsNull is true inside the
  // handler.
  if (!FValidateBuffer) return false;
  if (buffer) std::memcpy(buffer, FValidateBuffer, static_cast<size_t>(DataSize()));
  return true;
}

void TField::SetData(const void* buffer) {
  if (!FDataSet) DatabaseErrorFmt(SFieldNoDataSet, {DisplayName()});
  FDataSet->SetFieldData(this, buffer);
}

void TField::Validate(const void* buffer) {
  if (!OnValidate) return;
  FValidateBuffer = buffer;
  FValidating = true;
  try {
    OnValidate(*this);
  } catch (...) {
    // Without this reset, a handler that raises would leave later reads on a buffer that may be
    // gone. The exception goes on to the caller.
    FValidating = false;
    throw;
  }
  FValidating = false;
}

void TField::Change() {
  if (OnChange) OnChange(*this);
}

void TField::AccessError(std::string_view typeName) const {
  DatabaseErrorFmt(SFieldAccessError, {DisplayName(), typeName});
}

// This and the typed accessors below raise by default; a typed class overrides those it offers.
// AccessError never returns, so no value is needed after it.
std::string TField::GetAsString() const {
  AccessError("String");
}
void TField::SetAsStringValue(const std::string&) {
  AccessError("String");
}
int32_t TField::GetAsInteger() const {
  AccessError("Integer");
}
void TField::SetAsIntegerValue(int32_t) {
  AccessError("Integer");
}
int64_t TField::GetAsLargeInt() const {
  AccessError("LargeInt");
}
void TField::SetAsLargeIntValue(int64_t) {
  AccessError("LargeInt");
}
double TField::GetAsFloat() const {
  AccessError("Float");
}
void TField::SetAsFloatValue(double) {
  AccessError("Float");
}
TCurrency TField::GetAsCurrency() const {
  AccessError("Currency");
}
void TField::SetAsCurrencyValue(TCurrency) {
  AccessError("Currency");
}
bool TField::GetAsBoolean() const {
  AccessError("Boolean");
}
void TField::SetAsBooleanValue(bool) {
  AccessError("Boolean");
}
TDateTime TField::GetAsDateTime() const {
  AccessError("DateTime");
}
void TField::SetAsDateTimeValue(TDateTime) {
  AccessError("DateTime");
}
TVariant TField::GetAsVariant() const {
  AccessError("Variant");
}
void TField::SetAsVariant(const TVariant&) {
  AccessError("Variant");
}

TField* TFields::FindField(std::string_view name) const {
  for (TField* field : FList) {
    if (AnsiSameText(field->FieldName(), name)) return field;
  }
  return nullptr;
}

TField* TFields::FieldByName(std::string_view name) const {
  TField* field = FindField(name);
  if (!field) DatabaseErrorFmt(SFieldNotFound, {name}, FDataSet);
  return field;
}

TField* TFields::FieldByNumber(int fieldNo) const {
  for (TField* field : FList) {
    // The kind is tested too, so a calculated or lookup field is not returned even if its number
    // matches.
    if (field->FieldNo() == fieldNo && field->FieldKind() == fkData) return field;
  }
  return nullptr;
}

int TFields::IndexOf(const TField* field) const {
  auto it = std::find(FList.begin(), FList.end(), field);
  return it == FList.end() ? -1 : static_cast<int>(it - FList.begin());
}

void TFields::Add(TField* field) {
  // Unnamed fields skip the test, so several can be in the list at once. It runs before the list
  // changes, so a refused field stays out.
  if (!field->FFieldName.empty() && FindField(field->FFieldName)) {
    DatabaseErrorFmt(SDuplicateFieldName, {field->FFieldName}, FDataSet);
  }
  FList.push_back(field);
  field->FDataSet = FDataSet;
}

void TFields::Remove(TField* field) {
  auto it = std::find(FList.begin(), FList.end(), field);
  if (it == FList.end()) return;
  FList.erase(it);
  field->FDataSet = nullptr;
  // The number refers to the old dataset's records and means nothing once the field has left.
  field->FFieldNo = 0;
}

void TFields::SetIndex(TField* field, int value) {
  const int current = IndexOf(field);
  if (current < 0) return;
  // The value is the final position, counted after the field is taken out: moving A to 2 in A B C
  // D gives B C A D. Values outside the list go to the nearest end.
  value = std::clamp(value, 0, Count() - 1);
  FList.erase(FList.begin() + current);
  FList.insert(FList.begin() + value, field);
}

}  // namespace norvik

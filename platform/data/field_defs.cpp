/*
 * Keeps the named definitions from which a dataset's fields are made. TFieldDefs::Update has the
 * dataset fill the list through UpdateDefs, which does so once and then skips the work until a
 * change from elsewhere clears FUpdated. CreateField turns one definition into a field of the
 * class the dataset names for its type and joins it to that dataset.
 */
#include "platform/data/field_defs.h"

#include "platform/data/component.h"
#include "platform/data/data_errors.h"
#include "platform/data/data_set.h"

namespace norvik {

void TNamedItem::SetName(const std::string& value) {
  if (FName == value) return;
  FName = value;
  Changed(false);
}

TNamedItem* TDefCollection::Find(std::string_view name) const {
  const int index = IndexOf(name);
  return index < 0 ? nullptr : static_cast<TNamedItem*>(Items(index));
}

int TDefCollection::IndexOf(std::string_view name) const {
  for (int i = 0; i < Count(); ++i) {
    if (AnsiSameText(static_cast<TNamedItem*>(Items(i))->Name(), name)) return i;
  }
  return -1;
}

void TDefCollection::GetItemNames(std::vector<std::string>& list) const {
  list.clear();
  for (int i = 0; i < Count(); ++i) list.push_back(static_cast<TNamedItem*>(Items(i))->Name());
}

void TDefCollection::UpdateDefs(const std::function<void()>& fill) {
  if (FUpdated) return;
  // The counter marks changes as the fill's own. It drops only after EndUpdate, so an Update call
  // made from there does not clear FUpdated.
  ++FInternalUpdates;
  BeginUpdate();
  try {
    fill();
  } catch (...) {
    EndUpdate();
    --FInternalUpdates;
    throw;
  }
  EndUpdate();
  --FInternalUpdates;
  // Reached only when the fill succeeded; after an exception the next call fills again.
  FUpdated = true;
}

void TDefCollection::Update(TCollectionItem* item) {
  if (FInternalUpdates == 0) FUpdated = false;
}

void TFieldDef::SetDataType(TFieldType value) {
  FDataType = value;
  // A size belongs to its type, so a new type resets it; set the type first and the size after it.
  FSize = 0;
  Changed(false);
}

void TFieldDef::SetSize(int value) {
  FSize = value;
  Changed(false);
}

void TFieldDef::SetAttributes(TFieldAttributes value) {
  FAttributes = value;
  Changed(false);
}

void TFieldDef::SetRequired(bool value) {
  TFieldAttributes attributes = FAttributes;
  attributes.Set(faRequired, value);
  SetAttributes(attributes);
}

TField* TFieldDef::CreateField(TComponent* owner) {
  auto* defs = static_cast<TDefCollection*>(Collection());
  TDataSet* dataSet = defs ? defs->DataSet() : nullptr;
  TFieldClass fieldClass = dataSet ? dataSet->GetFieldClass(FDataType) : nullptr;
  // A definition outside a collection has no dataset and so no field class, and ends here too.
  if (!fieldClass) DatabaseErrorFmt(SUnknownFieldType, {Name()}, dataSet);
  TField* field = fieldClass(owner, FDataType);
  try {
    field->SetSize(FSize);
    field->SetFieldName(Name());
    field->SetRequired(Required());
    field->SetReadOnly(FAttributes.Contains(faReadonly));
    if (FInternalCalcField) field->SetFieldKind(fkInternalCalc);
    // Joining comes last, so the setters above work on an unbound field and their closed-dataset
    // check passes.
    field->SetDataSet(dataSet);
  } catch (...) {
    delete field;
    throw;
  }
  return field;
}

void TFieldDef::Assign(const TCollectionItem& source) {
  const auto* def = dynamic_cast<const TFieldDef*>(&source);
  if (!def) return TNamedItem::Assign(source);
  auto* collection = Collection();
  // Groups the changes into one update, so that observers do not react to a half-copied
  // definition.
  if (collection) collection->BeginUpdate();
  SetName(def->Name());
  FDataType = def->FDataType;
  FSize = def->FSize;
  FFieldNo = def->FFieldNo;
  FAttributes = def->FAttributes;
  FInternalCalcField = def->FInternalCalcField;
  if (collection) collection->EndUpdate();
}

TFieldDefs::TFieldDefs(TDataSet* dataSet) : TDefCollection(dataSet, dataSet) {}

TFieldDef* TFieldDefs::Add(const std::string& name, TFieldType dataType, int size, bool required) {
  if (name.empty()) DatabaseError(SFieldNameMissing, DataSet());
  BeginUpdate();
  TFieldDef* def = nullptr;
  try {
    def = AddFieldDef();
    def->SetName(name);
    def->SetDataType(dataType);
    def->SetSize(size);
    def->SetRequired(required);
    // The new definition is already counted, so numbers start at 1.
    def->SetFieldNo(Count());
  } catch (...) {
    // A definition that could not be completed is removed again; deleting null is harmless if
    // creating it failed.
    delete def;
    EndUpdate();
    throw;
  }
  EndUpdate();
  return def;
}

TFieldDef* TFieldDefs::Find(std::string_view name) const {
  auto* def = static_cast<TFieldDef*>(TDefCollection::Find(name));
  // Unlike the inherited Find, which returns null for an unknown name, this one raises, so callers
  // need no null test.
  if (!def) DatabaseErrorFmt(SFieldNotFound, {name}, DataSet());
  return def;
}

void TFieldDefs::Update() {
  UpdateDefs([this] { DataSet()->InitFieldDefs(); });
}

}  // namespace norvik

/*
 * Keeps the field and index definitions of a table, checks them as they are added, and makes
 * dataset fields from them. Decoded values enter through Add or Insert and leave again through
 * Values, while Assign and AssignTo exchange the common part with the framework's own definitions.
 * A field definition finds its dataset through the collection that holds it, so creating a field
 * fails for a definition outside such a collection or in one without a dataset. Setting a type
 * resets the size, so the type has to be set first.
 */
#include "engine/components/field_index_defs.h"

#include "platform/data/data_errors.h"
#include "platform/data/data_fields.h"
#include "platform/data/data_set.h"

namespace norvik {

// --- Field definitions ----------------------------------------------------------------------

void TNORVIKFieldDef::SetDataType(TFieldType value) {
  FDataType = value;
  FSize = TypeSizes[value];
  Changed(false);
}

void TNORVIKFieldDef::SetSize(int value) {
  // Stored before the check, so a refused size raises with the new value in place and without
  // reporting a change. An unknown type or a size of 0 skips the check.
  FSize = value;
  if (FDataType != ftUnknown && value != 0) {
    // The range is tested before the cast to 16 bits: 65566 would otherwise wrap to 30 and pass as
    // an ordinary string size.
    if (value < 0 || value > 0xFFFF) DatabaseError(SInvalidFieldSize);
    CheckTypeSize(FDataType, static_cast<uint16_t>(value));
  }
  Changed(false);
}

void TNORVIKFieldDef::SetAttributes(TFieldAttributes value) {
  FAttributes = value;
  Changed(false);
}

void TNORVIKFieldDef::SetRequired(bool value) {
  // Works on a copy with one flag changed, so the other attributes are kept and the change is
  // reported once, by SetAttributes.
  TFieldAttributes attributes = FAttributes;
  attributes.Set(faRequired, value);
  SetAttributes(attributes);
}

TDecodedField TNORVIKFieldDef::Values() const {
  TDecodedField values;
  values.FieldNo = FFieldNo;
  values.Name = Name();
  values.DataType = FDataType;
  values.Size = static_cast<uint16_t>(FSize);
  // Required is the one attribute carried over; read-only and fixed flags do not survive a trip
  // through Values and Add.
  values.Required = Required();
  values.DefaultValue = DefaultValue;
  values.MinValue = MinValue;
  values.MaxValue = MaxValue;
  values.Description = Description;
  values.CharCase = CharCase;
  values.Compression = Compression;
  return values;
}

void TNORVIKFieldDef::Assign(const TCollectionItem& source) {
  TCollection* collection = Collection();
  if (const auto* def = dynamic_cast<const TNORVIKFieldDef*>(&source)) {
    // A definition may stand outside a collection, hence the null test. The members are then
    // written directly, so a size is copied as it is, without the check in SetSize.
    if (collection) collection->BeginUpdate();
    SetName(def->Name());
    FFieldNo = def->FFieldNo;
    FDataType = def->FDataType;
    FSize = def->FSize;
    FAttributes = def->FAttributes;
    DefaultValue = def->DefaultValue;
    MinValue = def->MinValue;
    MaxValue = def->MaxValue;
    Description = def->Description;
    CharCase = def->CharCase;
    Compression = def->Compression;
    if (collection) collection->EndUpdate();
  } else if (const auto* platform = dynamic_cast<const TFieldDef*>(&source)) {
    // A framework definition has no default, limits, description, character case or compression,
    // so those keep the values they had here.
    if (collection) collection->BeginUpdate();
    SetName(platform->Name());
    FFieldNo = platform->FieldNo();
    FDataType = platform->DataType();
    FSize = platform->Size();
    FAttributes = platform->Attributes();
    if (collection) collection->EndUpdate();
  } else {
    TNamedItem::Assign(source);
  }
}

void TNORVIKFieldDef::AssignTo(TFieldDef& dest) const {
  dest.SetName(Name());
  dest.SetDataType(FDataType);
  dest.SetSize(FSize);
  dest.SetFieldNo(FFieldNo);
  dest.SetAttributes(FAttributes);
  dest.SetInternalCalcField(false);
}

TFieldClass TNORVIKFieldDef::GetFieldClass() const {
  // The cast gives null both without a collection and for a collection of another kind, and either
  // ends in a null class.
  const auto* defs = dynamic_cast<const TNORVIKFieldDefs*>(Collection());
  TDataSet* dataSet = defs ? defs->DataSet() : nullptr;
  return dataSet ? dataSet->GetFieldClass(FDataType) : nullptr;
}

TField* TNORVIKFieldDef::CreateField(TComponent* owner, const std::string& fieldName) const {
  const auto* defs = dynamic_cast<const TNORVIKFieldDefs*>(Collection());
  TDataSet* dataSet = defs ? defs->DataSet() : nullptr;
  const TFieldClass fieldClass = GetFieldClass();
  if (!fieldClass) DatabaseErrorFmt(SUnknownFieldType, {Name()}, dataSet);
  TField* field = fieldClass(owner, FDataType);
  // A setter may refuse its value; the half-made field is then deleted, so the caller gets a
  // finished field or an exception.
  try {
    field->SetSize(FSize);
    field->SetFieldName(fieldName.empty() ? Name() : fieldName);
    field->SetRequired(Required());
    field->SetReadOnly(FAttributes.Contains(faReadonly));
    if (auto* text = dynamic_cast<TStringField*>(field)) {
      if (FAttributes.Contains(faFixed) || FDataType == ftFixedChar) text->SetFixedChar(true);
    }
    // Joined last, so the dataset receives a field that already has its name and size, and a
    // failure in the earlier steps leaves the dataset untouched.
    field->SetDataSet(dataSet);
  } catch (...) {
    delete field;
    throw;
  }
  return field;
}

TNORVIKFieldDef* TNORVIKFieldDefs::Add(const TDecodedField& values) {
  return Make(-1, values);
}

TNORVIKFieldDef* TNORVIKFieldDefs::Insert(int insertPos, const TDecodedField& values) {
  return Make(insertPos, values);
}

void TNORVIKFieldDefs::Update() {
  TDataSet* dataSet = DataSet();
  if (!dataSet) return;
  TFieldDefs& defs = dataSet->FieldDefs();
  // Hands this collection's state to the dataset's definitions first, so their Update does the
  // work only when this collection is out of date.
  defs.SetUpdated(Updated());
  defs.Update();
  SetUpdated(defs.Updated());
}

TNORVIKFieldDef* TNORVIKFieldDefs::Make(int position, const TDecodedField& values) {
  // Both checks come before the item exists, so refused values leave the collection unchanged.
  // Unlike SetSize, this check also covers size 0: a string field of size 0 is refused here.
  if (values.Name.empty()) DatabaseError(SFieldNameMissing, DataSet());
  CheckTypeSize(values.DataType, values.Size);
  BeginUpdate();
  TNORVIKFieldDef* def = nullptr;
  try {
    def = static_cast<TNORVIKFieldDef*>(position < 0 ? TCollection::Add()
                                                     : TCollection::Insert(position));
    def->SetFieldNo(values.FieldNo);
    def->SetName(values.Name);
    // The type must precede the size, because it overwrites it: a string of 30 first gets the
    // default 20, then 30.
    def->SetDataType(values.DataType);
    def->SetSize(values.Size);
    def->SetRequired(values.Required);
    def->DefaultValue = values.DefaultValue;
    def->MinValue = values.MinValue;
    def->MaxValue = values.MaxValue;
    def->Description = values.Description;
    def->CharCase = values.CharCase;
    def->Compression = values.Compression;
  } catch (...) {
    // Removes the half-filled item; if creating it already failed, the pointer is null and delete
    // does nothing. EndUpdate still has to match BeginUpdate on this path.
    delete def;
    EndUpdate();
    throw;
  }
  EndUpdate();
  return def;
}

TNORVIKFieldDef* TNORVIKFieldDefs::Find(std::string_view name) const {
  auto* def = static_cast<TNORVIKFieldDef*>(TDefCollection::Find(name));
  if (!def) DatabaseErrorFmt(SFieldNotFound, {name}, DataSet());
  return def;
}

uint16_t TNORVIKFieldDefs::FieldNumberOf(const std::string& name) const {
  // Find raises for an unknown name and so does not return null here.
  return static_cast<uint16_t>(Find(name)->FieldNo());
}

// --- Index definitions ----------------------------------------------------------------------

TDecodedIndex TNORVIKIndexDef::Values() const {
  // Filled by position, so the order must follow the members of TDecodedIndex.
  return {Name(), Fields(), Options(), DescFields(), Compression, NoKeyStatistics};
}

void TNORVIKIndexDef::Assign(const TCollectionItem& source) {
  TIndexDef::Assign(source);
  if (const auto* def = dynamic_cast<const TNORVIKIndexDef*>(&source)) {
    Compression = def->Compression;
    NoKeyStatistics = def->NoKeyStatistics;
  } else {
    Compression = icNone;
    NoKeyStatistics = false;
  }
}

TNORVIKIndexDef* TNORVIKIndexDefs::Add(const TDecodedIndex& values) {
  // Tested before the item is added, so a duplicate leaves nothing behind.
  if (IndexOf(values.Name) >= 0) DatabaseErrorFmt(SDuplicateIndexName, {values.Name}, DataSet());
  auto* def = static_cast<TNORVIKIndexDef*>(AddIndexDef());
  def->SetName(values.Name);
  def->SetFields(values.Fields);
  def->SetDescFields(values.DescFields);
  TIndexOptions options = values.Options;
  // Setting the descending fields may already have turned ixDescending on, and SetOptions replaces
  // the whole set. Without this line, descending fields "ID" with empty options would lose the
  // flag.
  if (def->Options().Contains(ixDescending)) options.Include(ixDescending);
  def->SetOptions(options);
  def->Compression = values.Compression;
  def->NoKeyStatistics = values.NoKeyStats;
  return def;
}

}  // namespace norvik

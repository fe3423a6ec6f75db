/*
 * Gives parameters their type and value and copies them from fields, single parameters or whole
 * lists. Values enter through SetValue, which types an untyped parameter by the value's kind; the
 * typed setters go through SetTyped, which replaces the type first. AssignValues and ParamByName
 * both rest on FindParam, a linear search that ignores case.
 */
#include "platform/data/params.h"

#include "platform/data/component.h"
#include "platform/data/data_errors.h"
#include "platform/data/field.h"

namespace norvik {

TFieldType TParam::TypeOfValue(const TVariant& value) {
  switch (value.VarType()) {
    case TVarType::varSmallint:
      return ftSmallint;
    case TVarType::varInteger:
      return ftInteger;
    case TVarType::varDouble:
      return ftFloat;
    case TVarType::varCurrency:
      // An untyped parameter given a currency value becomes ftBCD, whereas SetAsCurrency makes it
      // ftCurrency.
      return ftBCD;
    case TVarType::varDate:
      return ftDateTime;
    case TVarType::varString:
      return ftString;
    case TVarType::varBoolean:
      return ftBoolean;
    case TVarType::varWord:
      return ftWord;
    case TVarType::varInt64:
      return ftLargeint;
    case TVarType::varBytes:
      return ftBlob;
    default:
      return ftUnknown;
  }
}

void TParam::SetDataType(TFieldType value) {
  // Setting the type it already has must not lose the value.
  if (value == FDataType) return;
  FDataType = value;
  FValue = TVariant::Null();
}

void TParam::SetValue(const TVariant& value) {
  // Null counts as bound; only an unassigned value resets the flag.
  FBound = !value.IsEmpty();
  // A known type stays, and the value is stored unconverted: a string given to an ftInteger
  // parameter remains a string.
  if (FDataType == ftUnknown) FDataType = TypeOfValue(value);
  FValue = value.IsClear() ? TVariant::Null() : value;
}

void TParam::SetTyped(TFieldType type, const TVariant& value) {
  FDataType = type;
  SetValue(value);
}

void TParam::AssignField(const TField& field) {
  FDataType = field.DataType();
  FName = field.FieldName();
  FValue = field.Value();
  // Bound even when the field is null.
  FBound = true;
}

void TParam::Assign(const TCollectionItem& source) {
  const auto* param = dynamic_cast<const TParam*>(&source);
  if (!param) return TCollectionItem::Assign(source);
  FName = param->FName;
  FDataType = param->FDataType;
  FValue = param->FValue;
  FBound = param->FBound;
}

TParam* TParams::CreateParam(TFieldType dataType, const std::string& name) {
  TParam* param = AddParam();
  param->SetName(name);
  param->SetDataType(dataType);
  return param;
}

TParam* TParams::FindParam(std::string_view name) const {
  for (int i = 0; i < Count(); ++i) {
    if (AnsiSameText(Items(i)->Name(), name)) return Items(i);
  }
  return nullptr;
}

TParam* TParams::ParamByName(std::string_view name) const {
  TParam* param = FindParam(name);
  if (!param) DatabaseErrorFmt(SParameterNotFound, {name}, Owner());
  return param;
}

void TParams::AssignValues(const TParams& source) {
  for (int i = 0; i < source.Count(); ++i) {
    // Assign also copies the name's spelling and Bound, so a target "Title" matched by "TITLE" is
    // renamed. With duplicate names in the source, the last one wins.
    if (TParam* param = FindParam(source.Items(i)->Name())) param->Assign(*source.Items(i));
  }
}

}  // namespace norvik

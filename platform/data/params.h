// TParam / TParams: a list of named, typed values handed to a command (the parameters of an
// SQL statement, of a server procedure). A value written without a type gives the parameter
// the type of the value's kind; a typed setter sets the type too.
#pragma once

#include <string>
#include <string_view>

#include "platform/data/collection.h"
#include "platform/data/data_types.h"
#include "platform/data/variant.h"

namespace norvik {

class TField;

class TParam : public TCollectionItem {
 public:
  explicit TParam(TCollection* collection) : TCollectionItem(collection) {}

  const std::string& Name() const { return FName; }
  void SetName(const std::string& value) { FName = value; }
  TFieldType DataType() const { return FDataType; }
  // A change of type clears the value.
  void SetDataType(TFieldType value);
  // The program gave the parameter a value (anything but unassigned).
  bool Bound() const { return FBound; }
  void SetBound(bool value) { FBound = value; }
  bool IsNull() const { return FValue.IsClear(); }
  // Null; type and Bound stay.
  void Clear() { FValue = TVariant::Null(); }

  const TVariant& Value() const { return FValue; }
  void SetValue(const TVariant& value);

  std::string AsString() const { return FValue.IsClear() ? std::string() : FValue.AsString(); }
  void SetAsString(const std::string& value) { SetTyped(ftString, value); }
  int32_t AsInteger() const { return FValue.IsClear() ? 0 : FValue.AsInteger(); }
  void SetAsInteger(int32_t value) { SetTyped(ftInteger, value); }
  int64_t AsLargeInt() const { return FValue.IsClear() ? 0 : FValue.AsInt64(); }
  void SetAsLargeInt(int64_t value) { SetTyped(ftLargeint, value); }
  double AsFloat() const { return FValue.IsClear() ? 0.0 : FValue.AsFloat(); }
  void SetAsFloat(double value) { SetTyped(ftFloat, value); }
  TCurrency AsCurrency() const { return FValue.IsClear() ? 0 : FValue.AsCurrency(); }
  void SetAsCurrency(TCurrency value) { SetTyped(ftCurrency, TVariant::FromCurrency(value)); }
  bool AsBoolean() const { return FValue.IsClear() ? false : FValue.AsBoolean(); }
  void SetAsBoolean(bool value) { SetTyped(ftBoolean, value); }
  TDateTime AsDateTime() const { return FValue.IsClear() ? 0.0 : FValue.AsDateTime(); }
  void SetAsDateTime(TDateTime value) { SetTyped(ftDateTime, TVariant::FromDateTime(value)); }

  // Takes a field's name, type and value.
  void AssignField(const TField& field);
  void Assign(const TCollectionItem& source) override;
  std::string GetDisplayName() const override { return FName; }

  // The field type that a value of a kind gives an untyped parameter (ftUnknown for none).
  static TFieldType TypeOfValue(const TVariant& value);

 private:
  void SetTyped(TFieldType type, const TVariant& value);

  std::string FName;
  TFieldType FDataType = ftUnknown;
  TVariant FValue = TVariant::Null();
  bool FBound = false;
};

class TParams : public TCollection {
 public:
  explicit TParams(TComponent* owner = nullptr) : TCollection(owner) {}

  TParam* Items(int index) const { return static_cast<TParam*>(TCollection::Items(index)); }
  TParam* AddParam() { return static_cast<TParam*>(TCollection::Add()); }
  TParam* CreateParam(TFieldType dataType, const std::string& name);
  // The first parameter of this name (case ignored), or null; or "Parameter '%s' not found"
  // naming the owner.
  TParam* FindParam(std::string_view name) const;
  TParam* ParamByName(std::string_view name) const;
  // Copies, for each parameter of Source, its type and value into this list's parameter of
  // the same name, when there is one.
  void AssignValues(const TParams& source);

 protected:
  TCollectionItem* NewItem() override { return new TParam(this); }
};

}  // namespace norvik

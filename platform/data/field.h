// TField: one column of a dataset as its users see it (data, calculated or lookup), and
// TFields, the dataset's list of them.
//
// A field reads and writes the value of the dataset's current record through the dataset
// (GetData and SetData ask GetFieldData and SetFieldData), in the field's native form, the
// same form the engine keeps in its records:
//
//   type                                native form                                 DataSize
//   ----------------------------------  ------------------------------------------  --------
//   ftString ftFixedChar ftWideString   8-bit characters, zero-terminated           Size + 1
//   ftGuid
//   ftSmallint / ftWord                 int16 / uint16                              2
//   ftInteger ftAutoInc                 int32                                       4
//   ftLargeint                          int64                                       8
//   ftFloat ftCurrency                  IEEE double                                 8
//   ftBCD                               34-byte BCD record (engine/library/bcd.h)   34
//   ftBoolean                           uint16, 0 false, any other value true       2
//   ftDate                              int32 day number (0001-01-01 is day 1)      4
//   ftTime                              int32 milliseconds since midnight           4
//   ftDateTime                          double: day number * 86,400,000 + ms        8
//   ftBytes ftVarBytes                  Size bytes                                  Size
//   BLOB types                          read through the dataset's BLOB calls       0
//
// The typed classes (data_fields.h, blob_field.h) convert between that form and AsString,
// AsInteger, AsFloat, AsBoolean, AsDateTime, AsCurrency, AsLargeInt and Value; an access
// that a class does not offer raises "Cannot access field '%s' as type %s". A null value
// reads as the empty text, 0, false or the null variant.
//
// A field that a program creates and gives a dataset (SetDataSet) is persistent: it stays
// when the dataset closes. Otherwise opening a dataset without fields creates default fields
// from its field definitions and closing it frees them. Calculated and lookup fields are
// always persistent; their values live in the calculated area of each record buffer, at the
// field's Offset, filled by the dataset's OnCalcFields event and lookups.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/data/component.h"
#include "platform/data/data_types.h"
#include "platform/data/variant.h"

namespace norvik {

class TDataSet;
class TField;

using TFieldNotifyEvent = std::function<void(TField& sender)>;

class TField : public TComponent {
 public:
  TField(TComponent* owner, TFieldType dataType);
  // Leaves its dataset's field list.
  ~TField() override;

  // --- Binding --------------------------------------------------------------------------
  TDataSet* DataSet() const { return FDataSet; }
  // Joins a dataset's field list (or leaves it for null); the dataset must be closed.
  void SetDataSet(TDataSet* value);
  const std::string& FieldName() const { return FFieldName; }
  void SetFieldName(const std::string& value);
  // The number of the data field in its dataset's records (1-based), 0 when unbound or not
  // a data field; negative numbers are the dataset's own business.
  int FieldNo() const { return FFieldNo; }
  TFieldKind FieldKind() const { return FFieldKind; }
  void SetFieldKind(TFieldKind value);
  TFieldType DataType() const { return FDataType; }
  int Size() const { return FSize; }
  void SetSize(int value);
  // Bytes of the native form.
  virtual int DataSize() const { return 0; }
  // Place of a calculated or lookup value in the calculated area of a record buffer.
  int Offset() const { return FOffset; }
  // Position in the dataset's field list.
  int Index() const;
  void SetIndex(int value);
  bool Calculated() const { return FFieldKind == fkCalculated; }
  bool Lookup() const { return FFieldKind == fkLookup; }
  virtual bool IsBlob() const { return false; }
  // Lets go of what the field holds open for the record just posted or cancelled (a BLOB
  // value written through a stream).
  virtual void FreeBuffers() {}

  // --- Presentation and checks ----------------------------------------------------------
  // The label, the field name when none is set.
  std::string DisplayLabel() const { return FDisplayLabel.empty() ? FFieldName : FDisplayLabel; }
  void SetDisplayLabel(const std::string& value) { FDisplayLabel = value; }
  std::string DisplayName() const { return DisplayLabel(); }
  int DisplayWidth() const { return FDisplayWidth > 0 ? FDisplayWidth : DefaultDisplayWidth(); }
  void SetDisplayWidth(int value) { FDisplayWidth = value; }
  bool Visible() const { return FVisible; }
  void SetVisible(bool value) { FVisible = value; }
  bool Required() const { return FRequired; }
  void SetRequired(bool value) { FRequired = value; }
  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool value) { FReadOnly = value; }
  const std::string& Origin() const { return FOrigin; }
  void SetOrigin(const std::string& value) { FOrigin = value; }
  // Whether the field can be written now: a data field, not read-only, of a dataset that can
  // be modified; in the set-key state, a field of the current index.
  bool CanModify() const;
  bool IsIndexField() const;

  // --- Lookup fields: the value of LookupResultField of the record of LookupDataSet whose
  // LookupKeyFields equal this dataset's KeyFields.
  TDataSet* LookupDataSet() const { return FLookupDataSet; }
  void SetLookupDataSet(TDataSet* value);
  const std::string& KeyFields() const { return FKeyFields; }
  void SetKeyFields(const std::string& value) { FKeyFields = value; }
  const std::string& LookupKeyFields() const { return FLookupKeyFields; }
  void SetLookupKeyFields(const std::string& value) { FLookupKeyFields = value; }
  const std::string& LookupResultField() const { return FLookupResultField; }
  void SetLookupResultField(const std::string& value) { FLookupResultField = value; }

  // --- Values ---------------------------------------------------------------------------
  bool IsNull() const { return !GetData(nullptr); }
  void Clear() { SetData(nullptr); }
  std::string AsString() const { return GetAsString(); }
  void SetAsString(const std::string& value) { SetAsStringValue(value); }
  int32_t AsInteger() const { return GetAsInteger(); }
  void SetAsInteger(int32_t value) { SetAsIntegerValue(value); }
  int64_t AsLargeInt() const { return GetAsLargeInt(); }
  void SetAsLargeInt(int64_t value) { SetAsLargeIntValue(value); }
  double AsFloat() const { return GetAsFloat(); }
  void SetAsFloat(double value) { SetAsFloatValue(value); }
  TCurrency AsCurrency() const { return GetAsCurrency(); }
  void SetAsCurrency(TCurrency value) { SetAsCurrencyValue(value); }
  bool AsBoolean() const { return GetAsBoolean(); }
  void SetAsBoolean(bool value) { SetAsBooleanValue(value); }
  TDateTime AsDateTime() const { return GetAsDateTime(); }
  void SetAsDateTime(TDateTime value) { SetAsDateTimeValue(value); }
  TVariant Value() const { return GetAsVariant(); }
  // Null and unassigned clear the field.
  void SetValue(const TVariant& value);
  // The text an editor shows, and the text a display shows.
  std::string Text() const { return GetText(false); }
  void SetText(const std::string& value) { SetAsString(value); }
  std::string DisplayText() const { return GetText(true); }
  // The value in the old-value and new-value states of the dataset.
  TVariant OldValue() const;
  TVariant NewValue() const;
  // Copies another field's value.
  void AssignValue(const TField& source) { SetValue(source.Value()); }

  // --- Native data ----------------------------------------------------------------------
  // Copies the value in native form into Buffer (DataSize bytes; none: only the test) and
  // tells whether there is one. While OnValidate runs, the value being validated.
  bool GetData(void* buffer) const;
  // Writes the value from Buffer (null: clears it) through the dataset.
  void SetData(const void* buffer);
  // Runs OnValidate with Buffer readable as the field's value; datasets call it before they
  // store a new value.
  void Validate(const void* buffer);
  // Runs OnChange; datasets call it after a value changed.
  void Change();

  TFieldNotifyEvent OnChange;
  TFieldNotifyEvent OnValidate;

 protected:
  virtual int DefaultDisplayWidth() const { return 10; }
  // The typed reads give a null value's reading (empty, 0, false, Null) themselves, with one
  // read of the value; a class that does not offer a type raises its access error.
  virtual std::string GetAsString() const;
  virtual void SetAsStringValue(const std::string& value);
  virtual int32_t GetAsInteger() const;
  virtual void SetAsIntegerValue(int32_t value);
  virtual int64_t GetAsLargeInt() const;
  virtual void SetAsLargeIntValue(int64_t value);
  virtual double GetAsFloat() const;
  virtual void SetAsFloatValue(double value);
  virtual TCurrency GetAsCurrency() const;
  virtual void SetAsCurrencyValue(TCurrency value);
  virtual bool GetAsBoolean() const;
  virtual void SetAsBooleanValue(bool value);
  virtual TDateTime GetAsDateTime() const;
  virtual void SetAsDateTimeValue(TDateTime value);
  virtual TVariant GetAsVariant() const;
  virtual void SetAsVariant(const TVariant& value);
  virtual std::string GetText(bool displayText) const { return AsString(); }
  // Size checks of the class (strings and byte runs need a size).
  virtual void CheckSize(int value) const;
  void Notification(TComponent* component, TOperation operation) override;

  // Sets the type of a class that serves several (integer sizes, dates and times).
  void SetDataType(TFieldType value) { FDataType = value; }
  [[noreturn]] void AccessError(std::string_view typeName) const;
  // The dataset must be closed to change how the field is bound.
  void CheckInactive() const;

 private:
  friend class TDataSet;
  friend class TFields;

  // GetData while OnValidate runs (the value being validated), or without a dataset (raises).
  [[gnu::noinline]] bool GetDataOutsideDataSet(void* buffer) const;

  TDataSet* FDataSet = nullptr;
  std::string FFieldName;
  int FFieldNo = 0;
  TFieldKind FFieldKind = fkData;
  TFieldType FDataType;
  int FSize = 0;
  int FOffset = 0;
  std::string FDisplayLabel;
  int FDisplayWidth = 0;
  bool FVisible = true;
  bool FRequired = false;
  bool FReadOnly = false;
  std::string FOrigin;
  TDataSet* FLookupDataSet = nullptr;
  std::string FKeyFields;
  std::string FLookupKeyFields;
  std::string FLookupResultField;
  const void* FValidateBuffer = nullptr;
  bool FValidating = false;
};

// Makes a field of a type's default class, owned by Owner (null when the type has none).
using TFieldClass = TField* (*)(TComponent* owner, TFieldType type);

// The fields of a dataset, in order. The list does not own them as components, but the
// dataset frees every field still in it when the dataset goes.
class TFields {
 public:
  explicit TFields(TDataSet* dataSet) : FDataSet(dataSet) {}

  int Count() const { return static_cast<int>(FList.size()); }
  TField* operator[](int index) const { return FList[index]; }
  TField* Fields(int index) const { return FList.at(index); }
  // By name (case ignored): null, or "Field '%s' not found" naming the dataset.
  TField* FindField(std::string_view name) const;
  TField* FieldByName(std::string_view name) const;
  // By field number: the data field with that number, or null.
  TField* FieldByNumber(int fieldNo) const;
  int IndexOf(const TField* field) const;

  auto begin() const { return FList.begin(); }
  auto end() const { return FList.end(); }

 private:
  friend class TDataSet;
  friend class TField;
  void Add(TField* field);
  void Remove(TField* field);
  void SetIndex(TField* field, int value);

  TDataSet* FDataSet;
  std::vector<TField*> FList;
};

}  // namespace norvik

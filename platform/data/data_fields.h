// The typed field classes of scalar values: texts, integers, floats, BCD values, booleans,
// dates and times, and byte runs. Each converts between its native form (field.h) and the
// As... accessors; BLOB fields are in blob_field.h.
#pragma once

#include <cstdint>
#include <string>

#include "platform/data/field.h"

namespace norvik {

// ftString, ftFixedChar, ftWideString, ftGuid: up to Size 8-bit characters (default 20).
class TStringField : public TField {
 public:
  explicit TStringField(TComponent* owner, TFieldType dataType = ftString);
  int DataSize() const override { return Size() + 1; }
  // Values keep their trailing blanks (fixed-length text).
  bool FixedChar() const { return FFixedChar; }
  void SetFixedChar(bool value) { FFixedChar = value; }

 protected:
  int DefaultDisplayWidth() const override { return Size(); }
  void CheckSize(int value) const override;
  std::string GetAsString() const override;
  void SetAsStringValue(const std::string& value) override;
  int32_t GetAsInteger() const override;
  void SetAsIntegerValue(int32_t value) override;
  int64_t GetAsLargeInt() const override;
  void SetAsLargeIntValue(int64_t value) override;
  double GetAsFloat() const override;
  void SetAsFloatValue(double value) override;
  bool GetAsBoolean() const override;
  void SetAsBooleanValue(bool value) override;
  TDateTime GetAsDateTime() const override;
  void SetAsDateTimeValue(TDateTime value) override;
  TVariant GetAsVariant() const override;
  void SetAsVariant(const TVariant& value) override { SetAsString(value.AsString()); }

 private:
  bool ReadText(std::string& text) const;

  bool FFixedChar;
};

// ftSmallint, ftInteger, ftWord, ftAutoInc: a 16- or 32-bit integer; a value outside the
// type's range raises "%s is not a valid value for field '%s'".
class TIntegerField : public TField {
 public:
  explicit TIntegerField(TComponent* owner, TFieldType dataType = ftInteger);
  int DataSize() const override;
  int64_t MinValue() const;
  int64_t MaxValue() const;

 protected:
  std::string GetAsString() const override;
  void SetAsStringValue(const std::string& value) override;
  int32_t GetAsInteger() const override;
  void SetAsIntegerValue(int32_t value) override { SetAsLargeIntValue(value); }
  int64_t GetAsLargeInt() const override { return GetAsInteger(); }
  void SetAsLargeIntValue(int64_t value) override;
  double GetAsFloat() const override { return GetAsInteger(); }
  void SetAsFloatValue(double value) override;
  TCurrency GetAsCurrency() const override { return TCurrency{GetAsInteger()} * 10000; }
  TVariant GetAsVariant() const override;
  void SetAsVariant(const TVariant& value) override { SetAsLargeIntValue(value.AsInt64()); }

 private:
  bool ReadInteger(int32_t& value) const;
};

// ftLargeint: a 64-bit integer.
class TLargeintField : public TField {
 public:
  explicit TLargeintField(TComponent* owner) : TField(owner, ftLargeint) {}
  int DataSize() const override { return 8; }

 protected:
  std::string GetAsString() const override;
  void SetAsStringValue(const std::string& value) override;
  int32_t GetAsInteger() const override;
  void SetAsIntegerValue(int32_t value) override { SetAsLargeIntValue(value); }
  int64_t GetAsLargeInt() const override;
  void SetAsLargeIntValue(int64_t value) override;
  double GetAsFloat() const override { return static_cast<double>(GetAsLargeInt()); }
  void SetAsFloatValue(double value) override;
  TVariant GetAsVariant() const override;
  void SetAsVariant(const TVariant& value) override { SetAsLargeIntValue(value.AsInt64()); }
};

// ftFloat and ftCurrency: a double.
class TFloatField : public TField {
 public:
  explicit TFloatField(TComponent* owner, TFieldType dataType = ftFloat);
  int DataSize() const override { return 8; }
  bool Currency() const { return DataType() == ftCurrency; }

 protected:
  std::string GetAsString() const override;
  void SetAsStringValue(const std::string& value) override;
  int32_t GetAsInteger() const override;
  void SetAsIntegerValue(int32_t value) override { SetAsFloatValue(value); }
  int64_t GetAsLargeInt() const override;
  void SetAsLargeIntValue(int64_t value) override;
  double GetAsFloat() const override;
  void SetAsFloatValue(double value) override;
  TCurrency GetAsCurrency() const override;
  void SetAsCurrencyValue(TCurrency value) override;
  TVariant GetAsVariant() const override;
  void SetAsVariant(const TVariant& value) override { SetAsFloatValue(value.AsFloat()); }
};

// ftBCD: a decimal number with Size decimal places (0 to 32, default 4), computed as a
// currency value.
class TBCDField : public TField {
 public:
  explicit TBCDField(TComponent* owner);
  int DataSize() const override { return 34; }

 protected:
  void CheckSize(int value) const override;
  std::string GetAsString() const override;
  void SetAsStringValue(const std::string& value) override;
  int32_t GetAsInteger() const override;
  void SetAsIntegerValue(int32_t value) override;
  double GetAsFloat() const override;
  void SetAsFloatValue(double value) override;
  TCurrency GetAsCurrency() const override;
  void SetAsCurrencyValue(TCurrency value) override;
  TVariant GetAsVariant() const override;
  void SetAsVariant(const TVariant& value) override { SetAsCurrencyValue(value.AsCurrency()); }

 private:
  bool ReadCurrency(TCurrency& value) const;
};

// ftBoolean: "True" and "False" as text.
class TBooleanField : public TField {
 public:
  explicit TBooleanField(TComponent* owner) : TField(owner, ftBoolean) {}
  int DataSize() const override { return 2; }

 protected:
  int DefaultDisplayWidth() const override { return 5; }
  std::string GetAsString() const override;
  void SetAsStringValue(const std::string& value) override;
  bool GetAsBoolean() const override;
  void SetAsBooleanValue(bool value) override;
  TVariant GetAsVariant() const override;
  void SetAsVariant(const TVariant& value) override { SetAsBooleanValue(value.AsBoolean()); }
};

// ftDate, ftTime and ftDateTime; texts in the process format settings (short date format,
// long time format, both).
class TDateTimeField : public TField {
 public:
  explicit TDateTimeField(TComponent* owner, TFieldType dataType = ftDateTime);
  int DataSize() const override { return DataType() == ftDateTime ? 8 : 4; }

 protected:
  std::string GetAsString() const override;
  void SetAsStringValue(const std::string& value) override;
  double GetAsFloat() const override { return GetAsDateTime(); }
  void SetAsFloatValue(double value) override { SetAsDateTimeValue(value); }
  TDateTime GetAsDateTime() const override;
  void SetAsDateTimeValue(TDateTime value) override;
  TVariant GetAsVariant() const override;
  void SetAsVariant(const TVariant& value) override { SetAsDateTimeValue(value.AsDateTime()); }

 private:
  bool ReadDateTime(TDateTime& value) const;
};

// ftBytes and ftVarBytes: Size bytes (default 16), read as a byte array.
class TBytesField : public TField {
 public:
  explicit TBytesField(TComponent* owner, TFieldType dataType = ftBytes);
  int DataSize() const override { return Size(); }

 protected:
  void CheckSize(int value) const override;
  std::string GetAsString() const override;
  void SetAsStringValue(const std::string& value) override;
  TVariant GetAsVariant() const override;
  void SetAsVariant(const TVariant& value) override;
};

}  // namespace norvik

// TVariant: a value of any of the kinds that fields, parameters, locate keys and lookups pass
// around: unassigned (Empty), Null, 16- and 32-bit and 64-bit integers, unsigned 16-bit, a
// double, a currency value (times 10,000), a date-time (days since 1899-12-30), a boolean, an
// 8-bit string in the process code page, a byte array and an array of variants.
//
// Conversions (AsInteger, AsString, ...) follow the usual rules of such values: Empty reads
// as 0, false or the empty text; Null reads as the empty text but raises EConvertError for
// every other kind; numbers round to the nearest integer (halves to even) and booleans read as
// -1 and 0; texts are read and written under the process format settings (decimal separator,
// short date and long time formats). A conversion that is not possible raises EConvertError
// ("Could not convert variant of type (String) into type (Integer)", or the text reader's
// message).
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/library/date_time.h"
#include "engine/library/native_types.h"

namespace norvik {

using TBytes = std::vector<uint8_t>;

enum class TVarType : uint8_t {
  varEmpty,
  varNull,
  varSmallint,
  varInteger,
  varDouble,
  varCurrency,
  varDate,
  varBoolean,
  varWord,
  varInt64,
  varString,
  varBytes,
  varArray,
};

class TVariant {
 public:
  TVariant() = default;
  TVariant(int32_t value) : FType(TVarType::varInteger), FInt(value) {}
  TVariant(int64_t value) : FType(TVarType::varInt64), FInt(value) {}
  TVariant(double value) : FType(TVarType::varDouble), FFloat(value) {}
  TVariant(bool value) : FType(TVarType::varBoolean), FInt(value ? 1 : 0) {}
  TVariant(std::string value) : FType(TVarType::varString), FText(std::move(value)) {}
  TVariant(std::string_view value) : FType(TVarType::varString), FText(value) {}
  TVariant(const char* value) : FType(TVarType::varString), FText(value) {}

  static TVariant Null();
  static TVariant FromSmallint(int16_t value);
  static TVariant FromWord(uint16_t value);
  static TVariant FromCurrency(TCurrency value);
  static TVariant FromDateTime(TDateTime value);
  static TVariant FromBytes(TBytes value);
  static TVariant Array(std::vector<TVariant> items);
  static TVariant Array(std::initializer_list<TVariant> items);

  TVarType VarType() const { return FType; }
  bool IsEmpty() const { return FType == TVarType::varEmpty; }
  bool IsNull() const { return FType == TVarType::varNull; }
  // Empty or Null: no value.
  bool IsClear() const { return IsEmpty() || IsNull(); }
  bool IsArray() const { return FType == TVarType::varArray; }
  bool IsNumeric() const;
  bool IsText() const { return FType == TVarType::varString; }

  int32_t AsInteger() const;
  int64_t AsInt64() const;
  double AsFloat() const;
  TCurrency AsCurrency() const;
  TDateTime AsDateTime() const;
  bool AsBoolean() const;
  std::string AsString() const;
  TBytes AsBytes() const;

  // The elements of an array (0-based); the count of any other kind is 0.
  int ArrayCount() const;
  const TVariant& operator[](int index) const;
  TVariant& operator[](int index);

  // Same kind and same value (texts compared byte for byte).
  friend bool operator==(const TVariant& a, const TVariant& b);

  // The kind's name as conversion errors show it ("Integer", "String", ...).
  static std::string_view TypeName(TVarType type);

 private:
  [[noreturn]] void CastError(TVarType target) const;
  double NumberValue(TVarType target) const;

  TVarType FType = TVarType::varEmpty;
  int64_t FInt = 0;     // integers, booleans, currency
  double FFloat = 0.0;  // doubles and dates
  std::string FText;    // strings and byte arrays
  std::shared_ptr<std::vector<TVariant>> FArray;
};

}  // namespace norvik

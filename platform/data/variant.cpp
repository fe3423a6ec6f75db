/*
 * Holds the conversions, indexing and comparison of a tagged value. FType decides which field
 * carries the data: FInt for integers, booleans and scaled currency, FFloat for doubles and dates,
 * FText for strings and raw bytes, FArray for arrays. Each As method first handles the kinds it
 * can read directly and leaves the others to NumberValue, whose double it then rounds,
 * range-checks or rescales. A conversion that cannot be done ends in an EConvertError, mostly
 * through CastError.
 */
#include "platform/data/variant.h"

#include <cmath>
#include <limits>

#include "engine/library/ascii_text.h"
#include "engine/library/convert_error.h"
#include "engine/library/date_format.h"
#include "engine/library/format_settings.h"
#include "engine/library/number_text.h"

namespace norvik {

namespace {

constexpr double kCurrencyScale = 10000.0;

// NaN is refused by name, and infinities fail the comparisons, so a value that passes can be cast
// to an integer type without undefined behaviour.
bool InRange(double value, double low, double high) {
  return !std::isnan(value) && value >= low && value <= high;
}

bool TextToFloat(std::string_view text, double& value) {
  return TryTextToFloat(text, CurrentDecimalSeparator(), value);
}

}  // namespace

TVariant TVariant::Null() {
  TVariant v;
  v.FType = TVarType::varNull;
  return v;
}

// The int32_t constructor fills FInt and tags the value varInteger, so the tag has to be replaced
// afterwards. The other From functions for numbers and dates work the same way.
TVariant TVariant::FromSmallint(int16_t value) {
  TVariant v(static_cast<int32_t>(value));
  v.FType = TVarType::varSmallint;
  return v;
}

TVariant TVariant::FromWord(uint16_t value) {
  TVariant v(static_cast<int32_t>(value));
  v.FType = TVarType::varWord;
  return v;
}

// The argument is already scaled: 123456 stands for 12.3456. Nothing is multiplied here.
TVariant TVariant::FromCurrency(TCurrency value) {
  TVariant v(static_cast<int64_t>(value));
  v.FType = TVarType::varCurrency;
  return v;
}

TVariant TVariant::FromDateTime(TDateTime value) {
  TVariant v(value);
  v.FType = TVarType::varDate;
  return v;
}

// The bytes go into FText with their exact length, so zero bytes survive and AsString can hand the
// same content back.
TVariant TVariant::FromBytes(TBytes value) {
  TVariant v;
  v.FType = TVarType::varBytes;
  v.FText.assign(value.begin(), value.end());
  return v;
}

// FArray is set even for an empty list. The equality operator relies on this, since it
// dereferences FArray for varArray without a null check.
TVariant TVariant::Array(std::vector<TVariant> items) {
  TVariant v;
  v.FType = TVarType::varArray;
  v.FArray = std::make_shared<std::vector<TVariant>>(std::move(items));
  return v;
}

TVariant TVariant::Array(std::initializer_list<TVariant> items) {
  return Array(std::vector<TVariant>(items));
}

// Dates, booleans and numeric texts answer false here although NumberValue can turn them into a
// number.
bool TVariant::IsNumeric() const {
  switch (FType) {
    case TVarType::varSmallint:
    case TVarType::varInteger:
    case TVarType::varDouble:
    case TVarType::varCurrency:
    case TVarType::varWord:
    case TVarType::varInt64:
      return true;
    default:
      return false;
  }
}

std::string_view TVariant::TypeName(TVarType type) {
  switch (type) {
    case TVarType::varEmpty:
      return "Empty";
    case TVarType::varNull:
      return "Null";
    case TVarType::varSmallint:
      return "Smallint";
    case TVarType::varInteger:
      return "Integer";
    case TVarType::varDouble:
      return "Double";
    case TVarType::varCurrency:
      return "Currency";
    case TVarType::varDate:
      return "Date";
    case TVarType::varBoolean:
      return "Boolean";
    case TVarType::varWord:
      return "Word";
    case TVarType::varInt64:
      return "Int64";
    case TVarType::varString:
      return "String";
    case TVarType::varBytes:
      return "Array Byte";
    case TVarType::varArray:
      return "Array";
  }
  return "Unknown";
}

// Does not return, which is why callers may end on this call without a return statement or a
// break.
void TVariant::CastError(TVarType target) const {
  ConvertErrorFmt("Could not convert variant of type (%s) into type (%s)",
                  {TypeName(FType), TypeName(target)});
}

// The value of a number, date, boolean or numeric text as a double.
double TVariant::NumberValue(TVarType target) const {
  // The target only names the wanted type in the error message; it does not affect the result.
  // Null, byte arrays and arrays reach the default branch and raise.
  switch (FType) {
    case TVarType::varEmpty:
      return 0.0;
    case TVarType::varSmallint:
    case TVarType::varInteger:
    case TVarType::varWord:
    case TVarType::varInt64:
      return static_cast<double>(FInt);
    case TVarType::varCurrency:
      // FInt 123456 gives 12.3456.
      return static_cast<double>(FInt) / kCurrencyScale;
    case TVarType::varDouble:
    case TVarType::varDate:
      return FFloat;
    case TVarType::varBoolean:
      return FInt ? -1.0 : 0.0;
    case TVarType::varString: {
      double value;
      if (TextToFloat(FText, value)) return value;
      break;
    }
    default:
      break;
  }
  CastError(target);
}

int32_t TVariant::AsInteger() const {
  switch (FType) {
    case TVarType::varSmallint:
    case TVarType::varInteger:
    case TVarType::varWord:
      return static_cast<int32_t>(FInt);
    // Whole numbers are read directly. Text that fails here, such as "2.5" with a point as
    // separator, is tried again as a double below and rounds to 2.
    case TVarType::varString: {
      int32_t value;
      if (TryStrToInt(FText, value)) return value;
      break;
    }
    default:
      break;
  }
  // Under the default rounding mode halves go to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
  // An Int64 also takes this path, so 2^40 fails the range check instead of being cut to 32 bits.
  const double value = std::nearbyint(NumberValue(TVarType::varInteger));
  if (!InRange(value, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max())) {
    CastError(TVarType::varInteger);
  }
  return static_cast<int32_t>(value);
}

int64_t TVariant::AsInt64() const {
  switch (FType) {
    case TVarType::varSmallint:
    case TVarType::varInteger:
    case TVarType::varWord:
    case TVarType::varInt64:
      return FInt;
    // Reading the text as an integer first keeps every digit; a double is exact only up to 2^53.
    case TVarType::varString: {
      int64_t value;
      if (TryStrToInt64(FText, value)) return value;
      break;
    }
    default:
      break;
  }
  // The upper bound below is 2^63 - 1024, the largest double under 2^63.
  const double value = std::nearbyint(NumberValue(TVarType::varInt64));
  // 2^63 itself does not fit.
  if (!InRange(value, -9223372036854775808.0, 9223372036854774784.0)) {
    CastError(TVarType::varInt64);
  }
  return static_cast<int64_t>(value);
}

double TVariant::AsFloat() const {
  return NumberValue(TVarType::varDouble);
}

TCurrency TVariant::AsCurrency() const {
  TCurrency value = 0;
  switch (FType) {
    case TVarType::varCurrency:
      return FInt;
    case TVarType::varSmallint:
    case TVarType::varInteger:
    case TVarType::varWord:
    case TVarType::varInt64:
      // The limits are divided rather than the value multiplied, because the product could
      // overflow before it was checked. The largest whole amount accepted is 922337203685477.
      if (FInt > std::numeric_limits<int64_t>::max() / 10000 ||
          FInt < std::numeric_limits<int64_t>::min() / 10000) {
        CastError(TVarType::varCurrency);
      }
      return FInt * 10000;
    case TVarType::varString:
      if (TryTextToCurr(FText, CurrentDecimalSeparator(), value)) return value;
      // Raises, so control does not run on into the default branch.
      CastError(TVarType::varCurrency);
    default:
      break;
  }
  if (!TryFloatToCurr(NumberValue(TVarType::varCurrency), value)) CastError(TVarType::varCurrency);
  return value;
}

TDateTime TVariant::AsDateTime() const {
  // Text goes to the date reader alone and is not retried as a plain number. Other kinds are taken
  // as a day count, so Empty becomes day 0.
  if (FType == TVarType::varString) {
    TTimeStamp stamp;
    if (TryStrToDateTime(FText, *CurrentFormatSettings(), stamp)) return TimeStampToDateTime(stamp);
    ConvertErrorFmt("'%s' is not a valid date and time", {FText});
  }
  return NumberValue(TVarType::varDate);
}

// Text other than the two words must be numeric: "5" is true, while "maybe" raises through
// NumberValue.
bool TVariant::AsBoolean() const {
  if (FType == TVarType::varString) {
    if (AsciiEqualsIgnoreCase(FText, "True")) return true;
    if (AsciiEqualsIgnoreCase(FText, "False")) return false;
  }
  if (FType == TVarType::varBoolean) return FInt != 0;
  return NumberValue(TVarType::varBoolean) != 0.0;
}

std::string TVariant::AsString() const {
  switch (FType) {
    case TVarType::varEmpty:
    case TVarType::varNull:
      return {};
    case TVarType::varSmallint:
    case TVarType::varInteger:
    case TVarType::varWord:
    case TVarType::varInt64:
      return IntToString(FInt);
    case TVarType::varDouble:
      return FloatToString(FFloat);
    case TVarType::varCurrency:
      return FormatCurrGeneral(FInt, CurrentDecimalSeparator());
    case TVarType::varDate:
      return FormatDateTime("c", DateTimeToTimeStamp(FFloat), *CurrentFormatSettings());
    case TVarType::varBoolean:
      return FInt ? "True" : "False";
    case TVarType::varString:
    case TVarType::varBytes:
      return FText;
    case TVarType::varArray:
      // Leaves the switch for the CastError below; an array has no text form.
      break;
  }
  CastError(TVarType::varString);
}

// Only raw bytes and text have a byte form. Numbers, dates, booleans and arrays raise rather than
// expose their storage.
TBytes TVariant::AsBytes() const {
  switch (FType) {
    case TVarType::varEmpty:
    case TVarType::varNull:
      return {};
    case TVarType::varBytes:
    case TVarType::varString:
      return TBytes(FText.begin(), FText.end());
    default:
      CastError(TVarType::varBytes);
  }
}

int TVariant::ArrayCount() const {
  return FArray ? static_cast<int>(FArray->size()) : 0;
}

const TVariant& TVariant::operator[](int index) const {
  if (!FArray || index < 0 || index >= ArrayCount()) {
    throw EConvertError("Variant array index out of bounds");
  }
  return (*FArray)[index];
}

// Calling this on a shared array copies it even when the caller only reads, since the non-const
// form cannot tell. Elements that are arrays stay shared until they are indexed for writing
// themselves.
TVariant& TVariant::operator[](int index) {
  if (!FArray || index < 0 || index >= ArrayCount()) {
    throw EConvertError("Variant array index out of bounds");
  }
  // Copies share their array until one of them writes.
  if (FArray.use_count() > 1) FArray = std::make_shared<std::vector<TVariant>>(*FArray);
  return (*FArray)[index];
}

// No conversion takes place: an Integer 1 and an Int64 1 differ. Arrays compare element by element
// through this same operator, and a double holding NaN is unequal even to itself.
bool operator==(const TVariant& a, const TVariant& b) {
  if (a.FType != b.FType) return false;
  switch (a.FType) {
    case TVarType::varEmpty:
    case TVarType::varNull:
      return true;
    case TVarType::varDouble:
    case TVarType::varDate:
      return a.FFloat == b.FFloat;
    case TVarType::varString:
    case TVarType::varBytes:
      return a.FText == b.FText;
    case TVarType::varArray:
      return *a.FArray == *b.FArray;
    default:
      return a.FInt == b.FInt;
  }
}

}  // namespace norvik

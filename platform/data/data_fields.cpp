/*
 * Converts between the native bytes that GetData and SetData exchange and the strings, numbers,
 * dates and variants that callers use. Getters fetch the bytes through Read, TNativeText or a
 * reader of their class, which report null apart from the value, so GetAsVariant can return a null
 * variant where a numeric getter returns zero. Setters mostly pass their value on to one main
 * setter of the class, which makes the range check, if there is one, and writes. Text conversions
 * of floats, currency and dates follow the current separator or format settings.
 */
#include "platform/data/data_fields.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <string_view>
#include <vector>

#include "engine/library/ascii_text.h"
#include "engine/library/bcd.h"
#include "engine/library/convert_error.h"
#include "engine/library/date_format.h"
#include "engine/library/format_settings.h"
#include "engine/library/number_text.h"
#include "platform/data/data_errors.h"
#include "platform/data/data_set.h"

namespace norvik {

namespace {

// The native value of a field in a local of its type: false (and 0) for a null value.
template <typename T>
bool Read(const TField& field, T& value) {
  // GetData receives only a pointer, so T must be as wide as the field's native value.
  uint8_t buffer[sizeof(T)];
  if (!field.GetData(buffer)) {
    value = T{};
    return false;
  }
  value = LoadNative<T>(buffer);
  return true;
}

template <typename T>
T Read(const TField& field) {
  T value;
  Read(field, value);
  return value;
}

template <typename T>
void Write(TField& field, T value) {
  // T decides how many bytes are prepared, so the argument's type has to match what the field
  // stores; callers cast to the exact type for that reason.
  uint8_t buffer[sizeof(T)];
  StoreNative(buffer, value);
  field.SetData(buffer);
}

// A field's native bytes: on the stack for the usual sizes.
class TNativeBuffer {
 public:
  explicit TNativeBuffer(int size) {
    // Sizes up to 256 use FStack; 257 and more go to FHeap. The resize must come before Data(),
    // which picks the heap as soon as FHeap is not empty. The zero fill lets callers copy in a
    // shorter value and leave the rest.
    if (size > static_cast<int>(sizeof(FStack))) FHeap.resize(static_cast<size_t>(size));
    std::memset(Data(), 0, static_cast<size_t>(size));
  }
  char* Data() { return FHeap.empty() ? FStack : FHeap.data(); }

 private:
  char FStack[256];
  std::vector<char> FHeap;
};

// The value of a text field up to its first zero, read on the stack when it is short; a null
// value reads as the empty text.
class TNativeText {
 public:
  explicit TNativeText(const TField& field) {
    const int size = field.DataSize();
    char* data = FShort;
    if (size > static_cast<int>(sizeof FShort)) {
      FLong.assign(static_cast<size_t>(size), 0);
      data = FLong.data();
    }
    FPresent = field.GetData(data);
    // The search for a zero stops at Size(), so a text that fills the field needs none. FText
    // points into this object's own buffer and is valid only as long as the object lives.
    if (FPresent) FText = {data, strnlen(data, static_cast<size_t>(field.Size()))};
  }
  bool Present() const { return FPresent; }
  std::string_view Text() const { return FText; }

 private:
  char FShort[64] = {};
  std::vector<char> FLong;
  bool FPresent = false;
  std::string_view FText;
};

double TextToFloat(const std::string& text) {
  double value;
  if (!TryTextToFloat(text, CurrentDecimalSeparator(), value)) {
    // The return below relies on ConvertErrorFmt not coming back.
    ConvertErrorFmt(INVALID_FLOAT_TEXT, {text});
  }
  return value;
}

// Accepts True, T, Yes, Y and False, F, No, N in any case. Other text, including empty text and
// "1", returns false and leaves value untouched.
bool TextToBoolean(const std::string& text, bool& value) {
  if (AsciiEqualsIgnoreCase(text, "True") || AsciiEqualsIgnoreCase(text, "T") ||
      AsciiEqualsIgnoreCase(text, "Yes") || AsciiEqualsIgnoreCase(text, "Y")) {
    value = true;
    return true;
  }
  if (AsciiEqualsIgnoreCase(text, "False") || AsciiEqualsIgnoreCase(text, "F") ||
      AsciiEqualsIgnoreCase(text, "No") || AsciiEqualsIgnoreCase(text, "N")) {
    value = false;
    return true;
  }
  return false;
}

TDateTime TextToDateTime(const std::string& text) {
  TTimeStamp stamp;
  if (!TryStrToDateTime(text, *CurrentFormatSettings(), stamp)) {
    ConvertErrorFmt(INVALID_DATETIME_TEXT, {text});
  }
  return TimeStampToDateTime(stamp);
}

std::string DateTimeText(TFieldType type, TDateTime value) {
  // Types other than ftDate and ftTime share the last format; string fields pass ftDateTime and so
  // take it too.
  const char* format = type == ftDate ? "ddddd" : type == ftTime ? "tt" : "c";
  return FormatDateTime(format, DateTimeToTimeStamp(value), *CurrentFormatSettings());
}

}  // namespace

// --- TStringField -------------------------------------------------------------------------

TStringField::TStringField(TComponent* owner, TFieldType dataType)
    : TField(owner, dataType), FFixedChar(dataType == ftFixedChar) {
  SetSize(dataType == ftGuid ? 38 : 20);
}

void TStringField::CheckSize(int value) const {
  // Sizes of zero or less are refused; the dataset goes along so that its name, if it has one,
  // starts the message.
  if (value < 1) DatabaseError(SInvalidFieldSize, DataSet());
}

bool TStringField::ReadText(std::string& text) const {
  const TNativeText native(*this);
  text.assign(native.Text());
  return native.Present();
}

std::string TStringField::GetAsString() const {
  // The temporary lives to the end of the statement, long enough for its view to be copied into
  // the result.
  return std::string(TNativeText(*this).Text());
}

void TStringField::SetAsStringValue(const std::string& value) {
  TNativeBuffer buffer(DataSize());
  // Copies at most Size() bytes, so "abcdefg" in a field of size 5 is stored as "abcde". A shorter
  // text is followed by the buffer's zeros, which is where TNativeText stops. Empty text is
  // written as zero bytes here, without the Clear that numeric fields call.
  std::memcpy(buffer.Data(), value.data(), std::min(value.size(), static_cast<size_t>(Size())));
  SetData(buffer.Data());
}

TVariant TStringField::GetAsVariant() const {
  std::string text;
  if (!ReadText(text)) return TVariant::Null();
  return text;
}

int32_t TStringField::GetAsInteger() const {
  // Null is answered before parsing, so it reads as 0 and its empty text never reaches the
  // converter. The other typed getters of this class do the same.
  if (IsNull()) return 0;
  return StrToInteger(GetAsString());
}

void TStringField::SetAsIntegerValue(int32_t value) {
  SetAsString(IntToString(value));
}

int64_t TStringField::GetAsLargeInt() const {
  if (IsNull()) return 0;
  const std::string text = GetAsString();
  int64_t value;
  if (!TryStrToInt64(text, value)) ConvertErrorFmt(INVALID_INTEGER_TEXT, {text});
  return value;
}

void TStringField::SetAsLargeIntValue(int64_t value) {
  SetAsString(IntToString(value));
}

double TStringField::GetAsFloat() const {
  if (IsNull()) return 0.0;
  return TextToFloat(GetAsString());
}

void TStringField::SetAsFloatValue(double value) {
  SetAsString(FloatToString(value));
}

bool TStringField::GetAsBoolean() const {
  if (IsNull()) return false;
  const std::string text = GetAsString();
  bool value = false;
  if (!TextToBoolean(text, value)) ConvertErrorFmt(INVALID_BOOLEAN_TEXT, {text});
  return value;
}

void TStringField::SetAsBooleanValue(bool value) {
  // Both words are among those TextToBoolean accepts.
  SetAsString(value ? "True" : "False");
}

TDateTime TStringField::GetAsDateTime() const {
  if (IsNull()) return 0.0;
  return TextToDateTime(GetAsString());
}

void TStringField::SetAsDateTimeValue(TDateTime value) {
  SetAsString(DateTimeText(ftDateTime, value));
}

// --- TIntegerField ------------------------------------------------------------------------

TIntegerField::TIntegerField(TComponent* owner, TFieldType dataType) : TField(owner, dataType) {}

int TIntegerField::DataSize() const {
  // These widths must agree with the types used in ReadInteger and SetAsLargeIntValue; a new data
  // type needs a change in all three places, and in the range limits below.
  return DataType() == ftSmallint || DataType() == ftWord ? 2 : 4;
}

int64_t TIntegerField::MinValue() const {
  switch (DataType()) {
    case ftSmallint:
      return std::numeric_limits<int16_t>::min();
    case ftWord:
      return 0;
    default:
      return std::numeric_limits<int32_t>::min();
  }
}

int64_t TIntegerField::MaxValue() const {
  switch (DataType()) {
    case ftSmallint:
      return std::numeric_limits<int16_t>::max();
    case ftWord:
      return std::numeric_limits<uint16_t>::max();
    default:
      return std::numeric_limits<int32_t>::max();
  }
}

// Reads at the native width and then widens, so that the sign is kept or left out as the type
// requires: the two bytes FF FF give -1 for ftSmallint and 65535 for ftWord. A null value gives 0
// and false.
bool TIntegerField::ReadInteger(int32_t& value) const {
  switch (DataType()) {
    case ftSmallint: {
      int16_t small;
      const bool present = Read(*this, small);
      value = small;
      return present;
    }
    case ftWord: {
      uint16_t word;
      const bool present = Read(*this, word);
      value = word;
      return present;
    }
    default:
      return Read(*this, value);
  }
}

int32_t TIntegerField::GetAsInteger() const {
  int32_t value;
  // The result can be ignored, since ReadInteger sets 0 for null.
  ReadInteger(value);
  return value;
}

void TIntegerField::SetAsLargeIntValue(int64_t value) {
  // The check must come before the narrowing casts, which would otherwise change the value
  // silently. For example, 40000 is refused by an ftSmallint field but fits ftWord, while -1 is
  // the other way round.
  if (value < MinValue() || value > MaxValue()) {
    DatabaseErrorFmt(SFieldRangeError, {IntToString(value), DisplayName()});
  }
  switch (DataType()) {
    case ftSmallint:
      return Write(*this, static_cast<int16_t>(value));
    case ftWord:
      return Write(*this, static_cast<uint16_t>(value));
    default:
      return Write(*this, static_cast<int32_t>(value));
  }
}

std::string TIntegerField::GetAsString() const {
  int32_t value;
  return ReadInteger(value) ? IntToString(value) : std::string();
}

void TIntegerField::SetAsStringValue(const std::string& value) {
  if (value.empty()) return Clear();
  int64_t number;
  // Parsing to 64 bits lets a number too big for the field, such as "70000" for ftWord, fail as
  // out of range and not as invalid text.
  if (!TryStrToInt64(value, number)) ConvertErrorFmt(INVALID_INTEGER_TEXT, {value});
  SetAsLargeIntValue(number);
}

void TIntegerField::SetAsFloatValue(double value) {
  // In the default rounding mode halves go to the even neighbour: 2.5 becomes 2 and 3.5 becomes 4.
  const double rounded = std::nearbyint(value);
  // Written as a negated "inside the range" test so that NaN, for which both comparisons are
  // false, is refused as well. It has to precede the cast, because converting an out-of-range
  // double to an integer is undefined.
  if (!(rounded >= static_cast<double>(MinValue()) && rounded <= static_cast<double>(MaxValue()))) {
    DatabaseErrorFmt(SFieldRangeError, {FloatToString(value), DisplayName()});
  }
  SetAsLargeIntValue(static_cast<int64_t>(rounded));
}

TVariant TIntegerField::GetAsVariant() const {
  int32_t value;
  if (!ReadInteger(value)) return TVariant::Null();
  // The variant keeps the field's own integer type; the casts lose nothing, as ReadInteger has
  // just widened from those types.
  switch (DataType()) {
    case ftSmallint:
      return TVariant::FromSmallint(static_cast<int16_t>(value));
    case ftWord:
      return TVariant::FromWord(static_cast<uint16_t>(value));
    default:
      return value;
  }
}

// --- TLargeintField -----------------------------------------------------------------------

int64_t TLargeintField::GetAsLargeInt() const {
  return Read<int64_t>(*this);
}

void TLargeintField::SetAsLargeIntValue(int64_t value) {
  Write(*this, value);
}

int32_t TLargeintField::GetAsInteger() const {
  const int64_t value = GetAsLargeInt();
  // A value outside 32 bits, such as 3000000000, raises an error and is not cut down.
  if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max()) {
    DatabaseErrorFmt(SFieldRangeError, {IntToString(value), DisplayName()});
  }
  return static_cast<int32_t>(value);
}

std::string TLargeintField::GetAsString() const {
  int64_t value;
  return Read(*this, value) ? IntToString(value) : std::string();
}

TVariant TLargeintField::GetAsVariant() const {
  int64_t value;
  return Read(*this, value) ? TVariant(value) : TVariant::Null();
}

void TLargeintField::SetAsStringValue(const std::string& value) {
  // Empty text means null for this field, matching GetAsString, which returns empty text for null.
  if (value.empty()) return Clear();
  int64_t number;
  if (!TryStrToInt64(value, number)) ConvertErrorFmt(INVALID_INTEGER_TEXT, {value});
  SetAsLargeIntValue(number);
}

void TLargeintField::SetAsFloatValue(double value) {
  SetAsVariant(TVariant(value));
}

// --- TFloatField --------------------------------------------------------------------------

TFloatField::TFloatField(TComponent* owner, TFieldType dataType) : TField(owner, dataType) {}

double TFloatField::GetAsFloat() const {
  return Read<double>(*this);
}

void TFloatField::SetAsFloatValue(double value) {
  Write(*this, value);
}

std::string TFloatField::GetAsString() const {
  double value;
  return Read(*this, value) ? FloatToString(value) : std::string();
}

TVariant TFloatField::GetAsVariant() const {
  double value;
  return Read(*this, value) ? TVariant(value) : TVariant::Null();
}

void TFloatField::SetAsStringValue(const std::string& value) {
  if (value.empty()) return Clear();
  SetAsFloatValue(TextToFloat(value));
}

int32_t TFloatField::GetAsInteger() const {
  // Leaves rounding and range handling to TVariant, as do the 64-bit and currency getters. Null
  // arrives here as 0.0.
  return TVariant(GetAsFloat()).AsInteger();
}

int64_t TFloatField::GetAsLargeInt() const {
  return TVariant(GetAsFloat()).AsInt64();
}

void TFloatField::SetAsLargeIntValue(int64_t value) {
  // A double holds whole numbers exactly up to 2^53; beyond that the nearest double is stored.
  SetAsFloatValue(static_cast<double>(value));
}

TCurrency TFloatField::GetAsCurrency() const {
  return TVariant(GetAsFloat()).AsCurrency();
}

void TFloatField::SetAsCurrencyValue(TCurrency value) {
  // TCurrency counts ten-thousandths, so 12345 becomes 1.2345.
  SetAsFloatValue(static_cast<double>(value) / 10000.0);
}

// --- TBCDField ----------------------------------------------------------------------------

TBCDField::TBCDField(TComponent* owner) : TField(owner, ftBCD) {
  SetSize(4);
}

void TBCDField::CheckSize(int value) const {
  // Size is not a byte count here: the buffers are TYPE_BCD_SIZE long whatever it is. The limit of
  // 32 also keeps the uint8_t cast in SetAsCurrencyValue lossless.
  if (value < 0 || value > 32) DatabaseError(SInvalidFieldSize, DataSet());
}

// All reads of this class pass through TCurrency, so every getter works from the same four-decimal
// value. Null gives 0 and false.
bool TBCDField::ReadCurrency(TCurrency& value) const {
  uint8_t buffer[TYPE_BCD_SIZE];
  if (!GetData(buffer)) {
    value = 0;
    return false;
  }
  value = TBCDToCurr(LoadBCD(buffer));
  return true;
}

TCurrency TBCDField::GetAsCurrency() const {
  TCurrency value;
  ReadCurrency(value);
  return value;
}

TVariant TBCDField::GetAsVariant() const {
  TCurrency value;
  return ReadCurrency(value) ? TVariant::FromCurrency(value) : TVariant::Null();
}

void TBCDField::SetAsCurrencyValue(TCurrency value) {
  uint8_t buffer[TYPE_BCD_SIZE] = {};
  // Size() is handed to the conversion together with the value, so the field's size has a part in
  // what is stored.
  StoreBCD(CurrToTBCD(value, static_cast<uint8_t>(Size())), buffer);
  SetData(buffer);
}

std::string TBCDField::GetAsString() const {
  TCurrency value;
  return ReadCurrency(value) ? FormatCurrGeneral(value, CurrentDecimalSeparator()) : std::string();
}

void TBCDField::SetAsStringValue(const std::string& value) {
  if (value.empty()) return Clear();
  TCurrency number;
  // Uses the same decimal separator as GetAsString, so text is read by the convention it is shown
  // in.
  if (!TryTextToCurr(value, CurrentDecimalSeparator(), number)) {
    ConvertErrorFmt(INVALID_FLOAT_TEXT, {value});
  }
  SetAsCurrencyValue(number);
}

int32_t TBCDField::GetAsInteger() const {
  return TVariant::FromCurrency(GetAsCurrency()).AsInteger();
}

void TBCDField::SetAsIntegerValue(int32_t value) {
  // The value becomes a TCurrency before it is scaled, so the product is not worked out in
  // int32_t. An integer 7 is passed on as 70000.
  SetAsCurrencyValue(TCurrency{value} * 10000);
}

double TBCDField::GetAsFloat() const {
  return static_cast<double>(GetAsCurrency()) / 10000.0;
}

void TBCDField::SetAsFloatValue(double value) {
  SetAsCurrencyValue(TVariant(value).AsCurrency());
}

// --- TBooleanField ------------------------------------------------------------------------

bool TBooleanField::GetAsBoolean() const {
  // The native value takes two bytes, and any nonzero value counts as true, though
  // SetAsBooleanValue writes only 1 or 0. Null reads as false.
  return Read<uint16_t>(*this) != 0;
}

void TBooleanField::SetAsBooleanValue(bool value) {
  Write<uint16_t>(*this, value ? 1 : 0);
}

std::string TBooleanField::GetAsString() const {
  uint16_t value;
  if (!Read(*this, value)) return {};
  return value != 0 ? "True" : "False";
}

TVariant TBooleanField::GetAsVariant() const {
  uint16_t value;
  return Read(*this, value) ? TVariant(value != 0) : TVariant::Null();
}

void TBooleanField::SetAsStringValue(const std::string& value) {
  if (value.empty()) return Clear();
  bool flag = false;
  if (!TextToBoolean(value, flag)) ConvertErrorFmt(INVALID_BOOLEAN_TEXT, {value});
  SetAsBooleanValue(flag);
}

// --- TDateTimeField -----------------------------------------------------------------------

TDateTimeField::TDateTimeField(TComponent* owner, TFieldType dataType) : TField(owner, dataType) {}

bool TDateTimeField::ReadDateTime(TDateTime& value) const {
  // Set first so that both early returns for null leave a defined 0.0, which GetAsDateTime hands
  // on.
  value = 0.0;
  // ftDateTime is stored as a double, the other types as a 32-bit number: a day for ftDate,
  // milliseconds for a time.
  if (DataType() == ftDateTime) {
    double stamp;
    if (!Read(*this, stamp)) return false;
    value = TimeStampToDateTime(NativeTimeStampToTimeStamp(stamp));
    return true;
  }
  int32_t number;
  if (!Read(*this, number)) return false;
  // The stamp is written as time, then date. A date gets time 0, and a time gets the fixed day
  // DATE_DELTA: noon, 43200000 milliseconds, becomes {43200000, DATE_DELTA}.
  value = DataType() == ftDate ? TimeStampToDateTime({0, number})
                               : TimeStampToDateTime({number, DATE_DELTA});
  return true;
}

TDateTime TDateTimeField::GetAsDateTime() const {
  TDateTime value;
  ReadDateTime(value);
  return value;
}

TVariant TDateTimeField::GetAsVariant() const {
  TDateTime value;
  return ReadDateTime(value) ? TVariant::FromDateTime(value) : TVariant::Null();
}

void TDateTimeField::SetAsDateTimeValue(TDateTime value) {
  const TTimeStamp stamp = DateTimeToTimeStamp(value);
  // Nothing is written when the value is not finite or its stamp is not valid; the error names the
  // field.
  if (!std::isfinite(value) || !IsValidTimeStamp(stamp)) {
    DatabaseErrorFmt(SFieldRangeError, {FloatToString(value), DisplayName()});
  }
  // A date field keeps only the day and a time field only the time of day, so the other half of
  // the value is dropped. Write takes its width from the stamp's members, which must stay the
  // 32-bit numbers that ReadDateTime expects.
  switch (DataType()) {
    case ftDate:
      return Write(*this, stamp.Date);
    case ftTime:
      return Write(*this, stamp.Time);
    default:
      return Write(*this, TimeStampToNativeTimeStamp(stamp));
  }
}

std::string TDateTimeField::GetAsString() const {
  TDateTime value;
  return ReadDateTime(value) ? DateTimeText(DataType(), value) : std::string();
}

void TDateTimeField::SetAsStringValue(const std::string& value) {
  if (value.empty()) return Clear();
  const TFormatSettings& settings = *CurrentFormatSettings();
  // Each type has its own parser, so a date field reports a bad date and a time field a bad time.
  // The parsed number is wrapped in a stamp just as ReadDateTime does it, and then goes through
  // SetAsDateTimeValue and its range check.
  if (DataType() == ftDate) {
    int32_t day;
    if (!TryStrToDate(value, settings, day)) ConvertErrorFmt(INVALID_DATE_TEXT, {value});
    return SetAsDateTimeValue(TimeStampToDateTime({0, day}));
  }
  if (DataType() == ftTime) {
    int32_t msecs;
    if (!TryStrToTime(value, settings, msecs)) ConvertErrorFmt(INVALID_TIME_TEXT, {value});
    return SetAsDateTimeValue(TimeStampToDateTime({msecs, DATE_DELTA}));
  }
  SetAsDateTimeValue(TextToDateTime(value));
}

// --- TBytesField --------------------------------------------------------------------------

TBytesField::TBytesField(TComponent* owner, TFieldType dataType) : TField(owner, dataType) {
  SetSize(16);
}

void TBytesField::CheckSize(int value) const {
  if (value < 1) DatabaseError(SInvalidFieldSize, DataSet());
}

TVariant TBytesField::GetAsVariant() const {
  // The result has Size() bytes, so zeros added when a shorter value was stored come back as part
  // of it.
  TBytes bytes(static_cast<size_t>(Size()));
  if (!GetData(bytes.data())) return TVariant::Null();
  return TVariant::FromBytes(std::move(bytes));
}

void TBytesField::SetAsVariant(const TVariant& value) {
  const TBytes source = value.AsBytes();
  TBytes bytes(static_cast<size_t>(Size()), 0);
  // Fits the source to the field: with a size of 4, the bytes 1 2 3 are stored as 1 2 3 0, and of
  // five bytes the last is left out.
  std::memcpy(bytes.data(), source.data(), std::min(source.size(), bytes.size()));
  SetData(bytes.data());
}

std::string TBytesField::GetAsString() const {
  return GetAsVariant().AsString();
}

void TBytesField::SetAsStringValue(const std::string& value) {
  // Takes the characters as raw bytes without parsing them, then pads or cuts them like any other
  // value.
  SetAsVariant(TVariant::FromBytes(TBytes(value.begin(), value.end())));
}

}  // namespace norvik

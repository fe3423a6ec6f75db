/*
 * Converts a value inside its own buffer by decoding the source form, then dispatching on the
 * destination type. ConvertExpression settles the cases that need no conversion, checks the source
 * size, copies fixed-size sources aside and calls one From function per source kind. These
 * functions pick the destination and hand the decoded value to a TConversion, whose writers check
 * the room, zero the unused bytes of fixed forms and report success. Because source and
 * destination share memory, nothing may be written until the source has been read or copied.
 */
#include "engine/library/value_conversion.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <string_view>

#include "engine/library/ansi_text.h"
#include "engine/library/bcd.h"
#include "engine/library/date_time.h"
#include "engine/library/format_settings.h"
#include "engine/library/number_text.h"

namespace norvik {
namespace {

// Currency values are 64-bit integers scaled by 10000, so the limit is 922337203685477; one more
// would overflow when multiplied.
constexpr int64_t kMaxCurrencyUnits = INT64_MAX / 10000;  // largest whole currency value
// Exactly representable as a double, unlike INT64_MAX, so it serves as an exclusive upper bound.
constexpr double kTwoTo63 = 9223372036854775808.0;

bool IsInteger(TNativeType type) {
  return type == TYPE_INT16 || type == TYPE_INT32 || type == TYPE_UINT16 || type == TYPE_INT64;
}

bool IsBytes(TNativeType type) {
  return type == TYPE_BYTES || type == TYPE_VARBYTES;
}

bool HasForm(TNativeType type) {
  return type == TYPE_ZSTRING || IsBytes(type) || NativeFixedSize(type) != 0;
}

// One conversion: the buffer, the two forms and the writers of the destination form. The
// source value is always read completely before the destination is written.
class TConversion {
 public:
  // A negative size becomes 0, which makes the fixed-size and text writers fail without touching
  // the buffer.
  TConversion(TNativeType destType, int32_t destSize, uint8_t destDecimals, void* buffer)
      : FType(destType),
        FSize(destSize < 0 ? 0 : static_cast<size_t>(destSize)),
        FDecimals(destDecimals),
        FBuffer(static_cast<uint8_t*>(buffer)) {}

  TNativeType Type() const { return FType; }

  // Returns false after zeroing the whole destination, so a caller can end with one return
  // statement and no stale source bytes remain in the destination.
  bool Fail() {
    std::memset(FBuffer, 0, FSize);
    return false;
  }

  bool Text(std::string_view text) {
    if (FSize < 1) return Fail();
    // One byte is kept for the terminator: "123456" with a size of 4 becomes "123". The memcpy
    // below needs a text that lies outside the buffer.
    const size_t length = std::min(text.size(), FSize - 1);
    std::memcpy(FBuffer, text.data(), length);
    FBuffer[length] = 0;
    return true;
  }

  // Bytes kept in the destination form: Count bytes of Source at the start of the buffer
  // (Source may be the buffer itself), the rest of the destination zeroed.
  bool Raw(const void* source, size_t count) {
    const size_t kept = std::min(count, FSize);
    // memmove is needed because the source may overlap the destination.
    std::memmove(FBuffer, source, kept);
    std::memset(FBuffer + kept, 0, FSize - kept);
    return true;
  }

  // True is stored with all 16 bits set, which reads as -1; a boolean parsed from text is stored
  // as 1 instead, in FromString.
  bool Boolean(bool value) { return Fixed<uint16_t>(value ? 0xFFFF : 0); }

  // A whole number in an integer destination, keeping the low bits.
  bool Integer(int64_t value) {
    // Narrowing never fails here: 70000 as a 16-bit integer becomes 70000 - 65536 = 4464. Callers
    // reject what they consider out of range beforehand.
    switch (FType) {
      case TYPE_INT16:
        return Fixed<int16_t>(static_cast<int16_t>(value));
      case TYPE_UINT16:
        return Fixed<uint16_t>(static_cast<uint16_t>(value));
      case TYPE_INT32:
        return Fixed<int32_t>(static_cast<int32_t>(value));
      case TYPE_INT64:
        return Fixed<int64_t>(value);
      default:
        return Fail();
    }
  }

  bool Float(double value) { return Fixed<double>(value); }

  bool Currency(TCurrency value) {
    constexpr auto bcdSize = static_cast<size_t>(TYPE_BCD_SIZE);
    if (FSize < bcdSize) return Fail();
    // The record carries the destination's decimals, not those of the source; bytes past the
    // record are zeroed next.
    StoreBCD(CurrToTBCD(value, FDecimals), FBuffer);
    std::memset(FBuffer + bcdSize, 0, FSize - bcdSize);
    return true;
  }

  // Writes Value, zero-filling the destination first, and returns Result.
  template <typename T>
  bool Fixed(T value, bool result = true) {
    // The result parameter lets a failed parse leave a default value and still give false. A
    // destination too small for T fails whatever was asked.
    if (FSize < sizeof(T)) return Fail();
    std::memset(FBuffer, 0, FSize);
    StoreNative<T>(FBuffer, value);
    return result;
  }

 private:
  TNativeType FType;
  size_t FSize;
  uint8_t FDecimals;
  uint8_t* FBuffer;
};

// Parses the text and writes the result, or a default with false when the parse fails. For dates
// and timestamps that default is not zero bytes, so those cases go through Fixed instead of Fail.
bool FromString(std::string_view text, TConversion& to) {
  switch (to.Type()) {
    case TYPE_DATE: {
      int32_t day;
      if (!TryStrToAnsiDate(text, day)) return to.Fixed<int32_t>(DATE_DELTA, false);
      return to.Fixed<int32_t>(day);
    }
    case TYPE_TIME: {
      int32_t msecs;
      if (!TryStrToAnsiTime(text, msecs)) return to.Fixed<int32_t>(0, false);
      return to.Fixed<int32_t>(msecs);
    }
    case TYPE_TIMESTAMP: {
      TTimeStamp stamp;
      if (!TryStrToAnsiDateTime(text, stamp)) {
        // Time 0 on day DATE_DELTA is the encoded form of date-time 0.
        return to.Fixed<double>(TimeStampToNativeTimeStamp({0, DATE_DELTA}), false);
      }
      return to.Fixed<double>(TimeStampToNativeTimeStamp(stamp));
    }
    case TYPE_BOOL: {
      bool value;
      if (!TryStrToAnsiBoolean(text, value)) return to.Fixed<uint16_t>(0, false);
      return to.Fixed<uint16_t>(value ? 1 : 0);
    }
    case TYPE_INT16:
    case TYPE_INT32:
    case TYPE_UINT16: {
      int32_t value;
      if (!TryStrToInt(text, value)) return to.Fail();
      // The parse is 32-bit for all three types and Integer then narrows it, so "-1" becomes 65535
      // in an unsigned 16-bit destination.
      return to.Integer(value);
    }
    case TYPE_INT64: {
      int64_t value;
      if (!TryStrToInt64(text, value)) return to.Fail();
      return to.Integer(value);
    }
    case TYPE_FLOAT: {
      double value;
      if (!TryStrToAnsiFloat(text, value)) return to.Fail();
      return to.Float(value);
    }
    case TYPE_BCD: {
      TCurrency value;
      if (!TryTextToCurr(text, CurrentDecimalSeparator(), value)) {
        return to.Fail();
      }
      return to.Currency(value);
    }
    case TYPE_BYTES:
    case TYPE_VARBYTES:
      // The text still lies in the buffer, so this copies it onto itself and zeroes what follows.
      return to.Raw(text.data(), text.size());
    default:
      return to.Fail();
  }
}

bool FromDay(int32_t day, const void* raw, TConversion& to) {
  switch (to.Type()) {
    case TYPE_ZSTRING:
      return IsValidDayNumber(day) ? to.Text(AnsiDayToStr(day)) : to.Fail();
    case TYPE_TIMESTAMP:
      return to.Fixed<double>(TimeStampToNativeTimeStamp({0, day}));
    case TYPE_BYTES:
    case TYPE_VARBYTES:
      // raw is the caller's copy of the source, so the bytes survive whatever is written to the
      // buffer, and they are passed on without a check of the day.
      return to.Raw(raw, sizeof(int32_t));
    default:
      return to.Fail();
  }
}

bool FromTime(int32_t msecs, const void* raw, TConversion& to) {
  // A time of day runs from 0 up to, but not including, MSECS_PER_DAY; the raw byte copy below
  // ignores this check.
  const bool valid = msecs >= 0 && msecs < MSECS_PER_DAY;
  switch (to.Type()) {
    case TYPE_ZSTRING:
      return valid ? to.Text(AnsiTimeOfDayToStr(msecs, true)) : to.Fail();
    case TYPE_TIMESTAMP: {
      if (!valid) return to.Fail();
      // The date comes from the clock, so the same time converts differently on another day.
      const int32_t today = DateTimeToTimeStamp(CurrentDate()).Date;
      return to.Fixed<double>(TimeStampToNativeTimeStamp({msecs, today}));
    }
    case TYPE_BYTES:
    case TYPE_VARBYTES:
      return to.Raw(raw, sizeof(int32_t));
    default:
      return to.Fail();
  }
}

bool FromTimeStamp(double value, const void* raw, TConversion& to) {
  const TTimeStamp stamp = NativeTimeStampToTimeStamp(value);
  // Checked once for text, date and time; a NaN, for example, ends in Fail for these, while raw
  // bytes are copied as they are.
  const bool valid = IsValidTimeStamp(stamp);
  switch (to.Type()) {
    case TYPE_ZSTRING:
      return valid ? to.Text(AnsiTimeStampToStr(stamp, true)) : to.Fail();
    case TYPE_DATE:
      return valid ? to.Fixed<int32_t>(stamp.Date) : to.Fail();
    case TYPE_TIME:
      return valid ? to.Fixed<int32_t>(stamp.Time) : to.Fail();
    case TYPE_BYTES:
    case TYPE_VARBYTES:
      return to.Raw(raw, sizeof(double));
    default:
      return to.Fail();
  }
}

bool FromBoolean(uint16_t value, const void* raw, TConversion& to) {
  // Any nonzero value counts as true, so 5 gives 1 in an integer and 10000, the scaled 1, in a
  // currency. Raw bytes keep the 5.
  const bool truth = value != 0;
  if (IsInteger(to.Type())) return to.Integer(truth ? 1 : 0);
  switch (to.Type()) {
    case TYPE_ZSTRING:
      return to.Text(AnsiBooleanToStr(truth));
    case TYPE_FLOAT:
      return to.Float(truth ? 1.0 : 0.0);
    case TYPE_BCD:
      return to.Currency(truth ? 10000 : 0);
    case TYPE_BYTES:
    case TYPE_VARBYTES:
      return to.Raw(raw, sizeof(uint16_t));
    default:
      return to.Fail();
  }
}

bool FromInteger(int64_t value, const void* raw, size_t rawSize, TConversion& to) {
  if (IsInteger(to.Type())) return to.Integer(value);
  switch (to.Type()) {
    case TYPE_ZSTRING:
      return to.Text(IntToString(value));
    case TYPE_BOOL:
      return to.Boolean(value != 0);
    case TYPE_FLOAT:
      return to.Float(static_cast<double>(value));
    case TYPE_BCD:
      // The check must come before the multiplication, which would otherwise overflow:
      // 922337203685478 is refused, 922337203685477 passes.
      if (value > kMaxCurrencyUnits || value < -kMaxCurrencyUnits) return to.Fail();
      return to.Currency(value * 10000);
    case TYPE_BYTES:
    case TYPE_VARBYTES:
      return to.Raw(raw, rawSize);
    default:
      return to.Fail();
  }
}

bool FromFloat(double value, const void* raw, TConversion& to) {
  if (IsInteger(to.Type())) {
    const double whole = std::trunc(value);
    // Must precede the cast, which is undefined outside the 64-bit range. The condition is negated
    // as a whole so that NaN, which fails every comparison, is refused too.
    if (!(whole >= -kTwoTo63 && whole < kTwoTo63)) return to.Fail();
    return to.Integer(static_cast<int64_t>(whole));
  }
  switch (to.Type()) {
    case TYPE_ZSTRING:
      return to.Text(AnsiFloatToStr(value));
    case TYPE_BOOL:
      return to.Boolean(value != 0);
    case TYPE_BCD: {
      TCurrency currency;
      if (!TryFloatToCurr(value, currency)) return to.Fail();
      return to.Currency(currency);
    }
    case TYPE_BYTES:
    case TYPE_VARBYTES:
      return to.Raw(raw, sizeof(double));
    default:
      return to.Fail();
  }
}

bool FromCurrency(const void* raw, uint8_t sourceDecimals, TConversion& to) {
  TCurrency value;
  // Decoding comes first for every destination, so an invalid record fails even when raw bytes are
  // wanted.
  if (!TryBCDToCurr(LoadBCD(raw), value)) return to.Fail();
  // Integer division drops the fraction toward zero: -129900, which is -12.99, gives -12.
  if (IsInteger(to.Type())) return to.Integer(value / 10000);
  switch (to.Type()) {
    case TYPE_ZSTRING:
      return to.Text(FormatCurrFixed(value, sourceDecimals, CurrentDecimalSeparator()));
    case TYPE_BOOL:
      return to.Boolean(value != 0);
    case TYPE_FLOAT:
      return to.Float(static_cast<double>(value) / 10000.0);
    case TYPE_BYTES:
    case TYPE_VARBYTES:
      return to.Raw(raw, TYPE_BCD_SIZE);
    default:
      return to.Fail();
  }
}

// Bytes read in the destination form: they stay where they are; a string gets its terminator.
bool FromBytes(uint8_t* buffer, int32_t sourceSize, TConversion& to, int32_t destSize) {
  if (to.Type() == TYPE_BLOB) return to.Fail();
  const int32_t fixedSize = NativeFixedSize(to.Type());
  // A fixed-size form must fit whole in the destination. Strings and byte types may have any size,
  // and a type without a form is refused.
  if (to.Type() != TYPE_ZSTRING && !IsBytes(to.Type()) &&
      (fixedSize == 0 || destSize < fixedSize)) {
    return to.Fail();
  }
  to.Raw(buffer, static_cast<size_t>(sourceSize));
  // Needed when the source fills the destination: "abcd" into 3 bytes leaves "abc", and the zero
  // turns it into "ab". A shorter source is already followed by zeros from Raw.
  if (to.Type() == TYPE_ZSTRING && destSize > 0) buffer[destSize - 1] = 0;
  return true;
}

}  // namespace

bool ConvertExpression(TNativeType sourceType, int32_t sourceSize, uint8_t sourceDecimals,
                       TNativeType destType, int32_t destSize, uint8_t destDecimals, void* buffer) {
  auto* bytes = static_cast<uint8_t*>(buffer);
  // Equal types return before any size check, so even a value shorter than its form stays as it
  // is.
  if (sourceType == destType) {
    if (sourceType == TYPE_ZSTRING && destSize > 0 && destSize < sourceSize) {
      bytes[destSize - 1] = 0;
    }
    return true;
  }
  // This precedes the destination checks, so a source without a form succeeds and is left alone
  // whatever the destination is.
  if (sourceType == TYPE_BLOB || !HasForm(sourceType)) return true;

  TConversion to(destType, destSize, destDecimals, buffer);
  if (sourceSize < 0) sourceSize = 0;
  // A source shorter than its form would have the decoder read stale bytes, so it fails first.
  // Negative sizes were raised to 0 above, so they fail here for fixed forms.
  if (sourceSize < NativeFixedSize(sourceType)) return to.Fail();

  // Fixed-size sources are copied out first: the destination overwrites the same bytes.
  uint8_t raw[TYPE_BCD_SIZE];
  // The minimum keeps a long string or byte value from overrunning raw; those two kinds are read
  // from the buffer itself.
  std::memcpy(raw, bytes, std::min<size_t>(sourceSize, sizeof(raw)));
  switch (sourceType) {
    case TYPE_ZSTRING: {
      // The text is parsed completely before the destination is written (a byte copy moves
      // it onto itself).
      const char* text = reinterpret_cast<const char*>(bytes);
      // The text ends at its first zero or at sourceSize, so a source without a terminator is not
      // read past its end.
      return FromString(std::string_view(text, strnlen(text, sourceSize)), to);
    }
    case TYPE_DATE:
      return FromDay(LoadNative<int32_t>(raw), raw, to);
    case TYPE_TIME:
      return FromTime(LoadNative<int32_t>(raw), raw, to);
    case TYPE_TIMESTAMP:
      return FromTimeStamp(LoadNative<double>(raw), raw, to);
    case TYPE_BOOL:
      return FromBoolean(LoadNative<uint16_t>(raw), raw, to);
    case TYPE_INT16:
      return FromInteger(LoadNative<int16_t>(raw), raw, sizeof(int16_t), to);
    case TYPE_UINT16:
      return FromInteger(LoadNative<uint16_t>(raw), raw, sizeof(uint16_t), to);
    case TYPE_INT32:
      return FromInteger(LoadNative<int32_t>(raw), raw, sizeof(int32_t), to);
    case TYPE_INT64:
      return FromInteger(LoadNative<int64_t>(raw), raw, sizeof(int64_t), to);
    case TYPE_FLOAT:
      return FromFloat(LoadNative<double>(raw), raw, to);
    case TYPE_BCD:
      return FromCurrency(raw, sourceDecimals, to);
    default:  // BYTES, VARBYTES
      return FromBytes(bytes, sourceSize, to, destSize);
  }
}

}  // namespace norvik

/*
 * Reads, converts and writes the value of an expression node, kept as native bytes in the node's
 * buffer and interpreted by FDataType. Arithmetic goes through TNumber, which carries an integer,
 * a currency amount or a double: ReadNumber fills it and WriteNumber converts it to the type of
 * the target node. Conversions that cannot succeed return false and leave the error to the caller,
 * who can use RaiseIntegerOverflow. ReadInteger and ReadNumber look at the type alone, so FIsNull
 * has to be tested before them.
 */
#include "engine/expr/exp_value.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

#include "engine/library/bcd.h"
#include "engine/library/engine_errors.h"

namespace norvik {
namespace {

// Currency is an integer count of ten-thousandths: 1.25 is held as 12500.
constexpr double kCurrencyScale = 10000.0;
// 2^63 as a double: doubles in [-2^63, 2^63) truncate into a signed 64-bit integer.
constexpr double kInt64Limit = 9223372036854775808.0;

// Bytes that the data size claims and the buffer really has; a negative data size counts as 0.
size_t HeldBytes(const TExpToken& Token) {
  return std::min<size_t>(static_cast<size_t>(std::max(Token.GetDataSize(), 0)),
                          static_cast<size_t>(Token.GetValueBufferSize()));
}

// A double truncated toward zero into 64 bits; false when it is not finite or out of range.
bool TruncateToInt64(double value, int64_t& result) {
  // Written as a negation so that NaN, for which both comparisons are false, is refused too. The
  // upper bound is exclusive because 2^63 itself no longer fits.
  if (!(value >= -kInt64Limit && value < kInt64Limit)) return false;
  result = static_cast<int64_t>(value);
  return true;
}

// The currency value of a number; false beyond the currency range.
bool ToCurrency(const TNumber& Number, int64_t& result) {
  switch (Number.Kind) {
    case TNumber::nkCurrency:
      result = Number.Integer;
      return true;
    case TNumber::nkInteger: {
      // The product can pass 64 bits before the range is checked: 10^15 becomes 10^19, above the
      // limit of about 9.22 * 10^18, and is refused.
      const __int128 scaled = static_cast<__int128>(Number.Integer) * 10000;
      if (scaled < INT64_MIN || scaled > INT64_MAX) return false;
      result = static_cast<int64_t>(scaled);
      return true;
    }
    // Rounds to four decimals, halves away from zero: 1.23456 becomes 12345.6 and then 12346.
    case TNumber::nkFloat:
      return std::isfinite(Number.Float) &&
             TruncateToInt64(std::round(Number.Float * kCurrencyScale), result);
  }
  return false;
}

// The number as a 64-bit integer: currency truncated toward zero, doubles truncated.
bool ToInteger(const TNumber& Number, int64_t& result) {
  switch (Number.Kind) {
    case TNumber::nkInteger:
      result = Number.Integer;
      return true;
    case TNumber::nkCurrency:
      // Integer division drops the fraction toward zero, so -19999 (-1.9999) gives -1.
      result = Number.Integer / 10000;
      return true;
    case TNumber::nkFloat:
      return TruncateToInt64(Number.Float, result);
  }
  return false;
}

double ToDouble(const TNumber& Number) {
  switch (Number.Kind) {
    case TNumber::nkInteger:
      return static_cast<double>(Number.Integer);
    case TNumber::nkCurrency:
      return static_cast<double>(Number.Integer) / kCurrencyScale;
    case TNumber::nkFloat:
      return Number.Float;
  }
  return 0;
}

}  // namespace

int32_t ConvertToInteger(TNativeType DataType, const void* Buffer) {
  switch (DataType) {
    case TYPE_INT16:
      return LoadNative<int16_t>(Buffer);
    case TYPE_UINT16:
      return LoadNative<uint16_t>(Buffer);
    case TYPE_INT32:
      return LoadNative<int32_t>(Buffer);
    case TYPE_INT64:
      // Keeps the low 32 bits: 4294967297, which is 2^32 + 1, gives 1.
      return static_cast<int32_t>(LoadNative<int64_t>(Buffer));
    default:
      return 0;
  }
}

double ConvertToExtended(TNativeType DataType, const void* Buffer) {
  switch (DataType) {
    case TYPE_INT16:
    case TYPE_UINT16:
    case TYPE_INT32:
      return ConvertToInteger(DataType, Buffer);
    case TYPE_INT64:
      return static_cast<double>(LoadNative<int64_t>(Buffer));
    case TYPE_FLOAT:
      return LoadNative<double>(Buffer);
    case TYPE_BCD:
      // Goes through currency, so no more than four decimals of a BCD value come through.
      return static_cast<double>(TBCDToCurr(LoadBCD(Buffer))) / kCurrencyScale;
    default:
      return 0;
  }
}

// Grows the buffer when it is too small and otherwise leaves it alone; pointers into the old
// buffer must not be used afterwards.
void ReserveValue(TExpToken& Token, size_t Size) {
  if (Size > static_cast<size_t>(Token.GetValueBufferSize()))
    Token.ResizeValueBuffer(static_cast<int32_t>(std::max<size_t>(Size, MIN_VALUE_BUFFER_SIZE)));
}

int32_t TokenInteger(const TExpToken& Token) {
  // Asks for the widest integer, 8 bytes, whatever the type, because ConvertToInteger reads from a
  // bare pointer and cannot check the size.
  if (Token.FIsNull || Token.GetValueBufferSize() < static_cast<int32_t>(sizeof(int64_t))) return 0;
  return ConvertToInteger(Token.FDataType, Token.GetValue());
}

double TokenExtended(const TExpToken& Token) {
  if (Token.FIsNull || Token.GetValueBufferSize() < TYPE_BCD_SIZE) return 0;
  return ConvertToExtended(Token.FDataType, Token.GetValue());
}

// The view points into the node's buffer and lasts until that is changed or resized. It ends at
// the first zero byte, or at the held bytes when there is none.
std::string_view TokenText(const TExpToken& Token) {
  if (Token.FIsNull || Token.GetValueBufferSize() == 0) return {};
  const auto* text = reinterpret_cast<const char*>(Token.GetValue());
  return {text, strnlen(text, HeldBytes(Token))};
}

bool TokenTruth(const TExpToken& Token) {
  if (Token.FIsNull) return false;
  switch (Token.FDataType) {
    case TYPE_INT32:
      return ReadValue<int32_t>(Token) != 0;
    case TYPE_INT64:
      return ReadValue<int64_t>(Token) != 0;
    // Other types are read as 16 bits, the width SetBooleanValue writes.
    default:
      return ReadValue<uint16_t>(Token) != 0;
  }
}

void ClearValue(TExpToken& Token) {
  // Clears at least TYPE_BCD_SIZE bytes, even for a smaller data size, so no rest of a wider
  // number stays behind, but stops at the end of the buffer.
  const size_t size = std::min<size_t>(
      std::max<size_t>(static_cast<size_t>(std::max(Token.GetDataSize(), 0)), TYPE_BCD_SIZE),
      static_cast<size_t>(Token.GetValueBufferSize()));
  if (size > 0) std::memset(Token.GetValue(), 0, size);
}

void SetNullValue(TExpToken& Token) {
  Token.FIsNull = true;
  ClearValue(Token);
}

void SetBooleanValue(TExpToken& Token, bool Value) {
  WriteValue<uint16_t>(Token, Value ? 1 : 0);
  Token.FIsNull = false;
}

char* PrepareTextValue(TExpToken& Token, size_t Length) {
  // One byte more for the terminator; the cap keeps the sum within INT32_MAX.
  const auto needed = static_cast<int32_t>(std::min<size_t>(Length, INT32_MAX - 1) + 1);
  // A blob takes the exact new size, other types only grow. For 3 characters and a data size of
  // 10, a blob goes to 4 and a string stays at 10.
  if (Token.FDataType == TYPE_BLOB || Token.GetDataSize() < needed) Token.SetDataSize(needed);
  const auto size = static_cast<size_t>(Token.GetDataSize());
  ReserveValue(Token, size);
  // Zeroing the whole value supplies the terminator and the padding, so the caller writes just its
  // characters, at most Length of them.
  std::memset(Token.GetValue(), 0, size);
  Token.FIsNull = false;
  return reinterpret_cast<char*>(Token.GetValue());
}

// Text must not point into this node's own buffer, which is cleared before the copy.
void SetTextValue(TExpToken& Token, std::string_view Text) {
  char* value = PrepareTextValue(Token, Text.size());
  if (!Text.empty()) std::memcpy(value, Text.data(), Text.size());
}

bool ReadInteger(const TExpToken& Token, int64_t& Value) {
  switch (Token.FDataType) {
    case TYPE_INT16:
      Value = ReadValue<int16_t>(Token);
      return true;
    case TYPE_UINT16:
      Value = ReadValue<uint16_t>(Token);
      return true;
    case TYPE_INT32:
      Value = ReadValue<int32_t>(Token);
      return true;
    case TYPE_INT64:
      Value = ReadValue<int64_t>(Token);
      return true;
    default:
      return false;
  }
}

bool ReadNumber(const TExpToken& Token, TNumber& Number) {
  if (int64_t integer = 0; ReadInteger(Token, integer)) {
    Number = {TNumber::nkInteger, integer, 0};
    return true;
  }
  switch (Token.FDataType) {
    case TYPE_FLOAT:
      Number = {TNumber::nkFloat, 0, ReadValue<double>(Token)};
      return true;
    case TYPE_BCD: {
      int64_t currency = 0;
      // A buffer too short for a BCD value reads as 0 instead of failing.
      if (Token.GetValueBufferSize() >= TYPE_BCD_SIZE)
        currency = TBCDToCurr(LoadBCD(Token.GetValue()));
      Number = {TNumber::nkCurrency, currency, 0};
      return true;
    }
    default:
      return false;
  }
}

bool IntegerFits(uint8_t DataType, int64_t Value) {
  switch (DataType) {
    case TYPE_INT16:
      return Value >= INT16_MIN && Value <= INT16_MAX;
    case TYPE_UINT16:
      return Value >= 0 && Value <= UINT16_MAX;
    case TYPE_INT32:
      return Value >= INT32_MIN && Value <= INT32_MAX;
    // Types without a narrower range, 64-bit integers among them, accept any value.
    default:
      return true;
  }
}

void RaiseIntegerOverflow(const TExpToken& Token) {
  std::string message = "Integer overflow";
  // Without a known line the message stays bare, though both position fields are passed on
  // regardless.
  if (Token.FLine > 0)
    message +=
        " at line " + std::to_string(Token.FLine) + ", column " + std::to_string(Token.FColumn);
  RaiseError(NORVIK_SQLEXEC, {.Message = message, .Line = Token.FLine, .Column = Token.FColumn});
}

// Narrow integer targets keep the low bits without a range check: 70000 written to a 16-bit node
// becomes 4464. Callers that must notice this ask IntegerFits first. On false the node's value and
// NULL flag are unchanged.
bool WriteNumber(TExpToken& Token, const TNumber& Number) {
  int64_t integer = 0;
  switch (Token.FDataType) {
    case TYPE_INT16:
    case TYPE_UINT16:
      if (!ToInteger(Number, integer)) return false;
      // Signed and unsigned share one write, as the bits are the same: -1 is stored as FFFF and
      // read back as -1 by the signed type.
      WriteValue<uint16_t>(Token, static_cast<uint16_t>(integer));
      break;
    case TYPE_INT32:
    case TYPE_DATE:
    case TYPE_TIME:
      if (!ToInteger(Number, integer)) return false;
      WriteValue<int32_t>(Token, static_cast<int32_t>(integer));
      break;
    case TYPE_INT64:
      if (!ToInteger(Number, integer)) return false;
      WriteValue<int64_t>(Token, integer);
      break;
    case TYPE_FLOAT:
    case TYPE_TIMESTAMP: {
      const double value = ToDouble(Number);
      if (!std::isfinite(value)) return false;
      WriteValue<double>(Token, value);
      break;
    }
    case TYPE_BCD: {
      if (!ToCurrency(Number, integer)) return false;
      ReserveValue(Token, TYPE_BCD_SIZE);
      StoreBCD(CurrToTBCD(integer, MAX_NUM_DECIMALS), Token.GetValue());
      break;
    }
    default:
      return false;
  }
  Token.FIsNull = false;
  return true;
}

}  // namespace norvik

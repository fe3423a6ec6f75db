/*
 * Applies comparison, logical and arithmetic operators to operand nodes that are already evaluated
 * and writes the value into a result node. EvaluateBinary sends comparisons through CompareTokens,
 * which reduces a pair to a TOrder and lets Holds decide, and sends arithmetic through a text,
 * date or number path chosen by the operands' types. Numbers mix by rank: a float operand makes
 * the work floating point, otherwise a currency operand makes it fixed point with four decimals.
 * Pairs without a meaning give false in comparisons and NULL in arithmetic, while integer overflow
 * raises.
 */
#include "engine/expr/exp_operators.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/expr/exp_value.h"
#include "engine/library/bcd.h"
#include "engine/library/date_time.h"
#include "engine/library/locale_collation.h"
#include "engine/library/native_types.h"

namespace norvik {
namespace {

// Unordered covers NaN and pairs of types that do not compare. It is kept apart from Less and
// Greater because it must fail <> as well as =.
enum class TOrder { Less, Equal, Greater, Unordered };

// A double, so that a day number times this constant is computed in floating point and cannot
// overflow 32 bits.
constexpr double kMSecsPerDay = MSECS_PER_DAY;

bool IsInteger(uint8_t type) {
  return type == TYPE_INT16 || type == TYPE_INT32 || type == TYPE_UINT16 || type == TYPE_INT64;
}
bool IsBytes(uint8_t type) {
  return type == TYPE_BYTES || type == TYPE_VARBYTES;
}
bool IsDayOrTime(uint8_t type) {
  return type == TYPE_DATE || type == TYPE_TIME;
}

template <typename T>
TOrder OrderOf(T a, T b) {
  // Uses only the less-than operator, so a NaN would come out as Equal; doubles therefore go
  // through OrderOfDoubles.
  return a < b ? TOrder::Less : b < a ? TOrder::Greater : TOrder::Equal;
}

TOrder OrderOfDoubles(double a, double b) {
  if (std::isnan(a) || std::isnan(b)) return TOrder::Unordered;
  return OrderOf(a, b);
}

double AsDouble(const TNumber& n) {
  switch (n.Kind) {
    case TNumber::nkInteger:
      // Integers beyond 2^53 may lose their low digits here, so the integer and currency paths
      // avoid this conversion.
      return static_cast<double>(n.Integer);
    case TNumber::nkCurrency:
      return static_cast<double>(n.Integer) / 10000.0;
    case TNumber::nkFloat:
      return n.Float;
  }
  return 0;
}

// The currency units of an integer or BCD number (integers scaled by 10000, exactly).
__int128 AsCurrency(const TNumber& n) {
  // 128 bits are needed because the largest 64-bit integer times 10000 is about 9.2E22.
  return n.Kind == TNumber::nkCurrency ? __int128{n.Integer} : __int128{n.Integer} * 10000;
}

// Adds through unsigned values because signed overflow is undefined. The day and time arithmetic
// uses this, while plain integers go through overflow checks.
int64_t WrapAdd(int64_t a, int64_t b) {
  return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
}
int64_t WrapSub(int64_t a, int64_t b) {
  return static_cast<int64_t>(static_cast<uint64_t>(a) - static_cast<uint64_t>(b));
}

// n / d rounded half away from zero; d is not 0.
__int128 DivideRounded(__int128 n, __int128 d) {
  // For -15000 / 10000 the quotient is -1 and the remainder -5000. Twice 5000 reaches 10000, and
  // the signs differ, so the result steps away from zero to -2. The sign comes from n and d
  // because a quotient of 0 has none.
  __int128 quotient = n / d;
  const __int128 remainder = n % d;
  const __int128 twice = remainder < 0 ? -remainder * 2 : remainder * 2;
  if (twice >= (d < 0 ? -d : d)) quotient += ((n < 0) != (d < 0)) ? -1 : 1;
  return quotient;
}

bool CurrencyNumber(__int128 value, TNumber& result) {
  // On false the result is left untouched, and the arithmetic ends in NULL.
  if (value < INT64_MIN || value > INT64_MAX) return false;
  result = {TNumber::nkCurrency, static_cast<int64_t>(value), 0};
  return true;
}

// The truth of a BOOLEAN or integer value.
bool Truth(const TExpToken& token) {
  TNumber number;
  // A value that ReadNumber does not accept is read as the 16-bit value of a BOOLEAN.
  if (ReadNumber(token, number)) return number.Integer != 0;
  return ReadValue<uint16_t>(token) != 0;
}

// Two integers are not a truth pair: they compare by value, so 1 = 2 is false although both are
// non-zero.
bool IsTruthPair(uint8_t left, uint8_t right) {
  return (left == TYPE_BOOL && (right == TYPE_BOOL || IsInteger(right))) ||
         (IsInteger(left) && right == TYPE_BOOL);
}

int CompareText(const TExpToken& left, const TExpToken& right, int32_t localeID) {
  // Passes a partial length of 0 and case sensitivity, the two settings that EvaluateCompare takes
  // from its caller.
  return OSCompareStrings(localeID, TokenText(left), TokenText(right), 0, false);
}

TOrder FromCompareResult(int result) {
  return result < 0 ? TOrder::Less : result > 0 ? TOrder::Greater : TOrder::Equal;
}

// The order of two non-NULL values; EqualityOnly for = and <>, under which booleans and byte
// runs compare.
TOrder OrderValues(const TExpToken& left, const TExpToken& right, int32_t localeID,
                   bool equalityOnly) {
  const uint8_t lt = left.FDataType;
  const uint8_t rt = right.FDataType;
  if (IsTextType(lt) && IsTextType(rt))
    return FromCompareResult(CompareText(left, right, localeID));
  // Stands before the numeric comparison so that TRUE = 2 compares truth with truth and holds.
  if (IsTruthPair(lt, rt)) {
    if (!equalityOnly) return TOrder::Unordered;
    // Less only means "different" here, since nothing but = and <> gets this far; the byte runs
    // below use it the same way.
    return Truth(left) == Truth(right) ? TOrder::Equal : TOrder::Less;
  }
  TNumber a, b;
  if (ReadNumber(left, a) && ReadNumber(right, b)) {
    // The higher rank decides the common form. BCD 2.5 against integer 3 compares 25000 with
    // 30000, exactly, and only a float operand brings in doubles.
    if (a.Kind == TNumber::nkFloat || b.Kind == TNumber::nkFloat)
      return OrderOfDoubles(AsDouble(a), AsDouble(b));
    if (a.Kind == TNumber::nkCurrency || b.Kind == TNumber::nkCurrency)
      return OrderOf(AsCurrency(a), AsCurrency(b));
    return OrderOf(a.Integer, b.Integer);
  }
  if ((lt == TYPE_DATE && rt == TYPE_DATE) || (lt == TYPE_TIME && rt == TYPE_TIME))
    return OrderOf(ReadValue<int32_t>(left), ReadValue<int32_t>(right));
  // A DATE counts days and a TIMESTAMP milliseconds, so the date is scaled to its midnight before
  // the two are compared.
  if (lt == TYPE_DATE && rt == TYPE_TIMESTAMP)
    return OrderOfDoubles(ReadValue<int32_t>(left) * kMSecsPerDay, ReadValue<double>(right));
  if (lt == TYPE_TIMESTAMP && rt == TYPE_DATE)
    return OrderOfDoubles(ReadValue<double>(left), ReadValue<int32_t>(right) * kMSecsPerDay);
  if (lt == TYPE_TIMESTAMP && rt == TYPE_TIMESTAMP)
    return OrderOfDoubles(ReadValue<double>(left), ReadValue<double>(right));
  if (IsBytes(lt) && IsBytes(rt) && equalityOnly) {
    // The left side's data size sets how many bytes are compared. It is cut to both value buffers,
    // so that neither is read past its end, and to the 16-bit length passed below.
    const int32_t count = std::min({std::max(left.GetDataSize(), 0), left.GetValueBufferSize(),
                                    right.GetValueBufferSize(), int32_t{UINT16_MAX}});
    return CompareBytes(left.GetValue(), right.GetValue(), static_cast<uint16_t>(count), false) == 0
               ? TOrder::Equal
               : TOrder::Less;
  }
  return TOrder::Unordered;
}

bool Holds(TExpOperator op, TOrder order) {
  switch (order) {
    // An unordered pair satisfies no operator, so <> is not simply the opposite of = for it.
    case TOrder::Unordered:
      return false;
    case TOrder::Less:
      return op == eoNE || op == eoLT || op == eoLE;
    case TOrder::Equal:
      return op == eoEQ || op == eoGE || op == eoLE;
    case TOrder::Greater:
      return op == eoNE || op == eoGT || op == eoGE;
  }
  return false;
}

// Left followed by right, NULL strings empty, into the result.
void Concatenate(const TExpToken& left, const TExpToken& right, TExpToken& result) {
  const std::string_view first = TokenText(left);
  const std::string_view second = TokenText(right);
  const size_t length = first.size() + second.size();
  // One byte more than the text, for the closing zero: 'ab' and 'c' need 4.
  const auto needed = static_cast<int32_t>(std::min<size_t>(length + 1, INT32_MAX));
  // A string result only grows, which keeps the size set by SizeConcatenation when it is enough,
  // while a BLOB takes the size of each new value.
  if (result.FDataType == TYPE_BLOB || result.GetDataSize() < needed) result.SetDataSize(needed);
  const auto size = static_cast<size_t>(result.GetDataSize());
  ReserveValue(result, size);
  uint8_t* value = result.GetValue();
  // An empty view may hold a null pointer, which memcpy must not be given even for zero bytes.
  if (!first.empty()) std::memcpy(value, first.data(), first.size());
  if (!second.empty()) std::memcpy(value + first.size(), second.data(), second.size());
  // Writes the closing zero and clears what a longer earlier value may have left behind.
  std::memset(value + length, 0, size - length);
  result.FIsNull = false;
}

// Date and time arithmetic; false when the pair is not one of its pairs.
bool ComputeDateTime(TExpOperator op, const TExpToken& left, const TExpToken& right,
                     TNumber& result) {
  const uint8_t lt = left.FDataType;
  const uint8_t rt = right.FDataType;
  TNumber n;
  auto integer = [](int64_t value) { return TNumber{TNumber::nkInteger, value, 0}; };
  auto real = [](double value) { return TNumber{TNumber::nkFloat, 0, value}; };
  if (op == eoADD) {
    // An integer added to a DATE counts days, but one added to a TIMESTAMP counts milliseconds,
    // because it is added in the unit of the stored value.
    if (IsDayOrTime(lt) && IsInteger(rt) && ReadNumber(right, n)) {
      result = integer(WrapAdd(ReadValue<int32_t>(left), n.Integer));
    } else if (lt == TYPE_TIMESTAMP && IsInteger(rt) && ReadNumber(right, n)) {
      result = real(ReadValue<double>(left) + static_cast<double>(n.Integer));
    } else if (IsInteger(lt) && IsDayOrTime(rt) && ReadNumber(left, n)) {
      result = integer(WrapAdd(n.Integer, ReadValue<int32_t>(right)));
    } else if (IsInteger(lt) && rt == TYPE_TIMESTAMP && ReadNumber(left, n)) {
      result = real(static_cast<double>(n.Integer) + ReadValue<double>(right));
    } else {
      return false;
    }
    return true;
  }
  if (op != eoSUB) return false;
  // Two dates or two times subtract to a plain integer, so a difference of dates is a number of
  // days.
  if (IsDayOrTime(lt) && rt == lt) {
    result = integer(WrapSub(ReadValue<int32_t>(left), ReadValue<int32_t>(right)));
    return true;
  }
  if (IsDayOrTime(lt) && IsInteger(rt) && ReadNumber(right, n)) {
    result = integer(WrapSub(ReadValue<int32_t>(left), n.Integer));
    return true;
  }
  if (lt != TYPE_TIMESTAMP) return false;
  // Everything taken from a timestamp is first brought to milliseconds: dates are multiplied by
  // the length of a day, while times and integers are used as they are.
  double subtrahend = 0;
  if (rt == TYPE_TIMESTAMP)
    subtrahend = ReadValue<double>(right);
  else if (rt == TYPE_DATE)
    subtrahend = ReadValue<int32_t>(right) * kMSecsPerDay;
  else if (rt == TYPE_TIME)
    subtrahend = ReadValue<int32_t>(right);
  else if (IsInteger(rt) && ReadNumber(right, n))
    subtrahend = static_cast<double>(n.Integer);
  else
    return false;
  result = real(ReadValue<double>(left) - subtrahend);
  return true;
}

bool ComputeCurrency(TExpOperator op, const TNumber& a, const TNumber& b, TNumber& result) {
  const __int128 x = AsCurrency(a);
  const __int128 y = AsCurrency(b);
  switch (op) {
    case eoADD:
      return CurrencyNumber(x + y, result);
    case eoSUB:
      return CurrencyNumber(x - y, result);
    case eoMUL: {
      __int128 product;
      // Both factors are scaled by 10000, so their product can pass even 128 bits when two large
      // integers have been widened.
      if (__builtin_mul_overflow(x, y, &product)) return false;
      // The product carries the scale twice, so one is divided out: 2.5 * 1.5 is 25000 * 15000 =
      // 375000000, which becomes 37500, or 3.75.
      return CurrencyNumber(DivideRounded(product, 10000), result);
    }
    case eoDIV:
      if (y == 0) return false;
      // The dividend is scaled once more because the division cancels the scale: 2.5 / 1.5 is
      // 250000000 / 15000, rounded to 16667, or 1.6667.
      return CurrencyNumber(DivideRounded(x * 10000, y), result);
    default:
      return false;
  }
}

// Arithmetic of two numbers; false for a pair that is not numeric, a division or MOD by zero
// and a BCD result beyond the currency range.
bool ComputeNumber(TExpOperator op, const TExpToken& left, const TExpToken& right,
                   const TExpToken& Result, TNumber& result) {
  TNumber a, b;
  if (!ReadNumber(left, a) || !ReadNumber(right, b)) return false;
  const bool anyFloat = a.Kind == TNumber::nkFloat || b.Kind == TNumber::nkFloat;
  const bool anyCurrency = a.Kind == TNumber::nkCurrency || b.Kind == TNumber::nkCurrency;
  if (op == eoMOD) {
    // MOD works on integers only; a float or BCD operand gives NULL, as a zero divisor does.
    if (anyFloat || anyCurrency || b.Integer == 0) return false;
    // x MOD -1 is 0; computing it would trap for the smallest x.
    result = {TNumber::nkInteger, b.Integer == -1 ? 0 : a.Integer % b.Integer, 0};
    return true;
  }
  // Division of two integers is done in doubles too, so 7 / 2 is 3.5 and not 3.
  if (anyFloat || (op == eoDIV && !anyCurrency)) {
    const double x = AsDouble(a);
    const double y = AsDouble(b);
    double value = 0;
    switch (op) {
      case eoADD:
        value = x + y;
        break;
      case eoSUB:
        value = x - y;
        break;
      case eoMUL:
        value = x * y;
        break;
      case eoDIV:
        // Without this test a division by zero would give an infinity or a NaN; false makes the
        // result NULL.
        if (y == 0) return false;
        value = x / y;
        break;
      default:
        return false;
    }
    result = {TNumber::nkFloat, 0, value};
    return true;
  }
  if (anyCurrency) return ComputeCurrency(op, a, b, result);
  int64_t value = 0;
  bool overflow = false;
  switch (op) {
    case eoADD:
      overflow = __builtin_add_overflow(a.Integer, b.Integer, &value);
      break;
    case eoSUB:
      overflow = __builtin_sub_overflow(a.Integer, b.Integer, &value);
      break;
    case eoMUL:
      overflow = __builtin_mul_overflow(a.Integer, b.Integer, &value);
      break;
    default:
      return false;
  }
  // Integers never wrap: a result past 64 bits, or past the result's own integer type, is
  // an overflow.
  if (overflow || (IsInteger(Result.FDataType) && !IntegerFits(Result.FDataType, value)))
    RaiseIntegerOverflow(Result);
  result = {TNumber::nkInteger, value, 0};
  return true;
}

void EvaluateArithmetic(TExpOperator op, const TExpToken& left, const TExpToken& right,
                        TExpToken& result) {
  // Comes before the NULL test because a NULL string joins as empty text and does not make the
  // whole result NULL.
  if (op == eoADD && IsTextType(left.FDataType) && IsTextType(right.FDataType)) {
    Concatenate(left, right, result);
    return;
  }
  TNumber value;
  // The date and time pairs are tried first and anything else is read as numbers. A pair that
  // neither accepts, or a value that the result node cannot take, falls through to NULL.
  if (!left.FIsNull && !right.FIsNull &&
      (ComputeDateTime(op, left, right, value) || ComputeNumber(op, left, right, result, value)) &&
      WriteNumber(result, value))
    return;
  SetNullValue(result);
}

}  // namespace

bool CompareTokens(TExpOperator Operator, const TExpToken& LeftToken, const TExpToken& RightToken,
                   int32_t LocaleID) {
  // Relies on the six comparison operators standing together in TExpOperator, from eoEQ to eoLE.
  if (Operator < eoEQ || Operator > eoLE) return false;
  const bool equality = Operator == eoEQ || Operator == eoNE;
  if (!LeftToken.FIsNull && !RightToken.FIsNull) {
    // Two integers, the commonest test of a condition evaluated per row, order as numbers
    // without the general ordering's type pairs.
    int64_t left = 0;
    int64_t right = 0;
    if (ReadInteger(LeftToken, left) && ReadInteger(RightToken, right))
      return Holds(Operator, OrderOf(left, right));
    return Holds(Operator, OrderValues(LeftToken, RightToken, LocaleID, equality));
  }
  if (equality) {
    const bool bothNull = LeftToken.FIsNull && RightToken.FIsNull;
    // Equality has two outcomes even with NULL: NULL = NULL is true, NULL = 1 is false and NULL <>
    // 1 is true.
    return (Operator == eoEQ) == bothNull;
  }
  // Ordering with a NULL: only strings still compare, as text, a NULL literal on the right as
  // the empty text for every ordering operator ('a' > NULL holds). Filters type the literal as
  // the field's string and index ranges read it so; ordering it only for <= and >= made a
  // condition select differently evaluated as written and as a prepared filter.
  const uint8_t rt = RightToken.FDataType;
  // An untyped NULL is accepted only on the right; on the left the operand must already have a
  // text type.
  const bool textPair = IsTextType(LeftToken.FDataType) && (IsTextType(rt) || rt == TYPE_UNKNOWN);
  if (!textPair) return false;
  return Holds(Operator, FromCompareResult(CompareText(LeftToken, RightToken, LocaleID)));
}

void EvaluateUnary(TExpOperator Operator, const TExpToken& LeftToken, TExpToken& ResultToken) {
  // NOT is answered before the NULL test, so it gives a boolean even for a NULL operand.
  if (Operator == eoNOT) {
    SetBooleanValue(ResultToken, !TokenTruth(LeftToken));
    return;
  }
  if ((Operator != eoMINUS && Operator != eoPLUS) || LeftToken.FIsNull) {
    SetNullValue(ResultToken);
    return;
  }
  const bool negate = Operator == eoMINUS;
  switch (LeftToken.FDataType) {
    case TYPE_DATE:
    case TYPE_TIME: {
      // Negating as unsigned is defined for every bit pattern; the smallest 32-bit value simply
      // comes back as itself.
      const auto value = static_cast<uint32_t>(ReadValue<int32_t>(LeftToken));
      WriteValue<int32_t>(ResultToken, static_cast<int32_t>(negate ? 0u - value : value));
      break;
    }
    case TYPE_INT32:
    case TYPE_INT16:
    case TYPE_UINT16:
    case TYPE_INT64: {
      // The negation keeps the operand's type; one that does not fit it is an overflow.
      const uint8_t type = LeftToken.FDataType;
      TNumber value;
      ReadNumber(LeftToken, value);
      if (negate) {
        // INT64_MIN is tested first because the negation in the second test would overflow for it.
        // An unsigned 16-bit 5 raises as well, since -5 does not fit its type.
        if (value.Integer == INT64_MIN || !IntegerFits(type, -value.Integer))
          RaiseIntegerOverflow(ResultToken);
        value.Integer = -value.Integer;
      }
      // The value is written in the operand's width, and the result node's type is not set here.
      // Both 16-bit types share the last branch because the bits are the same: -5 is stored as
      // 65531 and reads back as -5 from a signed node.
      if (type == TYPE_INT32)
        WriteValue<int32_t>(ResultToken, static_cast<int32_t>(value.Integer));
      else if (type == TYPE_INT64)
        WriteValue<int64_t>(ResultToken, value.Integer);
      else
        WriteValue<uint16_t>(ResultToken, static_cast<uint16_t>(value.Integer));
      break;
    }
    case TYPE_FLOAT:
    case TYPE_TIMESTAMP: {
      const double value = ReadValue<double>(LeftToken);
      WriteValue<double>(ResultToken, negate ? -value : value);
      break;
    }
    case TYPE_BCD: {
      TNumber value;
      ReadNumber(LeftToken, value);
      // Only the smallest currency value has no negation.
      if (negate && value.Integer == INT64_MIN) {
        SetNullValue(ResultToken);
        return;
      }
      // Room is reserved first, since the BCD is stored straight into the result's buffer.
      ReserveValue(ResultToken, TYPE_BCD_SIZE);
      StoreBCD(CurrToTBCD(negate ? -value.Integer : value.Integer, MAX_NUM_DECIMALS),
               ResultToken.GetValue());
      break;
    }
    default:
      SetNullValue(ResultToken);
      return;
  }
  // Clears a NULL left from an earlier evaluation; the paths that give NULL have already returned.
  ResultToken.FIsNull = false;
}

void EvaluateBinary(TExpOperator Operator, const TExpToken& LeftToken, const TExpToken& RightToken,
                    TExpToken& ResultToken, int32_t LocaleID) {
  switch (Operator) {
    case eoEQ:
    case eoNE:
    case eoGT:
    case eoLT:
    case eoGE:
    case eoLE:
      SetBooleanValue(ResultToken, CompareTokens(Operator, LeftToken, RightToken, LocaleID));
      break;
    case eoAND:
      // Both operands were evaluated by the caller, so the short circuit here saves a truth test
      // and not the evaluation of a subtree.
      SetBooleanValue(ResultToken, TokenTruth(LeftToken) && TokenTruth(RightToken));
      break;
    case eoOR:
      SetBooleanValue(ResultToken, TokenTruth(LeftToken) || TokenTruth(RightToken));
      break;
    case eoADD:
    case eoSUB:
    case eoMUL:
    case eoDIV:
    case eoMOD:
      EvaluateArithmetic(Operator, LeftToken, RightToken, ResultToken);
      break;
    default:
      SetNullValue(ResultToken);
      break;
  }
}

void SizeConcatenation(const TExpToken& LeftToken, const TExpToken& RightToken,
                       TExpToken& ResultToken) {
  if (ResultToken.FDataType != TYPE_ZSTRING) return;
  // Each size includes a closing zero and the joined text needs just one: sizes 11 and 6 give 16.
  // The sum is taken in 64 bits so that two large sizes cannot overflow before the clamp.
  const int64_t size = int64_t{LeftToken.GetDataSize()} + RightToken.GetDataSize() - 1;
  ResultToken.SetDataSize(static_cast<int32_t>(std::clamp<int64_t>(size, 1, INT32_MAX)));
  ResultToken.FDataDecimals = 0;
}

void EvaluateCompare(TExpOperator Operator, uint16_t PartialLength, bool IsCaseInsensitive,
                     const TExpToken& LeftToken, const TExpToken& RightToken,
                     TExpToken& ResultToken, int32_t LocaleID) {
  bool equal = false;
  // Orderings such as < have no meaning in this form of comparison and give false.
  if (Operator != eoEQ && Operator != eoNE) {
    SetBooleanValue(ResultToken, false);
    return;
  }
  if (LeftToken.FIsNull || RightToken.FIsNull) {
    // NULLs follow the same rule as in CompareTokens: two are equal, and one alone differs from
    // any value.
    equal = LeftToken.FIsNull && RightToken.FIsNull;
  } else if (IsTextType(LeftToken.FDataType) && IsTextType(RightToken.FDataType)) {
    equal = OSCompareStrings(LocaleID, TokenText(LeftToken), TokenText(RightToken), PartialLength,
                             IsCaseInsensitive) == 0;
  } else {
    // Returns at once instead of leaving equal as false, because the last line would then make <>
    // true for a pair that is not text.
    SetBooleanValue(ResultToken, false);
    return;
  }
  SetBooleanValue(ResultToken, Operator == eoEQ ? equal : !equal);
}

}  // namespace norvik

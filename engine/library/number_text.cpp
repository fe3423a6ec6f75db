/*
 * Converts integers, floats and currency values to and from text without using the C locale.
 * Integers pass through ParseInteger and UnsignedText as a sign and an unsigned magnitude, so the
 * lowest value of a type needs no special case. Currency text is split by ParseDecimal into digits
 * and a power of ten and scaled in integers, never through a double; TryFloatToCurr joins that
 * path by writing its double as text first. The Try functions return false on bad input and then
 * leave the output value as it was.
 */
#include "engine/library/number_text.h"

#include <charconv>
#include <cmath>

#include "engine/library/convert_error.h"
#include "engine/library/format_settings.h"

namespace norvik {
namespace {

// 2^63, the magnitude of INT64_MIN and one more than that of INT64_MAX.
constexpr unsigned __int128 kInt64Limit = static_cast<unsigned __int128>(1) << 63;

// Strips spaces only; a tab or line break stays and makes the parsers refuse the text.
std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// Reads [sign] digits; Limit is the largest magnitude allowed for a positive value (one more
// for a negative one).
bool ParseInteger(std::string_view text, uint64_t limit, bool& negative, uint64_t& result) {
  text = TrimBlanks(text);
  negative = false;
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  // A lone sign or a blank text is not a number.
  if (text.empty()) return false;
  unsigned __int128 magnitude = 0;
  for (char c : text) {
    if (!IsDigit(c)) return false;
    magnitude = magnitude * 10 + static_cast<unsigned>(c - '0');
    // Stopping at limit + 1 keeps the next multiplication far inside 128 bits however long the
    // text is. The sign decides about that last value after the loop: -2147483648 passes for 32
    // bits, 2147483648 does not.
    if (magnitude > limit + 1) return false;
  }
  if (magnitude > limit + (negative ? 1 : 0)) return false;
  result = static_cast<uint64_t>(magnitude);
  return true;
}

std::string UnsignedText(uint64_t magnitude, bool negative) {
  // The largest 64-bit magnitude has 20 digits, so to_chars cannot run out of room.
  char buffer[24];
  auto result = std::to_chars(buffer, buffer + sizeof(buffer), magnitude);
  std::string text;
  if (negative) text += '-';
  text.append(buffer, result.ptr);
  return text;
}

uint64_t Magnitude(int64_t value) {
  // Negating in unsigned arithmetic is defined for INT64_MIN too, where -value would overflow.
  return value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
}

// A decimal number as read from text: the significant digits and the power of ten that
// scales them.
struct TDecimalText {
  bool Negative = false;
  std::string Digits;  // without leading zeros; empty for zero
  // Trailing zeros stay in Digits: 1.50 is 150 with Scale -2, and 0.05 is 5 with Scale -2.
  int64_t Scale = 0;   // value = Digits * 10^Scale
};

// Appends to out and adjusts its scale, so out must be freshly constructed. Digits may be missing
// on one side of the separator (.5 and 5. are read) but not on both.
bool ParseDecimal(std::string_view text, char separator, TDecimalText& out) {
  text = TrimBlanks(text);
  size_t i = 0;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) out.Negative = text[i++] == '-';
  bool anyDigit = false;
  bool inFraction = false;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (IsDigit(c)) {
      anyDigit = true;
      if (!(out.Digits.empty() && c == '0')) out.Digits += c;
      // Counts skipped leading zeros as well; without them 0.05 would read as 0.5.
      if (inFraction) --out.Scale;
    } else if (c == separator && !inFraction) {
      inFraction = true;
    } else {
      break;
    }
  }
  if (!anyDigit) return false;
  if (i < text.size() && (text[i] == 'E' || text[i] == 'e')) {
    ++i;
    bool negativeExponent = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negativeExponent = text[i++] == '-';
    if (i == text.size()) return false;
    int64_t exponent = 0;
    for (; i < text.size() && IsDigit(text[i]); ++i) {
      // Further digits are checked but no longer added, so the exponent stays below 1000000 and
      // cannot overflow.
      if (exponent < 100000) exponent = exponent * 10 + (text[i] - '0');
    }
    out.Scale += negativeExponent ? -exponent : exponent;
  }
  return i == text.size();
}

}  // namespace

std::string IntToString(int32_t value) {
  return IntToString(static_cast<int64_t>(value));
}

std::string IntToString(int64_t value) {
  return UnsignedText(Magnitude(value), value < 0);
}

bool TryStrToInt(std::string_view text, int32_t& value) {
  bool negative;
  uint64_t magnitude;
  if (!ParseInteger(text, INT32_MAX, negative, magnitude)) return false;
  // Negated in 64 bits, because 2147483648 does not fit a positive int32.
  value = static_cast<int32_t>(negative ? -static_cast<int64_t>(magnitude)
                                        : static_cast<int64_t>(magnitude));
  return true;
}

bool TryStrToInt64(std::string_view text, int64_t& value) {
  bool negative;
  uint64_t magnitude;
  if (!ParseInteger(text, INT64_MAX, negative, magnitude)) return false;
  // The unsigned subtraction turns 2^63 into the bit pattern of INT64_MIN.
  value = static_cast<int64_t>(negative ? 0 - magnitude : magnitude);
  return true;
}

int32_t StrToInteger(std::string_view text) {
  int32_t value;
  // The return below relies on ConvertErrorFmt not coming back, since value is unset after a
  // failed parse.
  if (!TryStrToInt(text, value)) ConvertErrorFmt(INVALID_INTEGER_TEXT, {text});
  return value;
}

// Gives at most 15 significant digits, so 0.1 + 0.2 reads 0.3 and the text need not read back as
// the same double. Minus zero is written as 0.
std::string FormatFloatGeneral(double value, char decimalSeparator) {
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value < 0 ? "-INF" : "INF";
  if (value == 0) return "0";
  char buffer[48];
  // d.ddddddddddddddde[+-]xx: 15 significant digits, correctly rounded.
  auto result =
      std::to_chars(buffer, buffer + sizeof(buffer), value, std::chars_format::scientific, 14);
  std::string_view text(buffer, result.ptr - buffer);
  const bool negative = text.front() == '-';
  if (negative) text.remove_prefix(1);
  const size_t e = text.find('e');
  std::string digits;
  digits += text[0];
  digits.append(text.substr(2, e - 2));
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  int exponent = 0;
  // from_chars accepts no leading plus, so a positive exponent starts one character later.
  std::from_chars(text.data() + e + (text[e + 1] == '+' ? 2 : 1), text.data() + text.size(),
                  exponent);

  std::string out;
  if (negative) out += '-';
  const int count = static_cast<int>(digits.size());
  // Plain notation for exponents -5 to 14, scientific outside: 1e14 is written in full, 1e15 as
  // 1E15.
  if (exponent >= -5 && exponent < 15) {
    if (exponent >= 0) {
      // Fills with zeros when the digits end before the point: 1200 has the digits 12 and exponent
      // 3.
      for (int i = 0; i <= exponent; ++i) out += i < count ? digits[i] : '0';
      if (count > exponent + 1) {
        out += decimalSeparator;
        out.append(digits, exponent + 1);
      }
    } else {
      out += '0';
      out += decimalSeparator;
      // 0.00012 has exponent -4, so three zeros go before the digits 12.
      out.append(-exponent - 1, '0');
      out += digits;
    }
  } else {
    out += digits[0];
    if (count > 1) {
      out += decimalSeparator;
      out.append(digits, 1);
    }
    out += 'E';
    out += IntToString(exponent);
  }
  return out;
}

bool TryTextToFloat(std::string_view text, char decimalSeparator, double& value) {
  text = TrimBlanks(text);
  // Validate the shape ourselves, then let from_chars (locale-free) do the rounding.
  std::string normal;
  normal.reserve(text.size());
  size_t i = 0;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
    // A plus is dropped because from_chars refuses it before the number; in the exponent it is
    // allowed and copied.
    if (text[i] == '-') normal += '-';
    ++i;
  }
  bool anyDigit = false;
  bool seenSeparator = false;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (IsDigit(c)) {
      anyDigit = true;
      normal += c;
    } else if (c == decimalSeparator && !seenSeparator) {
      seenSeparator = true;
      normal += '.';
    } else {
      break;
    }
  }
  // Requiring a digit also keeps out words such as inf and nan, which from_chars would accept.
  if (!anyDigit) return false;
  if (i < text.size() && (text[i] == 'E' || text[i] == 'e')) {
    normal += 'e';
    ++i;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) normal += text[i++];
    const size_t start = i;
    for (; i < text.size() && IsDigit(text[i]); ++i) normal += text[i];
    if (i == start) return false;
  }
  if (i != text.size()) return false;
  double parsed;
  auto result = std::from_chars(normal.data(), normal.data() + normal.size(), parsed);
  // A number beyond the range of a double, such as 1e999, is refused instead of becoming infinity.
  if (result.ec != std::errc() || result.ptr != normal.data() + normal.size()) return false;
  value = parsed;
  return true;
}

std::string FormatCurrGeneral(TCurrency value, char decimalSeparator) {
  const uint64_t magnitude = Magnitude(value);
  // The sign is passed separately because the whole part may be 0: -5000 must give -0.5.
  std::string out = UnsignedText(magnitude / 10000, value < 0);
  uint64_t fraction = magnitude % 10000;
  if (fraction != 0) {
    int width = 4;
    while (fraction % 10 == 0) {
      fraction /= 10;
      --width;
    }
    std::string digits = UnsignedText(fraction, false);
    out += decimalSeparator;
    // Restores the zeros after the separator: for 120500 the fraction 500 shrinks to 5 with width
    // 2, so one zero is added and the text is 12.05.
    out.append(width - digits.size(), '0');
    out += digits;
  }
  return out;
}

std::string FormatCurrFixed(TCurrency value, int decimals, char decimalSeparator) {
  decimals = decimals < 0 ? 0 : (decimals > 18 ? 18 : decimals);
  unsigned __int128 magnitude = Magnitude(value);
  if (decimals < MAX_NUM_DECIMALS) {
    uint64_t unit = 1;
    for (int i = decimals; i < MAX_NUM_DECIMALS; ++i) unit *= 10;
    const uint64_t rest = static_cast<uint64_t>(magnitude % unit);
    magnitude -= rest;
    // Rounds half away from zero, as the sign is set aside. The 128-bit magnitude leaves room for
    // the step up at either end of the range.
    if (rest * 2 >= unit) magnitude += unit;
  }
  const uint64_t integer = static_cast<uint64_t>(magnitude / 10000);
  const uint64_t fraction = static_cast<uint64_t>(magnitude % 10000);
  // The sign is dropped when rounding leaves nothing: -40 at 2 decimals is 0.00, not -0.00.
  std::string out = UnsignedText(integer, value < 0 && magnitude != 0);
  if (decimals > 0) {
    out += decimalSeparator;
    uint64_t divisor = 1000;
    for (int i = 0; i < decimals; ++i) {
      // After four digits the divisor is 0, so the test on i must come before the division; later
      // places are zeros.
      out += i < MAX_NUM_DECIMALS ? static_cast<char>('0' + fraction / divisor % 10) : '0';
      divisor /= 10;
    }
  }
  return out;
}

bool TryTextToCurr(std::string_view text, char decimalSeparator, TCurrency& value) {
  TDecimalText decimal;
  if (!ParseDecimal(text, decimalSeparator, decimal)) return false;
  const std::string& digits = decimal.Digits;
  // Units of 10^-4: digits * 10^(scale + 4).
  const int64_t shift = decimal.Scale + MAX_NUM_DECIMALS;
  // A negative shift drops that many digits from the end: 1.23456 has Scale -5 and shift -1, so
  // 12345 is kept and the 6 rounds it to 12346.
  const int64_t keep = static_cast<int64_t>(digits.size()) + (shift < 0 ? shift : 0);
  unsigned __int128 magnitude = 0;
  for (int64_t i = 0; i < keep; ++i) {
    magnitude = magnitude * 10 + static_cast<unsigned>(digits[i] - '0');
    if (magnitude > kInt64Limit) return false;
  }
  // With keep 0 the first digit alone decides, so 0.00005 becomes 1 unit; with a negative keep the
  // value is too small to round up.
  if (shift < 0 && keep >= 0 && keep < static_cast<int64_t>(digits.size()) && digits[keep] >= '5') {
    magnitude += 1;
  }
  // A zero magnitude skips the loop, which would otherwise run up to the full exponent of a text
  // like 0e99999; other values soon pass the limit and stop.
  for (int64_t i = 0; i < shift && magnitude != 0; ++i) {
    magnitude *= 10;
    if (magnitude > kInt64Limit) return false;
  }
  // Checked again because rounding up may have passed the limit; exactly 2^63 is valid only with a
  // minus sign.
  if (magnitude > kInt64Limit || (magnitude == kInt64Limit && !decimal.Negative)) return false;
  const uint64_t bits = static_cast<uint64_t>(magnitude);
  value = static_cast<TCurrency>(decimal.Negative ? 0 - bits : bits);
  return true;
}

bool TryFloatToCurr(double value, TCurrency& result) {
  if (!std::isfinite(value)) return false;
  char buffer[40];
  const auto written = std::to_chars(buffer, buffer + sizeof(buffer), value);  // shortest
  // Rounding works on the shortest decimal digits, so 1.00005 gives 10001 whatever its binary
  // value is. The separator is a point because to_chars writes one.
  return TryTextToCurr(std::string_view(buffer, written.ptr - buffer), '.', result);
}

std::string FloatToString(double value) {
  return FormatFloatGeneral(value, CurrentDecimalSeparator());
}

}  // namespace norvik

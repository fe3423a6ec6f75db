/*
 * Rounds floats by cutting their decimal digits as text, and currency values by integer
 * remainders. TruncateFloat and RoundFloat share CutDecimal and differ only in its flag;
 * TruncateCurr and RoundCurr share CurrencyUnit, the weight of the last decimal kept. RoundCurr
 * and PowerCurr work in __int128 and come back into range through Saturate. CompToCurr takes the
 * text route, rewriting the old integer as a decimal for TryTextToCurr.
 */
#include "engine/library/number_rounding.h"

#include <charconv>
#include <cmath>
#include <string>

#include "engine/library/number_text.h"

namespace norvik {
namespace {

constexpr int kMaxFloatDecimals = 20;

// Cuts |Value| after Decimals decimals of its shortest decimal text, rounding half away from
// zero unless Truncate is set.
double CutDecimal(double value, int decimals, bool truncate) {
  // Minus zero becomes plain zero; NaN and the infinities have no digits to cut and pass
  // unchanged.
  if (value == 0 || !std::isfinite(value)) return value == 0 ? 0.0 : value;
  if (decimals > kMaxFloatDecimals) decimals = kMaxFloatDecimals;
  const bool negative = value < 0;
  char buffer[40];
  // d.ddde[+-]xx, the shortest text that reads back as the same double.
  auto result = std::to_chars(buffer, buffer + sizeof(buffer), std::fabs(value),
                              std::chars_format::scientific);
  const std::string_view text(buffer, result.ptr - buffer);
  const size_t e = text.find('e');
  std::string digits;
  digits += text[0];
  // A one-digit text such as 5e-01 has no point, so e is 1 and nothing follows.
  if (e > 1) digits.append(text.substr(2, e - 2));
  int exponent = 0;
  std::from_chars(text.data() + e + (text[e + 1] == '+' ? 2 : 1), text.data() + text.size(),
                  exponent);
  // Digits before the decimal point: exponent + 1; digits kept: those plus the decimals.
  const int keep = exponent + 1 + decimals;
  if (keep >= static_cast<int>(digits.size())) return value;
  // For 1.005 at 2 decimals the digits are 1005 and keep is 3; digits[3] is 5, so 100 becomes 101
  // and is read back as 101e-2. A negative keep, as for 0.0004 at 2 decimals, puts the value below
  // a tenth of the last place, so it cannot round up.
  const bool up = !truncate && keep >= 0 && digits[keep] >= '5';
  if (keep <= 0 && !up) return 0.0;
  std::string kept = keep > 0 ? digits.substr(0, keep) : std::string("0");
  if (up) {
    int i = static_cast<int>(kept.size()) - 1;
    while (i >= 0 && kept[i] == '9') kept[i--] = '0';
    if (i >= 0) {
      ++kept[i];
    } else {
      // All kept digits were nines: 9.995 at 2 decimals goes from 999 to 000 and then 1000, read
      // back as 1000e-2.
      kept.insert(kept.begin(), '1');
    }
  }
  // The kept digits end at the decimal place Decimals: scale them back.
  kept += 'e';
  kept += IntToString(static_cast<int32_t>(-decimals));
  double out = 0;
  std::from_chars(kept.data(), kept.data() + kept.size(), out);
  return negative ? -out : out;
}

// Gives 10^(4 - decimals): 100 for 2 decimals, 1 for 4 or more.
int64_t CurrencyUnit(uint8_t decimals) {
  int64_t unit = 1;
  for (int i = decimals > MAX_NUM_DECIMALS ? MAX_NUM_DECIMALS : decimals; i < MAX_NUM_DECIMALS;
       ++i) {
    unit *= 10;
  }
  return unit;
}

TCurrency Saturate(__int128 value) {
  if (value > INT64_MAX) return INT64_MAX;
  if (value < INT64_MIN) return INT64_MIN;
  return static_cast<TCurrency>(value);
}

}  // namespace

double TruncateFloat(double value, uint8_t decimals) {
  return CutDecimal(value, decimals, true);
}

double RoundFloat(double value, uint8_t decimals) {
  return CutDecimal(value, decimals, false);
}

double FloorFloat(double value, uint8_t) {
  return std::trunc(value);
}

double PowerFloat(double value, uint8_t count) {
  if (count == 0) return 1;
  double result = value;
  for (int i = 1; i < count && value != 0; ++i) result *= value;
  return result;
}

TCurrency TruncateCurr(TCurrency value, uint8_t decimals) {
  return value - value % CurrencyUnit(decimals);
}

TCurrency RoundCurr(TCurrency value, uint8_t decimals) {
  const int64_t unit = CurrencyUnit(decimals);
  const int64_t rest = value % unit;
  __int128 result = static_cast<__int128>(value) - rest;
  // The remainder has the sign of the value, hence one test for each direction: -12355 at 2
  // decimals leaves -55 and moves from -12300 to -12400. With unit 1 the rest is 0 and neither
  // applies.
  if (rest * 2 >= unit) result += unit;
  if (rest * 2 <= -unit) result -= unit;
  return Saturate(result);
}

TCurrency FloorCurr(TCurrency value, uint8_t) {
  return value - value % 10000;
}

TCurrency PowerCurr(TCurrency value, uint8_t count) {
  if (count == 0) return 10000;
  __int128 result = value;
  for (int i = 1; i < count && value != 0; ++i) {
    // Currency product: (a * b) / 10^4, rounded half away from zero.
    const __int128 product = result * value;
    __int128 quotient = product / 10000;
    const __int128 rest = product % 10000;
    if (rest * 2 >= 10000) ++quotient;
    if (rest * 2 <= -10000) --quotient;
    // Saturating at every step keeps the next product within 128 bits; rounding also happens at
    // every step, not once at the end.
    result = Saturate(quotient);
  }
  return static_cast<TCurrency>(result);
}

TCurrency CompToCurr(int64_t value) {
  std::string digits = IntToString(value);
  const bool negative = digits.front() == '-';
  if (negative) digits.erase(0, 1);
  const size_t places = static_cast<size_t>(digits.back() - '0');
  digits.pop_back();
  // For -52 the one digit 5 must fill two places, so it is padded to 05 and the text becomes
  // -0.05.
  if (digits.size() < places) digits.insert(0, places - digits.size(), '0');
  std::string text = negative ? "-" : "";
  if (places > 0) {
    const std::string whole = digits.substr(0, digits.size() - places);
    text += whole.empty() ? "0" : whole;
    text += '.';
    text += digits.substr(digits.size() - places);
  } else {
    text += digits.empty() ? "0" : digits;
  }
  TCurrency result = 0;
  TryTextToCurr(text, '.', result);
  return result;
}

}  // namespace norvik

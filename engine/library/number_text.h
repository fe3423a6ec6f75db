// Text forms of numbers: the engine's own integer, float and currency formatting and parsing,
// with the decimal separator given by the caller or taken from the process-wide format
// settings. None of this reads the C library's locale.
//
// Float text is the general form with 15 significant digits: fixed notation when the value has
// at most 15 digits before the decimal point and is at least 0.00001, otherwise d.dddE[-]x
// ("1E20", "1.5E-7"); trailing zeros are dropped; "NAN", "INF" and "-INF" for the special
// values. Currency text is exact (the value has four implied decimals).
//
// The parsers accept blanks around the number, an optional sign and decimal digits; float and
// currency texts also a decimal separator and an exponent ("1.5E3"). Try forms never raise.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/library/native_types.h"

namespace norvik {

std::string IntToString(int32_t value);
std::string IntToString(int64_t value);

bool TryStrToInt(std::string_view text, int32_t& value);
bool TryStrToInt64(std::string_view text, int64_t& value);

// A signed 32-bit integer from decimal text; raises EConvertError
// ("'%s' is not a valid integer value") otherwise.
int32_t StrToInteger(std::string_view text);

std::string FormatFloatGeneral(double value, char decimalSeparator);
bool TryTextToFloat(std::string_view text, char decimalSeparator, double& value);

// The general currency text: the decimals without trailing zeros ("12.5", "3").
std::string FormatCurrGeneral(TCurrency value, char decimalSeparator);
// Fixed-point currency text with Decimals decimals (at most 18), rounded half away from zero.
std::string FormatCurrFixed(TCurrency value, int decimals, char decimalSeparator);
// Exact decimal reading, rounded half away from zero to four decimals; false outside the
// currency range.
bool TryTextToCurr(std::string_view text, char decimalSeparator, TCurrency& value);

// A float as a currency value, rounded half away from zero at the fourth decimal of its
// shortest decimal text (1.00005 gives 1.0001); false for NaN, infinities and values outside
// the currency range.
bool TryFloatToCurr(double value, TCurrency& result);

// The general float text under the process-wide decimal separator.
std::string FloatToString(double value);

}  // namespace norvik

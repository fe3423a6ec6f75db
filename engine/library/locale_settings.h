// The date, time, number and currency formats of a locale.
//
// Locale 0 has the engine's own formats (the defaults of TFormatSettings). Any other locale
// takes its formats from ICU's data for the locale, read with the Gregorian calendar and
// Latin digits, and turned into the engine's picture syntax ("dddd, MMMM d, yyyy", "hh:mm
// AMPM") and the process code page. Table upgrade applies them while it converts values that
// older versions stored as text under a table's locale.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/library/format_settings.h"

namespace norvik {

// Fills every locale item of `settings` (TwoDigitYearCenturyWindow is left as it is) with the
// formats of the locale. False, with nothing changed, for a locale the engine does not offer.
bool GetDefaultLocaleSettings(int32_t localeID, TFormatSettings& settings);

// An ICU date pattern ("EEEE, MMMM d, y") in the engine's picture syntax ("dddd, MMMM d,
// yyyy"): fields the pictures lack are dropped, ASCII letters of literal text are quoted, and
// with widenYears a two-digit year becomes a four-digit one. The result is UTF-16.
std::u16string ConvertDatePattern(std::u16string_view pattern, bool widenYears);

// The Windows currency format numbers of an ICU currency pattern ("¤#,##0.00;(¤#,##0.00)"):
// the positive placement 0..3 ($1, 1$, $ 1, 1 $) and the negative one 0..15.
void ConvertCurrencyPattern(std::u16string_view pattern, int32_t& positiveFormat,
                            int32_t& negativeFormat);

}  // namespace norvik

// Date and time texts under a set of format settings: formatting with date-time format
// specifiers, and reading dates and times written in the settings' short formats (the
// "user's locale" forms, as opposed to the fixed ANSI forms of ansi_text.h).
//
// Format specifiers (letters in either case):
//   d dd          day without / with a leading zero     ddd dddd     short / long day name
//   ddddd         the short date format                 dddddd       the long date format
//   m mm          month (minutes right after h or hh)   mmm mmmm     short / long month name
//   yy yyyy       two- / four-digit year                h hh         hour (12-hour with am/pm)
//   n nn          minute                                s ss         second
//   z zzz         millisecond, unpadded / three digits  t tt         short / long time format
//   c             short date format, then the long time format when the time is not 0
//   am/pm a/p     "am"/"pm" or "a"/"p" in the case written   ampm    the AM/PM strings
//   /  :          the date and the time separator       "..." '...'  literal text
// Every other character stands for itself.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/library/date_time.h"
#include "engine/library/format_settings.h"

namespace norvik {

std::string FormatDateTime(std::string_view format, const TTimeStamp& stamp,
                           const TFormatSettings& settings);

// A written year of at most two digits completed with the two-digit-year window (see
// TFormatSettings::TwoDigitYearCenturyWindow) around CurrentYear.
int CompleteTwoDigitYear(int writtenYear, int window, int currentYear);

// Numbers separated by the date separator, in the order of the short date format's first
// day, month or year letter; two numbers mean the current year. Blanks around are allowed.
bool TryStrToDate(std::string_view text, const TFormatSettings& settings, int32_t& dayNumber);
// hour[:minute[:second[<decimal separator>msec]]] with the time separator, and an AM or PM
// text (the settings' or "AM"/"PM") before or after; the hour alone needs AM or PM.
bool TryStrToTime(std::string_view text, const TFormatSettings& settings, int32_t& msecs);
// A date, a time, or a date and a time separated by blanks.
bool TryStrToDateTime(std::string_view text, const TFormatSettings& settings, TTimeStamp& stamp);

}  // namespace norvik

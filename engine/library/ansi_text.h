// The ANSI text forms: the texts in which the engine writes and reads dates, times,
// timestamps, booleans and numbers independently of the user's locale (defaults, minimum and
// maximum values, CAST to and from text, SQL constants).
//
//   date       yyyy-mm-dd, zero-padded                          2024-03-07
//   time       hh:mm[:ss[.z]], 24-hour or hh:mm... AM/PM        10:30:05.7, 12:15 AM
//              seconds only when not 0, milliseconds (unpadded) only when seconds and
//              milliseconds are both not 0
//   date-time  date, one blank, time
//   boolean    True / False (read ignoring case)
//   float      general text with "." as the decimal point       1.5, 1E20
//   currency   exact text with "." as the decimal point         12.5
//
// Readers: StrToAnsi* raise EConvertError with the messages "'%s' is not a valid date" (time,
// date and time, boolean, floating point value); the TryStrToAnsi* forms never raise and are
// what the value conversions use.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/library/date_time.h"
#include "engine/library/native_types.h"

namespace norvik {

std::string AnsiDateToStr(TDateTime value);
std::string AnsiTimeToStr(TDateTime value, bool militaryTime);
std::string AnsiDateTimeToStr(TDateTime value, bool militaryTime);

// The same texts from a day number, milliseconds of the day or a split timestamp.
std::string AnsiDayToStr(int32_t dayNumber);
std::string AnsiTimeOfDayToStr(int32_t msecs, bool militaryTime);
std::string AnsiTimeStampToStr(const TTimeStamp& stamp, bool militaryTime);

// year-month-day: the first "-" ends the year, the second the month, the rest is the day.
bool TryStrToAnsiDate(std::string_view text, int32_t& dayNumber);
// hours:minutes[:seconds[.milliseconds]]; an "AM" or "PM" anywhere (either case, AM looked
// for first) is cut out and makes the hour 12-hour based: 12 AM is 0, PM adds 12 to the other
// hours.
bool TryStrToAnsiTime(std::string_view text, int32_t& msecs);
// "date time" (split at the first blank), a time alone (when there is a ":"; on date-time
// day 0, day number 693594) or a date alone (at midnight).
bool TryStrToAnsiDateTime(std::string_view text, TTimeStamp& stamp);
bool TryStrToAnsiBoolean(std::string_view text, bool& value);
// "." or the process-wide decimal separator as the decimal point.
bool TryStrToAnsiFloat(std::string_view text, double& value);
bool TryStrToAnsiCurr(std::string_view text, TCurrency& value);

TDateTime StrToAnsiDate(std::string_view text);
TDateTime StrToAnsiTime(std::string_view text);
TDateTime StrToAnsiDateTime(std::string_view text);
bool StrToAnsiBoolean(std::string_view text);
double StrToAnsiFloat(std::string_view text);
TCurrency StrToAnsiCurr(std::string_view text);

// The AM/PM marker of a time text, for the ANSI and the format-driven time readers: cuts the
// first "AM" or "PM" (either case, AM looked for first) out of Text and returns 1 for AM, 2
// for PM, or 0 when neither occurs. TwelveHourToDay makes the hour of such a time 24-hour
// based: 12 AM is 0, PM adds 12 to the other hours; marker 0 keeps the hour.
int CutAmPm(std::string& text);
int TwelveHourToDay(int hour, int amPm);

std::string AnsiBooleanToStr(bool value);
std::string AnsiFloatToStr(double value);
std::string AnsiCurrToStr(TCurrency value);

}  // namespace norvik

/*
 * Converts dates, times, timestamps, booleans, floats and currency to and from a fixed text form
 * with '-', ':' and '.' as separators. Formatting turns a TDateTime into a TTimeStamp, whose day
 * number and millisecond count are printed separately. Parsing runs the other way through the Try
 * functions, which return false on bad text. The StrToAnsi functions wrap them and raise a
 * conversion error instead.
 */
#include "engine/library/ansi_text.h"

#include "engine/library/ascii_text.h"
#include "engine/library/convert_error.h"
#include "engine/library/format_conversion.h"
#include "engine/library/number_text.h"

namespace norvik {
namespace {

// Splits Text at the first Separator: Head gets the text before it, Text keeps the rest.
// False when the separator does not occur.
bool SplitAt(std::string_view& text, char separator, std::string_view& head) {
  const size_t at = text.find(separator);
  if (at == std::string_view::npos) return false;
  // The head is cut before text moves on, since both use the same offset. When no separator is
  // found, text stays untouched, and TryStrToAnsiTime relies on that to read the remainder as the
  // last field.
  head = text.substr(0, at);
  text.remove_prefix(at + 1);
  return true;
}

}  // namespace

std::string AnsiDayToStr(int32_t dayNumber) {
  int year, month, day;
  DecodeDay(dayNumber, year, month, day);
  std::string out;
  out.reserve(10);
  AppendPadded(out, year, 4);
  out += '-';
  AppendPadded(out, month, 2);
  out += '-';
  AppendPadded(out, day, 2);
  return out;
}

std::string AnsiTimeOfDayToStr(int32_t msecs, bool militaryTime) {
  int hour, minute, second, msec;
  DecodeTimeOfDay(msecs, hour, minute, second, msec);
  // Must be taken before the hour is folded to the 12-hour clock: 13 becomes 1, which no longer
  // tells afternoon from morning. Hour 0 prints as 12 AM and hour 12 stays 12 PM.
  const bool pm = hour >= 12;
  if (!militaryTime) {
    if (hour == 0) {
      hour = 12;
    } else if (hour > 12) {
      hour -= 12;
    }
  }
  std::string out;
  out.reserve(18);
  AppendPadded(out, hour, 2);
  out += ':';
  AppendPadded(out, minute, 2);
  // Zero seconds are left out, so five past nine prints as 09:05, a short form that
  // TryStrToAnsiTime also reads.
  if (second != 0) {
    out += ':';
    AppendPadded(out, second, 2);
    if (msec != 0) {
      out += '.';
      AppendPadded(out, msec, 1);
    }
  }
  if (!militaryTime) out += pm ? " PM" : " AM";
  return out;
}

std::string AnsiTimeStampToStr(const TTimeStamp& stamp, bool militaryTime) {
  return AnsiDayToStr(stamp.Date) + ' ' + AnsiTimeOfDayToStr(stamp.Time, militaryTime);
}

std::string AnsiDateToStr(TDateTime value) {
  return AnsiDayToStr(DateTimeToTimeStamp(value).Date);
}

std::string AnsiTimeToStr(TDateTime value, bool militaryTime) {
  return AnsiTimeOfDayToStr(DateTimeToTimeStamp(value).Time, militaryTime);
}

// Converts the value once, so day and time come from the same stamp.
std::string AnsiDateTimeToStr(TDateTime value, bool militaryTime) {
  return AnsiTimeStampToStr(DateTimeToTimeStamp(value), militaryTime);
}

// Removes the first AM, or failing that the first PM, from the text itself and returns 1 or 2; 0
// means neither was found and the text is unchanged. TwelveHourToDay expects these codes.
int CutAmPm(std::string& text) {
  size_t at = AsciiFindIgnoreCase(text, "AM");
  if (at != std::string::npos) {
    text.erase(at, 2);
    return 1;
  }
  at = AsciiFindIgnoreCase(text, "PM");
  if (at != std::string::npos) {
    text.erase(at, 2);
    return 2;
  }
  return 0;
}

// Twelve is the special case: 12 AM gives 0 and 12 PM stays 12. Otherwise PM adds 12, so 1 PM
// gives 13, while AM or no marker leaves the hour as it is.
int TwelveHourToDay(int hour, int amPm) {
  if (hour == 12) return amPm == 1 ? 0 : hour;
  return amPm == 2 ? hour + 12 : hour;
}

bool TryStrToAnsiDate(std::string_view text, int32_t& dayNumber) {
  std::string_view yearText, monthText;
  if (!SplitAt(text, '-', yearText) || !SplitAt(text, '-', monthText)) return false;
  int32_t year, month, day;
  // Having split off year and month, text holds just the day: "2024-03-15" yields 2024, 03 and 15.
  // The chain stops at the first failure, so TryEncodeDay never sees an unset number.
  return TryStrToInt(yearText, year) && TryStrToInt(monthText, month) && TryStrToInt(text, day) &&
         TryEncodeDay(year, month, day, dayNumber);
}

bool TryStrToAnsiTime(std::string_view text, int32_t& msecs) {
  // CutAmPm edits its argument, so it needs a private copy. The views below point into this
  // string, which must stay alive and unmodified until the numbers are read.
  std::string work(text);
  const int amPm = CutAmPm(work);
  std::string_view rest = TrimControls(work);
  // Seconds and milliseconds default to "0" because both are optional; hour and minute are
  // required.
  std::string_view hourText, minuteText, secondText = "0", msecText = "0";
  if (!SplitAt(rest, ':', hourText)) return false;
  if (SplitAt(rest, ':', minuteText)) {
    if (!SplitAt(rest, '.', secondText)) {
      secondText = rest;
    } else {
      msecText = rest;
    }
  } else {
    minuteText = rest;
  }
  int32_t hour, minute, second, msec;
  if (!TryStrToInt(hourText, hour) || !TryStrToInt(minuteText, minute) ||
      !TryStrToInt(secondText, second) || !TryStrToInt(msecText, msec)) {
    return false;
  }
  return TryEncodeTimeOfDay(TwelveHourToDay(hour, amPm), minute, second, msec, msecs);
}

bool TryStrToAnsiDateTime(std::string_view text, TTimeStamp& stamp) {
  text = TrimControls(text);
  // Splitting at the first blank keeps a later one, as in "2024-03-15 01:15 PM", inside the time
  // half.
  const size_t blank = text.find(' ');
  if (blank != std::string_view::npos) {
    return TryStrToAnsiDate(text.substr(0, blank), stamp.Date) &&
           TryStrToAnsiTime(text.substr(blank + 1), stamp.Time);
  }
  if (text.find(':') != std::string_view::npos) {
    // A time without a date gets DATE_DELTA as its day, the same day StrToAnsiTime uses.
    stamp.Date = DATE_DELTA;
    return TryStrToAnsiTime(text, stamp.Time);
  }
  stamp.Time = 0;
  return TryStrToAnsiDate(text, stamp.Date);
}

bool TryStrToAnsiBoolean(std::string_view text, bool& value) {
  if (AsciiEqualsIgnoreCase(text, "TRUE")) {
    value = true;
    return true;
  }
  if (AsciiEqualsIgnoreCase(text, "FALSE")) {
    value = false;
    return true;
  }
  return false;
}

bool TryStrToAnsiFloat(std::string_view text, double& value) {
  return TryFormatStrToFloat(text, '.', value);
}

bool TryStrToAnsiCurr(std::string_view text, TCurrency& value) {
  return TryFormatStrToCurr(text, '.', value);
}

TDateTime StrToAnsiDate(std::string_view text) {
  int32_t day;
  // The day is set only on success, so this relies on ConvertErrorFmt not returning. The other
  // StrToAnsi functions depend on it likewise.
  if (!TryStrToAnsiDate(text, day)) ConvertErrorFmt(INVALID_DATE_TEXT, {text});
  // The stamp's braces take the time first and the day second; here the time is midnight.
  return TimeStampToDateTime({0, day});
}

TDateTime StrToAnsiTime(std::string_view text) {
  int32_t msecs;
  if (!TryStrToAnsiTime(text, msecs)) ConvertErrorFmt(INVALID_TIME_TEXT, {text});
  return TimeStampToDateTime({msecs, DATE_DELTA});
}

TDateTime StrToAnsiDateTime(std::string_view text) {
  TTimeStamp stamp;
  if (!TryStrToAnsiDateTime(text, stamp)) ConvertErrorFmt(INVALID_DATETIME_TEXT, {text});
  return TimeStampToDateTime(stamp);
}

bool StrToAnsiBoolean(std::string_view text) {
  bool value;
  if (!TryStrToAnsiBoolean(text, value)) ConvertErrorFmt(INVALID_BOOLEAN_TEXT, {text});
  return value;
}

double StrToAnsiFloat(std::string_view text) {
  double value;
  if (!TryStrToAnsiFloat(text, value)) ConvertErrorFmt(INVALID_FLOAT_TEXT, {text});
  return value;
}

TCurrency StrToAnsiCurr(std::string_view text) {
  TCurrency value;
  if (!TryStrToAnsiCurr(text, value)) ConvertErrorFmt(INVALID_FLOAT_TEXT, {text});
  return value;
}

std::string AnsiBooleanToStr(bool value) {
  return value ? "True" : "False";
}

std::string AnsiFloatToStr(double value) {
  return FormatFloatGeneral(value, '.');
}

std::string AnsiCurrToStr(TCurrency value) {
  return FormatCurrGeneral(value, '.');
}

}  // namespace norvik

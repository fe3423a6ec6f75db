/*
 * Turns time stamps into text and text into day numbers and milliseconds, both under a
 * TFormatSettings. Formatting walks the format run by run and appends to one buffer, calling
 * itself for specifiers that stand for another format. Reading moves a scanner through the text: a
 * date or time routine takes what it recognises, and the public function then insists that nothing
 * but blanks remains. Results of the reading functions count only when they return true, since an
 * output may already be written when trailing text causes a failure.
 */
#include "engine/library/date_format.h"

#include "engine/library/ascii_text.h"

namespace norvik {
namespace {

// Formats nested through c, ddddd, dddddd, t and tt are expanded at most this deep, so that a
// format setting that names itself cannot recurse without end.
constexpr int kMaxNesting = 3;

// Holds references to the stamp and the settings, so both must outlive it. The date and time are
// decoded once in the constructor, and nested formats share those parts and the buffer FOut.
class TDateTimeFormatter {
 public:
  TDateTimeFormatter(const TTimeStamp& stamp, const TFormatSettings& settings)
      : FStamp(stamp), FSettings(settings) {
    DecodeDay(stamp.Date, FYear, FMonth, FDay);
    DecodeTimeOfDay(stamp.Time, FHour, FMinute, FSecond, FMsec);
  }

  void Append(std::string_view format, int depth) {
    // The outermost format has depth 0, so depths 1 to 3 are expanded and a format at depth 4 adds
    // nothing.
    if (depth > kMaxNesting) return;
    // Local to this call, so a nested format starts afresh and a leading m in it is a month.
    // Separators and quoted text leave it alone, which lets the m in "h:m" still see the h.
    char lastToken = ' ';
    size_t i = 0;
    while (i < format.size()) {
      const char c = format[i];
      const char token = AsciiUpper(c);
      size_t count = 1;
      while (i + count < format.size() && AsciiUpper(format[i + count]) == token) ++count;
      if (token >= 'A' && token <= 'Z') {
        // lastToken keeps the written letter M, not N, so in "h:m m" the first m is the minute and
        // the second the month.
        const char kind = (token == 'M' && lastToken == 'H') ? 'N' : token;
        lastToken = token;
        // The length used can differ from count: "am/pm" starts with a run of one letter but uses
        // five characters.
        i += AppendLetters(format, i, kind, count, depth);
        continue;
      }
      if (c == '"' || c == '\'') {
        const size_t end = format.find(c, i + 1);
        // A quote without its partner runs to the end of the format. The other kind of quote
        // inside is plain text.
        const size_t stop = end == std::string_view::npos ? format.size() : end;
        FOut.append(format.substr(i + 1, stop - i - 1));
        i = stop == format.size() ? stop : stop + 1;
      } else if (c == '/') {
        FOut += FSettings.DateSeparator;
        ++i;
      } else if (c == ':') {
        FOut += FSettings.TimeSeparator;
        ++i;
      } else {
        FOut += c;
        ++i;
      }
    }
  }

  // Moves the buffer out, so call it once, after the last Append.
  std::string Take() { return std::move(FOut); }

 private:
  // Appends the specifier that starts at Format[At] (a run of Count letters Kind) and returns
  // the number of format characters it used.
  size_t AppendLetters(std::string_view format, size_t at, char kind, size_t count, int depth) {
    switch (kind) {
      case 'A':
        return AppendAmPm(format, at);
      case 'C':
        Append(FSettings.ShortDateFormat, depth + 1);
        // At midnight exactly the time is left out, together with the blank before it.
        if (FStamp.Time != 0) {
          FOut += ' ';
          Append(FSettings.LongTimeFormat, depth + 1);
        }
        // One letter is used whatever the run length, so "cc" expands twice.
        return 1;
      case 'D':
        if (count <= 2) {
          AppendPadded(FOut, FDay, static_cast<int>(count));
        } else if (count == 3) {
          // DayOfWeek gives 1 for Sunday, so the name lists start with Sunday at index 0.
          FOut += FSettings.ShortDayNames[DayOfWeek(FStamp.Date) - 1];
        } else if (count == 4) {
          FOut += FSettings.LongDayNames[DayOfWeek(FStamp.Date) - 1];
        } else if (count == 5) {
          Append(FSettings.ShortDateFormat, depth + 1);
        } else {
          Append(FSettings.LongDateFormat, depth + 1);
        }
        return count;
      case 'M':
        if (count <= 2) {
          AppendPadded(FOut, FMonth, static_cast<int>(count));
        } else {
          FOut += count == 3 ? FSettings.ShortMonthNames[FMonth - 1]
                             : FSettings.LongMonthNames[FMonth - 1];
        }
        return count;
      case 'Y':
        // One or two letters give two digits, so 2005 becomes 05; three or more give four.
        AppendPadded(FOut, count <= 2 ? FYear % 100 : FYear, count <= 2 ? 2 : 4);
        return count;
      case 'H': {
        int hour = FHour;
        // The search starts after this run, because a further h would end it. On the 12-hour clock
        // 0 and 12 both show as 12, and 14 shows as 2.
        if (UsesTwelveHourClock(format, at + count)) {
          hour %= 12;
          if (hour == 0) hour = 12;
        }
        AppendPadded(FOut, hour, count >= 2 ? 2 : 1);
        return count;
      }
      case 'N':
        AppendPadded(FOut, FMinute, count >= 2 ? 2 : 1);
        return count;
      case 'S':
        AppendPadded(FOut, FSecond, count >= 2 ? 2 : 1);
        return count;
      case 'Z':
        // Two letters behave like one: 42 ms is "42" for z and zz, and "042" for zzz.
        AppendPadded(FOut, FMsec, count >= 3 ? 3 : 1);
        return count;
      case 'T':
        Append(count == 1 ? FSettings.ShortTimeFormat : FSettings.LongTimeFormat, depth + 1);
        return count;
      default:
        // Letters that are no specifier are copied in the case they were written.
        FOut.append(format.substr(at, count));
        return count;
    }
  }

  // Matches the format text itself, since the slash forms are not a single run of letters. The
  // output for those is cut from the format, which keeps its case: in "AM/PM" the afternoon part
  // starts at index 3. An a that begins none of the forms is copied alone, so the next character
  // is examined afresh.
  size_t AppendAmPm(std::string_view format, size_t at) {
    std::string_view rest = format.substr(at);
    const bool pm = FHour >= 12;
    if (AsciiEqualsIgnoreCase(rest.substr(0, 5), "am/pm")) {
      FOut.append(rest.substr(pm ? 3 : 0, 2));
      return 5;
    }
    if (AsciiEqualsIgnoreCase(rest.substr(0, 3), "a/p")) {
      FOut += rest[pm ? 2 : 0];
      return 3;
    }
    if (AsciiEqualsIgnoreCase(rest.substr(0, 4), "ampm")) {
      FOut += pm ? FSettings.TimePMString : FSettings.TimeAMString;
      return 4;
    }
    FOut += rest[0];
    return 1;
  }

  // An hour shows on the 12-hour clock when an am/pm specifier comes after it before the next
  // hour specifier (text in quotes does not count).
  static bool UsesTwelveHourClock(std::string_view format, size_t from) {
    char quote = 0;
    for (size_t i = from; i < format.size(); ++i) {
      const char c = format[i];
      if (quote != 0) {
        if (c == quote) quote = 0;
      } else if (c == '"' || c == '\'') {
        quote = c;
      } else if (c == 'H' || c == 'h') {
        return false;
      } else if (c == 'A' || c == 'a') {
        std::string_view rest = format.substr(i);
        return AsciiEqualsIgnoreCase(rest.substr(0, 5), "am/pm") ||
               AsciiEqualsIgnoreCase(rest.substr(0, 3), "a/p") ||
               AsciiEqualsIgnoreCase(rest.substr(0, 4), "ampm");
      }
    }
    return false;
  }

  const TTimeStamp& FStamp;
  const TFormatSettings& FSettings;
  int FYear, FMonth, FDay, FHour, FMinute, FSecond, FMsec;
  std::string FOut;
};

// A reader of the locale forms: a position in the text and a few scanners.
class TScanner {
 public:
  explicit TScanner(std::string_view text) : FText(text) {}

  void SkipBlanks() {
    while (FPos < FText.size() && FText[FPos] == ' ') ++FPos;
  }
  bool AtEnd() const { return FPos == FText.size(); }

  // Reads an unsigned number and reports its digit count, which lets the caller tell "24" from
  // "0024". A tenth digit fails, keeping value within an int. After a failure the position is not
  // restored.
  bool Number(int& value, int& digits) {
    SkipBlanks();
    value = 0;
    digits = 0;
    while (FPos < FText.size() && FText[FPos] >= '0' && FText[FPos] <= '9') {
      if (digits >= 9) return false;
      value = value * 10 + (FText[FPos++] - '0');
      ++digits;
    }
    return digits > 0;
  }

  // On a mismatch the blanks stay skipped but nothing else is used, so the caller can try
  // something else at the same place.
  bool Char(char c) {
    SkipBlanks();
    if (FPos < FText.size() && FText[FPos] == c) {
      ++FPos;
      return true;
    }
    return false;
  }

  bool Word(std::string_view word) {
    SkipBlanks();
    // An empty word must not match: an empty AM text in the settings would otherwise be found
    // everywhere and hide PM. Only a prefix is compared, so "amx" leaves the x for the caller's
    // end check.
    if (word.empty() || !AsciiEqualsIgnoreCase(FText.substr(FPos, word.size()), word)) {
      return false;
    }
    FPos += word.size();
    return true;
  }

  // 1 for AM, 2 for PM, 0 for neither.
  int AmPm(const TFormatSettings& settings) {
    if (Word(settings.TimeAMString) || Word("AM")) return 1;
    if (Word(settings.TimePMString) || Word("PM")) return 2;
    return 0;
  }

 private:
  std::string_view FText;
  size_t FPos = 0;
};

// 'D', 'M' or 'Y': the first component letter of a short date format; 'M' when none.
char DateOrder(std::string_view format) {
  for (char c : format) {
    const char u = AsciiUpper(c);
    if (u == 'D' || u == 'M' || u == 'Y') return u;
  }
  return 'M';
}

// Reads two or three numbers first and assigns their meaning afterwards from the format's first
// component letter. dayNumber is written only for a real calendar date.
bool ScanDate(TScanner& scan, const TFormatSettings& settings, int32_t& dayNumber) {
  int n[3], digits[3];
  if (!scan.Number(n[0], digits[0]) || !scan.Char(settings.DateSeparator) ||
      !scan.Number(n[1], digits[1])) {
    return false;
  }
  const bool hasYear = scan.Char(settings.DateSeparator);
  if (hasYear && !scan.Number(n[2], digits[2])) return false;
  const char order = DateOrder(settings.ShortDateFormat);
  // Positions of year, month and day among the numbers; without a year the two numbers are
  // month and day in the format's order.
  int yearAt = 2, monthAt = 0, dayAt = 1;
  if (order == 'Y') {
    yearAt = 0;
    monthAt = 1;
    dayAt = 2;
  } else if (order == 'D') {
    dayAt = 0;
    monthAt = 1;
  }
  if (!hasYear) {
    // The current year takes the unused third slot, and a digit count of 4 keeps it from being
    // completed as a short year. For a year-first format "3/7" is therefore month 3, day 7.
    n[2] = GetCurrentYear();
    digits[2] = 4;
    yearAt = 2;
    monthAt = order == 'D' ? 1 : 0;
    dayAt = order == 'D' ? 0 : 1;
  }
  int year = n[yearAt];
  const int month = n[monthAt], day = n[dayAt];
  // The number of digits decides, not the value: "24" is completed, "0024" stays the year 24.
  if (digits[yearAt] <= 2) {
    year = CompleteTwoDigitYear(year, settings.TwoDigitYearCenturyWindow, GetCurrentYear());
  }
  return TryEncodeDay(year, month, day, dayNumber);
}

// Looks for AM or PM before the hour, and after the time only when none came first.
bool ScanTime(TScanner& scan, const TFormatSettings& settings, int32_t& msecs) {
  int amPm = scan.AmPm(settings);
  int hour, minute = 0, second = 0, msec = 0, digits;
  if (!scan.Number(hour, digits)) return false;
  const bool hasMinute = scan.Char(settings.TimeSeparator);
  if (hasMinute) {
    if (!scan.Number(minute, digits)) return false;
    if (scan.Char(settings.TimeSeparator)) {
      if (!scan.Number(second, digits)) return false;
      // The digits are a count of milliseconds, not a decimal fraction: ".4" is 4 ms.
      if (scan.Char(settings.DecimalSeparator) && !scan.Number(msec, digits)) return false;
    }
  }
  if (amPm == 0) amPm = scan.AmPm(settings);
  // A bare number such as "10" is not accepted as a time.
  if (!hasMinute && amPm == 0) return false;
  if (amPm != 0) {
    if (hour > 12) return false;
    // 12 counts as hour 0 of its half day, so 12 AM is 0, 12 PM is 12 and 10 PM is 22.
    if (hour == 12) hour = 0;
    if (amPm == 2) hour += 12;
  }
  return TryEncodeTimeOfDay(hour, minute, second, msec, msecs);
}

}  // namespace

std::string FormatDateTime(std::string_view format, const TTimeStamp& stamp,
                           const TFormatSettings& settings) {
  TDateTimeFormatter formatter(stamp, settings);
  formatter.Append(format, 0);
  return formatter.Take();
}

// Places the year in the hundred years that start at currentYear - window. With 2024 and a window
// of 50 that start is 1974: 80 gives 1980, while 24 gives 1924, which is too early and becomes
// 2024. A window of 0 keeps the current century, so 80 gives 2080.
int CompleteTwoDigitYear(int writtenYear, int window, int currentYear) {
  const int century = currentYear - window;
  int year = century / 100 * 100 + writtenYear;
  if (window != 0 && year < century) year += 100;
  return year;
}

bool TryStrToDate(std::string_view text, const TFormatSettings& settings, int32_t& dayNumber) {
  TScanner scan(text);
  if (!ScanDate(scan, settings, dayNumber)) return false;
  scan.SkipBlanks();
  return scan.AtEnd();
}

bool TryStrToTime(std::string_view text, const TFormatSettings& settings, int32_t& msecs) {
  TScanner scan(text);
  if (!ScanTime(scan, settings, msecs)) return false;
  scan.SkipBlanks();
  return scan.AtEnd();
}

// Tries a date first; once one is read, the rest must be empty or a time. If no date is found, the
// whole text is read again as a time on day DATE_DELTA, which is date-time 0, so the value is just
// the fraction.
bool TryStrToDateTime(std::string_view text, const TFormatSettings& settings, TTimeStamp& stamp) {
  TScanner dateScan(text);
  if (ScanDate(dateScan, settings, stamp.Date)) {
    stamp.Time = 0;
    dateScan.SkipBlanks();
    if (dateScan.AtEnd()) return true;
    if (!ScanTime(dateScan, settings, stamp.Time)) return false;
    dateScan.SkipBlanks();
    return dateScan.AtEnd();
  }
  stamp.Date = DATE_DELTA;
  return TryStrToTime(text, settings, stamp.Time);
}

}  // namespace norvik

/*
 * Turns text into dates, times and numbers under formats given by the caller, and back again. For
 * dates and times a format is first scanned into a layout of component letters and one separator;
 * the text is then cut into pieces, each piece sets the component at its position, and the encoder
 * checks the ranges. The raising functions wrap the Try functions, and the buffer functions use
 * the same readers to replace a text by a native value in place. The process-wide settings supply
 * the decimal separator, the two-digit-year window and the names used when writing dates.
 */
#include "engine/library/format_conversion.h"

#include <algorithm>
#include <cstring>

#include "engine/library/ansi_text.h"
#include "engine/library/ascii_text.h"
#include "engine/library/bcd.h"
#include "engine/library/convert_error.h"
#include "engine/library/date_format.h"
#include "engine/library/format_settings.h"
#include "engine/library/number_text.h"

namespace norvik {
namespace {

// The components named by a format's letters, in the order of their first appearance, and
// the separator: the first character of the format that is not such a letter or a blank.
struct TFormatLayout {
  char Components[4] = {};
  size_t Count = 0;
  // Zero means the format has no separator; the text is then not split at one.
  char Separator = 0;
  bool TwelveHour = false;

  // Records a component letter the first time it appears, up to Limit components.
  void Add(char letter, size_t limit) {
    // Repeats are ignored, so "dd/mm/yyyy" yields just D, M, Y. The limit keeps the index within
    // the array.
    if (Count < limit && std::find(Components, Components + Count, letter) == Components + Count) {
      Components[Count++] = letter;
    }
  }
};

TFormatLayout ScanDateFormat(std::string_view format) {
  TFormatLayout layout;
  for (char c : format) {
    const char u = AsciiUpper(c);
    if (u == 'D' || u == 'M' || u == 'Y') {
      layout.Add(u, 3);
    } else if (c != ' ' && layout.Separator == 0) {
      // Only the first separator is kept, so the text must use that one between all its pieces.
      layout.Separator = c;
    }
  }
  return layout;
}

TFormatLayout ScanTimeFormat(std::string_view format) {
  TFormatLayout layout;
  for (size_t i = 0; i < format.size(); ++i) {
    const char c = format[i];
    const char u = AsciiUpper(c);
    // Tested before the component letters and skipping both characters, because the M of "AM"
    // would otherwise be recorded as minutes. "hh:mm AMPM" gives H, M and the 12-hour clock.
    if ((u == 'A' || u == 'P') && i + 1 < format.size() && AsciiUpper(format[i + 1]) == 'M') {
      layout.TwelveHour = true;
      ++i;
    } else if (u == 'H' || u == 'M' || u == 'S' || u == 'Z') {
      layout.Add(u, 4);
    } else if (c != ' ' && layout.Separator == 0) {
      layout.Separator = c;
    }
  }
  return layout;
}

// The next piece of Text: up to Separator, or, when Alternative is given and the separator
// does not occur, up to Alternative; the rest of the text when neither occurs.
std::string_view NextPiece(std::string_view& text, char separator, char alternative) {
  // The separator found is dropped from both parts. With ':' and the alternative '.', "05.250"
  // gives "05" and leaves "250". Once the text is used up, further calls return empty pieces.
  size_t at = separator != 0 ? text.find(separator) : std::string_view::npos;
  if (at == std::string_view::npos && alternative != 0) at = text.find(alternative);
  if (at == std::string_view::npos) {
    std::string_view piece = text;
    text = {};
    return piece;
  }
  std::string_view piece = text.substr(0, at);
  text.remove_prefix(at + 1);
  return piece;
}

// Reads a number whose decimal point is Point or the process-wide decimal separator.
template <typename T>
bool TryWithLocalPoint(std::string_view text, char point, T& value,
                       bool (*read)(std::string_view, char, T&)) {
  const char local = CurrentDecimalSeparator();
  if (point == local) return read(text, local, value);
  std::string copy(text);
  // The readers are told the local separator, so the caller's is rewritten to it: "1;5" becomes
  // "1.5" when the local one is '.'. A text already written with the local separator passes
  // unchanged.
  std::replace(copy.begin(), copy.end(), point, local);
  return read(copy, local, value);
}

// Copies the terminator too, so the caller must have checked that the buffer has room for size + 1
// bytes.
void WriteText(void* buffer, const std::string& text) {
  std::memcpy(buffer, text.c_str(), text.size() + 1);
}

}  // namespace

bool TryFormatStrToDate(std::string_view text, std::string_view format, int32_t& dayNumber) {
  const TFormatLayout layout = ScanDateFormat(format);
  int32_t year = 0, month = 0, day = 0;
  // Four unless a year is read, so a format without Y leaves year 0 uncompleted and the date is
  // refused.
  size_t yearLength = 4;
  std::string_view rest = text;
  for (size_t i = 0; i < 3; ++i) {
    // The last piece takes all that remains, so surplus text ends up in the number and is not
    // silently dropped.
    const std::string_view piece = i < 2 ? NextPiece(rest, layout.Separator, 0) : rest;
    // Pieces beyond the components of the format are not read at all.
    if (i >= layout.Count) continue;
    int32_t value;
    if (!TryStrToInt(piece, value)) return false;
    switch (layout.Components[i]) {
      case 'D':
        day = value;
        break;
      case 'M':
        month = value;
        break;
      default:
        year = value;
        // The digits written decide, not the value: "24" is completed to a full year, while "0024"
        // stays year 24.
        yearLength = TrimControls(piece).size();
        break;
    }
  }
  if (yearLength <= 2) {
    year = CompleteTwoDigitYear(year, CurrentFormatSettings()->TwoDigitYearCenturyWindow,
                                GetCurrentYear());
  }
  return TryEncodeDay(year, month, day, dayNumber);
}

bool TryFormatStrToTime(std::string_view text, std::string_view format, int32_t& msecs) {
  const TFormatLayout layout = ScanTimeFormat(format);
  // Components the format does not name stay 0, but a named one whose piece is missing fails:
  // "10:30" does not read under "hh:mm:ss".
  int32_t hour = 0, minute = 0, second = 0, msec = 0;
  int amPm = 0;  // 1 AM, 2 PM
  std::string_view rest = text;
  for (size_t i = 0; i < 4; ++i) {
    // An own copy, because CutAmPm changes the piece it is given.
    std::string piece(i < 3 ? NextPiece(rest, layout.Separator, '.') : rest);
    if (layout.TwelveHour) {
      if (const int cut = CutAmPm(piece); cut != 0) {
        amPm = cut;
        // Removes the blank that stood before the suffix: "30 PM" is cut to "30 " and then trimmed
        // to "30".
        piece = TrimControls(piece);
      }
    }
    // Comes after the suffix cut, so a suffix in a piece beyond the named components still counts.
    if (i >= layout.Count) continue;
    int32_t value;
    if (!TryStrToInt(piece, value)) return false;
    switch (layout.Components[i]) {
      case 'H':
        hour = value;
        break;
      case 'M':
        minute = value;
        break;
      case 'S':
        second = value;
        break;
      default:
        msec = value;
        break;
    }
  }
  // The suffix may come after the hour has been read, so the hour is converted only here: 10 with
  // PM becomes 22.
  return TryEncodeTimeOfDay(TwelveHourToDay(hour, amPm), minute, second, msec, msecs);
}

bool TryFormatStrToDateTime(std::string_view text, std::string_view dateFormat,
                            std::string_view timeFormat, TTimeStamp& stamp) {
  // Only the first blank splits, so a time such as "10:30 PM" keeps its own blank, and the date
  // text cannot contain one.
  const size_t blank = text.find(' ');
  if (blank == std::string_view::npos || dateFormat.empty() || timeFormat.empty()) return false;
  const std::string_view datePart = text.substr(0, blank);
  const std::string_view timePart = text.substr(blank + 1);
  if (datePart.empty() || timePart.empty()) return false;
  // The date is stored before the time is read, so after a failure the stamp may be half new; use
  // it only when the result is true.
  return TryFormatStrToDate(datePart, dateFormat, stamp.Date) &&
         TryFormatStrToTime(timePart, timeFormat, stamp.Time);
}

bool TryFormatStrToFloat(std::string_view text, char decSeparator, double& value) {
  return TryWithLocalPoint(text, decSeparator, value, TryTextToFloat);
}

bool TryFormatStrToCurr(std::string_view text, char decSeparator, TCurrency& value) {
  return TryWithLocalPoint(text, decSeparator, value, TryTextToCurr);
}

TDateTime FormatStrToDate(std::string_view text, std::string_view format) {
  int32_t day;
  // Day has no value until the read succeeds; the raise keeps the next line from using it.
  if (!TryFormatStrToDate(text, format, day)) ConvertErrorFmt(INVALID_DATE_TEXT, {text});
  return TimeStampToDateTime({0, day});
}

TDateTime FormatStrToTime(std::string_view text, std::string_view format) {
  int32_t msecs;
  if (!TryFormatStrToTime(text, format, msecs)) ConvertErrorFmt(INVALID_TIME_TEXT, {text});
  // A time alone is placed on the day of date-time 0.
  return TimeStampToDateTime({msecs, DATE_DELTA});
}

TDateTime FormatStrToDateTime(std::string_view text, std::string_view dateFormat,
                              std::string_view timeFormat) {
  TTimeStamp stamp;
  if (!TryFormatStrToDateTime(text, dateFormat, timeFormat, stamp)) {
    ConvertErrorFmt(INVALID_DATETIME_TEXT, {text});
  }
  return TimeStampToDateTime(stamp);
}

double FormatStrToFloat(std::string_view text, char decSeparator) {
  double value;
  if (!TryFormatStrToFloat(text, decSeparator, value)) ConvertErrorFmt(INVALID_FLOAT_TEXT, {text});
  return value;
}

TCurrency FormatStrToCurr(std::string_view text, char decSeparator) {
  TCurrency value;
  if (!TryFormatStrToCurr(text, decSeparator, value)) ConvertErrorFmt(INVALID_FLOAT_TEXT, {text});
  return value;
}

// Writing needs no detour through the process-wide separator, since the formatter takes the
// caller's directly.
std::string FloatToFormatStr(double value, char decSeparator) {
  return FormatFloatGeneral(value, decSeparator);
}

std::string CurrToFormatStr(TCurrency value, char decSeparator) {
  return FormatCurrGeneral(value, decSeparator);
}

namespace {

// Reads the text of a buffer as DataType (DATE, TIME or TIMESTAMP) with the given readers and
// writes the native value, or the value of date-time 0 on failure.
template <typename ReadDate, typename ReadTime, typename ReadDateTime>
bool ConvertTextToDateTime(void* buffer, TNativeType dataType, ReadDate readDate, ReadTime readTime,
                           ReadDateTime readDateTime) {
  // The text is a view of the very buffer that receives the result, so reading must be finished
  // before the store. The buffer needs room for the native value, 4 or 8 bytes, even when the text
  // is shorter.
  const std::string_view text(static_cast<const char*>(buffer));
  switch (dataType) {
    case TYPE_DATE: {
      int32_t day = DATE_DELTA;
      const bool ok = readDate(text, day);
      StoreNative<int32_t>(buffer, ok ? day : DATE_DELTA);
      return ok;
    }
    case TYPE_TIME: {
      int32_t msecs = 0;
      const bool ok = readTime(text, msecs);
      StoreNative<int32_t>(buffer, ok ? msecs : 0);
      return ok;
    }
    case TYPE_TIMESTAMP: {
      TTimeStamp stamp;
      const bool ok = readDateTime(text, stamp);
      // Replaces the whole stamp, as the reader may have set its date before failing on the time.
      if (!ok) stamp = {0, DATE_DELTA};
      StoreNative<double>(buffer, TimeStampToNativeTimeStamp(stamp));
      return ok;
    }
    default:
      return true;
  }
}

}  // namespace

bool ConvertStringToDateTime(void* buffer, TNativeType dataType) {
  return ConvertTextToDateTime(buffer, dataType, TryStrToAnsiDate, TryStrToAnsiTime,
                               TryStrToAnsiDateTime);
}

bool ConvertFormatToDateTime(void* buffer, TNativeType dataType, std::string_view dateFormat,
                             std::string_view timeFormat) {
  return ConvertTextToDateTime(
      buffer, dataType,
      [&](std::string_view text, int32_t& day) {
        return TryFormatStrToDate(text, dateFormat, day);
      },
      [&](std::string_view text, int32_t& msecs) {
        return TryFormatStrToTime(text, timeFormat, msecs);
      },
      [&](std::string_view text, TTimeStamp& stamp) {
        return TryFormatStrToDateTime(text, dateFormat, timeFormat, stamp);
      });
}

bool ConvertDateTimeToFormat(void* buffer, int32_t bufferSize, TNativeType dataType,
                             std::string_view dateFormat, std::string_view timeFormat) {
  TTimeStamp stamp;
  std::string format;
  switch (dataType) {
    case TYPE_DATE:
      // The native value is loaded before any text is written, since both share the buffer.
      stamp = {0, LoadNative<int32_t>(buffer)};
      format = dateFormat;
      break;
    case TYPE_TIME:
      // One day past date-time 0, which gives the 31 December 1899 on which times are shown.
      stamp = {LoadNative<int32_t>(buffer), DATE_DELTA + 1};
      format = timeFormat;
      break;
    case TYPE_TIMESTAMP:
      stamp = NativeTimeStampToTimeStamp(LoadNative<double>(buffer));
      format = std::string(dateFormat) + " " + std::string(timeFormat);
      break;
    default:
      return true;
  }
  // Without even one byte there is no room for an empty text, so the native value stays as it was.
  if (bufferSize < 1) return false;
  const std::string text =
      IsValidTimeStamp(stamp) ? FormatDateTime(format, stamp, *CurrentFormatSettings()) : "";
  // Equality fails too, because the terminator needs a byte: "07-03-2024" has 10 characters and
  // needs a size of 11. An invalid stamp arrives here as an empty text.
  if (text.empty() || text.size() >= static_cast<size_t>(bufferSize)) {
    static_cast<char*>(buffer)[0] = 0;
    return false;
  }
  WriteText(buffer, text);
  return true;
}

bool ConvertFormatToNumber(void* buffer, TNativeType dataType, uint8_t decimals,
                           char decSeparator) {
  const std::string_view text(static_cast<const char*>(buffer));
  if (dataType == TYPE_FLOAT) {
    double value = 0;
    const bool ok = TryFormatStrToFloat(text, decSeparator, value);
    StoreNative<double>(buffer, ok ? value : 0.0);
    return ok;
  }
  if (dataType == TYPE_BCD) {
    // BCD texts pass through TCurrency, which counts ten-thousandths: "12;345" becomes 123450,
    // then 12.35 in a record with 2 decimals.
    TCurrency value = 0;
    const bool ok = TryFormatStrToCurr(text, decSeparator, value);
    StoreBCD(CurrToTBCD(ok ? value : 0, decimals), buffer);
    return ok;
  }
  return true;
}

bool ConvertNumberToFormat(void* buffer, int32_t bufferSize, TNativeType dataType,
                           char decSeparator) {
  std::string text;
  bool ok = true;
  if (dataType == TYPE_FLOAT) {
    text = FloatToFormatStr(LoadNative<double>(buffer), decSeparator);
  } else if (dataType == TYPE_BCD) {
    TCurrency value;
    // Fails when the BCD value cannot be held as TCurrency; the buffer then gets an empty text
    // below.
    ok = TryBCDToCurr(LoadBCD(buffer), value);
    if (ok) text = CurrToFormatStr(value, decSeparator);
  } else {
    return true;
  }
  if (bufferSize < 1) return false;
  if (!ok || text.size() >= static_cast<size_t>(bufferSize)) {
    static_cast<char*>(buffer)[0] = 0;
    return false;
  }
  WriteText(buffer, text);
  return true;
}

}  // namespace norvik

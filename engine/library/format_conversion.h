// Conversions under caller-given formats, for delimited-text import and export: dates and
// times read with a date format and a time format, numbers with a caller's decimal separator,
// and the in-place buffer conversions between such texts and native values.
//
// Reading a date under a format (FormatStrToDate): the letters D, M and Y of the format name
// day, month and year in the order they first appear; the first other character (blanks aside)
// is the separator. The text is split at the separator and each piece sets its component. A
// year written with at most two digits is completed with the two-digit-year window.
//
// Reading a time under a format (FormatStrToTime): the letters H, M, S and Z name hour, minute,
// second and millisecond in order of first appearance; "AM" or "PM" in the format (A or P
// followed by M) means the 12-hour clock; the first other character is the separator. A piece
// ends at the next separator, or at the next "." when no separator remains. On the 12-hour
// clock a piece holding "AM" or "PM" has it cut out; 12 AM is hour 0 and PM adds 12.
//
// Buffer conversions: the buffer holds either a zero-terminated text or a native value (DATE,
// TIME, TIMESTAMP, FLOAT, BCD), and each function replaces one by the other. They never raise:
// on failure they leave a defined value (see each) and return false. Types the function does
// not handle are left alone and give true.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/library/date_time.h"
#include "engine/library/native_types.h"

namespace norvik {

bool TryFormatStrToDate(std::string_view text, std::string_view format, int32_t& dayNumber);
bool TryFormatStrToTime(std::string_view text, std::string_view format, int32_t& msecs);
// The text split at its first blank: a date under DateFormat, then a time under TimeFormat.
bool TryFormatStrToDateTime(std::string_view text, std::string_view dateFormat,
                            std::string_view timeFormat, TTimeStamp& stamp);
// The number read with DecSeparator (or the process-wide separator) as the decimal point.
bool TryFormatStrToFloat(std::string_view text, char decSeparator, double& value);
bool TryFormatStrToCurr(std::string_view text, char decSeparator, TCurrency& value);

// The raising forms: EConvertError "'%s' is not a valid date" (time, date and time, floating
// point value).
TDateTime FormatStrToDate(std::string_view text, std::string_view format);
TDateTime FormatStrToTime(std::string_view text, std::string_view format);
TDateTime FormatStrToDateTime(std::string_view text, std::string_view dateFormat,
                              std::string_view timeFormat);
double FormatStrToFloat(std::string_view text, char decSeparator);
TCurrency FormatStrToCurr(std::string_view text, char decSeparator);

// The general number text with DecSeparator as the decimal point.
std::string FloatToFormatStr(double value, char decSeparator);
std::string CurrToFormatStr(TCurrency value, char decSeparator);

// DATE (2), TIME (10) or TIMESTAMP (11) text read with the ANSI forms into the native value.
// On failure the value of date-time 0 is written (DATE 693594, TIME 0, TIMESTAMP
// 693594 * 86,400,000).
bool ConvertStringToDateTime(void* buffer, TNativeType dataType);
// The same with FormatStrToDate, FormatStrToTime and FormatStrToDateTime.
bool ConvertFormatToDateTime(void* buffer, TNativeType dataType, std::string_view dateFormat,
                             std::string_view timeFormat);
// A native DATE, TIME (shown on 31 December 1899) or TIMESTAMP replaced by its text under
// DateFormat, TimeFormat or both joined by a blank (FormatDateTime). BufferSize is the room
// for the text and its terminator; a text that does not fit, or an invalid value, leaves an
// empty text and gives false.
bool ConvertDateTimeToFormat(void* buffer, int32_t bufferSize, TNativeType dataType,
                             std::string_view dateFormat, std::string_view timeFormat);
// Text replaced by a FLOAT, or by a BCD record with Decimals places; on failure 0 is written.
bool ConvertFormatToNumber(void* buffer, TNativeType dataType, uint8_t decimals, char decSeparator);
// A FLOAT or BCD replaced by its text with DecSeparator; failure leaves an empty text.
bool ConvertNumberToFormat(void* buffer, int32_t bufferSize, TNativeType dataType,
                           char decSeparator);

}  // namespace norvik

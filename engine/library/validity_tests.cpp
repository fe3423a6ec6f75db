/*
 * Answers whether a text converts to a given type by running the matching parser and discarding
 * the parsed value. The two 16-bit tests parse as 32-bit and then narrow the range themselves. The
 * non-ANSI tests read the current format settings on each call, so their answer for the same text
 * can change with those settings.
 */
#include "engine/library/validity_tests.h"

#include "engine/library/ansi_text.h"
#include "engine/library/date_format.h"
#include "engine/library/format_settings.h"
#include "engine/library/number_text.h"

namespace norvik {

bool IsAWord(std::string_view text) {
  int32_t value;
  // The range check follows the parse and is skipped when it fails, so value is not read unset:
  // 70000 parses but is no word.
  return TryStrToInt(text, value) && value >= 0 && value <= 65535;
}

bool IsAnInteger(std::string_view text) {
  int32_t value;
  return TryStrToInt(text, value);
}

bool IsASmallInt(std::string_view text) {
  int32_t value;
  return TryStrToInt(text, value) && value >= -32768 && value <= 32767;
}

bool IsALargeInt(std::string_view text) {
  int64_t value;
  return TryStrToInt64(text, value);
}

bool IsABoolean(std::string_view text) {
  bool value;
  return TryStrToAnsiBoolean(text, value);
}

bool IsAFloat(std::string_view text) {
  double value;
  return TryStrToAnsiFloat(text, value);
}

bool IsABCD(std::string_view text) {
  TCurrency value;
  return TryStrToAnsiCurr(text, value);
}

bool IsADate(std::string_view text) {
  int32_t day;
  return TryStrToAnsiDate(text, day);
}

bool IsATime(std::string_view text) {
  int32_t msecs;
  return TryStrToAnsiTime(text, msecs);
}

bool IsADateTime(std::string_view text) {
  TTimeStamp stamp;
  return TryStrToAnsiDateTime(text, stamp);
}

bool IsADateNonAnsi(std::string_view text) {
  int32_t day;
  return TryStrToDate(text, *CurrentFormatSettings(), day);
}

bool IsATimeNonAnsi(std::string_view text) {
  int32_t msecs;
  return TryStrToTime(text, *CurrentFormatSettings(), msecs);
}

bool IsADateTimeNonAnsi(std::string_view text) {
  TTimeStamp stamp;
  return TryStrToDateTime(text, *CurrentFormatSettings(), stamp);
}

}  // namespace norvik

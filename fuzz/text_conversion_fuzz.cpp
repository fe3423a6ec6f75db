// fuzz-libs: norvik_library
// The text readers of dates, times, numbers and the formatted forms on arbitrary text and
// formats: they report failure, never raise (outside their raising forms) and never overrun.
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/library/ansi_text.h"
#include "engine/library/date_format.h"
#include "engine/library/format_conversion.h"
#include "engine/library/number_text.h"

// Splits each input at its first 0x01 byte into a text and a format, then passes them to the date,
// time, boolean, float and currency readers in turn. Their answers are not checked, so a run fails
// only when a call throws, crashes or trips a sanitizer. Texts that read as a float or a currency
// value are also formatted back.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const size_t split = input.find('\x01');
  // Without a 0x01 byte split is npos and the text is the whole input; "ab\x01cd" gives the text
  // "ab" and the format "cd".
  const std::string text = input.substr(0, split);
  const std::string format = split == std::string::npos ? "" : input.substr(split + 1);
  int32_t day, msecs;
  norvik::TTimeStamp stamp;
  double real;
  norvik::TCurrency money;
  bool truth;
  norvik::TryStrToAnsiDate(text, day);
  norvik::TryStrToAnsiTime(text, msecs);
  norvik::TryStrToAnsiDateTime(text, stamp);
  norvik::TryStrToAnsiBoolean(text, truth);
  norvik::TryStrToAnsiFloat(text, real);
  norvik::TryStrToAnsiCurr(text, money);
  norvik::TryFormatStrToDate(text, format, day);
  norvik::TryFormatStrToTime(text, format, msecs);
  norvik::TryFormatStrToDateTime(text, format, format, stamp);
  const norvik::TFormatSettings settings;
  norvik::TryStrToDate(text, settings, day);
  norvik::TryStrToTime(text, settings, msecs);
  norvik::TryStrToDateTime(text, settings, stamp);
  if (norvik::TryTextToFloat(text, '.', real)) norvik::FormatFloatGeneral(real, '.');
  if (norvik::TryTextToCurr(text, '.', money)) norvik::FormatCurrFixed(money, 4, '.');
  // The text serves as the format here, so formatting runs even on texts that no reader accepts.
  norvik::FormatDateTime(text, {12345678, 700000}, settings);
  return 0;
}

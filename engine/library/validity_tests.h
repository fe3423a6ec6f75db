// Text validity tests for each native type: true when the text converts (the ANSI forms for
// the engine's own texts, the process-wide format settings for the non-ANSI forms that the
// upgrade of old tables reads). They never raise.
#pragma once

#include <string_view>

namespace norvik {

bool IsAWord(std::string_view text);      // a 32-bit integer from 0 to 65535
bool IsAnInteger(std::string_view text);  // a signed 32-bit integer
bool IsASmallInt(std::string_view text);  // a 32-bit integer from -32768 to 32767
bool IsALargeInt(std::string_view text);  // a signed 64-bit integer
bool IsABoolean(std::string_view text);
bool IsAFloat(std::string_view text);
bool IsABCD(std::string_view text);
bool IsADate(std::string_view text);
bool IsATime(std::string_view text);
bool IsADateTime(std::string_view text);
bool IsADateNonAnsi(std::string_view text);
bool IsATimeNonAnsi(std::string_view text);
bool IsADateTimeNonAnsi(std::string_view text);

}  // namespace norvik

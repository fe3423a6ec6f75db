// The conversion error: raised by the text-to-value functions that are allowed to raise
// (StrToInteger, StrToAnsiDate and their sisters, the format readers). The value conversions
// used on hot paths (ConvertExpression and the buffer conversions) never raise; they use the
// Try forms and report false instead.
#pragma once

#include <initializer_list>
#include <stdexcept>
#include <string>
#include <string_view>

namespace norvik {

class EConvertError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The messages of the text readers; "%s" stands for the text read.
inline constexpr std::string_view INVALID_DATE_TEXT = "'%s' is not a valid date";
inline constexpr std::string_view INVALID_TIME_TEXT = "'%s' is not a valid time";
inline constexpr std::string_view INVALID_DATETIME_TEXT = "'%s' is not a valid date and time";
inline constexpr std::string_view INVALID_BOOLEAN_TEXT = "'%s' is not a valid boolean";
inline constexpr std::string_view INVALID_FLOAT_TEXT = "'%s' is not a valid floating point value";
inline constexpr std::string_view INVALID_INTEGER_TEXT = "'%s' is not a valid integer value";

// Raises EConvertError with Format, each "%s" replaced by the next argument.
[[noreturn]] void ConvertErrorFmt(std::string_view format,
                                  std::initializer_list<std::string_view> args);

}  // namespace norvik

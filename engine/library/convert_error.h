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

// Raises EConvertError with Format, each "%s" replaced by the next argument.
[[noreturn]] void ConvertErrorFmt(std::string_view format,
                                  std::initializer_list<std::string_view> args);

}  // namespace norvik

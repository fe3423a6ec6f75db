/*
 * Fills a message template and throws it as EConvertError; a "%s" beyond the last argument becomes
 * empty text, and surplus arguments are ignored.
 */
#include "engine/library/convert_error.h"

namespace norvik {

void ConvertErrorFmt(std::string_view format, std::initializer_list<std::string_view> args) {
  std::string message;
  message.reserve(format.size() + 32);
  auto next = args.begin();
  for (size_t i = 0; i < format.size(); ++i) {
    if (format[i] == '%' && i + 1 < format.size() && format[i + 1] == 's') {
      if (next != args.end()) message += *next++;
      ++i;
    } else {
      message += format[i];
    }
  }
  throw EConvertError(message);
}

}  // namespace norvik

/*
 * Builds message texts and raises them as EDatabaseError, with the component's name in front when
 * it has one.
 */
#include "platform/data/data_errors.h"

#include "platform/data/component.h"

namespace norvik {

std::string FormatMessage(std::string_view format, std::initializer_list<std::string_view> args) {
  std::string message;
  message.reserve(format.size() + 32);
  auto next = args.begin();
  for (size_t i = 0; i < format.size(); ++i) {
    // Only "%s" is replaced, so "Field '%s' not found" with "ID" gives "Field 'ID' not found". Any
    // other '%', even a final one, is copied as it stands, and surplus arguments are ignored.
    if (format[i] == '%' && i + 1 < format.size() && format[i + 1] == 's') {
      if (next != args.end()) message += *next++;
      ++i;
    } else {
      message += format[i];
    }
  }
  return message;
}

void DatabaseError(std::string_view message, const TComponent* component) {
  if (component && !component->Name().empty()) {
    throw EDatabaseError(component->Name() + ": " + std::string(message));
  }
  throw EDatabaseError(std::string(message));
}

void DatabaseErrorFmt(std::string_view format, std::initializer_list<std::string_view> args,
                      const TComponent* component) {
  DatabaseError(FormatMessage(format, args), component);
}

}  // namespace norvik

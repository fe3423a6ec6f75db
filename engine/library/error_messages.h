// The table of known error codes: constant name, message text and the context values
// that fill the message's placeholders, in order.
#pragma once

#include <initializer_list>
#include <string_view>

#include "engine/library/error_codes.h"

namespace norvik {

// A context value that fills one placeholder of a message.
enum class TErrorValue : uint8_t {
  Table,
  Database,
  Field,
  Index,
  User,
  Remote,
  Procedure,
  Event,
  Message,
  Line,
  Column,
  OSErrorNumber
};

struct TErrorMessage {
  TErrorCode Code;
  std::string_view Constant;  // "NORVIK_..." or empty
  std::string_view Text;      // printf-style with %s and %u placeholders, or empty
  std::initializer_list<TErrorValue> Values;
};

// The entry of a code, or nullptr for a code the table does not know.
const TErrorMessage* FindErrorMessage(TErrorCode code);

}  // namespace norvik

// The text of an SQL statement as the server's log keeps it: every literal value (a string in
// single quotes, a number) is replaced by "?", and comments are dropped, so that what a
// client wrote into a statement (a password of ENCRYPTED WITH, a customer's name in a WHERE
// clause) never reaches the log. Keywords, names (bare, in brackets or in double quotes) and
// operators stay as written. The result is cut to MaxLength bytes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace norvik {

std::string StatementLogText(std::string_view text, size_t maxLength = 200);

}  // namespace norvik

// Small ASCII-only text helpers for the fixed keywords and number texts of the engine's own
// formats ("AM", "TRUE", digits). They never depend on a locale or a code page; text in the
// process code page goes through the locale collation functions instead.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace norvik {

inline char AsciiUpper(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
}

// Equal when the texts differ only in the case of ASCII letters.
bool AsciiEqualsIgnoreCase(std::string_view a, std::string_view b);

// Position of the first occurrence of Sub in Text ignoring the case of ASCII letters;
// npos when absent.
size_t AsciiFindIgnoreCase(std::string_view text, std::string_view sub);

// Text without leading and trailing characters up to and including the blank (code 32), as
// the engine trims names and values.
std::string_view TrimControls(std::string_view text);

// Appends Value in decimal, left-padded with zeros to Width digits (a "-" goes first).
void AppendPadded(std::string& out, int64_t value, int width);

}  // namespace norvik

/*
 * Compares, searches, trims and pads text byte by byte, folding only ASCII letters. The search
 * tries the comparison at each position in turn, which suits short keywords.
 */
#include "engine/library/ascii_text.h"

#include <charconv>
#include <cstdint>

namespace norvik {

bool AsciiEqualsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (AsciiUpper(a[i]) != AsciiUpper(b[i])) return false;
  }
  return true;
}

// An empty Sub is found at 0, even in an empty text.
size_t AsciiFindIgnoreCase(std::string_view text, std::string_view sub) {
  if (sub.size() > text.size()) return std::string_view::npos;
  for (size_t i = 0; i + sub.size() <= text.size(); ++i) {
    if (AsciiEqualsIgnoreCase(text.substr(i, sub.size()), sub)) return i;
  }
  return std::string_view::npos;
}

std::string_view TrimControls(std::string_view text) {
  // The cast keeps bytes from 128 up, which a signed char would make negative and so trim away.
  auto isControl = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
  while (!text.empty() && isControl(text.front())) text.remove_prefix(1);
  while (!text.empty() && isControl(text.back())) text.remove_suffix(1);
  return text;
}

void AppendPadded(std::string& out, int64_t value, int width) {
  uint64_t magnitude = static_cast<uint64_t>(value);
  if (value < 0) {
    out += '-';
    // Negating as unsigned also works for INT64_MIN. Width excludes the sign: -5 at width 3 gives
    // "-005".
    magnitude = 0 - magnitude;
  }
  char buffer[24];
  auto result = std::to_chars(buffer, buffer + sizeof(buffer), magnitude);
  const int length = static_cast<int>(result.ptr - buffer);
  if (length < width) out.append(width - length, '0');
  out.append(buffer, result.ptr);
}

}  // namespace norvik

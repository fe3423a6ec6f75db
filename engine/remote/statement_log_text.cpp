#include "engine/remote/statement_log_text.h"

namespace norvik {
namespace {

bool IsNameChar(char c) {
  const auto u = static_cast<unsigned char>(c);
  return (u >= '0' && u <= '9') || (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || c == '_' ||
         c == '@' || c == '$' || u >= 0x80;
}

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// The end of a quoted part that starts at Begin with Open and ends with Close, a doubled Close
// standing for itself; the text's end when it is not closed.
size_t QuotedEnd(std::string_view text, size_t begin, char close) {
  size_t i = begin + 1;
  while (i < text.size()) {
    if (text[i] == close) {
      if (i + 1 < text.size() && text[i + 1] == close) {
        i += 2;
        continue;
      }
      return i + 1;
    }
    ++i;
  }
  return text.size();
}

}  // namespace

std::string StatementLogText(std::string_view text, size_t maxLength) {
  std::string out;
  size_t i = 0;
  while (i < text.size() && out.size() < maxLength) {
    const char c = text[i];
    if (c == '\'') {
      out += '?';
      i = QuotedEnd(text, i, '\'');
    } else if (c == '"' || c == '[') {
      const size_t end = QuotedEnd(text, i, c == '"' ? '"' : ']');
      out.append(text.substr(i, end - i));
      i = end;
    } else if (c == '-' && i + 1 < text.size() && text[i + 1] == '-') {
      const size_t end = text.find('\n', i);
      i = end == std::string_view::npos ? text.size() : end;
    } else if (c == '/' && i + 1 < text.size() && text[i + 1] == '*') {
      const size_t end = text.find("*/", i + 2);
      i = end == std::string_view::npos ? text.size() : end + 2;
      out += ' ';
    } else if (IsDigit(c) || (c == '.' && i + 1 < text.size() && IsDigit(text[i + 1]))) {
      // A number, with its fraction, exponent and any letters glued to it.
      out += '?';
      while (i < text.size() &&
             (IsNameChar(text[i]) || text[i] == '.' ||
              ((text[i] == '+' || text[i] == '-') && (text[i - 1] == 'e' || text[i - 1] == 'E'))))
        ++i;
    } else if (IsNameChar(c)) {
      const size_t begin = i;
      while (i < text.size() && IsNameChar(text[i])) ++i;
      out.append(text.substr(begin, i - begin));
    } else {
      out += (c == '\r' || c == '\n' || c == '\t' || c == '\0') ? ' ' : c;
      ++i;
    }
  }
  if (out.size() > maxLength) out.resize(maxLength);
  return out;
}

}  // namespace norvik

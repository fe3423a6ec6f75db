// Character classes of the expression lexer and the text index (one byte in, boolean out).
#pragma once

namespace norvik {

// A character that may start an identifier: A-Z, a-z, "_" and the bytes 128 to 254.
constexpr bool IsAlpha(char c) {
  const unsigned char u = static_cast<unsigned char>(c);
  return (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || u == '_' || (u >= 128 && u <= 254);
}

constexpr bool IsNumeric(char c) {
  return c >= '0' && c <= '9';
}

constexpr bool IsAlphaNumeric(char c) {
  return IsAlpha(c) || IsNumeric(c);
}

// Allowed inside an identifier but not at its start: "!", "$" and "@".
constexpr bool IsNonLeading(char c) {
  return c == '!' || c == '$' || c == '@';
}

// The default word separators of the text index: * + , - . / : ; < = > \ and the grave accent.
constexpr bool IsSpace(char c) {
  switch (c) {
    case '*':
    case '+':
    case ',':
    case '-':
    case '.':
    case '/':
    case ':':
    case ';':
    case '<':
    case '=':
    case '>':
    case '\\':
    case '`':
      return true;
    default:
      return false;
  }
}

}  // namespace norvik

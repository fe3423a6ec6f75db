/*
 * Cuts an RTF byte string into tokens, moving FPos past what each one covers. Next skips line
 * ends, handles braces and text itself and hands a backslash to ReadControl. After a \bin control
 * word the caller takes the raw data with TakeBytes before calling Next again, or the data would
 * be scanned as RTF. Tokens and taken bytes are views, so the input must outlive them.
 */
#include "platform/ui/rtf_scanner.h"

namespace norvik {

namespace {

constexpr size_t kMaxParamDigits = 10;

bool IsLetter(char ch) {
  return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z');
}
bool IsDigit(char ch) {
  return ch >= '0' && ch <= '9';
}

int HexValue(char ch) {
  if (ch >= '0' && ch <= '9') return ch - '0';
  if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
  if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
  return -1;
}

}  // namespace

ERTFError::ERTFError(size_t offset, const std::string& message)
    : std::runtime_error("RTF error at byte " + std::to_string(offset) + ": " + message),
      FOffset(offset) {}

// At the end of the input the default End token is returned, and again on each further call.
TRTFToken TRTFScanner::Next() {
  while (FPos < FInput.size() && (FInput[FPos] == '\r' || FInput[FPos] == '\n')) ++FPos;
  TRTFToken token;
  token.Offset = FPos;
  if (FPos >= FInput.size()) return token;
  switch (FInput[FPos]) {
    case '{':
      ++FPos;
      token.Kind = TRTFTokenKind::GroupStart;
      return token;
    case '}':
      ++FPos;
      token.Kind = TRTFTokenKind::GroupEnd;
      return token;
    case '\\':
      return ReadControl(FPos);
    default: {
      // The run stops at a line end too, so text broken over lines arrives as several tokens.
      const size_t end = FInput.find_first_of("\\{}\r\n", FPos);
      token.Kind = TRTFTokenKind::Text;
      token.Text = FInput.substr(FPos, end == std::string_view::npos ? end : end - FPos);
      FPos += token.Text.size();
      return token;
    }
  }
}

TRTFToken TRTFScanner::ReadControl(size_t start) {
  TRTFToken token;
  token.Offset = start;
  size_t pos = start + 1;
  if (pos >= FInput.size()) throw ERTFError(start, "a backslash ends the file");
  const char first = FInput[pos];
  if (!IsLetter(first)) {
    if (first == '\'') {
      const int high = pos + 1 < FInput.size() ? HexValue(FInput[pos + 1]) : -1;
      const int low = pos + 2 < FInput.size() ? HexValue(FInput[pos + 2]) : -1;
      if (high < 0 || low < 0) throw ERTFError(start, "\\' is not followed by two hex digits");
      token.Kind = TRTFTokenKind::HexByte;
      // For example, \'81 gives 8 * 16 + 1 = 129, which reads as negative where char is signed.
      token.Symbol = static_cast<char>(high * 16 + low);
      FPos = pos + 3;
      return token;
    }
    token.Kind = TRTFTokenKind::ControlSymbol;
    token.Symbol = first;
    FPos = pos + 1;
    return token;
  }
  while (pos < FInput.size() && IsLetter(FInput[pos])) ++pos;
  token.Kind = TRTFTokenKind::ControlWord;
  token.Text = FInput.substr(start + 1, pos - start - 1);
  bool negative = false;
  // A minus sign counts only when a digit follows; otherwise it stays in the input as text.
  if (pos + 1 < FInput.size() && FInput[pos] == '-' && IsDigit(FInput[pos + 1])) {
    negative = true;
    ++pos;
  }
  int64_t value = 0;
  size_t digits = 0;
  while (pos < FInput.size() && IsDigit(FInput[pos])) {
    // At most ten digits reach value, so it cannot overflow 64 bits; later ones are consumed but
    // ignored, so that they do not turn into text. 9999999999 is then clamped to 2147483647.
    if (digits++ < kMaxParamDigits) value = value * 10 + (FInput[pos] - '0');
    ++pos;
  }
  if (digits > 0) {
    token.HasParam = true;
    if (negative) value = -value;
    if (value > INT32_MAX) value = INT32_MAX;
    if (value < INT32_MIN) value = INT32_MIN;
    token.Param = static_cast<int32_t>(value);
  }
  if (pos < FInput.size() && FInput[pos] == ' ') ++pos;  // the delimiter belongs to the word
  FPos = pos;
  return token;
}

std::string_view TRTFScanner::TakeBytes(int64_t count, size_t wordOffset) {
  // Comparing with the bytes left, rather than adding count to FPos, cannot overflow.
  if (count < 0 || static_cast<uint64_t>(count) > FInput.size() - FPos) {
    throw ERTFError(wordOffset, "\\bin data runs past the end of the file");
  }
  std::string_view bytes = FInput.substr(FPos, static_cast<size_t>(count));
  FPos += bytes.size();
  return bytes;
}

}  // namespace norvik

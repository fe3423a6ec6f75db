// TNORVIKParams::ParseSQL: cutting SQL text into statements and turning parameter markers
// into "?". The scanner knows nothing of SQL beyond quoted literals, bracketed names and
// comments; every line break it passes (CR LF, lone CR, lone LF) counts, wherever it stands.
#include "engine/components/query_params.h"

namespace norvik {

namespace {

class TSQLScanner {
 public:
  TSQLScanner(std::string_view text, TSQLTextPosition& position)
      : FText(text), FPosition(position) {
    // 0-based index of the current character and of the start of its line.
    FIndex = static_cast<size_t>(std::max(position.Pos, 1) - 1);
    const int64_t lineStart = static_cast<int64_t>(FIndex) - (position.Column - 1);
    FLineStart = lineStart < 0 ? 0 : static_cast<size_t>(lineStart);
  }

  bool AtEnd() const { return FIndex >= FText.size(); }
  char Current() const { return FText[FIndex]; }
  char Next() const { return FIndex + 1 < FText.size() ? FText[FIndex + 1] : '\0'; }

  // Moves past the current character, appending it to Out (when given) and counting a line
  // break (CR LF moves past both).
  void Advance(std::string* out) {
    const char c = FText[FIndex];
    if (out) out->push_back(c);
    ++FIndex;
    if (c == '\r' && !AtEnd() && Current() == '\n') {
      if (out) out->push_back('\n');
      ++FIndex;
    }
    if (c == '\r' || c == '\n') {
      ++FPosition.Line;
      FLineStart = FIndex;
    }
  }

  // Blanks and comments, appended to Out.
  void SkipBlanksAndComments(std::string& out) {
    while (!AtEnd()) {
      const auto c = static_cast<unsigned char>(Current());
      if (c < 33) {
        Advance(&out);
      } else if (c == '-' && Next() == '-') {
        while (!AtEnd() && Current() != '\r' && Current() != '\n') Advance(&out);
      } else if (c == '/' && Next() == '*') {
        Advance(&out);
        Advance(&out);
        while (!AtEnd() && !(Current() == '*' && Next() == '/')) Advance(&out);
        if (!AtEnd()) {
          Advance(&out);
          Advance(&out);
        }
      } else {
        return;
      }
    }
  }

  // A literal opened by the current quote, copied through its closing quote; doubled quotes
  // inside stay doubled.
  void CopyQuoted(std::string& out) {
    const char quote = Current();
    Advance(&out);
    while (!AtEnd()) {
      if (Current() == quote) {
        Advance(&out);
        if (AtEnd() || Current() != quote) return;
      }
      Advance(&out);
    }
  }

  void CopyBracketed(std::string& out) {
    while (!AtEnd()) {
      const bool close = Current() == ']';
      Advance(&out);
      if (close) return;
    }
  }

  // The name after a ":" (which is current).
  std::string ReadMarkerName() {
    Advance(nullptr);
    std::string name;
    if (AtEnd()) return name;
    if (Current() == '"') {
      Advance(nullptr);
      while (!AtEnd()) {
        if (Current() == '"') {
          Advance(nullptr);
          if (AtEnd() || Current() != '"') return name;
        }
        name.push_back(Current());
        Advance(nullptr);
      }
      return name;
    }
    if (Current() == '[') {
      Advance(nullptr);
      while (!AtEnd() && Current() != ']') {
        name.push_back(Current());
        Advance(nullptr);
      }
      if (!AtEnd()) Advance(nullptr);
      return name;
    }
    while (!AtEnd() && IsNameChar(static_cast<unsigned char>(Current()))) {
      name.push_back(Current());
      Advance(nullptr);
    }
    return name;
  }

  void Finish() {
    FPosition.Pos = static_cast<int32_t>(FIndex + 1);
    FPosition.Column = static_cast<int32_t>(FIndex - FLineStart + 1);
  }

 private:
  // ASCII letters, digits, "_", "!", "$", "@", and the letters of the 8-bit code page.
  static bool IsNameChar(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '!' || c == '$' || c == '@' || (c >= 128 && c <= 254);
  }

  std::string_view FText;
  TSQLTextPosition& FPosition;
  size_t FIndex = 0;
  size_t FLineStart = 0;
};

}  // namespace

std::string TNORVIKParams::ParseSQL(std::string_view text, TSQLTextPosition& position,
                                    bool doCreate) {
  if (doCreate) Clear();
  TSQLScanner scanner(text, position);
  position.LastLine = position.Line;
  position.LastColumn = position.Column;
  std::string result;
  while (true) {
    scanner.SkipBlanksAndComments(result);
    if (scanner.AtEnd()) break;
    const char c = scanner.Current();
    if (c == '\'' || c == '"') {
      scanner.CopyQuoted(result);
    } else if (c == '[') {
      scanner.CopyBracketed(result);
    } else if (c == ':') {
      const std::string name = scanner.ReadMarkerName();
      if (doCreate && !name.empty()) CreateParam(ftUnknown, name);
      result.push_back('?');
    } else if (c == ';') {
      scanner.Advance(nullptr);
      scanner.SkipBlanksAndComments(result);
      break;
    } else {
      scanner.Advance(&result);
    }
  }
  scanner.Finish();
  return result;
}

}  // namespace norvik

/*
 * Cuts a private copy of the text into tokens, one per call, and turns syntax failures into
 * positioned errors. SetExpression comes first and reads no token, so NextToken must run before
 * the current token means anything. NextToken skips blanks and comments, then leaves the token as
 * the range from FTokenPtr to FPtr, which the text, comparison and error methods read back from
 * FExpression. FLastPtr trails at the end of the token before, and the Mark methods store starts
 * for later text extraction. A failed check ends in RaiseParseError and does not return.
 */
#include "engine/expr/exp_scanner.h"

#include "engine/library/char_classes.h"
#include "engine/library/engine_errors.h"
#include "engine/library/string_helpers.h"

namespace norvik {
namespace {

bool IsLineEnd(uint8_t c) {
  return c == '\n' || c == '\r';
}

uint8_t UpperAscii(uint8_t c) {
  return (c >= 'a' && c <= 'z') ? static_cast<uint8_t>(c - 32) : c;
}

// Only a to z are folded, so bytes above 127 must match exactly: "Select" equals "SELECT", but
// accented letters differing in case do not match.
bool SameAsciiText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (UpperAscii(static_cast<uint8_t>(a[i])) != UpperAscii(static_cast<uint8_t>(b[i])))
      return false;
  return true;
}

}  // namespace

void TExpressionScanner::SetExpression(std::string_view ExpressionBuffer, int32_t LineOffset,
                                       int32_t ColumnOffset) {
  // Clears the marks and saved position too, since offsets into the previous text would be
  // meaningless in the new one.
  FreeExpression();
  // Without a zero byte, find returns npos and substr takes everything. Cutting here means a 0
  // from At can only mean the end of the text.
  FExpression.assign(ExpressionBuffer.substr(0, ExpressionBuffer.find('\0')));
  FCurLine = LineOffset;
  FCurSaveTokenLine = LineOffset;
  FColumnOffset = ColumnOffset;
  FSaveColumnOffset = ColumnOffset;
}

void TExpressionScanner::FreeExpression() {
  FExpression.clear();
  FExpression.shrink_to_fit();
  FPtr = FTokenPtr = FSaveTokenPtr = 0;
  FStatementPtr = FExpressionPtr = FLastPtr = 0;
  FLinePtr = FSaveLinePtr = 0;
  FToken = tkEnd;
  FCurLine = FCurSaveTokenLine = 0;
  FColumnOffset = FSaveColumnOffset = 0;
}

void TExpressionScanner::SkipLineEnd() {
  if (At(FPtr) == '\r' && At(FPtr + 1) == '\n')
    FPtr += 2;
  else
    ++FPtr;
  ++FCurLine;
  // Must follow the move of FPtr, so that it holds the offset of the new line's first character.
  FLinePtr = FPtr;
  FColumnOffset = 1;
}

void TExpressionScanner::SkipBlanksAndComments() {
  // The line of the current token, restored for the error about an unclosed comment.
  const int32_t line = FCurLine;
  // FTokenPtr still points at the previous token while blanks are skipped, so its column needs
  // that token's line start; a later FLinePtr would lie beyond it.
  const size_t linePtr = FLinePtr;
  const int32_t columnOffset = FColumnOffset;
  for (;;) {
    const uint8_t c = At(FPtr);
    // Tested before the blank range 1 to 32, which also contains CR and LF; otherwise lines would
    // not be counted.
    if (IsLineEnd(c)) {
      SkipLineEnd();
    } else if (c >= 1 && c <= 32) {
      ++FPtr;
    } else if (c == '-' && At(FPtr + 1) == '-') {
      FPtr += 2;
      while (At(FPtr) != 0 && !IsLineEnd(At(FPtr))) ++FPtr;
    } else if (c == '/' && At(FPtr + 1) == '*') {
      FPtr += 2;
      for (;;) {
        const uint8_t d = At(FPtr);
        if (d == 0) {
          FCurLine = line;
          FLinePtr = linePtr;
          FColumnOffset = columnOffset;
          ExpectedTokenError('/');
        }
        if (d == '*' && At(FPtr + 1) == '/') {
          FPtr += 2;
          break;
        }
        if (IsLineEnd(d))
          SkipLineEnd();
        else
          ++FPtr;
      }
    } else {
      return;
    }
  }
}

// Works on a local p and sets FPtr just past the closing character. With Doubling, a closing
// character followed by another is content: for 'it''s' the pair at offsets 3 and 4 is stepped
// over and the quote at 6 ends the token, giving FPtr 7. The pair stays in the source text;
// TokenAsString converts it.
void TExpressionScanner::ScanQuoted(int Code, char Closing, bool Doubling) {
  size_t p = FTokenPtr + 1;
  for (;;) {
    const uint8_t c = At(p);
    if (c == 0 || IsLineEnd(c)) {
      // The reported text runs from the opening character to the line end, without the last
      // character before it.
      FPtr = p - 1;
      ExpectedTokenError(Closing);
    }
    ++p;
    if (c == static_cast<uint8_t>(Closing)) {
      if (!Doubling || At(p) != static_cast<uint8_t>(Closing)) break;
      ++p;
    }
  }
  FPtr = p;
  FToken = Code;
}

void TExpressionScanner::ScanNumber() {
  // Digits, then digits, ".", "E", "e" and a sign directly after "E" or "e" make a float.
  while (IsNumeric(At(FPtr))) ++FPtr;
  FToken = tkInteger;
  for (;;) {
    const uint8_t c = At(FPtr);
    const uint8_t previous = At(FPtr - 1);
    // A sign belongs to the number only right after the exponent letter: 1e-3 is one tkFloat,
    // while 1-2 gives tkInteger, "-", tkInteger.
    const bool sign = (c == '+' || c == '-') && (previous == 'E' || previous == 'e');
    if (!IsNumeric(c) && c != '.' && c != 'E' && c != 'e' && !sign) return;
    ++FPtr;
    FToken = tkFloat;
  }
}

int TExpressionScanner::NextToken() {
  // Taken before blanks and comments are skipped, so extracted text ends right at the previous
  // token.
  FLastPtr = FPtr;
  SkipBlanksAndComments();
  FTokenPtr = FPtr;
  const uint8_t c = At(FPtr);
  if (c == 0) {
    FToken = tkEnd;
  } else if (IsAlpha(c)) {
    ++FPtr;
    while (IsAlphaNumeric(At(FPtr)) || IsNonLeading(At(FPtr))) ++FPtr;
    FToken = tkSymbol;
  } else if (c == '#') {
    ++FPtr;
    while (IsNumeric(At(FPtr))) ++FPtr;
    FToken = tkCharCode;
  } else if (c == '\'') {
    ScanQuoted(tkString, '\'', true);
  } else if (c == '"') {
    ScanQuoted(tkQuotedName, '"', true);
  } else if (c == '[') {
    ScanQuoted(tkBracketName, ']', false);
  } else if (IsNumeric(c)) {
    // Reached only when a digit follows the point, as in .5; any other leading point becomes the
    // single-character token ".".
    ScanNumber();
  } else if (c == '.' && IsNumeric(At(FPtr + 1))) {
    ++FPtr;
    for (;;) {
      const uint8_t d = At(FPtr);
      const bool sign = (d == '+' || d == '-') && (At(FPtr - 1) == 'E' || At(FPtr - 1) == 'e');
      if (!IsNumeric(d) && d != 'E' && d != 'e' && !sign) break;
      ++FPtr;
    }
    FToken = tkFloat;
  } else {
    ++FPtr;
    // Cannot collide with the tk codes 0 to 7: zero is the end, and bytes 1 to 32 were skipped as
    // blanks.
    FToken = c;
  }
  return FToken;
}

bool TExpressionScanner::SkipToken(int Value) {
  if (!CheckToken(Value)) return false;
  NextToken();
  return true;
}

void TExpressionScanner::ErrorIfNotToken(int Value) const {
  // The message prints Value as a character, so this suits single-character tokens rather than the
  // tk codes.
  if (!CheckToken(Value)) ExpectedTokenError(static_cast<char>(Value));
}

void TExpressionScanner::ErrorIfNotSkipToken(int Value) {
  ErrorIfNotToken(Value);
  NextToken();
}

bool TExpressionScanner::TokenIsSymbol() const {
  return FToken == tkSymbol || FToken == tkBracketName || FToken == tkQuotedName;
}

bool TExpressionScanner::CheckTokenSymbol(std::string_view Value) const {
  return FToken == tkSymbol &&
         SameAsciiText(std::string_view(FExpression).substr(FTokenPtr, FPtr - FTokenPtr), Value);
}

bool TExpressionScanner::CheckTokenString(std::string_view Value) const {
  return FToken == tkString && SameAsciiText(TokenAsString(), Value);
}

void TExpressionScanner::ErrorIfNotSymbol(std::string_view Value) const {
  if (!CheckTokenSymbol(Value)) ExpectedExpressionError(Value);
}

std::string TExpressionScanner::Text(size_t From, size_t To) const {
  // Covers empty content: for '' TokenAsString asks for a range whose start equals its end.
  if (To <= From || From >= FExpression.size()) return {};
  return FExpression.substr(From, To - From);
}

std::string TExpressionScanner::TokenAsString() const {
  if (FToken == tkBracketName || FToken == tkString || FToken == tkQuotedName)
    return ConvertQuotes(FToken == tkString ? '\'' : ' ', Text(FTokenPtr + 1, FPtr - 1));
  return ConvertQuotes(' ', Text(FTokenPtr, FPtr));
}

std::string TExpressionScanner::TokenLiteralString() const {
  return Text(FTokenPtr, FPtr);
}

std::string TExpressionScanner::SaveTokenLiteralString() const {
  return Text(FSaveTokenPtr, FPtr);
}

// Moving FLastPtr past the current token makes StatementAsString include it. Extract the text
// before calling NextToken again, which would move FLastPtr to the end of the whole text.
void TExpressionScanner::EndAfterToken() {
  FLastPtr = FPtr;
  FPtr = FTokenPtr = FExpression.size();
  FToken = tkEnd;
}

// The line start and column offset are saved with the token, because its column can't be computed
// from those of a later line.
void TExpressionScanner::MarkSaveToken() {
  FSaveTokenPtr = FTokenPtr;
  FCurSaveTokenLine = FCurLine;
  FSaveLinePtr = FLinePtr;
  FSaveColumnOffset = FColumnOffset;
}

std::string TExpressionScanner::StatementAsString() const {
  return Text(FStatementPtr, FLastPtr);
}

std::string TExpressionScanner::ExpressionAsString() const {
  return StripCRLFs(Text(FExpressionPtr, FLastPtr));
}

int32_t TExpressionScanner::GetCurColumn() const {
  // FColumnOffset is the column of the line's first character. With a ColumnOffset of 5, a token
  // at offset 3 of the first line is at column 8; on later lines it would be at column 4.
  return static_cast<int32_t>(FTokenPtr - FLinePtr) + FColumnOffset;
}

int32_t TExpressionScanner::GetCurSaveTokenColumn() const {
  return static_cast<int32_t>(FSaveTokenPtr - FSaveLinePtr) + FSaveColumnOffset;
}

void TExpressionScanner::RaiseParseError(const std::string& Message, int32_t Line,
                                         int32_t Column) const {
  RaiseError(FErrorCode, {.DatabaseName = FErrorDBName,
                          .TableName = FErrorTableName,
                          .Message = Message + " in " + FErrorContext,
                          .Line = Line,
                          .Column = Column});
}

void TExpressionScanner::ExpectedTokenError(char Value) const {
  const uint8_t first = At(FTokenPtr);
  const std::string expected(1, Value);
  if (first == 0 || IsLineEnd(first))
    RaiseParseError("Missing " + expected, FCurLine, GetCurColumn());
  RaiseParseError("Expected " + expected + " but instead found " + TokenLiteralString(), FCurLine,
                  GetCurColumn());
}

void TExpressionScanner::ExpectedExpressionError(std::string_view Description, bool Saved) const {
  const int32_t line = Saved ? FCurSaveTokenLine : FCurLine;
  const int32_t column = Saved ? GetCurSaveTokenColumn() : GetCurColumn();
  // Looks at the current token even with Saved, so text that runs out after the saved token is
  // reported as missing, at the saved position.
  if (FToken == tkEnd) RaiseParseError("Missing " + std::string(Description), line, column);
  RaiseParseError("Expected " + std::string(Description) + " but instead found " +
                      (Saved ? SaveTokenLiteralString() : TokenLiteralString()),
                  line, column);
}

void TExpressionScanner::InvalidExpressionError(bool Saved) const {
  RaiseParseError(
      "Invalid expression " + (Saved ? SaveTokenLiteralString() : TokenLiteralString()) + " found ",
      Saved ? FCurSaveTokenLine : FCurLine, Saved ? GetCurSaveTokenColumn() : GetCurColumn());
}

}  // namespace norvik

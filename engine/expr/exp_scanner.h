// TExpressionScanner: the tokenizer under the expression parser (exp_parser.h), which the SQL
// processor also uses as the scanner of whole statements. It keeps a private copy of the
// text, reads one token at a time, tracks lines and columns for error messages, and raises
// the parser's three kinds of syntax error.
//
// Lines and columns: the first line is numbered LineOffset and its first character has
// column ColumnOffset (both given to SetExpression); LF, CR and CR LF end a line, after which
// lines count on by one and columns restart at 1.
//
// Every error is raised through RaiseError with FErrorCode (10051 for filters, 11949 for SQL),
// the message, the offending token's line and column, FErrorTableName and FErrorDBName. Every
// message ends with " in " and FErrorContext ("filter expression", or for SQL the statement
// keyword followed by " SQL statement").
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/library/error_codes.h"

namespace norvik {

// Token codes (FToken). Any other code is a single character standing for itself, its code
// being the character: "(", ")", ",", ".", "*", "+", "-", "/", "=", "<", ">", "|", "?" ...
inline constexpr int tkEnd = 0;          // end of the text
inline constexpr int tkSymbol = 1;       // identifier
inline constexpr int tkBracketName = 2;  // name in square brackets
inline constexpr int tkString = 3;       // string in single quotes
inline constexpr int tkQuotedName = 4;   // name in double quotes
inline constexpr int tkCharCode = 5;     // "#" and decimal digits
inline constexpr int tkInteger = 6;
inline constexpr int tkFloat = 7;

class TExpressionScanner {
 public:
  TExpressionScanner() = default;
  TExpressionScanner(const TExpressionScanner&) = delete;
  TExpressionScanner& operator=(const TExpressionScanner&) = delete;

  // Takes a private copy of the text (up to its first zero byte) and resets the scan to its
  // start; the first token is not read yet.
  void SetExpression(std::string_view ExpressionBuffer, int32_t LineOffset, int32_t ColumnOffset);
  // Drops the text and the scan state.
  void FreeExpression();

  // Reads the next token and returns its code. Raises the expected-token error for "/" on a
  // comment without its closing "*/", and for the closing character of a string, quoted or
  // bracketed name that is not closed on its line.
  int NextToken();

  int GetToken() const { return FToken; }
  bool CheckToken(int Value) const { return FToken == Value; }
  // When the current token is Value, reads the next token and returns true.
  bool SkipToken(int Value);
  void ErrorIfNotToken(int Value) const;
  void ErrorIfNotSkipToken(int Value);

  // An identifier, a bracketed name or a quoted name.
  bool TokenIsSymbol() const;
  bool TokenIsString() const { return FToken == tkString; }
  // An identifier (never a bracketed or quoted name) equal to Value ignoring case.
  bool CheckTokenSymbol(std::string_view Value) const;
  // A string equal to Value ignoring case.
  bool CheckTokenString(std::string_view Value) const;
  // The expected-expression error naming Value unless CheckTokenSymbol(Value).
  void ErrorIfNotSymbol(std::string_view Value) const;

  // The current token's text: for names and strings without their delimiters; doubled single
  // quotes collapse in strings, doubled single and double quotes in every other token.
  std::string TokenAsString() const;
  // Raw source text from the start of the current token, or of the saved token, to the scan
  // position.
  std::string TokenLiteralString() const;
  std::string SaveTokenLiteralString() const;

  // Where the current token begins in the text, and the text from such an offset to the end
  // of the last token read (the SQL processor keeps the text of each query and item).
  size_t GetTokenOffset() const { return FTokenPtr; }
  std::string SourceTextFrom(size_t Offset) const { return Text(Offset, FLastPtr); }
  // The current token is the last one the scan reads: it counts as read, and the scan stands
  // at the end of the text without reading what follows (a statement ended by ";").
  void EndAfterToken();

  // The current token becomes the saved token.
  void MarkSaveToken();
  void MarkStatement() { FStatementPtr = FTokenPtr; }
  void MarkExpression() { FExpressionPtr = FTokenPtr; }
  // Source text from the marked start to the end of the last token before the current one;
  // ExpressionAsString drops every CR and LF.
  std::string StatementAsString() const;
  std::string ExpressionAsString() const;
  const std::string& GetExpression() const { return FExpression; }

  int32_t GetCurLine() const { return FCurLine; }
  int32_t GetCurColumn() const;
  int32_t GetCurSaveTokenLine() const { return FCurSaveTokenLine; }
  int32_t GetCurSaveTokenColumn() const;

  // "Missing c" at the end of the text or a line end, else "Expected c but instead found
  // <current token>"; at the current token.
  [[noreturn]] void ExpectedTokenError(char Value) const;
  // "Missing d" at the end of the text, else "Expected d but instead found <token>"; the token
  // is the current one, or with Saved the text from the saved token to the current one.
  [[noreturn]] void ExpectedExpressionError(std::string_view Description, bool Saved = false) const;
  // "Invalid expression <token> found  in ..." at the current or the saved token.
  [[noreturn]] void InvalidExpressionError(bool Saved = false) const;
  // Any other message + " in " + context at the given position.
  [[noreturn]] void RaiseParseError(const std::string& Message, int32_t Line, int32_t Column) const;

  TErrorCode FErrorCode = 0;
  std::string FErrorDBName;
  std::string FErrorTableName;
  std::string FErrorContext;

 private:
  uint8_t At(size_t Pos) const {
    return Pos < FExpression.size() ? static_cast<uint8_t>(FExpression[Pos]) : 0;
  }
  std::string Text(size_t From, size_t To) const;
  void SkipLineEnd();
  void SkipBlanksAndComments();
  void ScanQuoted(int Code, char Closing, bool Doubling);
  void ScanNumber();

  std::string FExpression;
  size_t FPtr = 0;
  size_t FTokenPtr = 0;
  size_t FSaveTokenPtr = 0;
  int FToken = tkEnd;
  size_t FStatementPtr = 0;
  size_t FExpressionPtr = 0;
  size_t FLastPtr = 0;
  int32_t FCurLine = 0;
  size_t FLinePtr = 0;
  int32_t FColumnOffset = 0;
  int32_t FCurSaveTokenLine = 0;
  size_t FSaveLinePtr = 0;
  int32_t FSaveColumnOffset = 0;
};

}  // namespace norvik

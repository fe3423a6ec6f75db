// The delimited-text parser: splits the lines of a text file being imported into a table into
// values, one token at a time.
//
// It reads a zero-terminated buffer that the caller owns and never copies. Tokens:
//
//   code                    token
//   ----------------------  -------------------------------------------------------------------
//   0  TOKEN_END            the end of the text (a zero byte); returned again and again
//   1  TOKEN_VALUE          an unquoted value: every character up to the next zero byte, line
//                           feed, carriage return or delimiter (blanks inside and after it kept)
//   3  TOKEN_SINGLEQUOTED   a value in single quotes ('' inside stands for ')
//   4  TOKEN_DOUBLEQUOTED   a value in double quotes ("" inside stands for ")
//   10 TOKEN_LINEFEED       a line feed
//   13 TOKEN_RETURN         a carriage return
//   the delimiter's code    the delimiter
//
// Blanks (code 32; not tabs) before a token are skipped, unless the delimiter is itself a
// blank. A quoted value that is not closed before the end of its line raises the parser's
// error; every other error is raised on the caller's request (it decides what it expected).
// Errors are engine errors with FErrorCode, the message followed by " in " and
// FErrorContext, the line and column of the current token and the table and database names.
// The caller counts lines: it calls IncLine after consuming a line end.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/library/error_codes.h"

namespace norvik {

inline constexpr uint8_t TOKEN_END = 0;
inline constexpr uint8_t TOKEN_VALUE = 1;
inline constexpr uint8_t TOKEN_SINGLEQUOTED = 3;
inline constexpr uint8_t TOKEN_DOUBLEQUOTED = 4;
inline constexpr uint8_t TOKEN_LINEFEED = 10;
inline constexpr uint8_t TOKEN_RETURN = 13;

class TImportParser {
 public:
  // Set by the caller before parsing.
  char FFieldDelimiter = ',';
  TErrorCode FErrorCode = NORVIK_NONE;
  std::string FErrorDBName;
  std::string FErrorTableName;
  std::string FErrorContext;

  // Starts reading Buffer (zero-terminated, owned by the caller) at line 1.
  void SetExpression(const char* buffer);
  // The next line starts at the scan position.
  void IncLine();
  void SkipBlanks();
  uint8_t NextToken();

  // The raw characters from the token's start to the scan position, quotes included.
  std::string TokenLiteralString() const;
  // The value: a quoted token without its quotes and with its doubled quotes collapsed; any
  // other token's characters with doubled quotes of both kinds collapsed.
  std::string TokenAsString() const;

  bool CheckToken(uint8_t code) const { return FToken == code; }
  // An unquoted token whose value equals Value ignoring case.
  bool CheckTokenSymbol(std::string_view value) const;
  // A quoted token whose value equals Value ignoring case.
  bool CheckTokenString(std::string_view value) const;

  uint8_t Token() const { return FToken; }
  int32_t CurLine() const { return FCurLine; }
  // The column of the current token's start, from 1.
  int32_t GetCurColumn() const { return static_cast<int32_t>(FTokenPtr - FLinePtr) + 1; }
  const char* Expression() const { return FExpression; }
  const char* Ptr() const { return FPtr; }
  const char* TokenPtr() const { return FTokenPtr; }
  const char* LinePtr() const { return FLinePtr; }

  // "Missing <Ch>" when the token starts at a zero byte, line feed or carriage return, else
  // "Expected <Ch> but instead found <literal>".
  [[noreturn]] void ExpectedTokenError(char ch) const;
  // "Missing <Expected>" when the token starts at a zero byte, else "Expected <Expected> but
  // instead found <literal>".
  [[noreturn]] void ExpectedExpressionError(std::string_view expected) const;
  // "Invalid expression <literal> found ".
  [[noreturn]] void InvalidExpressionError() const;
  [[noreturn]] void InvalidError(std::string_view message) const;

 private:
  uint8_t ScanQuoted(char quote, uint8_t code);
  [[noreturn]] void Raise(std::string message) const;

  const char* FExpression = nullptr;
  const char* FPtr = nullptr;
  const char* FTokenPtr = nullptr;
  const char* FStringPtr = nullptr;  // just past the closing quote of a quoted token
  const char* FLinePtr = nullptr;
  uint8_t FToken = TOKEN_END;
  int32_t FCurLine = 0;
};

}  // namespace norvik

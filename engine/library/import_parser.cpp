/*
 * Splits a caller-owned, zero-terminated text into tokens by moving pointers through it;
 * characters are copied out when a token's value or literal is asked for. NextToken marks the
 * token's start, sets its code and leaves the scan position just past it, and the value, column
 * and error functions work from that state until the next call. SetExpression has to come first,
 * because the pointers are null before it.
 */
#include "engine/library/import_parser.h"

#include "engine/library/engine_errors.h"
#include "engine/library/locale_collation.h"
#include "engine/library/string_helpers.h"

namespace norvik {
namespace {

bool IsLineEnd(char c) {
  return c == 0 || c == '\n' || c == '\r';
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  // Locale 0 selects the comparison by bytes, and a partial length of 0 compares the whole
  // strings.
  return OSCompareStrings(0, a, b, 0, true) == 0;
}

}  // namespace

void TImportParser::SetExpression(const char* buffer) {
  FExpression = FPtr = FTokenPtr = FStringPtr = FLinePtr = buffer;
  FToken = TOKEN_END;
  FCurLine = 1;
}

void TImportParser::IncLine() {
  ++FCurLine;
  // Columns are counted from FLinePtr, so this must run after the line end is consumed and before
  // the next token's column is read.
  FLinePtr = FPtr;
}

void TImportParser::SkipBlanks() {
  if (FFieldDelimiter == ' ') return;  // blanks are delimiters then
  while (*FPtr == ' ') ++FPtr;
}

uint8_t TImportParser::NextToken() {
  SkipBlanks();
  FTokenPtr = FPtr;
  const char c = *FPtr;
  if (c == '\'') return ScanQuoted('\'', TOKEN_SINGLEQUOTED);
  if (c == '"') return ScanQuoted('"', TOKEN_DOUBLEQUOTED);
  if (IsLineEnd(c) || c == FFieldDelimiter) {
    if (c != 0) ++FPtr;  // the end of the text is never left
    // The cast keeps a delimiter above 127 a positive code, so 0xA7 gives 167.
    FToken = static_cast<uint8_t>(c);
    return FToken;
  }
  while (!IsLineEnd(*FPtr) && *FPtr != FFieldDelimiter) ++FPtr;
  FToken = TOKEN_VALUE;
  return FToken;
}

uint8_t TImportParser::ScanQuoted(char quote, uint8_t code) {
  FToken = code;
  const char* p = FPtr + 1;
  while (true) {
    // The line end is tested before the quote, so a quoted value cannot span lines.
    if (IsLineEnd(*p)) {
      // Unterminated: the literal runs from the opening quote to the line end.
      FPtr = p;
      // FTokenPtr still stands on the opening quote, so the error takes the "Expected" form and
      // the quote's column. FPtr was moved first because the literal in the message ends there.
      ExpectedTokenError(quote);
    }
    if (*p == quote) {
      if (p[1] != quote) break;
      ++p;  // a doubled quote belongs to the value
    }
    ++p;
  }
  FPtr = FStringPtr = p + 1;
  return FToken;
}

std::string TImportParser::TokenLiteralString() const {
  return std::string(FTokenPtr, FPtr);
}

std::string TImportParser::TokenAsString() const {
  if (FToken == TOKEN_SINGLEQUOTED || FToken == TOKEN_DOUBLEQUOTED) {
    const char quote = FToken == TOKEN_SINGLEQUOTED ? '\'' : '"';
    std::string value;
    // FStringPtr - 1 is the closing quote. For 'it''s' the loop copies i, t and the first quote of
    // the pair, steps over the second and copies s.
    for (const char* p = FTokenPtr + 1; p < FStringPtr - 1; ++p) {
      value += *p;
      if (*p == quote) ++p;  // the pair's second quote
    }
    return value;
  }
  return ConvertQuotes(0, std::string_view(FTokenPtr, FPtr - FTokenPtr));
}

bool TImportParser::CheckTokenSymbol(std::string_view value) const {
  return FToken == TOKEN_VALUE && EqualsIgnoringCase(TokenAsString(), value);
}

bool TImportParser::CheckTokenString(std::string_view value) const {
  return (FToken == TOKEN_SINGLEQUOTED || FToken == TOKEN_DOUBLEQUOTED) &&
         EqualsIgnoringCase(TokenAsString(), value);
}

void TImportParser::ExpectedTokenError(char ch) const {
  if (IsLineEnd(*FTokenPtr)) Raise(std::string("Missing ") + ch);
  Raise(std::string("Expected ") + ch + " but instead found " + TokenLiteralString());
}

void TImportParser::ExpectedExpressionError(std::string_view expected) const {
  if (*FTokenPtr == 0) Raise("Missing " + std::string(expected));
  Raise("Expected " + std::string(expected) + " but instead found " + TokenLiteralString());
}

void TImportParser::InvalidExpressionError() const {
  Raise("Invalid expression " + TokenLiteralString() + " found ");
}

void TImportParser::InvalidError(std::string_view message) const {
  Raise(std::string(message));
}

void TImportParser::Raise(std::string message) const {
  message += " in ";
  message += FErrorContext;
  RaiseError(FErrorCode, {.DatabaseName = FErrorDBName,
                          .TableName = FErrorTableName,
                          .Message = std::move(message),
                          .Line = FCurLine,
                          .Column = GetCurColumn()});
}

}  // namespace norvik

/*
 * Computes string function nodes in place. EvaluateStringFunction picks a helper by operator; the
 * helper evaluates the argument nodes, reads them with TokenText or TokenInteger, and writes the
 * result into the function node. An argument has to be evaluated before it is read, except for the
 * character of a TRIM. Arguments are fetched without a range check, so the node must have the
 * shape that exp_shape.h describes.
 */
#include "engine/expr/exp_string_functions.h"

#include <algorithm>
#include <cstring>

#include "engine/expr/exp_operators.h"
#include "engine/expr/exp_shape.h"
#include "engine/expr/exp_value.h"
#include "engine/library/locale_collation.h"
#include "engine/library/zstring_helpers.h"

namespace norvik {
namespace {

// A value that WriteNumber does not accept for this node becomes NULL.
void WriteInteger(TExpToken& token, int64_t value) {
  if (!WriteNumber(token, {TNumber::nkInteger, value, 0})) SetNullValue(token);
}

void ChangeCase(TExpToken& token, const TExpEvaluation& evaluation) {
  TExpToken& text = ArgumentOf(token, 0);
  evaluation.Evaluate(&text);
  // The text is copied into the function node first and mapped there, so the argument keeps its
  // own value.
  SetTextValue(token, TokenText(text));
  char* value = reinterpret_cast<char*>(token.GetValue());
  if (token.FTokenOperator == eoUPPER)
    OSUpperString(evaluation.LocaleID, value);
  else
    OSLowerString(evaluation.LocaleID, value);
}

void Substring(TExpToken& token, const TExpEvaluation& evaluation) {
  for (TExpToken* argument : token.FArgumentExpTokens) evaluation.Evaluate(argument);
  const std::string_view text = TokenText(ArgumentOf(token, 0));
  // A start below 1 moves to 1 without shortening the count: SUBSTRING('abc', 0, 2) gives 'ab'.
  const int64_t start = std::max<int64_t>(TokenInteger(ArgumentOf(token, 1)), 1);
  // Characters left from start on: for 'abc' and start 2 that is 3 - 2 + 1 = 2, for start 5 it is
  // -1, raised to 0 below. 64-bit arithmetic keeps extreme arguments from overflowing.
  int64_t length = static_cast<int64_t>(text.size()) - start + 1;
  if (token.GetArgumentCount() > 2)
    length = std::min<int64_t>(length, TokenInteger(ArgumentOf(token, 2)));
  length = std::max<int64_t>(length, 0);
  // The test also keeps substr from being called with a position beyond the text, which would
  // throw.
  SetTextValue(token, length > 0
                          ? text.substr(static_cast<size_t>(start - 1), static_cast<size_t>(length))
                          : std::string_view());
}

// Measures the result before writing it, so an oversized one is turned down without preparing a
// buffer for it.
void Replace(TExpToken& token, const TExpEvaluation& evaluation) {
  for (int32_t i = 2; i >= 0; --i) evaluation.Evaluate(&ArgumentOf(token, i));
  const std::string_view search = TokenText(ArgumentOf(token, 0));
  const std::string_view replacement = TokenText(ArgumentOf(token, 1));
  const std::string_view text = TokenText(ArgumentOf(token, 2));
  const size_t length = CalculateReplaceSize(search, replacement, text);
  if (length > std::max(text.size(), MAX_STRING_RESULT_LENGTH)) {
    SetNullValue(token);
    return;
  }
  ReplaceString(search, replacement, text, PrepareTextValue(token, length));
}

void Search(TExpToken& token, const TExpEvaluation& evaluation) {
  TExpToken& search = ArgumentOf(token, 0);
  TExpToken& text = ArgumentOf(token, 1);
  evaluation.Evaluate(&search);
  evaluation.Evaluate(&text);
  int64_t result = 0;
  // Only the text is tested for NULL; a NULL search string goes on as an empty one.
  if (!text.FIsNull) {
    result = token.FTokenOperator == eoPOS ? PosString(TokenText(search), TokenText(text))
                                           : OccursString(TokenText(search), TokenText(text));
  }
  WriteInteger(token, result);
}

void Trim(TExpToken& token, const TExpEvaluation& evaluation) {
  // The character to remove is read from argument 0, which is not evaluated.
  const std::string_view trimmed = TokenText(ArgumentOf(token, 0));
  TExpToken& text = ArgumentOf(token, 1);
  evaluation.Evaluate(&text);
  SetTextValue(token, TokenText(text));
  // With no character to remove, the copied text stands as it is.
  if (trimmed.empty()) return;
  char* value = reinterpret_cast<char*>(token.GetValue());
  // Only the first character counts: trimming 'xy' from both ends of 'xxayy' gives 'ayy'.
  switch (token.FTokenOperator) {
    case eoTRIMLEADING:
      LeftTrimString(value, trimmed.front());
      break;
    case eoTRIMTRAILING:
      RightTrimString(value, trimmed.front());
      break;
    default:
      TrimString(value, trimmed.front());
      break;
  }
  // Trimming shortens the text inside its buffer. Everything behind the new end is cleared so that
  // no old characters remain there, and a memo also gives up the unused size, keeping one byte for
  // the terminator.
  const size_t length = std::strlen(value);
  std::memset(value + length, 0, static_cast<size_t>(token.GetDataSize()) - length);
  if (token.FDataType == TYPE_BLOB) token.SetDataSize(static_cast<int32_t>(length + 1));
}

void LeftOrRight(TExpToken& token, const TExpEvaluation& evaluation) {
  evaluation.Evaluate(&ArgumentOf(token, 0));
  evaluation.Evaluate(&ArgumentOf(token, 1));
  const std::string_view text = TokenText(ArgumentOf(token, 0));
  // Clamped to 0 up to the text size before the cast, so -1 becomes 0 and 2147483647 on 'abc'
  // becomes 3.
  const int count = static_cast<int>(
      std::min<int64_t>(std::max(TokenInteger(ArgumentOf(token, 1)), 0), text.size()));
  char* dest = PrepareTextValue(token, static_cast<size_t>(count));
  if (token.FTokenOperator == eoLEFT)
    LeftString(text, count, dest);
  else
    RightString(text, count, dest);
}

void Repeat(TExpToken& token, const TExpEvaluation& evaluation) {
  evaluation.Evaluate(&ArgumentOf(token, 0));
  evaluation.Evaluate(&ArgumentOf(token, 1));
  const std::string_view text = TokenText(ArgumentOf(token, 0));
  int64_t times = std::max(TokenInteger(ArgumentOf(token, 1)), 0);
  // Leaving early on an empty text also keeps the division below from dividing by zero.
  if (text.empty() || times == 0) {
    SetTextValue(token, {});
    return;
  }
  times = std::min<int64_t>(times, static_cast<int64_t>(MAX_STRING_RESULT_LENGTH / text.size()));
  // A text longer than the limit makes the quotient 0; it is then returned once instead of
  // vanishing.
  const auto count = static_cast<int>(std::max<int64_t>(times, 1));
  RepeatString(text, count, PrepareTextValue(token, static_cast<size_t>(count) * text.size()));
}

// Shares the evaluation of the + operator. The node must be sized for both texts before
// EvaluateBinary writes into it.
void Concat(TExpToken& token, const TExpEvaluation& evaluation) {
  TExpToken& first = ArgumentOf(token, 0);
  TExpToken& second = ArgumentOf(token, 1);
  evaluation.Evaluate(&first);
  evaluation.Evaluate(&second);
  SizeConcatenation(first, second, token);
  token.FDataDecimals = 0;
  EvaluateBinary(eoADD, first, second, token, evaluation.LocaleID);
}

}  // namespace

// Keep this list in step with the switch in EvaluateStringFunction: an operator added only here
// would evaluate to NULL.
bool IsStringFunction(TExpOperator Operator) {
  switch (Operator) {
    case eoUPPER:
    case eoLOWER:
    case eoSUBSTRING:
    case eoREPLACE:
    case eoPOS:
    case eoOCCURS:
    case eoTRIMLEADING:
    case eoTRIMTRAILING:
    case eoTRIMBOTH:
    case eoLENGTH:
    case eoLEFT:
    case eoRIGHT:
    case eoREPEAT:
    case eoCONCAT:
      return true;
    default:
      return false;
  }
}

void EvaluateStringFunction(TExpToken& Token, const TExpEvaluation& Evaluation) {
  switch (Token.FTokenOperator) {
    case eoUPPER:
    case eoLOWER:
      ChangeCase(Token, Evaluation);
      break;
    case eoSUBSTRING:
      Substring(Token, Evaluation);
      break;
    case eoREPLACE:
      Replace(Token, Evaluation);
      break;
    case eoPOS:
    case eoOCCURS:
      Search(Token, Evaluation);
      break;
    case eoTRIMLEADING:
    case eoTRIMTRAILING:
    case eoTRIMBOTH:
      Trim(Token, Evaluation);
      break;
    case eoLENGTH: {
      TExpToken& text = ArgumentOf(Token, 0);
      Evaluation.Evaluate(&text);
      // Trailing blanks count, as the size is that of the whole text.
      WriteInteger(Token, static_cast<int64_t>(TokenText(text).size()));
      break;
    }
    case eoLEFT:
    case eoRIGHT:
      LeftOrRight(Token, Evaluation);
      break;
    case eoREPEAT:
      Repeat(Token, Evaluation);
      break;
    case eoCONCAT:
      Concat(Token, Evaluation);
      break;
    default:
      SetNullValue(Token);
      break;
  }
}

}  // namespace norvik

/*
 * Walks an expression tree depth first and leaves the results in the visited nodes themselves.
 * Both public entry points build a walker around one set of evaluation settings; it branches on
 * the node kind, evaluates the operands that kind needs and only then passes the node to the
 * operator and function units, which read those operands' values. Operands that a short circuit or
 * an untaken branch skips keep whatever an earlier record left in them. Conditionals, casts and
 * most aggregates move a value from an argument into their own node through EvaluateExpression,
 * which converts it to the node's type and size.
 */
#include "engine/expr/exp_evaluator.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "engine/expr/exp_context.h"
#include "engine/expr/exp_custom_call.h"
#include "engine/expr/exp_date_functions.h"
#include "engine/expr/exp_numeric_functions.h"
#include "engine/expr/exp_operators.h"
#include "engine/expr/exp_shape.h"
#include "engine/expr/exp_string_functions.h"
#include "engine/expr/exp_value.h"
#include "engine/library/engine_errors.h"
#include "engine/library/os_info.h"
#include "engine/library/value_conversion.h"
#include "engine/library/wildcard_match.h"

namespace norvik {
namespace {

// The smallest buffer in which the value of any type converts in place.
constexpr int32_t kConversionBufferSize = NEW_TOKEN_VALUE_SIZE;

// The error carries the node's line and column, so it points into the expression's text.
[[noreturn]] void RaiseIllegal(const TExpToken& token, const std::string& what) {
  RaiseError(NORVIK_SQLPARSE, {.Message = "Internal error: " + what + " specified illegally",
                               .Line = token.FLine,
                               .Column = token.FColumn});
}

[[noreturn]] void RaiseIllegalColumn(const TExpToken& token) {
  RaiseIllegal(token, "Column \"" + token.FFieldName + "\"");
}

// The first character of a node's text; 0 for none.
char FirstCharacter(const TExpToken& token) {
  const std::string_view text = TokenText(token);
  return text.empty() ? '\0' : text.front();
}

// Holds only the settings of one evaluation. Results live in the nodes, which is why the methods
// can be const although they change the tree.
class TWalker {
 public:
  explicit TWalker(const TExpEvaluation& evaluation) : FEvaluation(evaluation) {}

  void Evaluate(TExpToken* token) const;

 private:
  void EvaluateField(TExpToken& token) const;
  void EvaluateBinaryNode(TExpToken& token) const;
  void EvaluateCompareNode(TExpToken& token) const;
  void EvaluatePredicate(TExpToken& token) const;
  // These three return the positive outcome; EvaluatePredicate inverts it for the NOT forms and
  // stores it in the node.
  bool EvaluateLike(TExpToken& token) const;
  bool EvaluateIn(TExpToken& token) const;
  bool EvaluateSubSelect(TExpToken& token) const;
  void EvaluateFunction(TExpToken& token) const;
  void EvaluateGeneralFunction(TExpToken& token) const;
  void EvaluateCase(TExpToken& token) const;
  // Evaluates the argument and converts its value into the node.
  void TakeArgument(TExpToken& token, int32_t index) const;

  // A reference, not a copy: the evaluation must outlive the walker.
  const TExpEvaluation& FEvaluation;
};

// A null token is accepted, so an argument that may be absent, such as the second one of LIST, can
// be passed without a check.
void TWalker::Evaluate(TExpToken* token) const {
  if (!token) return;
  TExpToken& node = *token;
  // A mark set for an earlier record must not survive into this one. A constant is not computed
  // again, so clearing its mark here would lose it for good.
  if (node.FTokenType != etCONST) node.FInvalidValue = false;
  switch (node.FTokenType) {
    case etFIELD:
      EvaluateField(node);
      break;
    case etUNARY:
      // The node may still be NULL from the previous record, so the flag is reset before the
      // operator writes its result.
      node.FIsNull = false;
      if (!node.FLeftExpToken) {
        SetNullValue(node);
        break;
      }
      Evaluate(node.FLeftExpToken);
      EvaluateUnary(node.FTokenOperator, *node.FLeftExpToken, node);
      break;
    case etBINARY:
      EvaluateBinaryNode(node);
      break;
    case etCOMPARE:
      EvaluateCompareNode(node);
      break;
    case etEXTBINARY:
      EvaluatePredicate(node);
      break;
    case etFUNC:
      EvaluateFunction(node);
      break;
    default:  // constants, NULL and tuple nodes keep their value
      break;
  }
}

void TWalker::EvaluateField(TExpToken& token) const {
  token.FIsNull = false;
  if (!FEvaluation.FieldCallback) RaiseIllegalColumn(token);
  // The callback resizes the buffer itself for strings and BLOBs; room for the other types has to
  // exist before it runs.
  ReserveValue(token, MIN_VALUE_BUFFER_SIZE);
  if (!FEvaluation.FieldCallback(FEvaluation.ClientData, FEvaluation.RecordBuffer, &token))
    RaiseIllegalColumn(token);
}

void TWalker::EvaluateBinaryNode(TExpToken& token) const {
  token.FIsNull = false;
  TExpToken* left = token.FLeftExpToken;
  TExpToken* right = token.FRightExpToken;
  if (!left || !right) {
    SetNullValue(token);
    return;
  }
  const TExpOperator op = token.FTokenOperator;
  if (op == eoAND || op == eoOR) {
    Evaluate(left);
    const bool truth = TokenTruth(*left);
    // The right operand decides only when the left one does not.
    if (truth == (op == eoOR)) {
      SetBooleanValue(token, truth);
      return;
    }
    Evaluate(right);
    SetBooleanValue(token, TokenTruth(*right));
    return;
  }
  Evaluate(left);
  Evaluate(right);
  // The lengths of both texts are known only once the operands are evaluated, so the result is
  // sized here, before EvaluateBinary joins them.
  if (op == eoADD && IsTextType(left->FDataType) && IsTextType(right->FDataType))
    SizeConcatenation(*left, *right, token);
  EvaluateBinary(op, *left, *right, token, FEvaluation.LocaleID);
}

void TWalker::EvaluateCompareNode(TExpToken& token) const {
  token.FIsNull = false;
  TExpToken* left = token.FLeftExpToken;
  TExpToken* right = token.FRightExpToken;
  // A missing operand gives FALSE here, whereas a binary node becomes NULL.
  if (!left || !right) {
    SetBooleanValue(token, false);
    return;
  }
  Evaluate(left);
  Evaluate(right);
  // The left operand's type alone selects the text comparison, the only branch that uses the
  // partial length and the case option.
  if (IsTextType(left->FDataType)) {
    // Clamping keeps an out-of-range length at the nearest limit: -1 becomes 0 and 70000 becomes
    // 65535, where a bare cast would turn 70000 into 4464.
    const auto partial =
        static_cast<uint16_t>(std::clamp<int32_t>(token.FPartialLength, 0, UINT16_MAX));
    EvaluateCompare(token.FTokenOperator, partial, token.FCaseInsensitive, *left, *right, token,
                    FEvaluation.LocaleID);
  } else if (token.FTokenOperator >= eoEQ && token.FTokenOperator <= eoLE) {
    // The range test relies on the relational operators standing together in the enumeration from
    // eoEQ to eoLE. Adding an operator between them would send it here.
    SetBooleanValue(token,
                    CompareTokens(token.FTokenOperator, *left, *right, FEvaluation.LocaleID));
  } else {
    EvaluateBinary(token.FTokenOperator, *left, *right, token, FEvaluation.LocaleID);
  }
}

void TWalker::EvaluatePredicate(TExpToken& token) const {
  token.FIsNull = false;
  // The inversion for the NOT forms happens inside the shape check, so a malformed NOT LIKE or NOT
  // IN is FALSE as well, not TRUE.
  bool outcome = false;
  if (HasSoundShape(token)) {
    switch (token.FTokenOperator) {
      case eoLIKE:
        outcome = EvaluateLike(token);
        break;
      case eoNOTLIKE:
        outcome = !EvaluateLike(token);
        break;
      case eoIN:
        outcome = EvaluateIn(token);
        break;
      case eoNOTIN:
        outcome = !EvaluateIn(token);
        break;
      case eoSUBIN:
        outcome = EvaluateSubSelect(token);
        break;
      case eoNOTSUBIN:
        outcome = !EvaluateSubSelect(token);
        break;
      case eoBETWEEN:
      case eoNOTBETWEEN: {
        TExpToken& value = ArgumentOf(token, 0);
        Evaluate(&value);
        Evaluate(&ArgumentOf(token, 1));
        Evaluate(&ArgumentOf(token, 2));
        const int32_t locale = FEvaluation.LocaleID;
        // Both bounds are already evaluated at this point, so their fields are read even if the
        // lower bound fails; only the second comparison is skipped. With A = 5, "A BETWEEN 6 AND
        // 9" stops at 5 >= 6, and the NOT form turns that into TRUE.
        const bool within = CompareTokens(eoGE, value, ArgumentOf(token, 1), locale) &&
                            CompareTokens(eoLE, value, ArgumentOf(token, 2), locale);
        outcome = token.FTokenOperator == eoBETWEEN ? within : !within;
        break;
      }
      default:
        break;
    }
  }
  SetBooleanValue(token, outcome);
}

bool TWalker::EvaluateLike(TExpToken& token) const {
  TExpToken& value = ArgumentOf(token, 0);
  TExpToken& pattern = ArgumentOf(token, 1);
  Evaluate(&value);
  Evaluate(&pattern);
  // The escape character is a constant; it is read, not evaluated.
  const char escape = token.GetArgumentCount() > 2 ? FirstCharacter(ArgumentOf(token, 2)) : '\0';
  // NULL on either side counts as no match. There is no third outcome, so NOT LIKE on a NULL value
  // is TRUE.
  if (value.FIsNull || pattern.FIsNull) return false;
  return LikeString(FEvaluation.LocaleID, TokenText(value), TokenText(pattern), escape);
}

bool TWalker::EvaluateIn(TExpToken& token) const {
  TExpToken& value = ArgumentOf(token, 0);
  Evaluate(&value);
  // Argument 0 is the tested value; the list starts at 1. Members are evaluated one at a time, so
  // those behind a match cause no field reads.
  for (int32_t i = 1; i < token.GetArgumentCount(); ++i) {
    TExpToken& member = ArgumentOf(token, i);
    Evaluate(&member);
    if (CompareTokens(eoEQ, value, member, FEvaluation.LocaleID)) return true;
  }
  return false;
}

bool TWalker::EvaluateSubSelect(TExpToken& token) const {
  // The sub-query receives the whole predicate node, so the tested value must be in place before
  // it is asked.
  Evaluate(&ArgumentOf(token, 0));
  // A node that came from a peer has no sub-query.
  TExpContext* query = ArgumentOf(token, 1).FSourceObject;
  // A missing sub-query and a negative count are handled alike and raise. Zero is a valid answer:
  // no row matches.
  const int64_t matches = query ? query->CountSubSelectMatches(&token) : -1;
  if (matches < 0) RaiseIllegal(token, "Sub-query");
  return matches > 0;
}

void TWalker::TakeArgument(TExpToken& token, int32_t index) const {
  TExpToken& argument = ArgumentOf(token, index);
  Evaluate(&argument);
  EvaluateExpression(token, argument);
}

void TWalker::EvaluateFunction(TExpToken& token) const {
  const TExpOperator op = token.FTokenOperator;
  // EXISTS keeps the value the SQL processor gives it.
  if (op == eoSUBEXISTS || op == eoNOTSUBEXISTS) return;
  token.FIsNull = false;
  // Custom functions leave before the shape check, and the rule for empty text at the end does not
  // apply to them either.
  if (op == eoCUSTOMFUNC) {
    EvaluateCustomFunction(token, FEvaluation);
    return;
  }
  if (!HasSoundShape(token)) {
    SetNullValue(token);
    return;
  }
  if (IsStringFunction(op)) {
    EvaluateStringFunction(token, FEvaluation);
  } else if (IsNumericFunction(op)) {
    EvaluateNumericFunction(token, FEvaluation);
  } else if (IsDateFunction(op)) {
    EvaluateDateFunction(token, FEvaluation);
  } else {
    EvaluateGeneralFunction(token);
  }
  // A text result that comes out empty is NULL.
  const bool text = token.FDataType == TYPE_ZSTRING ||
                    (token.FDataType == TYPE_BLOB && token.FSubType == SUBTYPE_MEMO);
  if (text && !token.FIsNull && TokenText(token).empty()) token.FIsNull = true;
}

void TWalker::EvaluateGeneralFunction(TExpToken& token) const {
  const TExpOperator op = token.FTokenOperator;
  switch (op) {
    case eoSUM:
    case eoRUNSUM:
    case eoMIN:
    case eoMAX:
    case eoAVG:
    case eoSTDDEV:
    case eoCAST:
      // Nothing is added up or compared across records here: the node just holds this record's
      // argument in its own type, the same conversion a CAST makes.
      TakeArgument(token, 0);
      break;
    case eoLIST:
      TakeArgument(token, 0);
      // The second argument is evaluated into its own node and does not become part of this node's
      // value.
      Evaluate(token.GetArgumentExpToken(1));
      break;
    case eoCOUNT: {
      // Counting looks only at whether there is a value.
      TExpToken& argument = ArgumentOf(token, 0);
      Evaluate(&argument);
      // The value is cleared and only the null flag carries information: a present argument gives
      // 0, a NULL one gives NULL.
      ClearValue(token);
      token.FIsNull = argument.FIsNull;
      break;
    }
    case eoIF: {
      TExpToken& condition = ArgumentOf(token, 0);
      Evaluate(&condition);
      // Only the chosen branch is evaluated, so the fields of the other one are not read.
      TakeArgument(token, TokenTruth(condition) ? 1 : 2);
      break;
    }
    case eoIFNULL: {
      TExpToken& tested = ArgumentOf(token, 0);
      Evaluate(&tested);
      // The second argument is the result for NULL and the third the result otherwise: IFNULL(A,
      // 1, 2) with A = 5 gives 2, not 5.
      TakeArgument(token, tested.FIsNull ? 1 : 2);
      break;
    }
    case eoCOALESCE:
      for (TExpToken* argument : token.FArgumentExpTokens) {
        Evaluate(argument);
        if (!argument->FIsNull) {
          // The first value that is not NULL ends the search even if its conversion fails and
          // leaves the node NULL; later arguments are not tried.
          EvaluateExpression(token, *argument);
          return;
        }
      }
      SetNullValue(token);
      break;
    case eoNULLIF: {
      TExpToken& first = ArgumentOf(token, 0);
      TExpToken& second = ArgumentOf(token, 1);
      Evaluate(&first);
      Evaluate(&second);
      const bool equal = CompareTokens(eoEQ, first, second, FEvaluation.LocaleID);
      // A third argument, where the node has one, receives the outcome of the comparison; the
      // result does not depend on it.
      if (TExpToken* work = token.GetArgumentExpToken(2)) SetBooleanValue(*work, equal);
      if (equal)
        SetNullValue(token);
      else
        EvaluateExpression(token, first);
      break;
    }
    case eoCASE:
      EvaluateCase(token);
      break;
    case eoCASEOPTION:
    case eoCASERESULT:
      // EvaluateCase picks entries out of these two lists without evaluating the list nodes
      // themselves. Doing so would evaluate every entry and defeat the stop at the first true
      // option.
      for (TExpToken* argument : token.FArgumentExpTokens) Evaluate(argument);
      break;
    case eoTEXTSEARCH:
    case eoTEXTOCCURS: {
      TExpToken& words = ArgumentOf(token, 0);
      TExpToken& field = ArgumentOf(token, 1);
      Evaluate(&words);
      Evaluate(&field);
      // Only a field node can lead to a data source. Otherwise the search is FALSE and the count
      // 0.
      TExpContext* source = field.FTokenType == etFIELD ? field.FDataSource : nullptr;
      if (op == eoTEXTSEARCH) {
        SetBooleanValue(token, source && source->TextSearch(field, TokenText(words)));
      } else {
        const int32_t count = source ? source->TextOccurs(field, TokenText(words)) : 0;
        // If the number cannot be written in the node's type, the node becomes NULL instead of
        // keeping an older number.
        if (!WriteNumber(token, {TNumber::nkInteger, count, 0})) SetNullValue(token);
      }
      break;
    }
    case eoLASTAUTOINC:
    case eoIDENTCURRENT: {
      const int32_t value = token.FDataSource ? token.FDataSource->GetLastAutoIncID() : 0;
      if (!WriteNumber(token, {TNumber::nkInteger, value, 0})) SetNullValue(token);
      break;
    }
    case eoCURGUID:
      SetTextValue(token, OSCreateGUIDString());
      break;
    default:  // an operator that is no function
      SetNullValue(token);
      break;
  }
}

void TWalker::EvaluateCase(TExpToken& token) const {
  // The shape check guarantees an option list and a result list one entry longer.
  const TExpToken& options = ArgumentOf(token, 0);
  TExpToken& results = ArgumentOf(token, 1);
  const int32_t count = options.GetArgumentCount();
  // Options are tested in order and the result with the same index is taken. With two options,
  // "WHEN A = 1 ... WHEN A = 5" and A = 5, option 1 is true and result 1 is used; if neither were
  // true, result 2, the entry past the last option, would apply.
  for (int32_t i = 0; i < count; ++i) {
    TExpToken& option = ArgumentOf(options, i);
    Evaluate(&option);
    if (TokenTruth(option)) {
      TExpToken& result = ArgumentOf(results, i);
      Evaluate(&result);
      EvaluateExpression(token, result);
      return;
    }
  }
  TExpToken& otherwise = ArgumentOf(results, count);
  Evaluate(&otherwise);
  EvaluateExpression(token, otherwise);
}

// Between a BLOB and another type the bytes are copied.
void CopyBlobValue(TExpToken& result, const TExpToken& source) {
  // The byte count is limited to what the buffer really holds: a node claiming 100 bytes over a 16
  // byte buffer yields 16, a negative size yields 0.
  const auto held = static_cast<int32_t>(
      std::min<int64_t>(std::max(source.GetDataSize(), 0), source.GetValueBufferSize()));
  if (result.FDataType == TYPE_ZSTRING) {
    // At least one byte is needed for the terminator. With size 21 and a 5001 byte source, 21
    // bytes are copied and the last is overwritten with 0, leaving 20 characters.
    const int32_t size = std::max(result.GetDataSize(), 1);
    const int32_t count = std::min(held, size);
    ReserveValue(result, static_cast<size_t>(size));
    uint8_t* value = result.GetValue();
    if (count > 0) std::memcpy(value, source.GetValue(), static_cast<size_t>(count));
    std::memset(value + count, 0, static_cast<size_t>(size - count));
    value[size - 1] = 0;
  } else {
    result.SetDataSize(held);
    ReserveValue(result, static_cast<size_t>(held));
    // With nothing held a buffer pointer may be null, which memcpy does not accept even for a
    // length of 0.
    if (held > 0) std::memcpy(result.GetValue(), source.GetValue(), static_cast<size_t>(held));
  }
  result.FIsNull = false;
}

}  // namespace

void TExpEvaluation::Evaluate(TExpToken* Token) const {
  TWalker(*this).Evaluate(Token);
}

void EvaluateExpressionToken(TExpToken* NextToken, const uint8_t* RecordBuffer,
                             TExpContext* ClientData, TExpFieldCallback FieldCallback,
                             int32_t LocaleID, TCustomFunctionHost* CustomFunctions) {
  const TExpEvaluation evaluation{RecordBuffer, ClientData, FieldCallback, LocaleID,
                                  CustomFunctions};
  evaluation.Evaluate(NextToken);
}

void EvaluateExpression(TExpToken& ResultToken, const TExpToken& ExpressionToken) {
  if (ExpressionToken.FIsNull) {
    if (ResultToken.FDataType == TYPE_BLOB) ResultToken.SetDataSize(1);
    SetNullValue(ResultToken);
    return;
  }
  // BLOBs must branch off before the conversion below, which works within the result's fixed size.
  if (ExpressionToken.FDataType == TYPE_BLOB || ResultToken.FDataType == TYPE_BLOB) {
    CopyBlobValue(ResultToken, ExpressionToken);
    return;
  }
  const int32_t sourceSize =
      std::clamp(ExpressionToken.GetDataSize(), 0, ExpressionToken.GetValueBufferSize());
  const int32_t resultSize = ResultToken.GetDataSize();
  // Without a size there is no room for a value, and the terminator written at resultSize - 1
  // would land in front of the buffer.
  if (resultSize <= 0) {
    SetNullValue(ResultToken);
    return;
  }
  // The value converts in place in the result's own buffer, which is large enough for both
  // forms.
  const auto room = static_cast<size_t>(std::max({sourceSize, resultSize, kConversionBufferSize}));
  ReserveValue(ResultToken, room);
  // Fetched only after ReserveValue, because growing the buffer may move it.
  uint8_t* buffer = ResultToken.GetValue();
  if (sourceSize > 0)
    std::memcpy(buffer, ExpressionToken.GetValue(), static_cast<size_t>(sourceSize));
  // Clears what a longer value of an earlier record may have left behind the source bytes, since
  // the conversion works on this same buffer.
  std::memset(buffer + sourceSize, 0, room - static_cast<size_t>(sourceSize));
  if (!ConvertExpression(ExpressionToken.FDataType, sourceSize, ExpressionToken.FDataDecimals,
                         ResultToken.FDataType, resultSize, ResultToken.FDataDecimals, buffer)) {
    SetNullValue(ResultToken);
    return;
  }
  if (ResultToken.FDataType == TYPE_ZSTRING) buffer[resultSize - 1] = 0;
  if (ResultToken.FDataType == TYPE_BOOL)
    StoreNative<uint16_t>(buffer, VerifyWordBool(LoadNative<uint16_t>(buffer)));
  // Set only once the conversion has succeeded; the paths that fail return earlier with NULL.
  ResultToken.FIsNull = false;
}

}  // namespace norvik

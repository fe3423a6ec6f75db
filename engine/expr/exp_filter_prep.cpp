/*
 * Turns an expression tree into a separate tree for filtering. TPreparation::Build walks the
 * source recursively, copying nodes that depend on a field and letting EvaluateConstant replace
 * field-free parts by constants. Comparisons, LIKE and other predicates have their own builders,
 * which convert constants toward the operand they are compared with and may rewrite the node. In a
 * comparison the order counts: fold, adjust the operator to the conversion, then look for a
 * wildcard in the folded text. New nodes belong to a TExpTree until a setter hands them to a
 * parent's raw link. Folding writes computed values into the source nodes.
 */
#include "engine/expr/exp_filter_prep.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "engine/expr/exp_literal.h"
#include "engine/expr/exp_tree_edit.h"
#include "engine/expr/exp_value.h"
#include "engine/expr/exp_verifier.h"
#include "engine/library/native_types.h"

namespace norvik {
namespace {

// Relies on eoEQ to eoLE being one unbroken run in TExpOperator. KeepMeaning takes any operator it
// does not name for eoLE.
bool IsComparison(TExpOperator op) {
  return op >= eoEQ && op <= eoLE;
}

// A copy of one node without its operands and arguments.
TExpTree CopyNode(const TExpToken& token) {
  TExpTree copy(new TExpToken);
  copy->Copy(token);
  // The copy must not keep links into the source tree, or DropOperands on the copy would free the
  // source's nodes.
  copy->FLeftExpToken = nullptr;
  copy->FRightExpToken = nullptr;
  copy->FArgumentExpTokens.clear();
  copy->FUpperExpToken = nullptr;
  copy->FLine = token.FLine;
  copy->FColumn = token.FColumn;
  copy->FFunctionDefinition = token.FFunctionDefinition;
  return copy;
}

// Ownership passes to the returned raw pointer, so the result has to be stored in parent. A null
// child gives a null link.
TExpToken* Adopt(TExpToken& parent, TExpTree child) {
  if (child) child->FUpperExpToken = &parent;
  return child.release();
}

// Overwrites the link without freeing what it held, so the operand must be empty, as it is after
// CopyNode or DropOperands.
void SetLeft(TExpToken& parent, TExpTree child) {
  parent.FLeftExpToken = Adopt(parent, std::move(child));
}
void SetRight(TExpToken& parent, TExpTree child) {
  parent.FRightExpToken = Adopt(parent, std::move(child));
}
void AddArgument(TExpToken& parent, TExpTree child) {
  parent.AddArgumentExpToken(Adopt(parent, std::move(child)));
}

// References and text views into the old operands are dead after this call.
void DropOperands(TExpToken& node) {
  FreeExpressionTokens(node.FLeftExpToken);
  FreeExpressionTokens(node.FRightExpToken);
  for (TExpToken*& argument : node.FArgumentExpTokens) FreeExpressionTokens(argument);
  node.FArgumentExpTokens.clear();
}

TExpTree TrueConstant(const TExpToken& at) {
  TExpTree truth(new TExpToken);
  truth->FTokenType = etCONST;
  truth->FTokenLiteral = "TRUE";
  truth->FDataType = TYPE_BOOL;
  truth->SetDataSize(2);
  SetBooleanValue(*truth, true);
  truth->FLine = at.FLine;
  truth->FColumn = at.FColumn;
  return truth;
}

TExpTree NullConstant(const TExpToken& at) {
  TExpTree null(new TExpToken);
  null->FTokenType = etCONST;
  null->FTokenLiteral = "NULL";
  null->FIsNull = true;
  null->FLine = at.FLine;
  null->FColumn = at.FColumn;
  return null;
}

// The node becomes TRUE = TRUE (Truth) or TRUE <> TRUE.
void MakeTruthNode(TExpToken& node, bool truth) {
  // The old operands go first because the setters only overwrite. Prefix length and case mark
  // belonged to the comparison being replaced.
  DropOperands(node);
  node.FTokenType = etBINARY;
  SetComparisonOperator(&node, truth ? eoEQ : eoNE);
  node.FPartialLength = 0;
  node.FCaseInsensitive = false;
  SetLeft(node, TrueConstant(node));
  SetRight(node, TrueConstant(node));
}

// Both sides are the same case function, the left one over a field.
bool IsSameCaseFunction(const TExpToken* field, const TExpToken* other) {
  // The operators have to match too: UPPER(N) = LOWER('abc') does not count as a case-insensitive
  // comparison.
  return TExpressionVerifier::IsCaseInsensitiveField(field) &&
         TExpressionVerifier::IsCaseInsensitiveToken(other) &&
         field->FTokenOperator == other->FTokenOperator;
}

bool IsStringConstant(const TExpToken* token) {
  return token && token->FTokenType == etCONST && token->FDataType == TYPE_ZSTRING;
}

// The literal text of a LIKE pattern before its trailing "%" run, escapes resolved.
std::string LiteralPrefix(std::string_view pattern, char escape) {
  // Stops at the first unescaped "%", which starts the trailing run only in patterns that
  // EndsWithWildCard accepted. With escape "\" the pattern ab\%% gives ab%: the first "%" is kept
  // as text, the second ends the loop. An escape in last position is kept as text.
  std::string prefix;
  for (size_t i = 0; i < pattern.size(); ++i) {
    const char c = pattern[i];
    if (escape != 0 && c == escape && i + 1 < pattern.size()) {
      prefix += pattern[++i];
    } else if (c == '%') {
      break;
    } else {
      prefix += c;
    }
  }
  return prefix;
}

// Cuts a string constant to Length characters.
void CutConstant(TExpToken& constant, size_t length) {
  // The extra byte is for the terminating zero. Nothing before it is written here, so a caller
  // whose new text differs from the old beginning has to copy it in.
  constant.SetDataSize(static_cast<int32_t>(length + 1));
  ReserveValue(constant, length + 1);
  constant.GetValue()[length] = 0;
}

// Carries the settings of one preparation through the recursion. Its methods are const and pass
// state only through arguments and results; the pointers it holds are borrowed.
class TPreparation {
 public:
  TPreparation(TExpContext* clientData, TExpFieldCallback fieldCallback, int32_t localeID,
               bool isCaseInsensitive, bool noPartialMatch, TCustomFunctionHost* customFunctions)
      : FClientData(clientData),
        FFieldCallback(fieldCallback),
        FLocaleID(localeID),
        FIsCaseInsensitive(isCaseInsensitive),
        FNoPartialMatch(noPartialMatch),
        FCustomFunctions(customFunctions) {}

  TExpTree Build(TExpToken* token) const;

 private:
  // The copy of a part that refers to a field, else the part folded against itself.
  TExpTree Part(TExpToken* token) const;
  TExpTree Fold(TExpToken* source, const TExpToken* dest, TConstantFit* fit = nullptr) const;
  TExpTree BuildComparison(TExpToken* token) const;
  TExpTree BuildPredicate(TExpToken* token) const;
  TExpTree BuildLike(TExpToken* token) const;
  void KeepMeaning(TExpToken& node, TConstantFit fit) const;
  void PrepareStringEquality(TExpToken& node) const;

  TExpContext* FClientData;
  TExpFieldCallback FFieldCallback;
  int32_t FLocaleID;
  bool FIsCaseInsensitive;
  bool FNoPartialMatch;
  TCustomFunctionHost* FCustomFunctions;
};

// Folding a token against itself makes both types equal, so no conversion takes place. It suits
// operands without a comparison partner: in A + (1 + 2) the sum becomes INTEGER 3.
TExpTree TPreparation::Part(TExpToken* token) const {
  return ContainsFields(token) ? Build(token) : Fold(token, token);
}

// No record is passed, so callers first check that source refers to no field. dest only lends its
// type.
TExpTree TPreparation::Fold(TExpToken* source, const TExpToken* dest, TConstantFit* fit) const {
  return EvaluateConstant(dest, source, nullptr, FClientData, FFieldCallback, FLocaleID,
                          FCustomFunctions, fit);
}

TExpTree TPreparation::Build(TExpToken* token) const {
  // Lets an absent operand, such as a LIKE without ESCAPE, pass through as null.
  if (!token) return nullptr;
  switch (token->FTokenType) {
    case etUNARY: {
      // A unary node over constants folds as a whole: NOT (1 = 2) becomes TRUE.
      if (!ContainsFields(token->FLeftExpToken)) return Fold(token, token);
      TExpTree node = CopyNode(*token);
      SetLeft(*node, Build(token->FLeftExpToken));
      return node;
    }
    case etBINARY:
    case etCOMPARE: {
      if (IsComparison(token->FTokenOperator)) return BuildComparison(token);
      TExpTree node = CopyNode(*token);
      SetLeft(*node, Part(token->FLeftExpToken));
      SetRight(*node, Part(token->FRightExpToken));
      return node;
    }
    case etEXTBINARY:
      return token->FTokenOperator == eoLIKE || token->FTokenOperator == eoNOTLIKE
                 ? BuildLike(token)
                 : BuildPredicate(token);
    case etFUNC: {
      // The call itself is kept even if its arguments are all constant. Folding a whole call is up
      // to the parent, as when UPPER('b') on the right of a comparison becomes 'B'.
      TExpTree node = CopyNode(*token);
      for (TExpToken* argument : token->FArgumentExpTokens) {
        // The option and result lists of CASE stay lists; their entries fold one by one.
        const bool list =
            argument && argument->FTokenType == etFUNC &&
            (argument->FTokenOperator == eoCASEOPTION || argument->FTokenOperator == eoCASERESULT);
        AddArgument(*node, list ? Build(argument) : Part(argument));
      }
      return node;
    }
    default:  // fields, constants and the nodes without meaning are copied
      return CopyNode(*token);
  }
}

TExpTree TPreparation::BuildComparison(TExpToken* token) const {
  TExpToken* left = token->FLeftExpToken;
  TExpToken* right = token->FRightExpToken;
  TExpTree node = CopyNode(*token);
  // Has to look at the source operands: once folded, UPPER('abc') is just the constant 'ABC'.
  if (IsSameCaseFunction(left, right)) node->FCaseInsensitive = true;
  SetLeft(*node, Build(left));
  if (ContainsFields(right)) {
    SetRight(*node, Build(right));
  } else {
    // Asking for the fit permits EvaluateConstant to take the nearest value, which obliges
    // KeepMeaning to correct the operator. For an integer A, A >= 1.5 gets the constant 1 and then
    // the operator >, so 1 stays out and 2 stays in.
    TConstantFit fit = TConstantFit::ctExact;
    SetRight(*node, Fold(right, left, &fit));
    KeepMeaning(*node, fit);
  }
  // Reads node, not token, because KeepMeaning may have replaced operator and operands. A truth
  // node does not pass, its right side being TYPE_BOOL. As folding is done, 'a' + 'b*' is seen
  // here as 'ab*'.
  if ((node->FTokenOperator == eoEQ || node->FTokenOperator == eoNE) &&
      IsStringConstant(node->FRightExpToken))
    PrepareStringEquality(*node);
  return node;
}

void TPreparation::KeepMeaning(TExpToken& node, TConstantFit fit) const {
  // ctBelow says the constant now in the node lies below the exact one, as 1 for 1.5; ctAbove says
  // it lies above, as -1 for -1.5. With any other fit the operator already suits the constant.
  if (fit != TConstantFit::ctBelow && fit != TConstantFit::ctAbove) return;
  const bool below = fit == TConstantFit::ctBelow;
  switch (node.FTokenOperator) {
    case eoEQ:
      MakeTruthNode(node, false);
      break;
    case eoNE:
      MakeTruthNode(node, true);
      break;
    // A > -1.5 now holds -1, which must still match, hence >=. A > 1.5 holds 1, which > already
    // leaves out.
    case eoGT:
      if (!below) SetComparisonOperator(&node, eoGE);
      break;
    case eoGE:
      if (below) SetComparisonOperator(&node, eoGT);
      break;
    // A < 1.5 now holds 1, which must still match, hence <=.
    case eoLT:
      if (below) SetComparisonOperator(&node, eoLE);
      break;
    default:  // eoLE
      // A <= -1.5 now holds -1, which lies above -1.5 and must not match, hence <.
      if (!below) SetComparisonOperator(&node, eoLT);
      break;
  }
}

void TPreparation::PrepareStringEquality(TExpToken& node) const {
  TExpToken& constant = *node.FRightExpToken;
  const std::string_view text = TokenText(constant);
  const bool wildcard = EndsWithWildCard(text, '*', '\0');
  // A trailing wildcard makes a comparison node even under FNoPartialMatch, where 'ab*' stays
  // uncut. Inside this branch the filter's option replaces a case mark set by BuildComparison;
  // outside it that mark survives.
  if (FIsCaseInsensitive || wildcard) {
    node.FTokenType = etCOMPARE;
    node.FCaseInsensitive = FIsCaseInsensitive;
  }
  node.FPartialLength = 0;
  if (!wildcard || FNoPartialMatch) return;
  // For 'ab**' the last other character is at index 1, so length is 2. For '**' the search returns
  // npos, and adding 1 wraps to 0.
  const size_t length = text.find_last_not_of('*') + 1;  // 0 when all of it is "*"
  if (length == 0) {
    // Frees the node that constant and text refer to, so the function must return without touching
    // them again.
    MakeTruthNode(node, node.FTokenOperator == eoEQ);
    return;
  }
  node.FPartialLength = static_cast<int32_t>(length);
  CutConstant(constant, length);
}

TExpTree TPreparation::BuildLike(TExpToken* token) const {
  TExpToken* value = token->GetArgumentExpToken(0);
  TExpToken* pattern = token->GetArgumentExpToken(1);
  TExpToken* escape = token->GetArgumentExpToken(2);
  // LIKE holds its operands as arguments, a comparison in its left and right links. The rewritten
  // forms below fill the links and leave the copy's argument list empty.
  TExpTree node = CopyNode(*token);
  if (IsSameCaseFunction(value, pattern)) node->FCaseInsensitive = true;
  TExpTree builtValue = Build(value);
  TExpTree builtPattern = ContainsFields(pattern) ? Build(pattern) : Fold(pattern, value);
  TExpTree builtEscape = Build(escape);
  const std::string_view escapeText = builtEscape ? TokenText(*builtEscape) : std::string_view();
  const char escapeChar = escapeText.empty() ? '\0' : escapeText.front();
  const std::string_view text = builtPattern ? TokenText(*builtPattern) : std::string_view();
  // An escape character that is itself a wildcard reads the pattern otherwise than a prefix
  // does; such a LIKE is kept as written.
  const bool wildcardEscape = escapeChar == '%' || escapeChar == '_';
  // The null test has to come before the dereference. Any "_" in the pattern, escaped or not,
  // rules out the prefix form.
  const bool prefix = IsStringConstant(builtPattern.get()) && !builtPattern->FIsNull &&
                      !wildcardEscape && text.find('_') == std::string_view::npos &&
                      EndsWithWildCard(text, '%', escapeChar);
  if (!prefix) {
    AddArgument(*node, std::move(builtValue));
    AddArgument(*node, std::move(builtPattern));
    if (builtEscape) AddArgument(*node, std::move(builtEscape));
    return node;
  }
  const bool like = token->FTokenOperator == eoLIKE;
  // An own string instead of a view, because CutConstant changes the buffer that text points into.
  const std::string literal = LiteralPrefix(text, escapeChar);
  SetLeft(*node, std::move(builtValue));
  if (literal.empty()) {
    // LIKE '%' holds for every value that is not NULL.
    node->FTokenType = etBINARY;
    SetComparisonOperator(node.get(), like ? eoNE : eoEQ);
    node->FCaseInsensitive = false;
    SetRight(*node, NullConstant(*token));
    return node;
  }
  node->FTokenType = etCOMPARE;
  SetComparisonOperator(node.get(), like ? eoEQ : eoNE);
  node->FPartialLength = static_cast<int32_t>(literal.size());
  // Size and terminator first, then the unescaped text in front of them. For ab\%% with escape "\"
  // the buffer still begins with ab\, so cutting alone would leave the wrong prefix.
  CutConstant(*builtPattern, literal.size());
  std::memcpy(builtPattern->GetValue(), literal.data(), literal.size());
  SetRight(*node, std::move(builtPattern));
  return node;
}

TExpTree TPreparation::BuildPredicate(TExpToken* token) const {
  TExpTree node = CopyNode(*token);
  const int32_t count = token->GetArgumentCount();
  TExpToken* tested = token->GetArgumentExpToken(0);
  const bool subSelect = token->FTokenOperator == eoSUBIN || token->FTokenOperator == eoNOTSUBIN;
  // One mark covers the whole node, so every entry must be the same call as the tested operand:
  // UPPER(N) IN (UPPER('a'), 'b') stays unmarked.
  bool sameCase = count > 1;
  for (int32_t i = 1; i < count; ++i)
    sameCase = sameCase && IsSameCaseFunction(tested, token->GetArgumentExpToken(i));
  if (sameCase) node->FCaseInsensitive = true;
  AddArgument(*node, Build(tested));
  for (int32_t i = 1; i < count; ++i) {
    TExpToken* argument = token->GetArgumentExpToken(i);
    // No fit is requested, as the single operator could not be adjusted for one entry: in A IN (1,
    // 1.5) the 1.5 stays FLOAT and is marked invalid. Entries of a sub-select operator are not
    // converted to the tested type.
    AddArgument(*node,
                subSelect || ContainsFields(argument) ? Build(argument) : Fold(argument, tested));
  }
  return node;
}

}  // namespace

TExpTree BuildNextFilterExpression(TExpToken* NextToken, TExpContext* ClientData,
                                   TExpFieldCallback FieldCallback, int32_t LocaleID,
                                   bool IsCaseInsensitive, bool NoPartialMatch,
                                   TCustomFunctionHost* CustomFunctions) {
  return TPreparation(ClientData, FieldCallback, LocaleID, IsCaseInsensitive, NoPartialMatch,
                      CustomFunctions)
      .Build(NextToken);
}

TExpTree EvaluateConstant(const TExpToken* DestToken, TExpToken* ConstantToken,
                          const uint8_t* RecordBuffer, TExpContext* ClientData,
                          TExpFieldCallback FieldCallback, int32_t LocaleID,
                          TCustomFunctionHost* CustomFunctions, TConstantFit* Fit) {
  // Set before any return, so strings, NULLs and constants without a conversion report ctExact and
  // keep their comparison operator.
  if (Fit) *Fit = TConstantFit::ctExact;
  TExpTree constant(new TExpToken);
  constant->FTokenType = etCONST;
  constant->FTokenLiteral = BuildExpressionLiteral(ConstantToken);
  constant->FLine = ConstantToken->FLine;
  constant->FColumn = ConstantToken->FColumn;
  // The result lands in ConstantToken itself, so CopyValue and the type check have to follow the
  // evaluation.
  EvaluateExpressionToken(ConstantToken, RecordBuffer, ClientData, FieldCallback, LocaleID,
                          CustomFunctions);
  constant->CopyValue(*ConstantToken);
  const uint8_t type = constant->FDataType;
  if (type == TYPE_ZSTRING || type == DestToken->FDataType) return constant;
  auto takeDestType = [&] {
    constant->FDataType = DestToken->FDataType;
    constant->FSubType = DestToken->FSubType;
    constant->SetDataSize(DestToken->GetDataSize());
    constant->FDataDecimals = DestToken->FDataDecimals;
  };
  if (constant->FIsNull) {
    takeDestType();
    ClearValue(*constant);
    return constant;
  }
  uint8_t converted[NEW_TOKEN_VALUE_SIZE] = {};
  ReserveValue(*constant, TYPE_BCD_SIZE);
  bool rangeError = false;
  const TConstantFit fit = FitConstant(type, constant->GetValue(), DestToken->FDataType,
                                       DestToken->FDataDecimals, converted, rangeError);
  // Only a caller that receives the fit can make up for an inexact value. For a SMALLINT
  // destination, 70000 stays INTEGER 70000 without Fit and becomes 32767 with it.
  if (fit == TConstantFit::ctNoConversion || (fit != TConstantFit::ctExact && !Fit)) {
    constant->FInvalidValue = true;
    return constant;
  }
  // Has to precede the size calculation, which reads the data size set here. The converted bytes
  // wait in their own buffer while the constant's value is cleared.
  takeDestType();
  const auto size =
      static_cast<size_t>(std::clamp(constant->GetDataSize(), 0, NEW_TOKEN_VALUE_SIZE));
  ReserveValue(*constant, size);
  ClearValue(*constant);
  if (size > 0) std::memcpy(constant->GetValue(), converted, size);
  // Marks values out of range even though they were converted: 32767 for 70000 is marked, 1 for
  // 1.5 is not.
  constant->FInvalidValue = rangeError;
  if (Fit) *Fit = fit;
  return constant;
}

bool EndsWithWildCard(std::string_view Value, char WildcardValue, char EscapeChar) {
  if (Value.empty()) return false;
  // A leading wildcard settles the answer: "***" passes, "*a*" fails. If the escape is the
  // wildcard itself, the first character may escape the next, so the loop decides.
  if (Value.front() == WildcardValue && EscapeChar != WildcardValue)
    return Value.find_first_not_of(WildcardValue) == std::string_view::npos;
  bool run = false;
  // After the first unescaped wildcard only more of them may follow. With escape "\", ab\%%
  // passes, while a%\% fails because an escaped character comes after the run began. An escape in
  // last position has nothing to escape and is judged like any other character.
  for (size_t i = 0; i < Value.size(); ++i) {
    const char c = Value[i];
    if (EscapeChar != 0 && c == EscapeChar && i + 1 < Value.size()) {
      if (run) return false;
      ++i;  // the escaped character is an ordinary one
    } else if (c == WildcardValue) {
      run = true;
    } else if (run) {
      return false;
    }
  }
  return run;
}

}  // namespace norvik

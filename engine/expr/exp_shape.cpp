/*
 * Checks that expression nodes carry the operands and arguments their kind calls for.
 * CheckExpressionShape walks a tree and hands each node it reaches to HasSoundShape, which looks
 * at operands directly and compares argument counts with GetArgumentRange. That range comes from
 * the table here for predicates and from GetFunctionArgumentRange for functions.
 */
#include "engine/expr/exp_shape.h"

#include <vector>

namespace norvik {
namespace {

constexpr TArgumentRange Exactly(int32_t n) {
  return {n, n};
}
constexpr TArgumentRange Between(int32_t min, int32_t max) {
  return {min, max};
}
// A negative Max means no upper limit; HasSoundShape compares with Max only when it is 0 or more.
constexpr TArgumentRange AtLeast(int32_t min) {
  return {min, -1};
}

TArgumentRange PredicateRange(TExpOperator op) {
  switch (op) {
    case eoLIKE:
    case eoNOTLIKE:
      return Between(2, 3);
    case eoIN:
    case eoNOTIN:
      return AtLeast(2);
    case eoSUBIN:
    case eoNOTSUBIN:
      return Exactly(2);
    case eoBETWEEN:
    case eoNOTBETWEEN:
      return Exactly(3);
    default:
      return {};
  }
}

bool IsFunction(const TExpToken* node, TExpOperator op) {
  return node && node->FTokenType == etFUNC && node->FTokenOperator == op;
}

}  // namespace

bool HasSoundShape(const TExpToken& node) {
  switch (node.FTokenType) {
    case etUNARY:
      return node.FLeftExpToken != nullptr;
    case etBINARY:
    case etCOMPARE:
      return node.FLeftExpToken && node.FRightExpToken;
    case etEXTBINARY:
    case etFUNC:
      break;
    default:
      return true;
  }
  const TArgumentRange range = GetArgumentRange(node.FTokenType, node.FTokenOperator);
  const int32_t count = node.GetArgumentCount();
  // For IN the range is {2, -1}: one argument fails, forty pass.
  if (count < range.Min || (range.Max >= 0 && count > range.Max)) return false;
  for (const TExpToken* argument : node.FArgumentExpTokens)
    if (!argument) return false;
  // Two options need exactly three results. Empty slots inside the two lists are found later, when
  // the walk reaches those nodes.
  if (IsFunction(&node, eoCASE)) {
    const TExpToken* options = node.GetArgumentExpToken(0);
    const TExpToken* results = node.GetArgumentExpToken(1);
    return IsFunction(options, eoCASEOPTION) && IsFunction(results, eoCASERESULT) &&
           results->GetArgumentCount() == options->GetArgumentCount() + 1;
  }
  return true;
}

TArgumentRange GetArgumentRange(TExpTokenType TokenType, TExpOperator Operator) {
  if (TokenType == etEXTBINARY) return PredicateRange(Operator);
  if (TokenType == etFUNC) return GetFunctionArgumentRange(Operator);
  return {};
}

const TExpToken* CheckExpressionShape(const TExpToken* Root) {
  if (!Root) return nullptr;
  // An explicit stack keeps a very deep tree from using up the call stack.
  std::vector<const TExpToken*> stack{Root};
  while (!stack.empty()) {
    const TExpToken* node = stack.back();
    stack.pop_back();
    if (!HasSoundShape(*node)) return node;
    // Children are pushed in reverse, so the left operand is popped first and the order is
    // pre-order. Null slots can occur in kinds whose arguments HasSoundShape does not inspect.
    for (auto it = node->FArgumentExpTokens.rbegin(); it != node->FArgumentExpTokens.rend(); ++it)
      if (*it) stack.push_back(*it);
    if (node->FRightExpToken) stack.push_back(node->FRightExpToken);
    if (node->FLeftExpToken) stack.push_back(node->FLeftExpToken);
  }
  return nullptr;
}

}  // namespace norvik

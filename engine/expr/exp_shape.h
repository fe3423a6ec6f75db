// The shape every expression node must have for the engine to work on it: the operands its
// kind needs, and the number of arguments its predicate or function takes.
//
// Trees that the parser builds always have their shape. Trees read from a peer's packed form
// are checked with CheckExpressionShape before the engine uses them, so that the verifier,
// filter preparation and the evaluator may rely on every operand and argument they read being
// there.
#pragma once

#include <cstdint>

#include "engine/expr/exp_functions.h"
#include "engine/expr/exp_token.h"

namespace norvik {

// The argument count of a predicate (etEXTBINARY) or function (etFUNC) node: a function's is
// that of its syntax (GetFunctionArgumentRange). Operators that the engine does not evaluate
// for that kind accept any count.
TArgumentRange GetArgumentRange(TExpTokenType TokenType, TExpOperator Operator);

// True when the node itself (not its subtrees) has its shape.
bool HasSoundShape(const TExpToken& Node);

// Argument Index of a node that has its shape, for an index its shape guarantees (read without
// a range check).
inline TExpToken& ArgumentOf(const TExpToken& Node, int32_t Index) {
  return *Node.FArgumentExpTokens[static_cast<size_t>(Index)];
}

// The first node (in pre-order) whose shape is wrong, or nullptr when every node is sound:
// unary nodes need a left operand, binary and compare nodes both operands; predicates and
// functions need an argument count within their range and no empty argument slot;
// a CASE node needs an option node and a result node with one argument more.
const TExpToken* CheckExpressionShape(const TExpToken* Root);

}  // namespace norvik

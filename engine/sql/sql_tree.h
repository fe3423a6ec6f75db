// Small tree helpers of the SQL processor's condition splitting: recognising comparisons,
// handing a condition to another holder, and collapsing an AND or OR node whose operands left.
#pragma once

#include "engine/expr/exp_token.h"
#include "engine/expr/exp_tree.h"

namespace norvik {

// A binary comparison (= <> > < >= <=).
inline bool IsComparison(const TExpToken* Token) {
  return Token && Token->FTokenType == etBINARY && Token->FTokenOperator >= eoEQ &&
         Token->FTokenOperator <= eoLE;
}

// An evaluated condition is true: not NULL, and its 16-bit boolean value is not 0.
bool TokenIsTrue(const TExpToken& Token);

// A comparison with columns in both operands.
bool IsColumnComparison(const TExpToken* Token);

// ANDs Token onto the tree held by Holder (Token belongs to the holder from now on).
void AddTokensTo(TExpTree& Holder, TExpToken* Token);

// Frees Node alone: its operands and arguments belong to other holders by now.
void ReleaseNode(TExpToken* Node);

// Operand takes the place of Node (a binary node) under Node's parent, or as the root held by
// Root when Node has no parent; Node alone is freed. The other operand must already belong
// elsewhere. Nodes are moved, never copied, so references to them (parameter markers) stay
// valid.
void TakeOverOperand(TExpToken* Node, TExpToken* Operand, TExpTree& Root);

// After the operands of an AND or OR node Node were reduced: both left -> Node is freed and
// true (it left too); one left -> the other takes Node's place; none -> nothing. False unless
// Node left.
bool CollapseReducedNode(TExpToken* Node, bool LeftLeft, bool RightLeft, TExpTree& Root);

}  // namespace norvik

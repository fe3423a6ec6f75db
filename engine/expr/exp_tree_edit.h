// Small edits and searches on expression trees that filter preparation, the cursor's filter
// optimiser and the SQL processor share: mirroring and exchanging the operands of a
// comparison, exchanging two subtrees, joining conditions with AND, handing a condition to
// another holder, collapsing an AND or OR node whose operands went elsewhere, and tests for
// what a tree holds.
//
// The searches look through unary operands, binary and comparison operands and the arguments
// of predicates and functions, unless said otherwise.
#pragma once

#include "engine/expr/exp_token.h"
#include "engine/expr/exp_tree.h"

namespace norvik {

// A binary comparison (= <> > < >= <=).
inline bool IsComparison(const TExpToken* Token) {
  return Token && Token->FTokenType == etBINARY && Token->FTokenOperator >= eoEQ &&
         Token->FTokenOperator <= eoLE;
}
// A comparison with fields in both operands.
bool IsColumnComparison(const TExpToken* Token);
// An evaluated condition is true: not NULL, and its 16-bit boolean value is not 0.
bool TokenIsTrue(const TExpToken& Token);

// Sets a comparison node's operator (eoEQ .. eoLE) and the literal that goes with it.
void SetComparisonOperator(TExpToken* Token, TExpOperator Operator);
// Mirrors a comparison: > and < exchange, >= and <= exchange, = and <> stay; any other
// operator stays. The node's literal follows its operator.
void ReverseBinaryOperator(TExpToken* NextToken);
// Exchanges the left and right operands.
void ReverseBinaryTokens(TExpToken* NextToken);
// Both: 5 < P becomes P > 5.
void ReverseBinaryTokenOperator(TExpToken* NextToken);

// Exchanges the places of two nodes that hang as left or right operands under different
// parents (FUpperExpToken), and their parent links. Nothing changes when they share a parent,
// when one has no parent, or when one is not an operand of its parent.
void SwitchTokens(TExpToken* LeftToken, TExpToken* RightToken);

// DestTokens := NextToken when DestTokens is nullptr, else a new AND node (BOOLEAN, literal
// "AND") over the old DestTokens (left) and NextToken (right). Ownership of NextToken passes
// to DestTokens.
void AddTokens(TExpToken*& DestTokens, TExpToken* NextToken);
// The same on the tree held by Holder.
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

// A unary NOT anywhere, not looking into the operands of unary nodes.
bool ContainsNots(const TExpToken* NextToken);
// A field node anywhere.
bool ContainsFields(const TExpToken* NextToken);
// A field node that is not inside an aggregate call (SUM .. STDDEV, LIST).
bool ContainsFieldsOutsideAggregates(const TExpToken* NextToken);
// A constant node anywhere.
bool ContainsConstants(const TExpToken* NextToken);
// A TEXTSEARCH call anywhere.
bool ContainsTextSearch(const TExpToken* NextToken);
// An aggregate call anywhere.
bool ContainsAggregates(const TExpToken* NextToken);

// A node whose value may change while the fields of the record stay as they are: RAND, the
// CURRENT_ functions, LASTAUTOINC, IDENT_CURRENT, a custom function, a sub-select or an
// aggregate call.
bool ContainsOutsideValues(const TExpToken* NextToken);

// An aggregate call (SUM, RUNSUM, COUNT, MIN, MAX, AVG, STDDEV, LIST).
bool IsAggregateToken(const TExpToken* Token);

}  // namespace norvik

// Whole-tree operations on expression trees (TExpToken, exp_token.h): freeing, deep copy,
// structural comparison, searches, depth limits and the renumbering of node kinds for peers
// of engine version 4.05 and older.
//
// Freeing, copying, comparing and renumbering walk the tree with an explicit stack, so they
// work on trees of any depth. Code that recurses over a tree (verifier, evaluator, filter
// preparation) relies on every tree that enters the engine being at most
// MAX_EXPRESSION_DEPTH nodes deep: the parser, the verifier and unpacking enforce it.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/expr/exp_token.h"

namespace norvik {

// Most nodes on any path from the root of a tree to a leaf.
inline constexpr int32_t MAX_EXPRESSION_DEPTH = 1024;

// Frees a whole tree (operands and arguments, depth first) and sets the reference to nullptr.
void FreeExpressionTokens(TExpToken*& ExpressionTokens);

struct TExpTreeDeleter {
  void operator()(TExpToken* Root) const { FreeExpressionTokens(Root); }
};

// Owner of a whole tree: frees it with FreeExpressionTokens.
using TExpTree = std::unique_ptr<TExpToken, TExpTreeDeleter>;

// A deep copy; nullptr for nullptr. Every node keeps its source's line and column. Parent
// references of the copy are those of the source until the verifier visits the copy.
TExpToken* CopyExpressionTokens(const TExpToken* ExpressionTokens);

// Structural equality: both nullptr is equal, one nullptr is unequal; otherwise every node
// pair compares with TExpToken::Compare and has the same operands and argument slots.
bool CompareExpressionTokens(const TExpToken* First, const TExpToken* Second);

// The first field node of the tree (operands left to right, then arguments in order), or
// nullptr when there is none.
TExpToken* GetFieldToken(TExpToken* NextToken);

// The node whose position reports an error about a whole sub-expression: through unary
// operands, and for binary and compare nodes the later-starting of the two operands' results
// (the right one on a tie); any other node is its own result.
TExpToken* GetLeftMostToken(TExpToken* NextToken);

// The first node (in pre-order) lying deeper than MaxDepth nodes from the root, or nullptr
// when the whole tree is within MaxDepth.
const TExpToken* FindTokenBeyondDepth(const TExpToken* Root, int32_t MaxDepth);

// Renumber the node kinds of every node in place, to (Translate) and from (Untranslate) the
// numbering of engine versions 4.05 and older; values outside the table stay as they are.
void TranslateExpressionTokens(TExpToken* ExpressionTokens);
void UntranslateExpressionTokens(TExpToken* ExpressionTokens);

// One node kind in the older numbering and back; other values come back unchanged.
uint8_t TranslateTokenType(uint8_t TokenType);
uint8_t UntranslateTokenType(uint8_t TokenType);
// True when the value is a node kind of the older numbering.
bool IsOldTokenType(uint8_t TokenType);

// Engine versions (fixed point, four decimals) up to which peers use the older numbering.
inline constexpr int32_t OLD_TOKEN_NUMBERING_VERSION = 40500;

}  // namespace norvik

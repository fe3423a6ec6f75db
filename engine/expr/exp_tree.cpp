/*
 * Frees, copies, compares, searches and renumbers whole expression trees. Each walk keeps its
 * pending nodes in a vector instead of recursing, so tree depth costs heap memory rather than call
 * stack. Freeing and renumbering share one unordered walker, while copying and comparing advance
 * through pairs of matching nodes. The ordered searches push children in reverse, because the last
 * node pushed is the first one visited. Renumbering changes the kinds in place, so functions that
 * branch on the kind need the current numbering.
 */
#include "engine/expr/exp_tree.h"

#include <array>
#include <utility>
#include <vector>

namespace norvik {
namespace {

// Calls Visit for every node of the tree, in no particular order, after its children are
// taken from it (so Visit may free the node).
template <typename Node, typename Visit>
void ForEachToken(Node* Root, Visit&& visit) {
  if (!Root) return;
  std::vector<Node*> stack{Root};
  while (!stack.empty()) {
    Node* node = stack.back();
    stack.pop_back();
    if (node->FLeftExpToken) stack.push_back(node->FLeftExpToken);
    if (node->FRightExpToken) stack.push_back(node->FRightExpToken);
    for (TExpToken* argument : node->FArgumentExpTokens)
      if (argument) stack.push_back(argument);
    // The node may be gone after this call, so nothing may touch it later. Freeing also relies on
    // each node being reachable by one path only.
    visit(node);
  }
}

// Older numbering of each current kind (index = current kind).
constexpr std::array<uint8_t, 9> kOldTokenTypes = {0, 1, 2, 3, 12, 4, 5, 6, 10};

// Strict order by line, then column: two equal positions give false both ways, which decides ties
// in GetLeftMostToken.
bool StartsEarlier(const TExpToken* A, const TExpToken* B) {
  return A->FLine < B->FLine || (A->FLine == B->FLine && A->FColumn < B->FColumn);
}

}  // namespace

void FreeExpressionTokens(TExpToken*& ExpressionTokens) {
  // The caller's pointer is already null before the first node is deleted.
  ForEachToken(std::exchange(ExpressionTokens, nullptr), [](TExpToken* node) { delete node; });
}

TExpToken* CopyExpressionTokens(const TExpToken* ExpressionTokens) {
  if (!ExpressionTokens) return nullptr;
  // Each new node starts as a Copy (which shares the source's children); its child slots are
  // cleared at once and filled with new copies, so the tree under construction never
  // references a source node and can be freed if an allocation fails.
  auto copyNode = [](const TExpToken* source) {
    auto* copy = new TExpToken;
    // Copy leaves FParamExpToken and FFunctionDefinition out, so both are null in every new node.
    copy->Copy(*source);
    // A copy reports its errors where its source stands in the text.
    copy->FLine = source->FLine;
    copy->FColumn = source->FColumn;
    copy->FLeftExpToken = nullptr;
    copy->FRightExpToken = nullptr;
    // Only the entries are cleared; the list keeps its length, so the copies can be stored by
    // index and empty slots stay empty.
    for (TExpToken*& argument : copy->FArgumentExpTokens) argument = nullptr;
    return copy;
  };
  // Holding the root in an owner frees the partial tree if a later allocation throws.
  TExpTree root(copyNode(ExpressionTokens));
  std::vector<std::pair<const TExpToken*, TExpToken*>> stack{{ExpressionTokens, root.get()}};
  while (!stack.empty()) {
    auto [source, copy] = stack.back();
    stack.pop_back();
    if (source->FLeftExpToken) {
      // The new child is attached to its parent before anything else is allocated for it, so the
      // root's owner can already reach it.
      copy->FLeftExpToken = copyNode(source->FLeftExpToken);
      stack.emplace_back(source->FLeftExpToken, copy->FLeftExpToken);
    }
    if (source->FRightExpToken) {
      copy->FRightExpToken = copyNode(source->FRightExpToken);
      stack.emplace_back(source->FRightExpToken, copy->FRightExpToken);
    }
    for (size_t i = 0; i < source->FArgumentExpTokens.size(); ++i) {
      const TExpToken* argument = source->FArgumentExpTokens[i];
      if (!argument) continue;
      copy->FArgumentExpTokens[i] = copyNode(argument);
      stack.emplace_back(argument, copy->FArgumentExpTokens[i]);
    }
  }
  return root.release();
}

bool CompareExpressionTokens(const TExpToken* First, const TExpToken* Second) {
  std::vector<std::pair<const TExpToken*, const TExpToken*>> stack{{First, Second}};
  while (!stack.empty()) {
    auto [a, b] = stack.back();
    stack.pop_back();
    if (!a || !b) {
      // Two missing operands match; one missing operand makes the trees differ.
      if (a != b) return false;
      continue;
    }
    // The counts must agree first, since the loop below uses the first node's count to index both
    // lists.
    if (a->GetArgumentCount() != b->GetArgumentCount() || !a->Compare(*b)) return false;
    stack.emplace_back(a->FLeftExpToken, b->FLeftExpToken);
    stack.emplace_back(a->FRightExpToken, b->FRightExpToken);
    for (int32_t i = 0; i < a->GetArgumentCount(); ++i)
      stack.emplace_back(a->GetArgumentExpToken(i), b->GetArgumentExpToken(i));
  }
  return true;
}

// Which children are followed depends on the node's kind, so operands hanging on a function node,
// for example, are not searched.
TExpToken* GetFieldToken(TExpToken* NextToken) {
  if (!NextToken) return nullptr;
  std::vector<TExpToken*> stack{NextToken};
  while (!stack.empty()) {
    TExpToken* node = stack.back();
    stack.pop_back();
    switch (node->FTokenType) {
      case etFIELD:
        return node;
      case etUNARY:
        if (node->FLeftExpToken) stack.push_back(node->FLeftExpToken);
        break;
      case etBINARY:
      case etCOMPARE:
        // The right operand goes in first so that the left subtree is searched completely before
        // it: A + B gives A.
        if (node->FRightExpToken) stack.push_back(node->FRightExpToken);
        if (node->FLeftExpToken) stack.push_back(node->FLeftExpToken);
        break;
      case etEXTBINARY:
      case etFUNC:
        for (auto it = node->FArgumentExpTokens.rbegin(); it != node->FArgumentExpTokens.rend();
             ++it)
          if (*it) stack.push_back(*it);
        break;
      default:
        break;
    }
  }
  return nullptr;
}

// Works in two stages per operator node: the first visit schedules the operands, the second
// combines their results. For A at column 1 and B at column 5, the node A = B yields B, the later
// one.
TExpToken* GetLeftMostToken(TExpToken* NextToken) {
  if (!NextToken) return nullptr;
  // Post-order walk over unary and binary nodes; every other node is a result of its own,
  // and a missing operand gives a null result.
  struct Frame {
    TExpToken* Node;
    bool Expanded;
  };
  std::vector<Frame> stack{{NextToken, false}};
  std::vector<TExpToken*> results;
  while (!stack.empty()) {
    // Taken by value because the pushes below may reallocate the stack.
    const Frame frame = stack.back();
    TExpToken* node = frame.Node;
    const bool unary = node && node->FTokenType == etUNARY;
    const bool binary = node && (node->FTokenType == etBINARY || node->FTokenType == etCOMPARE);
    if (!unary && !binary) {
      // A missing operand pushes a null result too, so the combining step finds one entry for each
      // operand it scheduled.
      results.push_back(node);
      stack.pop_back();
      continue;
    }
    if (!frame.Expanded) {
      stack.back().Expanded = true;
      // With the right operand pushed first, the left one finishes first, leaving the right result
      // on top of the results, where it is popped first.
      if (binary) stack.push_back({node->FRightExpToken, false});
      stack.push_back({node->FLeftExpToken, false});
      continue;
    }
    stack.pop_back();
    TExpToken* right = nullptr;
    if (binary) {
      right = results.back();
      results.pop_back();
    }
    TExpToken* left = results.back();
    results.pop_back();
    TExpToken* chosen;
    // Unary nodes arrive here with a null right side and so pass on their operand's result.
    if (!left || !right)
      chosen = left ? left : right;
    else
      chosen = StartsEarlier(right, left) ? left : right;
    // An operator without any operand result stands for itself, so a non-null start node never
    // yields null.
    results.push_back(chosen ? chosen : node);
  }
  return results.back();
}

const TExpToken* FindTokenBeyondDepth(const TExpToken* Root, int32_t MaxDepth) {
  if (!Root) return nullptr;
  // The root counts as depth 1, so with MaxDepth 1 any child is already too deep, and with 0 the
  // root itself is returned.
  std::vector<std::pair<const TExpToken*, int32_t>> stack{{Root, 1}};
  while (!stack.empty()) {
    auto [node, depth] = stack.back();
    stack.pop_back();
    if (depth > MaxDepth) return node;
    // Arguments are pushed before the operands and therefore visited after them; the order is
    // node, left, right, arguments.
    for (auto it = node->FArgumentExpTokens.rbegin(); it != node->FArgumentExpTokens.rend(); ++it)
      if (*it) stack.emplace_back(*it, depth + 1);
    if (node->FRightExpToken) stack.emplace_back(node->FRightExpToken, depth + 1);
    if (node->FLeftExpToken) stack.emplace_back(node->FLeftExpToken, depth + 1);
  }
  return nullptr;
}

// The table is indexed by the current kind: etFIELD goes from 5 to 4, etEXTBINARY from 4 to 12,
// and 9 or more passes through.
uint8_t TranslateTokenType(uint8_t TokenType) {
  return TokenType < kOldTokenTypes.size() ? kOldTokenTypes[TokenType] : TokenType;
}

uint8_t UntranslateTokenType(uint8_t TokenType) {
  // The table's entries are distinct, so this search is an exact inverse for them: 12 gives 4 and
  // 4 gives 5. A value missing from the table, such as 11, is returned as it came.
  for (size_t current = 0; current < kOldTokenTypes.size(); ++current)
    if (kOldTokenTypes[current] == TokenType) return static_cast<uint8_t>(current);
  return TokenType;
}

// Tells real old kinds from values that UntranslateTokenType merely passes through: 10 and 12 are
// in the table, 7, 8, 9 and 11 are not.
bool IsOldTokenType(uint8_t TokenType) {
  for (uint8_t old : kOldTokenTypes)
    if (old == TokenType) return true;
  return false;
}

// Must run once per tree: a second pass would take a field from 5 to 4 and then to 12. Until it is
// reversed, a field carries the number of etEXTBINARY, so GetFieldToken would misread it; freeing
// ignores kinds and still works.
void TranslateExpressionTokens(TExpToken* ExpressionTokens) {
  ForEachToken(ExpressionTokens, [](TExpToken* node) {
    node->FTokenType = static_cast<TExpTokenType>(TranslateTokenType(node->FTokenType));
  });
}

// Restores the current kinds after one translation, for example 5 to 4 and back to 5. Running it
// on a tree already in the current numbering would turn etCONST, 6, into 7.
void UntranslateExpressionTokens(TExpToken* ExpressionTokens) {
  ForEachToken(ExpressionTokens, [](TExpToken* node) {
    node->FTokenType = static_cast<TExpTokenType>(UntranslateTokenType(node->FTokenType));
  });
}

}  // namespace norvik

/*
 * Relinks and frees nodes of condition trees while conditions move between holders.
 * CollapseReducedNode leaves relinking the surviving operand to TakeOverOperand, and both free
 * through ReleaseNode, which cuts a node's links before freeing it.
 */
#include "engine/sql/sql_tree.h"

#include <cstring>

#include "engine/expr/exp_tree_edit.h"

namespace norvik {

bool TokenIsTrue(const TExpToken& Token) {
  uint16_t value = 0;
  std::memcpy(&value, Token.GetValue(), sizeof(value));
  return !Token.FIsNull && value != 0;
}

bool IsColumnComparison(const TExpToken* Token) {
  return IsComparison(Token) && ContainsFields(Token->FLeftExpToken) &&
         ContainsFields(Token->FRightExpToken);
}

void AddTokensTo(TExpTree& Holder, TExpToken* Token) {
  TExpToken* root = Holder.release();
  AddTokens(root, Token);
  Holder.reset(root);
}

void ReleaseNode(TExpToken* Node) {
  Node->FLeftExpToken = nullptr;
  Node->FRightExpToken = nullptr;
  Node->FArgumentExpTokens.clear();
  TExpToken* single = Node;
  FreeExpressionTokens(single);
}

void TakeOverOperand(TExpToken* Node, TExpToken* Operand, TExpTree& Root) {
  TExpToken* const upper = Node->FUpperExpToken;
  Operand->FUpperExpToken = upper;
  // A node without a parent is held by Root, which must let go of it before taking Operand;
  // otherwise reset would free Node here and ReleaseNode would free it again.
  if (!upper) {
    (void)Root.release();
    Root.reset(Operand);
  } else if (upper->FLeftExpToken == Node) {
    upper->FLeftExpToken = Operand;
  } else if (upper->FRightExpToken == Node) {
    upper->FRightExpToken = Operand;
  } else {
    for (TExpToken*& argument : upper->FArgumentExpTokens)
      if (argument == Node) argument = Operand;
  }
  ReleaseNode(Node);
}

bool CollapseReducedNode(TExpToken* Node, bool LeftLeft, bool RightLeft, TExpTree& Root) {
  if (LeftLeft && RightLeft) {
    // The parent's link or Root still points at the freed Node, so on true the caller must drop
    // that pointer.
    ReleaseNode(Node);
    return true;
  }
  if (LeftLeft) TakeOverOperand(Node, Node->FRightExpToken, Root);
  if (RightLeft) TakeOverOperand(Node, Node->FLeftExpToken, Root);
  return false;
}

}  // namespace norvik

/*
 * Searches and reshapes expression trees in place by moving node pointers; the one node created
 * here is the AND that AddTokens puts over two conditions. The searches share one walker,
 * Contains, which takes the question as a predicate, while ContainsNots has its own walk because
 * it must stop at unary nodes. The moves rely on FUpperExpToken to find the parent slot that
 * points at a node, so that link has to be right before they are called. Nodes that drop out of a
 * tree end in ReleaseNode, which cuts their links first so that operands now held elsewhere
 * survive.
 */
#include "engine/expr/exp_tree_edit.h"

#include <cstring>
#include <utility>

namespace norvik {
namespace {

// Tests a node before its children and stops at the first match. A null node counts as no match,
// so empty operands and argument slots need no check by the caller.
template <typename TPredicate>
bool Contains(const TExpToken* token, TPredicate&& matches, bool intoAggregates = true) {
  if (!token) return false;
  if (matches(*token)) return true;
  switch (token->FTokenType) {
    case etUNARY:
      return Contains(token->FLeftExpToken, matches, intoAggregates);
    case etBINARY:
    case etCOMPARE:
      return Contains(token->FLeftExpToken, matches, intoAggregates) ||
             Contains(token->FRightExpToken, matches, intoAggregates);
    case etEXTBINARY:
    case etFUNC:
      // This comes after the predicate has seen the node, so the aggregate call itself can still
      // match; just its arguments are skipped.
      if (!intoAggregates && IsAggregateToken(token)) return false;
      for (const TExpToken* argument : token->FArgumentExpTokens)
        if (Contains(argument, matches, intoAggregates)) return true;
      return false;
    default:
      return false;
  }
}

bool IsField(const TExpToken& token) {
  return token.FTokenType == etFIELD;
}

// The slot of a node under its parent; nullptr when it is not an operand there.
TExpToken** OperandSlot(TExpToken* token) {
  TExpToken* parent = token->FUpperExpToken;
  if (!parent) return nullptr;
  if (parent->FLeftExpToken == token) return &parent->FLeftExpToken;
  if (parent->FRightExpToken == token) return &parent->FRightExpToken;
  // A node held in the parent's FArgumentExpTokens ends here, which is why SwitchTokens leaves
  // function arguments where they are.
  return nullptr;
}

}  // namespace

bool IsAggregateToken(const TExpToken* Token) {
  if (!Token || Token->FTokenType != etFUNC) return false;
  const TExpOperator op = Token->FTokenOperator;
  // The range test depends on the enum keeping the aggregates from eoSUM to eoSTDDEV together;
  // eoLIST is tested separately.
  return (op >= eoSUM && op <= eoSTDDEV) || op == eoLIST;
}

void SetComparisonOperator(TExpToken* Token, TExpOperator Operator) {
  static constexpr const char* kLiterals[] = {"=", "<>", ">", "<", ">=", "<="};  // eoEQ .. eoLE
  Token->FTokenOperator = Operator;
  // The literals must stand in enum order from eoEQ on. Whatever lies outside eoEQ up to just
  // before eoLE takes index 5, so the index stays inside the array, but an operator that is no
  // comparison would get "<=" as its literal.
  Token->FTokenLiteral = kLiterals[Operator >= eoEQ && Operator < eoLE ? Operator - eoEQ : 5];
}

void ReverseBinaryOperator(TExpToken* NextToken) {
  static constexpr std::pair<TExpOperator, TExpOperator> kMirrors[] = {
      {eoGT, eoLT}, {eoLT, eoGT}, {eoGE, eoLE}, {eoLE, eoGE}};
  for (const auto& [from, to] : kMirrors) {
    if (NextToken->FTokenOperator != from) continue;
    SetComparisonOperator(NextToken, to);
    // Leaving after the first hit matters: a > just turned into < would match the next pair and be
    // turned back.
    return;
  }
}

void ReverseBinaryTokens(TExpToken* NextToken) {
  std::swap(NextToken->FLeftExpToken, NextToken->FRightExpToken);
}

// Both halves are needed to keep the meaning: with the operands alone exchanged, 5 < P would read
// P < 5.
void ReverseBinaryTokenOperator(TExpToken* NextToken) {
  ReverseBinaryOperator(NextToken);
  ReverseBinaryTokens(NextToken);
}

void SwitchTokens(TExpToken* LeftToken, TExpToken* RightToken) {
  // Two roots leave here as well, since both parents are nullptr. Neither node may lie inside the
  // other, or the exchange would link the tree into a ring.
  if (LeftToken->FUpperExpToken == RightToken->FUpperExpToken) return;
  // Both slots are looked up before either is written, because OperandSlot finds a node by the
  // pointer its parent still holds.
  TExpToken** leftSlot = OperandSlot(LeftToken);
  TExpToken** rightSlot = OperandSlot(RightToken);
  if (!leftSlot || !rightSlot) return;
  *leftSlot = RightToken;
  *rightSlot = LeftToken;
  std::swap(LeftToken->FUpperExpToken, RightToken->FUpperExpToken);
}

// Repeated calls build a chain that leans left: a, b and c give AND(AND(a,b),c).
void AddTokens(TExpToken*& DestTokens, TExpToken* NextToken) {
  if (!DestTokens) {
    DestTokens = NextToken;
    return;
  }
  auto* joined = new TExpToken;
  joined->FTokenType = etBINARY;
  joined->FTokenOperator = eoAND;
  joined->FTokenLiteral = "AND";
  joined->FDataType = TYPE_BOOL;
  // Two bytes hold the 16-bit boolean that TokenIsTrue reads.
  joined->SetDataSize(2);
  joined->FLeftExpToken = DestTokens;
  joined->FRightExpToken = NextToken;
  DestTokens = joined;
}

void AddTokensTo(TExpTree& Holder, TExpToken* Token) {
  // The holder lets go of the old root first; otherwise reset would free it while it is the left
  // operand of the new AND.
  TExpToken* root = Holder.release();
  AddTokens(root, Token);
  Holder.reset(root);
}

void ReleaseNode(TExpToken* Node) {
  // FreeExpressionTokens frees what still hangs below a node, so the links are cut before the
  // call. It clears the local pointer it is given; the caller's own pointer is left dangling.
  Node->FLeftExpToken = nullptr;
  Node->FRightExpToken = nullptr;
  Node->FArgumentExpTokens.clear();
  TExpToken* single = Node;
  FreeExpressionTokens(single);
}

void TakeOverOperand(TExpToken* Node, TExpToken* Operand, TExpTree& Root) {
  TExpToken* const upper = Node->FUpperExpToken;
  Operand->FUpperExpToken = upper;
  // Without a parent Node is the root, so Root gives it up unfreed; ReleaseNode below does the
  // freeing.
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
  // Last, because the slot search above still compares against Node.
  ReleaseNode(Node);
}

bool CollapseReducedNode(TExpToken* Node, bool LeftLeft, bool RightLeft, TExpTree& Root) {
  // The parent's slot still points at the freed node after this, so the caller must clear it on
  // true.
  if (LeftLeft && RightLeft) {
    ReleaseNode(Node);
    return true;
  }
  // At most one of these two calls runs, as the case of both was handled above. Node is freed by
  // either, so after a false result it may be used only if neither flag was set.
  if (LeftLeft) TakeOverOperand(Node, Node->FRightExpToken, Root);
  if (RightLeft) TakeOverOperand(Node, Node->FLeftExpToken, Root);
  return false;
}

bool IsColumnComparison(const TExpToken* Token) {
  return IsComparison(Token) && ContainsFields(Token->FLeftExpToken) &&
         ContainsFields(Token->FRightExpToken);
}

bool TokenIsTrue(const TExpToken& Token) {
  // The copy comes before the NULL test, so the buffer must hold two bytes even for a NULL result.
  uint16_t value = 0;
  std::memcpy(&value, Token.GetValue(), sizeof(value));
  return !Token.FIsNull && value != 0;
}

bool ContainsNots(const TExpToken* NextToken) {
  if (!NextToken) return false;
  switch (NextToken->FTokenType) {
    case etUNARY:
      return NextToken->FTokenOperator == eoNOT;
    case etBINARY:
    case etCOMPARE:
      return ContainsNots(NextToken->FLeftExpToken) || ContainsNots(NextToken->FRightExpToken);
    case etEXTBINARY:
    case etFUNC:
      for (const TExpToken* argument : NextToken->FArgumentExpTokens)
        if (ContainsNots(argument)) return true;
      return false;
    default:
      return false;
  }
}

bool ContainsFields(const TExpToken* NextToken) {
  return Contains(NextToken, IsField);
}

bool ContainsFieldsOutsideAggregates(const TExpToken* NextToken) {
  return Contains(NextToken, IsField, false);
}

bool ContainsConstants(const TExpToken* NextToken) {
  return Contains(NextToken, [](const TExpToken& token) { return token.FTokenType == etCONST; });
}

bool ContainsTextSearch(const TExpToken* NextToken) {
  return Contains(NextToken, [](const TExpToken& token) {
    return token.FTokenType == etFUNC && token.FTokenOperator == eoTEXTSEARCH;
  });
}

bool ContainsAggregates(const TExpToken* NextToken) {
  return Contains(NextToken, [](const TExpToken& token) { return IsAggregateToken(&token); });
}

bool ContainsOutsideValues(const TExpToken* NextToken) {
  return Contains(NextToken, [](const TExpToken& token) {
    // Fields and constants are ruled out first, so the operator code such a node carries has no
    // say.
    if (token.FTokenType == etFIELD || token.FTokenType == etCONST) return false;
    switch (token.FTokenOperator) {
      case eoRAND:
      case eoCURDATE:
      case eoCURTIME:
      case eoCURTIMESTAMP:
      case eoCURGUID:
      case eoLASTAUTOINC:
      case eoIDENTCURRENT:
      case eoCUSTOMFUNC:
      case eoSUBIN:
      case eoNOTSUBIN:
      case eoSUBEXISTS:
      case eoNOTSUBEXISTS:
        return true;
      default:
        return IsAggregateToken(&token);
    }
  });
}

}  // namespace norvik

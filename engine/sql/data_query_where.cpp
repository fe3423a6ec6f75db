// The WHERE split: comparisons between columns of two tables become inner joins, conditions
// over several tables otherwise become per-row scan conditions, and one-table conditions stay
// in the WHERE tree, to be placed as filters of their table's cursor. Nodes move between the
// holders, never copied, so parameter markers keep naming the nodes that are evaluated.
#include <algorithm>

#include "engine/expr/exp_tree_edit.h"
#include "engine/expr/exp_verifier.h"
#include "engine/library/native_types.h"
#include "engine/library/os_files.h"
#include "engine/library/string_helpers.h"
#include "engine/sql/data_query.h"

namespace norvik {

void TDataQuery::AddWhereExpressionTokens(TExpToken* Token) {
  AddTokensTo(FWhereExpressionTokens, Token);
  FHasWhereExpression = true;
}

// The split calls this for a node it takes out of the WHERE tree; the caller then returns true, so
// that the parent gives up its link to the node.
void TDataQuery::AddScanTokens(TExpToken* Token) {
  AddTokensTo(FScanExpressionTokens, Token);
  FHasScanExpressions = true;
}

// --- Verification ---------------------------------------------------------------------------

void TDataQuery::VerifyJoinExpression(TExpToken* Token, bool AllowUnknownTypes) {
  TExpressionVerifier& verifier = Verifier();
  verifier.SetFieldCallback(this, VerifyWhereExpressionFieldData);
  verifier.VerifyExpression(Token, true, AllowUnknownTypes);
  verifier.CheckTypes(Token, {TYPE_BOOL}, AllowUnknownTypes, {SUBTYPE_UNKNOWN});
}

void TDataQuery::VerifyWhereExpression(bool AllowUnknownTypes) {
  VerifyJoinExpression(FWhereExpressionTokens.get(), AllowUnknownTypes);
}

void TDataQuery::VerifyScanExpression(bool AllowUnknownTypes) {
  VerifyJoinExpression(FScanExpressionTokens.get(), AllowUnknownTypes);
}

// --- Alias analysis -------------------------------------------------------------------------

bool TDataQuery::EvaluateAliases(const std::string& Left, const std::string& Right,
                                 std::string& Result) {
  // Merges two alias lists separated by ';' and returns true when neither covers the other. "a"
  // and "b" give true with "a;b"; "a;b" and "b" give false with "a;b"; an empty side gives false
  // with the other side.
  Result.clear();
  if (Left.empty() || Right.empty()) {
    Result = Left.empty() ? Right : Left;
    return false;
  }
  if (Left.find(';') == std::string::npos && Right.find(';') == std::string::npos) {
    if (OSCompareFileNames(Left, Right) == 0) {
      Result = Left;
      return false;
    }
    Result = Left + ";" + Right;
    return true;
  }
  std::vector<std::string> left;
  std::vector<std::string> right;
  StringToList(Left, ";", left);
  StringToList(Right, ";", right);
  const auto contains = [](const std::vector<std::string>& list, const std::string& alias) {
    return std::any_of(list.begin(), list.end(), [&](const std::string& entry) {
      return OSCompareFileNames(entry, alias) == 0;
    });
  };
  const auto within = [&](const std::vector<std::string>& small,
                          const std::vector<std::string>& large) {
    return std::all_of(small.begin(), small.end(),
                       [&](const std::string& alias) { return contains(large, alias); });
  };
  if (left.size() == right.size()) {
    // Result is still empty on this path: "a;b" against "b;c" gives true and no list, so after
    // true the alias text cannot be relied on.
    if (!within(left, right)) return true;
    Result = Left;
    return false;
  }
  const bool leftShorter = left.size() < right.size();
  if (!within(leftShorter ? left : right, leftShorter ? right : left)) return true;
  Result = leftShorter ? Right : Left;
  return false;
}

// Tells whether the expression needs several tables at once and collects their aliases in Alias.
// The walk also binds each field it visits to its table, so calling it changes the tokens.
bool TDataQuery::ContainsMultipleDataSources(std::string& Alias, TExpToken* Token) {
  Alias.clear();
  if (!Token) return false;
  switch (Token->FTokenType) {
    case etUNARY:
      return ContainsMultipleDataSources(Alias, Token->FLeftExpToken);
    case etBINARY: {
      std::string left;
      std::string right;
      // The first side that spans several tables ends the walk: Alias stays empty, and fields not
      // yet visited are not bound by this call.
      if (ContainsMultipleDataSources(left, Token->FLeftExpToken) ||
          ContainsMultipleDataSources(right, Token->FRightExpToken))
        return true;
      const bool several = EvaluateAliases(left, right, Alias);
      // A comparison of columns may become a join, so it answers false even over two tables, with
      // "a;b" in Alias. Callers that must keep such a comparison whole ask ContainsJoins as well.
      return IsColumnComparison(Token) ? false : several;
    }
    case etEXTBINARY:
    case etFUNC: {
      // These two operators count as several tables whatever their arguments, which makes the
      // split move them to the per-row conditions. An etEXTBINARY node left in the WHERE tree with
      // this answer would raise an error at placement.
      if (Token->FTokenOperator == eoSUBIN || Token->FTokenOperator == eoNOTSUBIN) return true;
      for (TExpToken* argument : Token->FArgumentExpTokens) {
        std::string own;
        if (ContainsMultipleDataSources(own, argument)) return true;
        std::string merged;
        // The arguments are merged one after the other: f(a.x, a.y) keeps "a", while f(a.x, b.y)
        // stops at its second argument.
        if (EvaluateAliases(Alias, own, merged)) return true;
        Alias = merged;
      }
      return false;
    }
    case etFIELD: {
      // Alias stays empty for such a field, so it merges like a constant: compared with a.x, the
      // whole comparison belongs to table a alone.
      if (Token->FSourceObject != this && IsSubSelectWithCannedResult(Token->FSourceObject))
        return false;
      auto* query = dynamic_cast<TDataQuery*>(Token->FSourceObject);
      if (!query) query = this;
      int32_t number = 0;
      TSourceTable* table =
          query->FindSourceTableForField(Token->FSourceAlias, Token->FFieldName, number, false);
      // When no table is found this stores null and the alias stays as written, so
      // ReduceWhereComparison can still fail on it with its own error.
      Token->FDataSource = table;
      if (table) {
        Token->FSourceAlias = table->FAliasName;
        Token->FFieldNumber = static_cast<uint16_t>(number);
      }
      Alias = Token->FSourceAlias;
      return false;
    }
    case etCONST:
      Alias = Token->FSourceAlias;
      return false;
    default:
      return false;
  }
}

// Finds the column comparisons between two tables that ContainsMultipleDataSources answers with
// false. Only unary, AND and OR nodes are searched through.
bool TDataQuery::ContainsJoins(TExpToken* Token) {
  if (!Token) return false;
  if (Token->FTokenType == etUNARY) return ContainsJoins(Token->FLeftExpToken);
  if (Token->FTokenType != etBINARY) return false;
  if (Token->FTokenOperator == eoAND || Token->FTokenOperator == eoOR)
    return ContainsJoins(Token->FLeftExpToken) || ContainsJoins(Token->FRightExpToken);
  if (!IsColumnComparison(Token)) return false;
  std::string left;
  std::string right;
  std::string merged;
  ContainsMultipleDataSources(left, Token->FLeftExpToken);
  ContainsMultipleDataSources(right, Token->FRightExpToken);
  return EvaluateAliases(left, right, merged);
}

// Follows the joins depth first from Left, one level of MaxDepth per join, so a loop ends in
// JoinLoopError and not in endless recursion. With MaxDepth 2 and joins from a to b to c, c is
// found from a at the second level.
bool TDataQuery::ValidPathExists(TSourceTable* Left, TSourceTable* Right, size_t MaxDepth) const {
  if (MaxDepth == 0) JoinLoopError(*Left);
  for (const std::unique_ptr<TJoin>& join : Left->FJoins) {
    if (join->FJoinType == jtNone) continue;
    if (join->FTargetTable == Right) return true;
    if (ValidPathExists(join->FTargetTable, Right, MaxDepth - 1)) return true;
  }
  return false;
}

// Token and table pointers must turn round together: Left has to stay the table of the token's
// left operand, as the join is added from Left to Right.
void TDataQuery::ReverseJoin(TExpToken* Token, TSourceTable*& Left, TSourceTable*& Right) {
  ReverseBinaryTokenOperator(Token);
  std::swap(Left, Right);
}

// --- The split ------------------------------------------------------------------------------

void TDataQuery::ReduceWhereExpression() {
  if (!FWhereExpressionTokens) return;
  // True means the tree no longer owns its root. The pointer is released, not reset, because a
  // join or the scan conditions may now hold that node, and deleting it would leave them dangling.
  if (ReduceNextWhereExpressionToken(FWhereExpressionTokens.get(), nullptr)) {
    (void)FWhereExpressionTokens.release();
    FHasWhereExpression = false;
  }
}

// Returns true when Token has left the WHERE tree, false when it stays as a one-table condition.
bool TDataQuery::ReduceNextWhereExpressionToken(TExpToken* Token, TExpToken* Upper) {
  Token->FUpperExpToken = Upper;
  std::string alias;
  const auto toScan = [&] {
    AddScanTokens(Token);
    return true;
  };
  switch (Token->FTokenType) {
    case etUNARY:
      if (Token->FTokenOperator != eoNOT) return false;
      // A join below NOT cannot be split off, since NOT (a.x = b.x) wants the rows that the join
      // would drop; the whole NOT is tested per row.
      if (ContainsMultipleDataSources(alias, Token) || ContainsJoins(Token->FLeftExpToken))
        return toScan();
      // Nothing below can move any more, so the result is ignored; the walk still sets the upper
      // links and turns comparisons round.
      ReduceNextWhereExpressionToken(Token->FLeftExpToken, Token);
      return false;
    case etEXTBINARY:
    case etFUNC:
      return ContainsMultipleDataSources(alias, Token) ? toScan() : false;
    case etBINARY:
      break;
    default:
      return false;
  }
  const TExpOperator op = Token->FTokenOperator;
  // An OR moves as a whole or not at all. Taking the join out of a.x = b.x OR a.y = 1 would lose
  // the rows for which only a.y = 1 holds.
  if (op == eoOR && (ContainsMultipleDataSources(alias, Token) ||
                     ContainsJoins(Token->FLeftExpToken) || ContainsJoins(Token->FRightExpToken)))
    return toScan();
  if (op == eoAND || op == eoOR) {
    // Both sides are reduced before the node is judged. For a.x = b.x AND a.y = 1, where the first
    // becomes a join, the left call returns true and the right one false, leaving the AND a single
    // operand.
    const bool leftLeft = ReduceNextWhereExpressionToken(Token->FLeftExpToken, Token);
    const bool rightLeft = ReduceNextWhereExpressionToken(Token->FRightExpToken, Token);
    return CollapseReducedNode(Token, leftLeft, rightLeft, FWhereExpressionTokens);
  }
  if (!IsComparison(Token)) return false;
  const bool leftColumns = ContainsFields(Token->FLeftExpToken);
  const bool rightColumns = ContainsFields(Token->FRightExpToken);
  if (leftColumns && rightColumns) return ReduceWhereComparison(Token);
  if (!leftColumns && !rightColumns) return false;
  // Columns go to the left side, so 5 < a.x is handled as a.x > 5.
  if (rightColumns) ReverseBinaryTokenOperator(Token);
  return ContainsMultipleDataSources(alias, Token) ? toScan() : false;
}

bool TDataQuery::ReduceWhereComparison(TExpToken* Token) {
  std::string alias;
  // Catches a side that mixes tables itself, such as a.x + b.x = c.y, which no single join from
  // one table to another can express.
  if (ContainsMultipleDataSources(alias, Token)) {
    AddScanTokens(Token);
    return true;
  }
  std::string leftAlias;
  std::string rightAlias;
  ContainsMultipleDataSources(leftAlias, Token->FLeftExpToken);
  ContainsMultipleDataSources(rightAlias, Token->FRightExpToken);
  // Both sides belong to the same table, so the comparison stays in the tree as a condition on
  // that table.
  if (OSCompareFileNames(leftAlias, rightAlias) == 0) return false;
  TSourceTable* left = FindSourceTable(leftAlias);
  TSourceTable* right = FindSourceTable(rightAlias);
  if (!left || !right) {
    Verifier().GeneralError(Token,
                            "Internal error: cannot validate table correlation names involved "
                            "in join");
  }
  // The table that comes earlier in the join order drives the join, so it has to be Left before
  // the existing joins are looked at.
  if (right->FJoinOrder < left->FJoinOrder) ReverseJoin(Token, left, right);
  const auto toScan = [&] {
    AddScanTokens(Token);
    return true;
  };
  // A table on the null side of a left outer join may stand for a null row; a join driven
  // from it would keep such rows whatever the comparison says, so the comparison is tested
  // per row instead.
  const auto belowNullSide = [&] { return IsTargetOfOuterJoin(jtLeftOuter, left); };
  if (belowNullSide()) return toScan();
  if (left->IsJoinedTo(jtInner, right)) {
    // Joined already: the condition is ANDed onto that join.
  } else if (left->IsJoinedTo(jtLeftOuter, right) || right->IsJoinedTo(jtLeftOuter, left)) {
    // Added to the outer join, the comparison would only decide which rows match, and left rows
    // without a match would survive a WHERE that rejects them.
    return toScan();
  } else if (right->IsJoinedTo(jtInner, left)) {
    // The existing join runs the other way, so the comparison is turned to fit it.
    ReverseJoin(Token, left, right);
  } else if (!IsTargetOfInnerJoin(right)) {
    // A new inner join from left to right.
  } else if (ValidPathExists(left, right, MaxJoinWalk()) || IsTargetOfInnerJoin(left)) {
    // The right table already has an inner join leading to it, which leaves only a join from right
    // to left. That would close a loop if joins lead from left to right, or give the left table a
    // second inner join leading to it.
    return toScan();
  } else if (FQueryType != SELECT_STATEMENT && left->FJoinOrder == 1) {
    // UPDATE and DELETE write their first table, which must stay first; turning the right
    // table's joins round to join it from there could close a loop through the default
    // joins, so the comparison is tested per row.
    return toScan();
  } else {
    ReverseJoin(Token, left, right);
    // After the swap, right is the former left table and must come after its new driver: with
    // orders 1 and 3 it moves from 1 to 4.
    right->FJoinOrder = static_cast<uint16_t>(left->FJoinOrder + 1);
    right->BumpJoinOrders(MaxJoinWalk());
  }
  // A column with arithmetic on constants (a.x = b.y + 1) is no link an index answers.
  TExpToken* value = Token->FRightExpToken;
  // The null side is checked again because ReverseJoin may have put the other table on the left;
  // the lambda refers to the variable, so it sees the new one.
  if (ContainsConstants(value) || belowNullSide()) return toScan();
  // The join takes ownership of the node, and the true returned below keeps the WHERE tree from
  // holding it too.
  left->AddJoin(jtInner, TExpTree(Token), right);
  FJoinedResult = true;
  return true;
}

}  // namespace norvik

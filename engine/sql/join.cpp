/*
 * Rearranges a join's condition tree, once the query's tables are known, so that its parts are
 * tested where they belong. ReduceJoinExpression starts a recursive walk in which
 * ReduceNextJoinToken classifies each node and the To... methods hand a node to the query or to
 * the target table. True travels back up to mean that the node has a new owner, and the level
 * above must then let go of its pointer without deleting it. What the walk leaves stays in
 * FJoinTokens. The join's filter on the target's cursor has its own life and is dropped through
 * FreeJoinFilterHandle.
 */
#include "engine/sql/join.h"

#include "engine/cursor/data_cursor.h"
#include "engine/expr/exp_tree_edit.h"
#include "engine/sql/data_query.h"
#include "engine/sql/join_lookup.h"
#include "engine/sql/source_table.h"

namespace norvik {

// While a filter handle is set, the target table must still exist here, because dropping the
// filter reads its cursor pointer. An exception leaving a destructor would end the process, so it
// is caught.
TJoin::~TJoin() {
  try {
    FreeJoinFilterHandle();
  } catch (const std::exception&) {
    // The filter goes with the target's cursor in any case.
  }
}

// Without a condition the join type stays as it was too.
void TJoin::AddJoinTokens(TJoinType JoinType, TExpTree JoinTokens) {
  if (!JoinTokens) return;
  FJoinType = JoinType;
  AddTokensTo(FJoinTokens, JoinTokens.release());
}

namespace {

// Stops at a comparison and leaves its operands as they are: a.x < b.y becomes b.y > a.x.
void FlipComparisons(TExpToken* Token) {
  if (!Token) return;
  if (Token->FTokenType == etUNARY) return FlipComparisons(Token->FLeftExpToken);
  if (Token->FTokenType != etBINARY) return;
  if (IsComparison(Token)) return ReverseBinaryTokenOperator(Token);
  FlipComparisons(Token->FLeftExpToken);
  FlipComparisons(Token->FRightExpToken);
}

bool ComparesColumnOf(TExpToken* Token, const TSourceTable* Table) {
  if (!Token) return false;
  if (Token->FTokenType == etUNARY && Token->FTokenOperator == eoNOT)
    return ComparesColumnOf(Token->FLeftExpToken, Table);
  if (Token->FTokenType != etBINARY) return false;
  if (Token->FTokenOperator == eoAND || Token->FTokenOperator == eoOR)
    return ComparesColumnOf(Token->FLeftExpToken, Table) ||
           ComparesColumnOf(Token->FRightExpToken, Table);
  if (!IsComparison(Token)) return false;
  for (TExpToken* operand : {Token->FLeftExpToken, Token->FRightExpToken}) {
    const TExpToken* field = GetFieldToken(operand);
    if (field && field->FDataSource == Table) return true;
  }
  return false;
}

}  // namespace

void TJoin::FlipJoinTokens() {
  FlipComparisons(FJoinTokens.get());
}

// With MaxDepth 0 only this join's own condition is looked at. The bound also ends the recursion
// should the joins ever lead back to a table already visited.
bool TJoin::DependsUpon(const TSourceTable* Table, size_t MaxDepth) const {
  if (ComparesColumnOf(FJoinTokens.get(), Table)) return true;
  if (MaxDepth == 0) return false;
  for (const std::unique_ptr<TJoin>& join : FTargetTable->FJoins)
    if (join->DependsUpon(Table, MaxDepth - 1)) return true;
  return false;
}

// --- Reducing the condition -----------------------------------------------------------------

void TJoin::ReduceJoinExpression() {
  if (!FJoinTokens) return;
  // The root has no parent node to unlink it, so the pointer is released here; a reset would
  // delete a tree that another owner now holds.
  if (ReduceNextJoinToken(FJoinTokens.get(), nullptr, false)) (void)FJoinTokens.release();
}

bool TJoin::ToScan(TExpToken* Token) {
  FTargetTable->AddJoinScanTokens(Token);
  return true;
}

bool TJoin::ToWhere(TExpToken* Token) {
  FSourceTable->FDataQuery->AddWhereExpressionTokens(Token);
  return true;
}

bool TJoin::ToTargetFilter(TExpToken* Token) {
  FTargetTable->AddOnConditionTokens(Token);
  return true;
}

// ContainsMultipleDataSources fills alias, so it has to run before alias is tested. An empty alias
// means that no table was named, and such a part does not count as the target's.
bool TJoin::OnTargetAlone(TExpToken* Token) const {
  std::string alias;
  TDataQuery& query = *FSourceTable->FDataQuery;
  return !query.ContainsMultipleDataSources(alias, Token) && !alias.empty() &&
         query.FindSourceTable(alias) == FTargetTable;
}

// For an inner join a failing part drops the pair wherever it is tested, so WHERE serves as well.
// In a left outer join WHERE would also drop the driving rows that must appear with a null target,
// so parts stay on the target's side.
bool TJoin::ReduceOneTablePart(TExpToken* Token, bool NoReduce, bool WholeCondition) {
  if (NoReduce) return false;
  if (FJoinType == jtInner) return ToWhere(Token);
  if (FJoinType != jtLeftOuter) return false;
  // A condition on the target alone only narrows the rows that may match: it filters the
  // target's cursor (answered from its indexes where they can), so that the link's lookup or
  // filter reads those rows only, instead of testing it per pair of rows.
  if (OnTargetAlone(Token)) return ToTargetFilter(Token);
  // A condition on the driving row alone holds for all of its target rows or for none: a
  // test of each target row read.
  if (!WholeCondition) return ToScan(Token);
  // A part that is the whole condition moves to the row test only when the target's indexes give
  // no help; otherwise it stays as the join's filter.
  if (GetLeftOuterJoinTokenOptimizeLevel(Token) != olNone) return false;
  return ToScan(Token);
}

bool TJoin::ReduceNextJoinToken(TExpToken* Token, TExpToken* Upper, bool NoReduce) {
  Token->FUpperExpToken = Upper;
  TDataQuery& query = *FSourceTable->FDataQuery;
  std::string alias;
  const auto single = [&] { return !query.ContainsMultipleDataSources(alias, Token); };
  switch (Token->FTokenType) {
    case etUNARY:
      if (Token->FTokenOperator != eoNOT) return false;
      if (!single()) return ToScan(Token);
      if (FJoinType == jtInner || FJoinType == jtLeftOuter)
        return ReduceOneTablePart(Token, NoReduce, Upper == nullptr);
      // Other join types keep the NOT where it is; the walk below it still sets parent pointers
      // and turns comparisons column first.
      ReduceNextJoinToken(Token->FLeftExpToken, Token, NoReduce);
      return false;
    case etBINARY:
      break;
    case etEXTBINARY:
    case etFUNC:
      if (!single()) return ToScan(Token);
      return ReduceOneTablePart(Token, NoReduce, Upper == nullptr);
    default:
      return false;
  }
  const TExpOperator op = Token->FTokenOperator;
  if (op == eoAND || op == eoOR) {
    if (op == eoOR && !single()) return ToScan(Token);
    if (!query.ContainsJoins(Token->FLeftExpToken) && !query.ContainsJoins(Token->FRightExpToken)) {
      if (NoReduce) return false;
      if (FJoinType == jtInner) return ToWhere(Token);
      if (FJoinType == jtLeftOuter && OnTargetAlone(Token)) return ToTargetFilter(Token);
      if (FJoinType == jtLeftOuter && GetLeftOuterJoinTokenOptimizeLevel(Token) == olNone)
        return ToScan(Token);
      return false;
    }
    // One branch of an OR may fail while the other holds, so neither may be moved alone: taking
    // b.k = 1 out of b.k = 1 OR b.m = 2 would lose the rows with b.m = 2.
    const bool noReduce = op == eoOR ? true : NoReduce;
    TExpToken* left = Token->FLeftExpToken;
    TExpToken* right = Token->FRightExpToken;
    // Both sides are walked before the node is collapsed, so that a part moved from one side does
    // not keep the other from being reduced.
    const bool leftLeft = ReduceNextJoinToken(left, Token, noReduce);
    const bool rightLeft = ReduceNextJoinToken(right, Token, noReduce);
    return CollapseReducedNode(Token, leftLeft, rightLeft, FJoinTokens);
  }
  if (!IsComparison(Token)) return false;
  const bool leftColumns = ContainsFields(Token->FLeftExpToken);
  const bool rightColumns = ContainsFields(Token->FRightExpToken);
  if (leftColumns && rightColumns) return single() ? false : ToScan(Token);
  if (!leftColumns && !rightColumns) return false;
  // Exactly one side has columns here, and it goes to the left: 5 < b.k becomes b.k > 5.
  if (rightColumns) ReverseBinaryTokenOperator(Token);
  if (!single()) return ToScan(Token);
  return ReduceOneTablePart(Token, NoReduce, Upper == nullptr);
}

// Asks about a filter built for Token by BuildNextJoinFilter, and the tree holding that filter is
// freed on return.
TOptimizeLevel TJoin::GetLeftOuterJoinTokenOptimizeLevel(TExpToken* Token) {
  TExpTree copy = FSourceTable->FDataQuery->BuildNextJoinFilter(*this, Token);
  return FTargetTable->FDataCursor->GetExpressionOptimizeLevel(copy.get(), false);
}

// The handle is cleared before the filter is dropped, so a second call does nothing, even after a
// drop that threw.
void TJoin::FreeJoinFilterHandle() {
  if (!FJoinFilterHandle) return;
  TFilter* filter = FJoinFilterHandle;
  FJoinFilterHandle = nullptr;
  // A database that is freed frees its cursors, the target's among them, before the
  // statements that read them.
  TDataCursor* cursor = FTargetTable->FDataCursor;
  if (TSafeObject::IsObject(cursor)) cursor->DropFilter(filter, false);
}

}  // namespace norvik

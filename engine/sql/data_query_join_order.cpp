// Choosing the driving table of a joined query at execution: the inner-join target with the
// fewest records after the index-answered WHERE filters drives instead, when that keeps the
// join conditions as well answered by indexes and every condition on earlier tables.
#include <algorithm>

#include "engine/cursor/data_cursor.h"
#include "engine/sql/data_query.h"

namespace norvik {

// Each condition is built into a temporary filter tree, only to be rated by the target's cursor,
// and the rating is kept on the join. Joins without a condition do not count, so a query with none
// rates olFull.
TOptimizeLevel TDataQuery::CalculateJoinOptimizeLevels() {
  TOptimizeLevel level = olFull;
  for (const std::unique_ptr<TSourceTable>& table : FSourceTables) {
    for (const std::unique_ptr<TJoin>& join : table->FJoins) {
      if (!join->GetJoinTokens()) continue;
      TExpTree copy = BuildNextJoinFilter(*join, join->GetJoinTokens());
      join->FJoinOptimizeLevel =
          join->FTargetTable->FDataCursor->GetExpressionOptimizeLevel(copy.get(), false);
      level = TDataCursor::EvaluateAndOptimizeLevels(level, join->FJoinOptimizeLevel);
    }
  }
  return level;
}

bool TDataQuery::IsJoinCandidate(TSourceTable* Table) const {
  const bool select = FQueryType == SELECT_STATEMENT;
  // A statement that changes rows must keep its master table at the root. That rules out the
  // master here and, below, any table whose driver is the master, since flipping it would push the
  // master down.
  if (!select && Table == GetMasterSourceTable()) return false;
  if (!IsTargetOfInnerJoin(Table)) return false;
  // The check starts at the inner parent and climbs: a table below a left outer join must not be
  // lifted above it.
  if (IsTargetOfOuterJoin(jtLeftOuter, GetParentTable(jtInner, Table))) return false;
  if (!select && GetDriverTable(Table) == GetMasterSourceTable()) return false;
  // Tables already tried as the driver are not offered again.
  return std::find(FLastSmallestTable.begin(), FLastSmallestTable.end(), Table) ==
         FLastSmallestTable.end();
}

TSourceTable* TDataQuery::FindSmallestCandidate() const {
  TSourceTable* smallest = nullptr;
  int32_t smallestCount = 0;
  for (const std::unique_ptr<TSourceTable>& table : FSourceTables) {
    if (!IsJoinCandidate(table.get())) continue;
    const int32_t count = table->FDataCursor->GetRecordCount();
    // On equal counts the earlier table is kept.
    if (!smallest || count < smallestCount) {
      smallest = table.get();
      smallestCount = count;
    }
  }
  if (!smallest || smallest == GetMasterSourceTable()) return nullptr;
  // The gain must be real: 50 records against a master with 50 changes nothing.
  if (smallestCount >= GetMasterSourceTable()->FDataCursor->GetRecordCount()) return nullptr;
  return smallest;
}

bool TDataQuery::CanOptimizeJoins() const {
  if (FNoJoinOptimizations) return false;
  for (const std::unique_ptr<TSourceTable>& table : FSourceTables)
    if (table->FJoinScanTokens) return false;
  return FindSmallestCandidate() != nullptr;
}

// Returns the former root, which UnOptimizeJoins needs in order to flip the tree back.
TSourceTable* TDataQuery::OptimizeJoins() {
  TSourceTable* previous = GetMasterSourceTable();
  if (TSourceTable* smallest = FindSmallestCandidate()) {
    FlipJoins(jtInner, smallest);
    SetJoinOrders();
  }
  return previous;
}

void TDataQuery::UnOptimizeJoins(TSourceTable* Previous) {
  FlipJoins(jtInner, Previous);
  SetJoinOrders();
}

void TDataQuery::ProcessJoins() {
  const TOptimizeLevel old = CalculateJoinOptimizeLevels();
  PlanJoinOrdering();
  FLastSmallestTable.clear();
  bool attempted = false;
  // One attempt per table is enough, because each attempt records the new master in
  // FLastSmallestTable and so excludes it from the next. The level is calculated again after the
  // flip, since the joins then have other targets.
  for (size_t attempt = 0; attempt < FSourceTables.size(); ++attempt) {
    if (!CanOptimizeJoins()) continue;
    attempted = true;
    TSourceTable* previous = OptimizeJoins();
    FLastSmallestTable.push_back(GetMasterSourceTable());
    const TOptimizeLevel level = CalculateJoinOptimizeLevels();
    // The first order that rates no lower than the original, and whose conditions use only tables
    // read by then, is kept; otherwise the flip is undone before the next attempt.
    if (level >= old && CheckJoinOrders()) return PlanJoinOrderingResult(true, true);
    UnOptimizeJoins(previous);
  }
  PlanJoinOrderingResult(attempted, false);
}

}  // namespace norvik

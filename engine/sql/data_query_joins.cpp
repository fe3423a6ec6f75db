// The join tree of a query: opening the source tables, default joins between FROM tables, the
// JOIN clauses, right outer joins turned round, flips that make a table the root of its part
// of the tree, join orders, the removal of default joins no longer needed, and the lookups
// over the joins. Every walk over joins is bounded by the number of source tables, so a
// statement whose conditions would close a loop is refused instead of walked without end.
#include <algorithm>

#include "engine/cursor/data_cursor.h"
#include "engine/expr/exp_tree_edit.h"
#include "engine/expr/exp_verifier.h"
#include "engine/library/os_files.h"
#include "engine/sql/data_query.h"

namespace norvik {

// --- Source tables --------------------------------------------------------------------------

void TDataQuery::OpenSourceTables() {
  // Join orders count from 1, and ReduceDefaultJoins relies on 1 meaning the first table. That
  // table also supplies the locale unless one was set.
  uint16_t order = 0;
  for (const std::unique_ptr<TSourceTable>& table : FSourceTables) {
    table->FJoinOrder = ++order;
    table->Open(FWantLiveResult, FQueryType == INSERT_STATEMENT);
    if (order == 1 && !FLocaleIDSet) FLocaleID = table->FDataCursor->GetLocaleID();
  }
}

void TDataQuery::InitializeSourceRecordBuffers() {
  for (const std::unique_ptr<TSourceTable>& table : FSourceTables)
    table->InitializeCurRecordBuffer();
}

void TDataQuery::PrepareJoins() {
  // The order of these steps matters. Default joins come first so that every table has a parent
  // for the flips to climb. Right outer joins are turned before the WHERE clause is reduced. The
  // tables are then sorted and numbered, because ReduceDefaultJoins tests the numbers.
  SetupDefaultJoins();
  SetupJoinExpressions(true);
  FlipRightOuterJoins();
  if (FWhereExpressionTokens) {
    if (FQueryType == SELECT_STATEMENT) VerifyWhereExpression(true);
    ReduceWhereExpression();
  }
  SortJoinOrders();
  SetJoinOrders();
  ReduceDefaultJoins();
  if (FJoinedResult) {
    VerifyJoins(true);
    ReduceJoins();
    // Reduced a second time because the joins have been verified and reduced since the first.
    if (FWhereExpressionTokens) ReduceWhereExpression();
  }
  // UPDATE and DELETE split their WHERE clause before verifying what stayed in it.
  if (FQueryType != SELECT_STATEMENT && FWhereExpressionTokens) VerifyWhereExpression(true);
  if (FScanExpressionTokens) VerifyScanExpression(true);
  // Runs last: a default join that ReduceDefaultJoins had yet to remove could give a table two
  // parents, which this check refuses.
  CheckJoinTree();
}

TSourceTable* TDataQuery::FindSourceTableForField(const std::string& Alias,
                                                  const std::string& FieldName,
                                                  int32_t& FieldNumber, bool AllowNoField) const {
  // Columns are numbered from 1, so 0 means either no match or, when a table is returned, the
  // whole table. With an empty Alias the first table that has the column wins. Aliases are
  // compared by the platform's file name rules.
  FieldNumber = 0;
  const bool wholeTable = FieldName == "*" || (FieldName.empty() && AllowNoField);
  for (const std::unique_ptr<TSourceTable>& table : FSourceTables) {
    if (!Alias.empty() && OSCompareFileNames(Alias, table->FAliasName) != 0) continue;
    if (wholeTable) return table.get();
    FieldNumber = table->FindField(FieldName);
    if (FieldNumber > 0) return table.get();
  }
  FieldNumber = 0;
  return nullptr;
}

TSourceTable* TDataQuery::FindSourceTable(const std::string& Alias) const {
  // An empty alias stands for the first table, or null when there is none.
  if (Alias.empty()) return FSourceTables.empty() ? nullptr : FSourceTables.front().get();
  for (const std::unique_ptr<TSourceTable>& table : FSourceTables)
    if (OSCompareFileNames(Alias, table->FAliasName) == 0) return table.get();
  return nullptr;
}

// --- Building the joins ---------------------------------------------------------------------

void TDataQuery::SetupDefaultJoins() {
  // Links each table to the next: A, B, C gives A to B and B to C. Writing the test as i + 1 <
  // size keeps it correct for an empty list, where size - 1 would wrap round.
  for (size_t i = 0; i + 1 < FSourceTables.size(); ++i)
    FSourceTables[i]->AddJoin(jtNone, nullptr, FSourceTables[i + 1].get());
}

void TDataQuery::SetupJoinExpressions(bool AllowUnknownTypes) {
  for (const std::unique_ptr<TJoinExpression>& expression : FJoinExpressions) {
    if (!expression->FJoinTokens) continue;
    TSourceTable* target = expression->FTargetTable;
    // Verification must come first, because the search for the source table reads the FDataSource
    // it sets on each column.
    VerifyJoinExpression(expression->FJoinTokens.get(), AllowUnknownTypes);
    TExpToken* condition = expression->FJoinTokens.get();
    TSourceTable* source = GetJoinExpressionSourceTable(condition, target);
    if (!source) {
      Verifier().GeneralError(
          condition, "JOIN clause expression for table " + target->FAliasName + " is invalid");
    }
    // The source must come before the target, and the condition may use tables up to and including
    // the target. For a target of order 3, columns of tables 1 to 3 pass and one of table 4 is
    // refused.
    if (source->FJoinOrder >= target->FJoinOrder ||
        !CheckFieldsJoinOrder(condition, target->FJoinOrder)) {
      Verifier().GeneralError(condition, "Table correlation name " + source->FAliasName +
                                             " in JOIN clause expression is invalid");
    }
    // The join takes the condition over, leaving the expression's pointer null, so a second call
    // would skip it at the test above.
    source->AddJoin(expression->FJoinType, std::move(expression->FJoinTokens), target);
  }
}

namespace {

TSourceTable* TableOf(TExpToken* Field) {
  return Field ? dynamic_cast<TSourceTable*>(Field->FDataSource) : nullptr;
}

}  // namespace

TSourceTable* TDataQuery::GetJoinExpressionSourceTable(TExpToken* Token,
                                                       const TSourceTable* Target) {
  // Finds the table a join should hang from, and on the way turns comparisons so that the driving
  // side is on the left. SeekJoinLookup and BuildNextJoinFilter depend on that arrangement.
  if (!Token) return nullptr;
  // Verification resolved every column to its table (FDataSource).
  switch (Token->FTokenType) {
    case etUNARY:
      return GetJoinExpressionSourceTable(Token->FLeftExpToken, Target);
    case etBINARY: {
      if (Token->FTokenOperator == eoAND || Token->FTokenOperator == eoOR) {
        TSourceTable* left = GetJoinExpressionSourceTable(Token->FLeftExpToken, Target);
        TSourceTable* right = GetJoinExpressionSourceTable(Token->FRightExpToken, Target);
        // The later of the two tables is chosen, since by the time it is read the earlier one has
        // been too. For t3.x = t1.a AND t3.y = t2.b the sides give t1 and t2, and the join hangs
        // from t2.
        if (left && right) return left->FJoinOrder > right->FJoinOrder ? left : right;
        return left ? left : right;
      }
      if (!IsComparison(Token)) return nullptr;
      const bool leftColumns = ContainsFields(Token->FLeftExpToken);
      const bool rightColumns = ContainsFields(Token->FRightExpToken);
      if (leftColumns && rightColumns) {
        TSourceTable* left = TableOf(GetFieldToken(Token->FLeftExpToken));
        TSourceTable* right = TableOf(GetFieldToken(Token->FRightExpToken));
        if (left && left != Target) return left;
        if (right && right != Target) {
          // For target t, t.a > d.b is turned in place so that d.b stands on the left.
          if (left == Target) ReverseBinaryTokenOperator(Token);
          return right;
        }
        return nullptr;
      }
      // With columns on one side only, the search goes into that side. A bare column ends in the
      // default case, so t.a = 5 names no source table.
      if (leftColumns) return GetJoinExpressionSourceTable(Token->FLeftExpToken, Target);
      if (rightColumns) return GetJoinExpressionSourceTable(Token->FRightExpToken, Target);
      return nullptr;
    }
    case etEXTBINARY:
    case etFUNC: {
      if (Token->FArgumentExpTokens.empty() || !ContainsFields(Token->FArgumentExpTokens[0]))
        return nullptr;
      TSourceTable* first = TableOf(GetFieldToken(Token->FArgumentExpTokens[0]));
      // The first argument's table counts only once a later argument has columns too. For target
      // t, (t.a, d.b, 7) gives d, while (d.a, 1, 2) gives null.
      for (size_t i = 1; i < Token->FArgumentExpTokens.size(); ++i) {
        TExpToken* argument = Token->FArgumentExpTokens[i];
        if (!ContainsFields(argument)) continue;
        if (first && first != Target) return first;
        TSourceTable* other = TableOf(GetFieldToken(argument));
        if (other && other != Target) return other;
      }
      return nullptr;
    }
    default:
      return nullptr;
  }
}

bool TDataQuery::IsSubSelectWithCannedResult(const TExpContext* Context) const {
  // A null Context, or one that is not a query, fails the cast and gives false.
  const auto* query = dynamic_cast<const TDataQuery*>(Context);
  return query && query->FSubSelectType == stSubSelect && !query->FLiveResult;
}

bool TDataQuery::CheckFieldsJoinOrder(TExpToken* Token, uint16_t HighestJoinOrder) {
  // More than a test: each column reached is bound again to its table, alias and number, so a call
  // also refreshes the tree after tables have moved.
  if (!Token) return true;
  switch (Token->FTokenType) {
    case etUNARY:
      return CheckFieldsJoinOrder(Token->FLeftExpToken, HighestJoinOrder);
    case etBINARY: {
      // Both sides are checked before the results are combined, so the right side is bound even
      // when the left one fails.
      const bool left = CheckFieldsJoinOrder(Token->FLeftExpToken, HighestJoinOrder);
      const bool right = CheckFieldsJoinOrder(Token->FRightExpToken, HighestJoinOrder);
      return left && right;
    }
    case etEXTBINARY:
    case etFUNC:
      return std::all_of(
          Token->FArgumentExpTokens.begin(), Token->FArgumentExpTokens.end(),
          [&](TExpToken* argument) { return CheckFieldsJoinOrder(argument, HighestJoinOrder); });
    case etCONST:
      return true;
    case etFIELD: {
      // Columns of such a sub-select do not depend on the join order and keep their binding.
      if (IsSubSelectWithCannedResult(Token->FSourceObject)) return true;
      // A column that names no query of its own belongs to this one.
      auto* query = dynamic_cast<TDataQuery*>(Token->FSourceObject);
      if (!query) query = this;
      int32_t number = 0;
      TSourceTable* table =
          query->FindSourceTableForField(Token->FSourceAlias, Token->FFieldName, number, false);
      if (!table) return false;
      Token->FDataSource = table;
      Token->FSourceAlias = table->FAliasName;
      Token->FFieldNumber = static_cast<uint16_t>(number);
      return HighestJoinOrder >= table->FJoinOrder;
    }
    default:
      return false;
  }
}

// --- Flips and orders -----------------------------------------------------------------------

void TDataQuery::FlipRightOuterJoins() {
  // Each pass turns one right outer join; there are at most as many as joins.
  for (;;) {
    // The scan only finds the table; the flip waits until the loop is left, because FlipJoins
    // reorders the list being scanned.
    TSourceTable* found = nullptr;
    for (const std::unique_ptr<TSourceTable>& table : FSourceTables) {
      if (IsTargetOfOuterJoin(jtRightOuter, table.get())) {
        found = table.get();
        break;
      }
    }
    if (!found) return;
    // The flip would move the master table away from the root, which a statement that changes rows
    // cannot allow.
    if (FQueryType != SELECT_STATEMENT && GetDriverTable(found) == GetMasterSourceTable()) {
      Verifier().GeneralError(
          found->FLine, found->FColumn,
          found->FTableName + " table cannot be the target of a RIGHT OUTER JOIN");
    }
    // FlipJoins makes the join a left outer one, so the next pass cannot find it again and the
    // loop ends.
    FlipJoins(jtRightOuter, found);
    SetJoinOrders();
  }
}

void TDataQuery::FlipJoins(TJoinType JoinType, TSourceTable* Child) {
  // The walk goes up one parent per level; more levels than tables means a loop.
  std::vector<TSourceTable*> chain{Child};
  for (;;) {
    TSourceTable* child = chain.back();
    // The parent is looked for by the wanted join type first, for right outer flips also by inner
    // joins, and by default joins last.
    TSourceTable* parent = GetParentTable(JoinType, child);
    if (!parent && JoinType == jtRightOuter) parent = GetParentTable(jtInner, child);
    if (!parent) parent = GetParentTable(jtNone, child);
    if (!parent) break;
    if (chain.size() > FSourceTables.size()) JoinLoopError(*Child);
    chain.push_back(parent);
  }
  // From the top down: each parent hands its join to the child below it.
  for (size_t i = chain.size() - 1; i > 0; --i) {
    // Flipping C in A to B to C gives the chain C, B, A. A to B is turned first, then B to C,
    // which leaves C to B to A. The table list goes from A, B, C to B, A, C and then C, B, A.
    TSourceTable* parent = chain[i];
    TSourceTable* child = chain[i - 1];
    // Counted before the join is taken out, so more than one means that the parent has other
    // children besides this one.
    const bool move = parent->FJoins.size() > 1;
    auto it = std::find_if(parent->FJoins.begin(), parent->FJoins.end(),
                           [&](const auto& join) { return join->FTargetTable == child; });
    if (it == parent->FJoins.end()) ExecuteError("Internal error: join optimization error");
    // The join is moved out of its slot before the slot is erased, so it survives the change of
    // owner.
    std::unique_ptr<TJoin> join = std::move(*it);
    parent->FJoins.erase(it);
    join->FTargetTable = parent;
    join->FlipJoinTokens();
    if (join->FJoinType == jtRightOuter) join->FJoinType = jtLeftOuter;
    // The position is asked for after the join has its new target and turned condition, since
    // those are what the child now holds.
    const size_t position = child->GetJoinPosition(*join, MaxJoinWalk());
    child->FJoins.insert(child->FJoins.begin() + static_cast<std::ptrdiff_t>(position),
                         std::move(join));
    FlipJoin(parent, child, move);
    if (!move) continue;
    // The child's other targets are moved up as well, to the parent's place in the list, so that
    // they follow the child that drives them and precede the parent now joined below it.
    for (const std::unique_ptr<TJoin>& other : child->FJoins)
      if (other->FTargetTable != parent) FlipJoin(parent, other->FTargetTable, true);
  }
}

void TDataQuery::FlipJoin(TSourceTable* Parent, TSourceTable* Child, bool AlignNextTo) {
  // Changes only the order of the table list; the joins are the caller's concern, as is the
  // renumbering by SetJoinOrders.
  const auto find = [&](const TSourceTable* table) {
    return std::find_if(FSourceTables.begin(), FSourceTables.end(),
                        [&](const auto& entry) { return entry.get() == table; });
  };
  auto parent = find(Parent);
  auto child = find(Child);
  if (parent == FSourceTables.end() || child == FSourceTables.end())
    ExecuteError("Internal error: join optimization error");
  // Without other children to keep together, the two tables simply change places.
  if (!AlignNextTo) return std::iter_swap(parent, child);
  // Kept as an index because the erase invalidates the iterators. With P, X, C the child is taken
  // out and put back at 0, giving C, P, X, so X stays behind its parent.
  const auto position = parent - FSourceTables.begin();
  std::unique_ptr<TSourceTable> moved = std::move(*child);
  FSourceTables.erase(child);
  FSourceTables.insert(FSourceTables.begin() + position, std::move(moved));
}

void TDataQuery::SortJoinOrders() {
  // The sort is stable, so tables with equal orders keep their present sequence.
  std::stable_sort(FSourceTables.begin(), FSourceTables.end(),
                   [](const auto& a, const auto& b) { return a->FJoinOrder < b->FJoinOrder; });
}

void TDataQuery::SetJoinOrders() {
  // Makes each order equal to the table's place in the list. It has to follow every flip, because
  // the order checks compare these numbers.
  uint16_t order = 0;
  for (const std::unique_ptr<TSourceTable>& table : FSourceTables) table->FJoinOrder = ++order;
}

// --- Reducing and verifying -----------------------------------------------------------------

void TDataQuery::ReduceDefaultJoins() {
  for (const std::unique_ptr<TSourceTable>& table : FSourceTables) {
    // Runs backwards so that erasing a join does not shift those still to be visited.
    for (size_t i = table->FJoins.size(); i-- > 0;) {
      TJoin& join = *table->FJoins[i];
      TSourceTable* target = join.FTargetTable;
      // Another join that is not a default one already leads to this table. A default join is then
      // superfluous and goes, but two real joins to one table are an error.
      if (IsTargetOfJoin(&join, target)) {
        if (join.FJoinType != jtNone) {
          Verifier().GeneralError(join.GetJoinTokens(),
                                  "Table correlation name " + target->FAliasName +
                                      " is the target of multiple join conditions in the "
                                      "WHERE or JOIN clause");
        }
        table->FJoins.erase(table->FJoins.begin() + static_cast<std::ptrdiff_t>(i));
      } else if (join.FJoinType == jtNone && target->FJoinOrder == 1) {
        table->FJoins.erase(table->FJoins.begin() + static_cast<std::ptrdiff_t>(i));
      }
    }
  }
}

void TDataQuery::VerifyJoins(bool AllowUnknownTypes) {
  for (const std::unique_ptr<TSourceTable>& table : FSourceTables)
    for (const std::unique_ptr<TJoin>& join : table->FJoins)
      if (join->GetJoinTokens()) VerifyJoinExpression(join->GetJoinTokens(), AllowUnknownTypes);
}

bool TDataQuery::CheckJoinOrders() {
  // CheckFieldsJoinOrder also rebinds the columns, so ProcessJoins calls this only once the
  // flipped order is in place and numbered.
  for (const std::unique_ptr<TSourceTable>& table : FSourceTables)
    for (const std::unique_ptr<TJoin>& join : table->FJoins)
      if (join->GetJoinTokens() &&
          !CheckFieldsJoinOrder(join->GetJoinTokens(), join->FTargetTable->FJoinOrder))
        return false;
  return true;
}

void TDataQuery::ReduceJoins() {
  for (const std::unique_ptr<TSourceTable>& table : FSourceTables)
    for (const std::unique_ptr<TJoin>& join : table->FJoins) join->ReduceJoinExpression();
}

void TDataQuery::JoinLoopError(const TSourceTable& Table) const {
  // Does not return: GetDriverTable ends in this call without a value.
  Verifier().GeneralError(Table.FLine, Table.FColumn,
                          "Table correlation name " + Table.FAliasName +
                              " is joined in a loop in the WHERE or JOIN clause");
}

void TDataQuery::CheckJoinTree() const {
  if (FSourceTables.empty()) return;
  std::vector<const TSourceTable*> reached;
  // Walks the joins from the first table. A table met twice has two parents or closes a loop, and
  // one never met hangs from nothing the root leads to. Passing both tests means each table is
  // reached exactly once. The walk ends because a table is expanded only on its first visit.
  std::vector<const TSourceTable*> pending{FSourceTables.front().get()};
  while (!pending.empty()) {
    const TSourceTable* table = pending.back();
    pending.pop_back();
    if (std::find(reached.begin(), reached.end(), table) != reached.end()) JoinLoopError(*table);
    reached.push_back(table);
    for (const std::unique_ptr<TJoin>& join : table->FJoins) pending.push_back(join->FTargetTable);
  }
  for (const std::unique_ptr<TSourceTable>& table : FSourceTables)
    if (std::find(reached.begin(), reached.end(), table.get()) == reached.end())
      JoinLoopError(*table);
}

// --- Join-graph queries ---------------------------------------------------------------------

TSourceTable* TDataQuery::GetParentTable(TJoinType JoinType, const TSourceTable* Table) const {
  // Gives the first table in list order with a join of that type to Table, or null.
  for (const std::unique_ptr<TSourceTable>& table : FSourceTables)
    if (table->IsJoinedTo(JoinType, Table)) return table.get();
  return nullptr;
}

bool TDataQuery::IsTargetOfInnerJoin(const TSourceTable* Table) const {
  return GetParentTable(jtInner, Table) != nullptr;
}

bool TDataQuery::IsTargetOfOuterJoin(TJoinType JoinType, const TSourceTable* Table) const {
  // Climbs through inner joins, so a table counts as a target when one it is inner joined below is
  // the target of the outer join. A null Table gives false.
  for (size_t steps = 0; Table && steps <= FSourceTables.size(); ++steps) {
    if (GetParentTable(JoinType, Table)) return true;
    Table = GetParentTable(jtInner, Table);
  }
  // Without a loop the climb runs out of parents within as many steps as there are tables, so a
  // table still in hand here proves one.
  if (Table) JoinLoopError(*Table);
  return false;
}

TSourceTable* TDataQuery::GetDriverTable(TSourceTable* Table) const {
  // Inner, left outer and right outer joins are followed upwards, but default joins are not: a
  // table linked by a default join alone is its own driver.
  for (size_t steps = 0; steps <= FSourceTables.size(); ++steps) {
    TSourceTable* parent = GetParentTable(jtInner, Table);
    if (!parent) parent = GetParentTable(jtLeftOuter, Table);
    if (!parent) parent = GetParentTable(jtRightOuter, Table);
    if (!parent) return Table;
    Table = parent;
  }
  JoinLoopError(*Table);
}

bool TDataQuery::IsTargetOfJoin(const TJoin* Join, const TSourceTable* Table) const {
  // Join itself is left out, so the question is whether a different join that is not a default one
  // has the same target.
  for (const std::unique_ptr<TSourceTable>& table : FSourceTables)
    for (const std::unique_ptr<TJoin>& join : table->FJoins)
      if (join.get() != Join && join->FJoinType != jtNone && join->FTargetTable == Table)
        return true;
  return false;
}

}  // namespace norvik

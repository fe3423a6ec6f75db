// TJoin: a link from a driving source table to a target table of the same query, with the
// join condition. Following the joins from the query's first source table reaches every source
// table exactly once; the nested-loop reader puts each join's condition as a filter on the
// target's cursor, with the driving rows' values as constants, for every driving row.
//
// A default join (jtNone) has no condition and pairs every target row with each driving row;
// an inner join keeps the target rows that match; a left outer join gives the driving row once
// with a null target row when none matches. Right outer joins exist only until preparation
// turns them into left outer joins from the other side.
//
// Comparisons in a join condition that link the two tables have the driving side's expression
// on the left and the target's on the right; FlipJoinTokens mirrors them when a join changes
// direction.
#pragma once

#include <memory>

#include "engine/expr/exp_tree.h"
#include "engine/library/query_plan_texts.h"
#include "engine/sql/join_lookup.h"

namespace norvik {

class TFilter;
class TSourceTable;

class TJoin {
 public:
  TJoin(TSourceTable* Owner, TJoinType JoinType, TExpTree JoinTokens, TSourceTable* TargetTable)
      : FSourceTable(Owner),
        FJoinType(JoinType),
        FTargetTable(TargetTable),
        FJoinTokens(std::move(JoinTokens)) {}
  ~TJoin();
  TJoin(const TJoin&) = delete;
  TJoin& operator=(const TJoin&) = delete;

  TExpToken* GetJoinTokens() const { return FJoinTokens.get(); }
  // With a condition: the join takes JoinType and ANDs the condition onto its own.
  void AddJoinTokens(TJoinType JoinType, TExpTree JoinTokens);
  // Mirrors every comparison reached through unary and binary nodes (operands exchanged,
  // operator mirrored), after the join changed direction.
  void FlipJoinTokens();
  // Whether the condition compares a column of Table (through NOT, AND and OR), or a join of
  // the target depends upon Table. Follows at most MaxDepth joins down.
  bool DependsUpon(const TSourceTable* Table, size_t MaxDepth) const;
  // Moves the parts of the condition that are not links between the two tables to where they
  // are cheaper to test: one-table parts of an inner join to the query's WHERE tree, parts of
  // a left outer join over its target alone to the target's ON conditions (a filter of its
  // cursor), parts over the driving side alone or over several tables to the target's
  // per-row conditions. Clears the condition when all of
  // it moved.
  void ReduceJoinExpression();
  // Drops the join's filter from the target's cursor.
  void FreeJoinFilterHandle();

  // The table that made the join; it serves only to reach the query.
  TSourceTable* FSourceTable;
  TJoinType FJoinType;
  TSourceTable* FTargetTable;
  TExpTree FJoinTokens;
  TFilter* FJoinFilterHandle = nullptr;
  TOptimizeLevel FJoinOptimizeLevel = olNone;
  bool FScanTokensGenerated = false;
  // The target's rows filed by the join column for this execution (join_lookup.h), and
  // whether this execution looked into making them.
  std::unique_ptr<TJoinLookup> FLookup;
  bool FLookupTried = false;

 private:
  // True when Token left the condition.
  bool ReduceNextJoinToken(TExpToken* Token, TExpToken* Upper, bool NoReduce);
  // The rule for a part that involves one table.
  bool ReduceOneTablePart(TExpToken* Token, bool NoReduce, bool WholeCondition);
  bool ToScan(TExpToken* Token);
  bool ToWhere(TExpToken* Token);
  // To the target's ON conditions, which filter its cursor (left outer joins).
  bool ToTargetFilter(TExpToken* Token);
  // Whether Token reads columns of the target and of no other table.
  bool OnTargetAlone(TExpToken* Token) const;
  // How far the target's indexes answer Token as a join filter.
  TOptimizeLevel GetLeftOuterJoinTokenOptimizeLevel(TExpToken* Token);
};

}  // namespace norvik

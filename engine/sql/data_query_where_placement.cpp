// Placing the WHERE conditions at each execution: a condition on one table becomes a filter of
// that table's cursor, answered from its indexes as far as they go, or a per-row test where a
// filter would not pay or would be wrong (a condition on the target of a left outer join must
// see the null row). The WHERE tree itself stays; every pass places filter-ready copies.
#include "engine/cursor/data_cursor.h"
#include "engine/cursor/data_filter.h"
#include "engine/expr/exp_filter_prep.h"
#include "engine/expr/exp_tree_edit.h"
#include "engine/sql/data_query.h"

namespace norvik {

void TDataQuery::PlaceWhereConditions() {
  FIndexCountedRows = -1;
  FWhereCostSet = false;
  FTotalWhereCost = 0;
  ResetAllSourceFilters();
  FTempScanExpressionTokens.reset();
  FHasTempScanExpressions = false;
  GenerateWherePlan();
  PlaceOnConditions();
  if (FInPlaceResult) {
    if (FWhereExpressionTokens) EvaluateWhereExpression(false);
    return;
  }
  if (FWhereExpressionTokens) EvaluateWhereExpression(true);
  // An ORDER BY that an index of the first table serves keeps that table first.
  if (FJoinedResult && !FOrderByExistingIndex) ProcessJoins();
  if (FWhereExpressionTokens) EvaluateWhereExpression(false);
  PlaceScanInKeyFilter();
}

void TDataQuery::PlaceOnConditions() {
  for (const std::unique_ptr<TSourceTable>& table : FSourceTables) {
    TExpToken* condition = table->FOnConditionTokens.get();
    if (!condition) continue;
    TExpTree prepared = BuildNextFilterExpression(condition, this, EvaluateExpressionFieldData,
                                                  FLocaleID, false, true, CustomFunctions());
    TFilter* filter = PlaceWhereFilter(std::move(prepared), *table);
    table->FDataCursor->ActivateFilter(filter);
    PlanWhereFilter(condition, *table, *filter);
  }
}

void TDataQuery::EvaluateWhereExpression(bool OptimizedOnly) {
  EvaluateNextWhereExpression(OptimizedOnly, FWhereExpressionTokens.get());
}

void TDataQuery::EvaluateNextWhereExpression(bool OptimizedOnly, TExpToken* Token) {
  if (!Token) return;
  std::string alias;
  const bool multiple = ContainsMultipleDataSources(alias, Token);
  switch (Token->FTokenType) {
    case etUNARY:
      if (multiple) return EvaluateNextWhereExpression(OptimizedOnly, Token->FLeftExpToken);
      break;
    case etBINARY:
      if (multiple) {
        EvaluateNextWhereExpression(OptimizedOnly, Token->FLeftExpToken);
        return EvaluateNextWhereExpression(OptimizedOnly, Token->FRightExpToken);
      }
      break;
    case etEXTBINARY:
      if (multiple) ExecuteError("Internal error: table filter error");
      break;
    default:
      return;
  }
  TSourceTable* table = FindSourceTable(alias);
  if (!table) {
    ExecuteError("Internal error: table correlation name " + alias +
                 " referenced in WHERE clause is not defined in the FROM clause");
  }
  BuildWhereFilter(OptimizedOnly, Token, *table);
}

void TDataQuery::AddTempScanTokens(TExpTree Token) {
  AddTokensTo(FTempScanExpressionTokens, Token.release());
  FHasTempScanExpressions = true;
}

TFilter* TDataQuery::PlaceWhereFilter(TExpTree Prepared, TSourceTable& Table) {
  TDataCursor& cursor = *Table.FDataCursor;
  TFilter* filter = cursor.AddFilter(nullptr, "", Prepared.release(), nullptr,
                                     {.FreeTokens = true, .CalculateCosts = true});
  return filter;
}

void TDataQuery::ActivateWhereFilter(TFilter* Filter, TSourceTable& Table) {
  FWhereCostSet = true;
  FTotalWhereCost += Filter->FFilterTokens->FOptimizeCost;
  Table.FDataCursor->ActivateFilter(Filter);
}

void TDataQuery::BuildWhereFilter(bool OptimizedOnly, TExpToken* StartToken, TSourceTable& Table) {
  // A lone MIN, MAX or COUNT(*) reads the filtered table: every condition is placed as a
  // filter, once, in the first pass.
  if (FSimpleFunctionResult && !OptimizedOnly) return;
  const auto prepare = [&] {
    return BuildNextFilterExpression(StartToken, this, EvaluateExpressionFieldData, FLocaleID,
                                     false, true, CustomFunctions());
  };
  const auto placeFilter = [&](TExpTree Prepared) {
    TFilter* filter = PlaceWhereFilter(std::move(Prepared), Table);
    ActivateWhereFilter(filter, Table);
    PlanWhereFilter(StartToken, Table, *filter);
  };
  const auto rowTest = [&](TExpTree Prepared, TOptimizeLevel Level, bool OuterTarget) {
    AddTempScanTokens(std::move(Prepared));
    PlanWhereRowTest(StartToken, Table, Level, OuterTarget);
  };
  TExpTree prepared = prepare();
  if (FSimpleFunctionResult && CountWhereThroughIndex(StartToken, prepared.get(), Table)) return;
  if (FInPlaceResult || FSimpleFunctionResult) return placeFilter(std::move(prepared));
  const TOptimizeLevel level = Table.FDataCursor->GetExpressionOptimizeLevel(prepared.get(), false);
  const bool outerTarget = FJoinedResult && IsTargetOfOuterJoin(jtLeftOuter, &Table);
  if (level != olNone) {
    // The first pass places what indexes answer; the second finds it placed.
    if (!OptimizedOnly) return;
    if (outerTarget) return rowTest(std::move(prepared), level, true);
    return placeFilter(std::move(prepared));
  }
  if (OptimizedOnly) return;
  if (!FJoinedResult || outerTarget) return rowTest(std::move(prepared), level, outerTarget);
  // On a joined table a filter that no index answers pays only while it costs no more than
  // the filters placed so far; otherwise the condition is tested per row.
  TFilter* filter = PlaceWhereFilter(std::move(prepared), Table);
  if (FWhereCostSet && filter->FFilterTokens->FOptimizeCost > FTotalWhereCost) {
    const TOptimizeLevel placed = filter->FOptimizeLevel;
    Table.FDataCursor->DropFilter(filter, true);
    return rowTest(prepare(), placed, false);
  }
  ActivateWhereFilter(filter, Table);
  PlanWhereFilter(StartToken, Table, *filter);
}

bool TDataQuery::CountWhereThroughIndex(const TExpToken* StartToken, TExpToken* Prepared,
                                        TSourceTable& Table) {
  // The plan describes the filter a condition becomes, so with a plan the filter is placed.
  if (!FResultFields.front()->FCountAll || FSourceTables.size() != 1 || GetGeneratePlan() ||
      StartToken != FWhereExpressionTokens.get() || FHasScanExpressions)
    return false;
  int32_t count = 0;
  if (!Table.FDataCursor->CountFilterThroughIndex(Prepared, count)) return false;
  FIndexCountedRows = count;
  return true;
}

bool TDataQuery::EvaluateTempScanExpression() {
  return ConditionHolds(FTempScanExpressionTokens.get());
}

}  // namespace norvik

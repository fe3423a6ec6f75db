// The plan text of an execution: a frame per query (main query, sub-queries, merge parts)
// and, in execution order, the tables involved, how the result set is generated, how WHERE
// conditions, scan expressions and joins are applied, and the rows affected. Every entry is
// word-wrapped at 80 columns; nothing is written unless the statement asked for a plan, and
// the statement clears its plan at the start of every execution.
#include <cstdio>

#include "engine/cursor/data_cursor.h"
#include "engine/cursor/data_filter.h"
#include "engine/expr/exp_literal.h"
#include "engine/expr/exp_tree_edit.h"
#include "engine/library/string_helpers.h"
#include "engine/sql/data_query.h"
#include "engine/sql/query_statement.h"

namespace norvik {

namespace {

// Also the length of the ruled lines. They consist of characters that may include the hyphen, a
// break character, and stay whole because a text of exactly 80 passes FindBreak unbroken.
constexpr size_t kPlanWidth = 80;

bool IsBreakCharacter(char Character) {
  return Character == ' ' || Character == ',' || Character == '-';
}

// Where a line of Text ends: after the last space, comma or hyphen that keeps it within 80
// columns, never inside a quoted run (a run that cannot be broken ends at the first break
// after it); npos when the text fits or cannot be broken at all.
size_t FindBreak(std::string_view Text) {
  // Returns the index of the break character itself, so the caller cuts one position after it.
  if (Text.size() <= kPlanWidth) return std::string_view::npos;
  char quote = 0;
  size_t last = std::string_view::npos;
  for (size_t i = 0; i < Text.size(); ++i) {
    // Reached at index 80, before the quote test, so a break noted earlier ends the line even when
    // column 80 lies inside a quoted run. With spaces at 70 and 85 the result is 70, giving a line
    // of 71 characters.
    if (i >= kPlanWidth && last != std::string_view::npos) return last;
    const char c = Text[i];
    if (quote) {
      // Just the quote character that opened the run closes it, so an apostrophe inside double
      // quotes does not. A doubled quote closes and reopens the run with nothing between, which
      // has the same effect as staying inside.
      if (c == quote) quote = 0;
      continue;
    }
    if (c == '\'' || c == '"') {
      quote = c;
      continue;
    }
    if (!IsBreakCharacter(c)) continue;
    // Later breaks replace earlier ones up to index 79, which yields a full line of 80. A break
    // further on is returned at once, since getting there means none was found before.
    if (i < kPlanWidth) {
      last = i;
    } else {
      return i;
    }
  }
  return std::string_view::npos;
}

// Wraps each CRLF-separated line on its own, so line breaks already in the text survive. A lone
// line feed is not a separator and counts as an ordinary character.
std::string WrapPlanText(std::string_view Text) {
  std::string wrapped;
  size_t start = 0;
  // The comparison includes equality so that a text ending in CRLF yields its last, empty line.
  // The loop ends through the break below, also for an empty text.
  while (start <= Text.size()) {
    size_t end = Text.find("\r\n", start);
    const bool last = end == std::string_view::npos;
    if (last) end = Text.size();
    std::string_view line = Text.substr(start, end - start);
    for (size_t at = FindBreak(line); at != std::string_view::npos; at = FindBreak(line)) {
      // The break character stays at the end of the line it closes. Each cut removes at least one
      // character, so the loop comes to an end.
      wrapped.append(line.substr(0, at + 1));
      wrapped += "\r\n";
      line.remove_prefix(at + 1);
    }
    wrapped.append(line);
    if (last) break;
    wrapped += "\r\n";
    start = end + 2;
  }
  return wrapped;
}

std::string TrimRight(const std::string& Text) {
  const size_t end = Text.find_last_not_of(" \t\r\n");
  return end == std::string::npos ? std::string() : Text.substr(0, end + 1);
}

std::string FormatSeconds(double Seconds) {
  char text[64];
  // Fifteen significant digits without trailing zeros: 0.5 prints as 0.5 and 0.00001 as 1e-05. The
  // longest such number fits easily into the buffer.
  std::snprintf(text, sizeof(text), "%.15g", Seconds);
  return text;
}

}  // namespace

// Adds one entry to the plan of the statement. A wrapped text remains a single entry with CRLFs
// inside it. Callers test GetGeneratePlan themselves as well, which spares them building texts
// that would be dropped here.
void TDataQuery::Plan(std::string_view Text) {
  if (!GetGeneratePlan()) return;
  FQueryStatement->FPlan.push_back(WrapPlanText(Text));
}

void TDataQuery::PlanHeader() {
  if (!GetGeneratePlan()) return;
  // PlanFooter repeats this test, and the two must agree for a frame to close with the same rule
  // it opened with. The merge type is examined before the sub-query title, so a merge part inside
  // a sub-query is titled by its merge type.
  const bool main = FParentQuery == nullptr && FMergeType == mtNone;
  const std::string rule(kPlanWidth, main ? '=' : '-');
  Plan(rule);
  if (main)
    Plan("SQL statement (Executed with 4.31 Build 3)");
  else if (FMergeType != mtNone)
    Plan(std::string(GetMergeTypeText(FMergeType)) + " query");
  else
    Plan("Sub-query");
  Plan(rule);
  PlanBlank();
  // Trailing line breaks of the statement are trimmed, as WrapPlanText would keep them as empty
  // lines.
  Plan(TrimRight(FStatementText));
  PlanBlank();
}

void TDataQuery::PlanFooter() {
  if (!GetGeneratePlan()) return;
  // Row count and time appear for the main query alone, so both must be final before this call.
  // Sub-queries and merge parts close with a dashed rule.
  if (FParentQuery == nullptr && FMergeType == mtNone) {
    const std::string rule(kPlanWidth, '=');
    Plan(rule);
    Plan(">>>>> " + std::to_string(FRowsAffected) + " rows affected in " +
         FormatSeconds(FExecutionTime) + " seconds");
    Plan(rule);
    return;
  }
  Plan(std::string(kPlanWidth, '-'));
  PlanBlank();
}

void TDataQuery::PlanTablesInvolved() {
  if (!GetGeneratePlan()) return;
  Plan("Tables Involved");
  Plan("---------------");
  PlanBlank();
  for (const std::unique_ptr<TSourceTable>& table : FSourceTables) {
    // The cursor is dereferenced, so the source tables must be open by now; sharing mode and row
    // count come from it.
    TDataCursor& cursor = *table->FDataCursor;
    Plan(table->FTableName + " (" + table->FAliasName + ") table opened " +
         (cursor.IsExclusive() ? "exclusive" : "shared") + ", has " +
         std::to_string(cursor.GetTotalRecordCount()) + " rows");
  }
  PlanBlank();
}

std::string TDataQuery::GetOrderPlan(uint8_t IndexPos) const {
  const TSourceTable& master = *GetMasterSourceTable();
  // The physical position and 0 are handled first, so the index definition is looked up just for
  // secondary indexes. Names come from the master table, even when the query joins several.
  if (IndexPos == PHYSICAL_INDEX_POS)
    return "Result set will be in physical record order for the table " + master.FTableName;
  if (IndexPos == 0)
    return "Result set will be ordered by the primary index for the table " + master.FTableName;
  return "Result set will be ordered by the secondary index " +
         master.FDataCursor->GetIndexDefinition(IndexPos).IndexName + " for the table " +
         master.FTableName;
}

void TDataQuery::PlanResultSetGeneration() {
  if (!GetGeneratePlan()) return;
  Plan("Result Set Generation");
  Plan("---------------------");
  PlanBlank();
  // A live result has no grouping, distinct or temporary index text; its order is that of the
  // index now active on the result cursor.
  if (FLiveResult) {
    Plan("Result set will be live");
    PlanBlank();
    Plan("Result set will consist of one or more rows");
    PlanBlank();
    Plan(GetOrderPlan(FResultTable->IndexPos()));
    PlanBlank();
    return;
  }
  Plan("Result set will be canned");
  PlanBlank();
  if (FIdentityOnly) {
    Plan("Result set will consist of one or more rows");
    PlanBlank();
    return;
  }
  TDataCursor& result = *FResultTable;
  // Tested before FGroupedResult because both flags can be set, and a single row needs no list of
  // grouping columns. Likewise, a result that is both grouped and distinct is described as
  // grouped.
  if (FSingleRowResult) {
    Plan("Result set will consist of one grouped row");
    PlanBlank();
  } else if (FGroupedResult) {
    Plan("Result set will consist of one or more grouped rows");
    PlanBlank();
    Plan("Result set will be grouped by the following column(s) using a temporary index:");
    PlanBlank();
    // Reads the column number, so items written by name must have had FFieldNum filled in before
    // the plan is made.
    for (const std::unique_ptr<TGroupByField>& item : FGroupByFields)
      Plan(GetResultField(item->FFieldNum).FResultName);
    PlanBlank();
    if (FHavingExpressionTokens) {
      Plan("The expression:");
      PlanBlank();
      Plan(FHavingExpressionLiteral);
      PlanBlank();
      Plan(
          "will be applied to each grouped row in the result set after the result set is "
          "generated");
      PlanBlank();
    }
  } else if (FDistinctResult) {
    Plan("Result set will consist of one or more distinct rows");
    PlanBlank();
    Plan(
        "Duplicate result set rows will be removed using a temporary index on all of the "
        "result set columns");
    PlanBlank();
  } else {
    Plan("Result set will consist of one or more rows");
    PlanBlank();
  }
  if (!FOrderByFields.empty() && FOrderByExistingIndex) {
    Plan(GetOrderPlan(FOrderByIndexPos));
    PlanBlank();
  } else if (!FOrderByFields.empty()) {
    Plan(FOrderByCaseInsensitive ? "Result set will be ordered by the following column(s) using "
                                   "a case-insensitive temporary index:"
                                 : "Result set will be ordered by the following column(s) using "
                                   "a case-sensitive temporary index:");
    PlanBlank();
    // The sort columns are taken from the key of the result table's primary index and not from
    // FOrderByFields, so that index must exist by now.
    const TIndexDefinition& primary = result.GetIndexDefinition(0);
    for (uint8_t k = 0; k < primary.KeyFieldCount; ++k) {
      const uint16_t field = primary.KeyFields[k];
      // These key fields are not select columns and are left out. A key of column 3 followed by
      // the record ID lists column 3 alone.
      if (field == RECORDID_FIELD_NUM || field == RECORDHASH_FIELD_NUM) continue;
      Plan(GetResultField(field).FResultName + " " +
           (primary.KeyDescendingFields[k] ? "DESC" : "ASC"));
    }
    // Without ORDER BY, the grouping index determines the order; a single row has no order to
    // report.
    PlanBlank();
  } else if (FGroupedResult && !FSingleRowResult) {
    Plan("Result set will be ordered by the temporary index created for the grouping");
    PlanBlank();
  }
  // Independent of the branches above, so this is added to whichever shape and order were
  // described.
  if (!FMergeQueries.empty()) {
    Plan(
        "Result set will be merged with another result set by the UNION, INTERSECT, or EXCEPT "
        "operations, and any distinct merging will use a temporary index");
    PlanBlank();
  }
}

void TDataQuery::PlanScanAndJoinExecution() {
  if (!GetGeneratePlan()) return;
  if (FScanExpressionTokens) {
    Plan("Scan Expression Execution");
    Plan("-------------------------");
    PlanBlank();
    Plan("The expression:");
    PlanBlank();
    // Rebuilt from the tokens, so it shows the conditions as they stand in the scan expression at
    // this point.
    Plan(BuildExpressionLiteral(FScanExpressionTokens.get()));
    PlanBlank();
    Plan(
        "is UN-OPTIMIZED and will be applied to each candidate row in the result set as the "
        "result set is generated");
    PlanBlank();
  }
  // The scan section applies to single-table queries too; what follows concerns joins.
  if (!FJoinedResult) return;
  Plan("Join Execution");
  Plan("--------------");
  PlanBlank();
  if (FJoinOptimizeCosts) {
    Plan("Costs ARE being taken into account when executing this join");
    Plan(
        "Remove the JOINOPTIMIZECOSTS clause at the end of the SQL statement to force the "
        "optimizer to stop considering costs when optimizing this join");
  } else {
    Plan("Costs ARE NOT being taken into account when executing this join");
    Plan(
        "Use the JOINOPTIMIZECOSTS clause at the end of the SQL statement to force the "
        "optimizer to consider costs when optimizing this join");
  }
  PlanBlank();
}

// Describes the joins as FSourceTables holds them at the moment of the call. PlanJoinOrdering and
// PlanJoinOrderingResult both use it, so the two texts can show different orders. The whole is one
// string whose CRLFs WrapPlanText respects.
std::string TDataQuery::GetJoinsPlan() const {
  const TSourceTable& master = *GetMasterSourceTable();
  std::string text =
      "The driver table is the " + master.FTableName + " table (" + master.FAliasName + ")";
  for (const std::unique_ptr<TSourceTable>& table : FSourceTables) {
    for (const std::unique_ptr<TJoin>& join : table->FJoins) {
      const TSourceTable& target = *join->FTargetTable;
      text += "\r\n\r\nThe " + table->FTableName + " table (" + table->FAliasName +
              ") is joined to the " + target.FTableName + " table (" + target.FAliasName + ")";
      // The scan condition belongs to the target table and not to the join, so it is joined on
      // with AND: a join on a.ID = b.ID with a scan on b.Qty > 5 shows both. If the join has no
      // expression, the scan condition stands alone.
      const TExpToken* scan = target.FJoinScanTokens.get();
      if (join->FJoinType == jtNone) {
        text += " with a CARTESIAN JOIN";
      } else if (join->GetJoinTokens()) {
        text += " with the " + std::string(GetJoinTypeText(join->FJoinType)) +
                " expression:\r\n\r\n" + BuildExpressionLiteral(join->GetJoinTokens());
        if (scan) text += " AND " + BuildExpressionLiteral(scan);
      } else if (scan) {
        text += " with the " + std::string(GetJoinTypeText(join->FJoinType)) +
                " expression:\r\n\r\n" + BuildExpressionLiteral(scan);
      }
    }
  }
  return text;
}

// Walks the condition before Plan can test whether a plan is wanted, so callers test that first.
// The two notes are independent and may both appear.
void TDataQuery::PlanNotes(const TExpToken* Condition) {
  if (ContainsTextSearch(Condition)) {
    Plan(
        "NOTE: Optimized TEXTSEARCH() conditions do not use statistics and will show zero (0) "
        "for any I/O costs");
    PlanBlank();
  }
  if (ContainsNots(Condition)) {
    Plan(
        "NOTE: Using a NOT operator will force an optimized condition to be "
        "partially-optimized due to the need for an additional record scan to remove deleted "
        "records");
    PlanBlank();
  }
}

void TDataQuery::PlanExpression(const TExpToken* Condition) {
  Plan("The expression:");
  PlanBlank();
  Plan(BuildExpressionLiteral(Condition));
  PlanBlank();
}

void TDataQuery::GenerateWherePlan() {
  if (!GetGeneratePlan() || !FWhereExpressionTokens) return;
  Plan("WHERE Clause Execution");
  Plan("----------------------");
  PlanBlank();
  // The notes are written once for the whole clause, which is why PlanWhereFilter and
  // PlanWhereRowTest leave them out for the single conditions.
  PlanNotes(FWhereExpressionTokens.get());
}

void TDataQuery::PlanWhereFilter(const TExpToken* Condition, const TSourceTable& Table,
                                 const TFilter& Filter) {
  if (!GetGeneratePlan()) return;
  PlanExpression(Condition);
  // The text shown is that of Condition, while row count and cost come from the root of the
  // filter's own tokens. The filter must therefore be built, with its estimates filled in, before
  // this call.
  const TExpToken& tokens = *Filter.FFilterTokens;
  Plan(std::string(Filter.FRewritten ? "has been rewritten and is " : "is ") +
       std::string(GetOptimizeLevelText(Filter.FOptimizeLevel)) + ", covers " +
       std::to_string(tokens.FOptimizeCount) + " rows or index keys, costs " +
       std::to_string(tokens.FOptimizeCost) + " bytes, and will be applied to the " +
       Table.FTableName + " table (" + Table.FAliasName + ") before any joins");
  PlanBlank();
}

void TDataQuery::PlanWhereRowTest(const TExpToken* Condition, const TSourceTable& Table,
                                  TOptimizeLevel Level, bool OuterTarget) {
  if (!GetGeneratePlan()) return;
  PlanExpression(Condition);
  // The level is not reported in this case. A row without a match in an outer join has NULLs for
  // the target table, so the condition has to see the joined row and cannot filter the table
  // beforehand.
  if (OuterTarget) {
    Plan(
        "will be applied to each candidate row in the result set as the result set is "
        "generated due to the " +
        Table.FTableName + " table (" + Table.FAliasName + ") being the target of an OUTER join");
  } else {
    Plan("is " + std::string(GetOptimizeLevelText(Level)) +
         " and will be applied to each candidate row in the " + Table.FTableName + " table (" +
         Table.FAliasName + ") as the result set is generated");
  }
  PlanBlank();
}

void TDataQuery::PlanJoinFilter(const TExpToken* Condition, const TFilter& Filter) {
  if (!GetGeneratePlan()) return;
  // Join conditions have no common heading that carries the notes, so they are written for each
  // condition.
  PlanNotes(Condition);
  PlanExpression(Condition);
  std::string line = std::string(Filter.FRewritten ? "has been rewritten and is " : "is ") +
                     std::string(GetOptimizeLevelText(Filter.FOptimizeLevel));
  // The estimate is shown just when costs take part in the optimization; PlanSubQueryFilter shows
  // it regardless.
  if (FJoinOptimizeCosts) {
    line += " and is estimated to cost " + std::to_string(Filter.FFilterTokens->FOptimizeCost) +
            " bytes per candidate row";
  }
  Plan(line);
  PlanBlank();
}

// Writes its own heading with each call, so several filtered conditions give several sections.
void TDataQuery::PlanSubQueryFilter(const TExpToken* Condition, const TFilter& Filter) {
  if (!GetGeneratePlan()) return;
  Plan("Sub-Query Execution");
  Plan("-------------------");
  PlanBlank();
  PlanExpression(Condition);
  Plan(std::string(Filter.FRewritten ? "has been rewritten and is " : "is ") +
       std::string(GetOptimizeLevelText(Filter.FOptimizeLevel)) + " and is estimated to cost " +
       std::to_string(Filter.FFilterTokens->FOptimizeCost) + " bytes per candidate row");
  PlanBlank();
}

void TDataQuery::PlanJoinOrdering() {
  if (!GetGeneratePlan()) return;
  Plan("Join Ordering");
  Plan("-------------");
  PlanBlank();
  // Shows the order before optimization, so it has to run before the joins are rearranged.
  Plan(GetJoinsPlan());
  PlanBlank();
  // With the clause present the announcement is skipped, and PlanJoinOrderingResult gives the
  // reason.
  if (FNoJoinOptimizations) return;
  Plan("Optimizer will attempt to re-order the joins to a more optimal order");
  Plan(
      "Use the NOJOINOPTIMIZE clause at the end of the SQL statement to force the optimizer to "
      "leave the joins in their declared order");
  PlanBlank();
}

void TDataQuery::PlanJoinOrderingResult(bool Attempted, bool Kept) {
  if (!GetGeneratePlan()) return;
  // Kept is tested first, so a new order is printed whatever the other values are. It must already
  // be in FSourceTables, since GetJoinsPlan reads it from there.
  if (Kept) {
    Plan("Optimized Join Ordering");
    Plan("-----------------------");
    PlanBlank();
    // The NOJOINOPTIMIZE text needs both the clause and no attempt. If no attempt was made without
    // the clause, the message is that the order is already optimal.
    Plan(GetJoinsPlan());
  } else if (!Attempted && FNoJoinOptimizations) {
    Plan(
        "The joins have not been attempted to be optimized due to the inclusion of the "
        "NOJOINOPTIMIZE clause");
  } else {
    Plan("The joins are already in optimal order and cannot be optimized any further");
  }
  PlanBlank();
}

}  // namespace norvik

// Join filters and the query-level reader. A join's condition becomes one filter on the
// target's cursor per execution, built for the first driving row; for every later driving row
// only the constants that stand for the driving side are evaluated again, so that the
// target's indexes answer each lookup without a new tree.
#include "engine/cursor/data_cursor.h"
#include "engine/expr/exp_evaluator.h"
#include "engine/expr/exp_filter_prep.h"
#include "engine/expr/exp_tree_edit.h"
#include "engine/expr/exp_verifier.h"
#include "engine/sql/data_query.h"
#include "engine/sql/join_lookup.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/engine_instance.h"

namespace norvik {

namespace {

// A new node with Token's attributes and no operands or arguments.
TExpToken* CopyNode(const TExpToken& Token) {
  // The operand links and arguments are cleared whatever Copy did with them, so the new node
  // starts detached from the query's own tree and the caller attaches operands built for the
  // filter.
  auto* node = new TExpToken();
  node->Copy(Token);
  node->FUpperExpToken = nullptr;
  node->FLeftExpToken = nullptr;
  node->FRightExpToken = nullptr;
  node->FArgumentExpTokens.clear();
  node->FLine = Token.FLine;
  node->FColumn = Token.FColumn;
  return node;
}

// Looks at one column only, the one GetFieldToken picks. The result is null when there is no
// column or when the column's source is not a source table; callers compare it with the target, so
// null counts as "not the target's".
const TSourceTable* TableOfFirstColumn(TExpToken* Token) {
  const TExpToken* field = GetFieldToken(Token);
  return field ? dynamic_cast<const TSourceTable*>(field->FDataSource) : nullptr;
}

// Whether any column of Token's tree belongs to Table.
bool ContainsTableFields(const TExpToken* Token, const TSourceTable* Table) {
  // Walks the whole tree, where TableOfFirstColumn sees a single column. A side such as d.x + t.y
  // can therefore report d there and still be found to use t here.
  if (!Token) return false;
  if (Token->FTokenType == etFIELD) return Token->FDataSource == Table;
  if (ContainsTableFields(Token->FLeftExpToken, Table) ||
      ContainsTableFields(Token->FRightExpToken, Table))
    return true;
  for (const TExpToken* argument : Token->FArgumentExpTokens)
    if (ContainsTableFields(argument, Table)) return true;
  return false;
}

}  // namespace

TCustomFunctionHost* TDataQuery::CustomFunctions() const {
  return &DataEngine();
}

// Returns a new tree owned by the caller. The constants in it point back at Token's own nodes, so
// the join's condition must stay alive and in place as long as the filter does. Comparisons are
// expected with the driving side on the left, as GetJoinExpressionSourceTable leaves them.
TExpTree TDataQuery::BuildNextJoinFilter(const TJoin& Join, TExpToken* Token) {
  const TSourceTable* target = Join.FTargetTable;
  // Used for parts that need no driving value: those without columns, and those whose deciding
  // column is the target's.
  const auto plain = [&] {
    return BuildNextFilterExpression(Token, this, EvaluateExpressionFieldData, FLocaleID, false,
                                     true, CustomFunctions());
  };
  // Source's value now, in Dest's type; with Remember it is evaluated again for later rows.
  const auto constant = [&](const TExpToken* Dest, TExpToken* Source, bool Remember) {
    TExpTree value = EvaluateConstant(Dest, Source, nullptr, this, EvaluateExpressionFieldData,
                                      FLocaleID, CustomFunctions());
    if (Remember) value->FParamExpToken = Source;
    return value.release();
  };
  // Sets the parent links as well as the operand links, then hands the finished node over as an
  // owned tree. Right is null for a unary node.
  const auto link = [](TExpToken* Node, TExpToken* Left, TExpToken* Right) {
    Node->FLeftExpToken = Left;
    Node->FRightExpToken = Right;
    if (Left) Left->FUpperExpToken = Node;
    if (Right) Right->FUpperExpToken = Node;
    return TExpTree(Node);
  };
  TExpToken* left = Token->FLeftExpToken;
  TExpToken* right = Token->FRightExpToken;
  switch (Token->FTokenType) {
    case etUNARY:
      if (!ContainsFields(left)) return plain();
      return link(CopyNode(*Token), BuildNextJoinFilter(Join, left).release(), nullptr);
    case etBINARY:
      break;
    case etEXTBINARY: {
      // With a driving column first, the arguments all become constants in the first one's type.
      // For (d.a, 1, d.b) on driving table d, d.a and d.b are remembered for later rows, while 1
      // is evaluated once.
      if (!ContainsFields(Token) || Token->FArgumentExpTokens.empty() ||
          TableOfFirstColumn(Token->FArgumentExpTokens[0]) == target)
        return plain();
      TExpTree node(CopyNode(*Token));
      TExpToken* first = Token->FArgumentExpTokens[0];
      for (TExpToken* argument : Token->FArgumentExpTokens) {
        TExpToken* value = argument == first ? constant(first, first, true)
                                             : constant(first, argument, ContainsFields(argument));
        value->FUpperExpToken = node.get();
        node->AddArgumentExpToken(value);
      }
      return node;
    }
    default:
      return plain();
  }
  // Connectives and arithmetic are rebuilt node by node. In t.a = d.b AND t.c = 5 the AND is
  // copied and each comparison below it is treated on its own, so the second stays a plain filter
  // on the target.
  if (!IsComparison(Token))
    return link(CopyNode(*Token), BuildNextJoinFilter(Join, left).release(),
                BuildNextJoinFilter(Join, right).release());
  const bool leftColumns = ContainsFields(left);
  const bool rightColumns = ContainsFields(right);
  if (leftColumns && rightColumns) {
    const TSourceTable* leftTable = TableOfFirstColumn(left);
    const TSourceTable* rightTable = TableOfFirstColumn(right);
    // A comparison of two driving tables' columns (neither side the target's) holds or fails
    // for the driving rows alone: both sides are constants of the filter, evaluated again for
    // every driving row, never columns read from the target's record.
    if (leftTable != target && rightTable != target && !ContainsTableFields(left, target) &&
        !ContainsTableFields(right, target))
      return link(CopyNode(*Token), constant(left, left, true), constant(left, right, true));
    // The target's column goes on the left and the driving value on the right, so d.x < t.y is
    // built as t.y > the value of d.x. The operator is reversed on the copy, which leaves the
    // query's own condition as it was.
    if (leftTable != rightTable) {
      TExpToken* node = CopyNode(*Token);
      ReverseBinaryOperator(node);
      // One of the two columns is about to become a constant, so their agreement on case is
      // recorded on the comparison node while both can still be asked.
      if (TExpressionVerifier::IsCaseInsensitiveField(left) &&
          TExpressionVerifier::IsCaseInsensitiveField(right) &&
          left->FTokenOperator == right->FTokenOperator)
        node->FCaseInsensitive = true;
      TExpTree targetSide = BuildNextJoinFilter(Join, right);
      // The value is converted to the type of the target's side, and is remembered because it
      // changes with every driving row.
      return link(node, targetSide.release(), constant(right, left, true));
    }
    if (leftTable == target) return plain();
    return link(CopyNode(*Token), constant(left, left, true), constant(left, right, true));
  }
  // Puts the side with columns on the left. The turn is made on Token itself, not on a copy, so
  // the two local pointers are swapped to follow it.
  if (rightColumns) {
    ReverseBinaryTokenOperator(Token);
    std::swap(left, right);
  }
  if (!leftColumns && !rightColumns) return plain();
  if (TableOfFirstColumn(left) == target) return plain();
  // In d.a = 5 the target plays no part: d.a is evaluated again for each driving row, and 5,
  // having no columns, only now.
  return link(CopyNode(*Token), constant(left, left, true), constant(left, right, false));
}

// A join without a condition gets no filter. Otherwise the handle tells the first driving row from
// the later ones: it is null until the tree is built, and again after ResetAllSourceFilters.
void TDataQuery::BuildJoinFilter(TJoin& Join) {
  if (!Join.GetJoinTokens()) return;
  TDataCursor& cursor = *Join.FTargetTable->FDataCursor;
  if (Join.FJoinFilterHandle) {
    cursor.ResetFilter(Join.FJoinFilterHandle, nullptr, this, EvaluateExpressionFieldData,
                       FLocaleID);
    return;
  }
  TExpTree tree = BuildNextJoinFilter(Join, Join.GetJoinTokens());
  // The tree is released to the cursor, and FreeTokens passes on the duty to free it.
  Join.FJoinFilterHandle = cursor.AddFilter(
      nullptr, "", tree.release(), nullptr,
      {.FreeTokens = true, .UseExisting = true, .CalculateCosts = FJoinOptimizeCosts});
  cursor.ActivateFilter(Join.FJoinFilterHandle);
  PlanJoinFilter(Join.GetJoinTokens(), *Join.FJoinFilterHandle);
}

void TDataQuery::GenerateJoinScanTokensPlan(TJoin& Join) {
  const TExpToken* scan = Join.FTargetTable->FJoinScanTokens.get();
  // The flag is set before the plan is asked for, so this runs once per execution;
  // ResetAllSourceFilters clears it for the next.
  if (!scan || Join.FScanTokensGenerated) return;
  Join.FScanTokensGenerated = true;
  if (!GetGeneratePlan()) return;
  PlanExpression(scan);
  Plan("is UN-OPTIMIZED");
  PlanBlank();
}

void TDataQuery::ResetAllSourceFilters() {
  // A join's filter lives on the cursor of its target, which is another table's. All handles are
  // therefore given up in this pass before the next one drops filters from any cursor. Clearing
  // FLookupTried lets SeekJoinLookup build a fresh lookup in the next execution.
  for (const std::unique_ptr<TSourceTable>& table : FSourceTables) {
    for (const std::unique_ptr<TJoin>& join : table->FJoins) {
      join->FreeJoinFilterHandle();
      join->FScanTokensGenerated = false;
      join->FLookup.reset();
      join->FLookupTried = false;
    }
  }
  for (const std::unique_ptr<TSourceTable>& table : FSourceTables) {
    table->FDataCursor->DropFilter(nullptr);
    ResetSubSelectValues();
    table->FEndOfTable = false;
    // Points at a lookup owned by a join and freed in the pass above, so it must not be kept.
    table->FActiveLookup = nullptr;
  }
}

// The result is written into the root of Tree itself and read from there. Tree must not be null,
// so EvaluateScanExpression may be called only when there is a scan expression.
bool TDataQuery::ConditionHolds(TExpToken* Tree) {
  EvaluateExpressionToken(Tree, nullptr, this, EvaluateExpressionFieldData, FLocaleID,
                          CustomFunctions());
  return TokenIsTrue(*Tree);
}

bool TDataQuery::EvaluateScanExpression() {
  return ConditionHolds(FScanExpressionTokens.get());
}

bool TDataQuery::FirstRecordRead() {
  // A condition without columns has the same answer for every row, so it is settled before
  // anything is read: WHERE 1 = 0 ends here without touching a table.
  for (TExpToken* tree : {FScanExpressionTokens.get(), FTempScanExpressionTokens.get()})
    if (tree && !ContainsFields(tree) && !ConditionHolds(tree)) return false;
  return GetMasterSourceTable()->FirstRecordRead();
}

bool TDataQuery::LastRecordRead() {
  return GetMasterSourceTable()->LastRecordRead();
}

// The master table is looked up on each call, since join optimization may have put another table
// in its place.
bool TDataQuery::NextRecordRead() {
  return GetMasterSourceTable()->NextRecordRead();
}

bool TDataQuery::PriorRecordRead() {
  return GetMasterSourceTable()->PriorRecordRead();
}

bool TDataQuery::RefreshRecordRead() {
  return GetMasterSourceTable()->RefreshRecordRead();
}

}  // namespace norvik

// What the select-list parser settles about aggregates and source tables as it reads them:
// the calculation of an aggregate column, the hidden helper columns of aggregates nested in an
// expression, and the rule that no two source tables share a correlation name.
#include "engine/expr/exp_literal.h"
#include "engine/expr/exp_tree_edit.h"
#include "engine/expr/exp_verifier.h"
#include "engine/library/os_files.h"
#include "engine/sql/data_query.h"
#include "engine/sql/query_statement.h"

namespace norvik {

// Walks an expression tree and gives each outermost aggregate call its own hidden result field,
// leaving the operators around it in place. For SUM(A) / COUNT(B) the division stays and its two
// operands each point at a hidden field, while SUM(A) + B raises an error on B. A null token is
// ignored, so callers can pass absent operands.
void TDataQuery::CreateAggregateResultFields(TExpToken* ExpToken) {
  if (!ExpToken) return;
  if (IsAggregateToken(ExpToken)) {
    auto hidden = std::make_unique<TResultField>(this);
    hidden->FIsHidden = true;
    hidden->FExpressionTokens.reset(CopyExpressionTokens(ExpToken));
    // Setup reads the copied tokens, so they must be attached first. If it raises an error,
    // neither the caller's tree nor the hidden list has been changed.
    SetupAggregateResultField(*hidden, BuildExpressionLiteral(ExpToken));
    // The raw pointer stays valid after the move below, because only ownership passes to the list.
    ExpToken->FDataSource = hidden.get();
    FHiddenResultFields.push_back(std::move(hidden));
    return;
  }
  switch (ExpToken->FTokenType) {
    case etFIELD:
      Verifier().GeneralError(ExpToken, "Invalid use of non-aggregated column in expression");
    case etUNARY:
    case etBINARY:
    case etCOMPARE:
      CreateAggregateResultFields(ExpToken->FLeftExpToken);
      CreateAggregateResultFields(ExpToken->FRightExpToken);
      break;
    case etEXTBINARY:
    case etFUNC:
      for (TExpToken* argument : ExpToken->FArgumentExpTokens)
        CreateAggregateResultFields(argument);
      break;
    default:
      break;
  }
}

// Expects FExpressionTokens to hold the aggregate call itself. The query-wide FHas flags are only
// ever switched on here, so one matching column is enough to set them.
void TDataQuery::SetupAggregateResultField(TResultField& ResultField, const std::string& Literal) {
  TExpressionVerifier& verifier = Verifier();
  const TExpToken& call = *ResultField.FExpressionTokens;
  const TExpToken* argument = call.GetArgumentExpToken(0);
  if (argument && ContainsAggregates(argument))
    verifier.GeneralError(argument, "Invalid nesting of aggregate functions");
  switch (call.FTokenOperator) {
    case eoSUM:
      ResultField.FCalculationType = rcSum;
      break;
    case eoRUNSUM:
      ResultField.FCalculationType = rcRunSum;
      FHasRunSums = true;
      break;
    case eoCOUNT:
      ResultField.FCalculationType = rcCount;
      break;
    case eoMIN:
      ResultField.FCalculationType = rcMin;
      break;
    case eoMAX:
      ResultField.FCalculationType = rcMax;
      break;
    case eoAVG:
      ResultField.FCalculationType = rcAvg;
      FHasAvgs = true;
      break;
    case eoSTDDEV:
      ResultField.FCalculationType = rcStdDev;
      FHasStdDevs = true;
      break;
    // An operator without a case of its own ends up here and is treated as LIST, so a new
    // aggregate needs its own case.
    default:  // LIST
      ResultField.FCalculationType = rcList;
      if (const TExpToken* separator = call.GetArgumentExpToken(1)) {
        if (ContainsAggregates(separator))
          verifier.GeneralError(separator, "Invalid nesting of aggregate functions");
        // The separator is reduced to text once, at this point, so it cannot vary by row.
        ResultField.FListSeparator = EvaluateConstantText(*separator);
      }
      break;
  }
  ResultField.FExpressionLiteral = Literal;
  // SUM(o.Total) records alias o and field Total, whereas SUM(Total * 2), or a call with no first
  // argument, is marked as an expression.
  if (argument && argument->FTokenType == etFIELD) {
    ResultField.FAliasName = argument->FSourceAlias;
    ResultField.FFieldName = argument->FFieldName;
    // The column's name is made when it is prepared ("Sum Of ..."), unless AS gave one.
    if (ResultField.FAutoResultName) ResultField.FResultName.clear();
  } else {
    ResultField.FIsExpression = true;
    FHasExpressions = true;
  }
}

void TDataQuery::CheckForDuplicateSourceTable(const std::string& AliasName,
                                              const TSourceTable& Table) {
  for (const std::unique_ptr<TSourceTable>& other : FSourceTables) {
    // The pointer test lets a table already in the list be checked without matching itself. Names
    // are compared by the platform's file name rules, and the error is placed at the other table's
    // position.
    if (other.get() != &Table && OSCompareFileNames(AliasName, other->FAliasName) == 0) {
      Verifier().GeneralError(other->FLine, other->FColumn,
                              "Duplicate table or table correlation name " + AliasName);
    }
  }
}

}  // namespace norvik

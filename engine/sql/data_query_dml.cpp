// Executing INSERT, UPDATE and DELETE: the per-execution reset, the checks of the parameters'
// values, the refresh of the tables read, and the dispatch to the statement's executor
// (data_query_insert.cpp, data_query_update.cpp).
#include "engine/sql/data_query.h"
#include "engine/sql/query_statement.h"

namespace norvik {

bool TDataQuery::ExecuteDml() {
  FAborted = false;
  FRowsAffected = 0;
  const bool values = FQueryType == INSERT_STATEMENT && FSubQueries.empty();
  if (!FQueryStatement->FConstantParameters.empty()) {
    if (FWhereExpressionTokens) VerifyWhereExpression(true);
    if (FScanExpressionTokens) VerifyScanExpression(true);
    if (FJoinedResult) VerifyJoins(true);
    if (FQueryType != DELETE_STATEMENT) VerifyUpdateValues(true);
  }
  if (!values) RefreshSourceTables();
  RefreshExtraTables();
  switch (FQueryType) {
    case INSERT_STATEMENT:
      return values ? ExecuteInsertQuery() : ExecuteSubSelectInsertQuery();
    case UPDATE_STATEMENT:
      return ExecuteUpdateQuery();
    default:
      return ExecuteDeleteQuery();
  }
}

}  // namespace norvik

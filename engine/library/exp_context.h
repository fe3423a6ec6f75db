// TExpContext: the objects that expressions belong to and refer to — a cursor, an SQL
// statement, an SQL query, an SQL source table. They live in higher layers and derive from
// this class; the expression language reaches their services only through these hooks.
//
// A parser's owner and object context, a verifier's field client data, and a node's
// FDataSource and FSourceObject are TExpContext references. Each hook has a default that
// fits an object without the service (a cursor has no statement parameters and no
// sub-queries), so an object overrides only what it offers.
#pragma once

#include <string>

namespace norvik {

class TExpressionParser;
class TExpToken;

class TExpContext {
 public:
  virtual ~TExpContext() = default;

  // Parser owner (an SQL statement): keeps a "?" parameter node, in the order the parser
  // meets them. The node stays owned by its tree.
  virtual void AddConstantParameter(TExpToken* Parameter) {}

  // Parser owner (an SQL statement): creates the query of an IN (SELECT ...) sub-select,
  // owned by the statement, adds it to the sub-queries of ContextQuery (the parser's current
  // object context), and marks it as a sub-select that wants a live result. nullptr when the
  // owner cannot run sub-selects.
  virtual TExpContext* CreateSubSelect(TExpContext* ContextQuery) { return nullptr; }

  // Sub-select query: parses its statement from the parser's current token ("SELECT ...")
  // and stops before the first token that does not belong to it; CallingQuery is the
  // enclosing query. Raises the parser's errors.
  virtual void ParseSubSelect(TExpressionParser& Parser, TExpContext* CallingQuery) {}

  // Sub-select query: the text of its statement.
  virtual std::string GetStatementText() const { return {}; }

  // Verifier client data (an SQL query): creates a source table owned by the query for the
  // table named TableName, adds it to the query's extra tables and returns it. nullptr when
  // the object is not an SQL query.
  virtual TExpContext* AddExtraSourceTable(const std::string& TableName) { return nullptr; }
};

}  // namespace norvik

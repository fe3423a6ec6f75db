// TExpContext: the objects that expressions belong to and refer to — a cursor, an SQL
// statement, an SQL query, an SQL source table. They live in higher layers and derive from
// this class; the expression language reaches their services only through these hooks.
//
// A parser's owner and object context, a verifier's field client data, an evaluator's client
// data, and a node's FDataSource and FSourceObject are TExpContext references. Each hook has a
// default that fits an object without the service (a cursor has no statement parameters and no
// sub-queries), so an object overrides only what it offers.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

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

  // Evaluator, sub-select query (the FSourceObject of the column node of an IN (SELECT ...)):
  // filters the query's result table on the tested value of SubSelectToken (its argument 0,
  // already evaluated) — building that filter the first time, evaluating it again later — and
  // returns the number of result rows that match. -1 when the object runs no sub-select.
  // Raises the query's errors.
  virtual int64_t CountSubSelectMatches(TExpToken* SubSelectToken) { return -1; }

  // Evaluator, data source of a field (a cursor, or an SQL source table on behalf of its
  // cursor): whether Field's current value (FFieldNumber, FFieldName, the value and its size)
  // holds the words of SearchText under the table's full-text rules; and how often it holds
  // them. false and 0 for an object without text search.
  virtual bool TextSearch(const TExpToken& Field, std::string_view SearchText) { return false; }
  virtual int32_t TextOccurs(const TExpToken& Field, std::string_view SearchText) { return 0; }

  // Evaluator, SQL source table (the FDataSource of a column node): reads the column's value
  // (FFieldNumber) from the table's current row into Field and sets whether it is null; false
  // when the object has no row to read it from (the node is then null).
  virtual bool ReadCurrentFieldValue(TExpToken& Field) { return false; }

  // Evaluator, SQL source table: the last autoincrement value of its cursor; 0 for any other
  // object.
  virtual int32_t GetLastAutoIncID() { return 0; }

  // Evaluator, data source of a field (a cursor or an SQL source table): the name of its
  // table, which custom functions see in their parameter names; empty when it has none.
  virtual std::string GetTableName() const { return {}; }
};

}  // namespace norvik

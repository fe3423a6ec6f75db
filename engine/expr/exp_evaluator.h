// The expression evaluator: computes the value of a verified expression tree for one record.
// It walks the tree depth first and leaves every node's result in that node's own value buffer
// and null flag, so the root holds the result afterwards. Filters, SQL conditions, select-list
// expressions and calculated columns, and the constant folding of filter preparation all
// evaluate through it.
//
// Field values come from a field callback of the caller; everything else (operators, the
// built-in functions, custom functions through the engine, text search, the last
// autoincrement value and sub-query membership through the nodes' TExpContext objects) is
// computed here or in the units it calls: exp_operators.h, exp_string_functions.h,
// exp_numeric_functions.h, exp_date_functions.h, exp_custom_call.h.
//
// The walk per node kind:
//   constant        nothing; it keeps its value
//   field           the field callback fills the value and null flag
//   unary, binary   operands first, then the operator; AND skips its right operand when the
//                   left one is false and OR when it is true (the skipped side is not touched,
//                   so no field callback runs for it)
//   comparison      (made by filter preparation) string equality with the node's case and
//                   partial-length options, other types as a binary comparison
//   predicate       LIKE (with ESCAPE), IN lists stopping at the first match, IN (SELECT ...)
//                   through the sub-query, BETWEEN (its upper bound is compared only when the
//                   lower one holds); the NOT forms invert the outcome
//   function        its arguments as the function needs them, then the function; a STRING or
//                   memo result that comes out empty is NULL. An aggregate call holds its
//                   argument's value in its own type (COUNT only whether there is one); the
//                   aggregation itself is the SQL processor's
//
// Trees may come from a remote peer: a node whose operands or arguments do not fit its kind
// (exp_shape.h) evaluates to NULL (predicates to false), an operator that has no meaning for
// its node kind does the same, and a field the callback refuses raises. Evaluation never reads
// or writes outside a value buffer. Nothing allocates per record for comparisons of fields
// and constants; string results reuse their nodes' buffers, which grow only when a longer
// value arrives. A string result may grow beyond the data size the verifier gave its node;
// whoever stores it cuts it to its column.
//
// One tree must not be evaluated by two threads at a time.
#pragma once

#include <cstdint>

#include "engine/expr/exp_token.h"
#include "engine/library/custom_functions.h"

namespace norvik {

class TExpContext;

// Fills FieldToken's value in the field's native form (resizing the buffer for strings and
// BLOBs through SetDataSize) and its null flag, and returns true. Returns false when it cannot
// serve the node — the field number does not exist in its record or the node's type does not
// match the field (nodes from a peer carry numbers and types of the peer's choosing); the
// evaluator then raises NORVIK_SQLPARSE. It may also raise an error of its own.
using TExpFieldCallback = bool (*)(TExpContext* ClientData, const uint8_t* RecordBuffer,
                                   TExpToken* FieldToken);

// What one evaluation needs besides the tree: the record, the field callback and its client
// data, the locale of string comparisons and case mapping, and the engine's custom functions
// (none when nullptr: custom function nodes are then NULL).
struct TExpEvaluation {
  const uint8_t* RecordBuffer = nullptr;
  TExpContext* ClientData = nullptr;
  TExpFieldCallback FieldCallback = nullptr;
  int32_t LocaleID = 0;
  TCustomFunctionHost* CustomFunctions = nullptr;

  // Evaluates the tree under Token in place; nothing for nullptr.
  void Evaluate(TExpToken* Token) const;
};

// Evaluates the tree in place. Raises NORVIK_SQLPARSE ("Internal error: Column "<name>"
// specified illegally") for a field without a callback or one the callback refuses, and for
// an IN (SELECT ...) whose sub-query is missing; errors of the field callback, text search and
// sub-queries pass through. Custom functions that fail give NULL.
void EvaluateExpressionToken(TExpToken* NextToken, const uint8_t* RecordBuffer,
                             TExpContext* ClientData, TExpFieldCallback FieldCallback,
                             int32_t LocaleID, TCustomFunctionHost* CustomFunctions);

// Stores ExpressionToken's (evaluated) value into ResultToken converted to ResultToken's type,
// size and decimals (ConvertExpression), a BOOLEAN normalised to 0 or 1. A NULL source gives
// NULL (a BLOB result of size 1); between a BLOB and another type the bytes are copied (a
// STRING result gets at most its size, its last byte 0; other results take the source's
// size); a conversion that fails gives NULL. The two nodes must be different nodes.
void EvaluateExpression(TExpToken& ResultToken, const TExpToken& ExpressionToken);

}  // namespace norvik

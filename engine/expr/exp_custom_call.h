// Calls of custom functions from the expression evaluator: the arguments are evaluated and
// handed to the engine (TCustomFunctionHost) as a record of parameters described by field
// definitions, and the returned bytes become the function node's value.
//
// Parameter record: for each parameter, in order, one has-value byte and then its value as
// TExpToken::GetParamData writes it (a long string or a BLOB as its length and the address of
// the argument's buffer). The has-value byte is 0 for NULL and for a string (other than a
// fixed-length CHAR) that is empty once its trailing blanks are cut; those blanks are cut from
// the parameter's copy. Parameter n (1-based) is described by a field definition with
// FieldNum n, the argument's parameter type, subtype, size and decimals, its offset in the
// record, and the name "<table>_<field>_<n>" for a field argument (the table of the
// argument's data source when the function node has one, else the argument's qualifier) or
// "Param_<n>" for any other argument, cut to 60 characters.
//
// The node is NULL when the engine has no such function, when the node has fewer arguments
// than the function's parameters (a node from a peer), when the function returns no value,
// and when it raises: a failing custom function never stops the evaluation.
#pragma once

#include "engine/expr/exp_evaluator.h"
#include "engine/expr/exp_token.h"

namespace norvik {

// Looks up the node's function definition (by its literal) when the node has none yet and
// keeps it in FFunctionDefinition, evaluates the arguments, calls the function through
// Evaluation.CustomFunctions and stores its result in ResultToken.
void EvaluateCustomFunction(TExpToken& ResultToken, const TExpEvaluation& Evaluation);

}  // namespace norvik

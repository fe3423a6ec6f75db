// The string functions of the expression evaluator: UPPER, LOWER, SUBSTRING, REPLACE, POS,
// OCCURS, TRIM (LEADING, TRAILING, BOTH), LENGTH, LEFT, RIGHT, REPEAT and CONCAT.
//
// Positions and counts are in characters (bytes of the process code page) and 1-based.
// A NULL text reads as empty; LENGTH, POS and OCCURS are then 0, and the evaluator makes an
// empty text result NULL. Results are written into the function node's own buffer:
// a memo result takes the size of its text, a STRING result grows when its text does not fit.
// REPEAT and REPLACE can multiply their text, so their results are bounded: REPEAT makes no
// more whole repetitions than fit in MAX_STRING_RESULT_LENGTH characters, and a REPLACE
// result longer than that and longer than its text is NULL.
#pragma once

#include <cstddef>

#include "engine/expr/exp_evaluator.h"
#include "engine/expr/exp_token.h"

namespace norvik {

bool IsStringFunction(TExpOperator Operator);

// Evaluates the arguments the function needs and computes it into Token. The node has the
// argument count of its function (exp_shape.h).
void EvaluateStringFunction(TExpToken& Token, const TExpEvaluation& Evaluation);

}  // namespace norvik

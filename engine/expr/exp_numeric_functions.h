// The numeric functions of the expression evaluator: ABS, ROUND, TRUNCATE, MOD, the
// trigonometric and logarithmic functions, CEILING, FLOOR, PI, POWER, RAND and SIGN.
//
// A NULL argument gives NULL. Results are written in the function node's type; an ABS that
// does not fit it (ABS of the smallest INTEGER) raises an integer overflow. A FLOAT result
// that is not finite (LOG(0), ACOS(2), SQRT(-1), an overflowing POWER or EXP) is NULL, and so
// is a CEILING or FLOOR beyond the 64-bit range; both are computed exactly in 64 bits for
// integer and BCD arguments. RAND draws from a per-thread generator seeded from the system's
// entropy source.
#pragma once

#include "engine/expr/exp_evaluator.h"
#include "engine/expr/exp_token.h"

namespace norvik {

bool IsNumericFunction(TExpOperator Operator);

// Evaluates the arguments the function needs and computes it into Token. The node has the
// argument count of its function (exp_shape.h).
void EvaluateNumericFunction(TExpToken& Token, const TExpEvaluation& Evaluation);

}  // namespace norvik

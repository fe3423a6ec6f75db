// The date and time functions of the expression evaluator: EXTRACT of the ten parts, the six
// millisecond conversions (YEARSFROMMSECS ... MSECSFROMMSECS) and CURRENT_DATE, CURRENT_TIME
// and CURRENT_TIMESTAMP.
//
// EXTRACT reads a DATE as its midnight, a TIMESTAMP rounded to whole milliseconds and a TIME
// as a time of day; a part the type does not have is 0 (a TIME's year, a DATE's hour; WEEK,
// DAYOFWEEK and DAYOFYEAR of a TIME). WEEK, DAYOFWEEK and DAYOFYEAR are ISO (Monday is day 1).
// A NULL value, and a value that is no valid date or time of day, give NULL. The current date
// and time are local and read through the OS layer's clock.
#pragma once

#include "engine/expr/exp_evaluator.h"
#include "engine/expr/exp_token.h"

namespace norvik {

bool IsDateFunction(TExpOperator Operator);

// Evaluates the argument the function needs and computes it into Token. The node has the
// argument count of its function (exp_shape.h).
void EvaluateDateFunction(TExpToken& Token, const TExpEvaluation& Evaluation);

// The EXTRACT part that ResultToken's operator names (eoEXTRACTYEAR .. eoEXTRACTMSECOND), of
// LeftToken's evaluated value, into ResultToken as an integer.
void EvaluateExtract(const TExpToken& LeftToken, TExpToken& ResultToken);

}  // namespace norvik

// The operators of the expression language: the value of one unary, binary or comparison
// node computed from the already evaluated values of its operands. The evaluator
// (exp_evaluator.h) calls these for every operator node and for the functions that reuse an
// operator (IN, BETWEEN, CONCAT, MOD, NULLIF).
//
// Logic is two-valued; comparisons never give NULL:
//   =          both operands NULL is true, exactly one NULL is false (<> the opposite)
//   < > <= >=  false when either operand is NULL, except between strings and memos, which
//              compare as text with a NULL string read as empty (for <= and >= also a string
//              against a right NULL literal)
//   AND OR NOT look at the 16-bit truth of their operands; a NULL boolean is false
//   + - * / MOD
//              NULL when either operand is NULL, except string concatenation, where NULL
//              strings are empty; / and MOD by zero are NULL too
//
// Comparable pairs: strings and memos (locale order, case counted); numbers of any two types
// (integers exactly, against FLOAT as doubles, against BCD in currency units); BOOLEAN against
// BOOLEAN or an integer by truth (= and <> only); DATE with DATE or TIMESTAMP (a date as its
// midnight); TIME with TIME; TIMESTAMP with TIMESTAMP; BYTES and VARBYTES byte by byte over the
// left operand's size (= and <> only). Any other pair, and a FLOAT that is not a number, gives
// false for every comparison operator.
//
// Arithmetic writes the result in the result node's type (fixed by the verifier). Integers never
// wrap: a sum, difference, product or negation that does not fit the result's integer type
// (32-bit unless an operand is a LARGEINT; a negation keeps its operand's type) raises an
// integer overflow (RaiseIntegerOverflow, exp_value.h); BCD runs in currency units with 128-bit
// intermediates, products and quotients rounded half away from zero to a whole unit, and a
// result beyond the currency range is NULL; a FLOAT result that is not finite is NULL. Date
// arithmetic: DATE, TIME and TIMESTAMP plus or minus an integer; DATE - DATE in days, TIME -
// TIME in milliseconds, TIMESTAMP - TIMESTAMP, DATE or TIME in milliseconds. A pair with no
// arithmetic rule gives NULL. Nothing else here raises for data reasons.
#pragma once

#include <cstdint>

#include "engine/expr/exp_token.h"

namespace norvik {

// eoNOT, eoMINUS, eoPLUS of Left into Result. Any other operator makes Result NULL.
void EvaluateUnary(TExpOperator Operator, const TExpToken& LeftToken, TExpToken& ResultToken);

// eoEQ .. eoLE, eoAND, eoOR, eoADD, eoSUB, eoMUL, eoDIV and eoMOD of Left and Right into
// Result. String concatenation grows a STRING result when its data size is too small and
// gives a memo result the data size of its text. Any other operator makes Result NULL.
void EvaluateBinary(TExpOperator Operator, const TExpToken& LeftToken, const TExpToken& RightToken,
                    TExpToken& ResultToken, int32_t LocaleID);

// Sizes a STRING Result for the concatenation of Left and Right before it is computed: as long
// as both operands' data sizes together (one terminator), with no decimals. Any other Result
// (a memo takes its text's length) is left as it is.
void SizeConcatenation(const TExpToken& LeftToken, const TExpToken& RightToken,
                       TExpToken& ResultToken);

// eoEQ or eoNE of a string or memo Left against Right, under the NULL rules of = and <>:
// equal when the locale comparison, ignoring case when asked and over the first
// PartialLength characters when PartialLength is not 0, finds no difference. A pair other
// than two strings or memos, or another operator, gives false.
void EvaluateCompare(TExpOperator Operator, uint16_t PartialLength, bool IsCaseInsensitive,
                     const TExpToken& LeftToken, const TExpToken& RightToken,
                     TExpToken& ResultToken, int32_t LocaleID);

// Whether the comparison Operator (eoEQ .. eoLE) holds between Left and Right, under the
// rules above.
bool CompareTokens(TExpOperator Operator, const TExpToken& LeftToken, const TExpToken& RightToken,
                   int32_t LocaleID);

}  // namespace norvik

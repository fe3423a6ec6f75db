// Filter preparation: turns a verified expression tree into the tree a filter rates and
// evaluates (BuildNextFilterExpression). The source tree stays as it is apart from the values
// its nodes compute; the new tree belongs to the caller.
//
// Preparation
// - folds every sub-expression that refers to no field into a constant, evaluated once; the
//   constant side of a comparison, LIKE, IN or BETWEEN takes the type of what it is compared
//   with, so that an index keyed on that field can answer the comparison;
// - keeps the meaning of every comparison while doing so. A constant that the field's type
//   holds only approximately is replaced by its nearest value and the operator adjusted
//   (INTEGER field > 1.5 becomes > 1, >= 1.5 becomes > 1, < 1.5 becomes <= 1, DATE field
//   < TIMESTAMP noon of a day becomes <= that day, SMALLINT field < 70000 becomes <= 32767
//   with the constant marked FInvalidValue); an = that can never hold becomes the node
//   TRUE <> TRUE and a <> that always holds TRUE = TRUE. A constant in IN or BETWEEN that the
//   type holds only approximately, and any constant without a conversion that keeps its
//   meaning (an integer field compared with a BOOLEAN compares by truth), keeps its own type
//   and is marked FInvalidValue: an index must not answer such a node;
// - marks a comparison case-insensitive when both sides are the same UPPER or LOWER call, the
//   left one of a field;
// - makes string equality against a constant a comparison node (etCOMPARE) when the filter
//   ignores case or the constant ends with "*": then FCaseInsensitive is the filter's option,
//   and unless NoPartialMatch is set the trailing "*" run is cut and the rest compared as a
//   prefix (FPartialLength); "*" alone matches every record (TRUE = TRUE, its <> none);
// - makes a LIKE whose pattern ends with unescaped "%" and holds no "_" a prefix comparison
//   (= for LIKE, <> for NOT LIKE) on the unescaped text before the "%" run; the pattern "%"
//   alone becomes "value <> NULL" (NOT LIKE: "value = NULL"), as LIKE holds for every value
//   that is not NULL.
#pragma once

#include <cstdint>
#include <string_view>

#include "engine/expr/exp_constant_conversion.h"
#include "engine/expr/exp_evaluator.h"
#include "engine/expr/exp_tree.h"
#include "engine/library/custom_functions.h"

namespace norvik {

// The filter-ready copy of a verified tree (nullptr for nullptr). Folding evaluates with
// ClientData, FieldCallback, LocaleID and CustomFunctions and no record; its errors pass
// through. IsCaseInsensitive is the filter's case option, NoPartialMatch makes "*" an ordinary
// character.
TExpTree BuildNextFilterExpression(TExpToken* NextToken, TExpContext* ClientData,
                                   TExpFieldCallback FieldCallback, int32_t LocaleID,
                                   bool IsCaseInsensitive, bool NoPartialMatch,
                                   TCustomFunctionHost* CustomFunctions);

// A new constant node holding the value of ConstantToken's tree evaluated now. A string value,
// a value of DestToken's type and a NULL keep their value; a NULL takes DestToken's type, and
// another value is converted to DestToken's type, subtype, size and decimals (FitConstant)
// with FInvalidValue set when it lay beyond that type's range. When the conversion does not
// keep the value exactly the constant keeps its own type and is marked FInvalidValue, unless
// the caller asks for the fit (Fit not nullptr): then the nearest value is taken and Fit says
// how it lies. Fit is ctExact for values kept as they are.
TExpTree EvaluateConstant(const TExpToken* DestToken, TExpToken* ConstantToken,
                          const uint8_t* RecordBuffer, TExpContext* ClientData,
                          TExpFieldCallback FieldCallback, int32_t LocaleID,
                          TCustomFunctionHost* CustomFunctions, TConstantFit* Fit = nullptr);

// Whether Value ends with a run of unescaped Wildcard characters that is its only unescaped
// wildcards: false for an empty value; a value that begins with the wildcard (when the escape
// is another character) only when it is all wildcards; a wildcard after EscapeChar (0: none) is
// an ordinary character, and a value ending in one is false.
bool EndsWithWildCard(std::string_view Value, char WildcardValue, char EscapeChar);

}  // namespace norvik

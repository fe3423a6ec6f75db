// The text of an expression tree (BuildExpressionLiteral): SQL names result columns with it,
// query plans show it, and the SQL processor builds filter texts from conditions with it, so
// the text of every form the parser reads parses again into the same tree.
//
// The text is made of the nodes' literals (exp_token.h) joined as the parser's grammar
// writes them: "A IN (1 , 2 , 3)", "EXTRACT(YEAR,D)", "TRIM(LEADING 'x',A)". Parentheses
// are added only where the tree's shape needs them to parse back the same way (the parser
// keeps no node for them), a LIKE escape is written after ESCAPE, and the sub-select of an IN
// is written in parentheses. Nodes that the parser makes for LTRIM, RTRIM and ALLTRIM and
// for CASE print in a form that does not parse again.
#pragma once

#include <string>

#include "engine/expr/exp_token.h"

namespace norvik {

// The text of a tree; empty for nullptr. Works on trees of any depth.
std::string BuildExpressionLiteral(const TExpToken* NextToken);

}  // namespace norvik

// The named functions and keywords of the expression language: for each keyword its
// operator, the syntax of its arguments and the type the parser gives its node.
//
// Keywords are identifiers compared ignoring case; bracketed and quoted names are never
// keywords, so a field named like a keyword is written [Left] or "Left". An identifier that is
// no keyword may name a custom function of the engine (custom_functions.h); otherwise it is
// a field.
//
// Notation of the argument syntaxes below: e a value expression (ParseValueExpression), x a
// whole expression (ParseExpression), p a primary (ParsePrimary), each with the options the
// primary received
// less pmAllowAllFields; "A|," the word A or a comma in its place, whose absence raises the
// expected-expression error "A or ,".
#pragma once

#include <cstdint>
#include <string_view>

#include "engine/expr/exp_token.h"

namespace norvik {

enum class TFunctionSyntax : uint8_t {
  Aggregate,    // NAME ( e ); needs pmAllowAggregates
  Count,        // COUNT ( e ), e may be "*"
  List,         // LIST ( e [ , e2 ] )
  One,          // NAME ( e )
  TrimBlank,    // LTRIM ( e ): arguments [" ", e]
  Two,          // NAME ( e Separator|, e2 )
  TwoComma,     // NAME ( e , e2 ): a missing comma is the expected-token error
  TwoPrimary,   // NAME ( e IN|, p )
  Substring,    // SUBSTRING ( e FROM|, e2 [ FOR|, e3 ] )
  Replace,      // REPLACE ( e WITH|, e2 IN|, e3 )
  Trim,         // TRIM ( LEADING|TRAILING|BOTH p FROM|, e )
  Cast,         // CAST ( x AS|, type )
  Extract,      // EXTRACT ( part FROM|, e )
  NoArguments,  // NAME [ ( ) ]
  Round,        // NAME ( e [ TO|, p ] )
  Rand,         // RAND [ ( [ [ RANGE ] e ] ) ]
  If,           // IF ( x THEN|, x2 ELSE|, x3 ), with pmAllowExtPredicates added
  IfNull,       // IFNULL ( x THEN|, x2 ELSE|, x3 )
  NullIf,       // NULLIF ( x , x2 ): a missing comma is the expected-expression error ","
  Coalesce,     // COALESCE ( x { , x } )
  Case,         // CASE [ x ] WHEN x THEN x { WHEN x THEN x } [ ELSE x ] END
  Table,        // NAME ( p )
  True,         // constant TRUE
  False,        // constant FALSE
  Null,         // constant NULL
};

// Smallest and largest argument count of a predicate (etEXTBINARY) or function (etFUNC)
// operator; Max is -1 when there is no upper bound.
struct TArgumentRange {
  int32_t Min = 0;
  int32_t Max = -1;
};

struct TExpFunctionWord {
  std::string_view Keyword;
  TExpOperator Operator;
  TFunctionSyntax Syntax;
  std::string_view Separator;   // first separator word, if the syntax has one
  std::string_view Separator2;  // second separator word (REPLACE, SUBSTRING, IF, IFNULL)
  uint8_t DataType;             // type the parser gives the node; 0 = none
  int32_t DataSize;             // size the parser gives the node; 0 = none
};

// The keyword an identifier names (ignoring case), or nullptr.
const TExpFunctionWord* FindFunctionWord(std::string_view Identifier);

// The argument count of a function node with this operator, as the parser builds it from the
// operator's syntax (EXTRACT's parts and CASE's result list included); any count for the
// operators that no keyword names (custom functions, CASE's option list). Every keyword of
// one operator has a syntax of the same count.
TArgumentRange GetFunctionArgumentRange(TExpOperator Operator);

// "SUM" eoSUM, "RUNSUM" eoRUNSUM, "AVG" eoAVG, "STDDEV" eoSTDDEV, "MIN" eoMIN, "MAX" eoMAX,
// "COUNT" eoCOUNT, "LIST" eoLIST, ignoring case; eoNOTDEFINED for any other name.
TExpOperator GetOperatorForAggregate(std::string_view Name);

// The ten EXTRACT parts in operator order (YEAR is eoEXTRACTYEAR).
inline constexpr std::string_view kExtractPartNames[] = {"YEAR",      "MONTH",     "WEEK", "DAY",
                                                         "DAYOFWEEK", "DAYOFYEAR", "HOUR", "MINUTE",
                                                         "SECOND",    "MSECOND"};

}  // namespace norvik

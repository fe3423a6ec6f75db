// TExpressionParser: turns the text of an expression into a TExpToken tree. It is the
// recursive-descent parser of the expression language on top of TExpressionScanner.
//
// Cursor filters set FErrorCode 10051, FErrorContext "filter expression", the names, the
// cursor as object context and the engine's custom functions and data-file extension, call
// SetExpression (line 1, column 1) and NextToken, and parse a whole expression with
// ParseExpression({pmAllowExtPredicates}). The SQL processor uses the same object as the
// scanner of its statements and calls the entry levels with its own options: ParseExpression
// (a whole expression), ParseValueExpression (arithmetic and concatenation, without
// comparisons, NOT, AND or OR) and ParsePrimary (one primary).
//
// Precedence levels, loosest first, each parsing its operands with the next one (each level
// expects its first token to be current and leaves the first token it does not use as the
// current token):
//   OrLevel         e { OR e }                 SumLevel      e { ( + | - | "||" ) e }
//   AndLevel        e { AND e }                ProductLevel  e { ( * | / | MOD ) e }
//   NotLevel        [ NOT ] e                  SignLevel     [ + | - ] e
//   PredicateLevel  e [ predicate ]            PrimaryLevel  primary
// The predicates are comparisons, [NOT] BETWEEN, [NOT] LIKE, [NOT] IN (list or sub-select)
// and IS [NOT] NULL; the primaries are names, constants, parameters, parenthesised
// expressions and the named functions and keywords of the vocabulary (exp_functions.h).
//
// Nesting of parentheses and function calls is limited to MAX_EXPRESSION_NESTING and a
// finished tree to MAX_EXPRESSION_DEPTH nodes from root to leaf; deeper texts raise the
// parser's error "Expression nested too deeply". A failed parse leaves no tree behind.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "engine/expr/exp_scanner.h"
#include "engine/expr/exp_tree.h"
#include "engine/library/custom_functions.h"

namespace norvik {

class TExpContext;
struct TExpFunctionWord;

enum TParseModifiers : uint8_t {
  pmAllowAggregates = 0,      // SUM, RUNSUM, AVG, STDDEV, MIN, MAX, COUNT, LIST
  pmAllowAllFields = 1,       // "*" as a primary and after a table qualifier
  pmAllowExtPredicates = 2,   // LIKE, BETWEEN, IN, IS [NOT] NULL
  pmAllowParameters = 3,      // "?" parameter places
  pmAllowSubSelects = 4,      // IN (SELECT ...)
  pmAllowTableQualifier = 5,  // table.field
};

// A set of TParseModifiers, held in one byte (bit n is modifier n).
class TParseOptions {
 public:
  constexpr TParseOptions() = default;
  constexpr TParseOptions(std::initializer_list<TParseModifiers> Modifiers) {
    for (TParseModifiers m : Modifiers) FBits = static_cast<uint8_t>(FBits | (1u << m));
  }
  static constexpr TParseOptions FromBits(uint8_t Bits) {
    TParseOptions options;
    options.FBits = Bits;
    return options;
  }
  constexpr bool Contains(TParseModifiers Modifier) const { return (FBits >> Modifier) & 1u; }
  constexpr TParseOptions With(TParseModifiers Modifier) const {
    return FromBits(static_cast<uint8_t>(FBits | (1u << Modifier)));
  }
  constexpr TParseOptions Without(TParseModifiers Modifier) const {
    return FromBits(static_cast<uint8_t>(FBits & ~(1u << Modifier)));
  }
  constexpr uint8_t Bits() const { return FBits; }
  constexpr bool operator==(const TParseOptions&) const = default;

 private:
  uint8_t FBits = 0;
};

// Most parentheses, function calls and other nested constructs open at one time.
inline constexpr int32_t MAX_EXPRESSION_NESTING = 256;

class TExpressionParser : public TExpressionScanner {
 public:
  explicit TExpressionParser(TExpContext* Owner) : FOwner(Owner) {}

  // A node whose literal is the text from the saved token to the scan position, with the
  // saved token's line and column and FObjectContext as its source object.
  TExpToken* GetNewExpToken() const;
  // The invalid-expression error at the saved token when Token is the field "*".
  void CheckForAllFields(const TExpToken* Token) const;

  TExpTree ParseExpression(TParseOptions ParseOptions);
  TExpTree ParseValueExpression(TParseOptions ParseOptions);
  TExpTree ParsePrimary(TParseOptions ParseOptions);

  // Reads an SQL type name and its length, precision or scale into FieldToken (type,
  // subtype, arguments 1 and 2) and returns true; at any other token returns false with
  // IgnoreMissing, else raises the expected-expression error "SQL data type".
  bool ParseDataTypeExpression(TExpToken* FieldToken, TParseOptions ParseOptions,
                               bool IgnoreMissing);

  TExpContext* FOwner = nullptr;
  TExpContext* FObjectContext = nullptr;
  // The engine's custom functions (the engine object); none when nullptr.
  TCustomFunctionHost* FCustomFunctions = nullptr;
  // The engine's data-file extension, which table qualifiers of field names lose.
  std::string FDataFileExtension = ".dat";

 private:
  class TNestingGuard;
  using TLevel = TExpTree (TExpressionParser::*)(TParseOptions);

  // Runs one level with the nesting count and, for the outermost call, the depth check.
  TExpTree Enter(TLevel Level, TParseOptions ParseOptions);
  TExpTree OrLevel(TParseOptions ParseOptions);
  TExpTree AndLevel(TParseOptions ParseOptions);
  TExpTree NotLevel(TParseOptions ParseOptions);
  TExpTree PredicateLevel(TParseOptions ParseOptions);
  TExpTree SumLevel(TParseOptions ParseOptions);
  TExpTree ProductLevel(TParseOptions ParseOptions);
  TExpTree SignLevel(TParseOptions ParseOptions);
  TExpTree PrimaryLevel(TParseOptions ParseOptions);

  // A node made at the current token (which becomes the saved token).
  TExpTree NewTokenAtCurrent();
  // A binary node over Left made at the current (operator) token, which is consumed.
  TExpTree NewBinary(TExpTree& Left, TExpOperator Operator, uint8_t DataType);

  TExpTree ParsePredicate(TExpTree Left, TParseOptions ParseOptions);
  TExpTree ParseComparison(TExpTree Left, TParseOptions ParseOptions);
  TExpTree ParseIsNull(TExpTree Left, TParseOptions ParseOptions);
  void ParseIn(TExpToken* Node, TParseOptions ParseOptions);
  void ParseSubSelect(TExpToken* Node);

  TExpTree ParseFieldName(TParseOptions ParseOptions);
  TExpTree ParseStringConstant();
  TExpTree ParseCharacterConstant();
  TExpTree ParseNumberConstant();
  TExpTree ParseParameter(TParseOptions ParseOptions);

  // Functions and keywords (exp_parser_functions.cpp).
  TExpTree ParseFunction(const TExpFunctionWord& Word, TParseOptions ParseOptions);
  TExpTree ParseCustomFunction(const TFunctionDefinition& Definition, TParseOptions ParseOptions);
  void ParseFunctionArguments(const TExpFunctionWord& Word, TExpToken* Node,
                              TParseOptions ParseOptions);
  void ParseCase(TExpToken* Node, TParseOptions ParseOptions);
  void ParseTypeParameter(TExpToken* FieldToken, int32_t Index, TParseOptions ParseOptions);
  // FOR|, WITH|, ... : the word or a comma, else the expected-expression error "WORD or ,".
  void SkipSeparator(std::string_view Word);
  bool SkipOptionalSeparator(std::string_view Word);

  int32_t FNesting = 0;
  // The nesting at which a finished tree is checked against MAX_EXPRESSION_DEPTH: 1, or
  // while a sub-select parses its statement, the level of its own outermost calls.
  int32_t FDepthCheckNesting = 1;
  // "?" nodes met by the outermost call in progress, handed to the owner when it succeeds.
  std::vector<TExpToken*> FPendingParameters;
};

}  // namespace norvik

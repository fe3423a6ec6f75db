/*
 * Maps an identifier to the operator, argument syntax and result type of a built-in function, and
 * an operator to the argument count its nodes may have. One constant table feeds both directions:
 * the ranges are worked out from it during compilation, while the name lookup sorts pointers to
 * its rows the first time it is used. The aggregate lookup runs the same search and then filters
 * on syntax. A new keyword needs a row in the table and, if its syntax is new, a case in
 * SyntaxRange.
 */
#include "engine/expr/exp_functions.h"

#include <algorithm>
#include <array>
#include <string>

#include "engine/library/native_types.h"

namespace norvik {
namespace {

using S = TFunctionSyntax;

// Rows may stand in any order, but a keyword must be upper case, because CompareKeyword folds only
// the identifier. An alias is a row of its own with the same operator, as LCASE and LOWER are. A
// keyword must not occur twice, or the search could return either row.
constexpr TExpFunctionWord kWords[] = {
    // Aggregates.
    {"SUM", eoSUM, S::Aggregate, {}, {}, 0, 0},
    {"RUNSUM", eoRUNSUM, S::Aggregate, {}, {}, 0, 0},
    {"AVG", eoAVG, S::Aggregate, {}, {}, 0, 0},
    {"STDDEV", eoSTDDEV, S::Aggregate, {}, {}, 0, 0},
    {"MIN", eoMIN, S::Aggregate, {}, {}, 0, 0},
    {"MAX", eoMAX, S::Aggregate, {}, {}, 0, 0},
    {"COUNT", eoCOUNT, S::Count, {}, {}, 0, 0},
    {"LIST", eoLIST, S::List, {}, {}, 0, 0},
    // Strings.
    {"LOWER", eoLOWER, S::One, {}, {}, TYPE_ZSTRING, 0},
    {"LCASE", eoLOWER, S::One, {}, {}, TYPE_ZSTRING, 0},
    {"UPPER", eoUPPER, S::One, {}, {}, TYPE_ZSTRING, 0},
    {"UCASE", eoUPPER, S::One, {}, {}, TYPE_ZSTRING, 0},
    {"LEFT", eoLEFT, S::Two, "FOR", {}, TYPE_ZSTRING, 0},
    {"RIGHT", eoRIGHT, S::Two, "FOR", {}, TYPE_ZSTRING, 0},
    {"REPEAT", eoREPEAT, S::Two, "FOR", {}, TYPE_ZSTRING, 0},
    {"CONCAT", eoCONCAT, S::Two, "WITH", {}, TYPE_ZSTRING, 0},
    {"LENGTH", eoLENGTH, S::One, {}, {}, TYPE_INT32, 4},
    {"SUBSTRING", eoSUBSTRING, S::Substring, "FROM", "FOR", TYPE_ZSTRING, 0},
    {"REPLACE", eoREPLACE, S::Replace, "WITH", "IN", TYPE_ZSTRING, 0},
    {"POS", eoPOS, S::Two, "IN", {}, TYPE_INT32, 4},
    {"POSITION", eoPOS, S::Two, "IN", {}, TYPE_INT32, 4},
    {"OCCURS", eoOCCURS, S::Two, "IN", {}, TYPE_INT32, 4},
    {"TRIM", eoTRIMBOTH, S::Trim, "FROM", {}, TYPE_ZSTRING, 0},
    {"ALLTRIM", eoTRIMBOTH, S::TrimBlank, {}, {}, TYPE_ZSTRING, 0},
    {"LTRIM", eoTRIMLEADING, S::TrimBlank, {}, {}, TYPE_ZSTRING, 0},
    {"RTRIM", eoTRIMTRAILING, S::TrimBlank, {}, {}, TYPE_ZSTRING, 0},
    // Conversion and dates.
    {"CAST", eoCAST, S::Cast, "AS", {}, 0, 0},
    {"EXTRACT", eoEXTRACTYEAR, S::Extract, "FROM", {}, TYPE_INT32, 4},
    {"YEARSFROMMSECS", eoMSECSYEARS, S::One, {}, {}, TYPE_INT32, 4},
    {"DAYSFROMMSECS", eoMSECSDAYS, S::One, {}, {}, TYPE_INT32, 4},
    {"HOURSFROMMSECS", eoMSECSHOURS, S::One, {}, {}, TYPE_INT32, 4},
    {"MINSFROMMSECS", eoMSECSMINS, S::One, {}, {}, TYPE_INT32, 4},
    {"SECSFROMMSECS", eoMSECSSECS, S::One, {}, {}, TYPE_INT32, 4},
    {"MSECSFROMMSECS", eoMSECSMSECS, S::One, {}, {}, TYPE_INT32, 4},
    {"CURRENT_DATE", eoCURDATE, S::NoArguments, {}, {}, TYPE_DATE, 4},
    {"CURRENT_TIME", eoCURTIME, S::NoArguments, {}, {}, TYPE_TIME, 4},
    {"CURRENT_TIMESTAMP", eoCURTIMESTAMP, S::NoArguments, {}, {}, TYPE_TIMESTAMP, 8},
    {"CURRENT_GUID", eoCURGUID, S::NoArguments, {}, {}, TYPE_ZSTRING, 39},
    // Numbers.
    {"ABS", eoABS, S::One, {}, {}, 0, 0},
    {"ROUND", eoROUND, S::Round, "TO", {}, 0, 0},
    {"TRUNCATE", eoTRUNCATE, S::Round, "TO", {}, 0, 0},
    {"TRUNC", eoTRUNCATE, S::Round, "TO", {}, 0, 0},
    {"MOD", eoMOD, S::TwoComma, {}, {}, 0, 0},
    {"ATAN2", eoATAN2, S::TwoComma, {}, {}, TYPE_FLOAT, 8},
    {"POWER", eoPOWER, S::Two, "TO", {}, TYPE_FLOAT, 8},
    {"ACOS", eoACOS, S::One, {}, {}, TYPE_FLOAT, 8},
    {"ASIN", eoASIN, S::One, {}, {}, TYPE_FLOAT, 8},
    {"ATAN", eoATAN, S::One, {}, {}, TYPE_FLOAT, 8},
    {"COS", eoCOS, S::One, {}, {}, TYPE_FLOAT, 8},
    {"COT", eoCOT, S::One, {}, {}, TYPE_FLOAT, 8},
    {"DEGREES", eoDEGREES, S::One, {}, {}, TYPE_FLOAT, 8},
    {"EXP", eoEXP, S::One, {}, {}, TYPE_FLOAT, 8},
    {"LOG", eoLOG, S::One, {}, {}, TYPE_FLOAT, 8},
    {"LOG10", eoLOG10, S::One, {}, {}, TYPE_FLOAT, 8},
    {"RADIANS", eoRADIANS, S::One, {}, {}, TYPE_FLOAT, 8},
    {"SIN", eoSIN, S::One, {}, {}, TYPE_FLOAT, 8},
    {"SQRT", eoSQRT, S::One, {}, {}, TYPE_FLOAT, 8},
    {"TAN", eoTAN, S::One, {}, {}, TYPE_FLOAT, 8},
    {"CEILING", eoCEILING, S::One, {}, {}, TYPE_INT64, 8},
    {"CEIL", eoCEILING, S::One, {}, {}, TYPE_INT64, 8},
    {"FLOOR", eoFLOOR, S::One, {}, {}, TYPE_INT64, 8},
    {"SIGN", eoSIGN, S::One, {}, {}, TYPE_INT32, 4},
    {"PI", eoPI, S::NoArguments, {}, {}, TYPE_FLOAT, 8},
    {"RAND", eoRAND, S::Rand, {}, {}, TYPE_FLOAT, 8},
    // Conditionals.
    {"IF", eoIF, S::If, "THEN", "ELSE", 0, 0},
    {"IFNULL", eoIFNULL, S::IfNull, "THEN", "ELSE", 0, 0},
    {"NULLIF", eoNULLIF, S::NullIf, {}, {}, 0, 0},
    {"CASE", eoCASE, S::Case, {}, {}, 0, 0},
    {"COALESCE", eoCOALESCE, S::Coalesce, {}, {}, 0, 0},
    // Engine functions.
    {"TEXTSEARCH", eoTEXTSEARCH, S::TwoPrimary, "IN", {}, TYPE_BOOL, 0},
    {"TEXTOCCURS", eoTEXTOCCURS, S::TwoPrimary, "IN", {}, TYPE_UINT16, 0},
    {"LASTAUTOINC", eoLASTAUTOINC, S::Table, {}, {}, TYPE_INT32, 4},
    {"IDENT_CURRENT", eoIDENTCURRENT, S::Table, {}, {}, TYPE_INT32, 4},
    // Constants.
    {"TRUE", eoNOTDEFINED, S::True, {}, {}, TYPE_BOOL, 2},
    {"FALSE", eoNOTDEFINED, S::False, {}, {}, TYPE_BOOL, 2},
    {"NULL", eoNOTDEFINED, S::Null, {}, {}, 0, 0},
};

constexpr size_t kWordCount = sizeof(kWords) / sizeof(kWords[0]);

constexpr TArgumentRange Exactly(int32_t n) {
  return {n, n};
}
constexpr TArgumentRange Between(int32_t min, int32_t max) {
  return {min, max};
}
// The -1 marks a missing upper bound, so a caller must test for it before comparing a count with
// Max.
constexpr TArgumentRange AtLeast(int32_t min) {
  return {min, -1};
}

// The arguments the parser gives a node of each syntax.
constexpr TArgumentRange SyntaxRange(TFunctionSyntax syntax) {
  // These count the node's arguments, not what was typed: LTRIM(N) has one written argument but
  // two in the node. CAST runs from 1 to 3 because length and scale become arguments, so CAST(A,
  // DECIMAL(10,2)) holds A, 10 and 2, while a cast to BOOLEAN holds only its operand.
  switch (syntax) {
    case S::Aggregate:
    case S::Count:
    case S::One:
    case S::Extract:
    case S::Table:
      return Exactly(1);
    case S::List:
    case S::Round:
      return Between(1, 2);
    case S::TrimBlank:  // [" ", e]
    case S::Two:
    case S::TwoComma:
    case S::TwoPrimary:
    case S::Trim:
    case S::Case:  // the option list and the result list
      return Exactly(2);
    case S::Substring:
    case S::NullIf:  // the verifier adds a working node
      return Between(2, 3);
    case S::Replace:
    case S::If:
    case S::IfNull:
      return Exactly(3);
    case S::Cast:
      return Between(1, 3);
    case S::NoArguments:
      return Exactly(0);
    case S::Rand:
      return Between(0, 1);
    case S::Coalesce:
      return AtLeast(1);
    case S::True:
    case S::False:
    case S::Null:
      break;
  }
  return {};
}

constexpr bool SameRange(TArgumentRange a, TArgumentRange b) {
  return a.Min == b.Min && a.Max == b.Max;
}

// Argument ranges by operator. Built at compile time; a keyword whose syntax disagrees with
// another keyword of its operator fails the build.
constexpr std::array<TArgumentRange, MAX_EXP_OPERATOR + 1> kFunctionRanges = [] {
  // Entries start as {0, -1}, so an operator that no step below fills accepts any count.
  std::array<TArgumentRange, MAX_EXP_OPERATOR + 1> ranges{};
  // Tells a filled entry from an untouched one: the first keyword of an operator sets the range
  // and later ones are checked against it. TRUNCATE and TRUNC both come to {1, 2} and pass.
  std::array<bool, MAX_EXP_OPERATOR + 1> named{};
  for (const TExpFunctionWord& word : kWords) {
    if (word.Operator == eoNOTDEFINED) continue;  // TRUE, FALSE and NULL are constants
    const TArgumentRange range = SyntaxRange(word.Syntax);
    // A throw reached while a constexpr variable is initialised is a compile error, so the check
    // costs nothing at run time.
    if (named[word.Operator] && !SameRange(ranges[word.Operator], range))
      throw "keywords of one operator with different argument counts";
    ranges[word.Operator] = range;
    named[word.Operator] = true;
  }
  // EXTRACT names only its first part; the parser picks the part's operator.
  for (int part = eoEXTRACTMONTH; part <= eoEXTRACTMSECOND; ++part) ranges[part] = Exactly(1);
  ranges[eoCASERESULT] = AtLeast(1);  // one result per WHEN and the ELSE result
  return ranges;
}();

// Only ASCII letters change, 'a' (97) becoming 'A' (65); other bytes pass through and the locale
// plays no part.
char UpperAscii(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
}

// Compares Identifier, upper-cased, with an upper-case keyword.
int CompareKeyword(std::string_view identifier, std::string_view keyword) {
  const size_t n = std::min(identifier.size(), keyword.size());
  for (size_t i = 0; i < n; ++i) {
    // Bytes compare as unsigned to agree with the string_view order that SortedWords sorts by.
    // With a signed char, a byte above 127 would rank before the letters and mislead the search.
    const auto a = static_cast<unsigned char>(UpperAscii(identifier[i]));
    const auto b = static_cast<unsigned char>(keyword[i]);
    if (a != b) return a < b ? -1 : 1;
  }
  // When the common part is equal, the shorter text comes first: TRUNC against TRUNCATE matches
  // for 5 characters and then gives -1.
  return identifier.size() < keyword.size() ? -1 : identifier.size() > keyword.size() ? 1 : 0;
}

// The keywords in byte order, for a binary search.
const std::array<const TExpFunctionWord*, kWordCount>& SortedWords() {
  // Built once, on the first call; threads that arrive meanwhile wait for it. The entries point
  // into kWords, so they stay valid for the life of the program.
  static const auto sorted = [] {
    std::array<const TExpFunctionWord*, kWordCount> words{};
    for (size_t i = 0; i < kWordCount; ++i) words[i] = &kWords[i];
    std::sort(words.begin(), words.end(),
              [](const auto* a, const auto* b) { return a->Keyword < b->Keyword; });
    return words;
  }();
  return sorted;
}

}  // namespace

const TExpFunctionWord* FindFunctionWord(std::string_view Identifier) {
  const auto& words = SortedWords();
  // A match, if there is one, lies in [low, high). An empty identifier compares below each
  // keyword, so high falls to 0 and the result is nullptr.
  size_t low = 0;
  size_t high = words.size();
  while (low < high) {
    const size_t middle = (low + high) / 2;
    const int order = CompareKeyword(Identifier, words[middle]->Keyword);
    if (order == 0) return words[middle];
    if (order < 0)
      high = middle;
    else
      low = middle + 1;
  }
  return nullptr;
}

TArgumentRange GetFunctionArgumentRange(TExpOperator Operator) {
  // The table has an entry for each value up to MAX_EXP_OPERATOR; a larger value gets the default
  // range instead of a read past the end.
  return Operator <= MAX_EXP_OPERATOR ? kFunctionRanges[Operator] : TArgumentRange{};
}

TExpOperator GetOperatorForAggregate(std::string_view Name) {
  const TExpFunctionWord* word = FindFunctionWord(Name);
  if (!word) return eoNOTDEFINED;
  // The syntax, not a list of names, decides what is an aggregate. UPPER is found but gives
  // eoNOTDEFINED, and a new row with S::Aggregate is picked up with no change here.
  switch (word->Syntax) {
    case S::Aggregate:
    case S::Count:
    case S::List:
      return word->Operator;
    default:
      return eoNOTDEFINED;
  }
}

}  // namespace norvik

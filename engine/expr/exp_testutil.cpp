/*
 * Gives the expression tests parsed trees, a readable form of them and caught parse errors.
 * ParseFilterText and ParseFilterError both prepare a parser through SetUpFilterParser; the first
 * returns the tree, the second the error. DescribeTree turns a tree into one line of text, with
 * operator names taken from a table, so that a test can compare a whole tree as a string.
 * TFakeCustomFunctions answers function lookups from definitions a test adds, and BuildDeepChain
 * makes trees of a chosen depth without the parser.
 */
#include "engine/expr/exp_testutil.h"

#include <gtest/gtest.h>

#include <array>

#include "engine/library/ascii_text.h"
#include "engine/library/error_codes.h"
#include "engine/library/native_types.h"

namespace norvik::testing {

// Maps byte by byte and leaves its argument alone. TFakeCustomFunctions uses the result as its key
// both when storing and when looking up, which is what makes function names match in either case.
std::string UpperName(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) c = AsciiUpper(c);
  return upper;
}

namespace {

// Indexed by the numeric value of the operator, so the names must stand in the order of the
// enumeration, and an operator inserted there needs its name at the same place here. Too many
// names do not compile, but too few do: the remaining entries become null pointers, which
// OperatorName could not turn into a string. Expected strings in tests contain these names, so
// renaming one changes what DescribeTree must be compared with.
constexpr std::array<const char*, MAX_EXP_OPERATOR + 1> kOperatorNames = {"NOTDEFINED",
                                                                          "ISBLANK",
                                                                          "NOTBLANK",
                                                                          "EQ",
                                                                          "NE",
                                                                          "GT",
                                                                          "LT",
                                                                          "GE",
                                                                          "LE",
                                                                          "NOT",
                                                                          "AND",
                                                                          "OR",
                                                                          "TUPLE",
                                                                          "FIELD",
                                                                          "CONST",
                                                                          "MINUS",
                                                                          "PLUS",
                                                                          "ADD",
                                                                          "SUB",
                                                                          "MUL",
                                                                          "DIV",
                                                                          "SUM",
                                                                          "RUNSUM",
                                                                          "COUNT",
                                                                          "MIN",
                                                                          "MAX",
                                                                          "AVG",
                                                                          "STDDEV",
                                                                          "LIKE",
                                                                          "IN",
                                                                          "SUBIN",
                                                                          "UPPER",
                                                                          "LOWER",
                                                                          "BETWEEN",
                                                                          "NOTBETWEEN",
                                                                          "NOTLIKE",
                                                                          "NOTIN",
                                                                          "NOTSUBIN",
                                                                          "SUBSTRING",
                                                                          "REPLACE",
                                                                          "POS",
                                                                          "OCCURS",
                                                                          "TRIMLEADING",
                                                                          "TRIMTRAILING",
                                                                          "TRIMBOTH",
                                                                          "LENGTH",
                                                                          "LEFT",
                                                                          "RIGHT",
                                                                          "REPEAT",
                                                                          "CONCAT",
                                                                          "CAST",
                                                                          "EXTRACTYEAR",
                                                                          "EXTRACTMONTH",
                                                                          "EXTRACTWEEK",
                                                                          "EXTRACTDAY",
                                                                          "EXTRACTDAYOFWEEK",
                                                                          "EXTRACTDAYOFYEAR",
                                                                          "EXTRACTHOUR",
                                                                          "EXTRACTMINUTE",
                                                                          "EXTRACTSECOND",
                                                                          "EXTRACTMSECOND",
                                                                          "MSECSYEARS",
                                                                          "MSECSDAYS",
                                                                          "MSECSHOURS",
                                                                          "MSECSMINS",
                                                                          "MSECSSECS",
                                                                          "MSECSMSECS",
                                                                          "IF",
                                                                          "COALESCE",
                                                                          "IFNULL",
                                                                          "ABS",
                                                                          "ROUND",
                                                                          "MOD",
                                                                          "ACOS",
                                                                          "ASIN",
                                                                          "ATAN",
                                                                          "ATAN2",
                                                                          "CEILING",
                                                                          "COS",
                                                                          "COT",
                                                                          "DEGREES",
                                                                          "EXP",
                                                                          "FLOOR",
                                                                          "LOG",
                                                                          "LOG10",
                                                                          "PI",
                                                                          "POWER",
                                                                          "RADIANS",
                                                                          "RAND",
                                                                          "SIGN",
                                                                          "SIN",
                                                                          "SQRT",
                                                                          "TAN",
                                                                          "TRUNCATE",
                                                                          "TEXTSEARCH",
                                                                          "TEXTOCCURS",
                                                                          "LASTAUTOINC",
                                                                          "IDENTCURRENT",
                                                                          "CUSTOMFUNC",
                                                                          "CURDATE",
                                                                          "CURTIME",
                                                                          "CURTIMESTAMP",
                                                                          "CURGUID",
                                                                          "SUBEXISTS",
                                                                          "NOTSUBEXISTS",
                                                                          "NULLIF",
                                                                          "CASE",
                                                                          "CASEOPTION",
                                                                          "CASERESULT",
                                                                          "LIST"};

}  // namespace

// Builds the definition completely before storing it. Adding a name again, in whatever case,
// replaces the earlier definition.
void TFakeCustomFunctions::AddFunction(const std::string& Name, uint8_t ResultType,
                                       uint8_t ResultSubType,
                                       std::initializer_list<TParamDefinition> Params) {
  TFunctionDefinition definition;
  definition.FunctionName = Name;
  definition.ResultType = ResultType;
  definition.ResultSubType = ResultSubType;
  definition.ParamCount = static_cast<uint8_t>(Params.size());
  size_t i = 0;
  // Parameters fill the slots from index 0 in the order of the list. Nothing here checks the
  // number of slots, so the caller keeps the list within what a definition holds; ParamCount is
  // also narrowed to 8 bits.
  for (const TParamDefinition& param : Params) definition.ParamDefinitions[i++] = param;
  FFunctions[UpperName(Name)] = definition;
}

// Returns nullptr for an unknown name. Otherwise the pointer leads to the stored entry itself, not
// to a copy, so it is good only as long as this object keeps the entry, and a later AddFunction
// under the same name changes what it points to.
const TFunctionDefinition* TFakeCustomFunctions::GetFunctionDefinitionByName(
    std::string_view Name) const {
  auto it = FFunctions.find(UpperName(Name));
  return it == FFunctions.end() ? nullptr : &it->second;
}

std::string OperatorName(TExpOperator Operator) {
  // The range test protects the table: values above MAX_EXP_OPERATOR give "?" instead of reading
  // past its end.
  return Operator <= MAX_EXP_OPERATOR ? kOperatorNames[Operator] : "?";
}

// Writes fields and constants as plain text and other nodes as the operator name with their
// children in parentheses: a sum of field A and constant 1 becomes ADD(A,1). It calls itself once
// per level, so stack use grows with the depth of the tree.
std::string DescribeTree(const TExpToken* Node) {
  // Covers an absent root as well as an empty argument slot, which therefore stays visible as nil
  // in its position.
  if (!Node) return "nil";
  switch (Node->FTokenType) {
    case etFIELD:
      // A field node without a field name falls back to its literal. Otherwise the alias, if there
      // is one, goes in front with a point, so alias T and field Name give T.Name.
      if (Node->FFieldName.empty()) return Node->FTokenLiteral;
      return Node->FSourceAlias.empty() ? Node->FFieldName
                                        : Node->FSourceAlias + "." + Node->FFieldName;
    case etCONST:
      // The word null appears only when the literal is empty and the node is NULL. An empty
      // constant that is not NULL prints as nothing, which keeps the two apart, and a literal that
      // is present is printed even on a NULL node.
      return Node->FTokenLiteral.empty() && Node->FIsNull ? "null" : Node->FTokenLiteral;
    default:
      break;
  }
  std::string text = OperatorName(Node->FTokenOperator) + "(";
  bool first = true;
  // Captures text and first by reference, since both change with each child. The flag puts a comma
  // before every child but the first, whichever of the three sources below that first child comes
  // from.
  auto add = [&](const TExpToken* child) {
    if (!first) text += ",";
    first = false;
    text += DescribeTree(child);
  };
  // A missing operand is left out rather than shown as nil, so a node with a left operand alone
  // prints one child. Operands come before arguments.
  if (Node->FLeftExpToken) add(Node->FLeftExpToken);
  if (Node->FRightExpToken) add(Node->FRightExpToken);
  for (const TExpToken* argument : Node->FArgumentExpTokens) add(argument);
  return text + ")";
}

// Builds a sum that leans to the left: Depth 2 gives ADD(ADD(A,1),1), and Depth 0 gives the field
// A alone. Each step adds a sum and a constant, so the tree has 2 * Depth + 1 nodes. Working from
// the innermost node outwards in a loop, it needs no recursion whatever the depth.
TExpTree BuildDeepChain(int Depth) {
  // Makes a node with only kind and literal set, and serves for the sums as well, whose operator
  // and operands are filled in afterwards. The caller takes over the raw pointer and has to hand
  // it to a tree or a parent node.
  auto leaf = [](const char* literal, TExpTokenType type) {
    auto* node = new TExpToken;
    node->ResizeValueBuffer(0);
    node->FTokenType = type;
    node->FTokenLiteral = literal;
    // DescribeTree prints the field name first, so a field node gets it in addition to the
    // literal.
    if (type == etFIELD) node->FFieldName = literal;
    return node;
  };
  TExpTree root(leaf("A", etFIELD));
  for (int i = 0; i < Depth; ++i) {
    TExpToken* sum = leaf("+", etBINARY);
    sum->FTokenOperator = eoADD;
    // The tree so far becomes the left operand of the new sum. It has to be released, not just
    // read, because the reset below would otherwise destroy the old root while the sum still
    // points to it.
    sum->FLeftExpToken = root.release();
    sum->FRightExpToken = leaf("1", etCONST);
    root.reset(sum);
  }
  return root;
}

// Leaves the parser ready for ParseExpression, with the first token current. The order matters:
// host and error details come first, so they are in place when scanning begins, then the text,
// then the first step.
void SetUpFilterParser(TExpressionParser& Parser, std::string_view Text, int32_t Line,
                       int32_t Column, TCustomFunctionHost* Functions) {
  Parser.FCustomFunctions = Functions;
  Parser.FErrorCode = NORVIK_INVALIDFILTER;
  Parser.FErrorTableName = "Customer";
  Parser.FErrorContext = "filter expression";
  // Line and Column give the position of the first character of Text, for filters that do not
  // start at 1, 1.
  Parser.SetExpression(Text, Line, Column);
  // Both callers below go straight on to ParseExpression, which starts from the current token.
  Parser.NextToken();
}

// The parser is local and gone when this returns, so the caller holds the tree alone.
TExpTree ParseFilterText(std::string_view Text, TParseOptions Options,
                         TCustomFunctionHost* Functions) {
  TExpressionParser parser(nullptr);
  SetUpFilterParser(parser, Text, 1, 1, Functions);
  TExpTree tree = parser.ParseExpression(Options);
  // ParseExpression may stop before the end of the text, and without this check the leftover would
  // go unnoticed. The check marks the test as failed but does not end it, so the tree is still
  // returned.
  EXPECT_EQ(parser.GetToken(), tkEnd) << "text left over after parsing: " << Text;
  return tree;
}

TCaughtError ParseFilterError(std::string_view Text, TParseOptions Options,
                              TCustomFunctionHost* Functions) {
  // Setup runs inside the caught call too, because it already reads the first token and an error
  // there belongs to the result as well.
  return CatchError([&] {
    TExpressionParser parser(nullptr);
    SetUpFilterParser(parser, Text, 1, 1, Functions);
    TExpTree tree = parser.ParseExpression(Options);
    // Text left over after a complete expression raises no error by itself. Raising one here lets
    // a test treat it like other parse errors, where ParseFilterText would record a test failure
    // instead.
    if (parser.GetToken() != tkEnd) parser.ExpectedExpressionError("end of text");
  });
}

}  // namespace norvik::testing

/*
 * Turns the token stream into an expression tree by recursive descent, with one method for each
 * level of precedence: OR, AND, NOT, predicates, sums, products, signs and single operands, from
 * loosest to tightest. A method starts with its first token current and leaves the first token
 * after its construct current. The three Parse entry points go through Enter, which counts
 * nesting, checks the depth of the finished tree and hands parameters to the owner. A node takes
 * its text and position from the last saved token mark, so the mark, the creation of the node and
 * the step to the next token must keep their order.
 */
#include "engine/expr/exp_parser.h"

#include <charconv>
#include <cstring>
#include <vector>

#include "engine/expr/exp_context.h"
#include "engine/expr/exp_functions.h"
#include "engine/library/ansi_text.h"
#include "engine/library/native_types.h"
#include "engine/library/path_helpers.h"

namespace norvik {
namespace {

constexpr char kNestedTooDeeply[] = "Expression nested too deeply";

// A "*" for all fields may stand only as a whole expression. Whatever follows an operator or
// stands inside parentheses is parsed with these options, so a "*" there is refused at once; one
// on the left of an operator is caught by CheckForAllFields.
TParseOptions Reduced(TParseOptions options) {
  return options.Without(pmAllowAllFields);
}

// A name without the blanks (characters up to code 32) around it.
std::string TrimBlanks(std::string_view name) {
  // Without the cast, characters above 127 would be negative where char is signed and would be
  // trimmed as blanks.
  const auto blank = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
  while (!name.empty() && blank(name.front())) name.remove_prefix(1);
  while (!name.empty() && blank(name.back())) name.remove_suffix(1);
  return std::string(name);
}

// Text that is entirely a decimal number within the range of T.
template <typename T>
bool ReadInteger(const std::string& text, T& value) {
  // Overflow gives an error code and trailing text leaves end short of last; both count as
  // failure. "3000000000" fails for a 32-bit T and succeeds for a 64-bit one, which
  // ParseNumberConstant relies on to pick the type.
  const char* last = text.data() + text.size();
  const auto [end, error] = std::from_chars(text.data(), last, value);
  return error == std::errc() && end == last;
}

}  // namespace

// Counts one nested construct while it is parsed.
class TExpressionParser::TNestingGuard {
 public:
  // The limit is tested before the count goes up. When this raises, the destructor does not run,
  // so the count stays balanced.
  explicit TNestingGuard(TExpressionParser& parser) : FParser(parser) {
    if (parser.FNesting >= MAX_EXPRESSION_NESTING)
      parser.RaiseParseError(kNestedTooDeeply, parser.GetCurLine(), parser.GetCurColumn());
    ++parser.FNesting;
  }
  // Runs on normal return and on an exception alike, so a failed parse leaves the count as it was.
  ~TNestingGuard() { --FParser.FNesting; }
  TNestingGuard(const TNestingGuard&) = delete;
  TNestingGuard& operator=(const TNestingGuard&) = delete;

 private:
  TExpressionParser& FParser;
};

// The literal runs from the marked token to the current one, so calling this later gives a longer
// text. The caller owns the node.
TExpToken* TExpressionParser::GetNewExpToken() const {
  auto* node = new TExpToken;
  node->FTokenLiteral = SaveTokenLiteralString();
  node->FLine = GetCurSaveTokenLine();
  node->FColumn = GetCurSaveTokenColumn();
  node->FSourceObject = FObjectContext;
  return node;
}

// Needed for left operands: they are parsed before the operator is seen, when "*" may still be
// allowed. A null token passes.
void TExpressionParser::CheckForAllFields(const TExpToken* Token) const {
  if (Token && Token->FTokenType == etFIELD && Token->FFieldName == "*")
    InvalidExpressionError(true);
}

// ---- Levels ---------------------------------------------------------------------------------

TExpTree TExpressionParser::Enter(TLevel Level, TParseOptions ParseOptions) {
  // Bounds the recursion of the parser itself. The depth check below is still needed, because a
  // chain such as 1 + 1 + 1 makes the tree one level deeper per operator in a loop, without
  // entering here again.
  TNestingGuard nesting(*this);
  const bool outermost = FNesting == 1;
  TExpTree tree;
  try {
    tree = (this->*Level)(ParseOptions);
    // Only the level named by FDepthCheckNesting is checked. Trees from deeper calls, such as
    // those in parentheses, become part of that tree, so checking them as well would walk the same
    // nodes again.
    if (FNesting == FDepthCheckNesting) {
      if (const TExpToken* deep = FindTokenBeyondDepth(tree.get(), MAX_EXPRESSION_DEPTH))
        RaiseParseError(kNestedTooDeeply, deep->FLine, deep->FColumn);
    }
  } catch (...) {
    // The nodes these pointers refer to are freed as the exception unwinds. Inner calls leave the
    // list alone, since the exception goes on to the outermost one.
    if (outermost) FPendingParameters.clear();
    throw;
  }
  // Parameter places reach the owner only with a finished tree, so the owner never keeps a
  // node of a tree that a failed parse has freed.
  if (outermost) {
    // The list is emptied before the owner is called. Parameters arrive in the order in which they
    // stand in the text, and without an owner they are dropped.
    const std::vector<TExpToken*> parameters = std::move(FPendingParameters);
    FPendingParameters.clear();
    for (TExpToken* parameter : parameters)
      if (FOwner) FOwner->AddConstantParameter(parameter);
  }
  return tree;
}

TExpTree TExpressionParser::ParseExpression(TParseOptions o) {
  return Enter(&TExpressionParser::OrLevel, o);
}
// Starts below the predicates, so comparisons, AND and OR are left unread, except inside
// parentheses, where PrimaryLevel starts again at the top.
TExpTree TExpressionParser::ParseValueExpression(TParseOptions o) {
  return Enter(&TExpressionParser::SumLevel, o);
}
TExpTree TExpressionParser::ParsePrimary(TParseOptions o) {
  return Enter(&TExpressionParser::PrimaryLevel, o);
}

TExpTree TExpressionParser::NewTokenAtCurrent() {
  MarkSaveToken();
  return TExpTree(GetNewExpToken());
}

// Expects the operator as the current token and returns a node whose right side the caller must
// fill. Left is empty afterwards.
TExpTree TExpressionParser::NewBinary(TExpTree& Left, TExpOperator Operator, uint8_t DataType) {
  CheckForAllFields(Left.get());
  TExpTree node = NewTokenAtCurrent();
  node->FTokenType = etBINARY;
  node->FTokenOperator = Operator;
  node->FDataType = DataType;
  NextToken();
  // Released only after NextToken, so that an error raised there still frees the left operand.
  node->FLeftExpToken = Left.release();
  return node;
}

TExpTree TExpressionParser::OrLevel(TParseOptions o) {
  TExpTree left = AndLevel(o);
  // Each round makes the tree so far the left operand of a new node: A OR B OR C becomes (A OR B)
  // OR C. AND is read one level down and binds tighter, so A OR B AND C becomes A OR (B AND C).
  while (CheckTokenSymbol("OR")) {
    TExpTree node = NewBinary(left, eoOR, TYPE_BOOL);
    node->FRightExpToken = AndLevel(Reduced(o)).release();
    left = std::move(node);
  }
  return left;
}

TExpTree TExpressionParser::AndLevel(TParseOptions o) {
  TExpTree left = NotLevel(o);
  while (CheckTokenSymbol("AND")) {
    TExpTree node = NewBinary(left, eoAND, TYPE_BOOL);
    node->FRightExpToken = NotLevel(Reduced(o)).release();
    left = std::move(node);
  }
  return left;
}

TExpTree TExpressionParser::NotLevel(TParseOptions o) {
  if (!CheckTokenSymbol("NOT")) return PredicateLevel(o);
  TExpTree node = NewTokenAtCurrent();
  node->FTokenType = etUNARY;
  node->FTokenOperator = eoNOT;
  node->FDataType = TYPE_BOOL;
  NextToken();
  // The operand is a whole predicate, so NOT A IS NULL negates A IS NULL, while in NOT A AND B
  // only A is negated.
  node->FLeftExpToken = PredicateLevel(Reduced(o)).release();
  return node;
}

TExpTree TExpressionParser::PredicateLevel(TParseOptions o) {
  // At most one predicate is taken. In A = B = C the second "=" is left as the current token for
  // the caller to deal with.
  return ParsePredicate(SumLevel(o), o);
}

TExpTree TExpressionParser::SumLevel(TParseOptions o) {
  TExpTree left = ProductLevel(o);
  for (;;) {
    TExpTree node;
    if (CheckToken('+') || CheckToken('-')) {
      // The operator is chosen while its sign is still the current token; NewBinary moves past it.
      // The result takes the left operand's data type. Grouping from the left makes 10 - 4 - 3
      // come out as (10 - 4) - 3.
      node = NewBinary(left, CheckToken('+') ? eoADD : eoSUB, left->FDataType);
    } else if (CheckToken('|')) {
      // "||" is two "|" tokens; the node's literal is the text of both.
      CheckForAllFields(left.get());
      // The mark stays on the first "|" while the node is created on the second, which is why
      // NewBinary, which marks and creates at one token, does not fit here. A single "|" is an
      // error.
      MarkSaveToken();
      NextToken();
      ErrorIfNotToken('|');
      node.reset(GetNewExpToken());
      node->FTokenType = etBINARY;
      // Concatenation gets the same operator as "+"; only the literal tells the two apart.
      node->FTokenOperator = eoADD;
      node->FDataType = left->FDataType;
      NextToken();
      node->FLeftExpToken = left.release();
    } else {
      return left;
    }
    node->FRightExpToken = ProductLevel(Reduced(o)).release();
    left = std::move(node);
  }
}

TExpTree TExpressionParser::ProductLevel(TParseOptions o) {
  TExpTree left = SignLevel(o);
  for (;;) {
    TExpOperator op;
    // A "*" after an operand is multiplication; where an operand is expected, PrimaryLevel takes
    // it as all fields.
    if (CheckToken('*'))
      op = eoMUL;
    else if (CheckToken('/'))
      op = eoDIV;
    else if (CheckTokenSymbol("MOD"))
      op = eoMOD;
    else
      return left;
    TExpTree node = NewBinary(left, op, left->FDataType);
    node->FRightExpToken = SignLevel(Reduced(o)).release();
    left = std::move(node);
  }
}

TExpTree TExpressionParser::SignLevel(TParseOptions o) {
  if (!CheckToken('+') && !CheckToken('-')) return PrimaryLevel(o);
  TExpTree node = NewTokenAtCurrent();
  node->FTokenType = etUNARY;
  node->FTokenOperator = CheckToken('+') ? eoPLUS : eoMINUS;
  NextToken();
  // One sign per operand: a second one reaches PrimaryLevel, which raises an error. The sign binds
  // tighter than "*", so -A * B is (-A) * B.
  TExpTree operand = PrimaryLevel(Reduced(o));
  // The sign followed by the operand's literal: for -5 the text -5.
  node->FTokenLiteral += operand->FTokenLiteral;
  // The type is that of the operand without its sign. For -2147483648 the operand 2147483648 is
  // too large for 32 bits, so both nodes are TYPE_INT64.
  node->FDataType = operand->FDataType;
  node->FLeftExpToken = operand.release();
  return node;
}

TExpTree TExpressionParser::PrimaryLevel(TParseOptions o) {
  switch (GetToken()) {
    case tkSymbol: {
      const std::string name = TokenAsString();
      // Built-in words are looked up first, then custom functions, then the name is a field. A
      // custom function with the name of a built-in word is therefore not reached, and a bracketed
      // or quoted name skips both lookups.
      if (const TExpFunctionWord* word = FindFunctionWord(name)) return ParseFunction(*word, o);
      const TFunctionDefinition* definition =
          FCustomFunctions ? FCustomFunctions->GetFunctionDefinitionByName(name) : nullptr;
      if (definition) return ParseCustomFunction(*definition, o);
      // Read now because ParseFieldName moves past the word.
      const bool exists = CheckTokenSymbol("EXISTS");
      TExpTree field = ParseFieldName(o);
      // A name followed by "(" is a call of a function that does not exist.
      if (CheckToken('(')) {
        if (exists && field->FSourceAlias.empty())
          RaiseParseError("EXISTS is not supported: use IN (SELECT ...) or NOT IN (SELECT ...)",
                          field->FLine, field->FColumn);
        RaiseParseError("Unknown function " + TrimBlanks(name), field->FLine, field->FColumn);
      }
      return field;
    }
    case tkBracketName:
    case tkQuotedName:
      return ParseFieldName(o);
    case tkString:
      return ParseStringConstant();
    case tkCharCode:
      return ParseCharacterConstant();
    case tkInteger:
    case tkFloat:
      return ParseNumberConstant();
    case '(': {
      NextToken();
      // Goes through Enter, so each pair of parentheses counts as one nesting level. The
      // parentheses leave no node of their own; only the shape of the tree shows them.
      TExpTree tree = ParseExpression(Reduced(o));
      ErrorIfNotSkipToken(')');
      return tree;
    }
    case '*': {
      if (!o.Contains(pmAllowAllFields)) InvalidExpressionError();
      TExpTree node = NewTokenAtCurrent();
      node->FTokenType = etFIELD;
      node->FFieldName = "*";
      NextToken();
      return node;
    }
    case '?':
      return ParseParameter(o);
    default:
      ExpectedExpressionError("expression");
  }
}

// ---- Predicates -----------------------------------------------------------------------------

TExpTree TExpressionParser::ParsePredicate(TExpTree Left, TParseOptions o) {
  if (CheckToken('=') || CheckToken('<') || CheckToken('>'))
    return ParseComparison(std::move(Left), o);
  if (CheckTokenSymbol("IS")) return ParseIsNull(std::move(Left), o);
  const bool negated = CheckTokenSymbol("NOT");
  if (negated) {
    // The mark is set on NOT, so that the literal reads "NOT IN" and not just "IN".
    MarkSaveToken();
    NextToken();
    if (!CheckTokenSymbol("BETWEEN") && !CheckTokenSymbol("LIKE") && !CheckTokenSymbol("IN"))
      ExpectedExpressionError("expression");
  } else if (CheckTokenSymbol("BETWEEN") || CheckTokenSymbol("LIKE") || CheckTokenSymbol("IN")) {
    MarkSaveToken();
  } else {
    // No predicate follows, so the operand passes through unchanged, and may still be a lone "*".
    return Left;
  }
  if (!o.Contains(pmAllowExtPredicates)) InvalidExpressionError(true);
  CheckForAllFields(Left.get());

  // The literal runs from the first word of the predicate to its keyword.
  TExpTree node(GetNewExpToken());
  node->FTokenType = etEXTBINARY;
  node->FDataType = TYPE_BOOL;
  // Both keywords are tested before NextToken, after which the current token no longer tells them
  // apart.
  const bool between = CheckTokenSymbol("BETWEEN");
  const bool like = CheckTokenSymbol("LIKE");
  NextToken();
  // The tested operand is always argument 0. BETWEEN adds the lower and upper bound, LIKE the
  // pattern and perhaps the escape character, IN its list.
  node->AddArgumentExpToken(Left.release());
  const TParseOptions reduced = Reduced(o);
  if (between) {
    node->FTokenOperator = negated ? eoNOTBETWEEN : eoBETWEEN;
    // The bounds are sums, which stop at AND. In A BETWEEN 1 AND 5 AND B = 2 the first AND
    // therefore separates the bounds, and the second is left for AndLevel.
    node->AddArgumentExpToken(SumLevel(reduced).release());
    ErrorIfNotSymbol("AND");
    NextToken();
    node->AddArgumentExpToken(SumLevel(reduced).release());
  } else if (like) {
    node->FTokenOperator = negated ? eoNOTLIKE : eoLIKE;
    node->AddArgumentExpToken(SumLevel(reduced).release());
    if (CheckTokenSymbol("ESCAPE")) {
      NextToken();
      node->AddArgumentExpToken(PrimaryLevel(reduced).release());
    }
  } else {
    node->FTokenOperator = negated ? eoNOTIN : eoIN;
    ParseIn(node.get(), o);
  }
  return node;
}

TExpTree TExpressionParser::ParseComparison(TExpTree Left, TParseOptions o) {
  CheckForAllFields(Left.get());
  TExpTree node = NewTokenAtCurrent();
  node->FTokenType = etBINARY;
  node->FDataType = TYPE_BOOL;
  // Kept because the second character decides the operator: "<" followed by ">" gives eoNE,
  // followed by "=" gives eoLE, and alone gives eoLT. Both "<>" and "><" mean eoNE.
  const int first = GetToken();
  NextToken();
  TExpOperator op = eoEQ;
  if (first == '<') {
    op = CheckToken('>') ? eoNE : CheckToken('=') ? eoLE : eoLT;
  } else if (first == '>') {
    op = CheckToken('<') ? eoNE : CheckToken('=') ? eoGE : eoGT;
  }
  if (op == eoNE || op == eoLE || op == eoGE) {
    // The two characters are separate tokens; the literal spans both and what lies between.
    node->FTokenLiteral = SaveTokenLiteralString();
    // Passes the second character. For a one-character operator the first NextToken has already
    // reached the right operand.
    NextToken();
  }
  node->FTokenOperator = op;
  node->FLeftExpToken = Left.release();
  node->FRightExpToken = SumLevel(Reduced(o)).release();
  return node;
}

// IS NULL becomes a comparison with a null constant, eoEQ, and IS NOT NULL the same with eoNE, so
// no operators of their own are needed.
TExpTree TExpressionParser::ParseIsNull(TExpTree Left, TParseOptions o) {
  MarkSaveToken();
  NextToken();
  TExpOperator op = eoEQ;
  if (CheckTokenSymbol("NOT")) {
    NextToken();
    if (!CheckTokenSymbol("NULL")) ExpectedExpressionError("NULL");
    op = eoNE;
  } else if (!CheckTokenSymbol("NULL")) {
    ExpectedExpressionError("NULL or NOT");
  }
  if (!o.Contains(pmAllowExtPredicates)) InvalidExpressionError(true);
  CheckForAllFields(Left.get());
  // Created while NULL is the current token and IS is marked, so the literal covers the whole "IS
  // NOT NULL".
  TExpTree node(GetNewExpToken());
  node->FTokenType = etBINARY;
  node->FTokenOperator = op;
  node->FDataType = TYPE_BOOL;
  node->FLeftExpToken = Left.release();
  // The constant has no token of its own in the text, so it borrows the position of the IS node.
  auto* null = new TExpToken;
  null->FTokenType = etCONST;
  null->FIsNull = true;
  null->FLine = node->FLine;
  null->FColumn = node->FColumn;
  null->FSourceObject = FObjectContext;
  node->FRightExpToken = null;
  NextToken();
  return node;
}

void TExpressionParser::ParseIn(TExpToken* Node, TParseOptions o) {
  ErrorIfNotSkipToken('(');
  if (CheckTokenSymbol("SELECT")) {
    if (!o.Contains(pmAllowSubSelects)) InvalidExpressionError();
    ParseSubSelect(Node);
  } else {
    do {
      // At least one value is needed: for IN () the ")" reaches PrimaryLevel and raises an error.
      // The values join the tested operand, so A IN (1, 2) ends with three arguments.
      Node->AddArgumentExpToken(SumLevel(Reduced(o)).release());
    } while (SkipToken(','));
  }
  ErrorIfNotSkipToken(')');
}

void TExpressionParser::ParseSubSelect(TExpToken* Node) {
  // Only the owner can create the sub-query object, so a parser without an owner refuses
  // sub-selects.
  TExpContext* query = FOwner ? FOwner->CreateSubSelect(FObjectContext) : nullptr;
  if (!query) InvalidExpressionError();
  Node->FTokenOperator = Node->FTokenOperator == eoNOTIN ? eoNOTSUBIN : eoSUBIN;
  MarkSaveToken();
  TExpToken* field = GetNewExpToken();
  field->FTokenType = etFIELD;
  field->FSourceObject = query;
  // Attached before the sub-query is parsed, so that the field belongs to the tree if an error is
  // raised there.
  Node->AddArgumentExpToken(field);

  // The sub-query parses its statement in its own object context, restored on every exit.
  struct TContextSwitch {
    TExpressionParser& Parser;
    TExpContext* Previous;
    int32_t DepthCheckNesting;
    ~TContextSwitch() {
      Parser.FObjectContext = Previous;
      Parser.FDepthCheckNesting = DepthCheckNesting;
    }
  } restore{*this, FObjectContext, FDepthCheckNesting};
  FObjectContext = query;
  // An expression of the sub-query enters one nesting level below the current one, and its tree
  // must be depth-checked on its own. With a nesting of 1 here, its calls at level 2 are the ones
  // checked.
  FDepthCheckNesting = FNesting + 1;
  query->ParseSubSelect(*this, restore.Previous);
  // Replaces the text taken at SELECT by the whole statement, which is known only now.
  field->FTokenLiteral = query->GetStatementText();
}

// ---- Names and constants --------------------------------------------------------------------

TExpTree TExpressionParser::ParseFieldName(TParseOptions o) {
  TExpTree node = NewTokenAtCurrent();
  node->FTokenType = etFIELD;
  // Kept across NextToken, since only the token after it shows whether this was the field or its
  // qualifier.
  const std::string name = TokenAsString();
  node->FFieldName = TrimBlanks(name);
  NextToken();
  if (!CheckToken('.')) return node;

  // The name was a table qualifier.
  if (!o.Contains(pmAllowTableQualifier)) InvalidExpressionError();
  NextToken();
  if (CheckToken('*')) {
    if (!o.Contains(pmAllowAllFields)) InvalidExpressionError();
    node->FFieldName = "*";
  } else if (TokenIsSymbol()) {
    node->FFieldName = TrimBlanks(TokenAsString());
  } else {
    ExpectedExpressionError("identifier");
  }
  // Taken again on the last token, so that the literal for t.A covers all of it and not only the
  // "t" it began with.
  node->FTokenLiteral = SaveTokenLiteralString();
  node->FSourceAlias = StripFilePathAndExtension(name, FDataFileExtension);
  NextToken();
  return node;
}

TExpTree TExpressionParser::ParseStringConstant() {
  TExpTree node = NewTokenAtCurrent();
  node->FTokenType = etCONST;
  node->FDataType = TYPE_ZSTRING;
  const std::string text = TokenAsString();
  // One byte more than the text for the terminator: 'xy' takes 3 bytes.
  node->SetDataSize(static_cast<int32_t>(text.size()) + 1);
  std::memcpy(node->GetValue(), text.c_str(), text.size() + 1);
  // An empty string constant counts as null, though it still has its one-byte value.
  node->FIsNull = text.empty();
  NextToken();
  return node;
}

TExpTree TExpressionParser::ParseCharacterConstant() {
  const std::string digits = TokenLiteralString().substr(1);
  unsigned code = 0;
  // The leading "#" is already cut off. "#65" gives code 65, the letter A; "#" without digits and
  // "#256" are errors.
  if (!ReadInteger(digits, code) || code > 255) ExpectedExpressionError("character constant");
  TExpTree node = NewTokenAtCurrent();
  node->FTokenType = etCONST;
  node->FDataType = TYPE_ZSTRING;
  node->SetDataSize(3);
  node->GetValue()[0] = static_cast<uint8_t>(code);
  node->GetValue()[1] = 0;
  NextToken();
  return node;
}

TExpTree TExpressionParser::ParseNumberConstant() {
  const std::string text = TokenLiteralString();
  TExpTree node = NewTokenAtCurrent();
  node->FTokenType = etCONST;
  int32_t integer = 0;
  int64_t large = 0;
  double number = 0;
  // The narrowest type that holds the number wins: 5 becomes TYPE_INT32, 3000000000 TYPE_INT64,
  // and an integer beyond 64 bits falls through to TYPE_FLOAT, where digits may be lost. A tkFloat
  // token skips both integer attempts.
  if (GetToken() == tkInteger && ReadInteger(text, integer)) {
    node->FDataType = TYPE_INT32;
    // The buffer must have its size before StoreNative writes into it.
    node->SetDataSize(4);
    StoreNative(node->GetValue(), integer);
  } else if (GetToken() == tkInteger && ReadInteger(text, large)) {
    node->FDataType = TYPE_INT64;
    node->SetDataSize(8);
    StoreNative(node->GetValue(), large);
  } else if (TryStrToAnsiFloat(text, number)) {
    node->FDataType = TYPE_FLOAT;
    node->SetDataSize(8);
    StoreNative(node->GetValue(), number);
  } else {
    ExpectedExpressionError("numeric expression");
  }
  NextToken();
  return node;
}

TExpTree TExpressionParser::ParseParameter(TParseOptions o) {
  if (!o.Contains(pmAllowParameters)) InvalidExpressionError();
  TExpTree node = NewTokenAtCurrent();
  node->FTokenType = etCONST;
  // A parameter is a constant that stays null and has no data type until a value is supplied
  // through the pointer the owner receives.
  node->FIsNull = true;
  // The pointer stays valid while the tree is built, because moving a TExpTree hands over the node
  // without moving it. Enter passes it on or discards it.
  FPendingParameters.push_back(node.get());
  NextToken();
  return node;
}

}  // namespace norvik

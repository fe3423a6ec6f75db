// The parser's named functions and keywords (the vocabulary of exp_functions.h) and SQL type
// names.
#include <algorithm>
#include <cstring>
#include <string>

#include "engine/expr/exp_functions.h"
#include "engine/expr/exp_parser.h"
#include "engine/library/default_data_size.h"
#include "engine/library/native_types.h"

namespace norvik {
namespace {

// Operands inside a call or CASE lose "*" here, so it is accepted there only where a syntax adds
// it back, as COUNT does. The other modifiers pass through unchanged.
TParseOptions Reduced(TParseOptions options) {
  return options.Without(pmAllowAllFields);
}

// How a type name reads its parameters.
enum class TTypeParameters : uint8_t { None, Identity, Precision, Length };

// One row ties a keyword to the type and subtype stored in the node and to the form of parameters
// that may follow it.
struct TSQLTypeName {
  std::string_view Keyword;
  uint8_t DataType;
  uint8_t SubType;
  TTypeParameters Parameters;
};

// ParseDataTypeExpression takes the first row that matches the current token. Synonyms are
// separate rows with equal values, so BOOLEAN, BOOL and BIT all give TYPE_BOOL.
constexpr TSQLTypeName kSQLTypeNames[] = {
    {"SMALLINT", TYPE_INT16, 0, TTypeParameters::None},
    {"WORD", TYPE_UINT16, 0, TTypeParameters::None},
    {"INTEGER", TYPE_INT32, 0, TTypeParameters::Identity},
    {"INT", TYPE_INT32, 0, TTypeParameters::Identity},
    {"LARGEINT", TYPE_INT64, 0, TTypeParameters::None},
    {"AUTOINC", TYPE_INT32, SUBTYPE_AUTOINC, TTypeParameters::None},
    {"DECIMAL", TYPE_BCD, 0, TTypeParameters::Precision},
    {"NUMERIC", TYPE_BCD, 0, TTypeParameters::Precision},
    {"FLOAT", TYPE_FLOAT, 0, TTypeParameters::Precision},
    {"MONEY", TYPE_FLOAT, SUBTYPE_MONEY, TTypeParameters::None},
    {"CHARACTER", TYPE_ZSTRING, SUBTYPE_FIXED, TTypeParameters::Length},
    {"CHAR", TYPE_ZSTRING, SUBTYPE_FIXED, TTypeParameters::Length},
    {"VARCHAR", TYPE_ZSTRING, 0, TTypeParameters::Length},
    {"WIDECHAR", TYPE_ZSTRING, SUBTYPE_UNICODE, TTypeParameters::Length},
    {"GUID", TYPE_ZSTRING, SUBTYPE_GUID, TTypeParameters::None},
    {"BYTES", TYPE_BYTES, 0, TTypeParameters::Length},
    {"BINARY", TYPE_BYTES, 0, TTypeParameters::Length},
    {"VARBYTES", TYPE_VARBYTES, 0, TTypeParameters::Length},
    {"VARBINARY", TYPE_VARBYTES, 0, TTypeParameters::Length},
    {"DATE", TYPE_DATE, 0, TTypeParameters::None},
    {"TIME", TYPE_TIME, 0, TTypeParameters::None},
    {"TIMESTAMP", TYPE_TIMESTAMP, 0, TTypeParameters::None},
    {"BOOLEAN", TYPE_BOOL, 0, TTypeParameters::None},
    {"BOOL", TYPE_BOOL, 0, TTypeParameters::None},
    {"BIT", TYPE_BOOL, 0, TTypeParameters::None},
    {"BLOB", TYPE_BLOB, 0, TTypeParameters::None},
    {"LONGVARBINARY", TYPE_BLOB, 0, TTypeParameters::None},
    {"LONGVARCHAR", TYPE_BLOB, SUBTYPE_MEMO, TTypeParameters::None},
    {"MEMO", TYPE_BLOB, SUBTYPE_MEMO, TTypeParameters::None},
    {"GRAPHIC", TYPE_BLOB, SUBTYPE_GRAPHIC, TTypeParameters::None},
};

// This text goes into the expected-expression error of EXTRACT and names ten parts, the same
// number the lookup loop there is bounded by.
constexpr char kExtractParts[] =
    "YEAR, MONTH, WEEK, DAY, DAYOFWEEK, DAYOFYEAR, HOUR, MINUTE, SECOND, or MSECOND";

}  // namespace

// The separator is mandatory here. With the word FOR the error asks for "FOR or ,".
void TExpressionParser::SkipSeparator(std::string_view Word) {
  if (!SkipOptionalSeparator(Word)) ExpectedExpressionError(std::string(Word) + " or ,");
}

// Takes the word or one comma, not both, and leaves the current token alone when it returns false.
// After "FOR ," the comma is therefore still current and the next operand fails on it.
bool TExpressionParser::SkipOptionalSeparator(std::string_view Word) {
  if (!CheckTokenSymbol(Word) && !CheckToken(',')) return false;
  NextToken();
  return true;
}

// Expects the function word to be the current token. TRUE, FALSE and NULL become constants and
// return early; the other words become etFUNC nodes whose arguments are read by
// ParseFunctionArguments.
TExpTree TExpressionParser::ParseFunction(const TExpFunctionWord& Word, TParseOptions o) {
  if (Word.Syntax == TFunctionSyntax::Aggregate || Word.Syntax == TFunctionSyntax::Count ||
      Word.Syntax == TFunctionSyntax::List) {
    if (!o.Contains(pmAllowAggregates)) InvalidExpressionError();
  }
  TExpTree node = NewTokenAtCurrent();
  node->FDataType = Word.DataType;
  // A size of 0 in the vocabulary leaves the node without a size of its own, as for NULL, which
  // has no value bytes.
  if (Word.DataSize > 0) node->SetDataSize(Word.DataSize);
  switch (Word.Syntax) {
    case TFunctionSyntax::True:
    case TFunctionSyntax::False:
      node->FTokenType = etCONST;
      // A boolean value takes two bytes, so the size set above has to be in place before these
      // writes.
      node->GetValue()[0] = Word.Syntax == TFunctionSyntax::True ? 1 : 0;
      node->GetValue()[1] = 0;
      NextToken();
      return node;
    case TFunctionSyntax::Null:
      node->FTokenType = etCONST;
      // Only this flag marks the constant as NULL; no value is stored.
      node->FIsNull = true;
      NextToken();
      return node;
    default:
      break;
  }
  node->FTokenType = etFUNC;
  node->FTokenOperator = Word.Operator;
  // The name is consumed only after the node is made, because the node takes its literal and
  // position from that token.
  NextToken();
  ParseFunctionArguments(Word, node.get(), o);
  return node;
}

// Arguments are appended in the order they are read, so their index follows the source text. Each
// one is handed to Node at once, so the caller's tree owns what has been read if a later argument
// raises an error.
void TExpressionParser::ParseFunctionArguments(const TExpFunctionWord& Word, TExpToken* Node,
                                               TParseOptions o) {
  const TParseOptions reduced = Reduced(o);
  // A value expression ends before comparisons, AND, OR and predicates, so a separator that is
  // also a predicate word is left for the caller to check.
  auto e = [&] { Node->AddArgumentExpToken(ParseValueExpression(reduced).release()); };
  auto x = [&](TParseOptions options) {
    Node->AddArgumentExpToken(ParseExpression(options).release());
  };
  // One primary only: in "2 + 1" it takes the 2, and the "+" then fails the check for the closing
  // parenthesis.
  auto p = [&] { Node->AddArgumentExpToken(ParsePrimary(reduced).release()); };

  switch (Word.Syntax) {
    case TFunctionSyntax::NoArguments:
      // The parentheses are optional, but once opened they must be empty.
      if (SkipToken('(')) ErrorIfNotSkipToken(')');
      return;
    case TFunctionSyntax::Rand:
      // Accepts the bare word, empty parentheses, or one operand with or without RANGE before it.
      if (!SkipToken('(')) return;
      if (!CheckToken(')')) {
        if (CheckTokenSymbol("RANGE")) NextToken();
        e();
      }
      ErrorIfNotSkipToken(')');
      return;
    // CASE has no parentheses and ends with END, so it has to leave before the check for "("
    // below.
    case TFunctionSyntax::Case:
      ParseCase(Node, o);
      return;
    default:
      break;
  }

  // The remaining syntaxes share this opening parenthesis and the closing one checked at the end
  // of the method.
  ErrorIfNotSkipToken('(');
  switch (Word.Syntax) {
    case TFunctionSyntax::Aggregate:
    case TFunctionSyntax::One:
      e();
      break;
    case TFunctionSyntax::Count:
      // The caller's options are used with "*" added, so COUNT(*) parses even where "*" is
      // otherwise refused.
      Node->AddArgumentExpToken(ParseValueExpression(o.With(pmAllowAllFields)).release());
      break;
    case TFunctionSyntax::List:
      e();
      if (SkipToken(',')) e();
      break;
    case TFunctionSyntax::TrimBlank: {
      // The implied blank becomes argument 0 and the operand argument 1, the same order that the
      // explicit form TRIM(LEADING ' ' FROM A) produces. It joins Node before it is filled in, so
      // it already has an owner.
      auto* blank = new TExpToken;
      Node->AddArgumentExpToken(blank);
      blank->FTokenType = etCONST;
      blank->FTokenLiteral = " ";
      blank->FDataType = TYPE_ZSTRING;
      // One character and its terminating zero.
      blank->SetDataSize(2);
      blank->GetValue()[0] = ' ';
      // The blank has no text of its own, so it takes the position of the function name.
      blank->FLine = Node->FLine;
      blank->FColumn = Node->FColumn;
      blank->FSourceObject = FObjectContext;
      e();
      break;
    }
    case TFunctionSyntax::Two:
      e();
      SkipSeparator(Word.Separator);
      e();
      break;
    case TFunctionSyntax::TwoComma:
      e();
      ErrorIfNotSkipToken(',');
      e();
      break;
    case TFunctionSyntax::TwoPrimary:
      e();
      SkipSeparator(Word.Separator);
      p();
      break;
    case TFunctionSyntax::Substring:
      e();
      SkipSeparator(Word.Separator);
      e();
      // The third operand is optional; without its separator the call has to close after the
      // second.
      if (SkipOptionalSeparator(Word.Separator2)) e();
      break;
    case TFunctionSyntax::Replace:
      e();
      SkipSeparator(Word.Separator);
      e();
      SkipSeparator(Word.Separator2);
      e();
      break;
    case TFunctionSyntax::Trim:
      // One of the three words is required, and it replaces the operator taken from the
      // vocabulary.
      if (CheckTokenSymbol("LEADING"))
        Node->FTokenOperator = eoTRIMLEADING;
      else if (CheckTokenSymbol("TRAILING"))
        Node->FTokenOperator = eoTRIMTRAILING;
      else if (CheckTokenSymbol("BOTH"))
        Node->FTokenOperator = eoTRIMBOTH;
      else
        ExpectedExpressionError("LEADING, TRAILING, or BOTH");
      NextToken();
      p();
      SkipSeparator(Word.Separator);
      e();
      break;
    case TFunctionSyntax::Cast:
      // The operand has to be read first to become argument 0, since the type's parameters go into
      // slots 1 and 2. CAST(A AS DECIMAL(10, 2)) ends with the arguments A, 10 and 2, and Node
      // itself takes the type.
      x(reduced);
      SkipSeparator(Word.Separator);
      ParseDataTypeExpression(Node, reduced, false);
      break;
    case TFunctionSyntax::Extract: {
      // The index of the matching name is added to eoEXTRACTYEAR, so the ten eoEXTRACT operators
      // must be consecutive and in the order of kExtractPartNames. Index 1 gives the operator
      // right after eoEXTRACTYEAR.
      int part = 0;
      while (part < 10 && !CheckTokenSymbol(kExtractPartNames[part])) ++part;
      if (part == 10) ExpectedExpressionError(kExtractParts);
      Node->FTokenOperator = static_cast<TExpOperator>(eoEXTRACTYEAR + part);
      NextToken();
      SkipSeparator(Word.Separator);
      e();
      break;
    }
    case TFunctionSyntax::Round:
      e();
      if (SkipOptionalSeparator(Word.Separator)) p();
      break;
    case TFunctionSyntax::If:
    case TFunctionSyntax::IfNull: {
      // IF allows predicates such as IS NULL in its three operands even when the caller does not;
      // IFNULL keeps the caller's choice.
      const TParseOptions options =
          Word.Syntax == TFunctionSyntax::If ? o.With(pmAllowExtPredicates) : reduced;
      x(options);
      SkipSeparator(Word.Separator);
      x(options);
      SkipSeparator(Word.Separator2);
      x(options);
      break;
    }
    case TFunctionSyntax::NullIf:
      x(reduced);
      if (!SkipToken(',')) ExpectedExpressionError(",");
      x(reduced);
      break;
    case TFunctionSyntax::Coalesce:
      // At least one operand is required, and each comma demands another.
      do {
        x(reduced);
      } while (SkipToken(','));
      break;
    case TFunctionSyntax::Table:
      p();
      break;
    default:
      break;
  }
  ErrorIfNotSkipToken(')');
}

// Builds two parallel lists under Node: argument 0 holds the conditions, argument 1 the results,
// with one result more for ELSE. CASE A WHEN 1 THEN 'x' WHEN 2 THEN 'y' END gives the conditions A
// = 1 and A = 2 and the results 'x', 'y' and NULL.
void TExpressionParser::ParseCase(TExpToken* Node, TParseOptions o) {
  const TParseOptions reduced = Reduced(o);
  // The option and result nodes are made once the token after CASE is read; their literals
  // run from CASE to the end of that token.
  auto makeList = [&](TExpOperator op) {
    TExpToken* list = GetNewExpToken();
    Node->AddArgumentExpToken(list);
    list->FTokenType = etFUNC;
    list->FTokenOperator = op;
    return list;
  };
  // Both lists are made before anything else is parsed, because GetNewExpToken works from the
  // saved token, which parsing moves on.
  TExpToken* options = makeList(eoCASEOPTION);
  TExpToken* results = makeList(eoCASERESULT);

  TExpTree operand;
  if (!CheckTokenSymbol("WHEN")) operand = ParseExpression(reduced);
  // Only checks the word; the loop consumes it. A CASE without any WHEN fails here.
  ErrorIfNotSymbol("WHEN");
  do {
    NextToken();
    TExpTree when = ParseExpression(reduced);
    // With an operand after CASE, each WHEN value is turned into an equality test, so both forms
    // of CASE yield a list of conditions.
    if (operand) {
      auto* equal = new TExpToken;
      options->AddArgumentExpToken(equal);
      equal->FTokenType = etBINARY;
      equal->FTokenOperator = eoEQ;
      equal->FTokenLiteral = "=";
      equal->FDataType = TYPE_BOOL;
      equal->FLine = when->FLine;
      equal->FColumn = when->FColumn;
      equal->FSourceObject = FObjectContext;
      // Each comparison needs its own copy of the operand, since one subtree cannot hang under
      // several parents.
      equal->FLeftExpToken = CopyExpressionTokens(operand.get());
      equal->FRightExpToken = when.release();
    } else {
      options->AddArgumentExpToken(when.release());
    }
    ErrorIfNotSymbol("THEN");
    NextToken();
    results->AddArgumentExpToken(ParseExpression(reduced).release());
  } while (CheckTokenSymbol("WHEN"));

  if (CheckTokenSymbol("ELSE")) {
    NextToken();
    results->AddArgumentExpToken(ParseExpression(reduced).release());
  } else {
    // A missing ELSE is stored as a NULL constant, which keeps the results exactly one longer than
    // the conditions.
    auto* null = new TExpToken;
    results->AddArgumentExpToken(null);
    null->FTokenType = etCONST;
    null->FTokenLiteral = "NULL";
    null->FIsNull = true;
    null->FLine = Node->FLine;
    null->FColumn = Node->FColumn;
    null->FSourceObject = FObjectContext;
  }
  ErrorIfNotSymbol("END");
  NextToken();
}

// Type, subtype and size come from the definition alone, whatever the arguments are. The
// parentheses are required even for a function without parameters.
TExpTree TExpressionParser::ParseCustomFunction(const TFunctionDefinition& Definition,
                                                TParseOptions o) {
  TExpTree node = NewTokenAtCurrent();
  node->FTokenType = etFUNC;
  node->FTokenOperator = eoCUSTOMFUNC;
  node->FDataType = Definition.ResultType;
  node->FSubType = Definition.ResultSubType;
  node->SetDataSize(GetDefaultDataSize(Definition.ResultType, Definition.ResultSubType));
  NextToken();
  ErrorIfNotSkipToken('(');
  // The text must supply exactly this many arguments: too few fail on the missing comma, too many
  // on the closing parenthesis.
  const int32_t count = std::min<int32_t>(Definition.ParamCount, MAX_NUM_FUNCPARAMS);
  for (int32_t i = 0; i < count; ++i) {
    if (i > 0) ErrorIfNotSkipToken(',');
    node->AddArgumentExpToken(ParseExpression(Reduced(o)).release());
  }
  ErrorIfNotSkipToken(')');
  return node;
}

// Stores the type in FieldToken and its parameters in slots 1 and 2, leaving slot 0 for the
// operand of CAST. When it returns false, neither the token nor FieldToken has changed.
bool TExpressionParser::ParseDataTypeExpression(TExpToken* FieldToken, TParseOptions o,
                                                bool IgnoreMissing) {
  const TSQLTypeName* type = nullptr;
  for (const TSQLTypeName& name : kSQLTypeNames) {
    if (CheckTokenSymbol(name.Keyword)) {
      type = &name;
      break;
    }
  }
  if (!type) {
    if (IgnoreMissing) return false;
    ExpectedExpressionError("SQL data type");
  }
  FieldToken->FDataType = type->DataType;
  FieldToken->FSubType = type->SubType;
  NextToken();
  const TParseOptions reduced = Reduced(o);
  switch (type->Parameters) {
    case TTypeParameters::None:
      break;
    case TTypeParameters::Identity:
      if (CheckTokenSymbol("IDENTITY")) {
        // INTEGER IDENTITY ends up with the same type and subtype as AUTOINC.
        FieldToken->FSubType = SUBTYPE_AUTOINC;
        NextToken();
      }
      break;
    case TTypeParameters::Precision:
      // Precision and scale come together or not at all, so DECIMAL and DECIMAL(10, 2) parse but
      // DECIMAL(10) fails at the missing comma.
      if (SkipToken('(')) {
        ParseTypeParameter(FieldToken, 1, reduced);
        ErrorIfNotSkipToken(',');
        ParseTypeParameter(FieldToken, 2, reduced);
        ErrorIfNotSkipToken(')');
      }
      break;
    case TTypeParameters::Length:
      // The length is mandatory for these types.
      ErrorIfNotSkipToken('(');
      ParseTypeParameter(FieldToken, 1, reduced);
      ErrorIfNotSkipToken(')');
      break;
  }
  return true;
}

// The new parameter is parsed before the old argument is freed, so a parse error leaves FieldToken
// with its former argument.
void TExpressionParser::ParseTypeParameter(TExpToken* FieldToken, int32_t Index, TParseOptions o) {
  TExpTree parameter = ParsePrimary(o);
  TExpToken* previous = FieldToken->GetArgumentExpToken(Index);
  FreeExpressionTokens(previous);
  FieldToken->SetArgumentExpToken(Index, parameter.release());
}

}  // namespace norvik

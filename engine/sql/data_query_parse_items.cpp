// The items of a statement (select columns, target columns, values, GROUP BY and ORDER BY
// items) and its conditions, each parsed with the options of its place.
#include <algorithm>
#include <cstring>

#include "engine/expr/exp_evaluator.h"
#include "engine/expr/exp_tree_edit.h"
#include "engine/expr/exp_verifier.h"
#include "engine/library/native_types.h"
#include "engine/sql/data_query.h"
#include "engine/sql/query_statement.h"

namespace norvik {
namespace {

// Parameters and sub-selects are not in this set, so a select column is parsed without them, while
// ParseJoinExpression and ParseWhereExpression add pmAllowParameters.
constexpr TParseOptions kSelectColumnOptions = {pmAllowAggregates, pmAllowAllFields,
                                                pmAllowExtPredicates, pmAllowTableQualifier};
constexpr TParseOptions kPrimaryOptions = {pmAllowTableQualifier};

// The value of an integer constant of the parser's integer types.
int64_t IntegerConstant(const TExpToken& Token) {
  // The token must already have passed CheckIntegerTypes: a type not named here falls to the
  // default and is read as eight bytes.
  switch (Token.FDataType) {
    case TYPE_INT16:
      return LoadNative<int16_t>(Token.GetValue());
    case TYPE_UINT16:
      return LoadNative<uint16_t>(Token.GetValue());
    case TYPE_INT32:
      return LoadNative<int32_t>(Token.GetValue());
    default:
      return LoadNative<int64_t>(Token.GetValue());
  }
}

}  // namespace

// Parses the expression, then an optional result name, and finally sorts the column by the root of
// its tree. The result name has to be consumed before the item text is taken.
void TDataQuery::ParseSelectColumnExpression(TResultField& ResultField) {
  TExpressionParser& parser = Parser();
  const size_t start = parser.GetTokenOffset();
  TExpTree tree = parser.ParseExpression(kSelectColumnOptions);
  bool named = false;
  if (parser.CheckTokenSymbol("AS")) {
    parser.NextToken();
    named = true;
  } else {
    // A name may follow without AS. In "Price Cost FROM" the symbol Cost becomes the result name,
    // while INTO and FROM are left alone because they start the next clause.
    named = parser.TokenIsSymbol() && !parser.CheckTokenSymbol("INTO") &&
            !parser.CheckTokenSymbol("FROM");
  }
  if (named) {
    TExpTree name = parser.ParsePrimary(kPrimaryOptions);
    Verifier().CheckFieldTokenType(name.get());
    ResultField.FResultName = name->FFieldName;
    ResultField.FAutoResultName = false;
    ResultField.FResultExpressionTokens = std::move(name);
  }
  const std::string literal = ItemText(start);
  // Taken before the move, which hands over ownership of the tree; the nodes stay where they are,
  // so the pointer remains usable below.
  TExpToken* top = tree.get();
  ResultField.FExpressionTokens = std::move(tree);
  // The order of the tests matters. Qty is a plain column, SUM(Qty) has the aggregate at its root,
  // SUM(Qty) * 2 has it deeper down, and Qty * 2 has none. An aggregate at the root must be caught
  // before ContainsAggregates is asked.
  if (top->FTokenType == etFIELD) {
    ResultField.FExpressionLiteral = literal;
    ResultField.FAliasName = top->FSourceAlias;
    ResultField.SetFieldName(top->FFieldName);
  } else if (IsAggregateToken(top)) {
    SetupAggregateResultField(ResultField, literal);
  } else if (ContainsAggregates(top)) {
    CreateAggregateResultFields(top);
    ResultField.FIsExpression = true;
    ResultField.FIsAggregateExpression = true;
    ResultField.FExpressionLiteral = literal;
    FHasExpressions = true;
    FHasAggregateCalcs = true;
  } else {
    ResultField.FIsExpression = true;
    ResultField.FExpressionLiteral = literal;
    FHasExpressions = true;
  }
}

void TDataQuery::ParseUpdateColumnExpression(TUpdateField& UpdateField) {
  TExpressionParser& parser = Parser();
  const size_t start = parser.GetTokenOffset();
  TExpTree column = parser.ParsePrimary(kPrimaryOptions);
  Verifier().CheckFieldTokenType(column.get());
  UpdateField.FExpressionLiteral = ItemText(start);
  UpdateField.FAliasName = column->FSourceAlias;
  UpdateField.FFieldName = column->FFieldName;
  // Moved last, because the lines above still read the alias and field name through column.
  UpdateField.FExpressionTokens = std::move(column);
}

// The caller chooses the options, unlike the other item parsers here, and the tree is stored
// without a type check.
void TDataQuery::ParseUpdateValueExpression(TUpdateValue& UpdateValue, TParseOptions ParseOptions) {
  TExpressionParser& parser = Parser();
  const size_t start = parser.GetTokenOffset();
  UpdateValue.FExpressionTokens = parser.ParseExpression(ParseOptions);
  UpdateValue.FExpressionLiteral = ItemText(start);
}

// A GROUP BY or ORDER BY item: a column, or the 1-based position of a select-list column.
void TDataQuery::ParseGroupByFieldExpression(TGroupByField& GroupByField) {
  TExpressionParser& parser = Parser();
  const size_t start = parser.GetTokenOffset();
  TExpTree item = parser.ParsePrimary(kPrimaryOptions);
  GroupByField.FExpressionLiteral = ItemText(start);
  TExpressionVerifier& verifier = Verifier();
  // Leaves two cases, a column or a constant, which is why the else branch can treat the item as a
  // constant once its integer type is confirmed.
  verifier.CheckFieldConstantTokenType(item.get());
  if (item->FTokenType == etFIELD) {
    GroupByField.FAliasName = item->FSourceAlias;
    GroupByField.FFieldName = item->FFieldName;
  } else {
    verifier.CheckIntegerTypes(item.get(), false);
    const int64_t position = IntegerConstant(*item);
    // Tested on the 64-bit value before the cast: 65537 would otherwise turn into column 1. The
    // upper limit is that of the 16-bit field, not the number of select columns, which is not
    // compared here.
    if (position < 1 || position > UINT16_MAX)
      verifier.ExpectedExpressionError(item.get(), "column number");
    GroupByField.FFieldNum = static_cast<uint16_t>(position);
  }
  GroupByField.FExpressionTokens = std::move(item);
}

void TDataQuery::ParseOrderByFieldExpression(TOrderByField& OrderByField) {
  TExpressionParser& parser = Parser();
  const size_t start = parser.GetTokenOffset();
  // Fills the column or position part and a literal without the direction; the literal is taken
  // again below, after ASC or DESC has been consumed.
  ParseGroupByFieldExpression(OrderByField);
  if (parser.CheckTokenSymbol("ASC") || parser.CheckTokenSymbol("ASCENDING")) {
    parser.NextToken();
  } else if (parser.CheckTokenSymbol("DESC") || parser.CheckTokenSymbol("DESCENDING")) {
    // Set for DESC alone, so ASC and a missing direction both keep the value the field already
    // had.
    OrderByField.FDescending = true;
    parser.NextToken();
  }
  OrderByField.FExpressionLiteral = ItemText(start);
}

TExpTree TDataQuery::ParseJoinExpression() {
  return Parser().ParseExpression({pmAllowExtPredicates, pmAllowParameters, pmAllowTableQualifier});
}

TExpTree TDataQuery::ParseWhereExpression(bool AllowSubSelects) {
  TParseOptions options = {pmAllowExtPredicates, pmAllowParameters, pmAllowTableQualifier};
  // With returns the widened set, so its result has to be assigned back.
  if (AllowSubSelects) options = options.With(pmAllowSubSelects);
  return Parser().ParseExpression(options);
}

std::string TDataQuery::EvaluateConstantText(const TExpToken& Expression) {
  TExpressionVerifier& verifier = Verifier();
  // Verification and evaluation work on a copy, which leaves the caller's tokens as they were and
  // holds the result until its text is copied out.
  TExpTree copy(CopyExpressionTokens(&Expression));
  if (TExpToken* column = GetFieldToken(copy.get())) verifier.CheckConstantTokenType(column);
  verifier.VerifyExpression(copy.get(), false, false);
  verifier.CheckTypes(copy.get(), {TYPE_ZSTRING}, false, {SUBTYPE_UNKNOWN});
  EvaluateExpressionToken(copy.get(), nullptr, nullptr, nullptr, 0, Parser().FCustomFunctions);
  // NULL and an empty string both come back as empty text, so a caller cannot tell them apart.
  if (copy->FIsNull) return {};
  // A negative size is raised to 0 before it becomes unsigned, and the buffer size caps it: a data
  // size of 20 with a buffer of 11 reads at most 11 bytes. strnlen then stops at an earlier
  // terminator.
  const size_t held =
      std::min<size_t>(std::max(copy->GetDataSize(), 0), copy->GetValueBufferSize());
  const auto* text = reinterpret_cast<const char*>(copy->GetValue());
  return std::string(text, text ? strnlen(text, held) : 0);
}

// Aggregates are allowed here, unlike in WHERE and join conditions, while parameters are not.
TExpTree TDataQuery::ParseHavingExpression() {
  return Parser().ParseExpression({pmAllowAggregates, pmAllowExtPredicates, pmAllowTableQualifier});
}

}  // namespace norvik

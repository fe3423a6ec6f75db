// Making a HAVING clause testable against grouped rows: every aggregate call in it, wherever
// an expression may stand (comparisons, arithmetic, BETWEEN, IN lists, function arguments),
// becomes a reference to the result column that computes the same call, so the condition is
// evaluated on a group's result row.
#include "engine/cursor/data_cursor.h"
#include "engine/expr/exp_evaluator.h"
#include "engine/expr/exp_tree_edit.h"
#include "engine/expr/exp_verifier.h"
#include "engine/library/ascii_text.h"
#include "engine/library/native_types.h"
#include "engine/library/os_files.h"
#include "engine/sql/data_query.h"

namespace norvik {

namespace {

// A column anywhere inside an aggregate's argument (SUM(i * 2 + 1) as well as SUM(i)) is a
// source column: the call must be typed as the result column's copy was to be found equal.
bool IsUnderAggregate(const TExpToken* Token) {
  for (const TExpToken* upper = Token->FUpperExpToken; upper; upper = upper->FUpperExpToken)
    if (IsAggregateToken(upper)) return true;
  return false;
}

}  // namespace

TResultField* TDataQuery::FindResultAggregateFieldForExpression(const TExpToken* Token) const {
  for (const auto* list : {&FResultFields, &FHiddenResultFields})
    for (const std::unique_ptr<TResultField>& column : *list)
      if (CompareExpressionTokens(column->FExpressionTokens.get(), Token)) return column.get();
  return nullptr;
}

TResultField* TDataQuery::FindResultField(bool AllowCalculated, const std::string& FieldName,
                                          uint16_t& ResultNumber, const std::string& Alias) const {
  for (const std::unique_ptr<TResultField>& column : FResultFields) {
    const bool calculated = column->FCalculationType != rcNone;
    const bool nameMatches =
        (!calculated || AllowCalculated) && AsciiEqualsIgnoreCase(column->FFieldName, FieldName);
    const bool found = Alias.empty()
                           ? nameMatches || AsciiEqualsIgnoreCase(column->FResultName, FieldName)
                           : nameMatches && OSCompareFileNames(column->FAliasName, Alias) == 0;
    if (found) {
      ResultNumber = column->FResultNum;
      return column.get();
    }
  }
  return nullptr;
}

void TDataQuery::VerifyHavingExpression(bool ResultFields) {
  TExpressionVerifier& verifier = Verifier();
  verifier.SetFieldCallback(
      this, ResultFields ? VerifyHavingExpressionResultFieldData : VerifyHavingExpressionFieldData);
  verifier.VerifyExpression(FHavingExpressionTokens.get(), true, true);
  verifier.CheckTypes(FHavingExpressionTokens.get(), {TYPE_BOOL}, false, {SUBTYPE_UNKNOWN});
}

bool TDataQuery::VerifyHavingExpressionFieldData(TExpContext* ClientData, TExpToken* Token) {
  // Only the columns inside aggregates are source columns; the others name result columns and
  // are resolved once the aggregates have been replaced.
  if (!IsUnderAggregate(Token)) return true;
  return VerifyWhereExpressionFieldData(ClientData, Token);
}

bool TDataQuery::VerifyHavingExpressionResultFieldData(TExpContext* ClientData, TExpToken* Token) {
  auto* query = dynamic_cast<TDataQuery*>(ClientData);
  uint16_t number = 0;
  const TResultField* column =
      query ? query->FindResultField(true, Token->FFieldName, number, Token->FSourceAlias)
            : nullptr;
  if (!column) return false;
  Token->FFieldNumber = number;
  Token->FSourceAlias = column->FAliasName;
  Token->FDataType = column->FResultDataType;
  Token->FSubType = column->FResultSubType;
  Token->SetDataSize(column->FResultDataSize);
  Token->FDataDecimals = column->FResultDataDecimals;
  return true;
}

bool TDataQuery::EvaluateResultFieldData(TExpContext* ClientData, const uint8_t* RecordBuffer,
                                         TExpToken* Token) {
  auto* query = dynamic_cast<TDataQuery*>(ClientData);
  if (!query || !query->FResultTable || !RecordBuffer ||
      !query->FResultTable->EvaluateFilterFieldData(RecordBuffer, *Token))
    Token->FIsNull = true;
  return true;
}

bool TDataQuery::EvaluateHavingExpression(const uint8_t* RecordBuffer) {
  TExpToken* having = FHavingExpressionTokens.get();
  EvaluateExpressionToken(having, RecordBuffer, this, EvaluateResultFieldData, FLocaleID,
                          CustomFunctions());
  return TokenIsTrue(*having);
}

void TDataQuery::ReduceHavingExpression() {
  ReduceNextHavingExpressionToken(FHavingExpressionTokens.get(), nullptr);
}

void TDataQuery::ReduceNextHavingExpressionToken(TExpToken* Token, TExpToken* Upper) {
  if (!Token) return;
  Token->FUpperExpToken = Upper;
  if (IsAggregateToken(Token)) return ReplaceAggregate(Token);
  ReduceNextHavingExpressionToken(Token->FLeftExpToken, Token);
  ReduceNextHavingExpressionToken(Token->FRightExpToken, Token);
  for (TExpToken* argument : Token->FArgumentExpTokens)
    ReduceNextHavingExpressionToken(argument, Token);
}

void TDataQuery::ReplaceAggregate(TExpToken* Token) {
  const TResultField* column = FindResultAggregateFieldForExpression(Token);
  if (!column)
    Verifier().GeneralError(Token, "Expression in HAVING clause not found in source columns");
  for (TExpToken*& argument : Token->FArgumentExpTokens) FreeExpressionTokens(argument);
  Token->FArgumentExpTokens.clear();
  Token->FTokenType = etFIELD;
  Token->FTokenOperator = eoFIELD;
  Token->FFieldName = column->FResultName;
  Token->FFieldNumber = column->FResultNum;
  Token->FSourceAlias.clear();
  Token->FDataType = column->FResultDataType;
  Token->FSubType = column->FResultSubType;
  Token->SetDataSize(column->FResultDataSize);
  Token->FDataDecimals = column->FResultDataDecimals;
}

}  // namespace norvik

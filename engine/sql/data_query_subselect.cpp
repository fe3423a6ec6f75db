// The services a sub-select gives the expression evaluator: an IN (SELECT c ...) test filters
// the sub-select's result on c = the tested value, building that filter for the first tested
// row and evaluating its constant again for every later one, and answers with the number of
// result rows that match. A column of an integer type is answered from the values of the
// result counted once per execution (sub_select_values.h) instead; a tested value that does
// not compare with the column by its integer (a conversion that did not keep it) still takes
// the filter. An execution that writes a plan keeps the filter, whose lines the plan reports.
#include "engine/cursor/data_cursor.h"
#include "engine/library/exp_filter_prep.h"
#include "engine/library/exp_tree_edit.h"
#include "engine/library/exp_verifier.h"
#include "engine/library/native_types.h"
#include "engine/library/os_files.h"
#include "engine/sql/data_query.h"
#include "engine/sql/lookup_key.h"
#include "engine/sql/sub_select_values.h"

namespace norvik {

TDataCursor* TDataQuery::GetSubSelectResultCursor() const {
  if (FInPlaceResult && !FSourceTables.empty()) return GetMasterSourceTable()->FDataCursor;
  return FResultTable;
}

TExpTree TDataQuery::BuildNextSubSelectFilter(TExpToken* SubSelectToken) {
  TExpToken* value = SubSelectToken->GetArgumentExpToken(0);
  TExpToken* column = SubSelectToken->GetArgumentExpToken(1);
  TExpTree equal(new TExpToken());
  equal->FTokenType = etBINARY;
  SetComparisonOperator(equal.get(), eoEQ);
  equal->FDataType = TYPE_BOOL;
  equal->FLine = SubSelectToken->FLine;
  equal->FColumn = SubSelectToken->FColumn;
  TExpToken* left = CopyExpressionTokens(column);
  TExpToken* right = EvaluateConstant(column, value, nullptr, this, EvaluateExpressionFieldData,
                                      FLocaleID, CustomFunctions())
                         .release();
  right->FParamExpToken = value;
  left->FUpperExpToken = equal.get();
  right->FUpperExpToken = equal.get();
  equal->FLeftExpToken = left;
  equal->FRightExpToken = right;
  if (TExpressionVerifier::IsCaseInsensitiveToken(column) &&
      TExpressionVerifier::IsCaseInsensitiveToken(value) &&
      column->FTokenOperator == value->FTokenOperator)
    equal->FCaseInsensitive = true;
  return equal;
}

int64_t TDataQuery::CountSubSelectValues(TExpToken* SubSelectToken, TDataCursor& Result) {
  TExpToken* value = SubSelectToken->GetArgumentExpToken(0);
  TExpToken* column = SubSelectToken->GetArgumentExpToken(1);
  if (!FSubSelectValuesTried) {
    FSubSelectValuesTried = true;
    if (!GetGeneratePlan() && !FSubSelectFilterHandle)
      FSubSelectValues = TSubSelectValues::Build(Result, *column);
  }
  if (!FSubSelectValues) return -1;
  int64_t key = 0;
  if (value->FIsNull) return FSubSelectValues->Count(true, 0);
  if (ReadLookupKey(*value, column->FDataType, key)) return FSubSelectValues->Count(false, key);
  // The filter would compare the value converted to the column's type.
  const TExpTree converted = EvaluateConstant(
      column, value, nullptr, this, EvaluateExpressionFieldData, FLocaleID, CustomFunctions());
  if (converted->FIsNull) return FSubSelectValues->Count(true, 0);
  if (ReadLookupKey(*converted, column->FDataType, key)) return FSubSelectValues->Count(false, key);
  return -1;
}

void TDataQuery::ResetSubSelectValues() {
  FSubSelectFilterHandle = nullptr;
  FSubSelectValues.reset();
  FSubSelectValuesTried = false;
}

int64_t TDataQuery::CountSubSelectMatches(TExpToken* SubSelectToken) {
  TDataCursor* result = GetSubSelectResultCursor();
  if (!result || SubSelectToken->GetArgumentCount() < 2) return -1;
  if (const int64_t count = CountSubSelectValues(SubSelectToken, *result); count >= 0) return count;
  if (!FSubSelectFilterHandle) {
    TExpTree tree = BuildNextSubSelectFilter(SubSelectToken);
    FSubSelectFilterHandle =
        result->AddFilter(nullptr, "", tree.release(), true, nullptr, false, true, false, false);
    result->ActivateFilter(FSubSelectFilterHandle);
    PlanSubQueryFilter(SubSelectToken, *FSubSelectFilterHandle);
  } else {
    result->ResetFilter(FSubSelectFilterHandle, nullptr, this, EvaluateExpressionFieldData,
                        FLocaleID);
  }
  return result->GetRecordCount();
}

void TDataQuery::SetCursorChangeDetection(bool Value) {
  if (FSourceTables.empty()) return;
  const TSourceTable& master = FTargetTable ? *FTargetTable : *GetMasterSourceTable();
  for (const std::unique_ptr<TSourceTable>& table : FSourceTables) {
    if (!table->FDataCursor || OSCompareFileNames(table->FDirectoryName, master.FDirectoryName) ||
        OSCompareFileNames(table->FTableName, master.FTableName))
      continue;
    table->FDataCursor->FNoCursorChangeDetection = Value;
  }
}

}  // namespace norvik

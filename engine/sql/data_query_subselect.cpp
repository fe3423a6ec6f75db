// The services a sub-select gives the expression evaluator: an IN (SELECT c ...) test filters
// the sub-select's result on c = the tested value, building that filter for the first tested
// row and evaluating its constant again for every later one, and answers with the number of
// result rows that match. A column of an integer type is answered from the values of the
// result counted once per execution (sub_select_values.h) instead; a tested value that does
// not compare with the column by its integer (a conversion that did not keep it) still takes
// the filter. An execution that writes a plan keeps the filter, whose lines the plan reports.
#include <cstring>

#include "engine/cursor/data_cursor.h"
#include "engine/expr/exp_filter_prep.h"
#include "engine/expr/exp_shape.h"
#include "engine/expr/exp_tree_edit.h"
#include "engine/expr/exp_verifier.h"
#include "engine/library/native_types.h"
#include "engine/library/os_files.h"
#include "engine/sql/data_query.h"
#include "engine/sql/lookup_key.h"
#include "engine/sql/source_table.h"
#include "engine/sql/sub_select_values.h"
#include "engine/storage/record_layout.h"

namespace norvik {

namespace {

// The integer of a stored value of a lookup key type, as ReadLookupKey reads it from a token.
int64_t StoredKey(uint8_t Type, const uint8_t* Bytes) {
  switch (Type) {
    case TYPE_INT16:
      return LoadNative<int16_t>(Bytes);
    case TYPE_UINT16:
      return LoadNative<uint16_t>(Bytes);
    case TYPE_INT64:
      return LoadNative<int64_t>(Bytes);
    default:
      return LoadNative<int32_t>(Bytes);
  }
}

}  // namespace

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

const TSubSelectValues* TDataQuery::CountedSubSelectValues(TExpToken* SubSelectToken) {
  TDataCursor* result = GetSubSelectResultCursor();
  if (!result || SubSelectToken->GetArgumentCount() < 2) return nullptr;
  if (!FSubSelectValuesTried) {
    FSubSelectValuesTried = true;
    if (!GetGeneratePlan() && !FSubSelectFilterHandle)
      FSubSelectValues = TSubSelectValues::Build(*result, *SubSelectToken->GetArgumentExpToken(1));
  }
  return FSubSelectValues.get();
}

int64_t TDataQuery::CountSubSelectValues(TExpToken* SubSelectToken) {
  TExpToken* value = SubSelectToken->GetArgumentExpToken(0);
  TExpToken* column = SubSelectToken->GetArgumentExpToken(1);
  if (!CountedSubSelectValues(SubSelectToken)) return -1;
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
  FScanInTree = nullptr;
  FScanInQuery = nullptr;
}

int64_t TDataQuery::CountSubSelectMatches(TExpToken* SubSelectToken) {
  TDataCursor* result = GetSubSelectResultCursor();
  if (!result || SubSelectToken->GetArgumentCount() < 2) return -1;
  if (const int64_t count = CountSubSelectValues(SubSelectToken); count >= 0) return count;
  if (!FSubSelectFilterHandle) {
    TExpTree tree = BuildNextSubSelectFilter(SubSelectToken);
    FSubSelectFilterHandle = result->AddFilter(nullptr, "", tree.release(), nullptr,
                                               {.FreeTokens = true, .CalculateCosts = true});
    result->ActivateFilter(FSubSelectFilterHandle);
    PlanSubQueryFilter(SubSelectToken, *FSubSelectFilterHandle);
  } else {
    result->ResetFilter(FSubSelectFilterHandle, nullptr, this, EvaluateExpressionFieldData,
                        FLocaleID);
  }
  return result->GetRecordCount();
}

bool TDataQuery::ReadScanInShape() {
  const TExpToken* tree = FScanExpressionTokens.get();
  if (tree != FScanInTree) {
    FScanInTree = tree;
    FScanInQuery = nullptr;
    TSourceTable& master = *GetMasterSourceTable();
    if (!tree || tree->FTokenType != etEXTBINARY || tree->FTokenOperator != eoSUBIN ||
        !HasSoundShape(*tree) || tree->GetArgumentCount() < 2)
      return false;
    const TExpToken& value = *tree->GetArgumentExpToken(0);
    const TExpToken& column = *tree->GetArgumentExpToken(1);
    const TFieldDefinition* field =
        value.FTokenType == etFIELD && value.FDataSource == &master && master.FDataCursor
            ? master.FDataCursor->GetPhysicalFieldDefinition(value.FFieldNumber)
            : nullptr;
    if (!field || IsPseudoField(field->FieldNum) || field->DataType != value.FDataType ||
        field->DataType != column.FDataType || !IsLookupKeyType(field->DataType) ||
        field->DataSize > static_cast<int32_t>(sizeof(int64_t)) ||
        size_t{field->Offset} + 1 + field->DataSize > master.FCurRecordBuffer.size())
      return false;
    FScanInQuery = dynamic_cast<TDataQuery*>(column.FSourceObject);
    FScanInOffset = field->Offset;
    FScanInSize = static_cast<uint16_t>(field->DataSize);
    FScanInType = field->DataType;
  }
  return FScanInQuery != nullptr;
}

int TDataQuery::ProbeScanIn() {
  if (!ReadScanInShape() || !FScanInQuery->FSubSelectValues) return -1;
  // The field's has-value byte and value, as GetPhysicalField reads them, without its lookup.
  const uint8_t* stored = GetMasterSourceTable()->FCurRecordBuffer.data() + FScanInOffset;
  const TSubSelectValues& values = *FScanInQuery->FSubSelectValues;
  if (stored[0] != 1) return values.Count(true, 0) > 0 ? 1 : 0;
  uint8_t bytes[sizeof(int64_t)] = {};
  std::memcpy(bytes, stored + 1, FScanInSize);
  return values.Count(false, StoredKey(FScanInType, bytes)) > 0 ? 1 : 0;
}

void TDataQuery::SetCursorChangeDetection(bool Value) {
  if (FSourceTables.empty()) return;
  const TSourceTable& master = FTargetTable ? *FTargetTable : *GetMasterSourceTable();
  for (const std::unique_ptr<TSourceTable>& table : FSourceTables) {
    if (!table->FDataCursor || OSCompareFileNames(table->FDirectoryName, master.FDirectoryName) ||
        OSCompareFileNames(table->FTableName, master.FTableName))
      continue;
    table->FDataCursor->SetNoCursorChangeDetection(Value);
  }
}

}  // namespace norvik

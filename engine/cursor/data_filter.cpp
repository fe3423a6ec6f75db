#include "engine/cursor/data_filter.h"

#include <exception>

#include "engine/cursor/data_cursor.h"
#include "engine/cursor/filter_predicate.h"
#include "engine/cursor/index_slot_scope.h"
#include "engine/expr/exp_filter_prep.h"
#include "engine/expr/exp_tree.h"
#include "engine/expr/exp_tree_edit.h"
#include "engine/expr/exp_value.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/engine_instance.h"
#include "engine/storage/table_limits.h"

namespace norvik {

namespace {

// Every constant under Token that remembers its source expression takes that expression's
// value now.
void ResetConstants(TExpToken* token, const TExpEvaluation& evaluation) {
  if (!token) return;
  switch (token->FTokenType) {
    case etUNARY:
      ResetConstants(token->FLeftExpToken, evaluation);
      return;
    case etBINARY:
    case etCOMPARE:
      ResetConstants(token->FLeftExpToken, evaluation);
      ResetConstants(token->FRightExpToken, evaluation);
      return;
    case etEXTBINARY:
    case etFUNC:
      for (TExpToken* argument : token->FArgumentExpTokens) ResetConstants(argument, evaluation);
      return;
    case etCONST:
      if (token->FParamExpToken) {
        TExpTree value = EvaluateConstant(token, token->FParamExpToken, evaluation.RecordBuffer,
                                          evaluation.ClientData, evaluation.FieldCallback,
                                          evaluation.LocaleID, evaluation.CustomFunctions);
        token->CopyValue(*value);
      }
      return;
    default:
      return;
  }
}

}  // namespace

TFilter::TFilter(TDataCursor* owner, std::string expression, TExpToken* nextToken, bool freeTokens,
                 bool useExisting, bool calculateCosts, TClientObject* clientFilterData,
                 TFilterCallback callbackFilterFunction)
    : FDataCursor(owner), FUseExistingBitmaps(useExisting) {
  if (!nextToken) {
    FIsCallbackFilter = true;
    FClientData = clientFilterData;
    FCallbackFunction = std::move(callbackFilterFunction);
    return;
  }
  FFreeFilterTokens = freeTokens;
  FFilterExpr = std::move(expression);
  FFilterTokens = nextToken;
  FRecordOnly = !ContainsOutsideValues(FFilterTokens);
  // A closed cursor has no indexes to rate against: the nodes stay olNone. A remote cursor's
  // rating is the server's, which the reply to the add brings.
  if (!owner->FIsOpen || owner->GetIsRemote()) return;
  // Bounds of one field apart in an AND chain are brought together first: they are one run of
  // an index (rated again, as the rated nodes moved).
  const bool grouped = GroupRangeBounds(*owner, FFilterTokens);
  FOptimizeLevel = owner->GetExpressionOptimizeLevel(FFilterTokens, calculateCosts);
  FRewritten = owner->RewriteExpression(FFilterTokens, calculateCosts) || grouped;
  if (FRewritten) FOptimizeLevel = owner->GetExpressionOptimizeLevel(FFilterTokens, calculateCosts);
}

TFilter::~TFilter() {
  if (FFreeFilterTokens) FreeExpressionTokens(FFilterTokens);
}

void TFilter::Update(const TDataBitmap& candidates) {
  FDecided = false;
  FFilterBitmap.Assign(candidates);
  if (FIsCallbackFilter) {
    FOptimizeLevel = olNone;
    FDataCursor->NavigateNonIndexedRecords(FFilterBitmap, nullptr, FClientData, &FCallbackFunction);
    return;
  }
  const uint64_t generation = FDataCursor->FDataTable->GetChangeGeneration();
  try {
    EvaluateFilter(FFilterBitmap, FFilterTokens);
  } catch (...) {
    // Some candidates were not evaluated: none of them may count as selected.
    FFilterBitmap.ClearBits();
    throw;
  }
  // A change met while the records were read (another writer's, which drops the caches)
  // leaves bits decided on older records.
  FDecided = FRecordOnly && FDataCursor->FDataTable->GetChangeGeneration() == generation;
  FDecidedGeneration = generation;
}

bool TFilter::VerifyRecord(int32_t recordNumber, const uint8_t* recordBuffer) {
  FFilterBitmap.SetBitCount(FDataCursor->GetPhysicalRecordsUsed());
  FFilterBitmap.SetBit(recordNumber);
  return FDataCursor->EvaluateFilterForRecord(recordBuffer, recordNumber, FFilterBitmap,
                                              FFilterTokens, FClientData,
                                              FIsCallbackFilter ? &FCallbackFunction : nullptr);
}

void TFilter::DeleteRecord(int32_t recordNumber) {
  FFilterBitmap.ClearBit(recordNumber);
}

void TFilter::ResetFilterExpression(const uint8_t* recordBuffer, TExpContext* clientData,
                                    TExpFieldCallback fieldCallback, int32_t localeID) {
  // New constants: nothing the bitmap holds was decided with them.
  FDecided = false;
  ResetConstants(FFilterTokens,
                 TExpEvaluation{recordBuffer, clientData, fieldCallback, localeID, &DataEngine()});
}

// --- Evaluation ----------------------------------------------------------------------------------

void TFilter::EvaluateFilter(TDataBitmap& bitmap, TExpToken* nextToken) {
  if (!nextToken || bitmap.TotalBitsSet() == 0) return;
  if (!ContainsFields(nextToken)) {
    EvaluateExpressionToken(nextToken, nullptr, nullptr, nullptr, FDataCursor->FLocaleID,
                            &DataEngine());
    if (!TokenTruth(*nextToken)) bitmap.ClearBits();
    return;
  }
  if (nextToken->FOptimizeLevel == olNone) {
    EvaluateRecords(bitmap, nextToken);
    return;
  }
  const bool logical = nextToken->FTokenType == etBINARY || nextToken->FTokenType == etUNARY;
  if (logical && nextToken->FTokenOperator == eoNOT) {
    // The candidates for which the operand is not true.
    TDataBitmap operand;
    operand.Assign(bitmap);
    EvaluateFilter(operand, nextToken->FLeftExpToken);
    bitmap.XorBits(operand);
  } else if (logical && nextToken->FTokenOperator == eoAND) {
    // A lower and an upper bound of one field are one run of its index.
    if (EvaluateIndexed(bitmap, nextToken)) return;
    EvaluateFilter(bitmap, nextToken->FLeftExpToken);
    EvaluateFilter(bitmap, nextToken->FRightExpToken);
  } else if (logical && nextToken->FTokenOperator == eoOR) {
    // The right operand decides only for the candidates that the left one does not take.
    TDataBitmap left;
    left.Assign(bitmap);
    EvaluateFilter(left, nextToken->FLeftExpToken);
    bitmap.XorBits(left);
    EvaluateFilter(bitmap, nextToken->FRightExpToken);
    bitmap.OrBits(left);
  } else if (!EvaluateIndexed(bitmap, nextToken)) {
    EvaluateRecords(bitmap, nextToken);
  }
}

void TFilter::EvaluateRecords(TDataBitmap& bitmap, TExpToken* node) {
  FDataCursor->NavigateNonIndexedRecords(bitmap, node, nullptr, nullptr);
}

bool TFilter::EvaluateIndexed(TDataBitmap& bitmap, TExpToken* node) {
  TDataCursor& cursor = *FDataCursor;
  TIndexedPredicate predicate;
  if (!AnalyseIndexedPredicate(cursor, node, predicate)) return false;
  TIndexSlotScope slot(cursor);
  if (predicate.Kind == TIndexedPredicate::ipTextSearch) {
    cursor.InternalSetIndexPos(TEXT_INDEX_POS);
  } else if (!cursor.ChangeToIndexForFields(predicate.Field->FieldNum,
                                            predicate.IndexCaseInsensitive, false)) {
    return false;
  }
  cursor.BuildIndexedBitmap(predicate, bitmap);
  return true;
}

}  // namespace norvik

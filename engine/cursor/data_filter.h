// TFilter: one filter of a cursor. A filter holds either an expression tree (a boolean
// expression of the filter language over the table's fields, or a tree prepared by the SQL
// processor) or a record callback of the caller, and the bitmap of the records it selects.
// The cursor's record set is the range (in index order) and the bitmaps of its active filters
// combined (data_cursor_filters.cpp); the filter handle that callers keep is the object.
//
// Evaluating a tree (EvaluateFilter) narrows a set of candidate records node by node: parts
// that an index of the cursor answers exactly (rated olPartial or olFull by the optimiser,
// data_cursor_filter_levels.cpp) become walks over index keys, everything else is evaluated
// record by record over the candidates that are left. Whatever path a node takes, the records
// it keeps are exactly those for which record-by-record evaluation of the node is true.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "engine/expr/exp_evaluator.h"
#include "engine/library/data_bitmap.h"
#include "engine/library/query_plan_texts.h"
#include "engine/storage/client_object.h"

namespace norvik {

class TDataCursor;
class TExpToken;

// A record callback: true keeps the record. RecordBuffer is the stored record (RecordSize
// bytes, the cursor's record size) with its physical number in the header.
using TFilterCallback = std::function<bool(TClientObject* clientData, int32_t recordSize,
                                           const uint8_t* recordBuffer, int32_t recordNumber)>;

class TFilter {
 public:
  // An expression filter (NextToken, owned when FreeTokens; Expression is its text, empty for
  // a prepared tree) rated and, AND chains reordered by cost, by the owner's optimiser; or, with
  // a callback and no tree, a callback filter. The filter is inactive.
  TFilter(TDataCursor* owner, std::string expression, TExpToken* nextToken, bool freeTokens,
          bool useExisting, bool calculateCosts, TClientObject* clientFilterData,
          TFilterCallback callbackFilterFunction);
  ~TFilter();
  TFilter(const TFilter&) = delete;
  TFilter& operator=(const TFilter&) = delete;

  void Activate() { FIsActive = true; }
  void Deactivate() { FIsActive = false; }

  // FFilterBitmap := the records of Candidates (live records of the table, sized to its
  // records in use) that the filter selects. A failure is raised and leaves no record selected
  // that did not pass (a callback filter keeps those that passed, a tree none).
  void Update(const TDataBitmap& candidates);
  // The upkeep of one record that was written or found changed: its bit follows whether the
  // filter selects it (VerifyRecord tells). A callback or evaluation that raises leaves the
  // bit clear and passes the error on.
  bool VerifyRecord(int32_t recordNumber, const uint8_t* recordBuffer);
  void UpdateRecord(int32_t recordNumber, const uint8_t* recordBuffer) {
    VerifyRecord(recordNumber, recordBuffer);
  }
  // True when the filter selected the record at its last Update and the table has not changed
  // since (Generation is the table's change generation now): a tree whose value depends on the
  // record alone selects it again, so that reading it needs no second evaluation.
  bool StillSelects(int32_t recordNumber, uint64_t generation) const {
    return FDecided && generation == FDecidedGeneration && FFilterBitmap.BitSet(recordNumber);
  }
  // A deleted record leaves the bitmap.
  void DeleteRecord(int32_t recordNumber);
  // Every constant of the tree that remembers a source expression (FParamExpToken) takes the
  // value of that expression evaluated now, typed like the constant.
  void ResetFilterExpression(const uint8_t* recordBuffer, TExpContext* clientData,
                             TExpFieldCallback fieldCallback, int32_t localeID);
  // Narrows Bitmap (the candidates) to the records for which the tree is true.
  void EvaluateFilter(TDataBitmap& bitmap, TExpToken* nextToken);

  TDataCursor* FDataCursor;
  bool FFreeFilterTokens = false;
  std::string FFilterExpr;
  TExpToken* FFilterTokens = nullptr;
  TClientObject* FClientData = nullptr;
  TFilterCallback FCallbackFunction;
  TDataBitmap FFilterBitmap;
  bool FIsActive = false;
  bool FIsCallbackFilter = false;
  TOptimizeLevel FOptimizeLevel = olNone;
  bool FUseExistingBitmaps = false;
  // The server's handle of the filter (remote cursors).
  int32_t FRemoteID = 0;
  bool FRewritten = false;

 private:
  // The tree's value depends on the record alone (no callback, clock, random value, custom
  // function, sub-select or session state).
  bool FRecordOnly = false;
  // The last Update decided every candidate from the records as they were at table change
  // generation FDecidedGeneration (nothing changed while it ran).
  bool FDecided = false;
  uint64_t FDecidedGeneration = 0;

  // The record-by-record part: the candidates of Bitmap for which Node is true.
  void EvaluateRecords(TDataBitmap& bitmap, TExpToken* node);
  // A node rated olPartial or olFull that an index answers; false when no index of the table
  // answers it now (the caller then evaluates it record by record).
  bool EvaluateIndexed(TDataBitmap& bitmap, TExpToken* node);
};

}  // namespace norvik

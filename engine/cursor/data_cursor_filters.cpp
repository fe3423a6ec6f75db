// The cursor's filters: adding them (parsing, verifying and preparing a filter text), dropping,
// activating and deactivating them, bringing their bitmaps up to date, and keeping the record
// set current when a filter changes.
//
// A filter's bitmap is evaluated over the live records of the table, narrowed first by the
// range (in index order) and, for a UseExisting filter that indexes do not answer whole, by
// the active filters before it in the list; so filters that reuse earlier bitmaps always come
// after those that do not.

#include <algorithm>
#include <exception>

#include "engine/cursor/data_cursor.h"
#include "engine/cursor/filter_key_range.h"
#include "engine/expr/exp_filter_prep.h"
#include "engine/expr/exp_parser.h"
#include "engine/expr/exp_tree_edit.h"
#include "engine/expr/exp_verifier.h"
#include "engine/library/native_types.h"
#include "engine/library/os_info.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/engine_instance.h"

namespace norvik {

namespace {

constexpr char FILTER_CONTEXT[] = "filter expression";

// The evaluator hands back the context pointer it was given; AddFilter passes the cursor itself,
// so the static_cast holds only while that context is a TDataCursor.
bool FilterFieldData(TExpContext* clientData, const uint8_t* recordBuffer, TExpToken* fieldToken) {
  return static_cast<TDataCursor*>(clientData)->EvaluateFilterFieldData(recordBuffer, *fieldToken);
}

// Resolves a field name while VerifyFilter checks the tree, and writes the field's number, type,
// size and decimals into the token. Returning false reports the name as unknown, which is why a
// closed cursor takes callback filters but no filter text that names a field.
bool VerifyFilterFieldData(TExpContext* clientData, TExpToken* fieldToken) {
  auto* cursor = static_cast<TDataCursor*>(clientData);
  // A closed cursor knows no fields.
  if (!cursor->FIsOpen) return false;
  const TFieldDefinition* field = cursor->GetPhysicalFieldDefinitionByName(fieldToken->FFieldName);
  if (!field || field->FieldNum == 0) return false;
  fieldToken->FFieldNumber = field->FieldNum;
  fieldToken->FSourceAlias.clear();
  fieldToken->FDataType = field->DataType;
  fieldToken->FSubType = field->SubType;
  fieldToken->SetDataSize(field->DataSize);
  fieldToken->FDataDecimals = field->DataDecimals;
  return true;
}

// Comparisons with the field on the right are turned round: 5 < P becomes P > 5. AND and OR
// nodes are not descended.
void NormalizeFilter(TExpToken* token) {
  if (!token) return;
  if (token->FTokenType == etUNARY) {
    NormalizeFilter(token->FLeftExpToken);
    return;
  }
  // The range test relies on the comparison operators standing together from eoEQ to eoLE in their
  // enumeration. A comparison with fields on both sides, or on neither, stays as written.
  if (token->FTokenType == etBINARY && token->FTokenOperator >= eoEQ &&
      token->FTokenOperator <= eoLE && !ContainsFields(token->FLeftExpToken) &&
      ContainsFields(token->FRightExpToken)) {
    ReverseBinaryTokenOperator(token);
  }
}

// The tick count around an activation, as seconds; 0 when the count wrapped.
double ElapsedSeconds(uint32_t start, uint32_t end) {
  // Ticks are milliseconds: 1500 to 3750 gives 2.25.
  return end > start ? (end - start) / 1000.0 : 0;
}

}  // namespace

// --- Adding --------------------------------------------------------------------------------------

TFilter* TDataCursor::AddFilter(TClientObject* clientData, std::string_view filterExpr,
                                TExpToken* nextToken, TFilterCallback filterCallBack,
                                const TAddFilterOptions& options) {
  bool freeTokens = options.FreeTokens;
  const bool useExisting = options.UseExisting;
  const bool calculateCosts = options.CalculateCosts;
  const bool caseInsensitive = options.CaseInsensitive;
  const bool noPartialMatch = options.NoPartialMatch;
  // With FreeTokens the caller's tree is owned from here on, before the first check that can
  // raise, so the limit error below still frees it.
  TExpTree ownedTree(freeTokens ? nextToken : nullptr);
  if (FFilters.size() >= MAX_NUM_FILTERS) RaiseCursorError(NORVIK_INTERNALLIMIT);
  std::unique_ptr<TFilter> filter;
  if (!filterExpr.empty() || nextToken) {
    if (!filterExpr.empty()) {
      TExpTree parsed = ParseFilter(filterExpr);
      VerifyFilter(parsed.get());
      NormalizeFilter(parsed.get());
      // Preparation returns a separate tree. The parsed one dies with this block, so nextToken
      // must point into ownedTree, and the filter has to free it whatever FreeTokens said.
      ownedTree = BuildNextFilterExpression(parsed.get(), this, FilterFieldData, FLocaleID,
                                            caseInsensitive, noPartialMatch, &DataEngine());
      nextToken = ownedTree.get();
      freeTokens = true;
    }
    filter = std::make_unique<TFilter>(this, std::string(filterExpr), nextToken, freeTokens,
                                       useExisting, calculateCosts, nullptr, nullptr);
    // Ownership is given up only once the filter exists. For a tree the caller keeps, ownedTree is
    // already empty and this does nothing.
    ownedTree.release();
  } else if (filterCallBack) {
    // Reached only without a text and without a tree: either of those takes precedence, and a
    // callback passed along with them is not used.
    filter = std::make_unique<TFilter>(this, std::string(), nullptr, false, useExisting,
                                       calculateCosts, clientData, std::move(filterCallBack));
  } else {
    TErrorArgs args = Names();
    args.Message = "invalid filter specified";
    RaiseError(NORVIK_INVALIDFILTER, args);
  }
  TFilter* handle = AddFilterHandle(std::move(filter));
  if (GetIsRemote()) Remote().AddFilter(*handle, useExisting, calculateCosts);
  return handle;
}

TExpTree TDataCursor::ParseFilter(std::string_view filterExpr) {
  TExpressionParser& parser = *FFilterExpressionParser;
  // The parser belongs to the cursor and is reused from call to call, so its error details and
  // context are set anew before each text.
  parser.FErrorCode = NORVIK_INVALIDFILTER;
  parser.FErrorDBName = GetProperDataDirectoryName();
  parser.FErrorTableName = FTableName;
  parser.FErrorContext = FILTER_CONTEXT;
  parser.FObjectContext = this;
  parser.SetExpression(filterExpr, 1, 1);
  parser.NextToken();
  TExpTree tree = parser.ParseExpression({pmAllowExtPredicates});
  // ParseExpression stops where the expression ends, so leftovers have to be caught here: "P = 1
  // )" parses as far as the 1 and then raises for the bracket.
  if (!parser.CheckToken(tkEnd)) parser.ExpectedExpressionError("end of text");
  return tree;
}

void TDataCursor::VerifyFilter(TExpToken* tree) {
  TExpressionVerifier& verifier = *FFilterExpressionVerifier;
  verifier.FErrorCode = NORVIK_INVALIDFILTER;
  verifier.FErrorDBName = GetProperDataDirectoryName();
  verifier.FErrorTableName = FTableName;
  verifier.FErrorContext = FILTER_CONTEXT;
  verifier.SetFieldCallback(this, VerifyFilterFieldData);
  verifier.VerifyExpression(tree, true, true);
  // A text can be a valid expression and still be no filter: "P + 1" passes the verifier but
  // yields a number.
  if (tree->FDataType != TYPE_BOOL) {
    TErrorArgs args = Names();
    args.Message = "filter expression must be a boolean expression";
    RaiseError(NORVIK_INVALIDFILTER, args);
  }
}

TFilter* TDataCursor::AddFilterHandle(std::unique_ptr<TFilter> filter) {
  // Taken before the move below empties the pointer. The handle stays valid while the list grows
  // or shifts, because the list moves the owning pointers and not the filters.
  TFilter* handle = filter.get();
  // Filters that reuse the bitmaps of earlier ones come last.
  auto place = FFilters.end();
  // A filter that does not reuse bitmaps goes in front of the first one that does: adding C to A,
  // B(reusing) gives A, C, B. A reusing filter is appended.
  if (!filter->FUseExistingBitmaps) {
    place = std::find_if(FFilters.begin(), FFilters.end(),
                         [](const auto& listed) { return listed->FUseExistingBitmaps; });
  }
  FFilters.insert(place, std::move(filter));
  return handle;
}

// --- Dropping, activating, deactivating ---------------------------------------------------------

std::vector<std::unique_ptr<TFilter>>::iterator TDataCursor::FindFilter(TFilter* filterHandle) {
  // Only addresses are compared, so another cursor's handle raises the error without being read.
  // The result is never the end of the list, and callers dereference it unchecked.
  const auto found = std::find_if(FFilters.begin(), FFilters.end(),
                                  [&](const auto& filter) { return filter.get() == filterHandle; });
  if (found == FFilters.end()) RaiseCursorError(NORVIK_NOSUCHFILTER);
  return found;
}

// A null handle drops all filters; position and remoteID then stay 0.
void TDataCursor::DropFilter(TFilter* filterHandle, bool noRemoteCall) {
  size_t position = 0;
  int32_t remoteID = 0;
  if (filterHandle) {
    const auto found = FindFilter(filterHandle);
    // After the erase this position belongs to the filter that followed, which is where the update
    // of dependent filters has to begin. The remote ID is also read first, since erasing destroys
    // the filter.
    position = static_cast<size_t>(found - FFilters.begin());
    remoteID = (*found)->FRemoteID;
    FFilters.erase(found);
  } else {
    DropAllFilters();
  }
  CheckForActiveFilters();
  if (GetIsRemote()) {
    if (!noRemoteCall) Remote().DropFilter(remoteID);
    return;
  }
  if (!FIsOpen) return;
  TCursorReadScope scope(*this);
  UpdateRange();
  UpdateDependentFilters(position);
  RefreshFilterSet();
}

void TDataCursor::ActivateFilter(TFilter* filterHandle) {
  int32_t remoteID = 0;
  if (filterHandle) {
    TFilter& filter = **FindFilter(filterHandle);
    // The filter is marked active before it is evaluated and stays so if the evaluation raises.
    filter.Activate();
    remoteID = filter.FRemoteID;
  } else {
    ActivateAllFilters();
  }
  CheckForActiveFilters();
  if (GetIsRemote()) return Remote().ActivateFilter(remoteID);
  if (!FIsOpen) return;
  TCursorReadScope scope(*this);
  UpdateRange();
  const uint32_t start = OSGetTickCount();
  try {
    if (filterHandle) {
      UpdateFilter(filterHandle);
    } else {
      UpdateAllFilters();
    }
  } catch (...) {
    // The filters keep the records that passed; the set follows them.
    const std::exception_ptr failure = std::current_exception();
    // A callback that raises at record 4 of ten, having accepted the first three, leaves a set of
    // records 1 to 3. The refresh has its own try so that a second error does not replace the
    // first.
    try {
      RefreshFilterSet();
    } catch (const std::exception&) {
      // The evaluation's own failure is what the caller hears of.
    }
    std::rethrow_exception(failure);
  }
  // Only a completed evaluation is timed; after a failure the previous value stands.
  FFilterExecutionTime = ElapsedSeconds(start, OSGetTickCount());
  RefreshFilterSet();
}

void TDataCursor::DeactivateFilter(TFilter* filterHandle) {
  size_t position = 0;
  int32_t remoteID = 0;
  if (filterHandle) {
    const auto found = FindFilter(filterHandle);
    // The filter keeps its place in the list, so the update below starts at the filter itself and
    // passes over it as inactive.
    position = static_cast<size_t>(found - FFilters.begin());
    (*found)->Deactivate();
    remoteID = (*found)->FRemoteID;
  } else {
    DeactivateAllFilters();
  }
  CheckForActiveFilters();
  if (GetIsRemote()) return Remote().DeactivateFilter(remoteID);
  if (!FIsOpen) return;
  TCursorReadScope scope(*this);
  UpdateRange();
  UpdateDependentFilters(position);
  RefreshFilterSet();
}

// Recomputes the constants that remember an expression, then the bitmap: a filter P = 1 whose
// constant remembers 7 selects P = 7 afterwards. For an inactive filter only the expression
// changes, because UpdateFilter returns at once.
void TDataCursor::ResetFilter(TFilter* filterHandle, const uint8_t* recordBuffer,
                              TExpContext* clientData, TExpFieldCallback fieldCallback,
                              int32_t localeID) {
  TFilter& filter = **FindFilter(filterHandle);
  TCursorReadScope scope(*this);
  filter.ResetFilterExpression(recordBuffer, clientData, fieldCallback, localeID);
  UpdateFilter(&filter);
  RefreshFilterSet();
}

// Runs last in each change of a filter, after the single filters' bitmaps are up to date, since
// the cursor's set is rebuilt from them.
void TDataCursor::RefreshFilterSet() {
  RebuildFilterBitmap();
  RebuildFilterKeys();
  RepositionCurrentRecord();
}

void TDataCursor::ActivateAllFilters() {
  for (const auto& filter : FFilters) filter->Activate();
}

void TDataCursor::DeactivateAllFilters() {
  for (const auto& filter : FFilters) filter->Deactivate();
}

// Destroys the filters, so handles that callers still hold must not be used again.
void TDataCursor::DropAllFilters() {
  FFilters.clear();
  CheckForActiveFilters();
}

bool TDataCursor::HasCallbackFilters() const {
  return std::any_of(FFilters.begin(), FFilters.end(), [](const auto& filter) {
    return filter->FIsActive && filter->FIsCallbackFilter;
  });
}

// --- Bitmaps -------------------------------------------------------------------------------------

void TDataCursor::UpdateFilter(TFilter* filterToUpdate) {
  // An inactive filter's bitmap is left as it is.
  if (!filterToUpdate->FIsActive || GetPhysicalRecordsUsed() <= 0) return;
  TDataBitmap candidates;
  StartingCandidates(candidates);
  UpdateFilterFrom(*filterToUpdate, candidates);
  const auto position = std::find_if(FFilters.begin(), FFilters.end(), [&](const auto& filter) {
    return filter.get() == filterToUpdate;
  });
  // Later filters may have been narrowed by the bitmap that just changed. They get the same
  // candidates, which saves finding the live records or the range twice.
  UpdateDependentFilters(static_cast<size_t>(position - FFilters.begin()) + 1, &candidates);
}

void TDataCursor::UpdateAllFilters() {
  if (!FFiltersInEffect || GetPhysicalRecordsUsed() <= 0) return;
  // Without a filter to update and a range to bring up to date the candidates would go unused
  // (in physical order, finding the live records reads every deleted one).
  const bool anyActive = std::any_of(FFilters.begin(), FFilters.end(),
                                     [](const auto& filter) { return filter->FIsActive; });
  // A range alone is reason enough to go on, because StartingCandidates refreshes FRangeBitmap on
  // the way.
  if (!anyActive && !RangeApplies()) return;
  TDataBitmap candidates;
  StartingCandidates(candidates);
  // List order matters: a reusing filter reads the bitmaps of those before it, which this loop has
  // already renewed.
  for (const auto& filter : FFilters) {
    if (filter->FIsActive) UpdateFilterFrom(*filter, candidates);
  }
}

// Evaluates again the filters from position first on that were narrowed by earlier ones. With P >
// 3 active, a reusing callback for even numbers holds 4, 6 and 8; once P > 3 is gone, records 2
// and 10 can enter only through a new evaluation. Without candidates from the caller they are
// built here.
void TDataCursor::UpdateDependentFilters(size_t first, const TDataBitmap* candidates) {
  TDataBitmap started;
  for (size_t position = first; position < FFilters.size(); ++position) {
    TFilter& filter = *FFilters[position];
    // A filter that started from the bitmaps of earlier ones holds no bits outside them.
    if (!filter.FIsActive || !filter.FUseExistingBitmaps || filter.FOptimizeLevel == olFull) {
      continue;
    }
    if (GetPhysicalRecordsUsed() <= 0) return;
    // Built only when the first dependent filter turns up, then shared by the rest; started is
    // declared outside the loop so that the pointer stays valid.
    if (!candidates) {
      StartingCandidates(started);
      candidates = &started;
    }
    UpdateFilterFrom(filter, *candidates);
  }
}

// Fills candidates with the records a filter may select at all: those in the range if one applies,
// otherwise the live ones. It also sizes the cursor's own bitmap to the table.
void TDataCursor::StartingCandidates(TDataBitmap& candidates) {
  FFilterBitmap.SetBitCount(GetPhysicalRecordsUsed());
  if (RangeApplies()) {
    UpdateRangeBitmap();
    candidates.Assign(FRangeBitmap);
  } else {
    SetLiveRecordBits(candidates);
  }
}

void TDataCursor::UpdateFilterFrom(TFilter& filter, const TDataBitmap& candidates) {
  // A filter answered whole by indexes gains nothing from narrowing, and one without UseExisting
  // must not depend on the others.
  if (filter.FOptimizeLevel == olFull || !filter.FUseExistingBitmaps) {
    filter.Update(candidates);
    return;
  }
  TDataBitmap narrowed;
  // Narrowing works on a copy because the caller passes the same candidates to further filters.
  narrowed.Assign(candidates);
  for (const auto& earlier : FFilters) {
    // Only filters listed before this one count; their bitmaps are already current when the list
    // is updated in order.
    if (earlier.get() == &filter) break;
    if (!earlier->FIsActive) continue;
    // An earlier bitmap may date from a different record count, so both are brought to one size
    // before the AND. With ten records and P > 3 selecting 4 to 9, the candidates shrink from 1 to
    // 10 down to 4 to 9.
    earlier->FFilterBitmap.SetBitCount(narrowed.GetBitCount());
    narrowed.AndBits(earlier->FFilterBitmap);
  }
  filter.Update(narrowed);
}

void TDataCursor::UpdateRangeBitmap() {
  if (!RangeApplies()) return;
  FRangeBitmap.SetBitCount(GetPhysicalRecordsUsed());
  // Cleared first so that no record of a previous range stays in; the index walk then marks the
  // records whose keys lie between the two range buffers.
  FRangeBitmap.ClearBits();
  NavigateIndexedRecords(TKeyBufferRange(*this, FBeginBuffer.data(), FEndBuffer.data()),
                         FRangeBitmap);
}

}  // namespace norvik

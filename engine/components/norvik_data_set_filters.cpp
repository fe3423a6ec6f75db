// TNORVIKDataSet: the Filter text and OnFilterRecord as cursor filters, the find calls,
// Locate and Lookup.
#include <array>
#include <utility>

#include "engine/components/norvik_data_set.h"
#include "engine/cursor/data_cursor.h"
#include "engine/storage/table_limits.h"
#include "platform/data/data_errors.h"
#include "platform/data/data_fields.h"

namespace norvik {

namespace {

// Narrows the records the dataset's cursor shows and searches them. The Filter text becomes an
// expression filter in FExprFilter and OnFilterRecord becomes a callback filter in FFuncFilter;
// SetFilterHandle swaps either one and activates it while filtering is on. The property setters
// rebuild a filter only on an active, filtered dataset, while the find calls turn filtering on
// just for their search. Locate and Lookup share LocateRecord, which fills a key record through
// the fields. RecordFilter and LocateRecord both aim FFilterBuffer at the record that field access
// should use under dsFilter.
constexpr std::string_view SNoLocateFields = "No fields specified for locate";
constexpr std::string_view STooManyLocateFields = "Too many fields for locate";
constexpr std::string_view SBlobLocateField = "Blob field '%s' not allowed in locate or lookup";

// Switches filtering on for a find call on an unfiltered dataset, and off again on every exit.
class TFindFiltering {
 public:
  // FActive is settled before anything is switched, so a dataset that is already filtered is left
  // alone by both constructor and destructor.
  TFindFiltering(TNORVIKDataSet& dataSet, const std::function<void(bool)>& setFiltered)
      : FSetFiltered(setFiltered), FActive(!dataSet.Filtered()) {
    if (FActive) FSetFiltered(true);
  }
  ~TFindFiltering() {
    if (!FActive) return;
    try {
      FSetFiltered(false);
    } catch (...) {
      // The search's own outcome is what the caller hears of.
    }
  }
  TFindFiltering(const TFindFiltering&) = delete;
  TFindFiltering& operator=(const TFindFiltering&) = delete;

 private:
  // Held by reference, so the function must outlive this object; FindRecord declares it first for
  // that reason.
  const std::function<void(bool)>& FSetFiltered;
  bool FActive;
};

}  // namespace

// --- Making and installing the cursor filters ---------------------------------------------

TFilter* TNORVIKDataSet::CreateExprFilter(const std::string& expr, TFilterOptions options) {
  // Without a cursor the answer is null, which SetFilterHandle takes as "no filter" rather than as
  // an error.
  if (!FHandle) return nullptr;
  return FHandle->AddFilter(nullptr, expr, nullptr, {},
                            {.FreeTokens = true,
                             .CalculateCosts = true,
                             .CaseInsensitive = options.Contains(foCaseInsensitive),
                             .NoPartialMatch = options.Contains(foNoPartialCompare)});
}

// The callback captures the dataset's address and not the handler. A filter already installed
// therefore calls whatever OnFilterRecord holds when a record is tested, and the dataset has to
// outlive the filter.
TFilter* TNORVIKDataSet::CreateFuncFilter() {
  if (!FHandle) return nullptr;
  TFilterCallback callback = [this](TClientObject*, int32_t recordSize, const uint8_t* record,
                                    int32_t recordNumber) {
    return RecordFilter(recordSize, record, recordNumber);
  };
  return FHandle->AddFilter(nullptr, {}, nullptr, std::move(callback),
                            {.UseExisting = true, .CalculateCosts = true});
}

// Replaces one of the two filter members. The old filter is dropped from the cursor before the new
// one is stored, and the new one is activated only if Filtered or FInternalFiltered is already
// set, so callers must set their flag first.
void TNORVIKDataSet::SetFilterHandle(TFilter*& filter, TFilter* value) {
  const bool filtering = Filtered() || FInternalFiltered;
  if (filtering) CursorPosChanged();
  TFilter* old = filter;
  // Cleared before the drop, so the member does not keep a handle to a dropped filter if
  // DropFilter throws.
  filter = nullptr;
  if (old && FHandle) FHandle->DropFilter(old);
  filter = value;
  if (filtering && FHandle && value) FHandle->ActivateFilter(value);
}

// Builds both filters afresh from the current settings, even if the members still hold filters
// from an earlier activation; SetFilterHandle drops those. The execution time is read after each
// installation and added up, so FFilterExecutionTime covers both.
void TNORVIKDataSet::ActivateFilters() {
  FFilterExecutionTime = 0;
  if (!FHandle) return;
  SetFilterHandle(FExprFilter,
                  Filter().empty() ? nullptr : CreateExprFilter(Filter(), FilterOptions()));
  FFilterExecutionTime += FHandle->FilterExecutionTime();
  SetFilterHandle(FFuncFilter, OnFilterRecord() ? CreateFuncFilter() : nullptr);
  FFilterExecutionTime += FHandle->FilterExecutionTime();
}

// Each member is emptied before its filter is dropped. A member that is set needs an open FHandle,
// which is not checked here.
void TNORVIKDataSet::DropFilters() {
  for (TFilter** filter : {&FFuncFilter, &FExprFilter}) {
    TFilter* handle = std::exchange(*filter, nullptr);
    if (handle) FHandle->DropFilter(handle);
  }
}

// The filters are only switched off: both members keep their handles, and the next ActivateFilters
// replaces them.
void TNORVIKDataSet::DeactivateFilters() {
  if (!FHandle) return;
  CursorPosChanged();
  if (FFuncFilter) FHandle->DeactivateFilter(FFuncFilter);
  if (FExprFilter) FHandle->DeactivateFilter(FExprFilter);
}

// --- Filter settings ------------------------------------------------------------------------

void TNORVIKDataSet::SetFilterData(const std::string& text, TFilterOptions options) {
  const bool live = Active() && Filtered();
  if (live) {
    CheckBrowseMode();
    // The comparison is exact, so a change of letter case alone, such as 'ava1' to 'Ava1', also
    // rebuilds the filter.
    if (text != Filter() || options != FilterOptions()) {
      // Built before anything is replaced. If the expression is rejected with an exception, the
      // old filter stays installed and the Filter property keeps its old text.
      TFilter* filter = text.empty() ? nullptr : CreateExprFilter(text, options);
      FFilterExecutionTime = 0;
      SetFilterHandle(FExprFilter, filter);
      if (FHandle) FFilterExecutionTime = FHandle->FilterExecutionTime();
    }
  }
  // Stored for every dataset, live or not; one that is closed or unfiltered keeps the settings
  // without building a filter.
  TNORVIKBaseDataSet::SetFilterText(text);
  TNORVIKBaseDataSet::SetFilterOptions(options);
  if (live) First();
}

void TNORVIKDataSet::SetFilterText(const std::string& value) {
  SetFilterData(value, FilterOptions());
}

void TNORVIKDataSet::SetFilterOptions(TFilterOptions value) {
  SetFilterData(Filter(), value);
}

void TNORVIKDataSet::SetFiltered(bool value) {
  if (!Active()) return TNORVIKBaseDataSet::SetFiltered(value);
  CheckBrowseMode();
  if (value != Filtered()) {
    // The flag has to change before ActivateFilters runs, because SetFilterHandle asks Filtered()
    // whether to activate the filters it installs.
    TNORVIKBaseDataSet::SetFiltered(value);
    if (value) {
      ActivateFilters();
    } else {
      DeactivateFilters();
    }
  }
  // An active dataset goes to its first record even when the value did not change.
  First();
}

void TNORVIKDataSet::SetOnFilterRecord(TFilterRecordEvent value) {
  if (!Active() || !Filtered()) return TNORVIKBaseDataSet::SetOnFilterRecord(std::move(value));
  CheckBrowseMode();
  // Stored first, so that the next line tests the new handler. An empty handler gives a null
  // filter, and SetFilterHandle then only drops the old one.
  TNORVIKBaseDataSet::SetOnFilterRecord(std::move(value));
  TFilter* filter = OnFilterRecord() ? CreateFuncFilter() : nullptr;
  FFilterExecutionTime = 0;
  SetFilterHandle(FFuncFilter, filter);
  if (FHandle) FFilterExecutionTime = FHandle->FilterExecutionTime();
  First();
}

// Filtering for the find calls, kept apart from the Filtered property so that callers still see
// their own setting. Unlike SetFiltered it does not call First, since a search may have to go on
// from the current record.
void TNORVIKDataSet::InternalSetFiltered(bool value) {
  if (!Active()) return;
  CheckBrowseMode();
  if (value == FInternalFiltered) return;
  // Set ahead of ActivateFilters, since SetFilterHandle activates a new filter only if one of the
  // two flags is on.
  FInternalFiltered = value;
  if (value) {
    ActivateFilters();
  } else {
    DeactivateFilters();
  }
}

// The callback filter: OnFilterRecord reads the record under test through the fields. An
// exception of the handler rejects the record and goes on to whoever made the cursor test it.
bool TNORVIKDataSet::RecordFilter(int32_t, const uint8_t* recBuf, int32_t) {
  TTempState temp(*this, dsFilter);
  // Calls can nest: LocateRecord points FFilterBuffer at its key record, and a search may come
  // back here to test a record. The earlier pointer is therefore restored on both ways out.
  uint8_t* saved = FFilterBuffer;
  FFilterBuffer = const_cast<uint8_t*>(recBuf);
  // A handler that leaves accept alone keeps the record, and so does having no handler.
  bool accept = true;
  try {
    if (OnFilterRecord()) OnFilterRecord()(*this, accept);
  } catch (...) {
    FFilterBuffer = saved;
    throw;
  }
  FFilterBuffer = saved;
  return accept;
}

TFilterOptimizeLevel TNORVIKDataSet::GetFilterOptimizeLevel() {
  CheckActive();
  if (!FHandle) return foNone;
  switch (FHandle->GetFilterOptimizeLevel()) {
    case olPartial:
      return foPartial;
    case olFull:
      return foFull;
    default:
      return foNone;
  }
}

// --- Find -----------------------------------------------------------------------------------

bool TNORVIKDataSet::ResyncOnCursor() {
  try {
    Resync({rmExact, rmCenter});
  } catch (const ENORVIKEngineError& e) {
    // Only this code means that the record is gone and turns into a plain false; other engine
    // errors go on to the caller.
    if (e.ErrorCode() == NORVIK_NOCURRREC) return false;
    throw;
  }
  return true;
}

// Moves to a match in either direction. With restart the search begins at that direction's end of
// the table, otherwise at the current record. The filters are on only inside the inner block, so
// on an unfiltered dataset the resync that follows fills the view with unfiltered neighbours of
// the match.
bool TNORVIKDataSet::FindRecord(bool restart, bool goForward) {
  CheckBrowseMode();
  DoBeforeScroll();
  CursorPosChanged();
  // Puts the cursor on the dataset's current record, which is where a search without restart has
  // to begin.
  UpdateCursorPos();
  TErrorCode code;
  {
    const std::function<void(bool)> setFiltered = [this](bool on) { InternalSetFiltered(on); };
    TFindFiltering filtering(*this, setFiltered);
    if (goForward) {
      if (restart) FHandle->SetToBegin();
      code = FHandle->GetNextRecord(nullptr);
    } else {
      if (restart) FHandle->SetToEnd();
      code = FHandle->GetPriorRecord(nullptr);
    }
  }
  const bool found = code == NORVIK_NONE && ResyncOnCursor();
  if (found) DoAfterScroll();
  return found;
}

// --- Locate and lookup ----------------------------------------------------------------------

bool TNORVIKDataSet::LocateRecord(const std::string& keyFields, const TVariant& keyValues,
                                  TLocateOptions options) {
  CheckBrowseMode();
  CursorPosChanged();
  std::vector<TField*> fields;
  GetFieldList(fields, keyFields);
  if (fields.empty()) DatabaseError(SNoLocateFields, this);
  // Keeps the count within the fixed numbers array below.
  if (fields.size() > MAX_NUM_FLDSINKEY) DatabaseError(STooManyLocateFields, this);
  // This one buffer carries the key values into the search and the found record out of it; Lookup
  // reads its answer there.
  uint8_t* buffer = TempBuffer();
  TTempState temp(*this, dsFilter);
  FFilterBuffer = buffer;
  FHandle->ClearRecord(buffer);
  const bool isArray = keyValues.IsArray();
  for (size_t i = 0; i < fields.size(); ++i) {
    TField* field = fields[i];
    if (field->IsBlob()) DatabaseErrorFmt(SBlobLocateField, {field->FieldName()}, this);
    const int index = static_cast<int>(i);
    // A missing element (or every field after the first of a single value) searches for null.
    TVariant value;
    // Elements beyond the field list are ignored: with two fields and an array of three, the third
    // is never read.
    if (isArray && index < keyValues.ArrayCount()) {
      value = keyValues[index];
    } else if (!isArray && i == 0) {
      value = keyValues;
    }
    if (value.IsClear()) {
      field->Clear();
    } else if (field->DataType() == ftLargeint) {
      field->SetAsLargeInt(value.AsInt64());
    } else if (dynamic_cast<TStringField*>(field)) {
      field->SetAsString(value.AsString());
    } else {
      field->SetValue(value);
    }
  }
  // Only the last field can match partially. Its length is taken from the text the field now
  // holds, so "AVA" with loPartialKey passes 3; without the option, or with a last field that is
  // not ftString, 0 is passed.
  TField* last = fields.back();
  const uint16_t partialLength = options.Contains(loPartialKey) && last->DataType() == ftString
                                     ? static_cast<uint16_t>(last->AsString().size())
                                     : 0;
  std::array<uint16_t, MAX_NUM_FLDSINKEY> numbers{};
  for (size_t i = 0; i < fields.size(); ++i) {
    const TFieldDefinition* definition =
        FHandle->GetPhysicalFieldDefinitionForFieldName(fields[i]->FieldName());
    if (!definition) DatabaseErrorFmt(SFieldNotFound, {fields[i]->FieldName()}, this);
    numbers[i] = definition->FieldNum;
  }
  return FHandle->Locate(static_cast<uint16_t>(fields.size()), numbers.data(), buffer,
                         options.Contains(loCaseInsensitive), partialLength, buffer);
}

bool TNORVIKDataSet::Locate(const std::string& keyFields, const TVariant& keyValues,
                            TLocateOptions options) {
  DoBeforeScroll();
  const bool located = LocateRecord(keyFields, keyValues, options);
  const bool found = located && ResyncOnCursor();
  // Depends on the cursor's search and not on the resync, so the event also fires when the match
  // was gone by the time of the resync and the answer is false.
  if (located) DoAfterScroll();
  return found;
}

// Searches with no options, so letter case and the whole value count. There are no scroll events
// and no resync, so the visible record stays, although the cursor itself may have moved. Without a
// match the result is null.
TVariant TNORVIKDataSet::Lookup(const std::string& keyFields, const TVariant& keyValues,
                                const std::string& resultFields) {
  if (!LocateRecord(keyFields, keyValues, {})) return TVariant::Null();
  uint8_t* buffer = TempBuffer();
  TTempState temp(*this, dsCalcFields);
  // Filled in before the values are read, so resultFields may also name calculated fields.
  CalculateFields(buffer);
  return GetFieldValues(resultFields);
}

}  // namespace norvik

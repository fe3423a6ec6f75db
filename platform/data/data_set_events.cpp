// TDataSet: data events and the data sources that pass them on.

#include <algorithm>

#include "platform/data/data_set.h"
#include "platform/data/data_source.h"

namespace norvik {

void TDataSet::DataEvent(TDataEvent event, TField* field, int distance) {
  if (event == deFieldChange && field) {
    if (field->FieldKind() == fkData || field->FieldKind() == fkInternalCalc) FModified = true;
    if (FAutoCalcFields && FHasCalcFields && (FState == dsEdit || FState == dsInsert) &&
        field->FieldKind() == fkData) {
      TTempState temp(*this, dsCalcFields);
      CalculateFields(ActiveBuffer());
    }
  }
  if (event == dePropertyChange) FFieldDefs.SetUpdated(false);
  // Without data sources there is no one to tell, unless controls are disabled: then the
  // change is remembered for a source that comes before they are enabled again.
  if (!FDataSources.empty() || FDisableCount > 0) NotifyLinks(event, field, distance);
  if (event == deFieldChange && field) field->Change();
}

void TDataSet::NotifyLinks(TDataEvent event, TField* field, int distance) {
  // A block read moves without telling; leaving it tells once.
  if (FState == dsBlockRead &&
      (event == deDataSetChange || event == deDataSetScroll || event == deRecordChange)) {
    return;
  }
  // Requests to finish edits always reach the controls; news waits while they are disabled.
  if (FDisableCount > 0 && event != deUpdateRecord && event != deCheckBrowseMode) {
    if (event != deUpdateState) FPendingChange = true;
    return;
  }
  if (FDataSources.empty()) return;
  const std::vector<TDataSource*> sources = FDataSources;
  for (TDataSource* source : sources) {
    if (std::find(FDataSources.begin(), FDataSources.end(), source) != FDataSources.end()) {
      source->DataEvent(event, field, distance);
    }
  }
}

void TDataSet::DisableControls() {
  if (FDisableCount++ == 0) {
    FDisableState = FState;
    FPendingChange = false;
  }
}

void TDataSet::EnableControls() {
  if (FDisableCount == 0 || --FDisableCount > 0) return;
  if (FDisableState != FState) NotifyLinks(deUpdateState, nullptr, 0);
  if (FState != dsInactive && FPendingChange) NotifyLinks(deDataSetChange, nullptr, 0);
  FPendingChange = false;
}

bool TDataSet::IsLinkedTo(const TDataSource* dataSource) const {
  for (int depth = 0; dataSource && depth < 4096; ++depth) {
    const TDataSet* dataSet = dataSource->DataSet();
    if (!dataSet) return false;
    if (dataSet == this) return true;
    dataSource = dataSet->GetDataSource();
  }
  return false;
}

void TDataSet::AddDataSource(TDataSource* dataSource) {
  FDataSources.push_back(dataSource);
  UpdateBufferCount();
}

void TDataSet::RemoveDataSource(TDataSource* dataSource) {
  auto it = std::find(FDataSources.begin(), FDataSources.end(), dataSource);
  if (it == FDataSources.end()) return;
  FDataSources.erase(it);
  if (!IsDestroying()) UpdateBufferCount();
}

}  // namespace norvik

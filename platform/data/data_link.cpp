/*
 * Ties a control or a detail dataset to a data source and turns the dataset's events into virtual
 * calls. SetDataSource registers the link, then UpdateState derives the active and editing flags,
 * and their changes reach ActiveChanged and EditingChanged. DataEvent passes on the other events
 * while the link is active. FFirstRecord, the dataset buffer shown in the window's first row, is
 * shared by the row methods and kept in range by UpdateRange. In TMasterDataLink, changes and
 * scrolls end in RecordChanged, which decides whether the detail must follow.
 */
#include "platform/data/data_link.h"

#include <algorithm>

#include "platform/data/data_set.h"
#include "platform/data/data_source.h"

namespace norvik {

TDataLink::~TDataLink() {
  // Runs after the derived parts are destroyed, so the resulting ActiveChanged and EditingChanged
  // calls reach only the empty base versions.
  SetDataSource(nullptr);
}

void TDataLink::SetDataSource(TDataSource* value) {
  if (value == FDataSource) return;
  if (FDataSource) FDataSource->RemoveDataLink(this);
  FDataSource = value;
  if (value) value->AddDataLink(this);
  UpdateState();
}

TDataSet* TDataLink::DataSet() const {
  return FDataSource ? FDataSource->DataSet() : nullptr;
}

void TDataLink::SetReadOnly(bool value) {
  if (value == FReadOnly) return;
  FReadOnly = value;
  UpdateState();
}

void TDataLink::SetBufferCount(int value) {
  value = std::max(1, value);
  if (value == FBufferCount) return;
  FBufferCount = value;
  if (TDataSet* dataSet = DataSet()) dataSet->UpdateBufferCount();
  if (FActive) UpdateRange();
}

int TDataLink::RecordCount() const {
  if (!FActive) return 0;
  const TDataSet* dataSet = DataSet();
  if (dataSet->State() == dsSetKey) return 1;
  // With 5 records, FFirstRecord 3 and a window of 4, two rows hold records.
  return std::clamp(dataSet->FRecordCount - FFirstRecord, 0, FBufferCount);
}

int TDataLink::ActiveRecord() const {
  if (!FActive) return 0;
  const TDataSet* dataSet = DataSet();
  return dataSet->State() == dsSetKey ? 0 : dataSet->FActiveRecord - FFirstRecord;
}

void TDataLink::SetActiveRecord(int value) {
  if (!FActive) return;
  TDataSet* dataSet = DataSet();
  if (dataSet->State() == dsSetKey) return;
  dataSet->FActiveRecord =
      std::clamp(value + FFirstRecord, 0, std::max(0, dataSet->FRecordCount - 1));
}

bool TDataLink::Edit() {
  if (!FReadOnly && FDataSource) FDataSource->Edit();
  // Answers from the flag that UpdateState keeps, so a source that declined to start an edit gives
  // false.
  return FEditing;
}

void TDataLink::UpdateRecord() {
  // While set, DataEvent drops field and record changes, so UpdateData isn't answered by
  // RecordChanged for values it writes itself.
  FUpdating = true;
  try {
    UpdateData();
  } catch (...) {
    FUpdating = false;
    throw;
  }
  FUpdating = false;
}

void TDataLink::UpdateRange() {
  const TDataSet* dataSet = DataSet();
  if (!dataSet) return;
  // With 10 records and a window of 4, a first row of 8 is pulled back to 6; an active record of 3
  // then moves it to 3. The last line guards against a negative start.
  FFirstRecord = std::min(FFirstRecord, std::max(0, dataSet->FRecordCount - FBufferCount));
  const int active = dataSet->FActiveRecord;
  if (active < FFirstRecord) FFirstRecord = active;
  if (active >= FFirstRecord + FBufferCount) FFirstRecord = active - FBufferCount + 1;
  FFirstRecord = std::max(0, FFirstRecord);
}

void TDataLink::UpdateState() {
  SetActive(FDataSource && FDataSource->Enabled() && FDataSource->DataSet() &&
            FDataSource->DataSet()->Active());
  const TDataSetState state = FDataSource ? FDataSource->State() : dsInactive;
  SetEditing(!FReadOnly && (state == dsEdit || state == dsInsert || state == dsSetKey));
}

void TDataLink::SetActive(bool value) {
  if (value == FActive) return;
  FActive = value;
  if (value) {
    FFirstRecord = 0;
    UpdateRange();
  }
  ActiveChanged();
}

void TDataLink::SetEditing(bool value) {
  if (value == FEditing) return;
  FEditing = value;
  EditingChanged();
}

void TDataLink::DataEvent(TDataEvent event, TField* field, int distance) {
  // Handled before the FActive test, since this event is what activates an inactive link.
  if (event == deUpdateState) return UpdateState();
  if (!FActive) return;
  switch (event) {
    case deFieldChange:
    case deRecordChange:
      if (!FUpdating) RecordChanged(field);
      break;
    case deDataSetScroll: {
      // The buffers moved Distance places towards the end of the data: the window follows
      // its records, then keeps the active one in view; the link hears how far its first
      // row moved.
      const int followed = FFirstRecord - distance;
      FFirstRecord = followed;
      // With one row, FFirstRecord 0, distance 1 and active record 0, followed is -1; UpdateRange
      // returns it to 0 and the link hears 1.
      UpdateRange();
      DataSetScrolled(FFirstRecord - followed);
      break;
    }
    case deDataSetChange:
      UpdateRange();
      DataSetChanged();
      break;
    case deLayoutChange:
      UpdateRange();
      LayoutChanged();
      break;
    case deUpdateRecord:
      UpdateRecord();
      break;
    case deCheckBrowseMode:
      CheckBrowseMode();
      break;
    default:
      break;
  }
}

void TMasterDataLink::SetFieldNames(const std::string& value) {
  if (value == FFieldNames) return;
  FFieldNames = value;
  ActiveChanged();
}

void TMasterDataLink::ActiveChanged() {
  FFields.clear();
  if (Active()) {
    try {
      DataSet()->GetFieldList(FFields, FFieldNames);
    } catch (...) {
      // A name that fails to resolve must not leave a partial key list behind.
      FFields.clear();
      throw;
    }
  }
  if (!FDataSet->Active() || FDataSet->IsDestroying()) return;
  // An active master without key fields counts as no master, so the detail is released.
  if (Active() && !FFields.empty()) {
    if (OnMasterChange) OnMasterChange();
  } else if (OnMasterDisable) {
    OnMasterDisable();
  }
}

void TMasterDataLink::CheckBrowseMode() {
  if (FDataSet->Active()) FDataSet->CheckBrowseMode();
}

void TMasterDataLink::RecordChanged(TField* field) {
  if (DataSource()->State() == dsSetKey || !FDataSet->Active() || FFields.empty()) return;
  // A null field stands for the whole record; a single field matters only if it is one of the
  // keys.
  if (field && std::find(FFields.begin(), FFields.end(), field) == FFields.end()) return;
  if (OnMasterChange) OnMasterChange();
}

}  // namespace norvik

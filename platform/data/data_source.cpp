/*
 * Passes a dataset's state and data events on to the links attached to this source, and then to
 * the source's own event handlers. State goes through NotifyState, which keeps the last reported
 * state in FState and speaks only when it differs; the other events come through DataEvent and are
 * dropped while FState is dsInactive. Attaching, detaching and enabling all end in NotifyState, so
 * a disabled source looks like a closed dataset to its links. The dataset recounts its buffers as
 * links come and go.
 */
#include "platform/data/data_source.h"

#include <algorithm>

#include "platform/data/data_errors.h"
#include "platform/data/data_link.h"
#include "platform/data/data_set.h"

namespace norvik {

TDataSource::TDataSource(TComponent* owner) : TComponent(owner) {}

TDataSource::~TDataSource() {
  Destroying();
  while (!FDataLinks.empty()) FDataLinks.back()->SetDataSource(nullptr);
  // The links have left by now, so a change to dsInactive is heard only by OnStateChange.
  SetDataSet(nullptr);
}

void TDataSource::SetDataSet(TDataSet* value) {
  if (value == FDataSet) return;
  // Checked before anything is changed, so a refused dataset leaves the current connection as it
  // was.
  if (value && IsLinkedTo(value)) DatabaseError(SCircularDataLink, this);
  if (FDataSet) {
    FDataSet->RemoveDataSource(this);
    RemoveFreeNotification(FDataSet);
  }
  FDataSet = value;
  if (value) {
    value->AddDataSource(this);
    FreeNotification(value);
  }
  NotifyState();
}

void TDataSource::SetEnabled(bool value) {
  if (value == FEnabled) return;
  FEnabled = value;
  NotifyState();
}

void TDataSource::Edit() {
  // FState is dsBrowse only while the source is enabled and has a dataset, so FDataSet needs no
  // test of its own.
  if (FAutoEdit && FState == dsBrowse) FDataSet->Edit();
}

bool TDataSource::IsLinkedTo(const TDataSet* dataSet) const {
  // Walk up from the dataset through the sources it follows; a chain can't be longer than
  // the number of datasets, so a bound guards against a damaged one.
  for (int depth = 0; dataSet && depth < 4096; ++depth) {
    const TDataSource* source = dataSet->GetDataSource();
    if (!source) return false;
    if (source == this) return true;
    dataSet = source->FDataSet;
  }
  return false;
}

void TDataSource::Notification(TComponent* component, TOperation operation) {
  TComponent::Notification(component, operation);
  if (operation == TOperation::opRemove && component == FDataSet) DataSetGone();
}

void TDataSource::DataSetGone() {
  // The dataset is going away, so the pointer is just dropped, without asking it to remove this
  // source.
  FDataSet = nullptr;
  NotifyState();
}

void TDataSource::AddDataLink(TDataLink* link) {
  FDataLinks.push_back(link);
  if (FDataSet) FDataSet->UpdateBufferCount();
}

void TDataSource::RemoveDataLink(TDataLink* link) {
  auto it = std::find(FDataLinks.begin(), FDataLinks.end(), link);
  if (it == FDataLinks.end()) return;
  FDataLinks.erase(it);
  if (FDataSet && !FDataSet->IsDestroying()) FDataSet->UpdateBufferCount();
}

void TDataSource::NotifyState() {
  const TDataSetState state = FEnabled && FDataSet ? FDataSet->State() : dsInactive;
  if (state == FState) return;
  const TDataSetState prior = FState;
  // Stored before anyone is told, so a handler that leads back here with the same state stops at
  // the comparison above.
  FState = state;
  NotifyDataLinks(deUpdateState, nullptr, 0);
  if (OnStateChange) OnStateChange(*this);
  // Becoming active also counts as new data: going from dsInactive to dsBrowse fires both events,
  // from dsBrowse to dsEdit only OnStateChange.
  if (prior == dsInactive && OnDataChange) OnDataChange(*this, nullptr);
}

void TDataSource::NotifyDataLinks(TDataEvent event, TField* field, int distance) {
  // Detail links first; a link may leave (or make others leave) while it is told.
  const std::vector<TDataLink*> links = FDataLinks;
  auto stillLinked = [this](TDataLink* link) {
    return std::find(FDataLinks.begin(), FDataLinks.end(), link) != FDataLinks.end();
  };
  for (bool details : {true, false}) {
    for (TDataLink* link : links) {
      if ((dynamic_cast<TDetailDataLink*>(link) != nullptr) != details) continue;
      if (stillLinked(link)) link->DataEvent(event, field, distance);
    }
  }
}

void TDataSource::DataEvent(TDataEvent event, TField* field, int distance) {
  // Must come before the inactive test, or a source that is still inactive would never learn that
  // its dataset has opened.
  if (event == deUpdateState) return NotifyState();
  if (FState == dsInactive) return;
  NotifyDataLinks(event, field, distance);
  switch (event) {
    case deFieldChange:
      if (OnDataChange) OnDataChange(*this, field);
      break;
    case deRecordChange:
    case deDataSetChange:
    case deDataSetScroll:
    case deLayoutChange:
      if (OnDataChange) OnDataChange(*this, nullptr);
      break;
    case deUpdateRecord:
      // Runs after the links, so the handler sees the values they have written and can still
      // change them.
      if (OnUpdateData) OnUpdateData(*this);
      break;
    default:
      break;
  }
}

}  // namespace norvik

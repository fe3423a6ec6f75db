/*
 * Switches the connection on or off with events around the step, holds back a request made during
 * loading, and keeps each client dataset listed once.
 */
#include "platform/data/custom_connection.h"

#include <algorithm>

namespace norvik {

void TCustomConnection::SetConnected(bool value) {
  if (IsLoading()) {
    FStreamedConnected = value;
    return;
  }
  if (value == GetConnected()) return;
  if (value) {
    // An exception from here or from DoConnect skips AfterConnect.
    if (BeforeConnect) BeforeConnect(*this);
    DoConnect();
    if (AfterConnect) AfterConnect(*this);
  } else {
    if (BeforeDisconnect) BeforeDisconnect(*this);
    DoDisconnect();
    if (AfterDisconnect) AfterDisconnect(*this);
  }
}

void TCustomConnection::Loaded() {
  TComponent::Loaded();
  // IsLoading must already be false here, or SetConnected would merely record the value again.
  if (FStreamedConnected) SetConnected(true);
}

void TCustomConnection::RegisterClient(TDataSet* dataSet) {
  if (std::find(FDataSets.begin(), FDataSets.end(), dataSet) == FDataSets.end()) {
    FDataSets.push_back(dataSet);
  }
}

void TCustomConnection::UnRegisterClient(TDataSet* dataSet) {
  auto it = std::find(FDataSets.begin(), FDataSets.end(), dataSet);
  if (it != FDataSets.end()) FDataSets.erase(it);
}

}  // namespace norvik

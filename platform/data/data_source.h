// TDataSource: the connection between a dataset and the data links of data-aware controls,
// master-detail links and queries that read their parameters from a master. The dataset tells
// its data sources what happens; each passes it on to its links (detail links first, so that
// details follow before controls repaint) and to its own events.
#pragma once

#include <functional>
#include <vector>

#include "platform/data/component.h"
#include "platform/data/data_types.h"

namespace norvik {

class TDataLink;
class TDataSet;
class TDataSource;
class TField;

using TDataSourceNotifyEvent = std::function<void(TDataSource& sender)>;
using TDataChangeEvent = std::function<void(TDataSource& sender, TField* field)>;

class TDataSource : public TComponent {
 public:
  explicit TDataSource(TComponent* owner = nullptr);
  // Detaches its links and its dataset.
  ~TDataSource() override;

  TDataSet* DataSet() const { return FDataSet; }
  // "Circular data links are not allowed" when the dataset follows this source itself.
  void SetDataSet(TDataSet* value);
  bool Enabled() const { return FEnabled; }
  void SetEnabled(bool value);
  bool AutoEdit() const { return FAutoEdit; }
  void SetAutoEdit(bool value) { FAutoEdit = value; }
  // The dataset's state as the links see it (inactive when disabled or without a dataset).
  TDataSetState State() const { return FState; }
  // Puts a browsing dataset into edit when AutoEdit is on.
  void Edit();
  // Whether DataSet is this source's dataset or a detail (at any depth) of it.
  bool IsLinkedTo(const TDataSet* dataSet) const;
  int DataLinkCount() const { return static_cast<int>(FDataLinks.size()); }

  TDataSourceNotifyEvent OnStateChange;
  TDataChangeEvent OnDataChange;
  TDataSourceNotifyEvent OnUpdateData;

 protected:
  void Notification(TComponent* component, TOperation operation) override;

 private:
  friend class TDataLink;
  friend class TDataSet;

  void AddDataLink(TDataLink* link);
  void RemoveDataLink(TDataLink* link);
  // From the dataset.
  void DataEvent(TDataEvent event, TField* field, int distance);
  void NotifyState();
  void NotifyDataLinks(TDataEvent event, TField* field, int distance);
  // The dataset goes: forget it.
  void DataSetGone();

  TDataSet* FDataSet = nullptr;
  bool FEnabled = true;
  bool FAutoEdit = true;
  TDataSetState FState = dsInactive;
  std::vector<TDataLink*> FDataLinks;
};

}  // namespace norvik

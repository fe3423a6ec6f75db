// TDataLink: what a data-aware control (or a master-detail link) holds to follow a dataset
// through a data source. The dataset's events arrive as the virtual calls below; a link sees a
// window of BufferCount of the dataset's record buffers (a grid shows several rows, a single
// field control one) and can make any of its rows the active record while it reads it.
//
// TDetailDataLink names the dataset that follows the link (for the circular-link check), and
// TMasterDataLink is the link through which a detail dataset follows its master: it resolves
// the master's key fields and calls OnMasterChange when they (or the master's record) change
// and OnMasterDisable when the master goes inactive.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/data/data_types.h"

namespace norvik {

class TDataSet;
class TDataSource;
class TField;

class TDataLink {
 public:
  TDataLink() = default;
  virtual ~TDataLink();
  TDataLink(const TDataLink&) = delete;
  TDataLink& operator=(const TDataLink&) = delete;

  TDataSource* DataSource() const { return FDataSource; }
  void SetDataSource(TDataSource* value);
  // The data source's dataset, or null.
  TDataSet* DataSet() const;
  // The data source is enabled and its dataset open.
  bool Active() const { return FActive; }
  // The dataset is in edit, insert or set-key.
  bool Editing() const { return FEditing; }
  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool value);

  // Rows of the window (at least 1); the dataset keeps as many buffers as its largest link.
  int BufferCount() const { return FBufferCount; }
  void SetBufferCount(int value);
  // Rows of the window that hold records, and the active one's row.
  int RecordCount() const;
  int ActiveRecord() const;
  // Makes a row of the window the dataset's active record (put the old one back after!).
  void SetActiveRecord(int value);

  // Starts editing through the data source (AutoEdit) and tells whether the link now edits.
  bool Edit();
  // Asks the link to write its pending edit (UpdateData).
  void UpdateRecord();

 protected:
  virtual void ActiveChanged() {}
  virtual void CheckBrowseMode() {}
  virtual void DataSetChanged() { RecordChanged(nullptr); }
  virtual void DataSetScrolled(int distance) { DataSetChanged(); }
  virtual void EditingChanged() {}
  virtual void LayoutChanged() { DataSetChanged(); }
  virtual void RecordChanged(TField* field) {}
  virtual void UpdateData() {}

 private:
  friend class TDataSource;
  friend class TDataSet;

  void DataEvent(TDataEvent event, TField* field, int distance);
  void UpdateState();
  void SetActive(bool value);
  void SetEditing(bool value);
  // Keeps the window inside the records and around the active one.
  void UpdateRange();

  TDataSource* FDataSource = nullptr;
  bool FActive = false;
  bool FEditing = false;
  bool FReadOnly = false;
  bool FUpdating = false;
  int FBufferCount = 1;
  int FFirstRecord = 0;
};

class TDetailDataLink : public TDataLink {
 public:
  // The dataset that follows this link.
  virtual TDataSet* GetDetailDataSet() const { return nullptr; }
};

class TMasterDataLink : public TDetailDataLink {
 public:
  explicit TMasterDataLink(TDataSet* dataSet) : FDataSet(dataSet) {}

  TDataSet* GetDetailDataSet() const override { return FDataSet; }
  // The master's key fields, names separated by ";".
  const std::string& FieldNames() const { return FFieldNames; }
  void SetFieldNames(const std::string& value);
  const std::vector<TField*>& Fields() const { return FFields; }

  std::function<void()> OnMasterChange;
  std::function<void()> OnMasterDisable;

 protected:
  void ActiveChanged() override;
  void CheckBrowseMode() override;
  void LayoutChanged() override { ActiveChanged(); }
  void RecordChanged(TField* field) override;

 private:
  TDataSet* FDataSet;
  std::string FFieldNames;
  std::vector<TField*> FFields;
};

}  // namespace norvik

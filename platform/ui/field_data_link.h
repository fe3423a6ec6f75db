// TFieldDataLink: the link of a control that shows and edits one field of a data source's
// dataset (an edit, a memo, a picture). The control hears through three callbacks: show the
// field's value (OnDataChange: the record moved, the field changed, the dataset opened or
// closed; Field() is null while there is nothing to show), write the control's pending change
// into the field (OnUpdateData: the dataset is about to post, or the control asked), and the
// editing state changed (OnEditingChange).
//
// A control that the user changes calls Edit first (which puts a browsing dataset into edit
// when its data source allows it) and Modified after; a control that the user leaves calls
// UpdateRecord. Reset drops the control's change and shows the field's value again.
#pragma once

#include <functional>
#include <string>

#include "platform/data/data_link.h"

namespace norvik {

class TField;

class TFieldDataLink : public TDataLink {
 public:
  const std::string& FieldName() const { return FFieldName; }
  void SetFieldName(const std::string& value);
  // The field of that name in the open dataset, or null.
  TField* Field() const { return FField; }

  // The control may change the field now: the link is active and not read-only and the field
  // can be modified.
  bool CanModify() const;
  // Starts editing (auto-edit through the data source); true when the field may now change.
  bool Edit();
  void Modified() { FModified = true; }
  bool IsModified() const { return FModified; }
  void Reset();

  std::function<void()> OnDataChange;
  std::function<void()> OnUpdateData;
  std::function<void()> OnEditingChange;

 protected:
  void ActiveChanged() override { UpdateField(); }
  void LayoutChanged() override { UpdateField(); }
  void RecordChanged(TField* field) override;
  void UpdateData() override;
  void EditingChanged() override;

 private:
  void UpdateField();
  void DataChange();

  std::string FFieldName;
  TField* FField = nullptr;
  bool FModified = false;
};

}  // namespace norvik

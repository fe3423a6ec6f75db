/*
 * Keeps a cached field pointer and a modified flag in step with the dataset: opening, closing,
 * layout and name changes look the field up again and tell the control to show it.
 */
#include "platform/ui/field_data_link.h"

#include "platform/data/data_set.h"
#include "platform/data/field.h"

namespace norvik {

void TFieldDataLink::SetFieldName(const std::string& value) {
  if (value == FFieldName) return;
  FFieldName = value;
  UpdateField();
}

bool TFieldDataLink::CanModify() const {
  return Active() && !ReadOnly() && FField && FField->CanModify();
}

bool TFieldDataLink::Edit() {
  if (CanModify()) TDataLink::Edit();
  return Editing() && CanModify();
}

void TFieldDataLink::Reset() {
  FModified = false;
  DataChange();
}

void TFieldDataLink::RecordChanged(TField* field) {
  // A null field passes this test, so only a change to some other field is ignored.
  if (field && field != FField) return;
  FModified = false;
  DataChange();
}

void TFieldDataLink::UpdateData() {
  if (!FModified || !FField) return;
  // The flag falls after the callback, so IsModified still answers true inside OnUpdateData.
  if (OnUpdateData) OnUpdateData();
  FModified = false;
}

void TFieldDataLink::EditingChanged() {
  if (OnEditingChange) OnEditingChange();
}

void TFieldDataLink::UpdateField() {
  FField = Active() && !FFieldName.empty() ? DataSet()->FindField(FFieldName) : nullptr;
  FModified = false;
  DataChange();
}

void TFieldDataLink::DataChange() {
  if (OnDataChange) OnDataChange();
}

}  // namespace norvik

// TNORVIKTable: what a provider asks of the table it resolves a client's changes to.
#include "engine/components/table_component.h"
#include "platform/data/params.h"

namespace norvik {

void TNORVIKTable::PSSetCommandText(const std::string& commandText) {
  if (!commandText.empty()) SetTableName(commandText);
}

std::string TNORVIKTable::PSGetKeyFields() {
  std::string fields = TNORVIKDBDataSet::PSGetKeyFields();
  if (!fields.empty() || !Exists()) return fields;
  UpdateIndexDefs();
  for (int i = 0; i < FIndexDefs.Count(); ++i) {
    const TIndexDef* index = FIndexDefs.Items(i);
    if (!index->Options().Contains(ixUnique) || index->Fields().empty()) continue;
    bool allFields = true;
    if (FieldCount() > 0) {
      for (const std::string& name : SplitFieldNames(index->Fields())) {
        if (!FindField(name)) allFields = false;
      }
    }
    if (allFields) return index->Fields();
  }
  return {};
}

void TNORVIKTable::PSSetParams(const TParams* params) {
  if (params && params->Count() > 0) {
    Open();
    const auto assign = [&] {
      for (int i = 0; i < params->Count(); ++i) {
        const TParam* param = params->Items(i);
        TField* field = param->Name().empty() ? GetIndexField(i) : FieldByName(param->Name());
        field->SetValue(param->Value());
      }
    };
    SetRangeStart();
    assign();
    SetRangeEnd();
    assign();
    ApplyRange();
  } else if (Active()) {
    CancelRange();
  }
  PSReset();
}

}  // namespace norvik

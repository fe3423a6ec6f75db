// TNORVIKTable: what a provider asks of the table it resolves a client's changes to.
#include "engine/components/table_component.h"
#include "platform/data/index_defs.h"
#include "platform/data/params.h"

namespace norvik {

// Answers a provider's questions from the table's index definitions and turns its parameters into
// a range. The index queries call UpdateIndexDefs before they read FIndexDefs, so a definition
// pointer is used only within the call that refreshed it. What goes back to the caller is a string
// or a copy. An empty command text leaves the table name as it was.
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
    // Without field objects the names cannot be checked, so the first unique index wins: RecordID
    // while closed can become ID once open.
    if (FieldCount() > 0) {
      for (const std::string& name : SplitFieldNames(index->Fields())) {
        if (!FindField(name)) allFields = false;
      }
    }
    if (allFields) return index->Fields();
  }
  return {};
}

bool TNORVIKTable::IndexFieldsExist(const TIndexDef& index) {
  const std::string fields = index.Fields();
  if (fields.empty()) return false;
  for (const std::string& name : SplitFieldNames(fields)) {
    const bool exists = FieldCount() > 0 ? FindField(name) != nullptr : FieldDefs().IndexOf(name) >= 0;
    if (!exists) return false;
  }
  return true;
}

std::unique_ptr<TIndexDef> TNORVIKTable::PSGetDefaultOrder() {
  UpdateIndexDefs();
  const TIndexDef* chosen = nullptr;
  try {
    if (!IndexName().empty()) {
      chosen = FIndexDefs.Find(IndexName());
    } else if (!IndexFieldNames().empty()) {
      chosen = FIndexDefs.FindIndexForFields(IndexFieldNames());
    }
    if (chosen && !IndexFieldsExist(*chosen)) chosen = nullptr;
  } catch (const std::exception&) {
    chosen = nullptr;
  }
  // The whole list is searched for a primary index before a unique one is considered; an index
  // already chosen skips both passes.
  for (const TIndexOption kind : {ixPrimary, ixUnique}) {
    for (int i = 0; !chosen && i < FIndexDefs.Count(); ++i) {
      const TIndexDef* index = FIndexDefs.Items(i);
      if (index->Options().Contains(kind) && IndexFieldsExist(*index)) chosen = index;
    }
  }
  if (!chosen) return nullptr;
  auto order = std::make_unique<TIndexDef>(nullptr);
  order->Assign(*chosen);
  return order;
}

std::unique_ptr<TIndexDefs> TNORVIKTable::PSGetIndexDefs(TIndexOptions indexTypes) {
  UpdateIndexDefs();
  auto copies = std::make_unique<TIndexDefs>(this, nullptr);
  copies->CopyOf(FIndexDefs, indexTypes);
  return copies;
}

void TNORVIKTable::PSSetParams(const TParams* params) {
  if (params && params->Count() > 0) {
    Open();
    const auto assign = [&] {
      for (int i = 0; i < params->Count(); ++i) {
        const TParam* param = params->Items(i);
        // An unnamed parameter goes by position to the index field of the same number. Both range
        // ends get the same values, so a single 3 selects 3 to 3.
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

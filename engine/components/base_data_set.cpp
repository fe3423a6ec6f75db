#include "engine/components/base_data_set.h"

namespace norvik {

void TNORVIKBaseDataSet::AddFieldDefinition(const TDecodedField& field) {
  if (field.DataType == ftUnknown) return;
  TFieldDefs& defs = FieldDefs();
  defs.BeginUpdate();
  try {
    TFieldDef* def = defs.AddFieldDef();
    def->SetName(field.Name);
    def->SetDataType(field.DataType);
    def->SetSize(field.Size);
    def->SetRequired(field.DataType != ftAutoInc && field.Required);
    def->SetFieldNo(field.FieldNo);
  } catch (...) {
    defs.EndUpdate();
    throw;
  }
  defs.EndUpdate();
}

}  // namespace norvik

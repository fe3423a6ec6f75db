/*
 * Carries field values between engine records and the framework's buffers, and turns decoded
 * engine definitions into framework ones. Reading and writing both go through the cursor in
 * FHandle and do nothing without a cursor, a record or a positive field number. When the engine's
 * value is wider than the framework's, either direction goes through a zero-filled scratch vector,
 * so the two sizes never have to agree.
 */
#include "engine/components/base_data_set.h"

#include <cstring>
#include <vector>

#include "engine/cursor/data_cursor.h"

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
    // Both ways out call EndUpdate, so an exception from a setter can't leave the definitions in
    // their update state.
    defs.EndUpdate();
    throw;
  }
  defs.EndUpdate();
}

namespace {

const TFieldDefinition* EngineDefinition(TDataCursor& cursor, int fieldNo, bool physical) {
  // The range is checked before the cast: 65537 would otherwise wrap to 1 and find another field's
  // definition.
  if (fieldNo <= 0 || fieldNo > 0xFFFF) return nullptr;
  const auto number = static_cast<uint16_t>(fieldNo);
  return physical ? cursor.GetPhysicalFieldDefinition(number) : cursor.GetFieldDefinition(number);
}

// The engine's size of a field's value when it is wider than the framework's form, else 0.
size_t WiderEngineSize(TDataCursor& cursor, const TField* field, bool physical) {
  if (field->IsBlob()) return 0;
  const TFieldDefinition* definition = EngineDefinition(cursor, field->FieldNo(), physical);
  // An engine size of 300 against a framework size of 256 gives 300; equal sizes give 0, and the
  // caller then needs no scratch.
  return definition && definition->DataSize > field->DataSize() ? definition->DataSize : 0;
}

}  // namespace

bool TNORVIKBaseDataSet::ReadEngineField(TField* field, const uint8_t* record, void* buffer,
                                         bool physical) const {
  if (!FHandle || !record || field->FieldNo() <= 0) return false;
  bool isBlank = true;
  // The engine's definition, looked up once for both the size and the value.
  const TFieldDefinition* definition = EngineDefinition(*FHandle, field->FieldNo(), physical);
  if (!definition) {
    // The cursor raises its error for the number.
    const auto number = static_cast<uint16_t>(field->FieldNo());
    auto* target = field->IsBlob() ? nullptr : static_cast<uint8_t*>(buffer);
    if (physical) {
      FHandle->GetPhysicalField(number, record, target, isBlank);
    } else {
      FHandle->GetField(number, record, target, isBlank);
    }
    return !isBlank;
  }
  // A BLOB field ends here even with a buffer: the buffer stays untouched and only the presence of
  // a value is reported.
  if (!buffer || field->IsBlob()) {
    TDataCursor::InternalGetField(*definition, record, nullptr, isBlank);
    return !isBlank;
  }
  if (definition->DataSize <= field->DataSize()) {
    TDataCursor::InternalGetField(*definition, record, static_cast<uint8_t*>(buffer), isBlank);
    return !isBlank;
  }
  // With sizes 300 and 256, the engine fills 300 bytes here and the first 256 are copied out;
  // reading straight into the buffer would overrun it by 44.
  std::vector<uint8_t> scratch(definition->DataSize, 0);
  TDataCursor::InternalGetField(*definition, record, scratch.data(), isBlank);
  std::memcpy(buffer, scratch.data(), static_cast<size_t>(field->DataSize()));
  return !isBlank;
}

void TNORVIKBaseDataSet::WriteEngineField(TField* field, uint8_t* record, const void* buffer,
                                          bool physical, bool writeToExpressions) const {
  if (!FHandle || !record || field->FieldNo() <= 0) return;
  const auto number = static_cast<uint16_t>(field->FieldNo());
  const auto* value = static_cast<const uint8_t*>(buffer);
  // Declared outside the branch because value may point into it until the put below.
  std::vector<uint8_t> scratch;
  const size_t wider = value ? WiderEngineSize(*FHandle, field, physical) : 0;
  if (wider > 0) {
    scratch.assign(wider, 0);
    std::memcpy(scratch.data(), value, static_cast<size_t>(field->DataSize()));
    value = scratch.data();
  }
  if (physical) {
    FHandle->PutPhysicalField(number, record, value, false);
  } else {
    FHandle->PutField(number, record, value, writeToExpressions, false);
  }
}

}  // namespace norvik

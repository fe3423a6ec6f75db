// Full-text keys of whole records: each text-indexed field of the table (slot 31's key fields,
// in their order) gives the words of its value. A string field's value is its text up to the
// terminating zero; a null field has no words.
//
// The record writes call Add, Modify and Remove for the record they write; table-wide builds
// (index rebuilds, repair) call Create and Verify for each stored record.

#include <cstring>
#include <optional>
#include <string_view>

#include "engine/cursor/data_cursor.h"
#include "engine/library/native_types.h"

namespace norvik {

namespace {

// Calls Visit(field, key field number) for each text-indexed field in key order until it
// answers false; false when it did.
template <typename Visit>
bool ForEachTextField(TDataCursor& cursor, Visit visit) {
  const TIndexDefinition& text = cursor.GetIndexDefinition(TEXT_INDEX_POS);
  for (const uint16_t number : text.KeyFields) {
    if (number == 0) break;
    const TFieldDefinition* field = cursor.GetPhysicalFieldDefinition(number);
    // The structure checks admit only existing string and memo fields.
    if (!field) cursor.RaiseCursorError(NORVIK_HEADERCORRUPT);
    const uint16_t keyNumber = cursor.FAlteringStructure ? field->FieldPos : field->FieldNum;
    if (!visit(*field, keyNumber)) return false;
  }
  return true;
}

// The text of a string field of a record; none when the field is null or no string field.
std::optional<std::string_view> StringText(const TFieldDefinition& field,
                                           const uint8_t* recordBuffer) {
  if (field.DataType != TYPE_ZSTRING) return std::nullopt;
  bool isBlank = false;
  TDataCursor::InternalGetField(field, recordBuffer, nullptr, isBlank);
  if (isBlank) return std::nullopt;
  const char* text = reinterpret_cast<const char*>(recordBuffer + field.Offset + 1);
  return std::string_view(text, strnlen(text, field.DataSize));
}

}  // namespace

void TDataCursor::AddTextIndexes(const uint8_t* recordBuffer, int32_t recordNum) {
  const int32_t recordID = GetRecordID(recordBuffer);
  ForEachTextField(*this, [&](const TFieldDefinition& field, uint16_t keyNumber) {
    if (const auto text = StringText(field, recordBuffer)) {
      AddTextKeyValues(keyNumber, field.FieldName, *text, recordID, recordNum);
    }
    return true;
  });
}

void TDataCursor::CreateTextIndexes(const uint8_t* recordBuffer, int32_t recordNum) {
  const int32_t recordID = GetRecordID(recordBuffer);
  ForEachTextField(*this, [&](const TFieldDefinition& field, uint16_t keyNumber) {
    if (const auto text = StringText(field, recordBuffer)) {
      AddTextKeyValues(keyNumber, field.FieldName, *text, recordID, recordNum);
    }
    return true;
  });
}

bool TDataCursor::VerifyTextIndexes(const uint8_t* recordBuffer, int32_t recordNum) {
  const int32_t recordID = GetRecordID(recordBuffer);
  return ForEachTextField(*this, [&](const TFieldDefinition& field, uint16_t keyNumber) {
    const auto text = StringText(field, recordBuffer);
    return !text || VerifyTextKeyValues(keyNumber, field.FieldName, *text, recordID, recordNum);
  });
}

bool TDataCursor::ModifyTextIndexes(const uint8_t* newRecordBuffer, const uint8_t* oldRecordBuffer,
                                    int32_t recordNum) {
  const int32_t recordID = GetRecordID(newRecordBuffer);
  const int32_t oldRecordID = GetRecordID(oldRecordBuffer);
  // Any field's change counts: the index header must be flushed when any key moved.
  bool changed = false;
  ForEachTextField(*this, [&](const TFieldDefinition& field, uint16_t keyNumber) {
    const auto text = StringText(field, newRecordBuffer);
    const auto oldText = StringText(field, oldRecordBuffer);
    if (text || oldText) {
      changed |= ModifyTextKeyValues(keyNumber, field.FieldName, text.value_or(""),
                                     oldText.value_or(""), recordID, oldRecordID, recordNum);
    }
    return true;
  });
  return changed;
}

void TDataCursor::RemoveTextIndexes(const uint8_t* recordBuffer) {
  const int32_t recordID = GetRecordID(recordBuffer);
  ForEachTextField(*this, [&](const TFieldDefinition& field, uint16_t keyNumber) {
    if (const auto text = StringText(field, recordBuffer)) {
      RemoveTextKeyValues(keyNumber, field.FieldName, *text, recordID);
    }
    return true;
  });
}

}  // namespace norvik

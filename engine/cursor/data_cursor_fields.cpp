// Field values of record buffers and the field and index definitions behind them.
//
// A field's value in a record buffer is its has-value byte at Offset (1 = a value, anything
// else = null) and DataSize bytes of its native form; a BLOB field's first 4 bytes are its
// first block number or, while the BLOB is open in the cursor, the negated handle of its
// buffer. The record ID and hash pseudo-fields read the record header and are never null.

#include <algorithm>
#include <cstring>
#include <string>

#include "engine/cursor/data_cursor.h"
#include "engine/library/locale_collation.h"
#include "engine/library/native_types.h"
#include "engine/library/stored_bytes.h"
#include "engine/storage/record_layout.h"

namespace norvik {

namespace {

// Reads and writes single field values inside a caller's record buffer, and looks up the
// definitions that say where each value lies. The four public get and put methods first resolve a
// field number, either in the cursor's own FFieldDefinitions or in those of FDataTable, and raise
// NORVIK_OUTOFRANGE when nothing matches. The resolved definition then goes to InternalGetField or
// InternalPutField, which do the byte work. A completed write to a field that is not an expression
// field ends by recalculating the expression fields of the same buffer. FAlteringStructure changes
// how numbers are resolved, so the same number can select another field while it is set.
constexpr int32_t BLOB_HANDLE_SIZE = 4;

}  // namespace

// --- Values --------------------------------------------------------------------------------------

void TDataCursor::GetField(uint16_t fieldNum, const uint8_t* recordBuffer, uint8_t* fieldBuffer,
                           bool& isBlank) {
  InternalGetField(GetFieldDefinitionByNumberOrPos(fieldNum), recordBuffer, fieldBuffer, isBlank);
}

void TDataCursor::PutField(uint16_t fieldNum, uint8_t* recordBuffer, const uint8_t* fieldBuffer,
                           bool writeToExpressions, bool blobEmpty) {
  InternalPutField(GetFieldDefinitionByNumberOrPos(fieldNum), recordBuffer, fieldBuffer,
                   writeToExpressions, blobEmpty);
}

void TDataCursor::GetPhysicalField(uint16_t fieldNum, const uint8_t* recordBuffer,
                                   uint8_t* fieldBuffer, bool& isBlank) {
  const TFieldDefinition* field = GetPhysicalFieldDefinition(fieldNum);
  if (!field) RaiseFieldError(NORVIK_OUTOFRANGE, std::to_string(fieldNum));
  InternalGetField(*field, recordBuffer, fieldBuffer, isBlank);
}

void TDataCursor::PutPhysicalField(uint16_t fieldNum, uint8_t* recordBuffer,
                                   const uint8_t* fieldBuffer, bool blobEmpty) {
  const TFieldDefinition* field = GetPhysicalFieldDefinition(fieldNum);
  if (!field) RaiseFieldError(NORVIK_OUTOFRANGE, std::to_string(fieldNum));
  // Passing false for writeToExpressions means a put to an expression field through this path is
  // dropped without an error.
  InternalPutField(*field, recordBuffer, fieldBuffer, false, blobEmpty);
}

void TDataCursor::InternalGetField(const TFieldDefinition& field, const uint8_t* recordBuffer,
                                   uint8_t* fieldBuffer, bool& isBlank) {
  // Pseudo-fields have no has-value byte, so their data starts at Offset itself and not at Offset
  // + 1.
  if (IsPseudoField(field.FieldNum)) {
    isBlank = false;
    if (fieldBuffer) std::memcpy(fieldBuffer, recordBuffer + field.Offset, field.DataSize);
    return;
  }
  isBlank = recordBuffer[field.Offset] != 1;
  // A null fieldBuffer asks only whether the field is blank. With a buffer, the bytes are copied
  // even for a blank field, so callers must go by isBlank and not by the content.
  if (fieldBuffer) {
    const int32_t size = field.DataType == TYPE_BLOB ? BLOB_HANDLE_SIZE : field.DataSize;
    std::memcpy(fieldBuffer, recordBuffer + field.Offset + 1, size);
  }
}

void TDataCursor::InternalPutField(const TFieldDefinition& field, uint8_t* recordBuffer,
                                   const uint8_t* fieldBuffer, bool writeToExpressions,
                                   bool blobEmpty) {
  if (IsPseudoField(field.FieldNum)) return;
  // This return also skips the recalculation at the end, so an ignored write leaves the record
  // buffer untouched.
  if (field.ExpressionField && !writeToExpressions) return;
  uint8_t& hasValue = recordBuffer[field.Offset];
  uint8_t* value = recordBuffer + field.Offset + 1;
  if (!fieldBuffer) {
    // Setting a BLOB to null clears only its has-value byte; the block number or negated handle
    // stays in the buffer.
    if (field.DataType != TYPE_BLOB) std::memset(value, 0, field.DataSize);
    hasValue = 0;
  } else if (field.DataType == TYPE_ZSTRING) {
    // Clearing the whole field first supplies the terminator and leaves no bytes of a longer
    // earlier value behind the new text.
    std::memset(value, 0, field.DataSize);
    // One byte is kept for the terminator: with DataSize 11, at most 10 bytes of text are stored
    // and the rest is cut off.
    const size_t longest = field.DataSize > 0 ? field.DataSize - 1 : 0;
    size_t length = strnlen(reinterpret_cast<const char*>(fieldBuffer), longest);
    // Except for SUBTYPE_FIXED, trailing blanks are dropped: "ab  " is stored with length 2, and a
    // text of blanks only shrinks to length 0.
    if (field.SubType != SUBTYPE_FIXED) {
      while (length > 0 && fieldBuffer[length - 1] == ' ') --length;
    }
    std::memcpy(value, fieldBuffer, length);
    char* text = reinterpret_cast<char*>(value);
    if (field.CharCase == LOWER_CASE) OSLowerString(FLocaleID, text);
    if (field.CharCase == UPPER_CASE) OSUpperString(FLocaleID, text);
    // An empty text counts as null, so storing "" or, outside SUBTYPE_FIXED, only blanks clears
    // the has-value byte.
    hasValue = value[0] != 0 ? 1 : 0;
  } else if (field.DataType == TYPE_BLOB) {
    std::memcpy(value, fieldBuffer, BLOB_HANDLE_SIZE);
    // Only a negative value, the handle of an open BLOB, can set the has-value byte here. For a
    // block number such as 12, or with blobEmpty set, the byte keeps its earlier state.
    if (GetInt32(value) < 0 && !blobEmpty) hasValue = 1;
  } else {
    std::memcpy(value, fieldBuffer, field.DataSize);
    // Any nonzero 16-bit value becomes 1, so 0xFFFF and 1 are stored as the same bytes.
    if (field.DataType == TYPE_BOOL) PutUInt16(value, GetUInt16(value) != 0 ? 1 : 0);
    hasValue = 1;
  }
  if (!field.ExpressionField) CalculateExpressionFields(recordBuffer);
}

// --- Definitions ---------------------------------------------------------------------------------

TFieldDefinition* TDataCursor::GetFieldDefinition(uint16_t fieldNum) {
  if (IsPseudoField(fieldNum)) {
    return FDataTable ? FDataTable->GetFieldDefinitionByNumber(fieldNum) : nullptr;
  }
  // While the structure is being altered, fields are matched by FieldNum; otherwise the number is
  // taken as a 1-based position. With two fields numbered 1 and 3, number 3 finds the second
  // during an alteration and gives nullptr outside one.
  if (FAlteringStructure) {
    for (TFieldDefinition& field : FFieldDefinitions) {
      if (field.FieldNum == fieldNum) return &field;
    }
    return nullptr;
  }
  // Zero must be refused here, because the index below is fieldNum - 1.
  if (fieldNum < 1 || fieldNum > FFieldDefinitions.size()) return nullptr;
  return &FFieldDefinitions[fieldNum - 1];
}

// Follows the same number-or-position rule as GetFieldDefinition, but over the table's
// definitions, and needs FDataTable to be set.
TFieldDefinition* TDataCursor::GetPhysicalFieldDefinition(uint16_t fieldNum) {
  if (IsPseudoField(fieldNum) || FAlteringStructure) {
    return FDataTable->GetFieldDefinitionByNumber(fieldNum);
  }
  return FDataTable->GetFieldDefinitionByPos(fieldNum);
}

TFieldDefinition& TDataCursor::GetFieldDefinitionByNumberOrPos(uint16_t fieldNum) {
  TFieldDefinition* field = GetFieldDefinition(fieldNum);
  if (!field) RaiseFieldError(NORVIK_OUTOFRANGE, std::to_string(fieldNum));
  return *field;
}

TFieldDefinition& TDataCursor::GetFieldDefinitionByPos(int32_t fieldIndex) {
  if (fieldIndex < 1 || fieldIndex > FFieldCount) {
    RaiseFieldError(NORVIK_OUTOFRANGE, std::to_string(fieldIndex));
  }
  return FFieldDefinitions[fieldIndex - 1];
}

// Matches FieldNum in either mode and sees only the cursor's own definitions, without the detour
// to the table that GetFieldDefinition makes for pseudo-fields.
TFieldDefinition& TDataCursor::GetFieldDefinitionByNumber(uint16_t fieldNum) {
  for (TFieldDefinition& field : FFieldDefinitions) {
    if (field.FieldNum == fieldNum) return field;
  }
  RaiseFieldError(NORVIK_OUTOFRANGE, std::to_string(fieldNum));
}

TFieldDefinition& TDataCursor::GetFieldDefinitionByName(std::string_view nameOfField) {
  for (TFieldDefinition& field : FFieldDefinitions) {
    if (SameFieldName(field.FieldName, nameOfField)) return field;
  }
  RaiseFieldError(NORVIK_OUTOFRANGE, std::string(nameOfField));
}

bool TDataCursor::FieldExists(std::string_view nameOfField) const {
  return std::any_of(
      FFieldDefinitions.begin(), FFieldDefinitions.end(),
      [&](const TFieldDefinition& f) { return SameFieldName(f.FieldName, nameOfField); });
}

TFieldDefinition* TDataCursor::GetPhysicalFieldDefinitionByPos(int32_t fieldIndex) {
  return FDataTable->GetFieldDefinitionByPos(fieldIndex);
}

TFieldDefinition* TDataCursor::GetPhysicalFieldDefinitionByNumber(uint16_t fieldNum) {
  return FDataTable->GetFieldDefinitionByNumber(fieldNum);
}

TFieldDefinition* TDataCursor::GetPhysicalFieldDefinitionByName(std::string_view nameOfField) {
  return FDataTable->GetFieldDefinitionByName(nameOfField);
}

int32_t TDataCursor::GetPhysicalFieldNumber(std::string_view nameOfField) const {
  return FDataTable->GetFieldNumber(nameOfField);
}

// A name unknown to the cursor raises an error, while a cursor field whose OriginFieldNum is 0
// gives nullptr, so callers must check the result.
TFieldDefinition* TDataCursor::GetPhysicalFieldDefinitionForFieldName(
    std::string_view nameOfField) {
  const uint16_t origin = GetFieldDefinitionByName(nameOfField).OriginFieldNum;
  return origin == 0 ? nullptr : FDataTable->GetFieldDefinitionByNumber(origin);
}

// Overwrites the whole definition in place, Offset and DataSize included; the other definitions
// are not adjusted to it.
void TDataCursor::UpdateFieldDefinitionByPos(int32_t fieldIndex,
                                             const TFieldDefinition& definition) {
  GetFieldDefinitionByPos(fieldIndex) = definition;
}

void TDataCursor::UpdatePhysicalFieldDefinitionByPos(int32_t fieldIndex,
                                                     const TFieldDefinition& definition) {
  FDataTable->UpdateFieldDefinitionByPos(fieldIndex, definition);
}

const TIndexDefinition& TDataCursor::GetIndexDefinition(int32_t curIndexPos) const {
  if (curIndexPos < 0 || curIndexPos >= INDEX_SLOT_COUNT) RaiseCursorError(NORVIK_INDEXCORRUPT);
  return FDataTable->GetIndexDefinition(curIndexPos);
}

const std::string& TDataCursor::GetActiveIndexName() const {
  // The result is a reference, so the empty name needs storage that outlives the call.
  static const std::string none;
  return FIndexPos < INDEX_SLOT_COUNT ? FDataTable->GetIndexDefinition(FIndexPos).IndexName : none;
}

int32_t TDataCursor::GetPhysicalRecordSize() const {
  return FDataTable->GetRecordSize();
}

uint16_t TDataCursor::GetPhysicalFieldCount() const {
  return FDataTable->GetFieldCount();
}

uint16_t TDataCursor::GetBlobFieldCount() const {
  return FDataTable->GetBlobFieldCount();
}

const uint8_t* TDataCursor::GetCurrentRecordBuffer() const {
  return FCurrentRecord->GetBuffer();
}

// Callers depend on this not returning: they dereference the missing definition next, or end
// without a return value.
void TDataCursor::RaiseFieldError(TErrorCode code, const std::string& fieldName) const {
  TErrorArgs args = Names();
  args.FieldName = fieldName;
  RaiseError(code, args);
}

}  // namespace norvik

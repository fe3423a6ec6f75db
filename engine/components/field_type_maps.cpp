/*
 * Translates field types between the framework and the engine through constant tables, and turns
 * an engine field definition into framework values. The two directions are not exact inverses,
 * because several field types share one native type and are told apart only by subtype. Decoding
 * therefore takes a base type from DataTypeMap and then refines it by subtype. The size check
 * works on its own and uses none of the tables.
 */
#include "engine/components/field_type_maps.h"

#include "platform/data/data_errors.h"

namespace norvik {

// Entries stand in the order of TFieldType, so a change to that enumeration must be matched here.
// TYPE_UNKNOWN marks a field type without a native one, such as ftVariant.
const std::array<TNativeType, FIELD_TYPE_COUNT> FldTypeMap = {
    TYPE_UNKNOWN, TYPE_ZSTRING,  TYPE_INT16,   TYPE_INT32,   TYPE_UINT16,  TYPE_BOOL,
    TYPE_FLOAT,   TYPE_FLOAT,    TYPE_BCD,     TYPE_DATE,    TYPE_TIME,    TYPE_TIMESTAMP,
    TYPE_BYTES,   TYPE_VARBYTES, TYPE_INT32,   TYPE_BLOB,    TYPE_BLOB,    TYPE_BLOB,
    TYPE_BLOB,    TYPE_BLOB,     TYPE_BLOB,    TYPE_BLOB,    TYPE_CURSOR,  TYPE_ZSTRING,
    TYPE_ZSTRING, TYPE_INT64,    TYPE_ADT,     TYPE_ARRAY,   TYPE_REF,     TYPE_TABLE,
    TYPE_BLOB,    TYPE_BLOB,     TYPE_UNKNOWN, TYPE_UNKNOWN, TYPE_UNKNOWN, TYPE_ZSTRING};

// Filled by name, so it does not depend on the enumeration's order; types not listed keep subtype
// 0.
const std::array<uint16_t, FIELD_TYPE_COUNT> FldSubTypeMap = [] {
  std::array<uint16_t, FIELD_TYPE_COUNT> map{};
  map[ftCurrency] = SUBTYPE_MONEY;
  map[ftAutoInc] = SUBTYPE_AUTOINC;
  map[ftMemo] = SUBTYPE_MEMO;
  map[ftGraphic] = SUBTYPE_GRAPHIC;
  map[ftFmtMemo] = SUBTYPE_MEMO;
  map[ftFixedChar] = SUBTYPE_FIXED;
  map[ftWideString] = SUBTYPE_UNICODE;
  map[ftGuid] = SUBTYPE_GUID;
  return map;
}();

const std::array<uint8_t, FIELD_TYPE_COUNT> TypeSizes = [] {
  std::array<uint8_t, FIELD_TYPE_COUNT> sizes{};
  sizes[ftString] = 20;
  sizes[ftBCD] = 4;
  sizes[ftBytes] = 16;
  sizes[ftVarBytes] = 16;
  sizes[ftFixedChar] = 20;
  sizes[ftWideString] = 20;
  sizes[ftArray] = 10;
  sizes[ftGuid] = 38;
  return sizes;
}();

// Indexed by native type number. Signed and unsigned 32-bit integers both become ftInteger.
const std::array<TFieldType, MAX_FIELD_TYPES> DataTypeMap = {
    ftUnknown, ftString,  ftDate,     ftBlob,     ftBoolean, ftSmallint, ftInteger,   ftFloat,
    ftBCD,     ftBytes,   ftTime,     ftDateTime, ftWord,    ftInteger,  ftUnknown,   ftVarBytes,
    ftUnknown, ftUnknown, ftLargeint, ftLargeint, ftADT,     ftArray,    ftReference, ftDataSet};

// Indexed by subtype minus SUBTYPE_MEMO, so the first entry belongs to the memo subtype.
const std::array<TFieldType, 15> BlobTypeMap = {ftMemo, ftBlob, ftMemo, ftBlob, ftGraphic,
                                                ftBlob, ftBlob, ftBlob, ftBlob, ftBlob,
                                                ftBlob, ftMemo, ftBlob, ftBlob, ftBlob};

void CheckTypeSize(TFieldType fieldType, uint16_t size) {
  bool valid;
  switch (fieldType) {
    case ftString:
    case ftFixedChar:
    case ftWideString:
    case ftGuid:
    case ftBytes:
    case ftVarBytes:
      valid = size >= 1 && size <= MAX_FIELD_SIZE;
      break;
    case ftBCD:
      // The size is unsigned, so 0 passes without a lower bound.
      valid = size <= 32;
      break;
    default:
      // The type alone fixes the width here, so even ftInteger with size 4 is refused.
      valid = size == 0;
      break;
  }
  if (!valid) DatabaseError(SInvalidFieldSize);
}

TDecodedField DecodeFieldDefinition(const TFieldDefinition& definition) {
  TDecodedField field;
  field.Name = definition.FieldName;
  field.DataType =
      definition.DataType < MAX_FIELD_TYPES ? DataTypeMap[definition.DataType] : ftUnknown;
  switch (definition.DataType) {
    case TYPE_ZSTRING:
    case TYPE_BYTES:
    case TYPE_VARBYTES:
      field.Size = definition.Length;
      if (definition.SubType == SUBTYPE_FIXED) field.DataType = ftFixedChar;
      if (definition.SubType == SUBTYPE_UNICODE) field.DataType = ftWideString;
      if (definition.SubType == SUBTYPE_GUID) field.DataType = ftGuid;
      break;
    case TYPE_BLOB:
      // Subtypes outside the range, 0 among them, keep the plain ftBlob from DataTypeMap.
      if (definition.SubType >= SUBTYPE_MEMO && definition.SubType <= SUBTYPE_BFILE) {
        field.DataType = BlobTypeMap[definition.SubType - SUBTYPE_MEMO];
      }
      break;
    case TYPE_INT32:
      if (definition.SubType == SUBTYPE_AUTOINC) field.DataType = ftAutoInc;
      break;
    case TYPE_FLOAT:
      if (definition.SubType == SUBTYPE_MONEY) field.DataType = ftCurrency;
      break;
    case TYPE_BCD:
      // For BCD the size means the decimals: two decimals give size 2.
      field.Size = definition.Decimals;
      break;
    default:
      break;
  }
  field.Required = definition.Required;
  field.DefaultValue = definition.Default;
  field.MinValue = definition.Minimum;
  field.MaxValue = definition.Maximum;
  field.Description = definition.Description;
  // The cast relies on both enumerations numbering the cases alike.
  field.CharCase = static_cast<TFieldCharCase>(definition.CharCase);
  field.Compression = definition.Compression;
  field.FieldNo = definition.FieldNum;
  return field;
}

}  // namespace norvik

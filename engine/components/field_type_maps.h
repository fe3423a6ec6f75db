// The bridge between the framework's field types (TFieldType, platform/data) and the engine's
// native types: the four mapping tables, the default sizes, the size check, and the decoding
// of an engine field definition into the values a dataset's field definitions take.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "engine/cursor/table_structure.h"
#include "engine/library/field_definition.h"
#include "engine/library/native_types.h"
#include "platform/data/data_types.h"

namespace norvik {

// Native type and subtype of each field type (only the subtype's low byte is stored).
extern const std::array<TNativeType, FIELD_TYPE_COUNT> FldTypeMap;
extern const std::array<uint16_t, FIELD_TYPE_COUNT> FldSubTypeMap;
// Default size of each field type.
extern const std::array<uint8_t, FIELD_TYPE_COUNT> TypeSizes;
// Field type of each native type 0 to 23.
inline constexpr int MAX_FIELD_TYPES = 24;
extern const std::array<TFieldType, MAX_FIELD_TYPES> DataTypeMap;
// Field type of each BLOB subtype 22 (memo) to 36 (BFILE).
extern const std::array<TFieldType, 15> BlobTypeMap;

// "Invalid field size" unless Size suits the type: texts and byte runs 1 to 512, BCD 0 to
// 32, every other type 0.
void CheckTypeSize(TFieldType fieldType, uint16_t size);

// The framework's values of one engine field definition.
enum TFieldCharCase : uint8_t { fcNoChange, fcLowerCase, fcUpperCase };

struct TDecodedField {
  int32_t FieldNo = 0;
  std::string Name;
  TFieldType DataType = ftUnknown;
  uint16_t Size = 0;
  bool Required = false;
  std::string DefaultValue;
  std::string MinValue;
  std::string MaxValue;
  std::string Description;
  TFieldCharCase CharCase = fcNoChange;
  uint8_t Compression = 0;
};

TDecodedField DecodeFieldDefinition(const TFieldDefinition& definition);

}  // namespace norvik

// A table structure as the cursor creates a table from it (CreateTable) and as the structure
// checks complete it: the table settings, the field definitions and the index definitions.
//
// Field positions count from 1: position N is FieldDefinitions[N - 1]. Index slot 0 is the
// primary index (left without key fields, it becomes the automatic primary index on the record
// ID), slots 1 to NumberOfIndexes the secondary indexes and slot 31 the full-text index; the
// other slots are not looked at.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/library/field_definition.h"
#include "engine/library/locale_string_list.h"
#include "engine/library/string_helpers.h"
#include "engine/storage/index_definition.h"
#include "engine/storage/table_limits.h"

namespace norvik {

// Limits of a table structure beyond the file formats' (table_limits.h).
inline constexpr size_t MAX_PASSWORD_LENGTH = 128;  // characters of a trimmed table password
inline constexpr uint16_t MAX_FIELD_SIZE = 512;     // string and byte field lengths
inline constexpr uint16_t MAX_WIDE_FIELD_SIZE = 256;
inline constexpr uint8_t BEST_COMPRESSION = 9;  // BLOB compression levels 0 to 9
inline constexpr uint16_t AUTO_PRIMARYKEY_SIZE = 5;
// Page sizes that GetMaxPageSize chooses from, by the largest key they must hold.
inline constexpr int32_t SMALL_KEY_SIZE = 256;
inline constexpr int32_t SMALL_PAGE_SIZE = 4096;
inline constexpr int32_t MEDIUM_KEY_SIZE = 512;
inline constexpr int32_t MEDIUM_PAGE_SIZE = 8192;
inline constexpr int32_t LARGE_PAGE_SIZE = 16384;
// Name of the primary index in errors.
inline constexpr char PRIMARY_INDEX_NAME[] = "Primary";

using TIndexDefinitionSlots = std::array<TIndexDefinition, INDEX_SLOT_COUNT>;

struct TTableStructure {
  int32_t NewLocaleID = 0;
  uint16_t NewUserMajorVersion = 0;
  uint16_t NewUserMinorVersion = 0;
  bool NewEncrypted = false;
  std::string NewPassword;
  std::string NewDescription;
  int32_t NewIndexPageSize = DEFAULT_PAGE_SIZE;
  int32_t NewBlobBlockSize = DEFAULT_BLOCK_SIZE;
  // -1 gives a new table 0.
  int32_t NewLastAutoIncID = -1;
  // Full-text parameters: a given stop-word list replaces the engine's default words, a
  // non-empty set replaces the default space (include) characters.
  std::optional<TLocaleStringList> NewTextIndexStopWords;
  TCharSet NewTextIndexSpaceChars;
  TCharSet NewTextIndexIncludeChars;
  std::vector<TFieldDefinition> FieldDefinitions;
  int NumberOfIndexes = 0;
  TIndexDefinitionSlots IndexDefinitions;
};

}  // namespace norvik

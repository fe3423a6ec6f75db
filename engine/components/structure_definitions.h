// Engine field and index definitions from the framework's structure values, and index
// definitions back into them: what a table component hands the engine to create or alter a
// table and what it shows of an existing table's indexes. Field definitions decode in
// field_type_maps.h.
//
// Key fields travel as names separated by ";"; the pseudo fields "RecordID" and "RecordHash"
// stand for the key numbers 0xFFFF and 0xFFFE.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/components/field_type_maps.h"
#include "engine/storage/index_definition.h"
#include "platform/data/data_types.h"

namespace norvik {

inline constexpr uint16_t RECORDID_KEY_FIELD = 0xFFFF;
inline constexpr uint16_t RECORDHASH_KEY_FIELD = 0xFFFE;
// Texts of a field definition (default, bounds, description) keep at most this many bytes.
inline constexpr size_t MAX_FIELD_TEXT_SIZE = 100;
// Length of a GUID text field.
inline constexpr uint16_t TYPE_GUID_LENGTH = 38;

// The framework's values of one engine index definition.
struct TDecodedIndex {
  std::string Name;
  std::string Fields;
  TIndexOptions Options;
  std::string DescFields;
  TIndexCompression Compression = icNone;
  bool NoKeyStats = false;
};

// A fresh definition (everything else zero) with the field's name (cut to 60 bytes), number,
// native type and subtype, length or decimals by type (a GUID always 38), required flag,
// texts (cut to 100 bytes), character case and compression.
void EncodeFieldDefinition(TFieldDefinition& definition, const TDecodedField& field);

// KeyPos is the index's slot (0: the primary index). FieldNames are the table's fields in
// number order; a key field beyond them contributes no name.
TDecodedIndex DecodeIndexDefinition(const TIndexDefinition& definition, uint8_t keyPos,
                                    const std::vector<std::string>& fieldNames);

// The number of a named field; raises for an unknown name ("Field '%s' not found").
using TFieldNumberOf = std::function<uint16_t(const std::string& name)>;

// A fresh definition from the values: at most 128 key fields (the rest ignored); a
// descending field that is no key field changes nothing. The primary flag is not stored: the
// primary index is the one in slot 0.
void EncodeIndexDefinition(TIndexDefinition& definition, const TDecodedIndex& index,
                           const TFieldNumberOf& fieldNumberOf);

// The names of a list separated by ";", blanks around each trimmed, empty names skipped.
std::vector<std::string> SplitFieldNames(const std::string& fieldNames);

}  // namespace norvik

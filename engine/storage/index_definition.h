// TIndexDefinition: the description of one index of a table, as kept in the 32 definition
// slots of the index file, in cursors and in remote messages.
//
// Stored form (768 bytes, little-endian; string[n] is a length byte and n characters):
//
//   offset  width        field                meaning
//   ------  -----------  -------------------  ---------------------------------------------
//        0  string[60]   IndexName            empty for the primary index
//       61  uint16       KeySize              bytes of one key: the sum over the key fields of
//                                             indexed size + 1, + 4 when not unique
//       63  bool         KeyForeign           foreign-key description (carried only)
//       64  uint8        KeyForeignRule       as above
//       65  string[60]   KeyForeignTable      as above
//      126  bool         KeyDescending        whole index descending
//      127  bool         KeyCaseInsensitive   string key bytes are upper-cased
//      128  bool         KeyUnique            unique index (the primary index always is)
//      129  uint8        KeyCompressionType   icNone, icDuplicateByte, icTrailingByte, icFull
//      130  uint8        KeyFieldCount        1 to 128
//      131  128 x bool   KeyDescendingFields  per key field descending
//      259  128 x uint16 KeyFields            field numbers in key order, then zeros; 65535 is
//                                             "RecordID", 65534 "RecordHash"
//      515  bool         NoKeyStatistics      non-leaf entries carry no lower-key count
//      516  bool         IndexChanged         in-memory work flag as it was when written
//      517  bool         RemoveIndex          in-memory work flag of header repair
//      518  250 bytes    EmptySpace           zeros
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "engine/library/field_definition.h"
#include "engine/storage/table_limits.h"

namespace norvik {

inline constexpr int INDEX_DEFINITION_SIZE = 768;
inline constexpr int MAX_INDEXNAME_SIZE = 60;
inline constexpr char TEXT_INDEX_NAME[] = "Sys Text";

// How the keys of an index's leaf pages are packed.
enum TIndexCompression : uint8_t {
  icNone = 0,           // whole keys
  icDuplicateByte = 1,  // leading bytes shared with the previous key left out
  icTrailingByte = 2,   // trailing zero bytes left out
  icFull = 3,           // both
};

struct TIndexDefinition {
  std::string IndexName;
  uint16_t KeySize = 0;
  bool KeyForeign = false;
  uint8_t KeyForeignRule = 0;
  std::string KeyForeignTable;
  bool KeyDescending = false;
  bool KeyCaseInsensitive = false;
  bool KeyUnique = false;
  TIndexCompression KeyCompressionType = icNone;
  uint8_t KeyFieldCount = 0;
  std::array<bool, MAX_NUM_FLDSINKEY> KeyDescendingFields{};
  std::array<uint16_t, MAX_NUM_FLDSINKEY> KeyFields{};
  bool NoKeyStatistics = false;
  bool IndexChanged = false;
  bool RemoveIndex = false;
};

// Writes the 768 stored bytes of a definition.
void EncodeIndexDefinition(const TIndexDefinition& definition, uint8_t* dest);

// Reads 768 stored bytes. False for a definition that cannot be used safely: a name longer
// than its field, a compression type above icFull, more than 128 key fields, or a key size
// above MAX_KEYLEN + 4. The caller raises its corruption error. For header repair
// (TDefinitionDecoding::Repair) only the compression type fails: an over-long name keeps its
// stored length, and the key field count and key size are taken as stored, for the repair to
// report and mend (DefinitionLayoutValid tells whether pages may use the definition).
bool DecodeIndexDefinition(const uint8_t* source, TIndexDefinition& definition,
                           TDefinitionDecoding decoding = TDefinitionDecoding::Strict);

// Whether pages can be laid out by a definition: at most 128 key fields and a key size of
// at most MAX_KEYLEN + 4.
bool DefinitionLayoutValid(const TIndexDefinition& definition);

// The automatic primary index of a table without one of its own: unnamed, unique, ascending,
// case-sensitive, one key field "RecordID", KeySize 5, icNone, with key statistics.
TIndexDefinition AutoPrimaryIndex();

// True when a slot-0 definition is the automatic primary index (its first key field is the
// record ID).
inline bool IsAutoPrimaryIndex(const TIndexDefinition& definition) {
  return definition.KeyFields[0] == RECORDID_FIELD_NUM;
}

}  // namespace norvik

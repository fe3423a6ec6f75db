// Building index keys from record values.
//
// A key of an ordinary index is KeySize bytes, zero-filled first. For each key field in
// order it holds a has-value byte (1 value, 0 null) and the field's indexed form of
// GetIndexedSize bytes; a non-unique index ends with the record ID in order-preserving form
// (FlipIntegerBits), so that equal values are ordered by record ID. The indexed forms are
// the order-preserving byte forms of key_forms.h:
//
//   native type                         indexed form
//   ----------------------------------  ---------------------------------------------------
//   string (all subtypes)               the bytes up to and including the first zero byte,
//                                       upper-cased under the table's locale when the index
//                                       ignores case; the rest of the field stays zero
//   DATE, INTEGER, TIME                 FlipIntegerBits of the 32-bit value
//   BOOLEAN, WORD                       FlipWordBits of the 16-bit value
//   SMALLINT                            FlipSmallIntBits
//   FLOAT, TIMESTAMP                    FlipFloatBits of the 64-bit value
//   BCD                                 FlipCurrencyBits of its currency value (8 bytes)
//   LARGEINT                            FlipLargeIntBits
//   anything else (bytes, var bytes)    the DataSize value bytes unchanged
//
// Descending order is not applied to key bytes; comparisons apply it.
#pragma once

#include <cstdint>

#include "engine/library/engine_errors.h"
#include "engine/library/field_definition.h"
#include "engine/storage/index_definition.h"

namespace norvik {

// Bytes of a field's indexed form: 8 for BCD, DataSize otherwise.
int32_t GetIndexedSize(const TFieldDefinition& field);

// Writes the indexed form of a value (source: the DataSize value bytes) starting one byte
// after dest, the position of the field's has-value byte, which the caller writes.
void PrepareDataForIndex(const TFieldDefinition& field, const uint8_t* source, uint8_t* dest,
                         bool caseInsensitive, int32_t localeID);

// Writes the first fieldCount key fields of a record's key (each its has-value byte and
// indexed form) from key[0] on, into zeroed bytes; the bytes written, or -1 (nothing
// dependable written) when they would run past room.
int32_t TryBuildKeyFields(const TIndexDefinition& index, int32_t fieldCount,
                          const TFieldDefinition* const* keyFields, const uint8_t* record,
                          int32_t localeID, int32_t room, uint8_t* key);

// Builds the key of a record (a whole record buffer, header included) for an index whose
// key fields are resolved in keyFields (KeyFieldCount entries; the pseudo-fields of
// record_layout.h for -1 and -2, which always have a value). Key fields that would run past
// KeySize (a damaged definition) raise NORVIK_INDEXCORRUPT with names instead of writing
// past the key.
void BuildIndexKey(const TIndexDefinition& index, const TFieldDefinition* const* keyFields,
                   const uint8_t* record, int32_t localeID, uint8_t* key, const TErrorArgs& names);
// The same, false instead of the error: for callers on a hot path whose error names cost
// more to make than the key.
[[nodiscard]] bool TryBuildIndexKey(const TIndexDefinition& index,
                                    const TFieldDefinition* const* keyFields, const uint8_t* record,
                                    int32_t localeID, uint8_t* key);

}  // namespace norvik

// The parameter buffer of TDataCursor::AddRecordBlock and UpdateRecordBlock: one entry per field
// of the cursor's list, in order, no gaps:
//
//   | Field       | Entry                                                                    |
//   |-------------|--------------------------------------------------------------------------|
//   | not a BLOB  | has-value (1; 0 = null), then the value in the field's native form       |
//   |             | (DataSize bytes, looked at only with a value)                            |
//   | BLOB        | has-value (1), length (4), index (4) into the call's BLOB values         |
//
// A BLOB travels beside the buffer, never as an address inside it: the index names one of the
// values the caller hands over with the buffer, and its length must be that value's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "engine/library/field_definition.h"

namespace norvik {

inline constexpr int32_t BLOB_PARAM_SIZE = 9;

// The BLOB values of one call, by their index.
using TRecordBlockBlobs = std::vector<std::span<const uint8_t>>;

// The size of Field's entry.
inline int32_t RecordBlockEntrySize(const TFieldDefinition& field, bool isBlob) {
  return isBlob ? BLOB_PARAM_SIZE : field.DataSize + 1;
}

}  // namespace norvik

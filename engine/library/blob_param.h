// The slot that hands a long string or a BLOB to in-process code by address: custom functions
// get one per such argument in their parameter record, and the native parameter buffer
// (native_params.h) holds one per BLOB parameter.
//
//   Offset  Width          Meaning
//   ------  -------------  ----------------------------------------------------------
//   0       4              BlobLength, signed 32-bit: bytes of the value
//   4       sizeof(void*)  address of the value's bytes
//
// The address is as wide as a pointer of this process (8 bytes on 64-bit builds); only
// in-process callers see this slot.
#pragma once

#include <cstdint>

namespace norvik {

inline constexpr int32_t PARAM_BLOB_LENGTH_SIZE = 4;
inline constexpr int32_t PARAM_BLOB_SLOT_SIZE = PARAM_BLOB_LENGTH_SIZE + sizeof(void*);

}  // namespace norvik

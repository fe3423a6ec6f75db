/*
 * Picks a fixed value size by native type in one switch.
 */
#include "engine/library/default_data_size.h"

#include "engine/library/native_types.h"

namespace norvik {

int32_t GetDefaultDataSize(uint8_t DataType, uint8_t SubType) {
  switch (DataType) {
    case TYPE_ZSTRING:
      // A string of any other subtype gets 513; the subtype plays no part for the other types.
      if (SubType == SUBTYPE_UNICODE) return 256;
      return SubType == SUBTYPE_GUID ? 39 : 513;
    case TYPE_BLOB:
    case TYPE_BYTES:
    case TYPE_VARBYTES:
      return 513;
    case TYPE_DATE:
    case TYPE_INT32:
    case TYPE_TIME:
      return 4;
    case TYPE_BOOL:
    case TYPE_INT16:
    case TYPE_UINT16:
      return 2;
    case TYPE_FLOAT:
    case TYPE_TIMESTAMP:
    case TYPE_INT64:
      return 8;
    case TYPE_BCD:
      return 34;
    // An unlisted type is no error here, so callers must cope with 0.
    default:
      return 0;
  }
}

}  // namespace norvik

/*
 * Maps a type code to the size of its fixed form.
 */
#include "engine/library/native_types.h"

namespace norvik {

int32_t NativeFixedSize(TNativeType type) {
  switch (type) {
    case TYPE_BOOL:
    case TYPE_INT16:
    case TYPE_UINT16:
      return 2;
    case TYPE_DATE:
    case TYPE_INT32:
    case TYPE_TIME:
      return 4;
    case TYPE_FLOAT:
    case TYPE_TIMESTAMP:
    case TYPE_INT64:
      return 8;
    case TYPE_BLOB:
      // The reference stored in a record, not the TBlobParam of a parameter slot.
      return TYPE_BLOB_SIZE;
    case TYPE_BCD:
      return TYPE_BCD_SIZE;
    default:
      return 0;
  }
}

}  // namespace norvik

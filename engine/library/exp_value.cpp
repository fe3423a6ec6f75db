/*
 * Reads an integer of a given native type from a raw buffer as 32 bits.
 */
#include "engine/library/exp_value.h"

namespace norvik {

int32_t ConvertToInteger(TNativeType DataType, const void* Buffer) {
  switch (DataType) {
    case TYPE_INT16:
      return LoadNative<int16_t>(Buffer);
    case TYPE_UINT16:
      return LoadNative<uint16_t>(Buffer);
    case TYPE_INT32:
      return LoadNative<int32_t>(Buffer);
    case TYPE_INT64:
      // The high half is dropped: 4294967301 gives 5.
      return static_cast<int32_t>(LoadNative<int64_t>(Buffer));
    default:
      return 0;
  }
}

}  // namespace norvik

// Keys of the in-memory lookups that answer equality tests of joins and IN sub-selects without
// a cursor filter per tested row. They serve the integer-valued types only: two values of one
// such type are equal exactly when their integers are, so a hash of the integer finds every
// match. Strings (collation, case), floating values (signed zeros) and BCD (scales) keep the
// filter path.
#pragma once

#include <cstdint>
#include <cstring>

#include "engine/expr/exp_token.h"
#include "engine/library/native_types.h"

namespace norvik {

// Whether values of Type can serve as lookup keys.
inline bool IsLookupKeyType(uint8_t Type) {
  switch (Type) {
    case TYPE_INT16:
    case TYPE_UINT16:
    case TYPE_INT32:
    case TYPE_DATE:
    case TYPE_TIME:
    case TYPE_INT64:
      return true;
    default:
      return false;
  }
}

// The integer of Token's value when Token is a non-null value of Type, a lookup key type, that
// compares by it: false for another type and for a value made invalid by a conversion.
inline bool ReadLookupKey(const TExpToken& Token, uint8_t Type, int64_t& Key) {
  if (Token.FIsNull || Token.FInvalidValue || Token.FDataType != Type ||
      Token.GetValueBufferSize() < static_cast<int32_t>(sizeof(int64_t)))
    return false;
  const uint8_t* value = Token.GetValue();
  switch (Type) {
    case TYPE_INT16: {
      int16_t v;
      std::memcpy(&v, value, sizeof(v));
      Key = v;
      return true;
    }
    case TYPE_UINT16: {
      uint16_t v;
      std::memcpy(&v, value, sizeof(v));
      Key = v;
      return true;
    }
    case TYPE_INT64: {
      int64_t v;
      std::memcpy(&v, value, sizeof(v));
      Key = v;
      return true;
    }
    case TYPE_INT32:
    case TYPE_DATE:
    case TYPE_TIME: {
      int32_t v;
      std::memcpy(&v, value, sizeof(v));
      Key = v;
      return true;
    }
    default:
      return false;
  }
}

}  // namespace norvik

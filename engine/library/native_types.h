// Native data types: the one-byte type and subtype codes with which the engine stores and
// passes every field value, the fixed sizes of their forms, and the two small normalisers of
// boolean and comparison results.
//
// Native forms (values are little-endian in records and value buffers):
//
//   code  constant         form                                              stored size
//   ----  ---------------  ------------------------------------------------  -----------------
//      1  TYPE_ZSTRING     zero-terminated 8-bit string                      Length + 1
//                                                                            (WIDECHAR 2*L + 1)
//      2  TYPE_DATE        int32 day number, 1 January of year 1 = day 1     4
//      3  TYPE_BLOB        reference into the BLOB file                      8
//      4  TYPE_BOOL        uint16, 0 false, any other value true             2
//      5  TYPE_INT16       int16                                             2
//      6  TYPE_INT32       int32                                             4
//      7  TYPE_FLOAT       IEEE 754 double                                   8
//      8  TYPE_BCD         34-byte BCD record (bcd.h)                        34
//      9  TYPE_BYTES       fixed run of bytes                                Length
//     10  TYPE_TIME        int32 milliseconds since midnight                 4
//     11  TYPE_TIMESTAMP   double: day number * 86,400,000 + ms of the day   8
//     12  TYPE_UINT16      uint16                                            2
//     15  TYPE_VARBYTES    run of bytes of variable length                   Length
//     18  TYPE_INT64       int64                                             8
//
// The other codes of the enumeration have no form; no table field has them and every
// conversion treats them as "other".
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace norvik {

static_assert(std::endian::native == std::endian::little,
              "value buffers hold native values in their little-endian stored form");

using TNativeType = uint8_t;
using TNativeSubType = uint8_t;

// A currency value: a decimal number times 10,000 in a signed 64-bit integer. BCD values are
// computed, compared and keyed in this form, so they have at most 4 decimal places.
using TCurrency = int64_t;

inline constexpr TNativeType TYPE_UNKNOWN = 0;
inline constexpr TNativeType TYPE_ZSTRING = 1;
inline constexpr TNativeType TYPE_DATE = 2;
inline constexpr TNativeType TYPE_BLOB = 3;
inline constexpr TNativeType TYPE_BOOL = 4;
inline constexpr TNativeType TYPE_INT16 = 5;
inline constexpr TNativeType TYPE_INT32 = 6;
inline constexpr TNativeType TYPE_FLOAT = 7;
inline constexpr TNativeType TYPE_BCD = 8;
inline constexpr TNativeType TYPE_BYTES = 9;
inline constexpr TNativeType TYPE_TIME = 10;
inline constexpr TNativeType TYPE_TIMESTAMP = 11;
inline constexpr TNativeType TYPE_UINT16 = 12;
inline constexpr TNativeType TYPE_UINT32 = 13;
inline constexpr TNativeType TYPE_FLOATIEEE = 14;
inline constexpr TNativeType TYPE_VARBYTES = 15;
inline constexpr TNativeType TYPE_LOCKINFO = 16;
inline constexpr TNativeType TYPE_CURSOR = 17;
inline constexpr TNativeType TYPE_INT64 = 18;
inline constexpr TNativeType TYPE_UINT64 = 19;
inline constexpr TNativeType TYPE_ADT = 20;
inline constexpr TNativeType TYPE_ARRAY = 21;
inline constexpr TNativeType TYPE_REF = 22;
inline constexpr TNativeType TYPE_TABLE = 23;

inline constexpr TNativeSubType SUBTYPE_UNKNOWN = 0;
inline constexpr TNativeSubType SUBTYPE_PASSWORD = 1;
inline constexpr TNativeSubType SUBTYPE_MONEY = 21;  // FLOAT shown as MONEY
inline constexpr TNativeSubType SUBTYPE_MEMO = 22;   // BLOB holding text
inline constexpr TNativeSubType SUBTYPE_BINARY = 23;
inline constexpr TNativeSubType SUBTYPE_FMTMEMO = 24;
inline constexpr TNativeSubType SUBTYPE_OLEOBJ = 25;
inline constexpr TNativeSubType SUBTYPE_GRAPHIC = 26;  // BLOB holding a picture
inline constexpr TNativeSubType SUBTYPE_DBSOLEOBJ = 27;
inline constexpr TNativeSubType SUBTYPE_TYPEDBINARY = 28;
inline constexpr TNativeSubType SUBTYPE_AUTOINC = 29;  // INTEGER filled by the engine
inline constexpr TNativeSubType SUBTYPE_ACCOLEOBJ = 30;
inline constexpr TNativeSubType SUBTYPE_FIXED = 31;    // CHAR
inline constexpr TNativeSubType SUBTYPE_UNICODE = 32;  // WIDECHAR
inline constexpr TNativeSubType SUBTYPE_HMEMO = 33;
inline constexpr TNativeSubType SUBTYPE_HBINARY = 34;
inline constexpr TNativeSubType SUBTYPE_ADTNESTEDTABLE = 35;
inline constexpr TNativeSubType SUBTYPE_BFILE = 36;
inline constexpr TNativeSubType SUBTYPE_ADTDATE = 37;
inline constexpr TNativeSubType SUBTYPE_GUID = 50;  // 38-character GUID text
inline constexpr TNativeSubType SUBTYPE_MD5 = 100;

inline constexpr int32_t TYPE_BLOB_SIZE = 8;
inline constexpr int32_t TYPE_GUID_SIZE = 39;
inline constexpr int32_t TYPE_BCD_SIZE = 34;
inline constexpr int MAX_NUM_DECIMALS = 4;

// The stored size of a type whose form has a fixed size; 0 for strings, byte runs and codes
// without a form.
int32_t NativeFixedSize(TNativeType type);

// A 16-bit boolean normalised: 0 stays 0, every other value becomes 1.
inline uint16_t VerifyWordBool(uint16_t value) {
  return value != 0 ? 1 : 0;
}

// Any comparison result reduced to -1, 0 or 1.
inline int VerifyCompareResult(int64_t result) {
  return (result > 0) - (result < 0);
}

// A native value read from or written to the first bytes of a value buffer (which need not be
// aligned).
template <typename T>
T LoadNative(const void* buffer) {
  T value;
  std::memcpy(&value, buffer, sizeof(T));
  return value;
}

template <typename T>
void StoreNative(void* buffer, T value) {
  std::memcpy(buffer, &value, sizeof(T));
}

}  // namespace norvik

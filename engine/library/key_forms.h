// Order-preserving byte forms of key values, and the counting routines with which index pages
// compress their keys.
//
// Index keys compare byte by byte as unsigned values, so each numeric and date value enters a
// key in a form whose byte order is the value order. These forms are stored in index files:
//
//   function          input                form written
//   ----------------  -------------------  ------------------------------------------------
//   FlipIntegerBits   int32                4 bytes big-endian, top bit of the first inverted
//   FlipSmallIntBits  int16                2 bytes big-endian, top bit of the first inverted
//   FlipWordBits      uint16               2 bytes big-endian
//   FlipLargeIntBits  int64                8 bytes big-endian, top bit of the first inverted
//   FlipCurrencyBits  currency (int64)     8 bytes big-endian, top bit of the first inverted
//   FlipFloatBits     double               8 bytes big-endian; value >= 0 (-0.0 included):
//                                          sign bit set; value < 0: every bit inverted
//
// Native types take them as follows: DATE, INTEGER (AUTOINC), TIME FlipIntegerBits; SMALLINT
// FlipSmallIntBits; BOOLEAN and WORD FlipWordBits of the raw 16-bit value; FLOAT (MONEY) and
// TIMESTAMP FlipFloatBits; BCD FlipCurrencyBits of its currency value; LARGEINT
// FlipLargeIntBits. Strings and bytes enter keys as they are (strings upper-cased for indexes
// that ignore case).
#pragma once

#include <cstdint>

#include "engine/library/native_types.h"

namespace norvik {

void FlipIntegerBits(int32_t value, void* dest);
void FlipSmallIntBits(int16_t value, void* dest);
void FlipWordBits(uint16_t value, void* dest);
void FlipLargeIntBits(int64_t value, void* dest);
void FlipCurrencyBits(TCurrency value, void* dest);
void FlipFloatBits(double value, void* dest);

// -Value (the most negative value stays as it is). Not a key form: an open BLOB's handle is
// kept negated in the field's block-number slot, where no block number is negative.
int32_t FlipIntegerSign(int32_t value);

// Counts of compressed index pages; each stops at 254 so that it fits a one-byte counter.
// The number of leading bytes in which the keys agree, at most Length.
uint8_t GetDuplicateCount(const void* key1, const void* key2, int32_t length);
// Counting back from LastByte (a key's last byte), the number of consecutive zero bytes, at
// most Length.
uint8_t GetTrailingCount(const void* lastByte, int32_t length);
// Writes Count zero bytes: the trailing zeros of a decompressed key.
void FillTrail(void* dest, uint8_t count);

}  // namespace norvik

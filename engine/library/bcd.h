// The BCD record, the stored form of DECIMAL fields, and its conversion to and from currency
// values. The engine computes, compares and keys BCD values as currency values (bcd digits
// beyond the fourth decimal place are rounded away when a record is read).
//
// BCD record (34 bytes):
//
//   offset  width  meaning
//   ------  -----  ---------------------------------------------------------------------
//        0      1  precision: number of digits held in the digit bytes (0 reads as zero)
//        1      1  bit 7: sign (set for negative values); bits 0-5: decimal places
//        2     32  packed decimal digits, two per byte, first digit in the high nibble;
//                  the last <decimal places> of the <precision> digits are the fraction
//
// Records made here have precision 32 and the integer part right-aligned in the first
// 32 - places digits.
#pragma once

#include <array>
#include <cstdint>

#include "engine/library/native_types.h"

namespace norvik {

struct TBCD {
  uint8_t Precision = 0;
  uint8_t SignSpecialPlaces = 0;
  std::array<uint8_t, 32> Fraction{};
};

// Reads and writes the 34 bytes of a record.
TBCD LoadBCD(const void* source);
void StoreBCD(const TBCD& bcd, void* dest);

// A record of precision 32 with Decimals places (at most 32) holding Value; fewer than four
// places round the value half away from zero.
TBCD CurrToTBCD(TCurrency value, uint8_t decimals);

// The currency value of a record: false when the record holds a digit above 9 or a value
// outside the currency range. A record of precision 0 reads as 0.
bool TryBCDToCurr(const TBCD& bcd, TCurrency& value);

// The currency value of a record; 0 when TryBCDToCurr fails.
TCurrency TBCDToCurr(const TBCD& bcd);

}  // namespace norvik

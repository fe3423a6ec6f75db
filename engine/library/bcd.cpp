/*
 * Converts between packed decimal records and currency values, which are 64-bit integers in units
 * of 1/10000. Both directions work on an unsigned magnitude and apply the sign last, so the most
 * negative value needs no special path. Reading checks digits and range and reports failure, while
 * writing rounds to the requested places first and then lays out the digits.
 */
#include "engine/library/bcd.h"

namespace norvik {
namespace {

constexpr int kMaxDigits = 64;
constexpr uint8_t kSignBit = 0x80;
constexpr uint8_t kPlacesMask = 0x3F;

int DigitAt(const TBCD& bcd, int index) {
  uint8_t pair = bcd.Fraction[index / 2];
  return (index % 2 == 0) ? pair >> 4 : pair & 0x0F;
}

void SetDigit(TBCD& bcd, int index, int digit) {
  uint8_t& pair = bcd.Fraction[index / 2];
  pair = (index % 2 == 0) ? static_cast<uint8_t>((pair & 0x0F) | (digit << 4))
                          : static_cast<uint8_t>((pair & 0xF0) | digit);
}

// Negating as unsigned gives 2^63 for INT64_MIN, where a signed negation would overflow.
uint64_t Magnitude(int64_t value) {
  return value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
}

}  // namespace

// Copies byte by byte, so the source needs no alignment and may lie anywhere inside a row buffer.
TBCD LoadBCD(const void* source) {
  const auto* bytes = static_cast<const uint8_t*>(source);
  TBCD bcd;
  bcd.Precision = bytes[0];
  bcd.SignSpecialPlaces = bytes[1];
  for (size_t i = 0; i < bcd.Fraction.size(); ++i) bcd.Fraction[i] = bytes[2 + i];
  return bcd;
}

void StoreBCD(const TBCD& bcd, void* dest) {
  auto* bytes = static_cast<uint8_t*>(dest);
  bytes[0] = bcd.Precision;
  bytes[1] = bcd.SignSpecialPlaces;
  for (size_t i = 0; i < bcd.Fraction.size(); ++i) bytes[2 + i] = bcd.Fraction[i];
}

TBCD CurrToTBCD(TCurrency value, uint8_t decimals) {
  constexpr int kPrecision = 32;
  const int places = decimals > kPrecision ? kPrecision : decimals;
  // The magnitude in units of 10^-4, rounded half away from zero to the wanted places.
  uint64_t magnitude = Magnitude(value);
  // For 12345 with 3 places the unit is 10 and the rest 5; since 5 * 2 reaches 10, 12340 becomes
  // 12350.
  if (places < MAX_NUM_DECIMALS) {
    uint64_t unit = 1;
    for (int i = places; i < MAX_NUM_DECIMALS; ++i) unit *= 10;
    const uint64_t rest = magnitude % unit;
    magnitude -= rest;
    if (rest * 2 >= unit) magnitude += unit;  // at most 2^63 + 10^4: fits in 64 bits
  }
  uint64_t integer = magnitude / 10000;
  uint64_t fraction = magnitude % 10000;

  TBCD bcd;
  bcd.Precision = kPrecision;
  bcd.SignSpecialPlaces = static_cast<uint8_t>(places);
  // Tested after rounding, so -0.4999 at 0 places is stored as plain zero without a sign.
  if (value < 0 && magnitude != 0) bcd.SignSpecialPlaces |= kSignBit;
  for (int i = kPrecision - places - 1; i >= 0 && integer != 0; --i) {
    SetDigit(bcd, i, static_cast<int>(integer % 10));
    integer /= 10;
  }
  uint64_t divisor = 1000;
  // Places beyond the fourth keep the zeros the record was created with.
  for (int i = 0; i < places && i < MAX_NUM_DECIMALS; ++i) {
    SetDigit(bcd, kPrecision - places + i, static_cast<int>(fraction / divisor % 10));
    divisor /= 10;
  }
  return bcd;
}

bool TryBCDToCurr(const TBCD& bcd, TCurrency& value) {
  value = 0;
  // The digit bytes hold 64 digits; a larger stored precision would index past them.
  const int precision = bcd.Precision > kMaxDigits ? kMaxDigits : bcd.Precision;
  const int places = bcd.SignSpecialPlaces & kPlacesMask;
  const bool negative = (bcd.SignSpecialPlaces & kSignBit) != 0;
  // Digits kept: everything up to the fourth decimal place; the next one rounds.
  const int kept = precision - (places > MAX_NUM_DECIMALS ? places - MAX_NUM_DECIMALS : 0);
  // 128 bits leave room for one more multiplication by 10 before each check against 2^63.
  constexpr unsigned __int128 kLimit = static_cast<unsigned __int128>(1) << 63;
  unsigned __int128 magnitude = 0;
  for (int i = 0; i < precision; ++i) {
    const int digit = DigitAt(bcd, i);
    // Digits past the rounding one no longer affect the value but still must be valid.
    if (digit > 9) return false;
    if (i < kept) {
      magnitude = magnitude * 10 + digit;
      if (magnitude > kLimit) return false;
    } else if (i == kept && digit >= 5) {
      magnitude += 1;
    }
  }
  // Scales up records with fewer than four places: 12345 with 1 place becomes 12345000.
  for (int i = places; i < MAX_NUM_DECIMALS; ++i) {
    magnitude *= 10;
    if (magnitude > kLimit) return false;
  }
  // 2^63 exists only as a negative currency value.
  if (magnitude == kLimit && !negative) return false;
  if (magnitude > kLimit) return false;
  value = negative ? static_cast<TCurrency>(0 - static_cast<uint64_t>(magnitude))
                   : static_cast<TCurrency>(magnitude);
  return true;
}

TCurrency TBCDToCurr(const TBCD& bcd) {
  TCurrency value;
  return TryBCDToCurr(bcd, value) ? value : 0;
}

}  // namespace norvik

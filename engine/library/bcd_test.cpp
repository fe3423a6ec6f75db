#include "engine/library/bcd.h"

#include <gtest/gtest.h>

#include <vector>

namespace norvik {
namespace {

std::vector<uint8_t> Bytes(const TBCD& bcd) {
  std::vector<uint8_t> out(TYPE_BCD_SIZE);
  StoreBCD(bcd, out.data());
  return out;
}

// A record built by hand: precision, sign/places byte, then digit nibbles from offset 2.
std::vector<uint8_t> Record(uint8_t precision, uint8_t signPlaces,
                            std::initializer_list<std::pair<int, uint8_t>> digitBytes) {
  std::vector<uint8_t> out(TYPE_BCD_SIZE, 0);
  out[0] = precision;
  out[1] = signPlaces;
  for (auto [offset, value] : digitBytes) out[offset] = value;
  return out;
}

TEST(Bcd, RecordsFromCurrencyValuesHaveTheDocumentedBytes) {
  // 123.45 with 2 places: 30 integer digits, then 45; digit k sits in byte 2 + k / 2.
  EXPECT_EQ(Bytes(CurrToTBCD(1234500, 2)), Record(32, 2, {{15, 0x01}, {16, 0x23}, {17, 0x45}}));
  // -0.5 with 4 places: the sign bit and the fraction 5000.
  EXPECT_EQ(Bytes(CurrToTBCD(-5000, 4)), Record(32, 0x84, {{16, 0x50}}));
  // Zero has no sign.
  EXPECT_EQ(Bytes(CurrToTBCD(0, 0)), Record(32, 0, {}));
}

TEST(Bcd, FewerPlacesRoundHalfAwayFromZero) {
  EXPECT_EQ(TBCDToCurr(CurrToTBCD(12345, 3)), 12350);  // 1.2345 -> 1.235
  EXPECT_EQ(TBCDToCurr(CurrToTBCD(-12345, 3)), -12350);
  EXPECT_EQ(TBCDToCurr(CurrToTBCD(-4999, 0)), 0);  // -0.4999 -> 0, without a sign
  EXPECT_EQ(CurrToTBCD(-4999, 0).SignSpecialPlaces, 0);
  EXPECT_EQ(TBCDToCurr(CurrToTBCD(25000, 0)), 30000);  // 2.5 -> 3
}

TEST(Bcd, ExtremesRoundTrip) {
  for (TCurrency value : {INT64_MAX, INT64_MIN, INT64_MIN + 1, TCurrency{1}, TCurrency{-1}}) {
    EXPECT_EQ(TBCDToCurr(CurrToTBCD(value, 4)), value) << value;
    EXPECT_EQ(TBCDToCurr(LoadBCD(Bytes(CurrToTBCD(value, 4)).data())), value) << value;
  }
}

TEST(Bcd, ReadsRecordsOfOtherLayouts) {
  // Precision 5 with 1 place: digits 1 2 3 4 5 read 1234.5.
  TBCD bcd = LoadBCD(Record(5, 1, {{2, 0x12}, {3, 0x34}, {4, 0x50}}).data());
  EXPECT_EQ(TBCDToCurr(bcd), 12345000);
  // Six places: the fifth decimal rounds the fourth.
  bcd = LoadBCD(Record(7, 6, {{2, 0x01}, {3, 0x23}, {4, 0x45}, {5, 0x60}}).data());
  EXPECT_EQ(TBCDToCurr(bcd), 1235);  // 0.123456 -> 0.1235
  // Precision 0 reads as zero whatever the digits hold.
  EXPECT_EQ(TBCDToCurr(LoadBCD(Record(0, 0x82, {{2, 0x99}}).data())), 0);
}

TEST(Bcd, InvalidRecordsFailAndReadAsZero) {
  TCurrency value = 7;
  EXPECT_FALSE(TryBCDToCurr(LoadBCD(Record(2, 0, {{2, 0x1A}}).data()), value));  // nibble A
  EXPECT_EQ(value, 0);
  // 20 integer digits do not fit a currency value.
  TBCD big = LoadBCD(Record(20, 0,
                            {{2, 0x99},
                             {3, 0x99},
                             {4, 0x99},
                             {5, 0x99},
                             {6, 0x99},
                             {7, 0x99},
                             {8, 0x99},
                             {9, 0x99},
                             {10, 0x99},
                             {11, 0x99}})
                         .data());
  EXPECT_FALSE(TryBCDToCurr(big, value));
  EXPECT_EQ(TBCDToCurr(big), 0);
}

}  // namespace
}  // namespace norvik

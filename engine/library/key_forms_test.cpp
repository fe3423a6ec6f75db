/*
 * Checks the key forms in two ways: against fixed byte vectors, and by sorting many values and
 * comparing the forms of neighbours. The short helpers bind each flip function to its width
 * through Form, so both kinds of test work on byte vectors, whose comparison is the unsigned byte
 * order that index keys use. The last tests cover the negated handles and the counting routines
 * with their limit of 254.
 */
#include "engine/library/key_forms.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace norvik {
namespace {

using TBytes = std::vector<uint8_t>;

// Runs one flip function into a buffer slightly longer than its form, checks the byte just after
// the form, and returns the form alone.
template <typename T, typename F>
TBytes Form(F flip, T value, size_t width) {
  TBytes out(width + 2, 0xEE);  // guard bytes show that nothing more is written
  flip(value, out.data());
  EXPECT_EQ(out[width], 0xEE);
  out.resize(width);
  return out;
}

TBytes Int(int32_t v) {
  return Form(FlipIntegerBits, v, 4);
}
TBytes Small(int16_t v) {
  return Form(FlipSmallIntBits, v, 2);
}
TBytes Word(uint16_t v) {
  return Form(FlipWordBits, v, 2);
}
TBytes Large(int64_t v) {
  return Form(FlipLargeIntBits, v, 8);
}
TBytes Curr(TCurrency v) {
  return Form(FlipCurrencyBits, v, 8);
}
TBytes Float(double v) {
  return Form(FlipFloatBits, v, 8);
}

// These bytes are stored in index files, so a change that still keeps the order but alters a
// vector would no longer match existing indexes.
TEST(KeyForms, DocumentedByteVectors) {
  EXPECT_EQ(Int(-1), (TBytes{0x7F, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(Int(0), (TBytes{0x80, 0x00, 0x00, 0x00}));
  EXPECT_EQ(Int(1), (TBytes{0x80, 0x00, 0x00, 0x01}));
  EXPECT_EQ(Int(INT32_MIN), (TBytes{0x00, 0x00, 0x00, 0x00}));
  EXPECT_EQ(Int(0x01020304), (TBytes{0x81, 0x02, 0x03, 0x04}));
  EXPECT_EQ(Small(-32768), (TBytes{0x00, 0x00}));
  EXPECT_EQ(Small(0x0102), (TBytes{0x81, 0x02}));
  EXPECT_EQ(Word(65535), (TBytes{0xFF, 0xFF}));
  EXPECT_EQ(Word(0x0102), (TBytes{0x01, 0x02}));
  EXPECT_EQ(Word(1), (TBytes{0x00, 0x01}));  // a true BOOLEAN as stored
  EXPECT_EQ(Large(-1), (TBytes{0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(Large(0x0102030405060708), (TBytes{0x81, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08}));
  // 10000 is 0x2710, which fills the last two bytes; the leading 0x80 is the inverted sign bit.
  EXPECT_EQ(Curr(10000), (TBytes{0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x27, 0x10}));
  EXPECT_EQ(Float(0.0), (TBytes{0x80, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(Float(-0.0), (TBytes{0x80, 0, 0, 0, 0, 0, 0, 0}));
  // 1.0 is stored as 3F F0 and zeros; setting the sign bit turns 3F into BF.
  EXPECT_EQ(Float(1.0), (TBytes{0xBF, 0xF0, 0, 0, 0, 0, 0, 0}));
  // -1.0 is BF F0 and zeros; with every bit inverted it becomes 40 0F and FF bytes.
  EXPECT_EQ(Float(-1.0), (TBytes{0x40, 0x0F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
}

// Comparing neighbours of the sorted list is enough, since the order of the forms is transitive.
template <typename T, typename F>
void ExpectOrderPreserved(std::vector<T> values, F form) {
  std::sort(values.begin(), values.end());
  for (size_t i = 1; i < values.size(); ++i) {
    const TBytes a = form(values[i - 1]), b = form(values[i]);
    if (values[i - 1] < values[i]) {
      ASSERT_LT(a, b) << values[i - 1] << " < " << values[i];
    } else {
      // Equal neighbours come from repeated values and from -0.0 beside 0.0, which must share one
      // form or an index would tell them apart.
      ASSERT_EQ(a, b) << values[i - 1] << " == " << values[i];
    }
  }
}

TEST(KeyForms, ByteOrderIsValueOrderForIntegers) {
  // The fixed seed gives the same values on each run, so a failure can be repeated.
  std::mt19937_64 rng(42);
  std::vector<int32_t> ints{INT32_MIN, INT32_MIN + 1, -1, 0, 1, INT32_MAX - 1, INT32_MAX};
  std::vector<int16_t> smalls{INT16_MIN, -1, 0, 1, INT16_MAX};
  std::vector<uint16_t> words{0, 1, 0x7FFF, 0x8000, 0xFFFF};
  std::vector<int64_t> larges{INT64_MIN, INT64_MIN + 1, -1, 0, 1, INT64_MAX};
  for (int i = 0; i < 5000; ++i) {
    const uint64_t r = rng();
    ints.push_back(static_cast<int32_t>(r));
    smalls.push_back(static_cast<int16_t>(r >> 32));
    words.push_back(static_cast<uint16_t>(r >> 48));
    larges.push_back(static_cast<int64_t>(r));
    // Random 64-bit values are nearly all huge. Shifting right by 0 to 62 bits keeps the sign and
    // spreads the values over all magnitudes.
    larges.push_back(static_cast<int64_t>(r) >> (r % 63));  // small magnitudes too
  }
  ExpectOrderPreserved(ints, Int);
  ExpectOrderPreserved(smalls, Small);
  ExpectOrderPreserved(words, Word);
  ExpectOrderPreserved(larges, Large);
  ExpectOrderPreserved(larges, Curr);
}

TEST(KeyForms, ByteOrderIsValueOrderForDoubles) {
  using L = std::numeric_limits<double>;
  // The list covers both ends of the range, the smallest normal and denormal numbers on each side
  // of zero, and both zeros, where the form switches from inverted bits to a set sign bit.
  std::vector<double> values{-L::infinity(),   -L::max(), -1.0,     -L::min(),
                             -L::denorm_min(), -0.0,      0.0,      L::denorm_min(),
                             L::min(),         1.0,       L::max(), L::infinity()};
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  for (int i = 0; i < 5000; ++i) {
    values.push_back(std::bit_cast<double>(rng()));  // any bit pattern ...
    // The exponent runs from -20 to 19, which adds values of everyday size to the random bit
    // patterns.
    values.push_back(unit(rng) * std::pow(10.0, static_cast<int>(rng() % 40) - 20));
  }
  // ... except NaN, which has no place in the order.
  values.erase(std::remove_if(values.begin(), values.end(), [](double v) { return std::isnan(v); }),
               values.end());
  // NaN had to be removed before this call: it compares false with everything, which would break
  // the sort as well as the check of neighbours.
  ExpectOrderPreserved(values, Float);
}

TEST(KeyForms, NegatedBlobHandles) {
  EXPECT_EQ(FlipIntegerSign(5), -5);
  EXPECT_EQ(FlipIntegerSign(FlipIntegerSign(123)), 123);
  // The most negative value has no positive counterpart in 32 bits and maps to itself.
  EXPECT_EQ(FlipIntegerSign(INT32_MIN), INT32_MIN);
}

TEST(KeyForms, CompressionCountsStopAt254) {
  TBytes a(300, 7), b(300, 7);
  EXPECT_EQ(GetDuplicateCount(a.data(), b.data(), 300), 254);
  b[10] = 8;
  // The keys differ first at index 10, so ten leading bytes agree, although later bytes agree
  // again.
  EXPECT_EQ(GetDuplicateCount(a.data(), b.data(), 300), 10);
  EXPECT_EQ(GetDuplicateCount(a.data(), b.data(), 4), 4);
  EXPECT_EQ(GetDuplicateCount(a.data(), b.data(), 0), 0);

  TBytes key(20, 1);
  // Ten ones are followed by ten zeros; the count below starts at the last byte and stops at the
  // first one it meets, or at the length given.
  std::fill(key.end() - 10, key.end(), 0);
  EXPECT_EQ(GetTrailingCount(&key.back(), 20), 10);
  EXPECT_EQ(GetTrailingCount(&key.back(), 3), 3);
  TBytes zeros(300, 0);
  EXPECT_EQ(GetTrailingCount(&zeros.back(), 300), 254);

  TBytes trail(5, 9);
  FillTrail(trail.data() + 1, 3);
  // The nines on both sides show that exactly three bytes were cleared.
  EXPECT_EQ(trail, (TBytes{9, 0, 0, 0, 9}));
}

}  // namespace
}  // namespace norvik

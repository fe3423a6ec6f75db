#include "engine/library/byte_compare.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace norvik {
namespace {

int Sign(int value) {
  return (value > 0) - (value < 0);
}

// Every length a key takes (and the word and half-word boundaries around them), with the
// strings equal, and differing at each position in either direction, by the low and the
// high bit (a signed comparison of bytes or words would get the high bit wrong).
TEST(CompareByteStrings, AgreesWithMemcmpAtEveryLengthAndDifferingPosition) {
  for (size_t length = 0; length <= 40; ++length) {
    std::vector<uint8_t> first(length + 1);
    for (size_t i = 0; i < first.size(); ++i) first[i] = static_cast<uint8_t>(0x41 + i * 7);
    std::vector<uint8_t> second = first;
    // A difference past Count is not looked at.
    second[length] ^= 0xFF;
    ASSERT_EQ(CompareByteStrings(first.data(), second.data(), length), 0) << length;
    for (size_t at = 0; at < length; ++at) {
      for (uint8_t flip : {uint8_t{0x01}, uint8_t{0x80}}) {
        std::vector<uint8_t> changed = first;
        changed[at] ^= flip;
        // A later byte that sorts the other way must not decide.
        if (at + 1 < length) changed[at + 1] = static_cast<uint8_t>(~first[at + 1]);
        const int expected = Sign(std::memcmp(first.data(), changed.data(), length));
        ASSERT_EQ(CompareByteStrings(first.data(), changed.data(), length), expected)
            << "length " << length << " at " << at << " flip " << int{flip};
        ASSERT_EQ(CompareByteStrings(changed.data(), first.data(), length), -expected);
      }
    }
  }
}

}  // namespace
}  // namespace norvik

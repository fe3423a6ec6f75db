/*
 * Checks the MD5 code against published digests, then its incremental path (MD5Init, MD5Update,
 * MD5Final) against the one-call MD5Buffer, and last the byte order and comparison of digests. The
 * one-call results serve as the reference for the piecewise ones, so the known answers anchor
 * both.
 */
#include "engine/storage/md5.h"

#include <gtest/gtest.h>

#include <string>

namespace norvik {
namespace {

// The test suite of RFC 1321, section A.5.
TEST(MD5, KnownAnswersOfTheRfc) {
  const struct {
    std::string Input;
    const char* Digest;
  } kCases[] = {
      {"", "D41D8CD98F00B204E9800998ECF8427E"},
      {"a", "0CC175B9C0F1B6A831C399E269772661"},
      {"abc", "900150983CD24FB0D6963F7D28E17F72"},
      {"message digest", "F96B697D7CB7938D525A2F31AAF161D0"},
      {"abcdefghijklmnopqrstuvwxyz", "C3FCD3D76192E4007DFB496CCA67E13B"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
       "D174AB98D277D9F5A5611C2C9F419D9F"},
      {[] {
         std::string s;
         for (int i = 0; i < 8; ++i) s += "1234567890";
         return s;
       }(),
       "57EDF4A22BE3C955AC49DA2E2107B67A"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(MD5DigestToString(MD5String(c.Input)), c.Digest) << '"' << c.Input << '"';
  }
}

// Feeding the input in pieces that straddle the 64-byte block and the 56-byte padding
// boundary gives the digest of the whole.
TEST(MD5, PiecewiseUpdatesMatchOneShot) {
  std::string data;
  for (int i = 0; i < 300; ++i) data += static_cast<char>(i * 7 + 3);
  // Padding takes at least 9 bytes (a marker and an 8-byte length): 55 bytes still fit one 64-byte
  // block, 56 need a second, and 119 and 120 repeat that one block later.
  for (size_t length : {55u, 56u, 63u, 64u, 65u, 119u, 120u, 128u, 300u}) {
    // Pieces of 13 cross the first block boundary within the fifth piece (52 to 65); pieces of 64
    // meet it exactly.
    for (size_t split : {size_t{1}, size_t{13}, size_t{63}, size_t{64}}) {
      TMD5Context context;
      MD5Init(context);
      for (size_t at = 0; at < length; at += split) {
        MD5Update(context, data.data() + at, std::min(split, length - at));
      }
      TMD5Digest digest;
      MD5Final(digest, context);
      EXPECT_EQ(digest, MD5Buffer(data.data(), length)) << length << " in pieces of " << split;
    }
  }
}

TEST(MD5, DigestBytesAreInOutputOrderAndCompare) {
  const TMD5Digest empty = MD5String("");
  EXPECT_EQ(empty.v[0], 0xD4);
  EXPECT_EQ(empty.v[15], 0x7E);
  // A null pointer with length 0 must hash as empty input.
  EXPECT_TRUE(MD5DigestCompare(empty, MD5Buffer(nullptr, 0)));
  EXPECT_FALSE(MD5DigestCompare(empty, MD5String("a")));
}

}  // namespace
}  // namespace norvik

/*
 * Compares Crc32 with zlib's crc32 over random and constant data, choosing sizes that reach both
 * the folding path and the zlib remainder.
 */
#include "engine/storage/crc32_checksum.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <vector>

namespace norvik {
namespace {

uint32_t ZlibCrc(uint32_t crc, const uint8_t* bytes, size_t size) {
  return static_cast<uint32_t>(::crc32(crc, bytes, static_cast<uInt>(size)));
}

TEST(Crc32Checksum, MatchesZlibForEveryLengthStartAndContinuation) {
  // The fixed seed makes a failure repeatable.
  std::mt19937 random(7);
  std::vector<uint8_t> bytes(5000);
  for (uint8_t& byte : bytes) byte = static_cast<uint8_t>(random());
  // The lengths cross the 64-byte threshold for folding and leave every remainder from 0 to 15;
  // the odd starts make the loads unaligned.
  for (size_t size = 0; size <= 300; ++size) {
    for (const size_t start : {size_t{0}, size_t{1}, size_t{7}, size_t{13}}) {
      for (const uint32_t from : {0u, 0x12345678u}) {
        ASSERT_EQ(Crc32(from, bytes.data() + start, size),
                  ZlibCrc(from, bytes.data() + start, size))
            << size << " from " << start;
      }
    }
  }
  // With 4,120 bytes, 4,112 can be folded and 8 are left for zlib.
  for (const size_t size : {size_t{4096}, size_t{4096 + 24}, bytes.size() - 3}) {
    EXPECT_EQ(Crc32(0, bytes.data() + 3, size), ZlibCrc(0, bytes.data() + 3, size)) << size;
  }
  // Continued in pieces as in one call; all zeros and all ones too.
  const uint32_t whole = Crc32(0, bytes.data(), bytes.size());
  // The split at 1,000 is no multiple of 16, so the second call continues from a value that zlib
  // finished.
  EXPECT_EQ(Crc32(Crc32(0, bytes.data(), 1000), bytes.data() + 1000, bytes.size() - 1000), whole);
  for (const uint8_t fill : {uint8_t{0}, uint8_t{0xFF}}) {
    const std::vector<uint8_t> same(4096, fill);
    EXPECT_EQ(Crc32(0, same.data(), same.size()), ZlibCrc(0, same.data(), same.size()));
  }
  // The check value of the polynomial.
  const char* digits = "123456789";
  EXPECT_EQ(Crc32(0, reinterpret_cast<const uint8_t*>(digits), 9), 0xCBF43926u);
}

}  // namespace
}  // namespace norvik

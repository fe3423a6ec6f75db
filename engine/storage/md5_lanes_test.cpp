#include "engine/storage/md5_lanes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace norvik {
namespace {

void CheckEachBufferGetsItsOwnDigest(TMD5Lanes lanes) {
  for (size_t length : {0u, 1u, 55u, 56u, 63u, 64u, 65u, 100u, 119u, 120u, 128u, 1000u}) {
    for (size_t count : {1u, 2u, 7u, 8u, 9u, 15u, 16u, 17u, 31u, 33u}) {
      std::vector<std::vector<uint8_t>> data(count, std::vector<uint8_t>(length));
      std::vector<const uint8_t*> buffers;
      for (size_t i = 0; i < count; ++i) {
        for (size_t b = 0; b < length; ++b) data[i][b] = static_cast<uint8_t>(b * 31 + i * 7 + 1);
        buffers.push_back(data[i].data());
      }
      std::vector<TMD5Digest> digests(count);
      MD5Buffers(lanes, buffers.data(), count, length, digests.data());
      for (size_t i = 0; i < count; ++i) {
        EXPECT_EQ(digests[i], MD5Buffer(data[i].data(), length))
            << "lane " << i << " of " << count << ", " << length << " bytes";
      }
    }
  }
  const std::string text = "message digest";
  const std::vector<const uint8_t*> same(21, reinterpret_cast<const uint8_t*>(text.data()));
  std::vector<TMD5Digest> digests(same.size());
  MD5Buffers(lanes, same.data(), same.size(), text.size(), digests.data());
  for (const TMD5Digest& digest : digests)
    EXPECT_EQ(MD5DigestToString(digest), "F96B697D7CB7938D525A2F31AAF161D0");
}

// By every way the processor has: runs of buffers that differ in every lane, each length about
// the block and padding boundaries, give each buffer the digest of its own; a run whose buffers
// are one text gives that text's digest of RFC 1321 in every lane.
TEST(MD5Lanes, EachBufferGetsItsOwnDigest) {
  for (TMD5Lanes lanes : {TMD5Lanes::Single, TMD5Lanes::Avx2, TMD5Lanes::Avx512}) {
    if (!MD5LanesAvailable(lanes)) continue;
    SCOPED_TRACE(static_cast<int>(lanes));
    CheckEachBufferGetsItsOwnDigest(lanes);
  }
}

}  // namespace
}  // namespace norvik

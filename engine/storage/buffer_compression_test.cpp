/*
 * Packs repetitive text and pseudo-random bytes, unpacks them and compares the result with the
 * input. Sizes and limits are chosen around the 64 KiB step in which the output grows. Failures
 * are compared by message text, which joins a fixed prefix to zlib's own wording.
 */
#include "engine/storage/buffer_compression.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <string>

namespace norvik {
namespace {

// Costs no memory by itself, since the output starts at 64 KiB at most and grows only as needed.
constexpr size_t kNoLimit = size_t{1} << 30;

std::vector<uint8_t> Text(size_t size) {
  std::vector<uint8_t> data(size);
  // The phrase has 18 characters, so the index never reaches its terminator.
  for (size_t i = 0; i < size; ++i) data[i] = static_cast<uint8_t>("lorem ipsum dolor "[i % 18]);
  return data;
}

std::vector<uint8_t> Noise(size_t size, unsigned seed) {
  // A fixed seed gives the same bytes on every run.
  std::mt19937 random(seed);
  std::vector<uint8_t> data(size);
  for (auto& b : data) b = static_cast<uint8_t>(random());
  return data;
}

std::string DecompressMessage(const std::vector<uint8_t>& input, size_t limit = kNoLimit) {
  try {
    DecompressBuf(input.data(), input.size(), limit);
  } catch (const ECompressionError& e) {
    return e.what();
  }
  return "no error";
}

TEST(BufferCompression, RoundTripsAtEveryLevel) {
  // The two larger inputs exceed 65536 bytes, so unpacking them must grow the output.
  for (const auto& input : {Text(1000), Noise(1000, 1), Text(70000), Noise(200000, 2)}) {
    for (int level = 0; level <= 9; ++level) {
      const std::vector<uint8_t> packed = CompressBuf(input.data(), input.size(), level);
      // A plain zlib stream: CMF 0x78 and a header checksum.
      ASSERT_GE(packed.size(), 6u);
      EXPECT_EQ(packed[0], 0x78);
      // For example, 0x78 0x9C gives 30876, which is 31 * 996.
      EXPECT_EQ((packed[0] * 256 + packed[1]) % 31, 0);
      EXPECT_EQ(DecompressBuf(packed.data(), packed.size(), kNoLimit), input) << level;
    }
  }
}

TEST(BufferCompression, EmptyInputIsAValidStreamOfNothing) {
  // With no input left from the start, the first deflate call already finishes the stream, so the
  // null pointer is never read.
  const std::vector<uint8_t> packed = CompressBuf(nullptr, 0, 6);
  EXPECT_GT(packed.size(), 0u);
  EXPECT_LE(packed.size(), 16u);
  EXPECT_TRUE(DecompressBuf(packed.data(), packed.size(), kNoLimit).empty());
  // A limit of 0 is reached at once, and the end of the stream is read with only the scratch byte
  // as room.
  EXPECT_TRUE(DecompressBuf(packed.data(), packed.size(), 0).empty());
}

TEST(BufferCompression, OutputOverSixtyFourKiBComesBackExactly) {
  // One byte below, at and above the first step; the last size, 196625, takes three growths.
  for (size_t size : {65535u, 65536u, 65537u, 3 * 65536u + 17}) {
    const std::vector<uint8_t> input = Text(size);
    const std::vector<uint8_t> packed = CompressBuf(input.data(), input.size(), 9);
    const std::vector<uint8_t> output = DecompressBuf(packed.data(), packed.size(), kNoLimit);
    EXPECT_EQ(output.size(), size);
    EXPECT_EQ(output, input);
  }
}

// Callers pass the largest output they accept: exactly the expected size works (the end of
// the stream is still read), one byte less fails.
TEST(BufferCompression, OutputLimitStopsOversizedStreams) {
  const std::vector<uint8_t> input = Text(200000);
  const std::vector<uint8_t> packed = CompressBuf(input.data(), input.size(), 9);
  EXPECT_EQ(DecompressBuf(packed.data(), packed.size(), 200000), input);
  EXPECT_EQ(DecompressMessage(packed, 199999), "Decompression error: buffer error");
  // This limit equals the first allocation, so the output never grows before the failure.
  EXPECT_EQ(DecompressMessage(packed, 65536), "Decompression error: buffer error");
}

TEST(BufferCompression, GarbageTruncationAndDictionariesFail) {
  // Only the prefix is checked, as zlib's reason depends on the bytes.
  EXPECT_EQ(DecompressMessage(Noise(1000, 3)).rfind("Decompression error: ", 0), 0u);

  const std::vector<uint8_t> input = Text(5000);
  std::vector<uint8_t> packed = CompressBuf(input.data(), input.size(), 6);
  // Cuts the 4-byte checksum and the last 2 bytes of deflate data, so inflate runs out of input
  // and can make no progress.
  std::vector<uint8_t> truncated(packed.begin(), packed.end() - 6);
  EXPECT_EQ(DecompressMessage(truncated), "Decompression error: buffer error");

  std::vector<uint8_t> corrupt = packed;
  // The data still inflates in full; only the final checksum comparison fails.
  corrupt[corrupt.size() - 1] ^= 0xFF;  // Adler-32 trailer
  EXPECT_EQ(DecompressMessage(corrupt), "Decompression error: data error");

  // A stream made with a preset dictionary: header flag FDICT and the dictionary's Adler-32.
  z_stream stream{};
  ASSERT_EQ(deflateInit(&stream, 6), Z_OK);
  const char dictionary[] = "lorem ipsum";
  deflateSetDictionary(&stream, reinterpret_cast<const Bytef*>(dictionary), sizeof dictionary);
  std::vector<uint8_t> withDictionary(256);
  stream.next_in = const_cast<Bytef*>(input.data());
  // 100 bytes fit the 256-byte output when packed, so a single Z_FINISH call reaches the end of
  // the stream.
  stream.avail_in = 100;
  stream.next_out = withDictionary.data();
  stream.avail_out = 256;
  ASSERT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
  withDictionary.resize(stream.total_out);
  deflateEnd(&stream);
  EXPECT_EQ(DecompressMessage(withDictionary), "Decompression error: need dictionary");
}

TEST(BufferCompression, InvalidLevelIsAStreamError) {
  const std::vector<uint8_t> input = Text(10);
  try {
    // Levels end at 9, so deflateInit refuses this one before any input is read.
    CompressBuf(input.data(), input.size(), 10);
    FAIL() << "level 10 accepted";
  } catch (const ECompressionError& e) {
    EXPECT_STREQ(e.what(), "Compression error: stream error");
  }
}

}  // namespace
}  // namespace norvik

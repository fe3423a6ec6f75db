/*
 * Checks the header rules against literal bytes and numbers instead of values computed by the same
 * functions, so a change to the wire format shows up even when writing and reading still agree
 * with each other. The tables put their cases on both sides of each limit.
 */
#include "engine/remote/frame_header.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace norvik {
namespace {

TEST(FrameHeader, LayoutByteByByte) {
  TFrameHeader header;
  for (uint8_t i = 0; i < 16; ++i) header.Signature.v[i] = static_cast<uint8_t>(0xA0 + i);
  // The four bytes all differ, so a wrong byte order cannot go unnoticed; the low byte, 0x40, must
  // come first.
  header.TotalSize = 0x01020340;
  header.Compression = 61;
  // 11284 is 0x2C14, which is stored as 0x14, 0x2C.
  header.Code = 11284;
  header.BodySize = 0x00AB0C0D;
  std::array<uint8_t, FRAME_HEADER_SIZE> bytes{};
  WriteFrameHeader(header, bytes.data());

  const std::array<uint8_t, FRAME_HEADER_SIZE> expected = {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5,
                                                           0xA6, 0xA7, 0xA8, 0xA9, 0xAA, 0xAB,
                                                           0xAC, 0xAD, 0xAE, 0xAF,  // signature
                                                           0x40, 0x03, 0x02, 0x01,  // total size
                                                           61,          // compression byte
                                                           0x14, 0x2C,  // 11284
                                                           0x0D, 0x0C, 0xAB, 0x00};  // body size
  EXPECT_EQ(bytes, expected);
  EXPECT_EQ(ReadFrameHeader(expected.data()), header);

  // Negative sizes read back as they were sent, for the receiver to refuse.
  std::array<uint8_t, FRAME_HEADER_SIZE> negative{};
  negative[16] = negative[17] = negative[18] = negative[19] = 0xFF;
  // With the three 0xFF bytes after it, 0xF8 forms 0xFFFFFFF8, which is -8 as a signed value.
  negative[23] = 0xF8;
  negative[24] = negative[25] = negative[26] = 0xFF;
  EXPECT_EQ(ReadFrameHeader(negative.data()).TotalSize, -1);
  EXPECT_EQ(ReadFrameHeader(negative.data()).BodySize, -8);
}

TEST(FrameHeader, FillMakesMultiplesOfEight) {
  // Bodies of 5 and 13 fill their frames exactly (27 + 5 = 32), and one byte more starts a new
  // unit of 8. The last case, 27 + 1021 = 1048, needs no fill either.
  const struct {
    int32_t Body, Total;
  } cases[] = {{0, 32}, {5, 32}, {6, 40}, {13, 40}, {14, 48}, {1021, 1048}};
  for (const auto& c : cases) EXPECT_EQ(FrameSizeFor(c.Body), c.Total) << c.Body;
}

TEST(FrameHeader, CompressionChoiceAndByte) {
  const struct {
    int32_t Body;
    uint8_t Configured;
    TEngineVersion Peer;
    uint8_t Used, Byte;
  } cases[] = {
      {16, 6, 41100, 0, 60},  {17, 6, 41100, 1, 61}, {1024, 6, 43100, 1, 61},
      {1025, 6, 41100, 6, 6}, {500, 1, 43100, 1, 1}, {0, 6, 41000, 6, 6},
      {16, 6, 0, 6, 6},       {100, 0, 43100, 0, 0}, {5000, 9, 43100, 9, 9},
      {5, 9, 43100, 0, 90},
  };
  // The rows pair 16 with 17 and 1024 with 1025, the edges of the size rules. Peers 41000 and 0
  // come before those rules, so even an empty body keeps level 6 there.
  for (const auto& c : cases) {
    const uint8_t used = ChooseCompression(c.Body, c.Configured, c.Peer);
    EXPECT_EQ(used, c.Used) << c.Body << " " << int{c.Configured} << " " << c.Peer;
    EXPECT_EQ(CompressionByte(used, c.Configured), c.Byte);
    EXPECT_EQ(UsedCompression(c.Byte), c.Used);
    EXPECT_EQ(ConfiguredCompression(c.Byte), c.Configured);
  }
  // 63: compressed at 3 by a sender configured for 6.
  EXPECT_EQ(UsedCompression(63), 3);
  EXPECT_EQ(ConfiguredCompression(63), 6);
  // A last digit of 0 means an uncompressed body, whatever level the first digit says the sender
  // is configured for.
  for (uint8_t b : {0, 10, 20, 50, 90}) EXPECT_EQ(UsedCompression(b), 0) << int{b};
}

TEST(FrameHeader, CompressionBytesThatNoSenderMakes) {
  std::vector<int> valid;
  // The counter is an int because a uint8_t would wrap from 255 to 0 and the loop would never end.
  for (int b = 0; b < 256; ++b) {
    if (IsCompressionByte(static_cast<uint8_t>(b))) valid.push_back(b);
  }
  // 0 to 9, then C + 10 L for L 1 to 9 and C 0 to 9 other than L.
  EXPECT_EQ(valid.size(), 10u + 9u * 9u);
  for (int b : {11, 22, 66, 99, 100, 101, 255}) EXPECT_FALSE(IsCompressionByte(b)) << b;
  for (int b : {0, 9, 10, 12, 60, 61, 63, 98}) EXPECT_TRUE(IsCompressionByte(b)) << b;
}

TEST(FrameHeader, SizesAPeerMaySend) {
  // The cap is itself a multiple of 8, so cap + 8 can fail only because of the upper limit.
  const int32_t cap = 1 << 20;
  const struct {
    int32_t Total;
    bool Taken;
  } cases[] = {{-8, false},      {0, false},         {24, false},       {31, false},
               {32, true},       {33, false},        {40, true},        {cap, true},
               {cap + 8, false}, {INT32_MAX, false}, {INT32_MIN, false}};
  for (const auto& c : cases) EXPECT_EQ(IsFrameSize(c.Total, cap), c.Taken) << c.Total;
}

TEST(FrameHeader, SignaturesTaken) {
  TMD5Digest own = MD5String("another signature");
  TMD5Digest foreign = MD5String("foreign");
  EXPECT_TRUE(IsFrameSignature(own.v.data(), own));
  // Own is made from another text, so this passes only through the comparison with the default
  // digest. Spelling the text out also catches a change to the constant.
  EXPECT_TRUE(IsFrameSignature(MD5String("DLDOOU_BRK").v.data(), own));
  EXPECT_FALSE(IsFrameSignature(foreign.v.data(), own));
}

}  // namespace
}  // namespace norvik

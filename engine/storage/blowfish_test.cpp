#include "engine/storage/blowfish.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/storage/storage_testutil.h"

namespace norvik {
namespace {

using testing::Hex;

std::string ToHex(const uint8_t* bytes, size_t size) {
  return testing::ToHex(bytes, size);
}

// The published ECB test vectors of the cipher (key, plain text, cipher text).
TEST(Blowfish, EcbKnownAnswers) {
  const struct {
    const char *Key, *Plain, *Cipher;
  } kCases[] = {
      {"0000000000000000", "0000000000000000", "4EF997456198DD78"},
      {"FFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFF", "51866FD5B85ECB8A"},
      {"3000000000000000", "1000000000000001", "7D856F9A613063F2"},
      {"1111111111111111", "1111111111111111", "2466DD878B963C9D"},
      {"0123456789ABCDEF", "1111111111111111", "61F9C3802281B096"},
      {"FEDCBA9876543210", "0123456789ABCDEF", "0ACEAB0FC6A0A28D"},
  };
  for (const auto& c : kCases) {
    const std::vector<uint8_t> key = Hex(c.Key), plain = Hex(c.Plain);
    TBlowfishData data;
    BFInit(data, key.data(), key.size());
    uint8_t out[8], back[8];
    BFEncryptECB(data, plain.data(), out);
    EXPECT_EQ(ToHex(out, 8), c.Cipher) << c.Key;
    BFDecryptECB(data, out, back);
    EXPECT_EQ(ToHex(back, 8), c.Plain) << c.Key;
  }
}

// The published CBC vector: 16-byte key, IV FEDCBA9876543210, the text
// "7654321 Now is the time for " with its terminator, zero-padded to 32 bytes.
TEST(Blowfish, CbcKnownAnswerInPlaceAndReset) {
  const std::vector<uint8_t> key = Hex("0123456789ABCDEFF0E1D2C3B4A59687");
  const std::vector<uint8_t> iv = Hex("FEDCBA9876543210");
  uint8_t buffer[32] = {};
  std::memcpy(buffer, "7654321 Now is the time for ", 29);
  const std::vector<uint8_t> plain(buffer, buffer + 32);

  TBlowfishData data;
  BFInit(data, key.data(), key.size(), iv.data());
  for (int i = 0; i < 32; i += 8) BFEncrypt(data, buffer + i, buffer + i);
  EXPECT_EQ(ToHex(buffer, 32), "6B77B4D63006DEE605B156E27403979358DEB9E7154616D959F1652BD5FF92CC");

  BFReset(data);
  EXPECT_EQ(0, std::memcmp(data.LastBlock, iv.data(), 8));
  for (int i = 0; i < 32; i += 8) BFDecrypt(data, buffer + i, buffer + i);
  EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + 32), plain);
}

TEST(Blowfish, WithoutIvTheChainStartsFromZeros) {
  const uint8_t key[] = {1, 2, 3};
  TBlowfishData data;
  BFInit(data, key, sizeof key);
  const uint8_t zeros[8] = {};
  EXPECT_EQ(0, std::memcmp(data.InitBlock, zeros, 8));
  EXPECT_EQ(0, std::memcmp(data.LastBlock, zeros, 8));

  // With a zero chaining value the first CBC block equals the ECB block.
  const uint8_t plain[8] = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'};
  uint8_t cbc[8], ecb[8];
  BFEncrypt(data, plain, cbc);
  BFEncryptECB(data, plain, ecb);
  EXPECT_EQ(0, std::memcmp(cbc, ecb, 8));
  EXPECT_EQ(0, std::memcmp(data.LastBlock, cbc, 8));
}

// A run decrypted at once (whole groups of blocks and the blocks left over) gives what the
// chain gives block by block, from the IV or from a stored block before the run.
TEST(Blowfish, ChainedRunMatchesBlockByBlock) {
  const std::vector<uint8_t> key = Hex("0123456789ABCDEFF0E1D2C3B4A59687");
  const std::vector<uint8_t> iv = Hex("FEDCBA9876543210");
  TBlowfishData data;
  BFInit(data, key.data(), key.size(), iv.data());
  std::vector<uint8_t> stored(8 * 20);
  for (size_t i = 0; i < stored.size(); ++i) stored[i] = static_cast<uint8_t>(i * 37 + 11);
  for (size_t i = 0; i < stored.size(); i += 8)
    BFEncrypt(data, stored.data() + i, stored.data() + i);
  for (size_t from = 0; from <= 2; ++from) {
    for (size_t blocks = 0; from + blocks <= 20; ++blocks) {
      // The expected bytes: the chain reset to the stored block before the run.
      TBlowfishData chain = data;
      std::memcpy(chain.LastBlock, from == 0 ? iv.data() : stored.data() + 8 * (from - 1), 8);
      std::vector<uint8_t> expected = stored;
      for (size_t b = from; b < from + blocks; ++b) {
        BFDecrypt(chain, expected.data() + 8 * b, expected.data() + 8 * b);
      }
      std::vector<uint8_t> run = stored;
      BFDecryptChained(data, from == 0 ? iv.data() : stored.data() + 8 * (from - 1),
                       run.data() + 8 * from, blocks);
      EXPECT_EQ(run, expected) << from << "+" << blocks;
    }
  }
  // From the IV the whole run gives the plain text back.
  std::vector<uint8_t> whole = stored;
  BFDecryptChained(data, iv.data(), whole.data(), 20);
  for (size_t i = 0; i < whole.size(); ++i) EXPECT_EQ(whole[i], static_cast<uint8_t>(i * 37 + 11));
}

}  // namespace
}  // namespace norvik

#include "engine/storage/decrypt_ahead.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

namespace norvik {
namespace {

// A stand-in cipher whose output depends on each byte and its place in the block only.
void Scramble(uint8_t* bytes, int32_t count) {
  for (int32_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>((bytes[i] ^ 0x5A) + i);
}

std::vector<uint8_t> Stored(size_t size, uint8_t seed) {
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + seed + i / 251);
  return bytes;
}

std::vector<uint8_t> Expected(const uint8_t* stored, int32_t blockSize) {
  std::vector<uint8_t> block(stored, stored + blockSize);
  Scramble(block.data(), blockSize);
  return block;
}

// Every block of windows of one block, a few chunks and a short tail gives the bytes that
// decrypting it alone gives, taken forward, backward or from the middle; nothing else of the
// window (a tail, a place inside a block, memory before it) is served.
TEST(DecryptAhead, EveryBlockOfTheWindowDecryptsAsAlone) {
  struct TCase {
    int32_t BlockSize;
    int32_t Blocks;
    int32_t Tail;
    int Order;  // 0 forward, 1 backward, 2 from the middle outward
  };
  const TCase cases[] = {{1024, 1, 0, 0},  {1024, 64, 0, 0}, {4096, 16, 100, 1},
                         {512, 128, 7, 2}, {3000, 9, 0, 1},  {16384, 3, 0, 2}};
  TDecryptAhead ahead(3);
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.BlockSize << " x " << c.Blocks);
    const std::vector<uint8_t> stored = Stored(static_cast<size_t>(c.BlockSize) * c.Blocks + c.Tail,
                                               static_cast<uint8_t>(c.Blocks));
    ahead.Start(stored.data(), static_cast<int32_t>(stored.size()), c.BlockSize, Scramble);
    EXPECT_TRUE(ahead.Holds(stored.data()));
    std::vector<int32_t> order;
    for (int32_t i = 0; i < c.Blocks; ++i) {
      if (c.Order == 0) order.push_back(i);
      if (c.Order == 1) order.push_back(c.Blocks - 1 - i);
      if (c.Order == 2)
        order.push_back((c.Blocks / 2 + (i % 2 ? i / 2 + 1 : -(i / 2)) + c.Blocks) % c.Blocks);
    }
    for (const int32_t block : order) {
      const uint8_t* source = stored.data() + static_cast<size_t>(block) * c.BlockSize;
      const uint8_t* plain = ahead.Plain(source);
      ASSERT_NE(plain, nullptr) << block;
      EXPECT_EQ(std::vector<uint8_t>(plain, plain + c.BlockSize), Expected(source, c.BlockSize))
          << block;
    }
    const uint8_t* end = stored.data() + static_cast<size_t>(c.BlockSize) * c.Blocks;
    EXPECT_EQ(ahead.Plain(end), nullptr);
    EXPECT_EQ(ahead.Plain(stored.data() + 8), nullptr);
    EXPECT_EQ(ahead.Plain(stored.data() - c.BlockSize), nullptr);
  }
  ahead.Cancel();
  EXPECT_EQ(ahead.Plain(nullptr), nullptr);
}

// After Cancel (and after a Start on other bytes) the old window serves nothing, and the
// workers have let go of it: its bytes may change at once, and a window started on the same
// memory with new bytes gives the new bytes' plain text. Many short windows that are dropped
// while the workers are busy leave no worker touching freed memory (the sanitizers watch).
TEST(DecryptAhead, ACancelledWindowIsLetGoOfAtOnce) {
  constexpr int32_t BLOCK = 1024;
  TDecryptAhead ahead(2);
  std::vector<uint8_t> window = Stored(64 * BLOCK, 1);
  const std::vector<uint8_t> other = Stored(64 * BLOCK, 2);
  ahead.Start(window.data(), static_cast<int32_t>(window.size()), BLOCK, Scramble);
  ahead.Cancel();
  EXPECT_FALSE(ahead.Holds(window.data()));
  EXPECT_EQ(ahead.Plain(window.data()), nullptr);
  window = other;
  ahead.Start(window.data(), static_cast<int32_t>(window.size()), BLOCK, Scramble);
  for (int32_t block = 63; block >= 0; block -= 9) {
    const uint8_t* source = window.data() + block * BLOCK;
    const uint8_t* plain = ahead.Plain(source);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(plain, plain + BLOCK), Expected(source, BLOCK));
  }
  for (int round = 0; round < 200; ++round) {
    auto bytes =
        std::make_unique<std::vector<uint8_t>>(Stored(32 * BLOCK, static_cast<uint8_t>(round)));
    ahead.Start(bytes->data(), static_cast<int32_t>(bytes->size()), BLOCK, Scramble);
    if (round % 3 == 0) ahead.Plain(bytes->data() + 31 * BLOCK);
    if (round % 2 == 0) ahead.Cancel();
    const std::vector<uint8_t> expected = Expected(bytes->data(), BLOCK);
    if (round % 2 == 1) {
      const uint8_t* plain = ahead.Plain(bytes->data());
      ASSERT_NE(plain, nullptr);
      EXPECT_EQ(std::vector<uint8_t>(plain, plain + BLOCK), expected);
      ahead.Cancel();
    }
    bytes.reset();
  }
}

// A block whose decryption fails on a worker is decrypted again by the owner's thread when it
// asks for it, which meets the error; the blocks around it are served.
TEST(DecryptAhead, AFailingBlockRaisesOnTheThreadThatAsksForIt) {
  constexpr int32_t BLOCK = 2048;
  std::vector<uint8_t> window = Stored(40 * BLOCK, 3);
  uint8_t* bad = window.data() + 21 * BLOCK;
  bad[0] = 0xEE;
  bad[1] = 0xEE;
  std::atomic<int> failures{0};
  const auto decrypt = [&](uint8_t* bytes, int32_t count) {
    if (bytes[0] == 0xEE && bytes[1] == 0xEE) {
      ++failures;
      throw std::runtime_error("undecodable");
    }
    Scramble(bytes, count);
  };
  TDecryptAhead ahead(3);
  ahead.Start(window.data(), static_cast<int32_t>(window.size()), BLOCK, decrypt);
  for (int32_t block = 0; block < 40; ++block) {
    const uint8_t* source = window.data() + block * BLOCK;
    if (block / (8192 / BLOCK) == 21 / (8192 / BLOCK)) {
      EXPECT_THROW(ahead.Plain(source), std::runtime_error) << block;
      continue;
    }
    const uint8_t* plain = ahead.Plain(source);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(plain, plain + BLOCK), Expected(source, BLOCK)) << block;
  }
  EXPECT_GE(failures.load(), 1);
}

}  // namespace
}  // namespace norvik

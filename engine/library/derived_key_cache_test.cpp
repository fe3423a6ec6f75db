#include "engine/library/derived_key_cache.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/library/password_hash.h"

namespace norvik {
namespace {

TEST(DerivedKeyCache, EachInputIsDerivedOnceAndGivesTheSlowFunctionsKey) {
  std::vector<std::string> derived;
  TDerivedKeyCache cache(
      [&](std::string_view password, std::string_view salt, uint32_t iterations, size_t length) {
        derived.push_back(std::string(password) + "/" + std::string(salt) + "/" +
                          std::to_string(iterations) + "/" + std::to_string(length));
        return Pbkdf2Sha256(password, salt, iterations, length);
      });
  struct TInput {
    const char* Password;
    const char* Salt;
    uint32_t Iterations;
    size_t Length;
  };
  // Every input differs from the first in one part only.
  const TInput inputs[] = {{"secret", "salt", 1000, 32}, {"secreT", "salt", 1000, 32},
                           {"secret", "salu", 1000, 32}, {"secret", "salt", 1001, 32},
                           {"secret", "salt", 1000, 16}, {"", "salt", 1000, 32}};
  // The second round must be all hits: six inputs fit into the eight places, so nothing is evicted
  // and the log stays at six.
  for (int round = 0; round < 2; ++round) {
    for (const TInput& in : inputs) {
      EXPECT_EQ(cache.Get(in.Password, in.Salt, in.Iterations, in.Length),
                Pbkdf2Sha256(in.Password, in.Salt, in.Iterations, in.Length));
    }
  }
  EXPECT_EQ(derived.size(), std::size(inputs));
  EXPECT_EQ(cache.Size(), std::size(inputs));
  cache.Clear();
  EXPECT_EQ(cache.Size(), 0u);
  cache.Get("secret", "salt", 1000, 32);
  EXPECT_EQ(derived.size(), std::size(inputs) + 1);
}

TEST(DerivedKeyCache, AFailedDerivationIsNotKeptAndTheOldestEntryGoesFirst) {
  int calls = 0;
  bool fail = true;
  TDerivedKeyCache cache([&](std::string_view password, std::string_view, uint32_t, size_t) {
    ++calls;
    // The password serves as the key, so its length decides success: "abc" with length 1 is
    // rejected.
    return fail ? std::string() : std::string(password);
  });
  EXPECT_EQ(cache.Get("a", "s", 1, 1), "");
  fail = false;
  EXPECT_EQ(cache.Get("a", "s", 1, 1), "a");
  EXPECT_EQ(calls, 2);
  // A key of another length than asked is a failure too.
  EXPECT_EQ(cache.Get("abc", "s", 1, 1), "");
  // Adds 'b' to 'i', eight keys; storing 'i' finds the cache full with 'a' to 'h' and drops 'a'.
  for (char c = 'b'; c < 'b' + static_cast<char>(TDerivedKeyCache::MaxEntries); ++c) {
    cache.Get(std::string(1, c), "s", 1, 1);
  }
  EXPECT_EQ(cache.Size(), TDerivedKeyCache::MaxEntries);
  calls = 0;
  cache.Get("a", "s", 1, 1);  // pushed out by the newer ones: derived again
  // This is 'i', the newest before 'a' came back. Deriving 'a' dropped 'b', so 'i' is still a hit
  // and the count stays 1.
  cache.Get(std::string(1, static_cast<char>('b' + TDerivedKeyCache::MaxEntries - 1)), "s", 1, 1);
  EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace norvik

#include "engine/library/password_hash.h"

#include <gtest/gtest.h>

#include <string>

namespace norvik {
namespace {

std::string Hex(const std::string& bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  for (unsigned char c : bytes) {
    text += kDigits[c >> 4];
    text += kDigits[c & 15];
  }
  return text;
}

// The PBKDF2-HMAC-SHA-256 vectors published with the scrypt key derivation (RFC 7914, 11).
TEST(PasswordHash, Pbkdf2MatchesPublishedVectors) {
  EXPECT_EQ(Hex(Pbkdf2Sha256("passwd", "salt", 1, 64)),
            "55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc"
            "49ca9cccf179b645991664b39d77ef317c71b845b1e30bd509112041d3a19783");
  EXPECT_EQ(Hex(Pbkdf2Sha256("Password", "NaCl", 80000, 64)),
            "4ddcd8f60b98be21830cee5ef22701f9641a4418d04c0414aeff08876b34ab56"
            "a1d425a1225833549adb841b51c9b3176a272bdebba1d078478f62b397f33c8d");
}

TEST(PasswordHash, VerifiesOnlyTheSamePassword) {
  // Two Persian passwords of one length: a digest of their ASCII forms would make them equal.
  const std::string first = "\xd8\xb3\xd9\x84\xd8\xa7\xd9\x85";   // سلام
  const std::string second = "\xd8\xa8\xd8\xa7\xd8\xba\xd9\x87";  // باغه
  const std::string stored = HashPassword(first, kMinPasswordIterations);
  ASSERT_TRUE(IsPasswordHash(stored)) << stored;
  EXPECT_TRUE(VerifyPassword(first, stored));
  EXPECT_FALSE(VerifyPassword(second, stored));
  EXPECT_FALSE(VerifyPassword("", stored));
  // A fresh salt each time: the same password never stores the same text twice.
  EXPECT_NE(stored, HashPassword(first, kMinPasswordIterations));
}

TEST(PasswordHash, RefusesMalformedStoredForms) {
  const std::string good = HashPassword("x", kMinPasswordIterations);
  const std::string salt(32, 'a'), hash(64, 'b');
  const std::string cases[] = {
      "",
      "5f4dcc3b5aa765d61d8327deb882cf99",  // a bare MD5 digest
      "pbkdf2-sha256$1000$" + salt,
      "pbkdf2-sha256$1000$" + salt + "$" + hash + "$",
      "pbkdf2-sha1$1000$" + salt + "$" + hash,
      "pbkdf2-sha256$999$" + salt + "$" + hash,         // too few iterations
      "pbkdf2-sha256$4000000000$" + salt + "$" + hash,  // a check that would run for hours
      "pbkdf2-sha256$+1000$" + salt + "$" + hash,
      "pbkdf2-sha256$1000$" + salt.substr(2) + "$" + hash,
      "pbkdf2-sha256$1000$" + salt + "$" + hash.substr(1) + "B",
      good.substr(0, good.size() - 1),
  };
  for (const std::string& stored : cases) {
    EXPECT_FALSE(IsPasswordHash(stored)) << stored;
    EXPECT_FALSE(VerifyPassword("x", stored)) << stored;
  }
  EXPECT_TRUE(IsPasswordHash("pbkdf2-sha256$1000$" + salt + "$" + hash));
}

TEST(PasswordHash, ConstantTimeEqualComparesWholeStrings) {
  EXPECT_TRUE(ConstantTimeEqual("", ""));
  EXPECT_TRUE(ConstantTimeEqual(std::string("a\0b", 3), std::string("a\0b", 3)));
  EXPECT_FALSE(ConstantTimeEqual(std::string("a\0b", 3), std::string("a\0c", 3)));
  EXPECT_FALSE(ConstantTimeEqual("abc", "ab"));
}

}  // namespace
}  // namespace norvik

/*
 * Checks passwords against fixed digests and stored values, then against each other, and follows
 * the cipher state through copying. The objects get a null session, which is enough because the
 * password code only keeps that pointer.
 */
#include "engine/storage/data_password.h"

#include <gtest/gtest.h>

#include <memory>

#include "engine/storage/engine_instance.h"
#include "engine/storage/storage_testutil.h"

namespace norvik {
namespace {

using testing::Hex;
using testing::ToHex;

// Needs exactly 32 hex digits, since each decoded byte is copied into the 16-byte digest.
TMD5Digest DigestOf(const std::string& hex) {
  TMD5Digest d;
  const std::vector<uint8_t> bytes = Hex(hex);
  std::copy(bytes.begin(), bytes.end(), d.v.begin());
  return d;
}

// The stored form is Blowfish-CBC (zero IV) of the password's MD5 digest under that digest.
TEST(DataPassword, DigestAndStoredVerifier) {
  // The first two passwords differ only in the case of one letter, yet share neither digest nor
  // stored value.
  const struct {
    const char *Password, *Digest, *Stored;
  } kCases[] = {
      {"secret", "5EF50BDFAEBA5BE9DABDC9804099A663", "107B18C8346CAF981D2D2EC5975C51EA"},
      {"Secret", "1E91510C77AF96AF2D6C82FD2F3C1942", "23A9831EC578EAE974380685C1B4C6E8"},
      {"QandA-1392", "13919E12859EC55617A6FEDC29126925", "F4A2E52C1D3EFF9C886728FFC8C96DB0"},
  };
  for (const auto& c : kCases) {
    TDataPassword p(nullptr);
    p.Initialize(c.Password);
    EXPECT_EQ(p.Password(), c.Password);
    EXPECT_EQ(MD5DigestToString(p.Digest()), c.Digest);
    EXPECT_TRUE(p.OwnsData());
    const TMD5Digest stored = p.EncryptedDigest();
    EXPECT_EQ(ToHex(stored.v.data(), 16), c.Stored);
    EXPECT_TRUE(p.CompareDigest(DigestOf(c.Stored)));
  }
}

TEST(DataPassword, SameTextAcceptsTheSameStoredValueAndCaseMatters) {
  // a and b build separate cipher states from the same text, so a value stored through one must be
  // accepted by the other.
  TDataPassword a(nullptr), b(nullptr), upper(nullptr);
  a.Initialize("secret");
  b.Initialize("secret");
  upper.Initialize("SECRET");
  EXPECT_EQ(a.Digest(), b.Digest());
  const TMD5Digest stored = a.EncryptedDigest();
  EXPECT_TRUE(a.CompareDigest(stored));
  EXPECT_TRUE(b.CompareDigest(stored));
  EXPECT_FALSE(upper.CompareDigest(stored));
  EXPECT_TRUE(a.ComparePassword("secret"));
  EXPECT_FALSE(a.ComparePassword("Secret"));
  EXPECT_FALSE(a.ComparePassword("secret "));
  // A digest stored in the clear is not accepted.
  EXPECT_FALSE(a.CompareDigest(a.Digest()));
}

TEST(DataPassword, CopyRefersToTheStateWithoutOwningIt) {
  TDataPassword original(nullptr);
  original.Initialize("secret");
  const TMD5Digest stored = original.EncryptedDigest();
  {
    // The inner scope destroys the copy before the original is used again, which would fail if the
    // copy had freed the shared state.
    auto copy = std::make_unique<TDataPassword>(nullptr);
    copy->Copy(original);
    EXPECT_FALSE(copy->OwnsData());
    EXPECT_EQ(copy->Data(), original.Data());
    EXPECT_EQ(copy->Password(), "secret");
    EXPECT_TRUE(copy->CompareDigest(stored));
    copy->Copy(*copy);  // copying onto itself changes nothing
    EXPECT_TRUE(copy->CompareDigest(stored));
  }
  // The copy is gone; the original's state is still usable.
  EXPECT_TRUE(original.CompareDigest(stored));
  // Getting the same bytes again shows that earlier encryptions and decryptions leave no chaining
  // behind in the state.
  EXPECT_EQ(original.EncryptedDigest(), stored);
}

TEST(DataPassword, UninitialisedPasswordAcceptsNothing) {
  TDataPassword p(nullptr);
  // Refused because there is no cipher state, before any digest is compared.
  EXPECT_FALSE(p.CompareDigest(TMD5Digest{}));
  EXPECT_THROW(p.EncryptedDigest(), std::logic_error);
}

}  // namespace
}  // namespace norvik

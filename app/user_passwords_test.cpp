// Users' passwords: the old digest (known vectors, and how it makes Persian passwords of one
// length collide), the salted hashes that replace it, and the waits after failed logins.
#include "app/user_passwords.h"

#include <gtest/gtest.h>

#include "engine/library/password_hash.h"

namespace norvik {
namespace {

using namespace std::chrono_literals;

TEST(UserPasswordsTest, TheOldDigestIsTheLowerCaseMD5OfTheASCIIForm) {
  // RFC 1321's test suite.
  EXPECT_EQ(LegacyPasswordDigest(""), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(LegacyPasswordDigest("abc"), "900150983cd24fb0d6963f7d28e17f72");
  // Every letter outside ASCII is "?": two Persian words of four letters collide.
  EXPECT_EQ(LegacyPasswordDigest(QStringLiteral("سلام")), LegacyPasswordDigest("????"));
  EXPECT_EQ(LegacyPasswordDigest(QStringLiteral("سلام")),
            LegacyPasswordDigest(QStringLiteral("کتاب")));
  EXPECT_TRUE(IsLegacyPasswordDigest("900150983CD24FB0D6963F7D28E17F72"));
  EXPECT_FALSE(IsLegacyPasswordDigest("900150983cd24fb0d6963f7d28e17f7"));
  EXPECT_FALSE(IsLegacyPasswordDigest("900150983cd24fb0d6963f7d28e17f7g"));
}

TEST(UserPasswordsTest, StoredPasswordsOfBothForms) {
  const std::string hash = HashUserPassword(QStringLiteral("سلام"), kMinPasswordIterations);
  ASSERT_TRUE(IsPasswordHash(hash));
  struct TCase {
    QString Password;
    std::string Stored;
    TPasswordMatch Expected;
  };
  const TCase cases[] = {
      {QStringLiteral("سلام"), hash, TPasswordMatch::Match},
      // Same length, other letters: the hash tells them apart.
      {QStringLiteral("کتاب"), hash, TPasswordMatch::NoMatch},
      {QStringLiteral("abc"), "900150983cd24fb0d6963f7d28e17f72", TPasswordMatch::MatchNeedsRehash},
      {QStringLiteral("abc"), "900150983CD24FB0D6963F7D28E17F72", TPasswordMatch::MatchNeedsRehash},
      {QStringLiteral("abd"), "900150983cd24fb0d6963f7d28e17f72", TPasswordMatch::NoMatch},
      {QStringLiteral("abc"), "abc", TPasswordMatch::NoMatch},  // the password in the clear
      {QStringLiteral(""), "", TPasswordMatch::NoMatch},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(CheckStoredPassword(c.Password, c.Stored), c.Expected) << c.Stored;
  }
}

TEST(UserPasswordsTest, FailedLoginsWaitLongerEachTimeUpToHalfAMinute) {
  TLoginThrottle throttle;
  const auto start = TLoginThrottle::TClock::time_point{} + 1h;
  EXPECT_FALSE(throttle.Blocked(start));
  const std::chrono::milliseconds expected[] = {500ms, 1s, 2s, 4s, 8s, 16s, 30s, 30s};
  auto now = start;
  for (const auto wait : expected) {
    EXPECT_EQ(throttle.RegisterFailure(now), wait);
    EXPECT_TRUE(throttle.Blocked(now + wait - 1ms));
    EXPECT_FALSE(throttle.Blocked(now + wait));
    now += wait;
  }
  throttle.RegisterSuccess();
  EXPECT_EQ(throttle.Failures(), 0);
  EXPECT_EQ(throttle.RegisterFailure(now), 500ms);
}

}  // namespace
}  // namespace norvik

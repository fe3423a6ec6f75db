// How the application checks and keeps its users' passwords.
//
// A user's Password holds the salted slow hash of password_hash.h over the password's UTF-8
// bytes. Databases of older versions of the program hold instead the lower-case hexadecimal MD5
// of the password's ASCII form (every character outside ASCII turned into "?", which makes all
// Persian passwords of one length equal): such a value is still accepted once, and the login
// that presents the right password replaces it with a hash.
//
// Failed logins cost a growing wait (TLoginThrottle), so that guessing is slow.
#pragma once

#include <QString>
#include <chrono>
#include <string>
#include <string_view>

namespace norvik {

// The digest that older databases keep: 32 lower-case hexadecimal digits.
std::string LegacyPasswordDigest(const QString& password);
bool IsLegacyPasswordDigest(std::string_view stored);

enum class TPasswordMatch {
  NoMatch,
  Match,
  // The right password against an old digest: store NewHash in its place.
  MatchNeedsRehash,
};

// Checks Password against a stored value of either form.
TPasswordMatch CheckStoredPassword(const QString& password, std::string_view stored);

// The stored form of a new password (empty when no random salt could be had).
std::string HashUserPassword(const QString& password, uint32_t iterations);

// The waits after failed logins: 500 ms after the first, then twice as long after each further
// failure in a row, at most 30 seconds; a successful login starts over.
class TLoginThrottle {
 public:
  using TClock = std::chrono::steady_clock;

  // The wait the failure brings; no attempt counts until it has passed.
  std::chrono::milliseconds RegisterFailure(TClock::time_point now);
  void RegisterSuccess() {
    FFailures = 0;
    FBlockedUntil = {};
  }
  // Whether an attempt at Now must still wait.
  bool Blocked(TClock::time_point now) const { return now < FBlockedUntil; }
  int Failures() const { return FFailures; }

  static constexpr std::chrono::milliseconds FIRST_WAIT{500};
  static constexpr std::chrono::milliseconds LONGEST_WAIT{30000};

 private:
  int FFailures = 0;
  TClock::time_point FBlockedUntil{};
};

}  // namespace norvik

/*
 * Checks a password against whichever form is stored and sets the delay after failures. The stored
 * text alone decides the path: CheckStoredPassword tries the salted hash form first, then the
 * 32-digit digest, and refuses anything else. HashUserPassword makes the value to store after
 * MatchNeedsRehash.
 */
#include "app/user_passwords.h"

#include <algorithm>

#include "engine/library/password_hash.h"
#include "engine/storage/md5.h"

namespace norvik {
namespace {

std::string LowerHex(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](char c) {
    return c >= 'A' && c <= 'F' ? static_cast<char>(c - 'A' + 'a') : c;
  });
  return text;
}

}  // namespace

std::string LegacyPasswordDigest(const QString& password) {
  std::string ascii;
  ascii.reserve(password.size());
  // Works on UTF-16 units, so a character outside the basic plane gives two "?".
  for (const QChar c : password) ascii += c.unicode() < 0x80 ? static_cast<char>(c.unicode()) : '?';
  return LowerHex(MD5DigestToString(MD5String(ascii)));
}

bool IsLegacyPasswordDigest(std::string_view stored) {
  return stored.size() == 32 && std::all_of(stored.begin(), stored.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
         });
}

TPasswordMatch CheckStoredPassword(const QString& password, std::string_view stored) {
  if (IsPasswordHash(stored)) {
    return VerifyPassword(password.toStdString(), stored) ? TPasswordMatch::Match
                                                          : TPasswordMatch::NoMatch;
  }
  if (!IsLegacyPasswordDigest(stored)) return TPasswordMatch::NoMatch;
  // Both sides are lower case here, so a digest stored in upper case still matches.
  return ConstantTimeEqual(LegacyPasswordDigest(password), LowerHex(std::string(stored)))
             ? TPasswordMatch::MatchNeedsRehash
             : TPasswordMatch::NoMatch;
}

std::string HashUserPassword(const QString& password, uint32_t iterations) {
  return HashPassword(password.toStdString(), iterations);
}

std::chrono::milliseconds TLoginThrottle::RegisterFailure(TClock::time_point now) {
  ++FFailures;
  std::chrono::milliseconds wait = FIRST_WAIT;
  // The third failure doubles twice, 500 to 2000 ms; the seventh reaches 32000 and is cut to
  // 30000. Stopping at the limit also keeps long runs from overflowing.
  for (int i = 1; i < FFailures && wait < LONGEST_WAIT; ++i) wait *= 2;
  wait = std::min(wait, LONGEST_WAIT);
  FBlockedUntil = now + wait;
  return wait;
}

}  // namespace norvik

/*
 * Makes and checks salted password hashes on top of OpenSSL. HashPassword draws a salt, derives
 * the key and joins the fields with '$'; VerifyPassword parses that text, derives again with the
 * stored salt and iteration count, and compares the results. ParseStored is the one gate for
 * stored text, shared by VerifyPassword and IsPasswordHash. Failures come back as false or an
 * empty string, so callers have to test for them.
 */
#include "engine/library/password_hash.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <charconv>
#include <limits>

namespace norvik {
namespace {

constexpr std::string_view kScheme = "pbkdf2-sha256";
constexpr size_t kSaltBytes = 16;
constexpr size_t kHashBytes = 32;

std::string ToHex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(bytes.size() * 2);
  // Unsigned, because a negative char would index before kDigits. Byte 0xAB gives "ab".
  for (unsigned char c : bytes) {
    text += kDigits[c >> 4];
    text += kDigits[c & 15];
  }
  return text;
}

// Lower case only, matching ToHex, so an upper-case digit makes a stored hash malformed.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

bool FromHex(std::string_view text, size_t bytes, std::string& out) {
  // The exact length check keeps the indexes below in range. When a later digit is bad, out is
  // left partly filled.
  if (text.size() != bytes * 2) return false;
  out.resize(bytes);
  for (size_t i = 0; i < bytes; ++i) {
    const int high = HexValue(text[2 * i]);
    const int low = HexValue(text[2 * i + 1]);
    if (high < 0 || low < 0) return false;
    out[i] = static_cast<char>(high * 16 + low);
  }
  return true;
}

// The parts of a stored hash; false when Stored is not well formed.
struct TStoredHash {
  uint32_t Iterations = 0;
  std::string Salt;
  std::string Hash;
};

bool ParseStored(std::string_view stored, TStoredHash& parts) {
  std::string_view rest = stored;
  // Cuts the next field off rest and tells whether a '$' followed it. The last field has none, so
  // it is filled although the result is false.
  auto next = [&rest](std::string_view& field) {
    const size_t end = rest.find('$');
    field = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    return end != std::string_view::npos;
  };
  std::string_view scheme, iterations, salt, hash;
  // Three fields must each end in '$'; a text that stops after the salt fails at next(salt).
  if (!next(scheme) || scheme != kScheme || !next(iterations) || !next(salt)) return false;
  if (next(hash)) return false;  // a fifth field
  const char* end = iterations.data() + iterations.size();
  auto [stop, error] = std::from_chars(iterations.data(), end, parts.Iterations);
  // Requiring stop to reach the end refuses "1000x", and from_chars itself takes no plus sign, so
  // "+1000" fails too.
  if (error != std::errc() || stop != end || iterations.empty() ||
      parts.Iterations < kMinPasswordIterations || parts.Iterations > kMaxPasswordIterations) {
    return false;
  }
  return FromHex(salt, kSaltBytes, parts.Salt) && FromHex(hash, kHashBytes, parts.Hash);
}

}  // namespace

bool RandomBytes(void* buffer, size_t count) {
  // RAND_bytes takes an int, so a larger count would be changed by the cast.
  if (count > static_cast<size_t>(std::numeric_limits<int>::max())) return false;
  return RAND_bytes(static_cast<unsigned char*>(buffer), static_cast<int>(count)) == 1;
}

std::string Pbkdf2Sha256(std::string_view password, std::string_view salt, uint32_t iterations,
                         size_t length) {
  constexpr size_t kIntMax = std::numeric_limits<int>::max();
  if (password.size() > kIntMax || salt.size() > kIntMax || length > kIntMax || iterations == 0 ||
      iterations > kIntMax) {
    return {};
  }
  std::string key(length, '\0');
  const int ok =
      PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()),
                        reinterpret_cast<const unsigned char*>(salt.data()),
                        static_cast<int>(salt.size()), static_cast<int>(iterations), EVP_sha256(),
                        static_cast<int>(length), reinterpret_cast<unsigned char*>(key.data()));
  if (ok != 1) return {};
  return key;
}

std::string HashPassword(std::string_view password, uint32_t iterations) {
  // The same limits as in ParseStored; a hash made outside them could never be verified.
  if (iterations < kMinPasswordIterations || iterations > kMaxPasswordIterations) return {};
  std::string salt(kSaltBytes, '\0');
  if (!RandomBytes(salt.data(), salt.size())) return {};
  const std::string hash = Pbkdf2Sha256(password, salt, iterations, kHashBytes);
  if (hash.empty()) return {};
  return std::string(kScheme) + '$' + std::to_string(iterations) + '$' + ToHex(salt) + '$' +
         ToHex(hash);
}

bool IsPasswordHash(std::string_view stored) {
  TStoredHash parts;
  return ParseStored(stored, parts);
}

bool VerifyPassword(std::string_view password, std::string_view stored) {
  TStoredHash parts;
  if (!ParseStored(stored, parts)) return false;
  const std::string hash = Pbkdf2Sha256(password, parts.Salt, parts.Iterations, kHashBytes);
  // An empty result means that the derivation failed and must not count as a match.
  return !hash.empty() && ConstantTimeEqual(hash, parts.Hash);
}

bool ConstantTimeEqual(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  // Unlike memcmp, CRYPTO_memcmp does not stop at the first difference. Empty strings are settled
  // before it, so their pointers are not passed on.
  return a.empty() || CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace norvik

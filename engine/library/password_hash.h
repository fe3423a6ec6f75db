// Password hashing and random bytes: how the application's users, the server's users and the
// remote connection's shared secret are kept and compared.
//
// A stored password is never the password itself nor a fast digest of it, but a salted slow
// hash in one text form that carries everything needed to check it again:
//
//   "pbkdf2-sha256$<iterations>$<salt, 32 hex digits>$<hash, 64 hex digits>"
//
// PBKDF2-HMAC-SHA-256 (OpenSSL) over the password's bytes as given (callers pass UTF-8), a
// 16-byte random salt, and a 32-byte result. Checking compares in constant time. A text that
// is not in this form never matches.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace norvik {

// Iterations of a new hash: a login costs a few hundred milliseconds of one core, which is
// nothing for a person and a great deal for someone trying a list of passwords.
inline constexpr uint32_t kDefaultPasswordIterations = 600000;
// The fewest and most iterations a stored hash may name; outside them it is refused as
// damaged (a stored value must not make a check run for hours).
inline constexpr uint32_t kMinPasswordIterations = 1000;
inline constexpr uint32_t kMaxPasswordIterations = 10000000;

// Fills Buffer with Count bytes from the system's cryptographic generator. False when the
// generator failed (the buffer's contents are then unspecified).
bool RandomBytes(void* buffer, size_t count);

// PBKDF2-HMAC-SHA-256 of Password and Salt: Length bytes. Empty when OpenSSL failed.
std::string Pbkdf2Sha256(std::string_view password, std::string_view salt, uint32_t iterations,
                         size_t length);

// A new stored form of Password with a fresh random salt. Empty when no random salt could be
// had (the caller must then refuse to store anything).
std::string HashPassword(std::string_view password,
                         uint32_t iterations = kDefaultPasswordIterations);

// True when Stored is a hash in the form above (whatever password it was made from).
bool IsPasswordHash(std::string_view stored);

// True when Password hashes to Stored. False for a wrong password and for a Stored that is not
// a well-formed hash.
bool VerifyPassword(std::string_view password, std::string_view stored);

// Compares two byte strings in time that depends on their lengths only.
bool ConstantTimeEqual(std::string_view a, std::string_view b);

}  // namespace norvik

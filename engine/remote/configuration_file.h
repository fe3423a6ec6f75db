// The database server's configuration file: its contents as plain data, and their layout in
// each of the file's generations.
//
// The file begins with the version of the engine that wrote it (8 bytes, signed, the version
// times 10000), which names the generation of what follows:
//
//   | Version            | Body                                                            |
//   |--------------------|-----------------------------------------------------------------|
//   | below 40000        | old layout, read only: read straight from the file              |
//   | 40000 to 40400     | container: the content below without procedures (item 12)      |
//   | above 40400        | container with procedures; written by this engine with 43100   |
//
// Container: the body (offset 8 to the end of the file, or to the trailer) is the content
// compressed as one zlib stream at level 9, then, when the configuration has a password,
// enciphered in place with the engine's cipher keyed by the password's MD5 digest (whole
// 8-byte blocks, chained from a zero vector; the last body size mod 8 bytes stay as they are).
// Files written by this engine end in a trailer that older ones lack:
//
//   | Offset      | Width | Meaning                                                     |
//   |-------------|-------|-------------------------------------------------------------|
//   | size - 12   | 8     | the text "NRVKSCF1"                                         |
//   | size - 4    | 4     | CRC-32 (zlib's) of every byte before it                     |
//
// Content. Int32 is a signed 32-bit count; Str an Int32 length n and n bytes of text:
//
//   | #  | Item                      | Encoding                                            |
//   |----|---------------------------|-----------------------------------------------------|
//   | 1  | allowed address patterns  | Int32 count, then count x Str                       |
//   | 2  | blocked address patterns  | Int32 count, then count x Str                       |
//   | 3  | deny logins               | 1 byte, 0 or 1                                      |
//   | 4  | maximum connections       | unsigned 16-bit                                     |
//   | 5  | time-out (seconds)        | unsigned 16-bit                                     |
//   | 6  | dead-session interval     | unsigned 16-bit                                     |
//   | 7  | dead-session expiry       | unsigned 16-bit                                     |
//   | 8  | most dead sessions        | unsigned 16-bit                                     |
//   | 9  | temporary directory       | Str                                                 |
//   | 10 | users                     | Int32 count, then count x user entry                |
//   | 11 | databases                 | Int32 count, then count x database entry            |
//   | 12 | procedures (after 4.04)   | Int32 count, then count x procedure entry           |
//   | 13 | scheduled events          | Int32 count, then count x event entry               |
//
// User: Str name; Str full name; Str password; Str description; 1 byte administrator flag;
// unsigned 16-bit most connections (from 4.09 on; older files give 100). This engine stores a
// salted slow hash in the password's place (password_hash.h); the configuration hashes a
// plain password read from an older file when it loads the file.
// Database: Str name; Str description (from 4.22 on); Str path; Int32 count of authorized
// users, each Str user-name pattern and Int32 rights.
// Procedure: Str name; Str description (from 4.23 on); Int32 count of authorized users, each
// Str pattern and Int32 rights.
// Event: Str name; Str description; 1 byte run type; 8-byte doubles start date, end date,
// start time, end time; 4 bytes interval (bytes 0-1 the interval, bytes 2-3 a copy of the
// Sunday and Monday flags; a reader takes the flags from the next field); 7 day flags, Sunday
// first; 1 byte day of month; 1 byte day of week; 12 month flags; 8-byte double last run.
//
// Old layout (below 4.00): the same settings without compression or cipher, strings as one
// length byte and that many bytes unscrambled with V123DecryptBuffer (keys 0x4E, 0x53):
// allowed patterns (Int32 count, strings); blocked patterns; deny logins (1 byte); the five
// 16-bit settings; temporary directory; users (Int32 count; name, full name, password,
// description, 1 byte administrator flag); databases (Int32 count; name, path, Int32 count of
// authorized users, each a pattern and 1 byte rights). No procedures or events.
//
// Everything read is untrusted: every count and length is checked against what remains, and
// a file that is short, has bytes left over, fails its checksum, does not inflate or does not
// decipher is refused with EConfigurationError, never read in part. (An older file, without
// the trailer, is one compressed stream to its end: anything after the stream is damage.)
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace norvik {

class TCryptoState;

inline constexpr int64_t CONFIGURATION_VERSION = 43100;
inline constexpr uint16_t DEFAULT_USER_MAX_CONNECTIONS = 100;

class EConfigurationError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One entry of a database's or procedure's authorized users: a user-name pattern and its
// rights word.
struct TConfigAuthorizedUser {
  std::string Pattern;
  int32_t Rights = 0;
  friend bool operator==(const TConfigAuthorizedUser&, const TConfigAuthorizedUser&) = default;
};

struct TConfigUser {
  std::string Name;
  std::string FullName;
  std::string Password;  // the stored hash
  std::string Description;
  bool Administrator = false;
  uint16_t MaxConnections = DEFAULT_USER_MAX_CONNECTIONS;
  friend bool operator==(const TConfigUser&, const TConfigUser&) = default;
};

struct TConfigDatabase {
  std::string Name;
  std::string Description;
  std::string Path;
  std::vector<TConfigAuthorizedUser> Users;
  friend bool operator==(const TConfigDatabase&, const TConfigDatabase&) = default;
};

struct TConfigProcedure {
  std::string Name;
  std::string Description;
  std::vector<TConfigAuthorizedUser> Users;
  friend bool operator==(const TConfigProcedure&, const TConfigProcedure&) = default;
};

struct TConfigEvent {
  std::string Name;
  std::string Description;
  uint8_t RunType = 0;
  double StartDate = 0, EndDate = 0, StartTime = 0, EndTime = 0;
  uint16_t Interval = 0;
  std::array<bool, 7> Days{};
  uint8_t DayOfMonth = 1;
  uint8_t DayOfWeek = 1;
  std::array<bool, 12> Months{};
  double LastRun = 0;
  friend bool operator==(const TConfigEvent&, const TConfigEvent&) = default;
};

// What the file holds. Lists are in the order they are stored; TConfiguration keeps the named
// ones sorted by name.
struct TConfigurationData {
  std::vector<std::string> AuthorizedAddresses;
  std::vector<std::string> BlockedAddresses;
  bool DenyLogins = false;
  uint16_t MaxConnections = 100;
  uint16_t Timeout = 300;
  uint16_t DeadSessionInterval = 30;
  uint16_t DeadSessionExpires = 43200;
  uint16_t MaxDeadSessions = 64;
  std::string TemporaryDirectory;
  std::vector<TConfigUser> Users;
  std::vector<TConfigDatabase> Databases;
  std::vector<TConfigProcedure> Procedures;
  std::vector<TConfigEvent> Events;
  friend bool operator==(const TConfigurationData&, const TConfigurationData&) = default;
};

// The content (items 1 to 13) in the newest generation.
std::vector<uint8_t> EncodeConfigurationContent(const TConfigurationData& data);
// The content of a container of Version; EConfigurationError when it is damaged.
TConfigurationData DecodeConfigurationContent(std::span<const uint8_t> content, int64_t version);

// The whole file as this engine writes it: version 43100, the body (compressed, and
// enciphered with Key unless it is null), the trailer.
std::vector<uint8_t> EncodeConfigurationFile(const TConfigurationData& data, TCryptoState* key);

struct TDecodedConfiguration {
  TConfigurationData Data;
  int64_t Version = 0;
  // A password was read in plain (an older file): the caller hashes it and saves.
  bool HasPlainPasswords = false;
};

// Reads a file of any generation (Key deciphers a container's body; null for none).
// EConfigurationError, saying what is wrong, when it is damaged, written by a newer engine or
// enciphered with another password.
TDecodedConfiguration DecodeConfigurationFile(std::span<const uint8_t> file, TCryptoState* key);

}  // namespace norvik

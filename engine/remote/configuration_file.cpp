/*
 * Turns TConfigurationData into the bytes of the configuration file and back. Writing builds the
 * content, compresses it, enciphers it when there is a key, and adds version, trailer and
 * checksum; reading undoes this from the outside in. The version at the front selects the old
 * layout or the container, and within a container it decides which fields are present. Items carry
 * no tags, so the encoder and the decoders must visit them in the same order. Failed checks end in
 * EConfigurationError, so a caller gets whole data or none.
 */
#include "engine/remote/configuration_file.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include <zlib.h>

#include "engine/library/engine_errors.h"
#include "engine/library/legacy_unscramble.h"
#include "engine/library/password_hash.h"
#include "engine/library/stored_bytes.h"
#include "engine/storage/crc32_checksum.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/engine_instance.h"

namespace norvik {
namespace {

constexpr int64_t kFirstContainerVersion = 40000;
// This bound is inclusive where the three below are first versions: a file of 40400 has no
// procedures, but one of exactly 40900, 42200 or 42300 already has its new field.
constexpr int64_t kLastVersionWithoutProcedures = 40400;
constexpr int64_t kUserMaxConnectionsVersion = 40900;
constexpr int64_t kDatabaseDescriptionVersion = 42200;
constexpr int64_t kProcedureDescriptionVersion = 42300;
constexpr int kCompressionLevel = 9;
constexpr std::string_view kTrailerText = "NRVKSCF1";
constexpr size_t kTrailerSize = 12;
constexpr size_t kVersionSize = 8;
constexpr uint8_t kOldKey1 = 0x4E;
constexpr uint8_t kOldKey2 = 0x53;
// The content may inflate to at most this much (a configuration of a few thousand users is a
// few hundred kilobytes).
constexpr int32_t kMaxContentSize = 64 << 20;

[[noreturn]] void Damaged(const std::string& what) {
  throw EConfigurationError(what);
}

class TContentWriter {
 public:
  void Bytes(const void* data, size_t size) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    FOut.insert(FOut.end(), bytes, bytes + size);
  }
  void UInt8(uint8_t value) { FOut.push_back(value); }
  void UInt16(uint16_t value) {
    uint8_t bytes[2];
    PutUInt16(bytes, value);
    Bytes(bytes, 2);
  }
  void Int32(int32_t value) {
    uint8_t bytes[4];
    PutInt32(bytes, value);
    Bytes(bytes, 4);
  }
  void Double(double value) {
    uint8_t bytes[8];
    PutFloat64(bytes, value);
    Bytes(bytes, 8);
  }
  // The length counts bytes and no end mark follows: "Shop" becomes 04 00 00 00 and its four
  // letters, an empty text four zero bytes.
  void Str(std::string_view text) {
    Int32(static_cast<int32_t>(text.size()));
    Bytes(text.data(), text.size());
  }
  void Strings(const std::vector<std::string>& texts) {
    Int32(static_cast<int32_t>(texts.size()));
    for (const std::string& text : texts) Str(text);
  }
  void AuthorizedUsers(const std::vector<TConfigAuthorizedUser>& users) {
    Int32(static_cast<int32_t>(users.size()));
    for (const TConfigAuthorizedUser& user : users) {
      Str(user.Pattern);
      Int32(user.Rights);
    }
  }
  std::vector<uint8_t> Take() { return std::move(FOut); }

 private:
  std::vector<uint8_t> FOut;
};

// Reads the content's items, refusing any count or length that runs past the end.
class TContentReader {
 public:
  // Keeps a view, not a copy: the bytes must outlive the reader.
  explicit TContentReader(std::span<const uint8_t> bytes) : FBytes(bytes) {}

  // The other reads all go through this check. FAt never exceeds the size, so the subtraction
  // cannot wrap, while FAt + size could.
  const uint8_t* Take(size_t size, const char* what) {
    if (FBytes.size() - FAt < size) Damaged(std::string("the ") + what + " runs past the end");
    const uint8_t* at = FBytes.data() + FAt;
    FAt += size;
    return at;
  }
  uint8_t UInt8(const char* what) { return *Take(1, what); }
  bool Flag(const char* what) { return UInt8(what) != 0; }
  uint16_t UInt16(const char* what) { return GetUInt16(Take(2, what)); }
  int32_t Int32(const char* what) { return GetInt32(Take(4, what)); }
  double Double(const char* what) { return GetFloat64(Take(8, what)); }
  std::string Str(const char* what) {
    const int32_t length = Int32(what);
    if (length < 0) Damaged(std::string("the ") + what + " has a negative length");
    return std::string(reinterpret_cast<const char*>(Take(static_cast<size_t>(length), what)),
                       static_cast<size_t>(length));
  }
  // One length byte and the bytes, unscrambled (the old layout).
  std::string OldStr(const char* what) {
    const uint8_t length = UInt8(what);
    std::string text(reinterpret_cast<const char*>(Take(length, what)), length);
    V123DecryptBuffer(text.data(), text.size(), kOldKey1, kOldKey2);
    return text;
  }
  // A count of entries each at least EntrySize bytes long.
  size_t Count(size_t entrySize, const char* what) {
    // Callers resize a vector to this count, so a damaged one must not ask for more entries than
    // the remaining bytes can hold. With 100 bytes left and entries of at least 17, 5 passes and 6
    // is refused. Dividing avoids the overflow a product could have; EntrySize must not be 0.
    const int32_t count = Int32(what);
    if (count < 0 || static_cast<size_t>(count) > (FBytes.size() - FAt) / entrySize) {
      Damaged(std::string("the count of ") + what + " is out of range");
    }
    return static_cast<size_t>(count);
  }
  void End() {
    if (FAt != FBytes.size()) Damaged("bytes are left over after the last item");
  }

 private:
  std::span<const uint8_t> FBytes;
  size_t FAt = 0;
};

// The smallest entry is an empty pattern and its rights: 1 + 1 bytes in the old layout, 4 + 4 in a
// container. The old rights byte is unsigned, so 0x83 becomes 131.
std::vector<TConfigAuthorizedUser> ReadAuthorizedUsers(TContentReader& in, bool oldLayout) {
  std::vector<TConfigAuthorizedUser> users(in.Count(oldLayout ? 2 : 8, "authorized users"));
  for (TConfigAuthorizedUser& user : users) {
    user.Pattern = oldLayout ? in.OldStr("user pattern") : in.Str("user pattern");
    user.Rights = oldLayout ? in.UInt8("rights") : in.Int32("rights");
  }
  return users;
}

// Both layouts hold these items in the same order and differ in how strings are stored. An empty
// pattern is its length alone, hence 1 or 4 bytes as the smallest entry.
void ReadSettings(TContentReader& in, TConfigurationData& data, bool oldLayout) {
  for (auto* list : {&data.AuthorizedAddresses, &data.BlockedAddresses}) {
    list->resize(in.Count(oldLayout ? 1 : 4, "address patterns"));
    for (std::string& pattern : *list) {
      pattern = oldLayout ? in.OldStr("address pattern") : in.Str("address pattern");
    }
  }
  data.DenyLogins = in.Flag("deny-logins flag");
  data.MaxConnections = in.UInt16("settings");
  data.Timeout = in.UInt16("settings");
  data.DeadSessionInterval = in.UInt16("settings");
  data.DeadSessionExpires = in.UInt16("settings");
  data.MaxDeadSessions = in.UInt16("settings");
  data.TemporaryDirectory =
      oldLayout ? in.OldStr("temporary directory") : in.Str("temporary directory");
}

TConfigurationData ReadOldLayout(std::span<const uint8_t> body) {
  TConfigurationData data;
  TContentReader in(body);
  ReadSettings(in, data, true);
  // Four length bytes and the flag make 5; a database below has two length bytes and an Int32
  // count, 6.
  data.Users.resize(in.Count(5, "users"));
  for (TConfigUser& user : data.Users) {
    user.Name = in.OldStr("user name");
    user.FullName = in.OldStr("full name");
    user.Password = in.OldStr("password");
    user.Description = in.OldStr("description");
    user.Administrator = in.Flag("administrator flag");
  }
  data.Databases.resize(in.Count(6, "databases"));
  for (TConfigDatabase& database : data.Databases) {
    database.Name = in.OldStr("database name");
    database.Path = in.OldStr("database path");
    database.Users = ReadAuthorizedUsers(in, true);
  }
  in.End();
  return data;
}

// True when the zlib stream at the start of Body ends exactly at its end (an older file's body
// is one stream and nothing else, so bytes after it mean damage).
bool StreamFillsBody(std::span<const uint8_t> body) {
  z_stream stream{};
  if (inflateInit(&stream) != Z_OK) return false;
  stream.next_in = const_cast<Bytef*>(body.data());
  stream.avail_in = static_cast<uInt>(body.size());
  uint8_t scratch[4096];
  int result = Z_OK;
  // Z_OK means there was progress. Input that runs out early ends the loop with Z_BUF_ERROR, and
  // damage with another code.
  while (result == Z_OK) {
    stream.next_out = scratch;
    stream.avail_out = sizeof scratch;
    result = inflate(&stream, Z_NO_FLUSH);
  }
  // avail_in counts the bytes left unread behind the stream, so a remnant of 9 trailer bytes gives
  // false.
  const bool filled = result == Z_STREAM_END && stream.avail_in == 0;
  inflateEnd(&stream);
  return filled;
}

// Goes by the text alone; the caller compares the checksum. The size test keeps the version and
// the trailer from overlapping: 8 + 12 = 20 bytes at least.
bool IsNewerWrite(std::span<const uint8_t> file) {
  return file.size() >= kVersionSize + kTrailerSize &&
         std::memcmp(file.data() + file.size() - kTrailerSize, kTrailerText.data(),
                     kTrailerText.size()) == 0;
}

}  // namespace

// Writes the newest fields whatever generation the data came from. A field added here needs a
// higher version and a condition in DecodeConfigurationContent, or existing files no longer
// decode.
std::vector<uint8_t> EncodeConfigurationContent(const TConfigurationData& data) {
  TContentWriter out;
  out.Strings(data.AuthorizedAddresses);
  out.Strings(data.BlockedAddresses);
  out.UInt8(data.DenyLogins ? 1 : 0);
  out.UInt16(data.MaxConnections);
  out.UInt16(data.Timeout);
  out.UInt16(data.DeadSessionInterval);
  out.UInt16(data.DeadSessionExpires);
  out.UInt16(data.MaxDeadSessions);
  out.Str(data.TemporaryDirectory);
  out.Int32(static_cast<int32_t>(data.Users.size()));
  for (const TConfigUser& user : data.Users) {
    out.Str(user.Name);
    out.Str(user.FullName);
    // Stored as it stands: hashing is up to the caller.
    out.Str(user.Password);
    out.Str(user.Description);
    out.UInt8(user.Administrator ? 1 : 0);
    out.UInt16(user.MaxConnections);
  }
  out.Int32(static_cast<int32_t>(data.Databases.size()));
  for (const TConfigDatabase& database : data.Databases) {
    out.Str(database.Name);
    out.Str(database.Description);
    out.Str(database.Path);
    out.AuthorizedUsers(database.Users);
  }
  out.Int32(static_cast<int32_t>(data.Procedures.size()));
  for (const TConfigProcedure& procedure : data.Procedures) {
    out.Str(procedure.Name);
    out.Str(procedure.Description);
    out.AuthorizedUsers(procedure.Users);
  }
  out.Int32(static_cast<int32_t>(data.Events.size()));
  for (const TConfigEvent& event : data.Events) {
    out.Str(event.Name);
    out.Str(event.Description);
    out.UInt8(event.RunType);
    for (double value : {event.StartDate, event.EndDate, event.StartTime, event.EndTime}) {
      out.Double(value);
    }
    out.UInt16(event.Interval);
    // Sunday and Monday fill the last two bytes of the four-byte interval field and are written
    // again with all seven flags. Without them the items behind would shift by two bytes.
    out.UInt8(event.Days[0] ? 1 : 0);
    out.UInt8(event.Days[1] ? 1 : 0);
    for (bool day : event.Days) out.UInt8(day ? 1 : 0);
    out.UInt8(event.DayOfMonth);
    out.UInt8(event.DayOfWeek);
    for (bool month : event.Months) out.UInt8(month ? 1 : 0);
    out.Double(event.LastRun);
  }
  return out.Take();
}

// Version must be the one the file carries, since a wrong one can shift the items behind an
// optional field. A file of 42100, for example, has user connections and procedures but no
// descriptions for databases or procedures.
TConfigurationData DecodeConfigurationContent(std::span<const uint8_t> content, int64_t version) {
  TConfigurationData data;
  TContentReader in(content);
  ReadSettings(in, data, false);
  // Four empty strings and the flag: 4 * 4 + 1 = 17. The connections stay out of the sum, because
  // counting a field that older files lack could refuse a good file.
  data.Users.resize(in.Count(17, "users"));
  for (TConfigUser& user : data.Users) {
    user.Name = in.Str("user name");
    user.FullName = in.Str("full name");
    user.Password = in.Str("password");
    user.Description = in.Str("description");
    user.Administrator = in.Flag("administrator flag");
    if (version >= kUserMaxConnectionsVersion) user.MaxConnections = in.UInt16("connections");
  }
  data.Databases.resize(in.Count(12, "databases"));
  for (TConfigDatabase& database : data.Databases) {
    database.Name = in.Str("database name");
    if (version >= kDatabaseDescriptionVersion) database.Description = in.Str("description");
    database.Path = in.Str("database path");
    database.Users = ReadAuthorizedUsers(in, false);
  }
  if (version > kLastVersionWithoutProcedures) {
    data.Procedures.resize(in.Count(8, "procedures"));
    for (TConfigProcedure& procedure : data.Procedures) {
      procedure.Name = in.Str("procedure name");
      if (version >= kProcedureDescriptionVersion) procedure.Description = in.Str("description");
      procedure.Users = ReadAuthorizedUsers(in, false);
    }
  }
  // The smallest event: 8 for two empty strings, 1 run type, 32 for four doubles, 4 interval, 7
  // day flags, 2 for the day bytes, 12 month flags and 8 last run, 74 in all.
  data.Events.resize(in.Count(74, "scheduled events"));
  for (TConfigEvent& event : data.Events) {
    event.Name = in.Str("event name");
    event.Description = in.Str("description");
    event.RunType = in.UInt8("run type");
    for (double* value : {&event.StartDate, &event.EndDate, &event.StartTime, &event.EndTime}) {
      *value = in.Double("event dates");
    }
    event.Interval = in.UInt16("interval");
    in.Take(2, "interval");  // the copy of two day flags
    for (bool& day : event.Days) day = in.Flag("day flags");
    event.DayOfMonth = in.UInt8("day of month");
    event.DayOfWeek = in.UInt8("day of week");
    for (bool& month : event.Months) month = in.Flag("month flags");
    event.LastRun = in.Double("last run");
  }
  in.End();
  return data;
}

std::vector<uint8_t> EncodeConfigurationFile(const TConfigurationData& data, TCryptoState* key) {
  const std::vector<uint8_t> content = EncodeConfigurationContent(data);
  // Compression has to come before the cipher, since enciphered bytes hardly shrink.
  std::vector<uint8_t> body = DataEngine().Compress(
      content.data(), static_cast<int32_t>(content.size()), kCompressionLevel);
  if (key) DataEngine().Encrypt(*key, body.data(), static_cast<int32_t>(body.size()));
  // Version, body, trailer and checksum are laid out in one allocation of the final size.
  std::vector<uint8_t> file(kVersionSize + body.size() + kTrailerText.size() + 4);
  uint8_t* out = file.data();
  PutUInt64(out, static_cast<uint64_t>(CONFIGURATION_VERSION));
  out = std::copy(body.begin(), body.end(), out + kVersionSize);
  out = std::copy(kTrailerText.begin(), kTrailerText.end(), out);
  // out now stands behind the trailer text, so the checksum covers version, body and text. It is
  // taken after enciphering and can be checked without the password.
  PutUInt32(out, Crc32(0, file.data(), static_cast<size_t>(out - file.data())));
  return file;
}

TDecodedConfiguration DecodeConfigurationFile(std::span<const uint8_t> file, TCryptoState* key) {
  if (file.size() < kVersionSize) Damaged("it is shorter than its version");
  TDecodedConfiguration decoded;
  decoded.Version = static_cast<int64_t>(GetUInt64(file.data()));
  std::span<const uint8_t> body = file.subspan(kVersionSize);
  // The checksum is compared before the version is judged, so a damaged version in a file with a
  // trailer is reported as damage and not as a newer server.
  if (IsNewerWrite(file)) {
    body = body.first(body.size() - kTrailerSize);
    const uint32_t stored = GetUInt32(file.data() + file.size() - 4);
    if (Crc32(0, file.data(), file.size() - 4) != stored) Damaged("its checksum does not match");
  }
  if (decoded.Version > CONFIGURATION_VERSION) Damaged("it was written by a newer server");
  if (decoded.Version < kFirstContainerVersion) {
    decoded.Data = ReadOldLayout(body);
  } else {
    // Decrypt works in place and the file's bytes are const, hence the copy.
    std::vector<uint8_t> plain(body.begin(), body.end());
    if (key) DataEngine().Decrypt(*key, plain.data(), static_cast<int32_t>(plain.size()));
    std::vector<uint8_t> content;
    // A wrong or missing password shows up here too, as bytes that do not inflate, so the engine's
    // error becomes an EConfigurationError that mentions it.
    try {
      content = DataEngine().Decompress(plain.data(), static_cast<int32_t>(plain.size()),
                                        kMaxContentSize);
    } catch (const ENORVIKEngineError&) {
      Damaged(key ? "it does not inflate (damaged, or enciphered with another password)"
                  : "it does not inflate (damaged, or enciphered with a password)");
    }
    // Without a trailer no checksum guards the end of the file, so the stream is inflated a second
    // time to see where it stops.
    if (!IsNewerWrite(file) && !StreamFillsBody(plain)) {
      Damaged("bytes follow the compressed body (a damaged trailer?)");
    }
    decoded.Data = DecodeConfigurationContent(content, decoded.Version);
  }
  // One password that is not a hash is enough; no users at all gives false.
  decoded.HasPlainPasswords =
      std::any_of(decoded.Data.Users.begin(), decoded.Data.Users.end(),
                  [](const TConfigUser& user) { return !IsPasswordHash(user.Password); });
  return decoded;
}

}  // namespace norvik

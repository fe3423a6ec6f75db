/*
 * Checks the configuration file's encoders and decoders against bytes put together by hand, so
 * that a mistake made alike in both directions still shows. Small helpers build numbers, strings,
 * a settings block, an event and a whole container, and the tests join them with Cat. The tests go
 * from the newest layout through the older container versions to the old layout, and the last one
 * damages a file part by part and looks for the matching message. The cipher comes from DataEngine
 * on both sides, so what is checked is where it is applied.
 */
#include "engine/remote/configuration_file.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine/library/password_hash.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/engine_instance.h"
#include "engine/storage/md5.h"

namespace norvik {
namespace {

using TBytes = std::vector<uint8_t>;

// --- Bytes by hand, from the layout tables ---------------------------------------------------

void Add(TBytes& out, const TBytes& more) {
  out.insert(out.end(), more.begin(), more.end());
}
TBytes U8(uint8_t v) {
  return {v};
}
// Low byte first, as in the file: 300 gives 2C 01.
TBytes U16(uint16_t v) {
  return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
}
TBytes I32(int32_t v) {
  const auto u = static_cast<uint32_t>(v);
  return {static_cast<uint8_t>(u), static_cast<uint8_t>(u >> 8), static_cast<uint8_t>(u >> 16),
          static_cast<uint8_t>(u >> 24)};
}
// The low half goes first: 43100 (0xA85C) becomes 5C A8 and six zero bytes.
TBytes I64(int64_t v) {
  TBytes out = I32(static_cast<int32_t>(v));
  Add(out, I32(static_cast<int32_t>(v >> 32)));
  return out;
}
TBytes F64(double v) {
  uint64_t bits;
  std::memcpy(&bits, &v, 8);
  return I64(static_cast<int64_t>(bits));
}
TBytes Str(std::string_view s) {
  TBytes out = I32(static_cast<int32_t>(s.size()));
  out.insert(out.end(), s.begin(), s.end());
  return out;
}
// A string of the old layout: a length byte, then the bytes scrambled as the old engine wrote
// them: byte i XOR (0x53 - i) XOR (0x4E + i).
TBytes OldStr(std::string_view s) {
  TBytes out{static_cast<uint8_t>(s.size())};
  // The casts cut both key terms to one byte. For "Admin" the first letter gives 0x41 ^ 0x53 ^
  // 0x4E = 0x5C. XOR undoes itself, so the same steps would give the letter back.
  for (size_t i = 0; i < s.size(); ++i) {
    out.push_back(static_cast<uint8_t>(s[i] ^ static_cast<uint8_t>(0x53 - i) ^
                                       static_cast<uint8_t>(0x4E + i)));
  }
  return out;
}
TBytes Cat(std::initializer_list<TBytes> parts) {
  TBytes out;
  for (const TBytes& part : parts) Add(out, part);
  return out;
}

TBytes Zlib(const TBytes& plain) {
  // compressBound gives the largest size the result can have; compress2 then puts the real length
  // into size, and the buffer is cut to it. Level 9 must match the encoder's, or the byte
  // comparison of whole files fails.
  uLongf size = compressBound(plain.size());
  TBytes out(size);
  EXPECT_EQ(compress2(out.data(), &size, plain.data(), plain.size(), 9), Z_OK);
  out.resize(size);
  return out;
}

// The caller owns the returned state. The cipher key is the 16-byte MD5 digest of the password, so
// equal passwords give keys that decipher each other's files.
std::unique_ptr<TCryptoState> Key(std::string_view password) {
  const TMD5Digest digest = MD5String(password);
  return DataEngine().CryptoInit(digest.v.data(), 16);
}

// A container file of Version: the content compressed, enciphered with Password when given.
TBytes Container(int64_t version, const TBytes& content, std::string_view password = "") {
  // There is no trailer, which makes the result an older file as it stands; tests that need a
  // newer one add the trailer themselves.
  TBytes body = Zlib(content);
  if (!password.empty())
    DataEngine().Encrypt(*Key(password), body.data(), static_cast<int32_t>(body.size()));
  return Cat({I64(version), body});
}

// Settings items 1 to 9: one allowed pattern, one blocked, deny logins, the five numbers and
// the temporary directory.
TBytes Settings() {
  // The values differ from the defaults in TConfigurationData (7 against 100, 120 against 300, 31
  // against 30), so a skipped or swapped field shows up in ExpectSettings.
  return Cat({I32(1), Str("10.*"), I32(1), Str("10.1.*"), U8(1), U16(7), U16(120), U16(31),
              U16(600), U16(5), Str("/tmp/server")});
}

// The day flags alternate from Sunday on, and months 1 to 6 and 12 are set, so a shift by one byte
// changes what ExpectEvent sees.
TBytes EventEntry() {
  // Interval 300 with Sunday set and Monday clear: 2C 01 01 00.
  return Cat({Str("Nightly"),
              Str("Clean up"),
              U8(2),
              F64(45000),
              F64(46000),
              F64(0.25),
              F64(0.75),
              {0x2C, 0x01, 0x01, 0x00},
              {1, 0, 1, 0, 1, 0, 1},
              U8(33),
              U8(2),
              {1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 1},
              F64(45500.5)});
}

void ExpectSettings(const TConfigurationData& data) {
  EXPECT_EQ(data.AuthorizedAddresses, std::vector<std::string>{"10.*"});
  EXPECT_EQ(data.BlockedAddresses, std::vector<std::string>{"10.1.*"});
  EXPECT_TRUE(data.DenyLogins);
  EXPECT_EQ(data.MaxConnections, 7);
  EXPECT_EQ(data.Timeout, 120);
  EXPECT_EQ(data.DeadSessionInterval, 31);
  EXPECT_EQ(data.DeadSessionExpires, 600);
  EXPECT_EQ(data.MaxDeadSessions, 5);
  EXPECT_EQ(data.TemporaryDirectory, "/tmp/server");
}

void ExpectEvent(const TConfigEvent& event) {
  EXPECT_EQ(event.Name, "Nightly");
  EXPECT_EQ(event.Description, "Clean up");
  EXPECT_EQ(event.RunType, 2);
  EXPECT_EQ(event.StartTime, 0.25);
  EXPECT_EQ(event.Interval, 300);
  EXPECT_EQ(event.Days, (std::array<bool, 7>{true, false, true, false, true, false, true}));
  EXPECT_EQ(event.DayOfMonth, 33);
  EXPECT_EQ(event.DayOfWeek, 2);
  EXPECT_TRUE(event.Months[11]);
  EXPECT_FALSE(event.Months[6]);
  EXPECT_EQ(event.LastRun, 45500.5);
}

TEST(ConfigurationFile, NewestGenerationByHand) {
  // A real hash in the password's place is what makes HasPlainPasswords false further down.
  const std::string hash = HashPassword("pw", kMinPasswordIterations);
  // After the settings come one user with 9 connections, one database with two authorized users,
  // one procedure with one, and one event. Behind "tidies", the three I32(1) are the count of
  // authorized users, the rights of "*" and the count of events.
  const TBytes content = Cat({Settings(),  I32(1),      Str("Admin"),    Str("Full Name"),
                              Str(hash),   Str("boss"), U8(1),           U16(9),
                              I32(1),      Str("Shop"), Str("the shop"), Str("/data/shop"),
                              I32(2),      Str("*"),    I32(1),          Str("cl*"),
                              I32(2047),   I32(1),      Str("Tidy"),     Str("tidies"),
                              I32(1),      Str("*"),    I32(1),          I32(1),
                              EventEntry()});
  TConfigurationData data = DecodeConfigurationContent(content, 43100);
  ExpectSettings(data);
  ASSERT_EQ(data.Users.size(), 1u);
  EXPECT_EQ(data.Users[0].Name, "Admin");
  EXPECT_EQ(data.Users[0].FullName, "Full Name");
  EXPECT_TRUE(data.Users[0].Administrator);
  EXPECT_EQ(data.Users[0].MaxConnections, 9);
  ASSERT_EQ(data.Databases.size(), 1u);
  EXPECT_EQ(data.Databases[0].Description, "the shop");
  EXPECT_EQ(data.Databases[0].Path, "/data/shop");
  EXPECT_EQ(data.Databases[0].Users[1], (TConfigAuthorizedUser{"cl*", 2047}));
  ASSERT_EQ(data.Procedures.size(), 1u);
  EXPECT_EQ(data.Procedures[0].Description, "tidies");
  ASSERT_EQ(data.Events.size(), 1u);
  ExpectEvent(data.Events[0]);

  // Written back, the content is the same bytes.
  EXPECT_EQ(EncodeConfigurationContent(data), content);

  // The whole file: version, the compressed body, "NRVKSCF1" and the CRC of what precedes.
  const TBytes file = EncodeConfigurationFile(data, nullptr);
  // The engine's compressed body must equal zlib's own byte for byte, not just inflate to the same
  // content.
  TBytes expected = Container(43100, content);
  Add(expected, TBytes{'N', 'R', 'V', 'K', 'S', 'C', 'F', '1'});
  Add(expected,
      I32(static_cast<int32_t>(crc32(0, expected.data(), static_cast<uInt>(expected.size())))));
  EXPECT_EQ(file, expected);
  EXPECT_EQ(DecodeConfigurationFile(file, nullptr).Data, data);
  EXPECT_FALSE(DecodeConfigurationFile(file, nullptr).HasPlainPasswords);

  // Enciphered with a password: whole 8-byte blocks of the body, the rest as it is.
  const auto key = Key("config secret");
  const TBytes secret = EncodeConfigurationFile(data, key.get());
  TBytes expectedSecret = Container(43100, content, "config secret");
  Add(expectedSecret, TBytes{'N', 'R', 'V', 'K', 'S', 'C', 'F', '1'});
  Add(expectedSecret, I32(static_cast<int32_t>(crc32(0, expectedSecret.data(),
                                                     static_cast<uInt>(expectedSecret.size())))));
  EXPECT_EQ(secret, expectedSecret);
  // Reading with the key state that was just used for writing works only if each call starts the
  // chain anew.
  EXPECT_EQ(DecodeConfigurationFile(secret, key.get()).Data, data);
}

TEST(ConfigurationFile, OlderContainerGenerations) {
  // The versions stand at and around the limits in the decoder: 40400 is the last without
  // procedures and 40500 comes after it, 42100 lies below the first database descriptions and
  // 42200 on them.
  const struct {
    int64_t Version;
    bool MaxConnections, DatabaseDescription, Procedures, ProcedureDescription;
  } generations[] = {{40000, false, false, false, false}, {40400, false, false, false, false},
                     {40500, false, false, true, false},  {40900, true, false, true, false},
                     {42100, true, false, true, false},   {42200, true, true, true, false},
                     {42300, true, true, true, true}};
  for (const auto& g : generations) {
    SCOPED_TRACE(g.Version);
    TBytes content = Settings();
    Add(content, Cat({I32(1), Str("ann"), Str(""), Str("plain pw"), Str(""), U8(0)}));
    if (g.MaxConnections) Add(content, U16(3));
    Add(content, Cat({I32(1), Str("Shop")}));
    if (g.DatabaseDescription) Add(content, Str("described"));
    Add(content, Cat({Str("/data"), I32(0)}));
    if (g.Procedures) {
      Add(content, Cat({I32(1), Str("Tidy")}));
      if (g.ProcedureDescription) Add(content, Str("tidies"));
      Add(content, I32(0));
    }
    Add(content, Cat({I32(1), EventEntry()}));
    // The temporary key lives until the end of the statement, so the raw pointer from get() stays
    // valid during the call. The file has no trailer, so this also takes the path that measures
    // the zlib stream.
    const TDecodedConfiguration decoded =
        DecodeConfigurationFile(Container(g.Version, content, "old"), Key("old").get());
    EXPECT_EQ(decoded.Version, g.Version);
    ExpectSettings(decoded.Data);
    // Without the field in the file the user keeps the struct's default of 100.
    EXPECT_EQ(decoded.Data.Users[0].MaxConnections, g.MaxConnections ? 3 : 100);
    EXPECT_EQ(decoded.Data.Users[0].Password, "plain pw");
    EXPECT_TRUE(decoded.HasPlainPasswords);
    EXPECT_EQ(decoded.Data.Databases[0].Description, g.DatabaseDescription ? "described" : "");
    EXPECT_EQ(decoded.Data.Procedures.size(), g.Procedures ? 1u : 0u);
    if (g.Procedures) {
      EXPECT_EQ(decoded.Data.Procedures[0].Description, g.ProcedureDescription ? "tidies" : "");
    }
    ExpectEvent(decoded.Data.Events[0]);
  }
}

TEST(ConfigurationFile, OldLayoutByHand) {
  // The rows follow the old layout: two allowed patterns, no blocked ones, deny logins, the five
  // numbers, the directory, one user, one database with one authorized user.
  const TBytes body = Cat({I32(2),
                           OldStr("10.*"),
                           OldStr("127.*"),
                           I32(0),
                           U8(0),
                           U16(50),
                           U16(300),
                           U16(30),
                           U16(43200),
                           U16(64),
                           OldStr("C:\\TEMP"),
                           I32(1),
                           OldStr("Admin"),
                           OldStr("Server Administrator"),
                           OldStr("old pw"),
                           OldStr("d"),
                           U8(1),
                           I32(1),
                           OldStr("Shop"),
                           OldStr("C:\\Data"),
                           I32(1),
                           OldStr("*"),
                           U8(0x83)});
  // 30000 is below 40000, so the body is read directly, without inflating, and no key is needed.
  const TDecodedConfiguration decoded = DecodeConfigurationFile(Cat({I64(30000), body}), nullptr);
  EXPECT_EQ(decoded.Data.AuthorizedAddresses, (std::vector<std::string>{"10.*", "127.*"}));
  EXPECT_EQ(decoded.Data.MaxConnections, 50);
  EXPECT_EQ(decoded.Data.TemporaryDirectory, "C:\\TEMP");
  EXPECT_EQ(decoded.Data.Users[0].Name, "Admin");
  EXPECT_EQ(decoded.Data.Users[0].Password, "old pw");
  EXPECT_EQ(decoded.Data.Users[0].MaxConnections, 100);
  EXPECT_TRUE(decoded.HasPlainPasswords);
  EXPECT_EQ(decoded.Data.Databases[0].Path, "C:\\Data");
  // 0x83 has its top bit set; it must come back as 131, not as a negative number.
  EXPECT_EQ(decoded.Data.Databases[0].Users[0], (TConfigAuthorizedUser{"*", 0x83}));
  EXPECT_TRUE(decoded.Data.Procedures.empty());
  EXPECT_TRUE(decoded.Data.Events.empty());
}

TEST(ConfigurationFile, DamageOfEachPartIsRefused) {
  TConfigurationData data;
  data.AuthorizedAddresses = {"127.*"};
  data.Users.push_back(
      {.Name = "Admin", .Password = "pbkdf2-sha256$1000$a$b", .Administrator = true});
  // The one-letter name matters for the short content below: the event takes 75 bytes, so with one
  // byte cut off 74 remain, the count check still passes, and the last double is what runs past
  // the end.
  data.Events.push_back({.Name = "E"});
  const TBytes good = EncodeConfigurationFile(data, nullptr);
  const TBytes content = EncodeConfigurationContent(data);
  // A matching checksum lets a damaged file get past the first check, so that the error comes from
  // the check meant.
  const auto withNewTrailer = [](TBytes file) {
    Add(file, TBytes{'N', 'R', 'V', 'K', 'S', 'C', 'F', '1'});
    Add(file, I32(static_cast<int32_t>(crc32(0, file.data(), static_cast<uInt>(file.size())))));
    return file;
  };
  // With 3 bytes cut from a whole file, the trailer text no longer starts 12 bytes from the end,
  // so the file counts as an older one and the 9 remaining bytes are found behind the stream.
  const auto shortened = [](TBytes bytes, size_t less) {
    bytes.resize(bytes.size() - less);
    return bytes;
  };
  TBytes hugeCount = content;
  std::memcpy(hugeCount.data(), I32(1000000).data(), 4);  // allowed patterns: far too many
  TBytes negativeLength = content;
  // Bytes 0 to 3 are the count of allowed patterns, so offset 4 is the length of the first one.
  std::memcpy(negativeLength.data() + 4, I32(-1).data(), 4);
  const struct {
    const char* What;
    TBytes File;
    const char* Says;
  } cases[] = {
      {"shorter than its version", TBytes{1, 2, 3}, "shorter"},
      {"a flipped body byte",
       [&] {
         TBytes f = good;
         f[12] ^= 1;
         return f;
       }(),
       "checksum"},
      {"a flipped checksum",
       [&] {
         TBytes f = good;
         f.back() ^= 1;
         return f;
       }(),
       "checksum"},
      {"a newer version", withNewTrailer(Cat({I64(50000), Zlib(content)})), "newer"},
      {"a cut trailer", shortened(good, 3), "follow"},
      {"a body that does not inflate", withNewTrailer(Cat({I64(43100), TBytes(40, 7)})), "inflate"},
      {"a short content", withNewTrailer(Container(43100, shortened(content, 1))), "past the end"},
      {"bytes left over", withNewTrailer(Container(43100, Cat({content, U8(0)}))), "left over"},
      {"a count past the content", withNewTrailer(Container(43100, hugeCount)), "count"},
      {"a negative length", withNewTrailer(Container(43100, negativeLength)), "negative"},
      {"an old layout cut short", Cat({I64(30000), I32(1)}), "count"},
  };
  // A file that is accepted fails the test, and so does one refused for another reason than the
  // one in Says. Another type of exception leaves the loop and ends the test.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    try {
      DecodeConfigurationFile(c.File, nullptr);
      ADD_FAILURE() << "taken";
    } catch (const EConfigurationError& e) {
      EXPECT_NE(std::string(e.what()).find(c.Says), std::string::npos) << e.what();
    }
  }
  // Another password than the file's does not decipher it.
  const TBytes secret = EncodeConfigurationFile(data, Key("one").get());
  // The checksum covers the enciphered bytes and is right in both calls; the refusal comes from
  // inflating.
  EXPECT_THROW(DecodeConfigurationFile(secret, Key("two").get()), EConfigurationError);
  EXPECT_THROW(DecodeConfigurationFile(secret, nullptr), EConfigurationError);
}

}  // namespace
}  // namespace norvik

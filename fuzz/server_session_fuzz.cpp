// fuzz-libs: norvik_remote norvik_sql norvik_cursor norvik_storage norvik_library
// fuzz-runs: 200
// The server's side of a connection on untrusted bytes: the frame reader of a main-port
// connection and the dispatch behind it, requests 0 to 41 and 840, fed one frame on a server
// held in memory (no socket; its configuration in a scratch file, made anew for each input,
// so that no input depends on the ones before it). Before the frame the connection may have
// connected, and logged in as a user or an administrator. Whatever comes, the server answers
// only with well-formed frames, never crashes, and ends the connection cleanly.
//
// Input: a flags byte (bits 0-1: what came before: nothing, a connect, a connect and a user's
// login, a connect and an administrator's login; bit 2: the rest is the whole frame as sent,
// its first 16 bytes overwritten with the signature unless bit 3 is set); otherwise a request
// byte (with bit 7: one of the codes served, by its low 3 bits; else the code is the byte
// modulo 43, 42 standing for 840), a compression byte (the level, modulo 10) and the request's
// body, its values as they travel.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "engine/library/engine_errors.h"
#include "engine/library/os_info.h"
#include "engine/library/password_hash.h"
#include "engine/library/request_codes.h"
#include "engine/remote/data_server.h"
#include "engine/remote/frame_codec.h"
#include "engine/remote/server_requests.h"

namespace {

using namespace norvik;

constexpr uint16_t kServedCodes[] = {REQUEST_CONNECTPARAMS,   REQUEST_PING,
                                     REQUEST_RECONNECT,       REQUEST_LOGIN,
                                     REQUEST_LOGOUT,          REQUEST_SESSIONPARAMS,
                                     REQUEST_DELALLMEMTABLES, REQUEST_MODIFYUSERPASSWORD};
constexpr int32_t kMaxFrame = 1 << 20;

// The client's bytes, then the end of the connection; what the server sends is kept.
class TScriptStream : public TSocketStream {
 public:
  explicit TScriptStream(std::string bytes) : FBytes(std::move(bytes)) {}
  int64_t Read(void* buffer, size_t count, int64_t) override {
    if (FAt >= FBytes.size()) return -1;
    const size_t n = std::min(count, FBytes.size() - FAt);
    std::memcpy(buffer, FBytes.data() + FAt, n);
    FAt += n;
    return static_cast<int64_t>(n);
  }
  bool Write(const void* buffer, size_t count, int64_t) override {
    Sent.append(static_cast<const char*>(buffer), count);
    return true;
  }
  void Shutdown() override {}
  bool IsEncrypted() const override { return false; }
  const std::string& PeerAddress() const override { return FAddress; }
  std::string Sent;

 private:
  std::string FBytes;
  size_t FAt = 0;
  std::string FAddress = "127.0.0.1";
};

// A request frame whose body is Body as it travels, sealed at Level.
std::string Frame(uint16_t code, const std::string& body, uint8_t level = 0) {
  TFrameBuffer frame;
  TFrameWriter(frame).Begin();
  frame.insert(frame.end(), body.begin(), body.end());
  SealFrame(frame, code,
            {.ConfiguredLevel = level,
             .PeerVersion = REMOTE_ENGINE_VERSION,
             .Signature = DefaultFrameSignature(),
             .MaxFrameSize = kMaxFrame});
  return std::string(frame.begin(), frame.end());
}

std::string Frame(uint16_t code, const std::function<void(TFrameWriter&)>& pack) {
  TFrameBuffer body;
  TFrameWriter writer(body);
  writer.Begin();
  pack(writer);
  return Frame(code, std::string(body.begin() + FRAME_HEADER_SIZE, body.end()));
}

std::string Connect() {
  return Frame(REQUEST_CONNECTPARAMS, [](TFrameWriter& w) {
    w.PackInt64(REMOTE_ENGINE_VERSION);
    w.PackBool(false);
    w.PackString("fuzzpc1234");
    w.PackInt32(7);
  });
}

std::string Login(const std::string& user, const std::string& password) {
  std::string block(1, static_cast<char>(user.size()));
  block += user;
  block += static_cast<char>(password.size());
  block += password;
  block.resize((block.size() + 7) / 8 * 8, '\0');
  return Frame(REQUEST_LOGIN, [&](TFrameWriter& w) {
    w.PackInt32(static_cast<int32_t>(block.size()));
    w.Pack(block.data(), static_cast<int32_t>(block.size()));
  });
}

// The scratch folder and the configuration every input starts from.
struct TScratch {
  std::filesystem::path Folder;
  TConfigurationData Data;
  TScratch() {
    Folder = std::filesystem::path(OSGetTempDirectory()) /
             ("norvik-server-fuzz-" + std::to_string(OSGetProcessID()));
    std::filesystem::remove_all(Folder);
    std::filesystem::create_directories(Folder / "temp");
    Data.AuthorizedAddresses = {"127.*"};
    Data.TemporaryDirectory = (Folder / "temp").string() + "/";
    Data.Users = {{.Name = "ann", .Password = HashPassword("ann pw", kMinPasswordIterations)},
                  {.Name = "root",
                   .Password = HashPassword("root pw", kMinPasswordIterations),
                   .Administrator = true}};
  }
  ~TScratch() {
    std::error_code ignored;
    std::filesystem::remove_all(Folder, ignored);
  }
};

// Every byte the server sent is a whole, well-formed frame.
void CheckReplies(const std::string& sent) {
  size_t at = 0;
  while (at < sent.size()) {
    if (sent.size() - at < FRAME_HEADER_SIZE) std::abort();
    int32_t total = 0;
    std::memcpy(&total, sent.data() + at + 16, 4);
    if (total < static_cast<int32_t>(FRAME_HEADER_SIZE) ||
        static_cast<size_t>(total) > sent.size() - at) {
      std::abort();
    }
    TFrameBuffer frame(sent.begin() + static_cast<std::ptrdiff_t>(at),
                       sent.begin() + static_cast<std::ptrdiff_t>(at) + total);
    try {
      OpenFrame(frame, DefaultFrameSignature(), kMaxFrame);
    } catch (const ENORVIKEngineError&) {
      std::abort();
    }
    at += static_cast<size_t>(total);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static TScratch scratch;
  if (size < 1) return 0;
  const uint8_t flags = data[0];
  std::string script;
  if ((flags & 3) != 0) script += Connect();
  if ((flags & 3) == 2) script += Login("ann", "ann pw");
  if ((flags & 3) == 3) script += Login("root", "root pw");
  const std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (flags & 4) {
    std::string frame = rest;
    if ((flags & 8) == 0 && frame.size() >= 16) {
      std::memcpy(frame.data(), DefaultFrameSignature().v.data(), 16);
    }
    script += frame;
  } else {
    if (rest.size() < 2) return 0;
    const uint8_t request = static_cast<uint8_t>(rest[0]);
    const uint16_t code = (request & 0x80)     ? kServedCodes[request & 7]
                          : request % 43 == 42 ? REQUEST_MODIFYUSERPASSWORD
                                               : static_cast<uint16_t>(request % 43);
    if (rest.size() - 2 > static_cast<size_t>(kMaxFrame) / 2) return 0;
    script += Frame(code, rest.substr(2), static_cast<uint8_t>(rest[1]) % 10);
  }

  // A server that does not listen, on a configuration made anew.
  const std::string configFile = (scratch.Folder / "server.scf").string();
  for (const char* name : {"server.scf", "server.scb"})
    std::filesystem::remove(scratch.Folder / name);
  TConfiguration(configFile, "").CreateFile(scratch.Data);
  TServerSettings settings;
  settings.ConfigFileName = configFile;
  settings.PasswordIterations = kMinPasswordIterations;
  settings.MaxFrameSize = kMaxFrame;
  TDataServer server(settings, {});
  auto owned = std::make_unique<TScriptStream>(std::move(script));
  TScriptStream& stream = *owned;
  {
    TMainConnection connection(server, std::move(owned));
    connection.Serve();
    CheckReplies(stream.Sent);  // the stream goes with the connection
  }
  server.Stop();
  return 0;
}

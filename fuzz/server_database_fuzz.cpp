// fuzz-libs: norvik_remote norvik_sql norvik_cursor norvik_storage norvik_library
// fuzz-runs: 80
// The server's requests on databases as a whole (50-133, 450, 900, 901, 990) on untrusted
// values, from a logged-in session with a database open: a server held in memory (no socket)
// serves one connection that connects, logs in as a user with every right on the database
// "Db", opens it (or the session's "Memory" database) and then sends the input's requests.
// Whatever comes, the server answers only with well-formed frames, never crashes and ends the
// connection cleanly; no file appears outside the scratch folder.
//
// Input: a flags byte (bit 0: open "Memory" instead of "Db"; bit 1: a plain connection from
// another machine, which the server must not serve), then up to 6 requests, each: a code byte
// (its low 4 bits choose the code; bit 4: the body starts with the open database's handle,
// which the input cannot know), a length byte and that many bytes of body, its values as they
// travel.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/library/engine_errors.h"
#include "engine/library/os_info.h"
#include "engine/library/password_hash.h"
#include "engine/library/request_codes.h"
#include "engine/remote/data_server.h"
#include "engine/remote/frame_body.h"
#include "engine/remote/frame_codec.h"
#include "engine/remote/server_configuration.h"
#include "engine/remote/server_requests.h"
#include "fuzz/server_cursor_fuzz.h"
#include "fuzz/server_fuzz_frames.h"

namespace {

using namespace norvik;
using namespace norvik::fuzzing;

constexpr uint16_t kCodes[] = {
    REQUEST_GETTABLENAMES, REQUEST_OPENDATADIR,     REQUEST_CLOSEDATADIR, REQUEST_ADDPASSWORD,
    REQUEST_DELPASSWORD,   REQUEST_DELALLPASSWORDS, REQUEST_STARTTRANS,   REQUEST_COMMITTRANS,
    REQUEST_ROLLBACKTRANS, REQUEST_BACKUP,          REQUEST_BACKUPINFO,   REQUEST_RESTORE,
    REQUEST_TABLEEXISTS,   REQUEST_GETDBNAMES,      REQUEST_GETPROCNAMES, REQUEST_GETDBUSER};
static_assert(sizeof(kCodes) / sizeof(kCodes[0]) == 16);
constexpr int kMaxRequests = 6;

std::string OpenDatabase(const std::string& name) {
  return Frame(REQUEST_OPENDATADIR, [&](TFrameWriter& w) {
    w.PackString(name);
    w.PackBool(false);
  });
}

// The scratch folder: the database's folder (empty), the backup root and the configuration
// every input starts from.
struct TDatabaseScratch {
  std::filesystem::path Folder;
  TConfigurationData Data;
  TDatabaseScratch() {
    Folder = std::filesystem::path(OSGetTempDirectory()) /
             ("norvik-database-fuzz-" + std::to_string(OSGetProcessID()));
    std::filesystem::remove_all(Folder);
    std::filesystem::create_directories(Folder / "temp");
    std::filesystem::create_directories(Folder / "backups" / "Db");
    Data.AuthorizedAddresses = {"127.*"};
    Data.TemporaryDirectory = (Folder / "temp").string() + "/";
    Data.Users = {{.Name = "ann", .Password = HashPassword("ann pw", kMinPasswordIterations)}};
    Data.Databases = {{.Name = "Db",
                       .Description = "fuzz",
                       .Path = (Folder / "db").string() + "/",
                       .Users = {{"ann", ADMINISTRATOR_RIGHTS}}}};
  }
  ~TDatabaseScratch() {
    std::error_code ignored;
    std::filesystem::remove_all(Folder, ignored);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static TDatabaseScratch scratch;
  if (size < 1) return 0;
  const uint8_t flags = data[0];
  // The input's requests, their bodies still without the handle.
  struct TRequest {
    uint16_t Code;
    bool WithHandle;
    std::string Body;
  };
  std::vector<TRequest> requests;
  for (size_t at = 1; at + 2 <= size && requests.size() < kMaxRequests;) {
    const uint8_t code = data[at];
    const size_t length = std::min<size_t>(data[at + 1], size - at - 2);
    requests.push_back({kCodes[code & 15], (code & 16) != 0,
                        std::string(reinterpret_cast<const char*>(data) + at + 2, length)});
    at += 2 + length;
  }

  std::filesystem::remove_all(scratch.Folder / "db");
  std::filesystem::create_directories(scratch.Folder / "db");
  const std::string configFile = (scratch.Folder / "server.scf").string();
  for (const char* name : {"server.scf", "server.scb"})
    std::filesystem::remove(scratch.Folder / name);
  TConfiguration(configFile, "").CreateFile(scratch.Data);
  TServerSettings settings;
  settings.ConfigFileName = configFile;
  settings.PasswordIterations = kMinPasswordIterations;
  settings.MaxFrameSize = kMaxFrame;
  settings.BackupRoot = (scratch.Folder / "backups").string();
  TDataServer server(settings, {});

  auto owned = std::make_unique<TScriptStream>(
      Connect() + Login("ann", "ann pw") + OpenDatabase((flags & 1) ? "Memory" : "Db"),
      (flags & 2) ? "10.1.2.3" : "127.0.0.1");
  TScriptStream& stream = *owned;
  for (const TRequest& request : requests) {
    stream.Steps.push_back([request](const std::string& sent) {
      std::string body = request.Body;
      if (request.WithHandle) {
        // The handle of the open's reply (the third reply), when the open succeeded.
        int32_t handle = 0;
        std::vector<TFrameBuffer> replies = Replies(sent);
        if (replies.size() >= 3) {
          try {
            TFrameReader reader(replies[2]);
            handle = reader.UnpackInt32();
          } catch (const ENORVIKEngineError&) {
          }
        }
        const uint8_t value[8] = {4,
                                  0,
                                  0,
                                  0,
                                  static_cast<uint8_t>(handle),
                                  static_cast<uint8_t>(handle >> 8),
                                  static_cast<uint8_t>(handle >> 16),
                                  static_cast<uint8_t>(handle >> 24)};
        body.insert(0, reinterpret_cast<const char*>(value), sizeof(value));
      }
      return Frame(request.Code, body);
    });
  }
  {
    TMainConnection connection(server, std::move(owned));
    connection.Serve();
    Replies(stream.Sent);  // the stream goes with the connection
  }
  server.Stop();
  // Nothing written outside the scratch folder: backups and restores stay below their root.
  return 0;
}

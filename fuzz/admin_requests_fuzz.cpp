// fuzz-libs: norvik_remote norvik_sql norvik_cursor norvik_storage norvik_library
// fuzz-runs: 100
// The administration port's requests behind a login, on untrusted bytes: a connection of the
// administration port on a server held in memory (no socket; its configuration in a scratch
// file made anew for each input), connected and logged in, then fed a run of requests. The
// connection stands for one inside TLS (the harness marks it encrypted). Whatever comes, the
// server answers only with well-formed frames, never crashes, and ends the connection cleanly.
//
// Input: a flags byte (bit 0: the login is the administrator's, else a user's, whom the port
// refuses, so that every request meets the refusal); then requests, each a code byte (its
// place in kCodes), a 2-byte body length (little-endian, cut to what is left) and the body:
// the request's values as they travel. The settings request (1050) is made by the harness
// from its body: a deny-logins byte, five 2-byte settings, the temporary directory of the
// scratch folder, then the body's remaining bytes as they travel (the address lists). Adding
// or changing a database and starting the main port are left to the tests: they would make
// folders named by the input and listen on the machine.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "engine/library/os_info.h"
#include "engine/library/password_hash.h"
#include "engine/library/request_codes.h"
#include "engine/remote/data_server.h"
#include "engine/remote/frame_codec.h"
#include "engine/remote/server_requests.h"
#include "fuzz/server_cursor_fuzz.h"
#include "fuzz/server_fuzz_frames.h"

namespace {

using namespace norvik;
using namespace norvik::fuzzing;

constexpr uint16_t kCodes[] = {
    REQUEST_GETUSERNAMES,
    REQUEST_ADDUSER,
    REQUEST_MODIFYUSER,
    REQUEST_DELETEUSER,
    REQUEST_GETUSER,
    REQUEST_GETDBNAMES,
    REQUEST_DELETEDB,
    REQUEST_GETDB,
    REQUEST_GETDBUSERNAMES,
    REQUEST_ADDDBUSER,
    REQUEST_MODIFYDBUSER,
    REQUEST_DELETEDBUSER,
    REQUEST_GETDBUSER,
    REQUEST_GETPROCNAMES,
    REQUEST_ADDPROC,
    REQUEST_MODIFYPROC,
    REQUEST_DELETEPROC,
    REQUEST_GETPROC,
    REQUEST_GETPROCUSERNAMES,
    REQUEST_ADDPROCUSER,
    REQUEST_MODIFYPROCUSER,
    REQUEST_DELETEPROCUSER,
    REQUEST_GETPROCUSER,
    REQUEST_GETEVENTNAMES,
    REQUEST_ADDEVENT,
    REQUEST_MODIFYEVENT,
    REQUEST_DELETEEVENT,
    REQUEST_GETEVENT,
    REQUEST_MODIFYCONFIG,
    REQUEST_GETCONFIG,
    REQUEST_GETLOGCOUNT,
    REQUEST_GETLOGRECORD,
    REQUEST_GETSERVERNAME,
    REQUEST_GETSERVERDESC,
    REQUEST_STOPSERVER,
    REQUEST_GETUPTIME,
    REQUEST_GETMEMORYUSAGE,
    REQUEST_GETMAINPORT,
    REQUEST_GETADMINPORT,
    REQUEST_GETMAINADDRESS,
    REQUEST_GETADMINADDRESS,
    REQUEST_GETSESSIONS,
    REQUEST_GETCONNECTEDSESSIONS,
    REQUEST_GETSESSIONINFO,
    REQUEST_DISCONNECTSESSION,
    REQUEST_REMOVESESSION,
    REQUEST_GETDATETIME,
    REQUEST_GETUTCDATETIME,
    REQUEST_SESSIONPARAMS,
    REQUEST_PROCEDURE,
    REQUEST_GETMAINTHREADCACHESIZE,
    REQUEST_MODIFYUSERPASSWORD,
    REQUEST_PING,
    REQUEST_LOGOUT,
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static TScratch scratch;
  if (size < 1 || size > static_cast<size_t>(kMaxFrame) / 2) return 0;
  const uint8_t flags = data[0];
  const std::string temporary = (scratch.Folder / "temp").string() + "/";
  std::string script = Connect();
  script += (flags & 1) ? Login("root", "root pw") : Login("ann", "ann pw");
  size_t at = 1;
  while (at + 3 <= size) {
    const uint16_t code = kCodes[data[at] % std::size(kCodes)];
    size_t length = data[at + 1] | (size_t{data[at + 2]} << 8);
    at += 3;
    length = std::min(length, size - at);
    const std::string body(reinterpret_cast<const char*>(data) + at, length);
    at += length;
    if (code == REQUEST_MODIFYCONFIG) {
      // The fixed part, then the body's own bytes after it as the lists.
      TFrameBuffer values;
      TFrameWriter writer(values);
      writer.Begin();
      size_t read = 0;
      const auto next = [&]() -> uint8_t {
        return read < body.size() ? static_cast<uint8_t>(body[read++]) : 0;
      };
      writer.PackBool(next() & 1);
      for (int i = 0; i < 5; ++i) {
        const uint16_t low = next();
        writer.PackUInt16(static_cast<uint16_t>(low | (next() << 8)));
      }
      writer.PackString(temporary);
      std::string packed(values.begin() + FRAME_HEADER_SIZE, values.end());
      if (read < body.size()) packed += body.substr(read);
      script += Frame(code, packed);
    } else {
      script += Frame(code, body);
    }
  }

  const std::string configFile = (scratch.Folder / "server.scf").string();
  for (const char* name : {"server.scf", "server.scb"})
    std::filesystem::remove(scratch.Folder / name);
  TConfiguration(configFile, "").CreateFile(scratch.Data);
  TServerSettings settings;
  settings.ConfigFileName = configFile;
  settings.PasswordIterations = kMinPasswordIterations;
  settings.MaxFrameSize = kMaxFrame;
  settings.MainAddress = "127.0.0.1";
  settings.MainPort = 0;
  TDataServer server(settings, {});
  auto owned = std::make_unique<TScriptStream>(std::move(script));
  TScriptStream& stream = *owned;
  {
    TAdminConnection connection(server, std::move(owned));
    connection.FClientEncrypted = true;  // stands for the TLS that this port requires
    connection.Serve();
    Replies(stream.Sent);
  }
  server.Stop();
  return 0;
}

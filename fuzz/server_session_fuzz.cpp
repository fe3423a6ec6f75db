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
// its first 16 bytes overwritten with the signature unless bit 3 is set; bit 4, after a login:
// the user opened the database "Db" (a copy of a table Items with an index and a BLOB field)
// and a cursor on Items, and the request is a cursor request); otherwise a request byte (with
// bit 7: one of the codes served, by its low 3 bits; else the code is the byte modulo 43, 42
// standing for 840; a cursor request's code is the byte's place in kCursorCodes), a
// compression byte (the level, modulo 10) and the request's body, its values as they travel
// (a cursor request's body after the cursor's handle, which the harness puts first).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/cursor/data_cursor.h"
#include "engine/library/engine_errors.h"
#include "engine/library/native_types.h"
#include "engine/library/os_info.h"
#include "engine/library/password_hash.h"
#include "engine/library/request_codes.h"
#include "engine/remote/data_server.h"
#include "engine/remote/frame_codec.h"
#include "engine/remote/server_requests.h"
#include "engine/storage/data_directory.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/data_session.h"
#include "engine/storage/database_rights.h"
#include "engine/storage/engine_instance.h"
#include "fuzz/server_cursor_fuzz.h"
#include "fuzz/server_fuzz_frames.h"

namespace {

using namespace norvik;
using namespace norvik::fuzzing;

constexpr uint16_t kServedCodes[] = {REQUEST_CONNECTPARAMS,   REQUEST_PING,
                                     REQUEST_RECONNECT,       REQUEST_LOGIN,
                                     REQUEST_LOGOUT,          REQUEST_SESSIONPARAMS,
                                     REQUEST_DELALLMEMTABLES, REQUEST_MODIFYUSERPASSWORD};
constexpr uint16_t kCursorCodes[] = {REQUEST_CLOSECURSOR,
                                     REQUEST_FREECURSOR,
                                     REQUEST_SETINDEXNAME,
                                     REQUEST_SETTOBEGIN,
                                     REQUEST_SETTOEND,
                                     REQUEST_SETTORECNO,
                                     REQUEST_SETTOCURSOR,
                                     REQUEST_GETCURRECORD,
                                     REQUEST_CLONECURRECORD,
                                     REQUEST_GETNEXTRECORD,
                                     REQUEST_GETPRIORRECORD,
                                     REQUEST_APPENDRECORD,
                                     REQUEST_MODIFYRECORD,
                                     REQUEST_DELETERECORD,
                                     REQUEST_CANCELRECORD,
                                     REQUEST_FLUSHBUFFERS,
                                     REQUEST_REFRESH,
                                     REQUEST_SETTOBOOKMARK,
                                     REQUEST_FIND,
                                     REQUEST_LOCATE,
                                     REQUEST_SETRANGE,
                                     REQUEST_RESETRANGE,
                                     REQUEST_LOCKTABLE,
                                     REQUEST_UNLOCKTABLE,
                                     REQUEST_UNLOCKRECORD,
                                     REQUEST_LOCKSEMAPHORE,
                                     REQUEST_UNLOCKSEMAPHORE,
                                     REQUEST_GETDATAHEADER,
                                     REQUEST_TABLESIZE,
                                     REQUEST_OPENBLOB,
                                     REQUEST_FREEBLOB,
                                     REQUEST_FREEALLBLOBS,
                                     REQUEST_GETBLOB,
                                     REQUEST_PUTBLOB,
                                     REQUEST_TRUNCATEBLOB,
                                     REQUEST_GETBLOBSIZE,
                                     REQUEST_ADDEXPRFILTER,
                                     REQUEST_ADDCALLBACKFILTER,
                                     REQUEST_DROPFILTER,
                                     REQUEST_ACTIVATEFILTER,
                                     REQUEST_DEACTIVATEFILTER,
                                     REQUEST_READNEXTRECORDBLOCK,
                                     REQUEST_READPRIORRECORDBLOCK,
                                     REQUEST_READFIRSTRECORDBLOCK,
                                     REQUEST_READLASTRECORDBLOCK,
                                     REQUEST_READABSOLUTERECORDBLOCK,
                                     REQUEST_READBOOKMARKRECORDBLOCK,
                                     REQUEST_REFRESHRECORDBLOCK,
                                     REQUEST_ADDRECORDBLOCK,
                                     REQUEST_UPDATERECORDBLOCK,
                                     REQUEST_DELETERECORDBLOCK,
                                     REQUEST_TEXTINDEXPARAMS};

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
  const bool cursorRequest = (flags & 0x10) != 0 && (flags & 3) == 2 && (flags & 4) == 0;
  if (cursorRequest) {
    if (rest.size() < 2 || rest.size() - 2 > static_cast<size_t>(kMaxFrame) / 2) return 0;
    // A fresh copy of the table, then: open "Db", make a cursor there, open it on Items.
    scratch.ResetTable();
    script += Frame(REQUEST_OPENDATADIR, [](TFrameWriter& w) {
      w.PackString("Db");
      w.PackBool(false);
    });
  } else if (flags & 4) {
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
  if (cursorRequest) {
    const uint16_t code = kCursorCodes[static_cast<uint8_t>(rest[0]) % std::size(kCursorCodes)];
    const uint8_t level = static_cast<uint8_t>(rest[1]) % 10;
    const std::string body = rest.substr(2);
    auto cursor = std::make_shared<uint32_t>(0);
    stream.Steps.push_back([](const std::string& sent) {
      const uint32_t database = LastHandle(sent);
      return Frame(REQUEST_CREATECURSOR, [&](TFrameWriter& w) { w.PackUInt32(database); });
    });
    stream.Steps.push_back([cursor](const std::string& sent) {
      *cursor = LastHandle(sent);
      return Frame(REQUEST_OPENCURSOR, [&](TFrameWriter& w) {
        w.PackUInt32(*cursor);
        w.PackString("Items");
        w.PackBool(false);
        w.PackBool(false);
      });
    });
    stream.Steps.push_back([cursor, code, level, body](const std::string&) {
      TFrameBuffer handle;
      TFrameWriter writer(handle);
      writer.Begin();
      writer.PackUInt32(*cursor);
      const std::string values(handle.begin() + FRAME_HEADER_SIZE, handle.end());
      return Frame(code, values + body, level);
    });
  }
  {
    TMainConnection connection(server, std::move(owned));
    connection.Serve();
    Replies(stream.Sent);  // the stream goes with the connection
  }
  server.Stop();
  return 0;
}

// What the server fuzz targets that work on a client's cursor share: a connection whose bytes
// are scripted (later frames made from what the server sent before), a scratch folder with a
// pristine table Items that each input starts from, and a run of cursor requests whose bodies
// are written in a small language that can name what the harness knows (the cursor's handle,
// the table's records and bookmarks, packed filter trees, values of the server's last reply).
//
// Body language, read byte by byte; each item becomes one value after the cursor's handle:
//   0x00-0xEF L   the next L bytes (fewer at the end of the input)
//   0xF0          the cursor's handle (4)
//   0xF1 k        the bookmark of the table's record k (modulo the records)
//   0xF2 k        record k as stored
//   0xF3 k        the first value of the server's k-th reply counted back from the last (0)
//                 (a filter's handle)
//   0xF4          the last value of a record's size the server sent (a record, its BLOB
//                 field holding the server's handle while the BLOB is open there)
//   0xF5 k        two values: the size (4) and the bytes of packed filter tree k
//   0xF6 m        records 1 to m % 8 + 1 back to back as one value
//   0xF7 m        their bookmarks likewise
//   0xF8          the server's BLOB handle that the record of 0xF4 holds (4)
//   0xF9 k        the definition (768) of the table's field k (modulo its fields)
//   0xFA k        the definition (768) of the table's index slot k (modulo 32)
//   0xFB-0xFF     nothing
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "engine/cursor/data_cursor.h"
#include "engine/expr/exp_pack.h"
#include "engine/expr/exp_parser.h"
#include "engine/library/engine_errors.h"
#include "engine/library/field_definition.h"
#include "engine/library/native_types.h"
#include "engine/library/os_info.h"
#include "engine/library/password_hash.h"
#include "engine/remote/data_server.h"
#include "engine/remote/frame_codec.h"
#include "engine/remote/server_requests.h"
#include "engine/storage/blob_buffer.h"
#include "engine/storage/data_directory.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/data_session.h"
#include "engine/storage/database_rights.h"
#include "engine/storage/engine_instance.h"
#include "engine/storage/index_definition.h"
#include "fuzz/server_fuzz_frames.h"

namespace norvik::fuzzing {

// The client's bytes, then the end of the connection; what the server sends is kept. Each of
// Steps makes further bytes from what the server sent, once the bytes before it are read.
class TScriptStream : public TSocketStream {
 public:
  explicit TScriptStream(std::string bytes, std::string address = "127.0.0.1")
      : FBytes(std::move(bytes)), FAddress(std::move(address)) {}
  int64_t Read(void* buffer, size_t count, int64_t) override {
    if (FAt >= FBytes.size() && FStep < Steps.size()) FBytes += Steps[FStep++](Sent);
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
  std::vector<std::function<std::string(const std::string&)>> Steps;

 private:
  std::string FBytes;
  size_t FAt = 0;
  size_t FStep = 0;
  std::string FAddress;
};

// The values of each whole frame the server sent, in order (a frame that does not open ends
// the list).
inline std::vector<std::vector<std::string>> ReplyValues(const std::string& sent) {
  std::vector<std::vector<std::string>> frames;
  size_t at = 0;
  while (sent.size() - at >= FRAME_HEADER_SIZE) {
    int32_t total = 0;
    std::memcpy(&total, sent.data() + at + 16, 4);
    if (total < static_cast<int32_t>(FRAME_HEADER_SIZE) ||
        static_cast<size_t>(total) > sent.size() - at) {
      break;
    }
    TFrameBuffer frame(sent.begin() + static_cast<std::ptrdiff_t>(at),
                       sent.begin() + static_cast<std::ptrdiff_t>(at) + total);
    at += static_cast<size_t>(total);
    std::vector<std::string>& values = frames.emplace_back();
    try {
      OpenFrame(frame, DefaultFrameSignature(), kMaxFrame);
      TFrameReader reader(frame);
      while (reader.Remaining() > 0) {
        const std::span<const uint8_t> value = reader.UnpackView();
        values.emplace_back(value.begin(), value.end());
      }
    } catch (const ENORVIKEngineError&) {
      break;
    }
  }
  return frames;
}

inline std::vector<std::string> LastReplyValues(const std::string& sent) {
  std::vector<std::vector<std::string>> frames = ReplyValues(sent);
  return frames.empty() ? std::vector<std::string>() : std::move(frames.back());
}

// The first value of the last frame the server sent, as a handle (0 when there is none).
inline uint32_t LastHandle(const std::string& sent) {
  const std::vector<std::string> values = LastReplyValues(sent);
  if (values.empty() || values[0].size() != 4) return 0;
  uint32_t handle = 0;
  std::memcpy(&handle, values[0].data(), 4);
  return handle;
}

// What the harness knows of the pristine table: its records and their bookmarks (primary
// order, the order of a newly opened cursor) and packed filter trees on its fields.
struct TPristine {
  std::vector<std::string> Records;
  std::vector<std::string> Bookmarks;
  std::vector<std::string> Trees;
  std::vector<std::string> Fields;   // the field definitions, encoded
  std::vector<std::string> Indexes;  // the 32 index slots' definitions, encoded
  size_t BlobOffset = 0;             // of field B in a record
};

// The table Items of the database "Db": N (32-bit integer, unique index ByN), S (text), B
// (BLOB; every third record has a value of a few blocks) and 20 records, written once into
// Pristine.
inline TPristine MakePristineTable(const std::filesystem::path& pristine) {
  std::filesystem::create_directories(pristine);
  if (!DataEngine().FInitialized) DataEngine().Initialize(std::string(DEFAULT_LOCK_FILE_NAME));
  TDataSession* session = DataEngine().StartDataSession();
  TDataDirectory* directory =
      session->OpenDataDirectory("Pristine", pristine.string() + "/", false, true, false);
  TTableStructure structure;
  const std::pair<const char*, uint8_t> fields[] = {
      {"N", TYPE_INT32}, {"S", TYPE_ZSTRING}, {"B", TYPE_BLOB}};
  for (uint16_t i = 0; i < 3; ++i) {
    TFieldDefinition field;
    field.FieldNum = static_cast<uint16_t>(i + 1);
    field.FieldName = fields[i].first;
    field.DataType = fields[i].second;
    field.Length = fields[i].second == TYPE_ZSTRING ? 20 : 0;
    structure.FieldDefinitions.push_back(field);
  }
  structure.NewIndexPageSize = 4096;
  structure.NumberOfIndexes = 1;
  structure.IndexDefinitions[1].IndexName = "ByN";
  structure.IndexDefinitions[1].KeyFields[0] = 1;
  structure.IndexDefinitions[1].KeyUnique = true;
  TPristine known;
  for (const TFieldDefinition& field : structure.FieldDefinitions) {
    std::string encoded(FIELD_DEFINITION_SIZE, '\0');
    EncodeFieldDefinition(field, reinterpret_cast<uint8_t*>(encoded.data()));
    known.Fields.push_back(std::move(encoded));
  }
  for (const TIndexDefinition& index : structure.IndexDefinitions) {
    std::string encoded(INDEX_DEFINITION_SIZE, '\0');
    EncodeIndexDefinition(index, reinterpret_cast<uint8_t*>(encoded.data()));
    known.Indexes.push_back(std::move(encoded));
  }
  {
    TDataCursor cursor(directory);
    cursor.SetTableName("Items");
    cursor.FExclusive = true;
    cursor.CreateTable(structure, true, false);
    cursor.OpenCursor();
    for (int32_t n = 1; n <= 20; ++n) {
      std::vector<uint8_t> record(cursor.FRecordSize, 0);
      const std::string text = "s" + std::to_string(n);
      cursor.PutField(1, record.data(), reinterpret_cast<const uint8_t*>(&n));
      cursor.PutField(2, record.data(), reinterpret_cast<const uint8_t*>(text.c_str()));
      if (n % 3 == 0) {
        const std::string value(static_cast<size_t>(n) * 300, static_cast<char>('a' + n));
        int32_t size = 0;
        cursor.OpenBlob(3, record.data(), BLOB_OPENREADWRITE, false, false, size);
        cursor.PutBlob(3, record.data(), 0, value.data(), static_cast<int32_t>(value.size()),
                       false);
      }
      cursor.AppendRecord(record.data(), false);
      cursor.FreeAllBlobs(true);
    }
  }
  {
    // Read by a cursor of its own, as a client's newly opened cursor reads.
    TDataCursor cursor(directory);
    cursor.SetTableName("Items");
    cursor.OpenCursor();
    known.BlobOffset = cursor.GetFieldDefinition(3)->Offset;
    std::vector<uint8_t> record(cursor.FRecordSize);
    std::vector<uint8_t> bookmark(static_cast<size_t>(cursor.GetBookmarkSize()));
    cursor.SetToBegin();
    while (cursor.GetNextRecord(record.data()) == NORVIK_NONE) {
      known.Records.emplace_back(record.begin(), record.end());
      cursor.GetBookmark(bookmark.data());
      known.Bookmarks.emplace_back(bookmark.begin(), bookmark.end());
    }
  }
  DataEngine().CloseDataSession(session);
  for (const char* text : {"N > 5", "S = 's3'", "5 > 3"}) {
    try {
      TExpressionParser parser(nullptr);
      parser.FErrorCode = NORVIK_INVALIDFILTER;
      parser.SetExpression(text, 1, 1);
      parser.NextToken();
      TExpTree tree = parser.ParseExpression({pmAllowExtPredicates});
      std::vector<uint8_t> packed;
      const int32_t size = PackExpressionTokens(tree.get(), packed);
      known.Trees.emplace_back(packed.begin(), packed.begin() + size);
    } catch (const ENORVIKEngineError&) {
    }
  }
  return known;
}

// The scratch folder and the configuration every input starts from.
struct TScratch {
  std::filesystem::path Folder;
  TConfigurationData Data;
  TPristine Known;
  TScratch() {
    Folder = std::filesystem::path(OSGetTempDirectory()) /
             ("norvik-server-fuzz-" + std::to_string(OSGetProcessID()));
    std::filesystem::remove_all(Folder);
    std::filesystem::create_directories(Folder / "temp");
    std::filesystem::create_directories(Folder / "db");
    std::filesystem::create_directories(Folder / "exchange" / "Db");
    Known = MakePristineTable(Folder / "pristine");
    Data.Databases = {{.Name = "Db",
                       .Description = "fuzz",
                       .Path = (Folder / "db").string() + "/",
                       .Users = {{"ann", ADMINISTRATOR_RIGHTS}}}};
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
  // A fresh copy of the pristine table alone in the database's folder, and an empty exchange
  // folder.
  void ResetTable() const {
    for (const char* folder : {"db", "exchange/Db"}) {
      std::filesystem::remove_all(Folder / folder);
      std::filesystem::create_directories(Folder / folder);
    }
    for (const auto& file : std::filesystem::directory_iterator(Folder / "pristine")) {
      std::filesystem::copy_file(file.path(), Folder / "db" / file.path().filename(),
                                 std::filesystem::copy_options::overwrite_existing);
    }
  }
};

// The last value of a record's size that the server sent (empty when none).
inline std::string LastRecordSent(const std::string& sent, int32_t recordSize) {
  const std::vector<std::vector<std::string>> frames = ReplyValues(sent);
  for (auto frame = frames.rbegin(); frame != frames.rend(); ++frame) {
    for (auto value = frame->rbegin(); value != frame->rend(); ++value) {
      if (value->size() == static_cast<size_t>(recordSize)) return *value;
    }
  }
  return {};
}

// The body of a cursor request written in the language above, after the cursor's handle.
// Without CursorFirst the body is the script's values alone (a request whose handle is not a
// cursor's).
inline std::string CursorRequestBody(const std::string& script, const TPristine& known,
                                     const std::string& sent, uint32_t cursor, int32_t recordSize,
                                     bool cursorFirst = true) {
  TFrameBuffer buffer;
  TFrameWriter writer(buffer);
  writer.Begin();
  if (cursorFirst) writer.PackUInt32(cursor);
  const auto pick = [](const std::vector<std::string>& list, uint8_t k) -> const std::string& {
    static const std::string none;
    return list.empty() ? none : list[k % list.size()];
  };
  const auto pack = [&](const std::string& value) {
    writer.Pack(value.data(), static_cast<int32_t>(value.size()));
  };
  size_t at = 0;
  const auto next = [&]() -> uint8_t {
    return at < script.size() ? static_cast<uint8_t>(script[at++]) : 0;
  };
  while (at < script.size()) {
    const uint8_t item = next();
    if (item < 0xF0) {
      const size_t length = std::min<size_t>(item, script.size() - at);
      pack(script.substr(at, length));
      at += length;
      continue;
    }
    switch (item) {
      case 0xF0:
        writer.PackUInt32(cursor);
        break;
      case 0xF1:
        pack(pick(known.Bookmarks, next()));
        break;
      case 0xF2:
        pack(pick(known.Records, next()));
        break;
      case 0xF3: {
        const std::vector<std::vector<std::string>> frames = ReplyValues(sent);
        const size_t back = next();
        pack(back < frames.size() && !frames[frames.size() - 1 - back].empty()
                 ? frames[frames.size() - 1 - back][0]
                 : std::string());
        break;
      }
      case 0xF4:
        pack(LastRecordSent(sent, recordSize));
        break;
      case 0xF8: {
        // The server's BLOB handle in the last record it sent, as it names it.
        const std::string record = LastRecordSent(sent, recordSize);
        int32_t value = 0;
        if (record.size() >= known.BlobOffset + 5) {
          std::memcpy(&value, record.data() + known.BlobOffset + 1, 4);
        }
        writer.PackUInt32(static_cast<uint32_t>(0) - static_cast<uint32_t>(value));
        break;
      }
      case 0xF9:
        pack(pick(known.Fields, next()));
        break;
      case 0xFA:
        pack(pick(known.Indexes, next()));
        break;
      case 0xF5: {
        const std::string& tree = pick(known.Trees, next());
        writer.PackInt32(static_cast<int32_t>(tree.size()));
        pack(tree);
        break;
      }
      case 0xF6:
      case 0xF7: {
        const size_t rows = std::min<size_t>(next() % 8 + 1, known.Records.size());
        std::string rowsValue;
        for (size_t row = 0; row < rows; ++row) {
          rowsValue += item == 0xF6 ? known.Records[row] : known.Bookmarks[row];
        }
        pack(rowsValue);
        break;
      }
      default:
        break;
    }
  }
  return std::string(buffer.begin() + FRAME_HEADER_SIZE, buffer.end());
}

// One input of a cursor-request target: a user with every right on "Db" connects, logs in,
// opens "Db" (a fresh copy of Items), makes a cursor and opens it on Items, then sends up to
// MaxRequests requests, each: a code byte (its place in Codes), a compression byte (the level,
// modulo 10), a length byte n and n bytes of body language (the requests of OwnHandleCodes
// without the cursor's handle first). Each frame is made when the server has answered the one
// before. Every reply must be a whole, well-formed frame.
inline void RunCursorRequests(const uint8_t* data, size_t size, std::span<const uint16_t> codes,
                              size_t maxRequests, std::span<const uint16_t> ownHandleCodes = {}) {
  static TScratch scratch;
  struct TRequest {
    uint16_t Code;
    uint8_t Level;
    std::string Spec;
  };
  std::vector<TRequest> requests;
  size_t at = 0;
  while (size - at >= 3 && requests.size() < maxRequests) {
    const size_t length = std::min<size_t>(data[at + 2], size - at - 3);
    requests.push_back({codes[data[at] % codes.size()], static_cast<uint8_t>(data[at + 1] % 10),
                        std::string(reinterpret_cast<const char*>(data) + at + 3, length)});
    at += 3 + length;
  }
  if (requests.empty()) return;
  scratch.ResetTable();
  const int32_t recordSize =
      scratch.Known.Records.empty() ? 0 : static_cast<int32_t>(scratch.Known.Records[0].size());

  std::string script =
      Connect() + Login("ann", "ann pw") + Frame(REQUEST_OPENDATADIR, [](TFrameWriter& w) {
        w.PackString("Db");
        w.PackBool(false);
      });
  const std::string configFile = (scratch.Folder / "server.scf").string();
  for (const char* name : {"server.scf", "server.scb"})
    std::filesystem::remove(scratch.Folder / name);
  TConfiguration(configFile, "").CreateFile(scratch.Data);
  TServerSettings settings;
  settings.ConfigFileName = configFile;
  settings.PasswordIterations = kMinPasswordIterations;
  settings.MaxFrameSize = kMaxFrame;
  settings.ExchangeRoot = (scratch.Folder / "exchange").string();
  TDataServer server(settings, {});
  auto owned = std::make_unique<TScriptStream>(std::move(script));
  TScriptStream& stream = *owned;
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
  for (const TRequest& request : requests) {
    const TPristine* known = &scratch.Known;
    const bool cursorFirst = std::find(ownHandleCodes.begin(), ownHandleCodes.end(),
                                       request.Code) == ownHandleCodes.end();
    stream.Steps.push_back([known, cursor, request, recordSize,
                            cursorFirst](const std::string& sent) {
      return Frame(request.Code,
                   CursorRequestBody(request.Spec, *known, sent, *cursor, recordSize, cursorFirst),
                   request.Level);
    });
  }
  {
    TMainConnection connection(server, std::move(owned));
    connection.Serve();
    Replies(stream.Sent);  // the stream goes with the connection
  }
  server.Stop();
}

}  // namespace norvik::fuzzing

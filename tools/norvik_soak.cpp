// norvik_soak: drives a running database server the way its users do, one scenario per run,
// bounded in time; scripts/server-soak.sh starts the server and many of these processes.
//
//   norvik_soak setup --folder DIR [--tables N] [--big-records N]
//       makes the soak tables in DIR (no server): T0..T<N-1> (Client, Seq, Value; unique index
//       ByKey on Client and Seq), Big (N records), Blobs (a BLOB field) and Secret (encrypted
//       with a password nobody is told).
//   norvik_soak MODE --port P [--address A] --user U --password-env V [--seconds S]
//               [--encryption-password-env V] [--database NAME]
//     load    [--client I] [--tables N] [--latency-file F]
//             single-record finds, reads, appends, updates and deletes on the shared tables, a
//             fifth of them in transactions (some rolled back); at the end every record this
//             client wrote is checked against its own log (no lost, no extra, no changed one).
//     idle    --connections N     N logged-in connections held for the run's time
//     bulk    [--blob-mb M]       reads Big in blocks of 1,000 and writes and reads back a BLOB
//                                 of M MB (compression 6); meant to run over TLS
//     slow    --connections N     connections that send half a frame and never read; counts
//                                 how many the server drops and when
//     hostile [--bomb-mb M]       the hostile frames, each on a connection of its own: the
//                                 connection must close or get 15002
//     logins  --attempts N        N wrong passwords, three to a connection (the server must close
//                                 it after the third); then how long until the right password
//                                 is taken again; prints the wrong password's digits for the
//                                 script to look for in the server's log
//     restart --connections N     N connections asking the server's name in turn; when the
//                                 server's restart cuts one, it logs in again (half of them
//                                 decline the reconnect); counts losses (11276, 11280) and logins
//     proxy   --connections N [--drop-ms N] [--admin-port P]
//             cursors reading Big through a proxy of this process that drops every connection
//             each N ms: each must go on at the next record; then (with the administration
//             port) a client away past its session's expiry must get 11280 at its reconnect
//     configure                   on the administration port: adds and removes a procedure
//                                 again and again (each a configuration save) until killed
//     victim  --what sql|write|backup|callback
//             says "ready" and then, until it is killed: runs an UPDATE of Big again and again;
//             holds a transaction with a write to T0; makes backups of T0 and Big again and
//             again; or waits in the handler of the server's question for Secret's password.
//
// Every mode prints one line of figures ("key=value" pairs) and exits 0 when it found nothing
// wrong, 1 when it did, 2 for a wrong command line.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/cursor/data_cursor.h"
#include "engine/library/engine_errors.h"
#include "engine/library/native_types.h"
#include "engine/library/os_sockets.h"
#include "engine/library/os_sync.h"
#include "engine/library/request_codes.h"
#include "engine/library/stored_bytes.h"
#include "engine/remote/frame_transport.h"
#include "engine/remote/hostile_frames_testutil.h"
#include "engine/remote/remote_peers.h"
#include "engine/remote/socket_stream.h"
#include "engine/remote/tcp_proxy_testutil.h"
#include "engine/remote/tcp_request_channel.h"
#include "engine/sql/query_statement.h"
#include "engine/storage/data_directory.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/data_session.h"
#include "engine/storage/engine_instance.h"
#include "engine/storage/remote_administration.h"
#include "engine/storage/remote_request.h"
#include "tools/client_login.h"
#include "tools/program_secrets.h"

namespace {

using namespace norvik;
using TClock = std::chrono::steady_clock;

constexpr const char* kUsage =
    "usage: norvik_soak setup --folder DIR [--tables N] [--big-records N]\n"
    "       norvik_soak load|idle|bulk|slow|hostile|logins|restart|configure|victim|proxy\n"
    "                   --port P --user U --password-env V [--address A] [--seconds S] "
    "[--encryption-password-env V]\n"
    "                   [--database NAME] [--client I] [--tables N] [--connections N]\n"
    "                   [--latency-file F] [--blob-mb M] [--bomb-mb M] [--attempts N]\n"
    "                   [--what sql|write|backup|callback] [--admin-port P] [--drop-ms N]\n";

constexpr uint16_t kClientField = 1, kSeqField = 2, kValueField = 3;
constexpr int32_t kBlockSize = 1000;

struct TOptions {
  std::string Mode, Folder, Database = "Soak", User, LatencyFile, What;
  TSecretSource Password, EncryptionPassword;
  TRemoteSessionSettings Settings;
  int32_t AdminPort = 0, DropMilliseconds = 2000;
  int32_t Seconds = 30, Client = 0, Tables = 10, Connections = 10, BigRecords = 100000,
          BlobMegabytes = 50, BombMegabytes = 4096, Attempts = 30;
};

bool ParseOptions(const std::vector<std::string>& arguments, TOptions& options) {
  if (arguments.empty()) return false;
  options.Mode = arguments[0];
  options.Settings.Address = "127.0.0.1";
  // Beyond the server's grace period: a request may wait that long for the locks a killed
  // client left.
  options.Settings.TimeOut = 120;
  const auto number = [](const std::string& text, int32_t& value) {
    try {
      size_t used = 0;
      value = std::stoi(text, &used);
      return used == text.size() && value >= 0;
    } catch (const std::exception&) {
      return false;
    }
  };
  for (size_t i = 1; i + 1 < arguments.size() + 1; i += 2) {
    if (i + 1 >= arguments.size()) return false;
    const std::string& option = arguments[i];
    const std::string& value = arguments[i + 1];
    int32_t n = 0;
    if (option == "--folder") {
      options.Folder = value;
    } else if (option == "--database") {
      options.Database = value;
    } else if (option == "--user") {
      options.User = value;
    } else if (option == "--address") {
      options.Settings.Address = value;
    } else if (option == "--password-env") {
      options.Password.Variable = value;
    } else if (option == "--encryption-password-env") {
      options.EncryptionPassword.Variable = value;
    } else if (option == "--what") {
      options.What = value;
    } else if (option == "--latency-file") {
      options.LatencyFile = value;
    } else if (!number(value, n)) {
      return false;
    } else if (option == "--port") {
      options.Settings.Port = n;
    } else if (option == "--admin-port") {
      options.AdminPort = n;
    } else if (option == "--drop-ms") {
      options.DropMilliseconds = std::max(n, 10);
    } else if (option == "--seconds") {
      options.Seconds = n;
    } else if (option == "--client") {
      options.Client = n;
    } else if (option == "--tables") {
      options.Tables = std::max(n, 1);
    } else if (option == "--connections") {
      options.Connections = n;
    } else if (option == "--big-records") {
      options.BigRecords = n;
    } else if (option == "--blob-mb") {
      options.BlobMegabytes = std::clamp(n, 1, 60);
    } else if (option == "--attempts") {
      options.Attempts = n;
    } else if (option == "--bomb-mb") {
      options.BombMegabytes = std::max(n, 1);
    } else {
      return false;
    }
  }
  if (options.Mode == "setup") return !options.Folder.empty();
  return options.Settings.Port > 0 && !options.User.empty();
}

void InitializeEngine() {
  if (!DataEngine().FInitialized) DataEngine().Initialize(std::string(DEFAULT_LOCK_FILE_NAME));
}

std::vector<uint8_t> KeyRecord(TDataCursor& cursor, int32_t client, int32_t seq, int32_t value) {
  std::vector<uint8_t> record(cursor.RecordSize(), 0);
  uint8_t bytes[4];
  for (const auto& [field, number] :
       {std::pair{kClientField, client}, {kSeqField, seq}, {kValueField, value}}) {
    PutInt32(bytes, number);
    cursor.PutField(field, record.data(), bytes);
  }
  return record;
}

int32_t FieldValue(TDataCursor& cursor, const uint8_t* record, uint16_t field) {
  uint8_t value[4] = {};
  bool blank = false;
  cursor.GetField(field, record, value, blank);
  return blank ? 0 : GetInt32(value);
}

// --- setup ------------------------------------------------------------------------------------

TFieldDefinition Field(uint16_t number, const std::string& name, uint8_t type) {
  TFieldDefinition field;
  field.FieldNum = number;
  field.FieldName = name;
  field.DataType = type;
  return field;
}

int RunSetup(const TOptions& options) {
  InitializeEngine();
  TDataSession* session = DataEngine().StartDataSession();
  TDataDirectory* database =
      session->OpenDataDirectory(options.Database, options.Folder, false, false, false);
  const auto make = [&](const std::string& name, TTableStructure structure) {
    structure.NewIndexPageSize = 4096;
    TDataCursor cursor(database);
    cursor.SetTableName(name);
    cursor.SetExclusive(true);
    cursor.CreateTable(structure, true, false);
  };
  TTableStructure keyed;
  keyed.FieldDefinitions = {Field(kClientField, "Client", TYPE_INT32),
                            Field(kSeqField, "Seq", TYPE_INT32),
                            Field(kValueField, "Value", TYPE_INT32)};
  TIndexDefinition& index = keyed.IndexDefinitions[++keyed.NumberOfIndexes];
  index.IndexName = "ByKey";
  index.KeyUnique = true;
  index.KeyFields[0] = kClientField;
  index.KeyFields[1] = kSeqField;
  for (int32_t t = 0; t < options.Tables; ++t) make("T" + std::to_string(t), keyed);
  make("Big", keyed);
  TTableStructure blobs;
  blobs.FieldDefinitions = {Field(1, "N", TYPE_INT32), Field(2, "Data", TYPE_BLOB)};
  make("Blobs", blobs);
  // An encrypted table whose password no client gives: opening it makes the server ask.
  TTableStructure secret;
  secret.FieldDefinitions = {Field(1, "N", TYPE_INT32)};
  secret.NewEncrypted = true;
  secret.NewPassword = std::to_string(std::random_device()()) + std::to_string(OSNowMilliseconds());
  make("Secret", secret);
  {
    TDataCursor big(database);
    big.SetTableName("Big");
    big.SetExclusive(true);
    big.OpenCursor();
    database->StartTransaction(false, {"Big"});
    for (int32_t i = 0; i < options.BigRecords; ++i) {
      std::vector<uint8_t> record = KeyRecord(big, 0, i, i * 7);
      big.AppendRecord(record.data(), false);
    }
    database->CommitTransaction(true, true, false);
  }
  session->FreeDataDirectories();
  DataEngine().CloseDataSession(session);
  std::cout << "setup tables=" << options.Tables << " big_records=" << options.BigRecords << "\n";
  return 0;
}

// --- a remote session as an application makes one ---------------------------------------------

class TSoakSession {
 public:
  // On the administration port (OpenDatabase false) the session opens no database.
  TSoakSession(const TOptions& options, const std::string& password, uint8_t compression = 0,
               bool openDatabase = true) {
    InitializeEngine();
    TRemoteSessionSettings settings = options.Settings;
    settings.Compression = compression;
    FSession = DataEngine().StartDataSession();
    FSession->SetRemoteSettings(settings);
    FSession->SetIsRemote(true);
    std::unique_ptr<TTcpRequestChannel> channel = ConnectAndLogIn(settings, options.User, password);
    FChannel = channel.get();
    FSession->SetRequestChannel(std::move(channel));
    FSession->SetRemotePeers(NewRemotePeers());
    if (openDatabase) {
      FDatabase = FSession->OpenDataDirectory(options.Database, "", false, false, false);
    }
  }
  ~TSoakSession() {
    try {
      FSession->FreeDataDirectories();
      FChannel->Logout();
    } catch (...) {
      // The figures already say what failed.
    }
    DataEngine().CloseDataSession(FSession);
  }
  TSoakSession(const TSoakSession&) = delete;
  TSoakSession& operator=(const TSoakSession&) = delete;

  TDataSession& Session() { return *FSession; }
  TDataDirectory& Database() { return *FDatabase; }
  TTcpRequestChannel& Channel() { return *FChannel; }
  std::unique_ptr<TDataCursor> Open(const std::string& table) {
    auto cursor = std::make_unique<TDataCursor>(FDatabase);
    cursor->SetTableName(table);
    cursor->OpenCursor();
    return cursor;
  }

 private:
  TDataSession* FSession = nullptr;
  TTcpRequestChannel* FChannel = nullptr;
  TDataDirectory* FDatabase = nullptr;
};

std::string Password(const TOptions& options) {
  return ReadSecretOrAsk(options.Password, "password", "Password of " + options.User + ": ", false);
}

TOptions WithEncryption(TOptions options) {
  UseEncryptionPassword(options.EncryptionPassword, options.Settings);
  return options;
}

bool IsLockConflict(TErrorCode code) {
  return code >= NORVIK_LOCKREADLOCK && code <= NORVIK_TRANSUNLOCK;
}

int64_t Percentile(std::vector<int64_t>& sorted, double fraction) {
  if (sorted.empty()) return 0;
  return sorted[std::min(sorted.size() - 1, static_cast<size_t>(fraction * sorted.size()))];
}

// --- load -------------------------------------------------------------------------------------

class TLoad {
 public:
  TLoad(const TOptions& options, TSoakSession& session)
      : FOptions(options),
        FSession(session),
        FRandom(static_cast<uint32_t>(options.Client) * 7919u + 1) {
    for (int32_t t = 0; t < options.Tables; ++t) {
      FCursors.push_back(session.Open("T" + std::to_string(t)));
      FCursors.back()->SetIndexName("ByKey");
      FMine.emplace_back();
    }
  }

  void Run(int64_t deadline) {
    while (OSNowMilliseconds() < deadline) {
      const size_t table = FRandom() % FCursors.size();
      try {
        if (FRandom() % 5 == 0) {
          Transaction(table);
        } else {
          Timed([&] { Single(table, false); });
        }
      } catch (const ENORVIKEngineError& e) {
        Failed(e.ErrorCode(), e.what());
        Cancel(*FCursors[table]);
      }
    }
  }

  // Compares every table's records of this client with the log.
  void Check() {
    for (size_t t = 0; t < FCursors.size(); ++t) {
      TDataCursor& cursor = *FCursors[t];
      std::map<int32_t, int32_t> found;
      std::vector<uint8_t> record(cursor.RecordSize());
      std::vector<uint8_t> key = KeyRecord(cursor, FOptions.Client, 0, 0);
      cursor.Find(false, key.data(), 1, true, 0, nullptr);
      for (TErrorCode code = cursor.GetCurrentRecord(record.data(), false);
           code == NORVIK_NONE &&
           FieldValue(cursor, record.data(), kClientField) == FOptions.Client;
           code = cursor.GetNextRecord(record.data())) {
        const int32_t seq = FieldValue(cursor, record.data(), kSeqField);
        if (!found.emplace(seq, FieldValue(cursor, record.data(), kValueField)).second)
          ++FDuplicated;
      }
      for (const auto& [seq, value] : FMine[t]) {
        const auto it = found.find(seq);
        if (it == found.end()) {
          ++FLost;
        } else if (it->second != value) {
          ++FChanged;
        }
      }
      for (const auto& [seq, value] : found) FExtra += FMine[t].count(seq) == 0 ? 1 : 0;
    }
  }

  void Report() {
    std::sort(FLatencies.begin(), FLatencies.end());
    std::cout << "load client=" << FOptions.Client << " ops=" << FLatencies.size()
              << " errors=" << FErrors << " busy=" << FBusy << " lost=" << FLost
              << " extra=" << FExtra << " duplicated=" << FDuplicated << " changed=" << FChanged
              << " p50_us=" << Percentile(FLatencies, 0.5)
              << " p99_us=" << Percentile(FLatencies, 0.99)
              << " max_us=" << (FLatencies.empty() ? 0 : FLatencies.back()) << "\n";
    if (!FOptions.LatencyFile.empty()) {
      std::ofstream file(FOptions.LatencyFile);
      for (int64_t latency : FLatencies) file << latency << '\n';
    }
  }

  bool Sound() const { return FErrors == 0 && FLost + FExtra + FDuplicated + FChanged == 0; }

 private:
  template <typename TWork>
  void Timed(TWork work) {
    const TClock::time_point start = TClock::now();
    work();
    FLatencies.push_back(
        std::chrono::duration_cast<std::chrono::microseconds>(TClock::now() - start).count());
  }

  // Ends an edit a failed request may have left open.
  void Cancel(TDataCursor& cursor) {
    try {
      cursor.CancelRecord();
    } catch (const ENORVIKEngineError& e) {
      Failed(e.ErrorCode(), e.what());
    }
  }

  void Failed(TErrorCode code, const std::string& text) {
    if (IsLockConflict(code)) {
      ++FBusy;
      return;
    }
    if (++FErrors <= 5) std::cerr << "load client " << FOptions.Client << ": " << text << "\n";
  }

  // A transaction of one to three writes on one table, a quarter of them rolled back; the log
  // takes their changes only when the commit went through.
  void Transaction(size_t table) {
    TDataDirectory& database = FSession.Database();
    const std::string name = "T" + std::to_string(table);
    try {
      database.StartTransaction(false, {name});
    } catch (const ENORVIKEngineError& e) {
      Failed(e.ErrorCode(), e.what());
      return;
    }
    const std::map<int32_t, int32_t> before = FMine[table];
    try {
      const int writes = 1 + static_cast<int>(FRandom() % 3);
      for (int i = 0; i < writes; ++i) Timed([&] { Single(table, true); });
      if (FRandom() % 4 == 0) {
        database.RollbackTransaction(false);
        FMine[table] = before;
      } else {
        database.CommitTransaction(false, true, false);
      }
    } catch (const ENORVIKEngineError& e) {
      Failed(e.ErrorCode(), e.what());
      Cancel(*FCursors[table]);
      try {
        database.RollbackTransaction(false);
      } catch (const ENORVIKEngineError& f) {
        Failed(f.ErrorCode(), f.what());
      }
      FMine[table] = before;
    }
  }

  // One single-record request: a write when Writing, else any of the five.
  void Single(size_t table, bool writing) {
    TDataCursor& cursor = *FCursors[table];
    std::map<int32_t, int32_t>& mine = FMine[table];
    const uint32_t kind = writing ? 1 + FRandom() % 3 : FRandom() % 5;
    if (kind == 1 || mine.empty()) {  // append
      const int32_t seq = ++FSeq;
      const int32_t value = static_cast<int32_t>(FRandom() % 1000000);
      std::vector<uint8_t> record = KeyRecord(cursor, FOptions.Client, seq, value);
      cursor.AppendRecord(record.data(), true);
      mine[seq] = value;
      return;
    }
    auto it = mine.begin();
    std::advance(it, FRandom() % mine.size());
    std::vector<uint8_t> key = KeyRecord(cursor, FOptions.Client, it->first, 0);
    std::vector<uint8_t> record(cursor.RecordSize());
    if (!cursor.Find(false, key.data(), 2, false, 0, record.data())) {
      ++FLost;
      mine.erase(it);
      return;
    }
    switch (kind) {
      case 0:
      case 4:  // find and read
        if (FieldValue(cursor, record.data(), kValueField) != it->second) ++FChanged;
        break;
      case 2: {  // update
        if (cursor.GetCurrentRecord(record.data(), true) != NORVIK_NONE) {
          ++FLost;
          break;
        }
        const int32_t value = static_cast<int32_t>(FRandom() % 1000000);
        uint8_t bytes[4];
        PutInt32(bytes, value);
        cursor.PutField(kValueField, record.data(), bytes);
        cursor.ModifyRecord(record.data(), true, true);
        it->second = value;
        break;
      }
      default:  // delete
        cursor.DeleteRecord(record.data(), true);
        mine.erase(it);
        break;
    }
  }

  const TOptions& FOptions;
  TSoakSession& FSession;
  std::mt19937 FRandom;
  std::vector<std::unique_ptr<TDataCursor>> FCursors;
  std::vector<std::map<int32_t, int32_t>> FMine;  // per table: Seq -> Value
  std::vector<int64_t> FLatencies;                // microseconds
  int32_t FSeq = 0;
  int64_t FErrors = 0, FBusy = 0, FLost = 0, FExtra = 0, FDuplicated = 0, FChanged = 0;
};

int RunLoad(const TOptions& options) {
  TSoakSession session(options, Password(options));
  TLoad load(options, session);
  load.Run(OSDeadlineAfter(int64_t{options.Seconds} * 1000));
  load.Check();
  load.Report();
  return load.Sound() ? 0 : 1;
}

// --- idle -------------------------------------------------------------------------------------

int RunIdle(const TOptions& options) {
  const std::string password = Password(options);
  std::vector<std::unique_ptr<TTcpRequestChannel>> channels;
  int32_t failed = 0;
  std::string firstFailure;
  for (int32_t i = 0; i < options.Connections; ++i) {
    try {
      channels.push_back(ConnectAndLogIn(options.Settings, options.User, password));
    } catch (const std::exception& e) {
      if (failed++ == 0) firstFailure = e.what();
    }
  }
  const int32_t connected = static_cast<int32_t>(channels.size());
  OSSleep(static_cast<uint32_t>(options.Seconds) * 1000u);
  int32_t lostMeanwhile = 0;
  for (auto& channel : channels) {
    try {
      channel->Logout();
    } catch (const std::exception&) {
      ++lostMeanwhile;
    }
  }
  std::cout << "idle connected=" << connected << " failed=" << failed << " lost=" << lostMeanwhile
            << "\n";
  if (!firstFailure.empty()) std::cerr << "idle: " << firstFailure << "\n";
  return failed == 0 && lostMeanwhile == 0 ? 0 : 1;
}

// --- bulk -------------------------------------------------------------------------------------

int RunBulk(const TOptions& options) {
  TSoakSession session(options, Password(options), 6);
  int64_t records = 0, wrong = 0;
  const TClock::time_point start = TClock::now();
  {
    std::unique_ptr<TDataCursor> big = session.Open("Big");
    big->SetIndexName("ByKey");
    big->SetRecordsToRead(kBlockSize);
    std::vector<uint8_t> record(big->RecordSize());
    big->SetToBegin();
    while (big->GetNextRecord(record.data()) == NORVIK_NONE) {
      const int32_t seq = FieldValue(*big, record.data(), kSeqField);
      wrong += seq != records || FieldValue(*big, record.data(), kValueField) != seq * 7 ? 1 : 0;
      ++records;
    }
  }
  const double blockSeconds = std::chrono::duration<double>(TClock::now() - start).count();
  constexpr int32_t kPiece = 1 << 20;
  const auto piece = [](int32_t i) {
    std::string bytes(kPiece, ' ');
    for (int32_t at = 0; at < kPiece; at += 64) {
      const std::string line = "piece " + std::to_string(i) + " at " + std::to_string(at);
      bytes.replace(static_cast<size_t>(at), line.size(), line);
    }
    return bytes;
  };
  const TClock::time_point blobStart = TClock::now();
  int64_t blobWrong = 0;
  {
    std::unique_ptr<TDataCursor> writer = session.Open("Blobs");
    std::vector<uint8_t> record(writer->RecordSize(), 0);
    uint8_t bytes[4];
    PutInt32(bytes, options.Client);
    writer->PutField(1, record.data(), bytes);
    int32_t size = 0;
    writer->OpenBlob(2, record.data(), BLOB_OPENREADWRITE, false, false, size);
    for (int32_t i = 0; i < options.BlobMegabytes; ++i) {
      const std::string bytesOfPiece = piece(i);
      writer->PutBlob(2, record.data(), i * kPiece, bytesOfPiece.data(), kPiece, false);
    }
    writer->AppendRecord(record.data(), true);
    writer->FreeAllBlobs(true);
    // Read back the record just written (the cursor stands on it).
    std::vector<uint8_t> stored(writer->RecordSize());
    if (const TErrorCode code = writer->GetCurrentRecord(stored.data(), false);
        code != NORVIK_NONE) {
      std::cerr << "bulk: the written record is not current (" << code << ")\n";
      ++blobWrong;
    } else {
      writer->OpenBlob(2, stored.data(), BLOB_OPENREADONLY, false, false, size);
      if (size != options.BlobMegabytes * kPiece) {
        std::cerr << "bulk: the BLOB holds " << size << " bytes\n";
        ++blobWrong;
      }
      std::string read(kPiece, '\0');
      for (int32_t i = 0; i < options.BlobMegabytes && blobWrong == 0; ++i) {
        int32_t actual = 0;
        writer->GetBlob(2, stored.data(), i * kPiece, read.data(), kPiece, actual, false);
        if (actual != kPiece || read != piece(i)) {
          std::cerr << "bulk: piece " << i << " differs (" << actual << " bytes)\n";
          ++blobWrong;
        }
      }
      writer->FreeAllBlobs(true);
      writer->DeleteRecord(stored.data(), true);
    }
  }
  const double blobSeconds = std::chrono::duration<double>(TClock::now() - blobStart).count();
  std::printf("bulk records=%lld wrong=%lld block_s=%.2f blob_mb=%d blob_wrong=%lld blob_s=%.2f\n",
              static_cast<long long>(records), static_cast<long long>(wrong), blockSeconds,
              options.BlobMegabytes, static_cast<long long>(blobWrong), blobSeconds);
  return wrong == 0 && blobWrong == 0 && records > 0 ? 0 : 1;
}

// --- slow -------------------------------------------------------------------------------------

int RunSlow(const TOptions& options) {
  const std::vector<uint8_t> half = HalfFrame();
  std::vector<std::unique_ptr<TTcpStream>> streams;
  for (int32_t i = 0; i < options.Connections; ++i) {
    std::unique_ptr<TTcpStream> stream =
        TTcpStream::Connect(options.Settings.Address, options.Settings.Port, OSDeadlineAfter(5000));
    if (stream && stream->Write(half.data(), half.size(), OSDeadlineAfter(5000))) {
      streams.push_back(std::move(stream));
    }
  }
  const int64_t start = OSNowMilliseconds();
  const int64_t deadline = OSDeadlineAfter(int64_t{options.Seconds} * 1000);
  std::vector<bool> open(streams.size(), true);
  size_t dropped = 0;
  int64_t lastDrop = 0;
  while (dropped < streams.size() && OSNowMilliseconds() < deadline) {
    for (size_t i = 0; i < streams.size(); ++i) {
      uint8_t byte;
      if (open[i] && streams[i]->Read(&byte, 1, OSDeadlineAfter(0)) < 0) {
        open[i] = false;
        ++dropped;
        lastDrop = OSNowMilliseconds() - start;
      }
    }
    OSSleep(50);
  }
  std::cout << "slow connections=" << streams.size() << " dropped=" << dropped
            << " last_drop_ms=" << lastDrop << "\n";
  return dropped == streams.size() && !streams.empty() ? 0 : 1;
}

// --- hostile ----------------------------------------------------------------------------------

int RunHostile(const TOptions& options) {
  std::vector<uint64_t> bombs = {uint64_t{1} << 20};
  if (options.BombMegabytes > 1) bombs.push_back(uint64_t(options.BombMegabytes) << 20);
  int32_t failures = 0;
  for (const THostileFrame& frame : HostileFrames(bombs)) {
    const TFrameOutcome outcome =
        SendHostileFrame(options.Settings.Address, options.Settings.Port, frame, 35000);
    std::cout << "hostile case=\"" << frame.Name << "\" outcome=" << OutcomeName(outcome) << "\n";
    failures += outcome == TFrameOutcome::Closed || outcome == TFrameOutcome::Refused ? 0 : 1;
  }
  std::cout << "hostile failures=" << failures << "\n";
  return failures == 0 ? 0 : 1;
}

// --- logins -------------------------------------------------------------------------------------

TErrorCode LoginCode(TTcpRequestChannel& channel, const std::string& user,
                     const std::string& password) {
  try {
    return channel.Login(user, password);
  } catch (const ENORVIKEngineError& e) {
    return e.ErrorCode();
  }
}

int RunLogins(const TOptions& options) {
  const std::string password = Password(options);
  const std::string marker = std::to_string(std::random_device()()) + "913";
  const std::string wrong = "wrong" + marker;
  int32_t attempts = 0, connections = 0, closedAfterThree = 0, unexpected = 0;
  while (attempts < options.Attempts) {
    TTcpRequestChannel channel(options.Settings);
    try {
      channel.Connect();
    } catch (const ENORVIKEngineError&) {
      ++unexpected;
      break;
    }
    ++connections;
    for (int i = 0; i < 3 && attempts < options.Attempts; ++i, ++attempts) {
      unexpected += LoginCode(channel, options.User, wrong) == NORVIK_REMOTEINVLOGIN ? 0 : 1;
    }
    if (attempts % 3 == 0) {
      closedAfterThree += LoginCode(channel, options.User, password) == NORVIK_REMOTECOMMLOST;
    }
  }
  const int64_t start = OSNowMilliseconds();
  bool taken = false;
  while (!taken && OSNowMilliseconds() - start < 90000) {
    TTcpRequestChannel channel(options.Settings);
    try {
      channel.Connect();
      taken = channel.Login(options.User, password) == 0;
      if (taken) channel.Logout();
    } catch (const ENORVIKEngineError&) {
    }
    if (!taken) OSSleep(500);
  }
  std::cout << "logins attempts=" << attempts << " connections=" << connections
            << " closed_after_3=" << closedAfterThree << " unexpected=" << unexpected
            << " right_password_taken_after_ms=" << (taken ? OSNowMilliseconds() - start : -1)
            << " marker=" << marker << "\n";
  return unexpected == 0 && taken && closedAfterThree == attempts / 3 ? 0 : 1;
}

void Ready() {
  std::cout << "ready" << std::endl;
}

// --- restart ----------------------------------------------------------------------------------

// Connections that ask the server's name in turn for the run's time; a connection that the
// server's restart cut reports the loss (11276 when it declines the reconnect, as half of them
// do, 11280 when the server no longer knows its session) and logs in again, trying until the
// server is back.
int RunRestart(const TOptions& options) {
  const std::string password = Password(options);
  std::vector<std::unique_ptr<TTcpRequestChannel>> channels;
  const auto decline = [](TTcpRequestChannel& channel, int32_t i) {
    if (i % 2 != 0) return;
    TRemoteChannelHandlers handlers;
    handlers.Reconnect = [](bool& continueReconnect, bool&) { continueReconnect = false; };
    channel.SetHandlers(handlers);
  };
  for (int32_t i = 0; i < options.Connections; ++i) {
    channels.push_back(ConnectAndLogIn(options.Settings, options.User, password));
    decline(*channels.back(), i);
  }
  Ready();
  const int64_t deadline = OSNowMilliseconds() + int64_t{options.Seconds} * 1000;
  int64_t requests = 0, relogins = 0, lost11276 = 0, lost11280 = 0, errors = 0;
  std::string firstError;
  while (OSNowMilliseconds() < deadline) {
    for (int32_t i = 0; i < options.Connections; ++i) {
      try {
        TRemoteRequest request(*channels[i], REQUEST_GETSERVERNAME);
        request.Exchange();
        ++requests;
        continue;
      } catch (const ENORVIKEngineError& e) {
        if (e.ErrorCode() == NORVIK_REMOTECOMMLOST) {
          ++lost11276;
        } else if (e.ErrorCode() == NORVIK_REMOTECONNECT) {
          ++lost11280;
        } else {
          if (errors++ == 0) firstError = e.what();
          continue;
        }
      }
      // Logs in again once the server is back (bounded by the run's time).
      while (OSNowMilliseconds() < deadline) {
        try {
          channels[i] = ConnectAndLogIn(options.Settings, options.User, password);
          decline(*channels[i], i);
          ++relogins;
          break;
        } catch (const ENORVIKEngineError& e) {
          if (e.ErrorCode() != NORVIK_REMOTECONNECT) {
            if (errors++ == 0) firstError = e.what();
            break;
          }
          OSSleep(100);
        }
      }
    }
    OSSleep(50);
  }
  for (auto& channel : channels) {
    try {
      channel->Logout();
    } catch (const std::exception&) {
      ++errors;
    }
  }
  std::cout << "restart connections=" << options.Connections << " requests=" << requests
            << " lost_11276=" << lost11276 << " lost_11280=" << lost11280
            << " relogins=" << relogins << " errors=" << errors << "\n";
  if (!firstError.empty()) std::cerr << "restart: " << firstError << "\n";
  return errors == 0 ? 0 : 1;
}

// --- proxy ------------------------------------------------------------------------------------

// Cursors on Big read through a proxy of this process that drops every connection each
// --drop-ms: each cursor's channel connects again once and goes on at the record after the one
// it read. Then, with the administration port (--admin-port) asked to forget dead sessions
// after a second or two, a dropped client that waits past that gets 11280 at its reconnect.
int RunProxy(const TOptions& options) {
  testing::TTcpProxy proxy(options.Settings.Port);
  TOptions through = options;
  through.Settings.Port = proxy.GetPort();
  const std::string password = Password(options);
  struct TReader {
    std::unique_ptr<TSoakSession> Session;
    std::unique_ptr<TDataCursor> Cursor;
    int32_t Last = -1;
  };
  std::vector<TReader> readers;
  for (int32_t i = 0; i < std::max(options.Connections, 1); ++i) {
    TReader reader;
    reader.Session = std::make_unique<TSoakSession>(through, password);
    reader.Cursor = reader.Session->Open("Big");
    reader.Cursor->SetIndexName("ByKey");
    reader.Cursor->SetRecordsToRead(i % 2 == 0 ? 1 : 16);
    reader.Cursor->SetToBegin();
    readers.push_back(std::move(reader));
  }
  const int64_t deadline = OSNowMilliseconds() + int64_t{options.Seconds} * 1000;
  int64_t nextDrop = OSNowMilliseconds() + options.DropMilliseconds;
  int64_t reads = 0, misplaced = 0, errors = 0;
  std::string firstError;
  while (OSNowMilliseconds() < deadline) {
    for (TReader& reader : readers) {
      try {
        std::vector<uint8_t> record(reader.Cursor->RecordSize());
        const TErrorCode read = reader.Cursor->GetNextRecord(record.data());
        if (read != NORVIK_NONE) {  // past the last record: from the start again
          reader.Cursor->SetToBegin();
          reader.Last = -1;
          continue;
        }
        const int32_t seq = FieldValue(*reader.Cursor, record.data(), kSeqField);
        misplaced += seq == reader.Last + 1 ? 0 : 1;
        reader.Last = seq;
        ++reads;
      } catch (const ENORVIKEngineError& e) {
        if (errors++ == 0) firstError = e.what();
      }
    }
    if (OSNowMilliseconds() >= nextDrop) {
      proxy.DropConnections();
      nextDrop = OSNowMilliseconds() + options.DropMilliseconds;
    }
  }
  const int64_t dropped = proxy.GetDropped();
  const int64_t reconnects = proxy.GetAccepted() - static_cast<int64_t>(readers.size());
  // A session that expired while its client was away.
  TErrorCode afterExpiry = -1;
  if (options.AdminPort > 0) {
    TSoakSession admin(
        [&] {
          TOptions a = options;
          a.Settings.Port = options.AdminPort;
          return a;
        }(),
        password, 0, false);
    TRemoteAdministration administration(admin.Session());
    TRemoteServerConfig kept;
    administration.GetRemoteConfig(kept);
    TRemoteServerConfig brief = kept;
    brief.DeadSessionInterval = 1;
    brief.DeadSessionExpires = 1;
    administration.ModifyRemoteConfig(brief);
    TReader& away = readers.front();
    proxy.DropConnections();
    OSSleep(4000);
    try {
      std::vector<uint8_t> record(away.Cursor->RecordSize());
      away.Cursor->GetNextRecord(record.data());
      afterExpiry = 0;
    } catch (const ENORVIKEngineError& e) {
      afterExpiry = e.ErrorCode();
    }
    administration.ModifyRemoteConfig(kept);
    away.Cursor.reset();
    away.Session.reset();
  }
  readers.clear();
  std::cout << "proxy connections=" << options.Connections << " reads=" << reads
            << " dropped=" << dropped << " reconnects=" << reconnects << " misplaced=" << misplaced
            << " errors=" << errors << " after_expiry=" << afterExpiry << "\n";
  if (!firstError.empty()) std::cerr << "proxy: " << firstError << "\n";
  const bool expiryRight = options.AdminPort <= 0 || afterExpiry == NORVIK_REMOTECONNECT;
  return misplaced == 0 && errors == 0 && dropped > 0 && expiryRight ? 0 : 1;
}

// --- configure ------------------------------------------------------------------------------

// On the administration port (--port): adds and removes a procedure again and again, each a
// save of the server's configuration, until it is killed or the server goes.
int RunConfigure(const TOptions& options) {
  InitializeEngine();
  TDataSession* session = DataEngine().StartDataSession();
  session->SetRemoteSettings(options.Settings);
  session->SetIsRemote(true);
  session->SetRequestChannel(ConnectAndLogIn(options.Settings, options.User, Password(options)));
  session->SetRemotePeers(NewRemotePeers());
  TRemoteAdministration admin(*session);
  Ready();
  const int64_t deadline = OSNowMilliseconds() + int64_t{options.Seconds} * 1000;
  int64_t saves = 0;
  try {
    for (int32_t i = 0; OSNowMilliseconds() < deadline; ++i) {
      const std::string name = "Soak" + std::to_string(options.Client) + "_" + std::to_string(i);
      admin.AddRemoteProcedure(name, "a save");
      admin.DeleteRemoteProcedure(name);
      saves += 2;
    }
  } catch (const ENORVIKEngineError&) {
    // The server went (the script kills it during a save).
  }
  std::cout << "configure saves=" << saves << "\n";
  return 0;
}

// --- victim -----------------------------------------------------------------------------------

[[noreturn]] void WaitToBeKilled() {
  for (;;) OSSleep(1000);
}

int RunVictim(const TOptions& options) {
  TSoakSession session(options, Password(options));
  TDataDirectory& database = session.Database();
  if (options.What == "write") {
    std::unique_ptr<TDataCursor> cursor = session.Open("T0");
    // T0 may still be held by an earlier victim's transaction until its grace ends: the
    // victim waits for it as an application would.
    for (const int64_t until = OSNowMilliseconds() + 120000;;) {
      try {
        database.StartTransaction(false, {"T0"});
        break;
      } catch (const ENORVIKEngineError& e) {
        if (!IsLockConflict(e.ErrorCode()) || OSNowMilliseconds() > until) throw;
        OSSleep(100);
      }
    }
    std::vector<uint8_t> record = KeyRecord(*cursor, options.Client, 1, 1);
    cursor->AppendRecord(record.data(), true);
    Ready();
    WaitToBeKilled();
  }
  if (options.What == "callback") {
    TRemoteChannelHandlers handlers;
    handlers.AskForPassword = [] {
      Ready();
      WaitToBeKilled();
      return false;
    };
    session.Channel().SetHandlers(handlers);
    session.Open("Secret");
    return 1;  // the server never asked
  }
  if (options.What != "sql" && options.What != "backup") return 2;
  Ready();
  for (;;) {
    if (options.What == "sql") {
      TQueryStatement statement(&database);
      statement.PrepareStatement("UPDATE Big SET Value = Value + 1", 1, 1);
      TDataCursor* result = nullptr;
      std::string plan;
      statement.ExecuteStatement(result, nullptr, false, plan, false, false, false);
    } else if (!database.Backup("victim.bak", "", 6, {"T0", "Big"}, false, false)) {
      return 1;
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  TOptions options;
  if (!ParseOptions(std::vector<std::string>(argv + 1, argv + argc), options)) {
    std::cerr << kUsage;
    return 2;
  }
  try {
    if (options.Mode == "setup") return RunSetup(options);
    options = WithEncryption(options);
    if (options.Mode == "load") return RunLoad(options);
    if (options.Mode == "idle") return RunIdle(options);
    if (options.Mode == "bulk") return RunBulk(options);
    if (options.Mode == "slow") return RunSlow(options);
    if (options.Mode == "hostile") return RunHostile(options);
    if (options.Mode == "victim") return RunVictim(options);
    if (options.Mode == "logins") return RunLogins(options);
    if (options.Mode == "restart") return RunRestart(options);
    if (options.Mode == "configure") return RunConfigure(options);
    if (options.Mode == "proxy") return RunProxy(options);
  } catch (const std::exception& e) {
    std::cerr << "norvik_soak " << options.Mode << ": " << e.what() << '\n';
    return 1;
  }
  std::cerr << kUsage;
  return 2;
}

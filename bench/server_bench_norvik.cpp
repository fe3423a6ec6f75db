// The client/server benchmark's side of this engine: a remote session of this process on the
// server that scripts/server_bench.sh started, with the database "Bench".
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/server_bench_target.h"
#include "engine/cursor/data_cursor.h"
#include "engine/library/field_definition.h"
#include "engine/library/native_params.h"
#include "engine/library/native_types.h"
#include "engine/remote/remote_peers.h"
#include "engine/remote/tcp_request_channel.h"
#include "engine/sql/query_statement.h"
#include "engine/storage/data_directory.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/data_session.h"
#include "engine/storage/engine_instance.h"

namespace norvik::bench {

// The name follows from the id alone, so any target can rebuild a row's text: id 17 gives 17 *
// 7919 = 134623, modulo 100000 is 34623, hence "item 34623".
std::string ItemName(int32_t id) {
  return "item " + std::to_string(id * 7919 % 100000);
}

namespace {

// Rows a block read asks for.
constexpr int32_t BLOCK_ROWS = 1000;

// An empty variable counts as a missing one. The exception reaches the benchmark's catch, which
// skips that benchmark with this text.
std::string Setting(const char* name) {
  const char* value = std::getenv(name);
  if (!value || !*value) {
    throw std::runtime_error(std::string(name) + " is not set: run scripts/server_bench.sh");
  }
  return value;
}

std::string Int32Bytes(int32_t value) {
  std::string bytes(sizeof value, '\0');
  std::memcpy(bytes.data(), &value, sizeof value);
  return bytes;
}

// One remote session with one open database, over which all statements are prepared. Load, if
// called, comes before PrepareStatements, because the statements name the tables it creates; a TLS
// target relies on the plain one having loaded them.
class TNorvikServerTarget final : public TServerBenchTarget {
 public:
  explicit TNorvikServerTarget(bool encrypted) {
    FSettings.Address = "127.0.0.1";
    FSettings.Port = std::stoi(Setting("NORVIK_BENCH_SERVER_PORT"));
    FSettings.TimeOut = 60;
    FSettings.IsEncrypted = encrypted;
    if (encrypted) FSettings.EncryptPassword = Setting("NORVIK_BENCH_ENCRYPTION_PASSWORD");
    FUser = Setting("NORVIK_BENCH_USER");
    FPassword = Setting("NORVIK_BENCH_PASSWORD");
    // The engine is shared by the whole process, so only the first target initializes it; the TLS
    // twin and forked clients find it ready.
    if (!DataEngine().FInitialized) DataEngine().Initialize(std::string(DEFAULT_LOCK_FILE_NAME));
    FSession = DataEngine().StartDataSession();
    FSession->SetRemoteSettings(FSettings);
    FSession->SetIsRemote(true);
    // LoggedIn reads FSettings, FUser and FPassword, so all three must be filled in before this
    // call.
    FSession->SetRequestChannel(LoggedIn());
    FSession->SetRemotePeers(NewRemotePeers());
    FDatabase = FSession->OpenDataDirectory("Bench", "", false, false, false);
  }

  ~TNorvikServerTarget() override {
    // The statements were built over FDatabase, so they go before the directories are freed.
    FStatements.clear();
    try {
      FSession->FreeDataDirectories();
      // The cast holds because the constructor installs the channel that LoggedIn made.
      static_cast<TTcpRequestChannel&>(FSession->Channel()).Logout();
    } catch (...) {
      // The server may have gone first.
    }
    DataEngine().CloseDataSession(FSession);
  }

  std::string Name() const override { return "norvik"; }

  void Load() override {
    for (const char* table : {"items", "added"}) {
      // The result of the drop doesn't matter here: a table that is still there makes the CREATE
      // TABLE below fail, and that exception does leave Load.
      try {
        Run("DROP TABLE " + std::string(table));
      } catch (...) {
        // Not there yet.
      }
      Run("CREATE TABLE " + std::string(table) +
          " (id INTEGER PRIMARY KEY, grp INTEGER, amount INTEGER, name VARCHAR(30))");
    }
    FInsertItem = Prepare("INSERT INTO items VALUES (?, ?, ?, ?)");
    // One transaction spans the rows of both tables, which spares a commit for each row.
    Begin();
    for (int32_t id = 0; id < ITEM_COUNT; ++id) Execute(*FInsertItem, RowParams(id));
    TQueryStatement* insertAdded = Prepare("INSERT INTO added VALUES (?, ?, ?, ?)");
    for (int32_t id = 0; id < ITEM_COUNT; ++id) {
      // Delete removes keys counted up from DELETE_FIRST, so these rows are its supply.
      Execute(*insertAdded, RowParams(DELETE_FIRST + id));
    }
    Commit();
  }

  void PrepareStatements() override {
    FInsert = Prepare("INSERT INTO added VALUES (?, ?, ?, ?)");
    // Each run changes amount, which the digests sum, so reads to be compared between databases
    // must come before any update.
    FUpdate = Prepare("UPDATE items SET amount = amount + 1 WHERE id = ?");
    FSelect = Prepare("SELECT grp, amount, name FROM items WHERE id = ?");
    FRange = Prepare("SELECT id, amount, name FROM items WHERE id >= ? AND id < ?");
    FAll = Prepare("SELECT id, grp, amount, name FROM items");
    FDelete = Prepare("DELETE FROM added WHERE id = ?");
    FGrouped = Prepare("SELECT grp, COUNT(*), SUM(amount) FROM items GROUP BY grp");
  }

  // Opens a second connection beside the session's own, which stays logged in; the temporary
  // channel is destroyed at the end of the statement.
  void ConnectAndLogIn() override { LoggedIn()->Logout(); }

  void Begin() override { FDatabase->StartTransaction(false, {}); }
  void Commit() override { FDatabase->CommitTransaction(false, true, false); }

  // The id is the primary key of added, so the caller must pass one not yet used there.
  void Insert(int32_t id) override { Execute(*FInsert, RowParams(id)); }

  void Update(int32_t id) override { Execute(*FUpdate, KeyParams({id})); }

  void Delete(int32_t id) override { Execute(*FDelete, KeyParams({id})); }

  uint64_t SelectByKey(int32_t id) override { return Read(Execute(*FSelect, KeyParams({id}))); }

  // The statement is local so that preparing it is part of the timed work. Read finishes before
  // the statement is destroyed, while its cursor is still needed.
  uint64_t SelectByKeyText(int32_t id) override {
    TQueryStatement statement(FDatabase);
    statement.SetMaxNumOfRows(-1);
    statement.FResultBlockRows = BLOCK_ROWS;
    statement.PrepareStatement(
        "SELECT grp, amount, name FROM items WHERE id = " + std::to_string(id), 1, 1);
    return Read(Execute(statement, {}));
  }

  uint64_t SelectRange(int32_t first) override {
    // The upper bound is excluded: first = 5000 reads ids 5000 to 5000 + RANGE_ROWS - 1.
    return Read(Execute(*FRange, KeyParams({first, first + RANGE_ROWS})));
  }

  uint64_t SelectAll() override { return Read(Execute(*FAll, {})); }

  uint64_t SelectGrouped() override { return Read(Execute(*FGrouped, {})); }

 private:
  std::unique_ptr<TTcpRequestChannel> LoggedIn() {
    auto channel = std::make_unique<TTcpRequestChannel>(FSettings);
    channel->Connect();
    if (channel->Login(FUser, FPassword) != 0) throw std::runtime_error("the login failed");
    return channel;
  }

  void Run(const std::string& text) {
    TQueryStatement statement(FDatabase);
    statement.PrepareStatement(text, 1, 1);
    Execute(statement, {});
  }

  // FStatements owns the statement; the returned pointer stays valid when the vector grows, since
  // only the unique_ptr moves.
  TQueryStatement* Prepare(const std::string& text) {
    auto statement = std::make_unique<TQueryStatement>(FDatabase);
    statement->SetMaxNumOfRows(-1);
    // A SELECT's first block comes with its execution (Read asks for blocks of this size).
    statement->FResultBlockRows = BLOCK_ROWS;
    statement->PrepareStatement(text, 1, 1);
    FStatements.push_back(std::move(statement));
    return FStatements.back().get();
  }

  // Parameters are named p1, p2 and so on, in the order of the values, which must be that of the
  // question marks.
  static TNativeParamBuffer KeyParams(std::initializer_list<int32_t> values) {
    TNativeParamBuffer params;
    int number = 0;
    for (const int32_t value : values) {
      params.AddParam("p" + std::to_string(++number), TYPE_INT32, 0, Int32Bytes(value), false);
    }
    return params;
  }

  // Id 1234 gives grp 34, amount 1234 and "item 72046"; the modulo makes the 100 groups of the
  // grouped SELECT.
  static TNativeParamBuffer RowParams(int32_t id) {
    TNativeParamBuffer params = KeyParams({id, id % 100, id});
    const std::string name = ItemName(id);
    // The extra byte passes the terminating zero along with the text.
    params.AddParam("p4", TYPE_ZSTRING, 0, std::string_view(name.c_str(), name.size() + 1), false);
    return params;
  }

  static TDataCursor* Execute(TQueryStatement& statement, const TNativeParamBuffer& params) {
    TDataCursor* result = nullptr;
    std::string plan;
    statement.ExecuteStatement(result, &params, false, plan, false, false, false);
    return result;
  }

  // The result's rows read to the end, BLOCK_ROWS a request.
  uint64_t Read(TDataCursor* result) {
    // The buffers are members so that their memory is reused from one read to the next.
    const size_t recordSize = static_cast<size_t>(result->RecordSize());
    FRecords.resize(BLOCK_ROWS * recordSize);
    FBookmarks.resize(BLOCK_ROWS * static_cast<size_t>(result->GetBookmarkSize()));
    uint64_t digest = 0;
    bool first = true;
    for (;;) {
      // In, the rows wanted; out, the rows received, so it is set again for each block.
      int32_t rows = BLOCK_ROWS;
      const TErrorCode status =
          first ? result->ReadFirstRecordBlock(rows, FRecords.data(), FBookmarks.data())
                : result->ReadNextRecordBlock(rows, FRecords.data(), FBookmarks.data());
      first = false;
      for (int32_t row = 0; row < rows; ++row) {
        digest += Digest(*result, FRecords.data() + static_cast<size_t>(row) * recordSize);
      }
      // A block's rows are counted before its status is checked. A 100-row result ends after one
      // call, as 100 is below BLOCK_ROWS; a full block with status 0 asks for another.
      if (status != 0 || rows < BLOCK_ROWS) return digest;
    }
  }

  // For the loaded row 17, SelectByKey adds grp 17, amount 17 and 'i' (105), giving 139. Addition
  // makes the digest independent of row order.
  static uint64_t Digest(TDataCursor& result, const uint8_t* record) {
    uint64_t digest = 0;
    for (uint16_t position = 1; position <= result.FieldCount(); ++position) {
      const TFieldDefinition& field = *result.GetFieldDefinition(position);
      if (field.Hidden) continue;
      uint8_t value[520] = {};
      bool blank = true;
      result.GetField(position, record, value, blank);
      // A blank field adds nothing, and neither does a field of a type other than the two below.
      if (blank) continue;
      if (field.DataType == TYPE_INT32) digest += static_cast<uint64_t>(LoadNative<int32_t>(value));
      if (field.DataType == TYPE_ZSTRING) digest += value[0];
    }
    return digest;
  }

  TRemoteSessionSettings FSettings;
  std::string FUser;
  std::string FPassword;
  // Started and closed through DataEngine(), so not deleted here.
  TDataSession* FSession = nullptr;
  TDataDirectory* FDatabase = nullptr;
  std::vector<std::unique_ptr<TQueryStatement>> FStatements;
  // This and the pointers below borrow from FStatements and are null until Load or
  // PrepareStatements sets them.
  TQueryStatement* FInsertItem = nullptr;
  TQueryStatement* FInsert = nullptr;
  TQueryStatement* FUpdate = nullptr;
  TQueryStatement* FSelect = nullptr;
  TQueryStatement* FRange = nullptr;
  TQueryStatement* FAll = nullptr;
  TQueryStatement* FDelete = nullptr;
  TQueryStatement* FGrouped = nullptr;
  std::vector<uint8_t> FRecords;
  std::vector<uint8_t> FBookmarks;
};

}  // namespace

std::unique_ptr<TServerBenchTarget> MakeNorvikServerTarget(bool encrypted) {
  return std::make_unique<TNorvikServerTarget>(encrypted);
}

}  // namespace norvik::bench

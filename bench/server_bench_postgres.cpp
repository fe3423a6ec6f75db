// The client/server benchmark's side of PostgreSQL: libpq on the server that
// scripts/server_bench.sh started, its statements prepared on the server, values as text.
#include <libpq-fe.h>

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "bench/server_bench_target.h"

namespace norvik::bench {

namespace {

// A result, cleared when it goes.
class TResult {
 public:
  explicit TResult(PGresult* result) : FResult(result) {}
  ~TResult() { PQclear(FResult); }
  // Execute returns its result by value and copying is deleted, so a move is needed. The source is
  // left null and PQclear ignores null, so each PGresult is cleared once.
  TResult(TResult&& other) noexcept : FResult(std::exchange(other.FResult, nullptr)) {}
  TResult(const TResult&) = delete;
  TResult& operator=(const TResult&) = delete;
  PGresult* operator->() const { return FResult; }
  PGresult* Get() const { return FResult; }

 private:
  PGresult* FResult;
};

class TPostgresTarget final : public TServerBenchTarget {
 public:
  // The settings must be in libpq's keyword=value form, because the sslmode setting is appended as
  // one more pair; its leading space separates it from the last one.
  explicit TPostgresTarget(bool encrypted) {
    const char* settings = std::getenv("NORVIK_BENCH_POSTGRES");
    if (!settings || !*settings) {
      throw std::runtime_error("NORVIK_BENCH_POSTGRES is not set: run scripts/server_bench.sh");
    }
    FConnectionString =
        std::string(settings) + (encrypted ? " sslmode=require" : " sslmode=disable");
    // The connection string must be complete by now, since Connected reads it. If this throws, the
    // destructor does not run, but Connected has already freed the failed connection.
    FConnection = Connected();
  }

  ~TPostgresTarget() override { PQfinish(FConnection); }

  std::string Name() const override { return "postgres"; }

  // Fills both tables in one transaction through prepared statements. Those stay on the connection
  // under their names, and a name can be prepared only once per session, hence insert_item and
  // insert_added here beside the insert of PrepareStatements.
  void Load() override {
    Run("DROP TABLE IF EXISTS items, added");
    for (const char* table : {"items", "added"}) {
      Run("CREATE TABLE " + std::string(table) +
          " (id INTEGER PRIMARY KEY, grp INTEGER, amount INTEGER, name VARCHAR(30))");
    }
    Prepare("insert_item", "INSERT INTO items VALUES ($1, $2, $3, $4)");
    Begin();
    for (int32_t id = 0; id < ITEM_COUNT; ++id) InsertInto("insert_item", id);
    Prepare("insert_added", "INSERT INTO added VALUES ($1, $2, $3, $4)");
    // Keys run from 1000000 to 1009999, clear of the low ids that Insert adds to the same table,
    // so neither side meets a duplicate key.
    for (int32_t id = 0; id < ITEM_COUNT; ++id) InsertInto("insert_added", DELETE_FIRST + id);
    Commit();
    // Gives the planner statistics of the freshly loaded rows before any statement is measured.
    Run("ANALYZE items");
    Run("ANALYZE added");
  }

  // Needs the tables of Load, since the server resolves table and column names while preparing. It
  // also infers the type of each parameter from the column it is compared with or stored in.
  void PrepareStatements() override {
    Prepare("insert", "INSERT INTO added VALUES ($1, $2, $3, $4)");
    Prepare("update", "UPDATE items SET amount = amount + 1 WHERE id = $1");
    Prepare("select", "SELECT grp, amount, name FROM items WHERE id = $1");
    Prepare("range", "SELECT id, amount, name FROM items WHERE id >= $1 AND id < $2");
    Prepare("all", "SELECT id, grp, amount, name FROM items");
    Prepare("delete", "DELETE FROM added WHERE id = $1");
    Prepare("grouped", "SELECT grp, COUNT(*), SUM(amount) FROM items GROUP BY grp");
  }

  // Opens a second connection with the same settings and closes it at once; FConnection and its
  // prepared statements are untouched.
  void ConnectAndLogIn() override { PQfinish(Connected()); }

  void Begin() override { Run("BEGIN"); }
  void Commit() override { Run("COMMIT"); }

  void Insert(int32_t id) override { InsertInto("insert", id); }

  void Update(int32_t id) override { Execute("update", {std::to_string(id)}, PGRES_COMMAND_OK); }

  uint64_t SelectByKey(int32_t id) override {
    // The temporary result lives to the end of this expression, so Digest has read it before it is
    // cleared.
    return Digest(Execute("select", {std::to_string(id)}, PGRES_TUPLES_OK));
  }

  uint64_t SelectByKeyText(int32_t id) override {
    TResult result(
        PQexec(FConnection,
               ("SELECT grp, amount, name FROM items WHERE id = " + std::to_string(id)).c_str()));
    Check(result, PGRES_TUPLES_OK);
    return Digest(result);
  }

  // The upper bound is excluded: first = 200 asks for ids 200 to 299, which are RANGE_ROWS rows.
  // Near the end of the table fewer come back.
  uint64_t SelectRange(int32_t first) override {
    return Digest(Execute("range", {std::to_string(first), std::to_string(first + RANGE_ROWS)},
                          PGRES_TUPLES_OK));
  }

  uint64_t SelectAll() override { return Digest(Execute("all", {}, PGRES_TUPLES_OK)); }

  uint64_t SelectGrouped() override { return Digest(Execute("grouped", {}, PGRES_TUPLES_OK)); }

  void Delete(int32_t id) override { Execute("delete", {std::to_string(id)}, PGRES_COMMAND_OK); }

 private:
  // The caller owns the returned connection and must call PQfinish on it. On failure the message
  // is copied first, because PQfinish frees the memory it lies in.
  PGconn* Connected() const {
    PGconn* connection = PQconnectdb(FConnectionString.c_str());
    if (PQstatus(connection) != CONNECTION_OK) {
      const std::string message = PQerrorMessage(connection);
      PQfinish(connection);
      throw std::runtime_error("PostgreSQL: " + message);
    }
    return connection;
  }

  // A SELECT yields PGRES_TUPLES_OK even with no rows, other commands PGRES_COMMAND_OK. A null
  // result counts as a fatal error in libpq, so it throws here as well.
  void Check(const TResult& result, ExecStatusType expected) const {
    if (PQresultStatus(result.Get()) != expected) {
      throw std::runtime_error(std::string("PostgreSQL: ") + PQerrorMessage(FConnection));
    }
  }

  void Run(const std::string& text) {
    TResult result(PQexec(FConnection, text.c_str()));
    Check(result, PGRES_COMMAND_OK);
  }

  void Prepare(const char* name, const char* text) {
    TResult result(PQprepare(FConnection, name, text, 0, nullptr));
    Check(result, PGRES_COMMAND_OK);
  }

  TResult Execute(const char* name, const std::vector<std::string>& values,
                  ExecStatusType expected) {
    // The pointers borrow the strings' buffers, so values must not change until PQexecPrepared
    // returns. Null lengths and formats mean that every parameter is zero-terminated text, and the
    // final 0 asks for text results.
    std::vector<const char*> pointers;
    for (const std::string& value : values) pointers.push_back(value.c_str());
    TResult result(PQexecPrepared(FConnection, name, static_cast<int>(pointers.size()),
                                  pointers.data(), nullptr, nullptr, 0));
    Check(result, expected);
    return result;
  }

  // Id 1234 gets grp 34 and amount 1234. Both tables have the same four columns, so one row layout
  // serves either statement.
  void InsertInto(const char* statement, int32_t id) {
    Execute(statement,
            {std::to_string(id), std::to_string(id % 100), std::to_string(id), ItemName(id)},
            PGRES_COMMAND_OK);
  }

  // The rows' integer columns by value and text columns by their first byte, as this engine's
  // side sums them.
  static uint64_t Digest(const TResult& result) {
    // A wrapping sum does not depend on the order of the rows, which matters because the SELECTs
    // have no ORDER BY. The items row with id 205 adds 5 + 205 + the first byte of its name when
    // grp, amount and name are read.
    uint64_t digest = 0;
    const int rows = PQntuples(result.Get());
    const int columns = PQnfields(result.Get());
    for (int row = 0; row < rows; ++row) {
      for (int column = 0; column < columns; ++column) {
        if (PQgetisnull(result.Get(), row, column)) continue;
        const char* value = PQgetvalue(result.Get(), row, column);
        if (PQftype(result.Get(), column) == 23) {  // int4
          digest += static_cast<uint64_t>(std::strtol(value, nullptr, 10));
        } else {
          // An empty text adds 0, as its first byte is the terminating zero.
          digest += static_cast<unsigned char>(value[0]);
        }
      }
    }
    return digest;
  }

  std::string FConnectionString;
  // The one connection that all statements run on; prepared statements belong to it and would be
  // lost with a new one.
  PGconn* FConnection = nullptr;
};

}  // namespace

std::unique_ptr<TServerBenchTarget> MakePostgresTarget(bool encrypted) {
  return std::make_unique<TPostgresTarget>(encrypted);
}

}  // namespace norvik::bench

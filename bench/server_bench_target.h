// The client/server benchmark's two sides: this engine's server and PostgreSQL, each reached
// over loopback TCP by a client of this process, with the same tables and statements.
//
// Tables: items (id INTEGER PRIMARY KEY, grp INTEGER, amount INTEGER, name VARCHAR(30)) of
// ITEM_COUNT rows (id 0 .. ITEM_COUNT - 1, grp = id modulo 100, amount = id, name a text of
// the id), and added, of the same columns, which the inserts fill from id 0 on and which holds
// ITEM_COUNT rows from DELETE_FIRST on for the deletes.
// Reads sum their rows into a digest: integer columns by value, text columns by their first
// byte, so that both sides must read the same data.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace norvik::bench {

inline constexpr int32_t ITEM_COUNT = 10000;
inline constexpr int32_t RANGE_ROWS = 100;
inline constexpr int32_t DELETE_FIRST = 1000000;

// The name column's text of Id.
std::string ItemName(int32_t id);

class TServerBenchTarget {
 public:
  virtual ~TServerBenchTarget() = default;
  virtual std::string Name() const = 0;

  // Drops and makes both tables and loads items (one transaction).
  virtual void Load() = 0;
  // Prepares the statements below on the target's connection.
  virtual void PrepareStatements() = 0;
  // A new connection logged in and closed again.
  virtual void ConnectAndLogIn() = 0;
  virtual void Begin() = 0;
  virtual void Commit() = 0;
  // Prepared: one row into added.
  virtual void Insert(int32_t id) = 0;
  // Prepared: amount of the item Id raised by one.
  virtual void Update(int32_t id) = 0;
  // Prepared: the row Id of added gone.
  virtual void Delete(int32_t id) = 0;
  // Prepared: grp, amount and name of the item Id.
  virtual uint64_t SelectByKey(int32_t id) = 0;
  // The same SELECT with Id written into its text, prepared anew for each call.
  virtual uint64_t SelectByKeyText(int32_t id) = 0;
  // Prepared: the RANGE_ROWS items from First on.
  virtual uint64_t SelectRange(int32_t first) = 0;
  // Every item, read to the end.
  virtual uint64_t SelectAll() = 0;
  // Prepared: grp, COUNT(*) and SUM(amount) of items grouped by grp (100 rows).
  virtual uint64_t SelectGrouped() = 0;
};

// From the environment that scripts/server_bench.sh sets up: NORVIK_BENCH_SERVER_PORT,
// NORVIK_BENCH_USER, NORVIK_BENCH_PASSWORD (and NORVIK_BENCH_ENCRYPTION_PASSWORD for TLS);
// NORVIK_BENCH_POSTGRES (a libpq connection string). Raise when a setting is missing.
std::unique_ptr<TServerBenchTarget> MakeNorvikServerTarget(bool encrypted);
std::unique_ptr<TServerBenchTarget> MakePostgresTarget(bool encrypted);

}  // namespace norvik::bench

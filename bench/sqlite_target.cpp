#include "bench/sqlite_target.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <stdexcept>

namespace norvik::bench {

TSQLiteTarget::TStatement::~TStatement() {
  Finalize();
}

// Finalises first, so the same object can be prepared again after a reopen. The persistent flag
// tells SQLite that the statement will be kept and reused for long.
void TSQLiteTarget::TStatement::Prepare(sqlite3* db, const char* sql) {
  Finalize();
  if (sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &FStatement, nullptr) !=
      SQLITE_OK) {
    throw std::runtime_error(std::string("SQLite cannot prepare ") + sql + ": " +
                             sqlite3_errmsg(db));
  }
}

// Resetting to null makes a second call harmless, as when Close is followed by the destructor.
void TSQLiteTarget::TStatement::Finalize() {
  sqlite3_finalize(FStatement);
  FStatement = nullptr;
}

TSQLiteTarget::TSQLiteTarget(bool full)
    : FDirectory(MakeBenchDirectory("sqlite-")), FFileName(FDirectory + "/items.db"), FFull(full) {}

// FFull stays false, so a shared database runs with synchronous=OFF, and FShared keeps the
// destructor from removing the directory.
TSQLiteTarget::TSQLiteTarget(const std::string& sharedDirectory)
    : FDirectory(sharedDirectory), FFileName(FDirectory + "/items.db"), FShared(true) {}

TSQLiteTarget::~TSQLiteTarget() {
  Close();
  if (!FShared) std::filesystem::remove_all(FDirectory);
}

void TSQLiteTarget::Fail(const char* what) const {
  throw std::runtime_error(std::string("SQLite ") + what + ": " + sqlite3_errmsg(FDatabase));
}

void TSQLiteTarget::Execute(const char* sql) {
  if (sqlite3_exec(FDatabase, sql, nullptr, nullptr, nullptr) != SQLITE_OK) Fail(sql);
}

// The steps depend on each other: the timeout is set before the first statement that could meet
// another process's lock, and the tables exist before the statements naming them are prepared. The
// synchronous setting is not stored in the file, so every open sets it again.
void TSQLiteTarget::Open(bool create) {
  if (sqlite3_open(FFileName.c_str(), &FDatabase) != SQLITE_OK) Fail("open");
  if (FShared) sqlite3_busy_timeout(FDatabase, SHARED_BUSY_TIMEOUT);
  // Safe against a killed process, as this engine's journaled flushes are; nothing forced to
  // the device, as they are not unless the session forces flushes (then FULL).
  Execute(FFull ? "PRAGMA synchronous=FULL" : "PRAGMA synchronous=OFF");
  if (create) {
    // The WAL mode stays with the file; readers then never wait for writers.
    Execute(FShared ? "PRAGMA journal_mode=WAL" : "PRAGMA journal_mode=DELETE");
    Execute(
        "CREATE TABLE items(id INTEGER PRIMARY KEY AUTOINCREMENT, count INTEGER, name TEXT, "
        "note TEXT)");
    Execute("CREATE INDEX by_count ON items(count)");
    Execute("CREATE INDEX by_name ON items(name)");
  }
  FBegin.Prepare(FDatabase, "BEGIN");
  FCommit.Prepare(FDatabase, "COMMIT");
  FInsert.Prepare(FDatabase, "INSERT INTO items(count, name, note) VALUES(?, ?, ?)");
  FById.Prepare(FDatabase, "SELECT id, count, name, note FROM items WHERE id = ?");
  FByName.Prepare(FDatabase, "SELECT id, count, name, note FROM items WHERE name = ?");
  // BETWEEN includes both ends. The index by_count can deliver the rows already in the order asked
  // for.
  FRange.Prepare(FDatabase,
                 "SELECT id, count, name, note FROM items WHERE count BETWEEN ? AND ? "
                 "ORDER BY count");
  FAll.Prepare(FDatabase, "SELECT id, count, name, note FROM items ORDER BY id");
  FUpdate.Prepare(FDatabase, "UPDATE items SET count = ? WHERE id = ?");
  FDelete.Prepare(FDatabase, "DELETE FROM items WHERE id = ?");
}

// sqlite3_close refuses a connection that still has unfinalised statements, so they go first. On a
// target that is not open everything is null and nothing happens.
void TSQLiteTarget::Close() {
  for (TStatement* statement :
       {&FBegin, &FCommit, &FInsert, &FById, &FByName, &FRange, &FAll, &FUpdate, &FDelete}) {
    statement->Finalize();
  }
  sqlite3_close(FDatabase);
  FDatabase = nullptr;
}

// Deleting the file also drops the AUTOINCREMENT counter, so ids start from 1 again.
void TSQLiteTarget::CreateTable() {
  Close();
  std::filesystem::remove(FFileName);
  Open(true);
}

void TSQLiteTarget::OpenTable() {
  Close();
  Open(false);
}

void TSQLiteTarget::Run(TStatement& statement) {
  const int result = sqlite3_step(*statement);
  // Reset before the result is checked, so the statement can be used again even when Fail throws;
  // the step's own result was kept for the check.
  sqlite3_reset(*statement);
  if (result != SQLITE_DONE) Fail("step");
}

// After a row the statement stays active for the next call. A caller that stops before the end
// must reset it itself, as ReadOneRow does.
bool TSQLiteTarget::ReadRow(TStatement& statement, TBenchRecord& record) {
  const int result = sqlite3_step(*statement);
  if (result != SQLITE_ROW) {
    sqlite3_reset(*statement);
    if (result != SQLITE_DONE) Fail("step");
    return false;
  }
  // Cuts the value to size - 1 bytes to leave room for the terminating zero.
  const auto text = [&](int column, char* target, size_t size) {
    const auto* value = sqlite3_column_text(*statement, column);
    const size_t length =
        std::min(static_cast<size_t>(sqlite3_column_bytes(*statement, column)), size - 1);
    std::memcpy(target, value, length);
    target[length] = 0;
  };
  record.Id = sqlite3_column_int(*statement, 0);
  record.Count = sqlite3_column_int(*statement, 1);
  text(2, record.Name, sizeof record.Name);
  text(3, record.Note, sizeof record.Note);
  return true;
}

bool TSQLiteTarget::ReadOneRow(TStatement& statement, TBenchRecord& record) {
  const bool found = ReadRow(statement, record);
  // ReadRow resets only at the end or on an error. A statement left on its row would hold its read
  // lock and refuse the next binding.
  if (found) sqlite3_reset(*statement);
  return found;
}

void TSQLiteTarget::BeginTransaction() {
  Run(FBegin);
}

void TSQLiteTarget::CommitTransaction() {
  Run(FCommit);
}

// The Id of the record is not stored; SQLite assigns the next one. Outside BeginTransaction and
// CommitTransaction each insert commits by itself.
void TSQLiteTarget::Insert(const TBenchRecord& record) {
  sqlite3_bind_int(*FInsert, 1, record.Count);
  sqlite3_bind_text(*FInsert, 2, record.Name, -1, SQLITE_STATIC);
  sqlite3_bind_text(*FInsert, 3, record.Note, -1, SQLITE_STATIC);
  Run(FInsert);
}

bool TSQLiteTarget::FindById(int32_t id, TBenchRecord& record) {
  sqlite3_bind_int(*FById, 1, id);
  return ReadOneRow(FById, record);
}

bool TSQLiteTarget::FindByName(const std::string& name, TBenchRecord& record) {
  // The text is borrowed and its length passed, so name must stay unchanged until the row is read.
  // The next call binds again before it steps.
  sqlite3_bind_text(*FByName, 1, name.data(), static_cast<int>(name.size()), SQLITE_STATIC);
  return ReadOneRow(FByName, record);
}

uint64_t TSQLiteTarget::ScanCountRange(int32_t low, int32_t high, int32_t& records) {
  sqlite3_bind_int(*FRange, 1, low);
  sqlite3_bind_int(*FRange, 2, high);
  return DigestRecords([&](TBenchRecord& record) { return ReadRow(FRange, record); }, records);
}

uint64_t TSQLiteTarget::ScanAll(int32_t& records) {
  return DigestRecords([&](TBenchRecord& record) { return ReadRow(FAll, record); }, records);
}

bool TSQLiteTarget::UpdateCount(int32_t id, int32_t count) {
  sqlite3_bind_int(*FUpdate, 1, count);
  sqlite3_bind_int(*FUpdate, 2, id);
  Run(FUpdate);
  // The count belongs to the latest write on the connection, so it is read straight after Run. Id
  // is the primary key, so it is 1 or, for an unknown id, 0. Writing the value already there still
  // counts as 1.
  return sqlite3_changes(FDatabase) == 1;
}

bool TSQLiteTarget::DeleteById(int32_t id) {
  sqlite3_bind_int(*FDelete, 1, id);
  Run(FDelete);
  return sqlite3_changes(FDatabase) == 1;
}

void TSQLiteTarget::Optimize() {
  // Rewrites the whole database file; SQLite refuses this inside an open transaction.
  Execute("VACUUM");
}

bool TSQLiteTarget::Verify() {
  sqlite3_stmt* check = nullptr;
  if (sqlite3_prepare_v2(FDatabase, "PRAGMA integrity_check", -1, &check, nullptr) != SQLITE_OK) {
    throw std::runtime_error(sqlite3_errmsg(FDatabase));
  }
  // A sound database gives the single row "ok", a damaged one rows describing the problems. The
  // text is copied into a string before the statement that owns it is finalised.
  bool sound = sqlite3_step(check) == SQLITE_ROW &&
               std::string(reinterpret_cast<const char*>(sqlite3_column_text(check, 0))) == "ok";
  sqlite3_finalize(check);
  return sound;
}

void TSQLiteTarget::RebuildIndexes() {
  // Rebuilds every index of the table, by_note too while it exists.
  Execute("REINDEX items");
}

void TSQLiteTarget::AddNoteIndex() {
  // Fails if by_note already exists, so each call needs a DropNoteIndex before the next. The
  // prepared statements survive the schema change, as SQLite prepares them again on their next
  // step.
  Execute("CREATE INDEX by_note ON items(note)");
}

void TSQLiteTarget::DropNoteIndex() {
  Execute("DROP INDEX by_note");
}

}  // namespace norvik::bench

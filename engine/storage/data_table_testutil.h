// Helpers of the table object tests: a session and a database directory as a table object
// sees them (data_table_owner.h), a table made of integer fields (and a BLOB field), and
// record, page and block writes done as a cursor would do them.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/storage/cache_cursor.h"
#include "engine/storage/data_password.h"
#include "engine/storage/data_table.h"
#include "engine/storage/data_table_owner.h"
#include "engine/storage/directory_locks.h"

namespace norvik::testing {

class TTestSession : public TDataTableSession {
 public:
  bool GetIsRemote() const override { return FIsRemote; }
  bool GetConnected() const override { return FIsRemote; }
  uint8_t GetLockRetries() const override { return FLockRetries; }
  uint16_t GetLockWait() const override { return FLockWait; }
  bool GetStrictChangeDetection() const override { return FStrictChangeDetection; }
  bool GetForceBufferFlush() const override { return FForceBufferFlush; }
  void AddPassword(const std::string& password) override;
  TDataPassword* CheckForDigest(const TMD5Digest& digest) const override;
  TDataPassword* GetDataPassword(const std::string& password) const override;
  // Calls the handler (false without one) and counts the calls.
  bool AskForPassword() override;

  bool FIsRemote = false;
  uint8_t FLockRetries = 15;
  uint16_t FLockWait = 100;
  bool FStrictChangeDetection = false;
  bool FForceBufferFlush = false;
  std::function<bool(TTestSession&)> FPasswordHandler;
  int FPasswordRequests = 0;

 private:
  std::vector<std::unique_ptr<TDataPassword>> FPasswords;
};

// A database directory of a session: its path, lock file and transaction kind.
class TTestDatabase : public TDataTableOwner, public TDataDirectoryLocksOwner {
 public:
  // Path ends in "/"; the lock file is opened (or made) here.
  TTestDatabase(std::string path, TTestSession& session, bool inMemory = false);
  ~TTestDatabase() override;

  TTestSession& GetDataSession() const override { return FSession; }
  std::string GetDirectoryPath() const override { return FPath; }
  bool GetInMemory() const override { return FInMemory; }
  std::string GetProperDataDirectoryName() const override { return "TestDb"; }
  bool GetKeepTablesOpen() const override { return FKeepTablesOpen; }
  bool GetRestrictedTransaction() const override { return FRestrictedTransaction; }
  TDataDirectoryLocks* GetLocks() const override { return FLocks.get(); }
  void GetTableNames(std::vector<std::string>& names) override { names.clear(); }

  // A table object named Name, exclusive or shared, opened with header checks or, without them,
  // as a repair run opens it.
  std::unique_ptr<TDataTable> Open(const std::string& name, bool exclusive = false,
                                   bool headerChecks = true);
  // Name opened exclusively without header checks, as an alter opens a table (not a repair).
  std::unique_ptr<TDataTable> OpenForAlter(const std::string& name);
  // Creates a table; it stays open exclusively (as the directory leaves a new table).
  std::unique_ptr<TDataTable> Create(const std::string& name, const TNewTable& definition);

  bool FKeepTablesOpen = false;
  bool FRestrictedTransaction = false;

 private:
  std::string FPath;
  TTestSession& FSession;
  bool FInMemory;
  std::unique_ptr<TDataDirectoryLocks> FLocks;
};

// Sets the engine's lock-file lock waits to a few quick retries and restores them.
class TShortEngineLockWaits {
 public:
  TShortEngineLockWaits();
  ~TShortEngineLockWaits();
  TShortEngineLockWaits(const TShortEngineLockWaits&) = delete;
  TShortEngineLockWaits& operator=(const TShortEngineLockWaits&) = delete;

 private:
  uint16_t FSaved[6];
};

// Fields "F1".."Fn" of 32-bit integers, and with a BLOB field "Memo" last; slot 0 the automatic
// primary index and an empty text index.
TNewTable IntegerTable(int fields, bool withBlob = false);
// A secondary index of one such integer field: key size 9 (the has-value byte, the value and
// the record number), otherwise the defaults.
TIndexDefinition IntegerIndex(const std::string& name, uint16_t field);

// A cursor that reads through the table's read lock, as a table cursor does, and logs.
class TTableCursor : public TCacheCursor {
 public:
  explicit TTableCursor(TDataTable& table) : FTable(table) {}
  bool InternalReadLockTable() override { return FTable.ReadLockTable(); }
  bool GetStrictChangeDetection() const override { return false; }
  int32_t GetNumReadAheadRecords(int32_t, int32_t) override { return 1; }
  int32_t GetNumReadAheadBlocks(int32_t, int32_t) override { return 1; }
  void DoLog(const std::string& logMessage) override { Log.push_back(logMessage); }

  std::vector<std::string> Log;

 private:
  TDataTable& FTable;
};

// Record N's first field (F1) and the record ID. Writing a record past the last one adds it
// (counted in the record count); nothing is flushed.
void WriteRecord(TDataTable& table, int32_t number, int32_t value);
int32_t ReadRecord(TDataTable& table, int32_t number, TCacheCursor* cursor = nullptr);
// A new index page of slot 0 at the end of the index file, changed so that it is written.
void AddPage(TDataTable& table);
// Block N of the BLOB file (a new one past the end) filled with a byte.
void WriteBlock(TDataTable& table, int32_t number, uint8_t fill);

}  // namespace norvik::testing

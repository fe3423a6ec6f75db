// TDataDirectory: one open database within one session: a directory of table files, or the
// in-memory database "Memory".
//
// The session shares one directory object per database (TDataSession::OpenDataDirectory) and
// counts its opens. The directory owns the database's lock file (TDataDirectoryLocks, local
// databases only) and the table objects (TDataTable) of the tables opened in it, one per
// table, kept sorted by name and shared by every cursor of the table; it keeps the cursors and
// SQL statements registered with it (directory_clients.h), freeing those still registered
// when it is freed. It runs the database-level services: creating, opening, closing, renaming
// and deleting tables (data_directory_tables.cpp), table names and temporary names, the test
// for a table's existence, transactions (data_directory_transactions.cpp), and backup and
// restore (data_directory_backup.cpp, backup_file.h), reporting their progress and log lines
// through its callbacks.
//
// Transactions: a full transaction holds the database transaction lock and puts every open
// table (and every table opened during it) in the transaction; a restricted one covers the
// named tables only, each under its own transaction lock, taken in table-ID order so that two
// processes never take the same two tables' locks in opposite orders.
//
// Names: a database is named in errors by its path without the trailing separator, or by its
// name for a remote database or in a server session. Table names compare ignoring case and
// surrounding blanks.
//
// Every operation with a remote form sends one request through the session's channel
// (TRemoteRequest); while it waits, the directory serves the server's progress (kind 4) and
// log (kind 5) callbacks.
//
// A directory is used by one thread at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/library/date_time.h"
#include "engine/library/safe_object.h"
#include "engine/storage/client_object.h"
#include "engine/storage/data_session.h"
#include "engine/storage/data_table.h"
#include "engine/storage/data_table_owner.h"
#include "engine/storage/directory_clients.h"
#include "engine/storage/directory_locks.h"
#include "engine/storage/remote_peers.h"
#include "engine/storage/request_channel.h"

namespace norvik {

inline constexpr size_t MAX_DATABASENAME_SIZE = 60;
// The longest table name that names are cut to when tables are looked up.
inline constexpr size_t MAX_TABLENAME_SIZE = 60;
// The name of the in-memory database.
inline constexpr std::string_view MEMORY_DATABASE_NAME = "Memory";

// Callback kinds of the server: a directory serves stepped progress and log lines while it
// waits for a reply; an SQL statement all five.
inline constexpr uint8_t CALLBACK_PROGRESS = 2;
inline constexpr uint8_t CALLBACK_ABORT_PROGRESS = 3;
inline constexpr uint8_t CALLBACK_STEPPED_PROGRESS = 4;
inline constexpr uint8_t CALLBACK_LOG = 5;
inline constexpr uint8_t CALLBACK_DATA_LOST = 6;

// Progress of backup and restore: the step (a file, or the server's text) and the percent
// done. The result is not used.
using TSteppedProgressCallback =
    std::function<bool(TClientObject* clientData, const std::string& step, uint16_t percentDone)>;
// One log line of backup and restore. The result is not used.
using TLogCallback = std::function<bool(TClientObject* clientData, const std::string& logMessage)>;

// How TDataDirectory::OpenDataTable opens a table: exclusively, with temporary file
// extensions, for an SQL result set or source table (which decide whether the user counts as a
// client), as a system open (no use counted), and with the header checks (off for a repair or
// an alter, which read what the checks would refuse). Repair marks the open of a repair run: only
// it clears a commit mark whose journal is gone (the repair's checks follow); any other open,
// an alter's among them, reports that table as damaged.
struct TOpenTableOptions {
  bool Exclusive = false;
  bool Temporary = false;
  bool ResultSet = false;
  bool SourceTable = false;
  bool SystemOpen = false;
  bool HeaderChecks = true;
  bool Repair = false;
};

class TDataDirectory final : public TSafeObject,
                             public TDataDirectoryLocksOwner,
                             public TDataTableOwner {
 public:
  // A local directory opens its lock file; a failure there fails the construction.
  TDataDirectory(TDataSession* owner, const std::string& newDirectory, const std::string& newName);
  // Rolls back an open transaction, resets, frees the registered statements and cursors and
  // the table objects (last first), then the lock file and the callback object.
  ~TDataDirectory() override;

  TDataSession& GetDataSession() const override { return *FDataSession; }
  const std::string& GetName() const { return FName; }
  // The path ending in a separator; empty for "Memory" without a path and for remote
  // databases.
  const std::string& GetDirectory() const { return FDirectory; }

  // --- Registered cursors and statements ------------------------------------------------

  void AddDataCursor(TDirectoryCursor* cursor);
  void RemoveDataCursor(TDirectoryCursor* cursor);
  void AddQueryStatement(TDirectoryStatement* statement);
  void RemoveQueryStatement(TDirectoryStatement* statement);
  size_t GetDataCursorCount() const { return FDataCursorList.size(); }
  size_t GetQueryStatementCount() const { return FQueryStatementList.size(); }

  // Resets every statement, then every cursor.
  void Reset();
  void ResetQueryStatements();
  void ResetDataCursors();
  // Free every registered object of the list, last first. Each leaves the list before it is
  // freed, so an object that frees another one of the directory (a statement its cursors)
  // unregisters that one, which the loop then no longer meets.
  void FreeQueryStatements();
  void FreeDataCursors();

  // Points the directory's callbacks, and those of its cursors and statements, at new client
  // data.
  void CheckCallbacks(TClientObject* newClientData);

  // --- Properties -----------------------------------------------------------------------

  std::string GetProperDataDirectoryName() const override;
  bool GetLockWaitsAbandoned() const override;
  bool GetInMemory() const override;
  bool GetIsRemote() const;
  bool GetIsEncrypted() const;
  bool GetConnected() const;
  bool GetReadOnly() const { return FReadOnly; }
  bool GetKeepTablesOpen() const override { return FKeepTablesOpen; }
  void SetKeepTablesOpen(bool value) { FKeepTablesOpen = value; }
  uint16_t GetProgressPercent() const;
  TEngineVersion GetRemoteEngineVersion() const;
  int32_t GetRemoteEngineBuildNumber() const;

  int32_t GetRemoteID() const { return FRemoteID; }
  void SetRemoteID(int32_t value) { FRemoteID = value; }
  void SetReadOnly(bool value) { FReadOnly = value; }
  int32_t GetServerRights() const { return FServerRights; }
  void SetServerRights(int32_t value) { FServerRights = value; }

  uint16_t GetUseCount() const { return FUseCount; }
  void IncUseCount() { ++FUseCount; }
  void DecUseCount() {
    if (FUseCount > 0) --FUseCount;
  }

  // The lock file (null for remote databases).
  TDataDirectoryLocks* GetLocks() const override { return FLocks.get(); }

  // --- Tables ---------------------------------------------------------------------------

  // Clears the list and adds the database's table names (its data files), without path and
  // extension.
  void ListTableNames(std::vector<std::string>& tableNameList);
  // A read-only database raises 11013 naming TableName.
  void CheckNotReadOnly(const std::string& tableName) const;
  // A name, free in the directory, for a temporary table of the calling thread:
  // TempNameStem() + a counter + the data extension.
  std::string GetTempDataTableName();

  // Binary search of the table objects by trimmed name, case ignored; when not found,
  // Position is where the name would go.
  bool FindDataTable(const std::string& value, size_t& position) const;
  size_t GetDataTableCount() const { return FDataTableList.size(); }
  TDataTable* GetDataTable(size_t position) const { return FDataTableList[position].get(); }
  // Some table's files are open.
  bool GetHasOpenTables() const;

  // Creates a table's files through its table object, which stays open exclusively. A
  // read-only database, or a table of that name in use or in a transaction, raises 11013.
  // With FinishLater the creation is finished by the caller (TDataTable::CreateTable).
  TDataTable* CreateDataTable(const std::string& newTableName, const TNewTable& definition,
                              bool isTemporary, bool useTemporaryFlag, bool isResultSet,
                              bool finishLater = false);
  // The table object of an open table, shared by all its users (a system open counts no use
  // and is returned as it is). An exclusive request for a table in use, or any request for a
  // table held exclusively, raises 11013. Users that are neither source tables nor result sets,
  // or are both, count as clients. A table opened during a full transaction joins it (result
  // sets excepted).
  TDataTable* OpenDataTable(const std::string& existingTableName,
                            const std::string& existingErrorTableName,
                            const TOpenTableOptions& options = {});
  // Takes one use away; the object goes at its last use unless a transaction keeps it, or
  // the directory keeps tables open (and the table is not exclusive). 11010 for a table
  // object the directory does not hold.
  void CloseDataTable(TDataTable* existingDataTable, bool freeIfTemporary, bool isResultSet,
                      bool isSourceTable, bool isSystemOpen);
  // Renames a table's files to NewTableName in NewDataDirectory (with BackupExtensions to the
  // backup extensions, as maintenance keeps old files). A table in use or in a transaction,
  // or a read-only database, raises 11013.
  void RenameDataTable(const std::string& existingTableName, TDataDirectory* newDataDirectory,
                       const std::string& newTableName, bool backupExtensions);
  // Deletes a table's files, with the same preconditions.
  void DeleteDataTable(const std::string& existingTableName);
  // Whether the table is open here or, unless OpenOnly, its data file exists (the name loses
  // its path and the data extension, or the temporary one).
  bool DataTableExists(const std::string& searchTableName, bool openOnly, bool isTemporary);
  // Frees, last first, the table objects that no user holds (kept-open ones excepted).
  void CloseUnusedDataTables();

  // --- Transactions (data_directory_transactions.cpp) -----------------------------------
  // Nothing for a read-only database. NoRemoteCall: the server's own directory, which only
  // does the local work.

  // Starts a transaction: restricted to the listed tables (opened when they are not) or, with
  // an empty list, full. A failure leaves no table in a transaction.
  void StartTransaction(bool noRemoteCall, const std::vector<std::string>& tablesList);
  // Writes the transaction's changes (ForceFlush: through to the device); with ReleaseLocks
  // it ends, otherwise it goes on.
  void CommitTransaction(bool forceFlush, bool releaseLocks, bool noRemoteCall);
  // Drops the transaction's changes and ends it; every table is rolled back even when one
  // fails (the first failure is raised afterwards).
  void RollbackTransaction(bool noRemoteCall);
  // Commits an open transaction (before operations on whole tables).
  void CheckTransaction();
  bool GetInTransaction() const { return FInTransaction; }
  bool GetRestrictedTransaction() const override { return FRestrictedTransaction; }

  // --- Progress and log -----------------------------------------------------------------

  void SetSteppedProgressCallback(TClientObject* clientData, TSteppedProgressCallback handler);
  void SetLogCallback(TClientObject* clientData, TLogCallback handler);
  // A remote step goes to the callback as it is; locally the step is a file name, reported as
  // its root + " (data)", " (indexes)" or " (BLOBs)" by its extension (others not at all).
  void DoSteppedProgress(const std::string& step, uint16_t percentDone);
  void DoLog(const std::string& logMessage);

  // --- Backup and restore (data_directory_backup.cpp, backup_file.h) ----------------------
  //
  // Neither raises: every failure is written to the log callback and the result is false.
  // SendProgress and SendLog ask a server to send its progress and log lines back; a local
  // directory reports to its callbacks whenever they are set.

  // Writes the listed tables (names without path and data extension) into a new backup file
  // at a compression level of 0 to 9, under the database transaction lock; an existing file
  // of the name is replaced only when the new one is complete.
  bool Backup(const std::string& backupName, const std::string& backupDescription,
              uint8_t compression, const std::vector<std::string>& backupTables, bool sendProgress,
              bool sendLog);
  // Reads the description, date and table names of a backup file (false without a log line
  // when it can't).
  bool BackupInfo(const std::string& backupName, std::string& backupDescription,
                  TDateTime& backupDateTime, std::vector<std::string>& backupTables);
  // Restores the listed tables (compared without path and data extension, ignoring case)
  // from a backup file into this database. Each table's files are written beside the old ones
  // under new names and take their place only once the whole table has been read, so a
  // failure leaves the table as it was.
  bool Restore(const std::string& backupName, const std::vector<std::string>& backupTables,
               bool sendProgress, bool sendLog);

  // The component object kept for callbacks; the directory owns it.
  TClientObject* GetCallbackDatabaseObject() const { return FCallbackDatabaseObject.get(); }
  void SetCallbackDatabaseObject(std::unique_ptr<TClientObject> value) {
    FCallbackDatabaseObject = std::move(value);
  }

  // --- Remote requests ------------------------------------------------------------------

  // The remote-access layer's peer that the directory's remote operations go to, made on
  // first use.
  TRemoteDirectoryPeer& Remote();

  // --- The lock file's view of the directory --------------------------------------------

  std::string GetDirectoryPath() const override { return FDirectory; }
  void GetTableNames(std::vector<std::string>& names) override;

 private:
  using TDataTableList = std::vector<std::unique_ptr<TDataTable>>;

  // Counts a client use unless the open is only a source table or only a result set.
  static bool CountsAsClient(bool isResultSet, bool isSourceTable) {
    return isResultSet == isSourceTable;
  }
  // A table name as it is looked up: without path and data (or temporary data) extension, cut
  // to the longest table name.
  static std::string LookupName(const std::string& name, bool isTemporary);
  // The table object of this name, or null.
  TDataTable* FindTable(const std::string& name) const;
  // Moves a table object out of the list and frees it.
  void FreeDataTable(TDataTable* table);
  // The table object of a rename or delete: 11013 when in use or in a transaction; closed for
  // real when tables are kept open. Null when the table is not open here.
  TDataTable* PrepareTableChange(const std::string& existingTableName);
  // Inserts a table object at the sorted place of its name.
  TDataTable* InsertDataTable(std::unique_ptr<TDataTable> table);
  void FreeDataTables();
  // The tables of a restricted transaction: the open ones named in the list (names as
  // LookupName gives them), in table-ID order.
  void CollectTransactionTables(const std::vector<std::string>& tableNames);
  // Rolls back the tables, last first, all of them even when one fails; raises the first
  // failure.
  static void RollbackTables(const std::vector<TDataTable*>& tables);
  std::vector<TDataTable*> OpenTables() const;

  // The local backup and restore; raise what fails.
  void LocalBackup(const std::string& backupName, const std::string& backupDescription,
                   uint8_t compression, const std::vector<std::string>& backupTables);
  void LocalRestore(const std::string& backupName, const std::vector<std::string>& backupTables);
  // Runs a backup or restore ("backup", "restore"): after the transaction check, through the
  // server for a remote directory, otherwise locally between a start and an end line of the
  // log. A failure is one log line, whatever the log callback does, and false.
  bool RunLogged(const std::string& operation, const std::function<bool()>& remote,
                 const std::function<void()>& local);

  TDataSession* FDataSession;
  int32_t FRemoteID = 0;
  std::unique_ptr<TRemoteDirectoryPeer> FRemote;
  std::string FName;
  std::string FDirectory;
  bool FReadOnly = false;
  bool FKeepTablesOpen = false;
  std::unique_ptr<TDataDirectoryLocks> FLocks;
  TDataTableList FDataTableList;
  std::vector<TDataTable*> FTransactionDataTableList;
  std::vector<TDirectoryCursor*> FDataCursorList;
  std::vector<TDirectoryStatement*> FQueryStatementList;
  uint16_t FUseCount = 0;
  bool FInTransaction = false;
  bool FRestrictedTransaction = false;
  int32_t FServerRights = 0;
  TClientCallback<TSteppedProgressCallback> FSteppedProgressCallback;
  TClientCallback<TLogCallback> FLogCallback;
  std::unique_ptr<TClientObject> FCallbackDatabaseObject;
};

}  // namespace norvik

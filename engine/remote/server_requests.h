// The dispatch of the database server's two ports and the requests that every connection
// makes of its own. Values in the order they travel (each one value of the body):
//
//   | Code | Request            | Values                              | Reply (success)          |
//   |------|--------------------|-------------------------------------|--------------------------|
//   | 0    | connect            | version (8), encrypted flag (1),    | session (4), server      |
//   |      |                    | client identity (string), tag (4)   | version (8), build (4,   |
//   |      |                    |                                     | clients from 4.23 on)    |
//   | 1    | ping               | none                                | no reply                 |
//   | 10   | reconnect          | version (8), session (4), encrypted | new reconnect token      |
//   |      |                    | flag (1), identity, tag (4),        | (16), number of the last |
//   |      |                    | reconnect token (16), number of the | request run (4), and when|
//   |      |                    | client's last request (4)           | it is the client's, its  |
//   |      |                    |                                     | reply frame              |
//   | 20   | login              | block size (4), login block         | reconnect token (16)     |
//   | 30   | logout             | none                                | no reply; connection ends|
//   | 40   | session parameters | flush (1), strict change detection  | nothing                  |
//   |      |                    | (1), lock retries (1), lock wait ms |                          |
//   |      |                    | (2), lock protocol (1), progress    |                          |
//   |      |                    | steps (2)                           |                          |
//   | 41   | remove in-memory   | computer name (string, not used)    | nothing                  |
//   |      | tables             |                                     |                          |
//   | 840  | change own password| user name, new password, old        | nothing                  |
//   |      |                    | password (strings)                  |                          |
//
// Databases as a whole (server_database_requests.cpp); "db" is a database handle (4) that
// request 60 gave, "names" a count (4) and that many strings:
//
//   | Code | Request            | Values                              | Reply (success)          |
//   |------|--------------------|-------------------------------------|--------------------------|
//   | 50   | table names        | db                                  | names                    |
//   | 60   | open database      | name, keep tables open (1, clients  | db, read-only flag (1)   |
//   |      |                    | from 4.17 on)                       |                          |
//   | 70   | close database     | db                                  | nothing                  |
//   | 80   | add password       | password                            | nothing                  |
//   | 90   | delete password    | password                            | nothing                  |
//   | 100  | delete all passw.  | none                                | nothing                  |
//   | 110  | start transaction  | db, table names (clients from 4.06  | nothing                  |
//   |      |                    | on; none: every table)              |                          |
//   | 120  | commit             | db, release locks (1, not used:     | nothing                  |
//   |      |                    | always released), force flush (1)   |                          |
//   | 130  | rollback           | db                                  | nothing                  |
//   | 131  | backup             | db, file, description, compression  | done (1)                 |
//   |      |                    | (1), names, progress (1), log (1)   |                          |
//   | 132  | backup information | db, file                            | done (1), description,   |
//   |      |                    |                                     | date-time (8), names     |
//   | 133  | restore            | db, file, names, progress (1),      | done (1)                 |
//   |      |                    | log (1)                             |                          |
//   | 450  | table exists       | db, table name                      | exists (1)               |
//   | 900  | database names     | none                                | names the user may read  |
//   | 901  | procedure names    | none                                | names the user may run   |
//   | 990  | own database rights| database name, user name (the       | rights (4)               |
//   |      |                    | caller's own)                       |                          |
//
// A database handle is the session's own (11308 for any other value); the name "Memory" (any
// case) opens the session's own in-memory database, keyed by the server session, in which its
// user holds every right; any other name must be a configured database the user may read
// (11294). Backup and restore need their rights (11288) and name their file relative to the
// database's folder below the server's backup root (backup_paths.h; a name outside it, or no
// backup root, is 11288). Their progress and log reach the client as one-way callbacks (kinds
// 4 and 5) during that request only. A failed backup or restore answers done = false.
//
// A refused connect or reconnect answers with the result code alone and closes the
// connection; a refused login leaves it open (three failures close it). The encrypted flag
// says whether the connection runs inside TLS: a client that asks for encryption of the
// frames themselves over a plain connection is refused (11277), as is a plain one when the
// server takes encrypted connections only. A reconnect is taken only with the session's
// reconnect token and from the same client identity and tag; the address, the deny-logins
// switch, the user's existence and its connections are checked again, and the token is
// replaced. Requests 41 and 840 touch only the caller's own: the in-memory tables of its own
// session, and its own password, which it changes only by giving the present one.
//
// On the main port every other request needs a session, 20 one without a user and the rest
// a logged-in one (else 11308), and runs under the session's lock unless it came while a
// callback waited. The administration port takes encrypted connections only, logs in
// administrators only, and takes no session lock; its other requests are the administration
// requests (server_admin_requests.cpp); any other code is 11308 there.
#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "engine/remote/server_connection.h"
#include "engine/remote/server_statements.h"

namespace norvik {

class TDataCursor;
class TDataDirectory;
class TOSConfinedFile;
class TQueryStatement;
class TServerSession;

// A table name a client gives: a bare name, never a path.
bool BareTableName(const std::string& name);

class TMainConnection final : public TServerConnection {
 public:
  using TServerConnection::TServerConnection;

  // Asks the client for a table password (callback kind 0): true when it added one.
  bool AskForPassword();
  // Asks the client whether a record passes its callback filter (kind 1); false without an
  // answer.
  bool AskFilter(const uint8_t* record, int32_t recordSize, int32_t recordNumber);
  // Sends a table job's callback to the client (server_job_relays.h); for an asking kind,
  // Answer reads the client's answer (false: none came).
  bool RelayCallback(uint16_t kind, const std::function<void(TFrameWriter&)>& pack,
                     TFrameReader& answer);

 protected:
  void HandleReceive(TRequestCode code, bool callback) override;
  void Reset() override;

 private:
  bool DoConnectionParams();
  bool DoReconnect();
  void DoLogin();
  void DoLogout();
  void DoSessionParams();
  void DoRemoveAllMemoryTables();
  void DoModifyUserPassword();

  // The requests on databases (server_database_requests.cpp); false for another code.
  bool HandleDatabaseRequest(TRequestCode code);
  TServerSession& ServerSession();
  // Sends a one-way callback (progress, log) of the request being served.
  std::function<void(uint16_t kind, const std::function<void(TFrameWriter&)>&)> OneWayCallbacks();
  // The directory of the database handle read next; 11308 for one the session does not have.
  TDataDirectory& ReadDatabase();
  // Raises 11288 when the session's user lacks Right in Directory.
  void CheckRight(TDataDirectory& directory, uint8_t right);
  // The full path of a client's file Name inside Root's folder for Directory (backup and
  // exchange roots alike); 11288 when it is refused.
  std::string ConfinedPath(TDataDirectory& directory, const std::string& root,
                           const std::string& name);
  // A client's backup file, checked by name and then reached without following a symbolic
  // link from the database's backup folder on. For a new backup: the path of the name inside
  // its folder, which Folder holds open while the backup is written beside it and renamed into
  // place. For an existing one: the file opened, nullptr when there is none. 11288 when the
  // name is refused.
  std::string NewBackupPath(TDataDirectory& directory, const std::string& name,
                            std::unique_ptr<TOSConfinedFile>& folder);
  std::unique_ptr<TOSConfinedFile> BackupFile(TDataDirectory& directory, const std::string& name);
  // Path (as ConfinedPath gave it) below the real path of Root's folder for Directory: the
  // part below, empty when it is not below.
  std::string BelowConfinedRoot(TDataDirectory& directory, const std::string& root,
                                const std::string& path);
  void DoGetTableNames();
  void DoOpenDataDirectory();
  void DoCloseDataDirectory();
  void DoPassword(TRequestCode code);
  void DoStartTransaction();
  void DoCommitTransaction();
  void DoRollbackTransaction();
  void DoBackup();
  void DoBackupInfo();
  void DoRestore();
  void DoTableExists();
  void DoGetNames(TRequestCode code);
  void DoGetDatabaseUser();

  // The requests on cursors (server_cursor_requests.cpp, which has their layouts); false for
  // another code.
  bool HandleCursorRequest(TRequestCode code);
  // The cursor of the handle read next; 11308 for one the session does not have (or, for
  // ReadOpenCursor, a cursor that is not open).
  TDataCursor& ReadCursor();
  TDataCursor& ReadOpenCursor();
  void CheckCursorRight(TDataCursor& cursor, uint8_t right);
  // Refuses (15002) a negative count, or one whose reply of EachSize bytes per item would
  // not fit in a frame.
  void CheckReplyCount(int32_t count, int64_t eachSize);
  void ReplyState(TDataCursor& cursor);
  // The BLOB buffers that come with a record to append or modify, into the record.
  void ReadBlobBuffers(TDataCursor& cursor, uint8_t* record);
  void DoCreateCursor();
  void DoOpenCursor();
  void DoMoveCursor(TRequestCode code);
  void DoFind();
  void DoLocate();
  void DoGetCurrentRecord(TRequestCode code);
  void DoGetRecords(TRequestCode code);
  void DoWriteRecord(TRequestCode code);
  void DoCursorBuffersAndLocks(TRequestCode code);
  void DoGetDataHeader();

  // The record-block requests (server_record_block_requests.cpp, which has their layouts);
  // false for another code.
  bool HandleRecordBlockRequest(TRequestCode code);
  void DoReadRecordBlock(TRequestCode code);
  // A block read of Count rows (checked by the caller) on Cursor, packed as the block requests
  // reply: status (2), state, rows read (4), records, bookmarks.
  using TRecordBlockRead =
      std::function<TErrorCode(int32_t& rows, uint8_t* records, uint8_t* bookmarks)>;
  void PackRecordBlockRead(TFrameWriter& reply, TDataCursor& cursor, int32_t count,
                           const TRecordBlockRead& read);
  void DoRecordsAtBookmarks(TRequestCode code);
  void DoAddOrUpdateRecordBlock(TRequestCode code);

  // The BLOB and filter requests (server_blob_requests.cpp, server_filter_requests.cpp, which
  // have their layouts); false for another code.
  bool HandleBlobRequest(TRequestCode code);
  void DoBlob(TRequestCode code);
  bool HandleFilterRequest(TRequestCode code);
  void DoAddFilter(TRequestCode code);
  void DoFilterState(TRequestCode code);

  // The table maintenance and index requests (server_table_requests.cpp,
  // server_index_requests.cpp, which have their layouts); false for another code.
  bool HandleTableRequest(TRequestCode code);
  void DoCreateOrAlterTable(TRequestCode code);
  void DoRepairOrUpgradeTable(TRequestCode code);
  void DoClosedTableJob(TRequestCode code);
  void DoOpenTableJob(TRequestCode code);
  void DoTransferTable(TRequestCode code);
  void DoIndexJob(TRequestCode code);
  // A client's import or export file, checked by name and then opened without following a
  // symbolic link from the exchange folder on (Create: made when missing); 11288 when it is
  // refused, 11010 for a missing file to import.
  std::unique_ptr<TOSConfinedFile> ExchangeFile(TDataDirectory& directory, const std::string& name,
                                                bool create);

  // The SQL statement requests (server_statement_requests.cpp, which has their layouts); false
  // for another code.
  bool HandleStatementRequest(TRequestCode code);
  // Frees the client's statements of Directory (its last close by the client).
  void FreeStatements(const TDataDirectory& directory);
  void FreeStatement(const TSessionStatements::TEntry& entry);
  void DoCreateStatement();
  void DoPrepareStatement();
  // The preparation's values of 800 (from the text on) read and the entry's statement prepared
  // with them (Text: the statement's text, for the log of a failure); then the reply after the
  // handle.
  void PrepareEntry(TSessionStatements::TEntry& entry, std::string& text);
  void PackPrepareReply(TFrameWriter& reply, TSessionStatements::TEntry& entry);
  void DoExecuteStatement();
  void DoFreeStatement();
  void DoSaveResult();
  // The table-stream and server information requests (server_stream_requests.cpp).
  void DoLoadFromStream();
  void DoSaveToStream();
  void DoServerInformation(TRequestCode code);
  // A server procedure (server_procedure_requests.cpp).
  void DoServerProcedure();
  // Names the prepared statement's result cursor (a SELECT's) in the session's cursor table.
  void NameResultCursor(TSessionStatements::TEntry& entry);
  // Sets the rights of a SELECT's result database: the user's own in the database of a live
  // result, all of them in "Memory" and for a canned result.
  void SetResultRights(const TQueryStatement& statement, TDataCursor& result);
  // The error reply of a failed statement request, logged with the statement's text whose
  // literals are replaced (never their values).
  void StatementFailure(const std::exception_ptr& failure, std::string_view text);

  int32_t FLoginFailures = 0;
};

class TAdminConnection final : public TServerConnection {
 public:
  using TServerConnection::TServerConnection;

 protected:
  void HandleReceive(TRequestCode code, bool callback) override;
  void Reset() override;

 private:
  bool DoConnectionParams();
  bool DoReconnect();
  void DoLogin();
  void DoLogout();
  void DoSessionParams();
  // The administration requests (server_admin_requests.cpp, which has their layouts); false
  // for another code.
  bool HandleAdminRequest(TRequestCode code);
  friend class TAdminRequest;

  int32_t FLoginFailures = 0;
};

}  // namespace norvik

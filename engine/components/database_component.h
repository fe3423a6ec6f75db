// TNORVIKDatabase: the database component. It wraps one open database of a session
// (TDataDirectory): a directory of table files, the in-memory database "Memory", or a
// database of a server. Datasets name a session and a database and reach the engine through
// them; they register with the database while they use it.
//
// Disconnecting closes the database's datasets first (always the last one, until none is
// left), then gives the directory back to the engine session. A database made by a session's
// OpenDatabase for a name no component had is temporary and goes when it is no longer used.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/components/session_component.h"
#include "engine/library/date_time.h"
#include "engine/storage/client_object.h"
#include "engine/storage/data_directory.h"
#include "platform/data/custom_connection.h"

namespace norvik {

class TNORVIKDatabase;
class TNORVIKParams;
class TNORVIKQuery;
class TNORVIKSession;

using TDatabaseNotifyEvent = std::function<void(TNORVIKDatabase& sender)>;
using TSteppedProgressEvent =
    std::function<void(TNORVIKDatabase& sender, const std::string& step, uint16_t percentDone)>;
using TLogEvent = std::function<void(TNORVIKDatabase& sender, const std::string& logMessage)>;

class TNORVIKDatabase : public TCustomConnection, public TClientObject, public TSessionNameUser {
 public:
  // Joins the owner when that is a session component (or the owner's automatically named
  // session), else the "Default" session.
  explicit TNORVIKDatabase(TComponent* owner = nullptr);
  ~TNORVIKDatabase() override;

  std::string_view EngineVersion() const;
  TDataDirectory* Handle() const { return FHandle; }
  // Attaches an open directory belonging to someone else (callbacks).
  void SetHandle(TDataDirectory* value);
  TNORVIKSession* Session() const { return FSession; }

  // --- Names and settings (refused while open: "Cannot perform this operation on an open
  // database") ------------------------------------------------------------------------------
  const std::string& GetDatabaseName() const { return FDatabaseName; }
  // "\" becomes "/"; a non-temporary database's name may not be a path ("Database name '%s'
  // is not valid"); another database of the session may not have it.
  void SetDatabaseName(const std::string& value);
  const std::string& GetDirectory() const { return FDirectory; }
  void SetDirectory(const std::string& value);
  const std::string& GetRemoteDatabase() const { return FRemoteDatabase; }
  void SetRemoteDatabase(const std::string& value);
  const std::string& GetSessionName() const override { return FSessionName; }
  void SetSessionName(const std::string& value) override;
  bool GetKeepConnection() const { return FKeepConnection; }
  // Turning it off closes a database nobody counts.
  void SetKeepConnection(bool value);
  bool GetKeepTablesOpen() const { return FKeepTablesOpen; }
  void SetKeepTablesOpen(bool value);
  bool GetTemporary() const { return FTemporary; }
  void SetTemporary(bool value) { FTemporary = value; }
  // Raises when another database of the session has the name and is not a free temporary
  // one (which is freed to make room).
  void ValidateName(const std::string& name);

  // --- Transactions -------------------------------------------------------------------------
  // All tables, or the named ones only.
  virtual void StartTransaction(const std::vector<std::string>& tables = {});
  virtual void Commit(bool forceFlush = true);
  virtual void Rollback();
  bool InTransaction() const;

  // --- Backup and restore: false (after a line to the log event) when they fail ---------------
  bool Backup(const std::string& backupName, const std::string& backupDescription,
              uint8_t compression, const std::vector<std::string>& backupTables);
  bool BackupInfo(const std::string& backupName, std::string& backupDescription,
                  TDateTime& backupDateTime, std::vector<std::string>& backupTables);
  bool Restore(const std::string& backupName, const std::vector<std::string>& backupTables);

  // Closes every dataset that uses the database, last first.
  void CloseDataSets();

  // Runs SQL (one or several statements) on this database through Query, or through a query
  // of its own, with a copy of Params when given; the rows the statements affected.
  int32_t Execute(const std::string& sql, const TNORVIKParams* params = nullptr,
                  TNORVIKQuery* query = nullptr);

  TSteppedProgressEvent OnBackupProgress, OnRestoreProgress;
  TLogEvent OnBackupLog, OnRestoreLog;
  TDatabaseNotifyEvent OnStartTransaction, OnCommit, OnRollback;

 protected:
  bool GetConnected() const override { return FHandle != nullptr; }
  void DoConnect() override;
  void DoDisconnect() override;
  void Loaded() override;
  void Notification(TComponent* component, TOperation operation) override;

 private:
  friend class TNORVIKDBDataSet;
  friend class TNORVIKEngineInstance;
  friend class TNORVIKSession;

  // The session component goes (or closes its engine session for good): close, leave its
  // list and forget it.
  void SessionGone();
  // The directory went with its engine session: forget it without closing anything.
  void ForgetHandle();
  void CheckClosed() const;
  void CheckOpen() const;
  // Finds the session by name (Required: raising for an unknown one, then starting it) and
  // joins it.
  void CheckSessionName(bool required);
  void JoinSession(TNORVIKSession* session);
  void LeaveSession();
  // Runs a backup or restore with the directory's progress and log hooks on the events.
  bool RunWithHooks(const TSteppedProgressEvent& progress, const TLogEvent& log,
                    const std::function<bool(bool sendProgress, bool sendLog)>& run);

  bool FKeepConnection = true;
  bool FKeepTablesOpen = false;
  bool FTemporary = false;
  // CloseDataSets is running.
  bool FClosingDataSets = false;
  int32_t FRefCount = 0;
  bool FAcquiredHandle = false;
  TDataDirectory* FHandle = nullptr;
  TNORVIKSession* FSession = nullptr;
  std::string FSessionName;
  std::string FDatabaseName;
  std::string FDirectory;
  std::string FRemoteDatabase;
  // The events of the backup or restore that is running.
  TSteppedProgressEvent FRunningProgress;
  TLogEvent FRunningLog;
};

}  // namespace norvik

// TNORVIKDatabase: names, connecting, transactions, backup and restore.

#include "engine/components/database_component.h"

#include "engine/components/engine_component.h"
#include "engine/library/path_helpers.h"
#include "platform/data/data_errors.h"
#include "platform/data/data_set.h"

namespace norvik {

namespace {

constexpr std::string_view kOpenDatabase = "Cannot perform this operation on an open database";
constexpr std::string_view kClosedDatabase = "Cannot perform this operation on a closed database";
constexpr std::string_view kNameMissing = "Database name is missing";
constexpr std::string_view kNameNotValid = "Database name '%s' is not valid";
constexpr std::string_view kNameExists = "Database name '%s' already exists";
constexpr std::string_view kHasTransaction = "Database '%s' already has an active transaction";
constexpr std::string_view kNoTransaction = "Database '%s' has no active transaction";

// The session a new database joins: an automatically named session of its owner, the owner
// itself when it is a session, else the "Default" session.
TNORVIKSession* SessionOfOwner(TComponent* owner) {
  if (!owner) return nullptr;
  for (int i = 0; i < owner->ComponentCount(); ++i) {
    auto* session = dynamic_cast<TNORVIKSession*>(owner->Components(i));
    if (session && session->GetAutoSessionName()) return session;
  }
  return dynamic_cast<TNORVIKSession*>(owner);
}

}  // namespace

TNORVIKDatabase::TNORVIKDatabase(TComponent* owner) : TCustomConnection(owner) {
  TNORVIKSession* session = SessionOfOwner(owner);
  if (!session) session = &DefaultNORVIKSession();
  JoinSession(session);
  FSessionName = session->GetSessionName();
}

TNORVIKDatabase::~TNORVIKDatabase() {
  // Close must run here: once this destructor has finished, the base class can no longer reach
  // this class's DoDisconnect. It also comes before LeaveSession, because DoDisconnect gives the
  // directory back through FSession.
  Destroying();
  try {
    Close();
  } catch (...) {
    // A destructor can't pass it on.
  }
  LeaveSession();
}

std::string_view TNORVIKDatabase::EngineVersion() const {
  return NORVIK_ENGINE_VERSION;
}

void TNORVIKDatabase::CheckClosed() const {
  if (FHandle) DatabaseError(kOpenDatabase, this);
}

void TNORVIKDatabase::CheckOpen() const {
  if (!FHandle) DatabaseError(kClosedDatabase, this);
}

// --- Session --------------------------------------------------------------------------------

void TNORVIKDatabase::JoinSession(TNORVIKSession* session) {
  // FSession is simply overwritten, so a database already in a session must go through
  // LeaveSession first, or the old session's list would keep pointing at it.
  FSession = session;
  session->FDatabases.push_back(this);
  FreeNotification(session);
}

void TNORVIKDatabase::LeaveSession() {
  if (!FSession) return;
  auto& databases = FSession->FDatabases;
  databases.erase(std::remove(databases.begin(), databases.end(), this), databases.end());
  RemoveFreeNotification(FSession);
  FSession = nullptr;
}

void TNORVIKDatabase::SessionGone() {
  if (!FSession) return;
  // Read now, because LeaveSession clears FSession. A database of the default session keeps its
  // session name and can look that name up again when it next connects; any other forgets the
  // name.
  const bool wasDefault = AnsiSameText(FSession->GetSessionName(), DEFAULT_SESSION_NAME);
  // The owner of a session tells its components (the session's own among them) that the
  // session goes before the session stops: the database closes while the session still runs
  // (its datasets and its directory go the ordinary way) and leaves the session's list, so
  // that the session's stop never reaches it, freed or not, again.
  try {
    Close();
  } catch (...) {
    // The session goes whatever failed here; the handle is forgotten below.
  }
  LeaveSession();
  ForgetHandle();
  if (!wasDefault) FSessionName.clear();
}

void TNORVIKDatabase::ForgetHandle() {
  FHandle = nullptr;
  FAcquiredHandle = false;
  FRefCount = 0;
}

void TNORVIKDatabase::Notification(TComponent* component, TOperation operation) {
  TCustomConnection::Notification(component, operation);
  if (operation == TOperation::opRemove && component == FSession) SessionGone();
}

// Moves the database to the session that FSessionName names, if it is in a different one. When the
// name isn't required and no such session exists, it stays where it is, and the lookup is repeated
// at connecting.
void TNORVIKDatabase::CheckSessionName(bool required) {
  if (IsDestroying()) return;
  TNORVIKEngineInstance& instance = CurrentEngineInstance();
  TNORVIKSession* session =
      required ? instance.GetSessionByName(FSessionName) : instance.FindSession(FSessionName);
  if (session && session != FSession) {
    LeaveSession();
    JoinSession(session);
  }
  try {
    // The session just joined may already hold a database of this name. On a clash the name is
    // cleared and the error passed on, but the move to the new session stands.
    ValidateName(FDatabaseName);
  } catch (...) {
    FDatabaseName.clear();
    throw;
  }
  if (required) FSession->SetActive(true);
}

void TNORVIKDatabase::ValidateName(const std::string& name) {
  if (name.empty() || !FSession) return;
  TNORVIKDatabase* other = FSession->FindDatabase(name);
  if (!other || other == this) return;
  // With another "Db" in the list, FTemporary true and FRefCount 0 lead to the delete below, and
  // its destructor takes it off the session's list. FRefCount 1, or a database that isn't
  // temporary, raises.
  if (!other->FTemporary || other->FRefCount > 0) DatabaseErrorFmt(kNameExists, {name}, this);
  delete other;
}

// --- Names and settings -------------------------------------------------------------------

void TNORVIKDatabase::SetDatabaseName(const std::string& value) {
  const std::string name = ConvertSlashes(value);
  // While loading, the name is stored unchecked; the check for duplicates follows in
  // CheckSessionName, called from Loaded or DoConnect.
  if (IsLoading()) {
    FDatabaseName = name;
    return;
  }
  if (name == FDatabaseName) return;
  CheckClosed();
  // A value of "data\people" is "data/people" by now and is refused as a path, as is "c:people"
  // for its colon. A temporary database may have such a name.
  if (!name.empty() && !FTemporary &&
      (ContainsDirectory(name) || name.find(':') != std::string::npos)) {
    DatabaseErrorFmt(kNameNotValid, {name}, this);
  }
  ValidateName(name);
  FDatabaseName = name;
}

void TNORVIKDatabase::SetDirectory(const std::string& value) {
  std::string directory = ConvertSlashes(value);
  if (IsLoading()) {
    FDirectory = directory;
    return;
  }
  if (directory == FDirectory) return;
  CheckClosed();
  const std::string trimmed = RemoveAllTrailingBS(directory);
  // The root directory keeps its separator.
  FDirectory = trimmed.empty() && !directory.empty() && IsPathSeparator(directory.front())
                   ? std::string(1, PATH_SEPARATOR)
                   : trimmed;
}

void TNORVIKDatabase::SetRemoteDatabase(const std::string& value) {
  const std::string name = RemoveAllBS(ConvertSlashes(value));
  if (IsLoading()) {
    FRemoteDatabase = name;
    return;
  }
  if (name == FRemoteDatabase) return;
  CheckClosed();
  FRemoteDatabase = name;
}

void TNORVIKDatabase::SetSessionName(const std::string& value) {
  if (IsLoading()) {
    FSessionName = value;
    return;
  }
  if (value == FSessionName) return;
  CheckClosed();
  FSessionName = value;
  CheckSessionName(false);
}

void TNORVIKDatabase::SetKeepConnection(bool value) {
  if (value == FKeepConnection) return;
  FKeepConnection = value;
  if (!value && FRefCount == 0) Close();
}

void TNORVIKDatabase::SetKeepTablesOpen(bool value) {
  CheckClosed();
  FKeepTablesOpen = value;
}

void TNORVIKDatabase::SetHandle(TDataDirectory* value) {
  FHandle = value;
  // Marks the directory as someone else's: DoDisconnect then forgets it without closing it.
  FAcquiredHandle = true;
  // The fields are written directly because SetDatabaseName and SetDirectory refuse changes once
  // FHandle is set.
  FDatabaseName = value->GetName();
  FDirectory = value->GetDirectory();
}

void TNORVIKDatabase::Loaded() {
  // A database streamed as connected skips the lookup here; DoConnect does it in the stricter
  // form, which also starts the session.
  if (StreamedConnected()) return TCustomConnection::Loaded();
  TCustomConnection::Loaded();
  CheckSessionName(false);
}

// --- Connecting -----------------------------------------------------------------------------

void TNORVIKDatabase::DoConnect() {
  if (FDatabaseName.empty() && !FTemporary) DatabaseError(kNameMissing, this);
  // This may replace FSession and also starts it, so the engine session can be taken from FSession
  // only afterwards.
  CheckSessionName(true);
  TDataSession& session = *FSession->Handle();
  const std::string name = RemoveAllBS(FDatabaseName);
  // A remote session opens the database by FRemoteDatabase, without a path. For the in-memory
  // database the session supplies the path in place of FDirectory.
  if (session.GetIsRemote()) {
    FHandle = session.OpenDataDirectory(FRemoteDatabase, {}, FKeepTablesOpen, false, false);
  } else if (MemoryDirectory(FDatabaseName)) {
    std::string path;
    session.DoGetPath(name, path);
    FHandle = session.OpenDataDirectory(name, path, FKeepTablesOpen, false, false);
  } else {
    FHandle = session.OpenDataDirectory(name, FDirectory, FKeepTablesOpen, false, false);
  }
  FAcquiredHandle = false;
}

void TNORVIKDatabase::DoDisconnect() {
  // Datasets may still hold cursors on the directory, so they close before it is given back. An
  // acquired directory, or one whose engine session is already gone, is only forgotten.
  CloseDataSets();
  if (!FAcquiredHandle && FSession && FSession->GetHandle()) {
    FSession->GetHandle()->CloseDataDirectory(FHandle, false);
  }
  ForgetHandle();
}

void TNORVIKDatabase::CloseDataSets() {
  // A closing dataset gives its use of the database back; that must not close (or free) the
  // database under this loop.
  const bool wasClosing = FClosingDataSets;
  FClosingDataSets = true;
  // The destructor puts the old value back on each way out, an exception from Close included. In a
  // nested call that value is true, so the outer loop stays protected.
  struct TRestore {
    bool& Flag;
    bool Value;
    ~TRestore() { Flag = Value; }
  } restore{FClosingDataSets, wasClosing};
  // The count is read again on each pass, because closing a dataset changes the list.
  while (DataSetCount() > 0) {
    TDataSet* dataSet = DataSets(DataSetCount() - 1);
    dataSet->Close();
    // An engine dataset leaves the list as it closes; any other client is let go here.
    UnRegisterClient(dataSet);
  }
}

// --- Transactions ---------------------------------------------------------------------------

bool TNORVIKDatabase::InTransaction() const {
  return FHandle && FHandle->GetInTransaction();
}

void TNORVIKDatabase::StartTransaction(const std::vector<std::string>& tables) {
  CheckOpen();
  if (FHandle->GetInTransaction()) DatabaseErrorFmt(kHasTransaction, {FDatabaseName}, this);
  // The handler runs before the transaction starts, so one that raises prevents it. OnCommit and
  // OnRollback run afterwards, so an exception from them finds the transaction already ended.
  if (OnStartTransaction) OnStartTransaction(*this);
  FHandle->StartTransaction(false, tables);
}

void TNORVIKDatabase::Commit(bool forceFlush) {
  CheckOpen();
  if (!FHandle->GetInTransaction()) DatabaseErrorFmt(kNoTransaction, {FDatabaseName}, this);
  FHandle->CommitTransaction(forceFlush, true, false);
  if (OnCommit) OnCommit(*this);
}

void TNORVIKDatabase::Rollback() {
  CheckOpen();
  if (!FHandle->GetInTransaction()) DatabaseErrorFmt(kNoTransaction, {FDatabaseName}, this);
  FHandle->RollbackTransaction(false);
  if (OnRollback) OnRollback(*this);
}

// --- Backup and restore ---------------------------------------------------------------------

bool TNORVIKDatabase::RunWithHooks(const TSteppedProgressEvent& progress, const TLogEvent& log,
                                   const std::function<bool(bool, bool)>& run) {
  CheckOpen();
  TDataDirectory& directory = *FHandle;
  if (progress) {
    // The callback captures nothing: it gets this object as its data pointer and reads the event
    // from FRunningProgress, which is set before run is called.
    directory.SetSteppedProgressCallback(
        this, [](TClientObject* data, const std::string& step, uint16_t percent) {
          // TClientObject is not the first base class, so the pointer needs the adjustment that
          // static_cast makes; a reinterpret_cast would give a wrong address.
          auto* database = static_cast<TNORVIKDatabase*>(data);
          const TSteppedProgressEvent& event = database->FRunningProgress;
          if (event) event(*database, step, percent);
          return true;
        });
  }
  if (log) {
    directory.SetLogCallback(this, [](TClientObject* data, const std::string& message) {
      auto* database = static_cast<TNORVIKDatabase*>(data);
      const TLogEvent& event = database->FRunningLog;
      if (event) event(*database, message);
      return true;
    });
  }
  // These are copies, so a handler that replaces the public event doesn't change the one in use.
  FRunningProgress = progress;
  FRunningLog = log;
  bool result = false;
  try {
    result = run(static_cast<bool>(progress), static_cast<bool>(log));
  } catch (...) {
    // The directory can outlive this call, so the callbacks and events are cleared on failure too;
    // otherwise a later operation could reach handlers meant for this one.
    directory.SetSteppedProgressCallback(nullptr, {});
    directory.SetLogCallback(nullptr, {});
    FRunningProgress = {};
    FRunningLog = {};
    throw;
  }
  directory.SetSteppedProgressCallback(nullptr, {});
  directory.SetLogCallback(nullptr, {});
  FRunningProgress = {};
  FRunningLog = {};
  return result;
}

bool TNORVIKDatabase::Backup(const std::string& backupName, const std::string& backupDescription,
                             uint8_t compression, const std::vector<std::string>& backupTables) {
  // The lambda runs after CheckOpen in RunWithHooks, so FHandle isn't null when it is used.
  return RunWithHooks(OnBackupProgress, OnBackupLog, [&](bool sendProgress, bool sendLog) {
    return FHandle->Backup(backupName, backupDescription, compression, backupTables, sendProgress,
                           sendLog);
  });
}

bool TNORVIKDatabase::BackupInfo(const std::string& backupName, std::string& backupDescription,
                                 TDateTime& backupDateTime,
                                 std::vector<std::string>& backupTables) {
  CheckOpen();
  return FHandle->BackupInfo(backupName, backupDescription, backupDateTime, backupTables);
}

bool TNORVIKDatabase::Restore(const std::string& backupName,
                              const std::vector<std::string>& backupTables) {
  return RunWithHooks(OnRestoreProgress, OnRestoreLog, [&](bool sendProgress, bool sendLog) {
    return FHandle->Restore(backupName, backupTables, sendProgress, sendLog);
  });
}

}  // namespace norvik

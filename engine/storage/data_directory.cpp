/*
 * Builds and tears down a database directory object, keeps the cursors and statements registered
 * with it, lists its table names and passes progress and log lines to the callbacks. Whether it is
 * remote is asked of the session each time: a local directory works through its lock file and the
 * data engine, a remote one through a peer made on first use. Cursors and statements are held as
 * raw pointers that the directory deletes if they are still registered at the end, while table
 * objects are owned outright. The session pointer is used even during destruction, so the session
 * must outlive the directory.
 */
#include "engine/storage/data_directory.h"

#include <algorithm>

#include "engine/library/ascii_text.h"
#include "engine/library/engine_errors.h"
#include "engine/library/os_files.h"
#include "engine/library/path_helpers.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/data_session.h"
#include "engine/storage/engine_instance.h"

namespace norvik {

TDataDirectory::TDataDirectory(TDataSession* owner, const std::string& newDirectory,
                               const std::string& newName)
    : FDataSession(owner),
      FName(newName.substr(0, MAX_DATABASENAME_SIZE)),
      FDirectory(newDirectory) {
  // The locks receive this object while it is still being built, so the name and directory are set
  // beforehand in the initializer list. A remote directory has no locks, and its FReadOnly stays
  // false until SetReadOnly changes it.
  if (!owner->GetIsRemote()) {
    FLocks = std::make_unique<TDataDirectoryLocks>(this);
    FLocks->Open();
    FReadOnly = FLocks->GetReadOnly();
  }
}

TDataDirectory::~TDataDirectory() {
  // Freeing the directory goes on whatever its transaction, cursors and statements report.
  if (!GetIsRemote()) {
    // Rollback and Reset have separate try blocks, so a failed rollback still lets the statements
    // and cursors be reset.
    try {
      RollbackTransaction(false);
    } catch (const std::exception&) {
    }
  }
  try {
    Reset();
  } catch (const std::exception&) {
  }
  // Statements go before cursors because freeing a statement may free its cursors too. The locks
  // go after the tables, which can reach them through GetLocks.
  FreeQueryStatements();
  FreeDataCursors();
  FreeDataTables();
  FLocks.reset();
  FCallbackDatabaseObject.reset();
}

// --- Registered cursors and statements ----------------------------------------------------

void TDataDirectory::AddDataCursor(TDirectoryCursor* cursor) {
  FDataCursorList.push_back(cursor);
}

void TDataDirectory::RemoveDataCursor(TDirectoryCursor* cursor) {
  // A pointer that is not in the list is ignored, so a cursor already popped by FreeDataCursors
  // can still unregister itself while it is deleted. One call removes one entry.
  auto found = std::find(FDataCursorList.begin(), FDataCursorList.end(), cursor);
  if (found != FDataCursorList.end()) FDataCursorList.erase(found);
}

void TDataDirectory::AddQueryStatement(TDirectoryStatement* statement) {
  FQueryStatementList.push_back(statement);
}

void TDataDirectory::RemoveQueryStatement(TDirectoryStatement* statement) {
  auto found = std::find(FQueryStatementList.begin(), FQueryStatementList.end(), statement);
  if (found != FQueryStatementList.end()) FQueryStatementList.erase(found);
}

void TDataDirectory::Reset() {
  ResetQueryStatements();
  ResetDataCursors();
}

void TDataDirectory::ResetQueryStatements() {
  // A statement's Reset must not add or remove entries here, as that would invalidate the running
  // loop.
  for (TDirectoryStatement* statement : FQueryStatementList) statement->Reset();
}

void TDataDirectory::ResetDataCursors() {
  for (TDirectoryCursor* cursor : FDataCursorList) cursor->Reset();
}

void TDataDirectory::FreeQueryStatements() {
  while (!FQueryStatementList.empty()) {
    TDirectoryStatement* last = FQueryStatementList.back();
    FQueryStatementList.pop_back();
    delete last;
  }
}

void TDataDirectory::FreeDataCursors() {
  while (!FDataCursorList.empty()) {
    TDirectoryCursor* last = FDataCursorList.back();
    FDataCursorList.pop_back();
    delete last;
  }
}

void TDataDirectory::FreeDataTables() {
  // These are raw pointers to tables owned by FDataTableList, so they are dropped before the
  // tables are freed.
  FTransactionDataTableList.clear();
  while (!FDataTableList.empty()) {
    // Moving the table out first means its destructor runs at the end of the pass, when the list
    // no longer has an entry for it.
    std::unique_ptr<TDataTable> last = std::move(FDataTableList.back());
    FDataTableList.pop_back();
  }
}

void TDataDirectory::CheckCallbacks(TClientObject* newClientData) {
  FSteppedProgressCallback.CheckClientData(newClientData);
  FLogCallback.CheckClientData(newClientData);
  for (TDirectoryCursor* cursor : FDataCursorList) cursor->CheckCallbacks(newClientData);
  for (TDirectoryStatement* statement : FQueryStatementList) {
    statement->CheckCallbacks(newClientData);
  }
}

// --- Properties ---------------------------------------------------------------------------

std::string TDataDirectory::GetProperDataDirectoryName() const {
  // An in-memory database without a path has an empty directory and so falls back to its name.
  if (GetIsRemote() || FDataSession->GetIsServer() || FDirectory.empty()) return FName;
  return RemoveBS(FDirectory);
}

bool TDataDirectory::GetLockWaitsAbandoned() const {
  return FDataSession->GetLockWaitsAbandoned();
}

bool TDataDirectory::GetInMemory() const {
  return AsciiEqualsIgnoreCase(TrimControls(FName), MEMORY_DATABASE_NAME);
}

bool TDataDirectory::GetIsRemote() const {
  return FDataSession->GetIsRemote();
}

bool TDataDirectory::GetIsEncrypted() const {
  return FDataSession->GetRemoteSettings().IsEncrypted;
}

bool TDataDirectory::GetConnected() const {
  return FDataSession->GetConnected();
}

uint16_t TDataDirectory::GetProgressPercent() const {
  return FDataSession->GetProgressPercent();
}

TEngineVersion TDataDirectory::GetRemoteEngineVersion() const {
  return FDataSession->GetRemoteEngineVersion();
}

int32_t TDataDirectory::GetRemoteEngineBuildNumber() const {
  return FDataSession->GetRemoteEngineBuildNumber();
}

// --- Tables -------------------------------------------------------------------------------

void TDataDirectory::ListTableNames(std::vector<std::string>& tableNameList) {
  tableNameList.clear();
  if (GetIsRemote()) return Remote().ListTableNames(tableNameList);
  TDataEngine& engine = DataEngine();
  const std::string mask = FDirectory + "*" + engine.FDataExtension;
  if (!GetInMemory()) {
    engine.GetFileNames(false, mask, tableNameList, false, false);
    return;
  }
  // In memory every name of the process is matched whole, so the tables of another in-memory
  // path are left out here.
  std::vector<std::string> names;
  engine.GetFileNames(true, mask, names, false, true);
  const std::string directory = ConvertSlashes(FDirectory);
  // With directory "a/", the name "a/t1" has path "a/" and is listed as "t1", while "a/b/t2" has
  // path "a/b/" and is skipped. A name without a slash gets an empty path, which matches only an
  // empty directory.
  for (const std::string& name : names) {
    const size_t slash = name.find_last_of('/');
    const std::string_view path = slash == std::string::npos
                                      ? std::string_view{}
                                      : std::string_view(name).substr(0, slash + 1);
    if (OSCompareFileNames(path, directory) != 0) continue;
    tableNameList.push_back(name.substr(path.size()));
  }
}

void TDataDirectory::CheckNotReadOnly(const std::string& tableName) const {
  if (FReadOnly) RaiseError(NORVIK_OSEACCES, {.TableName = tableName});
}

// --- Progress and log ---------------------------------------------------------------------

void TDataDirectory::SetSteppedProgressCallback(TClientObject* clientData,
                                                TSteppedProgressCallback handler) {
  FSteppedProgressCallback = {clientData, std::move(handler)};
}

void TDataDirectory::SetLogCallback(TClientObject* clientData, TLogCallback handler) {
  FLogCallback = {clientData, std::move(handler)};
}

void TDataDirectory::DoSteppedProgress(const std::string& step, uint16_t percentDone) {
  if (!FSteppedProgressCallback) return;
  if (GetIsRemote()) {
    FSteppedProgressCallback.Handler(FSteppedProgressCallback.ClientData, step, percentDone);
    return;
  }
  const TDataEngine& engine = DataEngine();
  const std::string name = StripFilePathAndExtension(step, "");
  // The extension is whatever follows the root: for "/data/orders.dat" the root "/data/orders" has
  // 12 characters, leaving ".dat". LocalRestore passes the table's final name, not the temporary
  // one being written, so that its extension is recognised here.
  const std::string extension = step.substr(ExtractFileRoot(step, "").size());
  // Stays null only on the branch that returns, so the concatenation at the end always has a valid
  // string.
  const char* kind = nullptr;
  if (OSCompareFileNames(extension, engine.FDataExtension) == 0) {
    kind = " (data)";
  } else if (OSCompareFileNames(extension, engine.FIndexExtension) == 0) {
    kind = " (indexes)";
  } else if (OSCompareFileNames(extension, engine.FBlobExtension) == 0) {
    kind = " (BLOBs)";
  } else {
    return;
  }
  FSteppedProgressCallback.Handler(FSteppedProgressCallback.ClientData, name + kind, percentDone);
}

void TDataDirectory::DoLog(const std::string& logMessage) {
  // An exception from the handler reaches the caller; within RunLogged a std::exception thrown
  // here makes the backup or restore return false.
  if (FLogCallback) FLogCallback.Handler(FLogCallback.ClientData, logMessage);
}

// --- Remote requests ----------------------------------------------------------------------

TRemoteDirectoryPeer& TDataDirectory::Remote() {
  // The peer is kept for the directory's lifetime, so later requests reuse it.
  if (!FRemote) FRemote = FDataSession->RemotePeers().NewDirectoryPeer(*this);
  return *FRemote;
}

}  // namespace norvik

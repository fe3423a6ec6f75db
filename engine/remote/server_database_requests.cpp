// The main server's requests on a client's databases as a whole: listing and opening server
// databases, closing them, table passwords, transactions, backup and restore, and the lists
// and rights a client may ask about (server_requests.h has their layouts).

#include <algorithm>
#include <functional>

#include "engine/cursor/data_cursor.h"
#include "engine/library/engine_errors.h"
#include "engine/library/locale_collation.h"
#include "engine/library/os_confined_file.h"
#include "engine/library/os_paths.h"
#include "engine/library/rights_mask.h"
#include "engine/remote/backup_paths.h"
#include "engine/remote/data_server.h"
#include "engine/remote/server_requests.h"
#include "engine/remote/server_session.h"
#include "engine/storage/data_directory.h"
#include "engine/storage/data_session.h"
#include "engine/storage/database_rights.h"

namespace norvik {
namespace {

// Clients from this version on send the keep-tables-open flag of an open.
constexpr int64_t kKeepTablesOpenVersion = 41700;
// Clients from this version on send the tables of a restricted transaction.
constexpr int64_t kTransactionTablesVersion = 40600;

bool IsMemoryName(const std::string& name) {
  return OSCompareStrings(0, name, "Memory", 0, true) == 0;
}

// A count of values that follow: each takes at least its 4-byte length, so a count beyond
// what is left of the request is refused before anything is set aside for it.
std::vector<std::string> ReadNames(TFrameReader& in) {
  const int32_t count = in.UnpackInt32();
  // With 40 bytes left, a count of 10 passes and 11 is refused. The test for a negative count also
  // protects the cast below, which would turn -1 into a huge size.
  if (count < 0 || count > in.Remaining() / 4) RaiseError(NORVIK_UNCOMPRESS);
  std::vector<std::string> names;
  names.reserve(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) names.push_back(in.UnpackString());
  return names;
}

void PackNames(TFrameWriter& out, const std::vector<std::string>& names) {
  out.PackInt32(static_cast<int32_t>(names.size()));
  for (const std::string& name : names) out.PackString(name);
}

// Takes the directory's progress and log callbacks for one backup or restore, sending them
// to the client as one-way callbacks, and takes them off again afterwards: they never outlive
// the connection that asked for them.
using TCallbackSender =
    std::function<void(uint16_t kind, const std::function<void(TFrameWriter&)>&)>;

class TRelayedProgress {
 public:
  // The handlers hold their own copy of send, because callers pass a temporary that is gone as
  // soon as this constructor's statement ends. A callback the client did not ask for is not set.
  TRelayedProgress(const TCallbackSender& send, TDataDirectory& directory, bool progress, bool log)
      : FDirectory(directory) {
    if (progress) {
      directory.SetSteppedProgressCallback(
          nullptr, [send](TClientObject*, const std::string& step, uint16_t percent) {
            send(CALLBACK_STEPPED_PROGRESS, [&](TFrameWriter& out) {
              out.PackString(step);
              out.PackUInt16(percent);
            });
            // The message is one-way, so no answer from the client can change this result.
            return true;
          });
    }
    if (log) {
      directory.SetLogCallback(nullptr, [send](TClientObject*, const std::string& line) {
        send(CALLBACK_LOG, [&](TFrameWriter& out) { out.PackString(line); });
        return true;
      });
    }
  }
  // Both callbacks are cleared whether or not this object set them. As a destructor it also runs
  // when the backup or restore raises, so the directory is not left calling into the connection.
  ~TRelayedProgress() {
    FDirectory.SetSteppedProgressCallback(nullptr, {});
    FDirectory.SetLogCallback(nullptr, {});
  }
  TRelayedProgress(const TRelayedProgress&) = delete;
  TRelayedProgress& operator=(const TRelayedProgress&) = delete;

 private:
  TDataDirectory& FDirectory;
};

}  // namespace

// The returned function holds this connection by pointer and must not be used after it is gone.
// The empty reader fills the place of an answer, as these callbacks bring none back.
std::function<void(uint16_t, const std::function<void(TFrameWriter&)>&)>
TMainConnection::OneWayCallbacks() {
  return [this](uint16_t kind, const std::function<void(TFrameWriter&)>& pack) {
    TFrameReader none(nullptr, 0);
    Callback(kind, pack, none);
  };
}

// The cast is unchecked: FSession must be set and must point to a TServerSession.
TServerSession& TMainConnection::ServerSession() {
  return static_cast<TServerSession&>(*FSession);
}

// Takes the handle from the reader's current position, so a handler must call this exactly where
// its request's layout has the database handle.
TDataDirectory& TMainConnection::ReadDatabase() {
  return ServerSession().Databases().Find(Reader().UnpackUInt32());
}

// Tests the rights that DoOpenDataDirectory stored on the directory when it opened it, and raises
// if the bit is missing. Handlers call it before they touch any backup file.
void TMainConnection::CheckRight(TDataDirectory& directory, uint8_t right) {
  if (!IsRightSet(static_cast<uint32_t>(directory.GetServerRights()), right)) {
    RaiseError(NORVIK_REMOTENOTAUTH,
               {.UserName = FSession->FUserName, .DatabaseName = directory.GetName()});
  }
}

// Returns the part of path below the real backup folder, or an empty string if path is not inside
// it. With the folder /srv/b, the path /srv/b/x/a.bak gives x/a.bak, while /srv/b2/a.bak fails the
// slash test and /srv/b/ is too short to name anything. The length test comes first, so indexing
// path at real.size() stays in range.
std::string TMainConnection::BelowConfinedRoot(TDataDirectory& directory, const std::string& root,
                                               const std::string& path) {
  const std::string real = OSRealPath(DatabaseBackupRoot(
      root, directory.GetName(), directory.GetInMemory(), ServerMemoryPath(FSession->GetHandle())));
  if (real.empty() || path.size() <= real.size() + 1 || path.compare(0, real.size(), real) != 0 ||
      path[real.size()] != '/') {
    return {};
  }
  return path.substr(real.size() + 1);
}

// Works out where a new backup is to be written, opening the folder it goes into rather than the
// file itself. The returned path is built on folder->GetPath(), so the caller owns folder and
// keeps it until the backup is written.
std::string TMainConnection::NewBackupPath(TDataDirectory& directory, const std::string& name,
                                           std::unique_ptr<TOSConfinedFile>& folder) {
  const std::string& backupRoot = Server().Settings().BackupRoot;
  const std::string below =
      BelowConfinedRoot(directory, backupRoot, ConfinedPath(directory, backupRoot, name));
  // For x/y/a.bak the folder opened is x/y and the file name is a.bak. Without a slash the root
  // itself is opened and the whole of below is the file name.
  const size_t slash = below.rfind('/');
  const std::string root =
      OSRealPath(DatabaseBackupRoot(backupRoot, directory.GetName(), directory.GetInMemory(),
                                    ServerMemoryPath(FSession->GetHandle())));
  if (!below.empty()) {
    folder =
        TOSConfinedFile::OpenFolder(root, slash == std::string::npos ? "" : below.substr(0, slash));
  }
  // below must be tested first: when it is empty no folder was opened, and folder may be null.
  if (below.empty() || !folder->GetOpen()) {
    RaiseError(
        NORVIK_REMOTENOTAUTH,
        {.UserName = FSession->FUserName, .DatabaseName = directory.GetName(), .TableName = name});
  }
  return folder->GetPath() + "/" + below.substr(slash == std::string::npos ? 0 : slash + 1);
}

// Has three outcomes: the opened file, nullptr if the name lies inside the backup folder but
// nothing exists there, or an error for everything else. Callers answer nullptr with a plain
// false, so a missing backup does not look like a refused one.
std::unique_ptr<TOSConfinedFile> TMainConnection::BackupFile(TDataDirectory& directory,
                                                             const std::string& name) {
  const std::string& backupRoot = Server().Settings().BackupRoot;
  const std::string path = ConfinedPath(directory, backupRoot, name);
  const std::string below = BelowConfinedRoot(directory, backupRoot, path);
  const std::string root =
      OSRealPath(DatabaseBackupRoot(backupRoot, directory.GetName(), directory.GetInMemory(),
                                    ServerMemoryPath(FSession->GetHandle())));
  std::unique_ptr<TOSConfinedFile> file;
  if (!below.empty()) file = std::make_unique<TOSConfinedFile>(root, below, false);
  if (file && file->GetOpen()) return file;
  if (!below.empty() && !OSNameExists(path)) return nullptr;
  RaiseError(
      NORVIK_REMOTENOTAUTH,
      {.UserName = FSession->FUserName, .DatabaseName = directory.GetName(), .TableName = name});
}

// Resolves a client's backup name against the database's own backup folder. An empty result from
// ResolveBackupPath is a refusal and raises here, so callers never get an empty path.
std::string TMainConnection::ConfinedPath(TDataDirectory& directory, const std::string& root,
                                          const std::string& name) {
  const std::string folder = DatabaseBackupRoot(root, directory.GetName(), directory.GetInMemory(),
                                                ServerMemoryPath(FSession->GetHandle()));
  const std::string path = ResolveBackupPath(folder, name);
  if (path.empty()) {
    RaiseError(
        NORVIK_REMOTENOTAUTH,
        {.UserName = FSession->FUserName, .DatabaseName = directory.GetName(), .TableName = name});
  }
  return path;
}

// Returns false for a code it does not handle, with nothing read and no reply begun. True means
// the handler has sent its own reply; an error raised by a handler passes straight through.
bool TMainConnection::HandleDatabaseRequest(TRequestCode code) {
  switch (code) {
    case REQUEST_GETTABLENAMES:
      DoGetTableNames();
      return true;
    case REQUEST_OPENDATADIR:
      DoOpenDataDirectory();
      return true;
    case REQUEST_CLOSEDATADIR:
      DoCloseDataDirectory();
      return true;
    case REQUEST_ADDPASSWORD:
    case REQUEST_DELPASSWORD:
    case REQUEST_DELALLPASSWORDS:
      DoPassword(code);
      return true;
    case REQUEST_STARTTRANS:
      DoStartTransaction();
      return true;
    case REQUEST_COMMITTRANS:
      DoCommitTransaction();
      return true;
    case REQUEST_ROLLBACKTRANS:
      DoRollbackTransaction();
      return true;
    case REQUEST_BACKUP:
      DoBackup();
      return true;
    case REQUEST_BACKUPINFO:
      DoBackupInfo();
      return true;
    case REQUEST_RESTORE:
      DoRestore();
      return true;
    case REQUEST_TABLEEXISTS:
      DoTableExists();
      return true;
    case REQUEST_GETDBNAMES:
    case REQUEST_GETPROCNAMES:
      DoGetNames(code);
      return true;
    case REQUEST_GETDBUSER:
      DoGetDatabaseUser();
      return true;
    default:
      return false;
  }
}

void TMainConnection::DoGetTableNames() {
  TDataDirectory& directory = ReadDatabase();
  std::vector<std::string> names;
  // The names are gathered before the reply is begun, so an error while listing leaves no
  // half-written reply.
  directory.ListTableNames(names);
  TFrameWriter reply = BeginReply();
  PackNames(reply, names);
  EndReply();
}

void TMainConnection::DoOpenDataDirectory() {
  TFrameReader& in = Reader();
  const std::string name = in.UnpackString();
  // The version is tested first so that the flag is read only if the client sent it: version 41699
  // gets false and the reader does not move.
  const bool keepTablesOpen = FClientVersion >= kKeepTablesOpenVersion && in.UnpackBool();
  TServerSession& session = ServerSession();
  TDataSession& data = session.DataSession();
  TDataDirectory* directory = nullptr;
  int32_t rights = 0;
  // The memory name is tested before the configuration is asked, so a configured database of the
  // same name is not reached through this request.
  if (IsMemoryName(name)) {
    // The session's own in-memory database, named after the server session.
    directory = data.OpenDataDirectory(name, ServerMemoryPath(session.GetHandle()), keepTablesOpen,
                                       true, false);
    rights = Server().Configuration().GetAdminRights();
  } else {
    std::string path;
    // CheckForDatabase also fills in path, which the open below needs.
    if (!Server().Configuration().CheckForDatabase(session.FUserName, name, path)) {
      RaiseError(NORVIK_REMOTENODB, {.UserName = session.FUserName, .DatabaseName = name});
    }
    directory = data.OpenDataDirectory(name, path, keepTablesOpen, true, true);
    rights = Server().Configuration().GetDatabaseRights(session.FUserName, name);
  }
  // The directory is open from here on, so a failure closes it again before the error goes on to
  // the caller.
  try {
    // Set before the client gets a handle, since CheckRight relies on this value for later
    // requests.
    directory->SetServerRights(rights);
    const uint32_t handle = session.Databases().Open(directory);
    TFrameWriter reply = BeginReply();
    reply.PackUInt32(handle);
    reply.PackBool(directory->GetReadOnly());
    EndReply();
  } catch (...) {
    data.CloseDataDirectory(directory, true);
    throw;
  }
}

void TMainConnection::DoCloseDataDirectory() {
  TServerSession& session = ServerSession();
  // The handle is given up first, so that Holds below tells whether the client has the same
  // database open under another one. If it was opened twice, the first close leaves the cursors
  // and statements alone.
  TDataDirectory& directory = session.Databases().Close(Reader().UnpackUInt32());
  // The last close of the client's frees the cursors it made there, also when the engine
  // session keeps the database open for another use of its own.
  if (!session.Databases().Holds(&directory)) {
    // Statements go first, together with their result cursors. ForgetDirectory then returns only
    // the cursors the client made, so the loop does not delete a result cursor.
    FreeStatements(directory);
    for (TDataCursor* cursor : session.Cursors().ForgetDirectory(&directory)) {
      // The filters must let go of the cursor while it still exists.
      session.Filters().ForgetCursor(cursor);
      delete cursor;
    }
  }
  // Comes last because the steps above still use the directory.
  session.DataSession().CloseDataDirectory(&directory, true);
  BeginReply();
  EndReply();
}

void TMainConnection::DoPassword(TRequestCode code) {
  TDataSession& data = ServerSession().DataSession();
  // This request carries no password, so the reader is left alone. Passwords belong to the whole
  // data session, which is why no database handle is read for any of the three codes.
  if (code == REQUEST_DELALLPASSWORDS) {
    data.DeleteAllPasswords();
  } else {
    std::string password = Reader().UnpackString();
    if (code == REQUEST_ADDPASSWORD) {
      data.AddPassword(password);
    } else {
      data.DeletePassword(password);
    }
    std::fill(password.begin(), password.end(), '\0');
  }
  BeginReply();
  EndReply();
}

void TMainConnection::DoStartTransaction() {
  TDataDirectory& directory = ReadDatabase();
  std::vector<std::string> tables;
  // Older clients send no list, so tables stays empty for them. The database handle comes before
  // the list and has to be read first.
  if (FClientVersion >= kTransactionTablesVersion) tables = ReadNames(Reader());
  directory.StartTransaction(true, tables);
  BeginReply();
  EndReply();
}

void TMainConnection::DoCommitTransaction() {
  TFrameReader& in = Reader();
  TDataDirectory& directory = ReadDatabase();
  // Still has to be read, or forceFlush would take this value instead of its own.
  in.UnpackBool();  // release locks: a commit always releases them
  const bool forceFlush = in.UnpackBool();
  directory.CommitTransaction(forceFlush, true, true);
  BeginReply();
  EndReply();
}

void TMainConnection::DoRollbackTransaction() {
  ReadDatabase().RollbackTransaction(true);
  BeginReply();
  EndReply();
}

void TMainConnection::DoBackup() {
  TFrameReader& in = Reader();
  TDataDirectory& directory = ReadDatabase();
  const std::string name = in.UnpackString();
  const std::string description = in.UnpackString();
  const uint8_t compression = in.UnpackUInt8();
  const std::vector<std::string> tables = ReadNames(in);
  const bool progress = in.UnpackBool();
  const bool log = in.UnpackBool();
  // The whole request is read before anything is decided, and the right is tested before any path
  // is resolved or folder opened.
  CheckRight(directory, BACKUP_RIGHT);
  // Levels 0 to 9 are accepted; the value is unsigned, so no lower bound is needed.
  if (compression > 9) RaiseError(NORVIK_UNCOMPRESS);
  // Declared outside the block below so that the folder stays open until the backup has finished.
  std::unique_ptr<TOSConfinedFile> folder;
  const std::string path = NewBackupPath(directory, name, folder);
  bool done = false;
  {
    // The inner block takes the callbacks off before the reply is begun, so no progress or log
    // message can fall into the middle of it.
    TRelayedProgress relay(OneWayCallbacks(), directory, progress, log);
    done = directory.Backup(path, description, compression, tables, false, false);
  }
  TFrameWriter reply = BeginReply();
  reply.PackBool(done);
  EndReply();
}

void TMainConnection::DoBackupInfo() {
  TFrameReader& in = Reader();
  TDataDirectory& directory = ReadDatabase();
  const std::string name = in.UnpackString();
  // Looking into a backup takes the same right as restoring it.
  CheckRight(directory, RESTORE_RIGHT);
  const std::unique_ptr<TOSConfinedFile> file = BackupFile(directory, name);
  std::string description;
  TDateTime dateTime = 0;
  std::vector<std::string> tables;
  // A missing backup gives a null file, and BackupInfo is then not called.
  const bool done = file && directory.BackupInfo(file->GetPath(), description, dateTime, tables);
  // A failed call may have filled some of these already. Clearing them gives the client the same
  // fields as on success, only empty: false, no description, a zero date and a table count of 0.
  if (!done) {
    description.clear();
    dateTime = 0;
    tables.clear();
  }
  TFrameWriter reply = BeginReply();
  reply.PackBool(done);
  reply.PackString(description);
  reply.PackDouble(dateTime);
  PackNames(reply, tables);
  EndReply();
}

void TMainConnection::DoRestore() {
  TFrameReader& in = Reader();
  TDataDirectory& directory = ReadDatabase();
  const std::string name = in.UnpackString();
  const std::vector<std::string> tables = ReadNames(in);
  const bool progress = in.UnpackBool();
  const bool log = in.UnpackBool();
  CheckRight(directory, RESTORE_RIGHT);
  const std::unique_ptr<TOSConfinedFile> file = BackupFile(directory, name);
  bool done = false;
  // Without a file nothing is restored and no callbacks are set; the client gets false.
  if (file) {
    TRelayedProgress relay(OneWayCallbacks(), directory, progress, log);
    done = directory.Restore(file->GetPath(), tables, false, false);
  }
  TFrameWriter reply = BeginReply();
  reply.PackBool(done);
  EndReply();
}

void TMainConnection::DoTableExists() {
  TFrameReader& in = Reader();
  TDataDirectory& directory = ReadDatabase();
  const std::string name = in.UnpackString();
  // A name that BareTableName rejects is answered like a table that does not exist and never
  // reaches the directory.
  const bool exists = BareTableName(name) && directory.DataTableExists(name, false, false);
  TFrameWriter reply = BeginReply();
  reply.PackBool(exists);
  EndReply();
}

void TMainConnection::DoGetNames(TRequestCode code) {
  const std::string& user = FSession->FUserName;
  TConfiguration& configuration = Server().Configuration();
  // Both requests share one reply layout, a count followed by the names, and both lists are asked
  // for on behalf of the session's own user.
  const std::vector<std::string> names = code == REQUEST_GETDBNAMES
                                             ? configuration.GetDatabaseList(user, true)
                                             : configuration.GetProcedureList(user, true);
  TFrameWriter reply = BeginReply();
  PackNames(reply, names);
  EndReply();
}

void TMainConnection::DoGetDatabaseUser() {
  TFrameReader& in = Reader();
  const std::string databaseName = in.UnpackString();
  const std::string userName = in.UnpackString();
  TConfiguration& configuration = Server().Configuration();
  // Users may ask only about themselves. This is tested before any lookup, so the error for
  // another user's name is the same whether or not the database exists.
  if (OSCompareStrings(0, userName, FSession->FUserName, 0, true) != 0) {
    RaiseError(NORVIK_REMOTENODBUSER, {.UserName = userName, .DatabaseName = databaseName});
  }
  std::string description, path;
  // Called only to learn whether the database exists; the description and path it fills in are not
  // sent. A missing database and a user without an entry in it thus get different errors.
  if (!configuration.GetDatabase(databaseName, description, path)) {
    RaiseError(NORVIK_REMOTENODB, {.UserName = userName, .DatabaseName = databaseName});
  }
  int32_t rights = 0;
  if (!configuration.GetDatabaseUser(databaseName, userName, rights)) {
    RaiseError(NORVIK_REMOTENODBUSER, {.UserName = userName, .DatabaseName = databaseName});
  }
  TFrameWriter reply = BeginReply();
  reply.PackInt32(rights);
  EndReply();
}

}  // namespace norvik

// The engine object's interface to its database server: the configuration's administration
// with the engine's error codes, the listeners, facts and sessions of the server, and the
// log's two notifications (the other notifications are engine/storage's).
//
// An engine that does not run as a server refuses every one of these with 11308 and the
// reason as its remote name, instead of doing nothing: a caller that administers the wrong
// engine hears so.
#include <algorithm>
#include <string_view>

#include "engine/library/engine_errors.h"
#include "engine/library/locale_collation.h"
#include "engine/remote/data_server.h"
#include "engine/remote/server_item_errors.h"
#include "engine/storage/data_engine.h"

namespace norvik {
namespace {

// Given as the remote name in the error that Server() raises, where no server's own name can be
// used.
constexpr std::string_view kNotAServer = "this engine, which does not run as a database server";
// The least Timeout that ModifyServerConfig stores. It is a uint16_t because std::max needs both
// its arguments to have one type.
constexpr uint16_t kLeastConnectTimeout = 60;

// Equality as OSCompareStrings sees it, where 0 means equal, and not a comparison byte by byte.
bool SameText(std::string_view a, std::string_view b) {
  return OSCompareStrings(0, a, b, 0, true) == 0;
}

// A database name an administrator may not give: empty, or one of the names the engine
// keeps for itself.
bool ReservedDatabaseName(const std::string& name) {
  // SameText makes the two names reserved in whatever spelling the comparison takes as equal, not
  // just in the one written here.
  return name.empty() || SameText(name, "Memory") || SameText(name, "Remote_Query");
}

}  // namespace

// The way to the server for the administration methods below, so the refusal of an engine without
// one is written once. Either condition alone is enough to refuse. RaiseError does not return, so
// FServer is dereferenced only when it is set. The reference is to the engine's own object and the
// caller must not delete it.
TDataServer& TDataEngine::Server() {
  if (!FIsServer || !FServer) {
    RaiseError(NORVIK_REMOTEINVREQUEST, {.RemoteName = std::string(kNotAServer)});
  }
  return *FServer;
}

// --- Users ---------------------------------------------------------------------------------------

void TDataEngine::GetServerUserNames(std::vector<std::string>& list) {
  // Cleared before Server() can raise, so that a refused call leaves an empty list and not the
  // names of an earlier call.
  list.clear();
  list = Server().Configuration().GetUserList();
}

// Fills the description, the administrator flag and the connection limit. The password argument is
// an output too, but is empty after a successful call.
void TDataEngine::GetServerUser(const std::string& userName, std::string& userPassword,
                                std::string& userDescription, bool& isAdministrator,
                                uint16_t& maxConnections) {
  TDataServer& server = Server();
  if (!server.Configuration().GetUser(userName, userPassword, userDescription, isAdministrator,
                                      maxConnections)) {
    RaiseError(NORVIK_REMOTENOUSER, {.RemoteName = server.Settings().Name, .UserName = userName});
  }
  // GetUser has the password among its outputs, and this keeps it from reaching the caller. A
  // caller that reads a user, changes one field and hands everything to ModifyServerUser therefore
  // hands over an empty password unless it sets one itself.
  userPassword.clear();
}

void TDataEngine::AddServerUser(const std::string& userName, const std::string& userPassword,
                                const std::string& userDescription, bool isAdministrator,
                                uint16_t maxConnections) {
  TDataServer& server = Server();
  // Tested before the configuration is asked, so that an empty name gets its own error code. A
  // false from AddUser can then be reported as a name already in use.
  if (userName.empty()) RaiseError(NORVIK_REMOTEINVUSER, {.RemoteName = server.Settings().Name});
  if (!server.Configuration().AddUser(userName, userPassword, userDescription, isAdministrator,
                                      maxConnections)) {
    RaiseError(NORVIK_REMOTEDUPUSER, {.RemoteName = server.Settings().Name, .UserName = userName});
  }
}

// Hands over all the fields together, so the caller must supply the unchanged ones as well. The
// name selects the user and cannot be changed by this call.
void TDataEngine::ModifyServerUser(const std::string& userName, const std::string& userPassword,
                                   const std::string& userDescription, bool isAdministrator,
                                   uint16_t maxConnections) {
  TDataServer& server = Server();
  if (!server.Configuration().ModifyUser(userName, userPassword, userDescription, isAdministrator,
                                         maxConnections)) {
    RaiseError(NORVIK_REMOTENOUSER, {.RemoteName = server.Settings().Name, .UserName = userName});
  }
}

// Changes the password alone: the caller need not know the description, the flag and the limit
// that ModifyServerUser asks for.
void TDataEngine::ModifyServerUserPassword(const std::string& userName,
                                           const std::string& userPassword) {
  TDataServer& server = Server();
  if (!server.Configuration().ModifyUserPassword(userName, userPassword)) {
    RaiseError(NORVIK_REMOTENOUSER, {.RemoteName = server.Settings().Name, .UserName = userName});
  }
}

void TDataEngine::DeleteServerUser(const std::string& userName) {
  TDataServer& server = Server();
  // The result of the deletion itself tells whether the user existed. No look-up is made first, so
  // nothing can change between a check and the deletion.
  if (!server.Configuration().DeleteUser(userName)) {
    RaiseError(NORVIK_REMOTENOUSER, {.RemoteName = server.Settings().Name, .UserName = userName});
  }
}

// --- Databases -----------------------------------------------------------------------------------

void TDataEngine::GetServerDatabaseNames(std::vector<std::string>& list) {
  list.clear();
  list = Server().Configuration().GetAllDatabaseList();
}

void TDataEngine::GetServerDatabase(const std::string& databaseName,
                                    std::string& databaseDescription, std::string& serverPath) {
  TDataServer& server = Server();
  if (!server.Configuration().GetDatabase(databaseName, databaseDescription, serverPath)) {
    RaiseError(NORVIK_REMOTENODB,
               {.RemoteName = server.Settings().Name, .DatabaseName = databaseName});
  }
}

void TDataEngine::AddServerDatabase(const std::string& databaseName,
                                    const std::string& databaseDescription,
                                    const std::string& serverPath) {
  TDataServer& server = Server();
  // Built once, ahead of the checks, because both errors below name the same server and database.
  const TErrorArgs args{.RemoteName = server.Settings().Name, .DatabaseName = databaseName};
  // A name such as "Memory" ends here as invalid and never reaches AddDatabase, so it cannot be
  // reported as a duplicate.
  if (ReservedDatabaseName(databaseName)) RaiseError(NORVIK_REMOTEINVDB, args);
  bool directoryError = false;
  if (!server.Configuration().AddDatabase(databaseName, databaseDescription, serverPath,
                                          directoryError)) {
    // AddDatabase returns false for two failures, and directoryError tells them apart. If it was
    // set, the directory is at fault and the database is reported as invalid; if it is still
    // false, the name is taken and the error is the duplicate one.
    RaiseError(directoryError ? NORVIK_REMOTEINVDB : NORVIK_REMOTEDUPDB, args);
  }
}

void TDataEngine::ModifyServerDatabase(const std::string& databaseName,
                                       const std::string& databaseDescription,
                                       const std::string& serverPath) {
  TDataServer& server = Server();
  bool directoryError = false;
  if (!server.Configuration().ModifyDatabase(databaseName, databaseDescription, serverPath,
                                             directoryError)) {
    // The flag is read as in AddServerDatabase, but its false case differs: here it means that no
    // database has this name, so the error is NORVIK_REMOTENODB.
    RaiseError(directoryError ? NORVIK_REMOTEINVDB : NORVIK_REMOTENODB,
               {.RemoteName = server.Settings().Name, .DatabaseName = databaseName});
  }
}

void TDataEngine::DeleteServerDatabase(const std::string& databaseName) {
  TDataServer& server = Server();
  if (!server.Configuration().DeleteDatabase(databaseName)) {
    RaiseError(NORVIK_REMOTENODB,
               {.RemoteName = server.Settings().Name, .DatabaseName = databaseName});
  }
}

namespace {

// 11294 unless the database exists.
void CheckDatabase(TDataServer& server, const std::string& databaseName) {
  // GetDatabase serves only as a test of existence here; the two strings are there because it
  // needs somewhere to put its results.
  std::string description, path;
  if (!server.Configuration().GetDatabase(databaseName, description, path)) {
    RaiseError(NORVIK_REMOTENODB,
               {.RemoteName = server.Settings().Name, .DatabaseName = databaseName});
  }
}

// Puts both the database and the user in the error, since the failure concerns the pair. The code
// is the caller's choice: the add method passes the duplicate one, the others the one for a
// missing user.
[[noreturn]] void RaiseDatabaseUser(TErrorCode code, TDataServer& server,
                                    const std::string& databaseName, const std::string& user) {
  RaiseError(
      code, {.RemoteName = server.Settings().Name, .UserName = user, .DatabaseName = databaseName});
}

// 11300 unless the procedure exists.
void CheckProcedure(TDataServer& server, const std::string& procedureName) {
  // Needed only as a place for GetProcedure's output; what counts is whether the procedure was
  // found.
  std::string description;
  if (!server.Configuration().GetProcedure(procedureName, description)) {
    RaiseError(REMOTE_NO_PROCEDURE,
               {.RemoteName = server.Settings().Name, .ProcedureName = procedureName});
  }
}

// The counterpart of RaiseDatabaseUser for a procedure and a user of it.
[[noreturn]] void RaiseProcedureUser(TErrorCode code, TDataServer& server,
                                     const std::string& procedureName, const std::string& user) {
  RaiseError(
      code,
      {.RemoteName = server.Settings().Name, .UserName = user, .ProcedureName = procedureName});
}

}  // namespace

void TDataEngine::GetServerDatabaseUserNames(const std::string& databaseName,
                                             std::vector<std::string>& list) {
  list.clear();
  TDataServer& server = Server();
  // The database is checked only after a failure, which spares the usual call a second look-up.
  // When the database does exist, CheckDatabase returns and the caller gets the list as
  // GetDatabaseUserList left it.
  if (!server.Configuration().GetDatabaseUserList(databaseName, list)) {
    CheckDatabase(server, databaseName);
  }
}

void TDataEngine::GetServerDatabaseUser(const std::string& databaseName,
                                        const std::string& authorizedUser, int32_t& rights) {
  TDataServer& server = Server();
  // Must come before the look-up of the user. GetDatabaseUser answers with a plain false, so
  // without this check a mistyped database name would be reported as a missing user. The other
  // methods for one user of a database keep the same order.
  CheckDatabase(server, databaseName);
  if (!server.Configuration().GetDatabaseUser(databaseName, authorizedUser, rights)) {
    RaiseDatabaseUser(NORVIK_REMOTENODBUSER, server, databaseName, authorizedUser);
  }
}

void TDataEngine::AddServerDatabaseUser(const std::string& databaseName,
                                        const std::string& authorizedUser, int32_t rights) {
  TDataServer& server = Server();
  CheckDatabase(server, databaseName);
  // The database is known to exist by now, so a false is taken to mean that the user is already
  // listed for it. The rights are passed on as given, with no check of their bits here.
  if (!server.Configuration().AddDatabaseUser(databaseName, authorizedUser, rights)) {
    RaiseDatabaseUser(NORVIK_REMOTEDUPDBUSER, server, databaseName, authorizedUser);
  }
}

void TDataEngine::ModifyServerDatabaseUser(const std::string& databaseName,
                                           const std::string& authorizedUser, int32_t rights) {
  TDataServer& server = Server();
  CheckDatabase(server, databaseName);
  // A user who is not listed for the database is an error and is not added; AddServerDatabaseUser
  // has to come first.
  if (!server.Configuration().ModifyDatabaseUser(databaseName, authorizedUser, rights)) {
    RaiseDatabaseUser(NORVIK_REMOTENODBUSER, server, databaseName, authorizedUser);
  }
}

void TDataEngine::DeleteServerDatabaseUser(const std::string& databaseName,
                                           const std::string& authorizedUser) {
  TDataServer& server = Server();
  CheckDatabase(server, databaseName);
  // Removes the user's entry for this one database through DeleteDatabaseUser; the user as such is
  // the business of DeleteServerUser.
  if (!server.Configuration().DeleteDatabaseUser(databaseName, authorizedUser)) {
    RaiseDatabaseUser(NORVIK_REMOTENODBUSER, server, databaseName, authorizedUser);
  }
}

// --- Procedures ----------------------------------------------------------------------------------

void TDataEngine::GetServerProcedureNames(std::vector<std::string>& list) {
  list.clear();
  list = Server().Configuration().GetAllProcedureList();
}

void TDataEngine::GetServerProcedure(const std::string& procedureName,
                                     std::string& procedureDescription) {
  TDataServer& server = Server();
  if (!server.Configuration().GetProcedure(procedureName, procedureDescription)) {
    // Called for its error: it repeats the look-up and raises 11300 with the procedure's name when
    // the procedure is not there.
    CheckProcedure(server, procedureName);
  }
}

void TDataEngine::AddServerProcedure(const std::string& procedureName,
                                     const std::string& procedureDescription) {
  TDataServer& server = Server();
  const TErrorArgs args{.RemoteName = server.Settings().Name, .ProcedureName = procedureName};
  // Only an empty name is invalid for a procedure. The reserved names that AddServerDatabase
  // refuses are not tested here.
  if (procedureName.empty()) RaiseError(REMOTE_INVALID_PROCEDURE, args);
  if (!server.Configuration().AddProcedure(procedureName, procedureDescription)) {
    RaiseError(REMOTE_DUPLICATE_PROCEDURE, args);
  }
}

// The name selects the procedure and stays as it is; the description is the one thing this call
// can change.
void TDataEngine::ModifyServerProcedure(const std::string& procedureName,
                                        const std::string& procedureDescription) {
  TDataServer& server = Server();
  if (!server.Configuration().ModifyProcedure(procedureName, procedureDescription)) {
    CheckProcedure(server, procedureName);
  }
}

void TDataEngine::DeleteServerProcedure(const std::string& procedureName) {
  TDataServer& server = Server();
  // The deletion is tried first, and CheckProcedure runs only if it fails, to raise 11300 for a
  // procedure that does not exist.
  if (!server.Configuration().DeleteProcedure(procedureName)) CheckProcedure(server, procedureName);
}

void TDataEngine::GetServerProcedureUserNames(const std::string& procedureName,
                                              std::vector<std::string>& list) {
  list.clear();
  TDataServer& server = Server();
  // Works like the list of a database's users: a procedure without the wanted list is looked up
  // only after the failure, and 11300 is raised if it does not exist.
  if (!server.Configuration().GetProcedureUserList(procedureName, list)) {
    CheckProcedure(server, procedureName);
  }
}

void TDataEngine::GetServerProcedureUser(const std::string& procedureName,
                                         const std::string& authorizedUser, int32_t& rights) {
  TDataServer& server = Server();
  // Separates the two possible errors: a missing procedure raises 11300 here, so that the false
  // below can be reported as a user missing from an existing procedure. The three methods that
  // follow rely on the same order.
  CheckProcedure(server, procedureName);
  if (!server.Configuration().GetProcedureUser(procedureName, authorizedUser, rights)) {
    RaiseProcedureUser(REMOTE_NO_PROCEDURE_USER, server, procedureName, authorizedUser);
  }
}

void TDataEngine::AddServerProcedureUser(const std::string& procedureName,
                                         const std::string& authorizedUser, int32_t rights) {
  TDataServer& server = Server();
  CheckProcedure(server, procedureName);
  // With the procedure known to exist, a false is reported as a user it already has. Existing
  // rights are changed through ModifyServerProcedureUser instead.
  if (!server.Configuration().AddProcedureUser(procedureName, authorizedUser, rights)) {
    RaiseProcedureUser(REMOTE_DUPLICATE_PROCEDURE_USER, server, procedureName, authorizedUser);
  }
}

void TDataEngine::ModifyServerProcedureUser(const std::string& procedureName,
                                            const std::string& authorizedUser, int32_t rights) {
  TDataServer& server = Server();
  CheckProcedure(server, procedureName);
  // Needs an entry made earlier by AddServerProcedureUser; for a user without one the error names
  // both the procedure and the user.
  if (!server.Configuration().ModifyProcedureUser(procedureName, authorizedUser, rights)) {
    RaiseProcedureUser(REMOTE_NO_PROCEDURE_USER, server, procedureName, authorizedUser);
  }
}

void TDataEngine::DeleteServerProcedureUser(const std::string& procedureName,
                                            const std::string& authorizedUser) {
  TDataServer& server = Server();
  CheckProcedure(server, procedureName);
  if (!server.Configuration().DeleteProcedureUser(procedureName, authorizedUser)) {
    RaiseProcedureUser(REMOTE_NO_PROCEDURE_USER, server, procedureName, authorizedUser);
  }
}

// --- Scheduled events ----------------------------------------------------------------------------

void TDataEngine::GetServerEventNames(std::vector<std::string>& list) {
  list.clear();
  list = Server().Configuration().GetEventList();
}

void TDataEngine::GetServerEvent(const std::string& eventName, TConfigEvent& event) {
  TDataServer& server = Server();
  // GetEvent insists on this output, but the method has no argument to return it in, so its value
  // is dropped.
  bool inProgress = false;
  if (!server.Configuration().GetEvent(eventName, event, inProgress)) {
    RaiseError(REMOTE_NO_EVENT, {.RemoteName = server.Settings().Name, .EventName = eventName});
  }
}

void TDataEngine::AddServerEvent(const TConfigEvent& event) {
  TDataServer& server = Server();
  const TErrorArgs args{.RemoteName = server.Settings().Name, .EventName = event.Name};
  if (event.Name.empty()) RaiseError(REMOTE_INVALID_EVENT, args);
  // The argument is const, so the change to LastRun is made on a copy. LastRun starts at 0
  // whatever the caller's structure holds, for example when it was filled by GetServerEvent from
  // another event and then renamed.
  TConfigEvent added = event;
  added.LastRun = 0;
  if (!server.Configuration().AddEvent(added)) RaiseError(REMOTE_DUPLICATE_EVENT, args);
}

void TDataEngine::ModifyServerEvent(const TConfigEvent& event) {
  TDataServer& server = Server();
  // The event is found by event.Name. Unlike AddServerEvent, this passes LastRun on as the caller
  // filled it, so a caller should start from what GetServerEvent returned.
  if (!server.Configuration().ModifyEvent(event)) {
    RaiseError(REMOTE_NO_EVENT, {.RemoteName = server.Settings().Name, .EventName = event.Name});
  }
}

void TDataEngine::DeleteServerEvent(const std::string& eventName) {
  TDataServer& server = Server();
  if (!server.Configuration().DeleteEvent(eventName)) {
    RaiseError(REMOTE_NO_EVENT, {.RemoteName = server.Settings().Name, .EventName = eventName});
  }
}

// --- Settings ------------------------------------------------------------------------------------

void TDataEngine::GetServerConfig(TConfigurationData& config) {
  // Assigned into the caller's own structure: edits to it take effect only when it is given to
  // ModifyServerConfig.
  config = Server().Configuration().GetServer();
}

void TDataEngine::ModifyServerConfig(const TConfigurationData& config) {
  TDataServer& server = Server();
  TConfigurationData settings = config;
  // Too small a value is raised without an error: 30 becomes 60, while 60 and 300 stay as they
  // are. GetServerConfig may thus return another Timeout than the one that was sent. The copy is
  // needed because config is const.
  settings.Timeout = std::max(settings.Timeout, kLeastConnectTimeout);
  server.Configuration().ModifyServer(settings);
  // Comes after ModifyServer so that the new settings are already in place when the timer starts
  // again.
  server.RestartDeadSessionTimer();
}

// --- Listeners, facts and sessions ---------------------------------------------------------------

void TDataEngine::StartAdminServer() {
  // The four listener methods add only the refusal by Server(); starting and stopping, and what a
  // repeated call does, are left to the server object.
  Server().StartAdminServer();
}

void TDataEngine::StopAdminServer() {
  Server().StopAdminServer();
}

void TDataEngine::StartMainServer() {
  Server().StartMainServer();
}

void TDataEngine::StopMainServer() {
  Server().StopMainServer();
}

double TDataEngine::GetServerUTCDateTime() {
  return Server().GetUTCDateTime();
}

int64_t TDataEngine::GetServerUpTime() {
  // An engine without a server raises before this point, so a 0 is the server's own answer and not
  // a sign that there is no server. The same goes for the other figures here.
  return Server().GetUpTime();
}

double TDataEngine::GetServerMemoryUsage() {
  return Server().GetMemoryUsage();
}

int32_t TDataEngine::GetServerSessionCount() {
  return Server().GetServerSessionCount();
}

int32_t TDataEngine::GetServerConnectedSessionCount() {
  return Server().GetServerConnectedSessionCount();
}

bool TDataEngine::GetServerSessionInfo(int32_t sessionNum, TServerSessionInfo& info) {
  // A false is handed to the caller and not turned into an error, unlike in the configuration's
  // look-ups above, so the result must be tested before info is used.
  return Server().GetServerSessionInfo(sessionNum, info);
}

// Takes a session's ID, as RemoveServerSession does, and not the number that GetServerSessionInfo
// takes; the two are not interchangeable. A false from the server is passed on without an error.
bool TDataEngine::DisconnectServerSession(uint32_t sessionID) {
  // The session's connection is shut and its own thread detaches it.
  return Server().DropServerSessionConnection(sessionID);
}

bool TDataEngine::RemoveServerSession(uint32_t sessionID) {
  return Server().RemoveServerSession(sessionID);
}

// --- The log's notifications ---------------------------------------------------------------------

void TDataEngine::LogServerEvent(const TDataLogRecord& record) {
  // Does not go through Server(): with no handler the record is dropped quietly and 11308 is not
  // raised. The handler is kept in a local variable, so the one tested is the one called.
  if (const auto handler = ServerHandler(FServerLogEventCallback)) {
    // The handler works on this copy and not on the caller's record. It is made inside the
    // condition, so nothing is copied when nobody listens.
    const TDataLogRecord copy = record;
    handler(copy);
  }
}

TDataLogRecord TDataEngine::GetServerLogRecord(int32_t number) {
  TDataLogRecord record;
  // The handler is given the record to fill in. Without a handler the record goes back just as it
  // was constructed, and the caller gets no other sign that nothing was read.
  if (const auto handler = ServerHandler(FServerLogRecordCallback)) handler(number, record);
  return record;
}

}  // namespace norvik

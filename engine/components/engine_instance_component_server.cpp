// TNORVIKEngineInstance: the engine as a database server. Its settings (changed only while
// the engine is inactive), the server it starts with the engine, the local administration of
// that server and the server's events.
#include "engine/components/engine_instance_component.h"
#include "engine/components/session_component.h"
#include "engine/remote/engine_server.h"
#include "engine/storage/data_session.h"

namespace norvik {
namespace {

// The administration port listens on the loopback address unless an address is set.
constexpr std::string_view kLoopback = "127.0.0.1";

}  // namespace

// --- Settings ------------------------------------------------------------------------------------

void TNORVIKEngineInstance::SetServerName(const std::string& value) {
  // Works on a copy of all the settings and hands it over whole. The setter never writes
  // FServerSettings itself, so SetServerSettings is the one place that decides whether a change is
  // accepted. The other setters here do the same with one field each, so two changes are two
  // calls, the second starting from what the first left.
  TServerSettings settings = FServerSettings;
  settings.Name = value;
  SetServerSettings(settings);
}

void TNORVIKEngineInstance::SetServerDescription(const std::string& value) {
  TServerSettings settings = FServerSettings;
  settings.Description = value;
  SetServerSettings(settings);
}

void TNORVIKEngineInstance::SetServerMainAddress(const std::string& value) {
  // StartServer passes this address on as it stands, even when empty; only the administration
  // address has a substitute.
  TServerSettings settings = FServerSettings;
  settings.MainAddress = value;
  SetServerSettings(settings);
}

void TNORVIKEngineInstance::SetServerMainPort(int32_t value) {
  // StartServer reads the port from FServerSettings, so it has to be set before the engine starts
  // its server.
  TServerSettings settings = FServerSettings;
  settings.MainPort = value;
  SetServerSettings(settings);
}

void TNORVIKEngineInstance::SetServerMainThreadCacheSize(int32_t value) {
  // The main and administration ports have separate thread caches; changing this size leaves the
  // other as it is.
  TServerSettings settings = FServerSettings;
  settings.MainThreadCacheSize = value;
  SetServerSettings(settings);
}

void TNORVIKEngineInstance::SetServerAdminAddress(const std::string& value) {
  // An empty address is kept empty here. The loopback address is filled in only in StartServer's
  // own copy, so the setting still shows that none was chosen.
  TServerSettings settings = FServerSettings;
  settings.AdminAddress = value;
  SetServerSettings(settings);
}

void TNORVIKEngineInstance::SetServerAdminPort(int32_t value) {
  TServerSettings settings = FServerSettings;
  settings.AdminPort = value;
  SetServerSettings(settings);
}

void TNORVIKEngineInstance::SetServerAdminThreadCacheSize(int32_t value) {
  TServerSettings settings = FServerSettings;
  settings.AdminThreadCacheSize = value;
  SetServerSettings(settings);
}

void TNORVIKEngineInstance::SetServerEncryptedOnly(bool value) {
  // This flag and the encryption password are set by separate calls, in either order, as neither
  // setter looks at the other's value.
  TServerSettings settings = FServerSettings;
  settings.EncryptedOnly = value;
  SetServerSettings(settings);
}

void TNORVIKEngineInstance::SetServerEncryptionPassword(const std::string& value) {
  TServerSettings settings = FServerSettings;
  settings.EncryptionPassword = value;
  SetServerSettings(settings);
}

void TNORVIKEngineInstance::SetServerConfigFileName(const std::string& value) {
  // The file name and its password are separate fields; a caller who changes both makes both calls
  // before the server starts.
  TServerSettings settings = FServerSettings;
  settings.ConfigFileName = value;
  SetServerSettings(settings);
}

void TNORVIKEngineInstance::SetServerConfigPassword(const std::string& value) {
  TServerSettings settings = FServerSettings;
  settings.ConfigPassword = value;
  SetServerSettings(settings);
}

void TNORVIKEngineInstance::StartServer() {
  // Other engine types leave without an error, so the caller need not test the type first.
  if (FEngineType != etServer) return;
  const TServerSettings& from = FServerSettings;
  // The unqualified name is looked up in the class first, so the namespace is written out to get
  // the type that StartEngineServer takes. The fields are copied one by one: a setting added to
  // the class must be added here too, or the server never receives it.
  norvik::TServerSettings settings;
  settings.Name = from.Name;
  settings.Description = from.Description;
  settings.MainAddress = from.MainAddress;
  settings.MainPort = from.MainPort;
  settings.MainThreadCacheSize = from.MainThreadCacheSize;
  // With no address set, administration is reachable only from the same machine. A set address is
  // used unchanged.
  settings.AdminAddress = from.AdminAddress.empty() ? std::string(kLoopback) : from.AdminAddress;
  settings.AdminPort = from.AdminPort;
  settings.AdminThreadCacheSize = from.AdminThreadCacheSize;
  settings.EncryptedOnly = from.EncryptedOnly;
  settings.EncryptionPassword = from.EncryptionPassword;
  settings.ConfigFileName = from.ConfigFileName;
  settings.ConfigPassword = from.ConfigPassword;
  // None of the setters above covers this field; it is passed on as FServerSettings holds it.
  settings.PasswordIterations = from.PasswordIterations;
  StartEngineServer(Handle(), settings);
}

// --- Administration ------------------------------------------------------------------------------

void TNORVIKEngineInstance::GetServerUserNames(std::vector<std::string>& list) {
  // Cleared before the check, so a call that fails leaves the caller an empty list and not names
  // from an earlier one. The other name lists keep the same order.
  list.clear();
  // Returns nothing, so it can stop the call only by throwing, and the engine is then not reached.
  // Each administration method below makes this check before it uses the handle.
  CheckActive();
  Handle().GetServerUserNames(list);
}

void TNORVIKEngineInstance::GetServerUser(const std::string& userName, std::string& userPassword,
                                          std::string& userDescription, bool& isAdministrator,
                                          uint16_t& maxConnections) {
  // The results come back through the references. Unlike the name lists they are not reset first,
  // so they keep the caller's values if the check throws.
  CheckActive();
  Handle().GetServerUser(userName, userPassword, userDescription, isAdministrator, maxConnections);
}

void TNORVIKEngineInstance::AddServerUser(const std::string& userName,
                                          const std::string& userPassword,
                                          const std::string& userDescription, bool isAdministrator,
                                          uint16_t maxConnections) {
  CheckActive();
  Handle().AddServerUser(userName, userPassword, userDescription, isAdministrator, maxConnections);
}

void TNORVIKEngineInstance::ModifyServerUser(const std::string& userName,
                                             const std::string& userPassword,
                                             const std::string& userDescription,
                                             bool isAdministrator, uint16_t maxConnections) {
  CheckActive();
  // Takes the full set of fields and not just the changed ones. A caller who wants to alter only
  // the description has to pass the other values as well, for example as read with GetServerUser.
  Handle().ModifyServerUser(userName, userPassword, userDescription, isAdministrator,
                            maxConnections);
}

void TNORVIKEngineInstance::ModifyServerUserPassword(const std::string& userName,
                                                     const std::string& userPassword) {
  CheckActive();
  // Needs only the name and the new password, so the caller does not have to read and pass back
  // the description, the administrator flag and the connection limit.
  Handle().ModifyServerUserPassword(userName, userPassword);
}

void TNORVIKEngineInstance::DeleteServerUser(const std::string& userName) {
  CheckActive();
  Handle().DeleteServerUser(userName);
}

void TNORVIKEngineInstance::GetServerDatabaseNames(std::vector<std::string>& list) {
  list.clear();
  CheckActive();
  Handle().GetServerDatabaseNames(list);
}

void TNORVIKEngineInstance::GetServerDatabase(const std::string& databaseName,
                                              std::string& databaseDescription,
                                              std::string& serverPath) {
  CheckActive();
  Handle().GetServerDatabase(databaseName, databaseDescription, serverPath);
}

void TNORVIKEngineInstance::AddServerDatabase(const std::string& databaseName,
                                              const std::string& databaseDescription,
                                              const std::string& serverPath) {
  CheckActive();
  Handle().AddServerDatabase(databaseName, databaseDescription, serverPath);
}

void TNORVIKEngineInstance::ModifyServerDatabase(const std::string& databaseName,
                                                 const std::string& databaseDescription,
                                                 const std::string& serverPath) {
  CheckActive();
  // The one name parameter selects the entry, so this call can change the description and the path
  // but has no way to give a new name.
  Handle().ModifyServerDatabase(databaseName, databaseDescription, serverPath);
}

void TNORVIKEngineInstance::DeleteServerDatabase(const std::string& databaseName) {
  CheckActive();
  Handle().DeleteServerDatabase(databaseName);
}

void TNORVIKEngineInstance::GetServerDatabaseUserNames(const std::string& databaseName,
                                                       std::vector<std::string>& list) {
  list.clear();
  CheckActive();
  Handle().GetServerDatabaseUserNames(databaseName, list);
}

void TNORVIKEngineInstance::GetServerDatabaseUser(const std::string& databaseName,
                                                  const std::string& authorizedUser,
                                                  TDatabaseRights& userRights) {
  // Reset before the check, so a failed call does not leave the caller with the rights of a user
  // read earlier.
  userRights = {};
  CheckActive();
  // The engine hands rights over as an integer. It starts at 0 and is converted only after the
  // call has returned, so the caller's set is written once, from a finished answer.
  int32_t rights = 0;
  Handle().GetServerDatabaseUser(databaseName, authorizedUser, rights);
  userRights = InternalToDatabaseRightsType(rights);
}

void TNORVIKEngineInstance::AddServerDatabaseUser(const std::string& databaseName,
                                                  const std::string& authorizedUser,
                                                  TDatabaseRights rightsToAssign) {
  CheckActive();
  // The reverse of the conversion in GetServerDatabaseUser. The two must stay inverses, or rights
  // read and written back would change.
  Handle().AddServerDatabaseUser(databaseName, authorizedUser,
                                 DatabaseRightsTypeToInternal(rightsToAssign));
}

void TNORVIKEngineInstance::ModifyServerDatabaseUser(const std::string& databaseName,
                                                     const std::string& authorizedUser,
                                                     TDatabaseRights rightsToAssign) {
  CheckActive();
  // The rights go over as one whole set. A caller who wants to add a single right passes it
  // together with those the user is to keep.
  Handle().ModifyServerDatabaseUser(databaseName, authorizedUser,
                                    DatabaseRightsTypeToInternal(rightsToAssign));
}

void TNORVIKEngineInstance::DeleteServerDatabaseUser(const std::string& databaseName,
                                                     const std::string& authorizedUser) {
  CheckActive();
  // An entry is identified by the database and the user together; the user's account is a separate
  // entry, removed with DeleteServerUser.
  Handle().DeleteServerDatabaseUser(databaseName, authorizedUser);
}

void TNORVIKEngineInstance::GetServerProcedureNames(std::vector<std::string>& list) {
  list.clear();
  CheckActive();
  Handle().GetServerProcedureNames(list);
}

void TNORVIKEngineInstance::GetServerProcedure(const std::string& procedureName,
                                               std::string& procedureDescription) {
  CheckActive();
  Handle().GetServerProcedure(procedureName, procedureDescription);
}

void TNORVIKEngineInstance::AddServerProcedure(const std::string& procedureName,
                                               const std::string& procedureDescription) {
  CheckActive();
  Handle().AddServerProcedure(procedureName, procedureDescription);
}

void TNORVIKEngineInstance::ModifyServerProcedure(const std::string& procedureName,
                                                  const std::string& procedureDescription) {
  CheckActive();
  Handle().ModifyServerProcedure(procedureName, procedureDescription);
}

void TNORVIKEngineInstance::DeleteServerProcedure(const std::string& procedureName) {
  CheckActive();
  Handle().DeleteServerProcedure(procedureName);
}

void TNORVIKEngineInstance::GetServerProcedureUserNames(const std::string& procedureName,
                                                        std::vector<std::string>& list) {
  list.clear();
  CheckActive();
  Handle().GetServerProcedureUserNames(procedureName, list);
}

void TNORVIKEngineInstance::GetServerProcedureUser(const std::string& procedureName,
                                                   const std::string& authorizedUser,
                                                   TProcedureRights& userRights) {
  // The same order as for database rights, but with the procedure converters. Both kinds of rights
  // are plain integers on the engine's side, so the compiler would not notice if the wrong
  // converter read the value.
  userRights = {};
  CheckActive();
  int32_t rights = 0;
  Handle().GetServerProcedureUser(procedureName, authorizedUser, rights);
  userRights = InternalToProcedureRightsType(rights);
}

void TNORVIKEngineInstance::AddServerProcedureUser(const std::string& procedureName,
                                                   const std::string& authorizedUser,
                                                   TProcedureRights rightsToAssign) {
  CheckActive();
  // Uses the counterpart of the converter in GetServerProcedureUser, so a set of rights survives
  // being stored and read again.
  Handle().AddServerProcedureUser(procedureName, authorizedUser,
                                  ProcedureRightsTypeToInternal(rightsToAssign));
}

void TNORVIKEngineInstance::ModifyServerProcedureUser(const std::string& procedureName,
                                                      const std::string& authorizedUser,
                                                      TProcedureRights rightsToAssign) {
  CheckActive();
  Handle().ModifyServerProcedureUser(procedureName, authorizedUser,
                                     ProcedureRightsTypeToInternal(rightsToAssign));
}

void TNORVIKEngineInstance::DeleteServerProcedureUser(const std::string& procedureName,
                                                      const std::string& authorizedUser) {
  CheckActive();
  Handle().DeleteServerProcedureUser(procedureName, authorizedUser);
}

void TNORVIKEngineInstance::GetServerEventNames(std::vector<std::string>& list) {
  list.clear();
  CheckActive();
  Handle().GetServerEventNames(list);
}

void TNORVIKEngineInstance::GetServerEvent(const std::string& eventName, TConfigEvent& event) {
  CheckActive();
  // The day numbers are shifted only after this has succeeded; if it throws, neither is
  // decremented.
  Handle().GetServerEvent(eventName, event);
  // The engine's day numbers are one higher than the component's: 15 from the engine becomes 14
  // here, and 1 becomes 0. Adding and modifying an event put the one back.
  --event.DayOfMonth;
  --event.DayOfWeek;
}

void TNORVIKEngineInstance::AddServerEvent(const TConfigEvent& event) {
  CheckActive();
  // The caller's event stays in the component's numbering, so passing the same event twice does
  // not shift its days twice. A DayOfMonth of 14 is stored as 15.
  TConfigEvent stored = event;
  ++stored.DayOfMonth;
  ++stored.DayOfWeek;
  Handle().AddServerEvent(stored);
}

void TNORVIKEngineInstance::ModifyServerEvent(const TConfigEvent& event) {
  CheckActive();
  TConfigEvent stored = event;
  // Must mirror GetServerEvent. An event read and passed back unchanged goes from 15 to 14 and
  // again to 15; without this step each edit would move its days back by one.
  ++stored.DayOfMonth;
  ++stored.DayOfWeek;
  Handle().ModifyServerEvent(stored);
}

void TNORVIKEngineInstance::DeleteServerEvent(const std::string& eventName) {
  CheckActive();
  Handle().DeleteServerEvent(eventName);
}

void TNORVIKEngineInstance::GetServerConfig(TConfigurationData& config) {
  CheckActive();
  Handle().GetServerConfig(config);
}

void TNORVIKEngineInstance::ModifyServerConfig(const TConfigurationData& config) {
  CheckActive();
  // Hands over the whole structure. To change one value, read the configuration with
  // GetServerConfig, alter it and pass it back, so that the other values are kept.
  Handle().ModifyServerConfig(config);
}

int32_t TNORVIKEngineInstance::GetServerLogCount() {
  CheckActive();
  return Handle().GetServerLogCount();
}

TDataLogRecord TNORVIKEngineInstance::GetServerLogRecord(int32_t number) {
  CheckActive();
  // The number goes to the engine unchanged. The count and the record are read by separate calls,
  // and nothing here holds the log still between them.
  return Handle().GetServerLogRecord(number);
}

void TNORVIKEngineInstance::StartAdminServer() {
  CheckActive();
  // The administration and main servers have their own start and stop calls; neither pair calls
  // the other.
  Handle().StartAdminServer();
}

void TNORVIKEngineInstance::StopAdminServer() {
  CheckActive();
  Handle().StopAdminServer();
}

void TNORVIKEngineInstance::StartMainServer() {
  CheckActive();
  Handle().StartMainServer();
}

void TNORVIKEngineInstance::StopMainServer() {
  CheckActive();
  Handle().StopMainServer();
}

double TNORVIKEngineInstance::GetServerUTCDateTime() {
  CheckActive();
  return Handle().GetServerUTCDateTime();
}

int64_t TNORVIKEngineInstance::GetServerUpTime() {
  CheckActive();
  return Handle().GetServerUpTime();
}

double TNORVIKEngineInstance::GetServerMemoryUsage() {
  CheckActive();
  return Handle().GetServerMemoryUsage();
}

int32_t TNORVIKEngineInstance::GetServerSessionCount() {
  CheckActive();
  return Handle().GetServerSessionCount();
}

int32_t TNORVIKEngineInstance::GetServerConnectedSessionCount() {
  CheckActive();
  // Read apart from the total count, so sessions may come or go between the two calls and the
  // figures need not fit together.
  return Handle().GetServerConnectedSessionCount();
}

bool TNORVIKEngineInstance::GetServerSessionInfo(int32_t sessionNum, TServerSessionInfo& info) {
  CheckActive();
  // The result is the engine's own answer; test it before using what is in info.
  return Handle().GetServerSessionInfo(sessionNum, info);
}

bool TNORVIKEngineInstance::DisconnectServerSession(uint32_t sessionID) {
  CheckActive();
  // A false result is passed back as it is and not turned into an exception, so the caller has to
  // look at it. RemoveServerSession does the same.
  return Handle().DisconnectServerSession(sessionID);
}

bool TNORVIKEngineInstance::RemoveServerSession(uint32_t sessionID) {
  CheckActive();
  return Handle().RemoveServerSession(sessionID);
}

// --- Events --------------------------------------------------------------------------------------
//
// Each hook holds its own copy of the handler, so a server thread never reads the field that
// the application's thread writes.

void TNORVIKEngineInstance::SetOnServerStart(TEngineNotifyEvent value) {
  // Copied and not moved, because the lambda needs the value too. The hook does not call this
  // field, so assigning the field alone would not change what the server runs; a new handler has
  // to come through the setter.
  FOnServerStart = value;
  // Both branches name the callback type because a lambda and an empty initialiser have no common
  // type. The empty callback takes the place of an earlier hook.
  Handle().SetServerStartCallback(value ? TServerNotifyCallback([this, value] { value(*this); })
                                        : TServerNotifyCallback{});
}

void TNORVIKEngineInstance::SetOnServerStop(TEngineNotifyEvent value) {
  FOnServerStop = value;
  Handle().SetServerStopCallback(value ? TServerNotifyCallback([this, value] { value(*this); })
                                       : TServerNotifyCallback{});
}

void TNORVIKEngineInstance::SetOnServerLogEvent(TServerLogEvent value) {
  FOnServerLogEvent = value;
  TServerLogEventCallback hook;
  // The record is constant: the handler can take it in but not alter it. The count and record
  // hooks below go the other way and give the handler something to fill.
  if (value) hook = [this, value](const TDataLogRecord& record) { value(*this, record); };
  Handle().SetServerLogEventCallback(std::move(hook));
}

void TNORVIKEngineInstance::SetOnServerLogCount(TServerLogCountEvent value) {
  FOnServerLogCount = value;
  TServerLogCountCallback hook;
  // The handler answers by writing to count; there is no return value, and nothing is preset here.
  if (value) hook = [this, value](int32_t& count) { value(*this, count); };
  Handle().SetServerLogCountCallback(std::move(hook));
}

void TNORVIKEngineInstance::SetOnServerLogRecord(TServerLogRecordEvent value) {
  FOnServerLogRecord = value;
  TServerLogRecordCallback hook;
  if (value) {
    // The handler is given a number and fills in the record for it, so its numbering has to agree
    // with the count given by the log count handler.
    hook = [this, value](int32_t number, TDataLogRecord& record) { value(*this, number, record); };
  }
  Handle().SetServerLogRecordCallback(std::move(hook));
}

void TNORVIKEngineInstance::SetOnServerConnect(TServerConnectEvent value) {
  FOnServerConnect = value;
  TServerConnectCallback hook;
  if (value) {
    // The user data can be written here and at logout, while the reconnect, login and disconnect
    // handlers only read it. A handler that keeps something of its own for a connection can
    // therefore put it there now and find it again in the later events.
    hook = [this, value](bool isEncrypted, const std::string& address, TServerUserData& userData) {
      value(*this, isEncrypted, address, userData);
    };
  }
  Handle().SetServerConnectCallback(std::move(hook));
}

void TNORVIKEngineInstance::SetOnServerReconnect(TServerReconnectEvent value) {
  FOnServerReconnect = value;
  TServerReconnectCallback hook;
  if (value) {
    hook = [this, value](bool isEncrypted, const std::string& address,
                         const TServerUserData& userData) {
      value(*this, isEncrypted, address, userData);
    };
  }
  Handle().SetServerReconnectCallback(std::move(hook));
}

void TNORVIKEngineInstance::SetOnServerLogin(TServerLoginEvent value) {
  FOnServerLogin = value;
  TServerLoginCallback hook;
  if (value) {
    hook = [this, value](const std::string& userName, const TServerUserData& userData) {
      value(*this, userName, userData);
    };
  }
  Handle().SetServerLoginCallback(std::move(hook));
}

void TNORVIKEngineInstance::SetOnServerLogout(TServerLogoutEvent value) {
  FOnServerLogout = value;
  TServerLogoutCallback hook;
  // Writable again, unlike at login, so the handler can change or empty what it stored when the
  // user connected.
  if (value) hook = [this, value](TServerUserData& userData) { value(*this, userData); };
  Handle().SetServerLogoutCallback(std::move(hook));
}

void TNORVIKEngineInstance::SetOnServerDisconnect(TServerDisconnectEvent value) {
  FOnServerDisconnect = value;
  TServerDisconnectCallback hook;
  if (value) {
    hook = [this, value](const TServerUserData& userData, const std::string& lastAddress) {
      value(*this, userData, lastAddress);
    };
  }
  Handle().SetServerDisconnectCallback(std::move(hook));
}

void TNORVIKEngineInstance::SetOnServerScheduledEvent(TServerScheduledEvent value) {
  FOnServerScheduledEvent = value;
  TServerScheduledEventCallback hook;
  if (value) {
    // The flag belongs to the server and gets no default here, so a handler should set it on every
    // path, whether or not its work succeeded.
    hook = [this, value](const std::string& eventName, bool& completed) {
      value(*this, eventName, completed);
    };
  }
  Handle().SetServerScheduledEventCallback(std::move(hook));
}

void TNORVIKEngineInstance::SetOnServerProcedure(TServerProcedureEvent value) {
  FOnServerProcedure = value;
  TServerProcedureCallback hook;
  if (value) {
    hook = [this, value](TDataSession& dataSession, const std::string& procedureName,
                         const TNativeParamBuffer& input, TNativeParamBuffer& result) {
      // The same lookup as for triggers: the session component that runs this engine session, or
      // else one attached to it and kept for later calls.
      TNORVIKSession& session = CallbackSession(dataSession);
      // One list serves both directions. The arguments are loaded before the handler runs, the
      // handler reads them from the session and leaves its results there, and the list is read
      // again afterwards. A handler that does not touch the list therefore sends the arguments
      // back as the result.
      session.GetRemoteParams().PutNativeBuffer(input);
      value(*this, session, procedureName);
      // Not reached when the handler throws, so result then stays as the server passed it in.
      result = session.GetRemoteParams().GetNativeBuffer();
    };
  }
  Handle().SetServerProcedureCallback(std::move(hook));
}

// Goes through the setters so that both the field and the engine's hook are emptied. Emptying only
// the fields would leave the hooks running their own copies of the handlers, with a pointer to
// this instance. A server event added to the class needs a line here as well.
void TNORVIKEngineInstance::ClearServerEvents() {
  SetOnServerStart({});
  SetOnServerStop({});
  SetOnServerLogEvent({});
  SetOnServerLogCount({});
  SetOnServerLogRecord({});
  SetOnServerConnect({});
  SetOnServerReconnect({});
  SetOnServerLogin({});
  SetOnServerLogout({});
  SetOnServerDisconnect({});
  SetOnServerScheduledEvent({});
  SetOnServerProcedure({});
}

}  // namespace norvik

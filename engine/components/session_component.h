// TNORVIKSession: the session component. It wraps one engine session (TDataSession): the
// unit in which table passwords are held, databases are opened and record locks taken, in
// this process (local) or on a database server (remote, through the request channel that the
// remote-access layer makes).
//
// Starting any session starts the engine and then the session named "Default". Settings are
// either live (written into a running engine session at once) or kept for the next start
// ("Cannot perform this operation on an active session"). Closing a session closes its
// databases first, last first (freeing the temporary ones), and with them their datasets.
//
// A remote session connects to its server (the TCP channel of the remote-access layer unless
// the engine instance installs another channel factory), logs in with RemoteSettings' user
// name and password or, when either is missing, those OnRemoteLogin gives (three refusals end
// it with 11287), sends its settings, and pings while RemotePing is on. Closing it logs out.
//
// An engine session that a callback hands to the components (a trigger's session) gets a
// session component attached with SetHandle: it belongs to the engine session, which frees
// it, and closing it only forgets the engine session.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/components/query_params.h"
#include "engine/components/rights_sets.h"
#include "engine/remote/server_log.h"
#include "engine/remote/tcp_request_channel.h"
#include "engine/storage/client_object.h"
#include "engine/storage/data_session.h"
#include "engine/storage/remote_administration.h"
#include "platform/data/component.h"

namespace norvik {

class TNORVIKDatabase;
class TNORVIKEngineInstance;
class TNORVIKSession;

// A component that names the session it works in (databases, datasets): an automatically
// named session gives its new name to those of its owner.
class TSessionNameUser {
 public:
  virtual ~TSessionNameUser() = default;
  virtual const std::string& GetSessionName() const = 0;
  virtual void SetSessionName(const std::string& value) = 0;
};

enum TSessionType : uint8_t { stLocal, stRemote };

using TSessionNotifyEvent = std::function<void(TNORVIKSession& sender)>;
// The remote events. Login: the user name and password to log in with (Continue false gives
// up). Timeout: no reply within the time-out; StayConnected waits again. Progress: bytes moved
// and percent done of a request or reply. Reconnect: the connection was lost; Continue (true
// on entry) reconnects, StopAsking reconnects without asking again. ProcedureProgress: a
// server procedure's progress; Abort stops it. Error: a failure of a ping (on the ping thread)
// or of the logout, which no call returns.
using TRemoteLoginEvent = std::function<void(TNORVIKSession& sender, std::string& userName,
                                             std::string& password, bool& continueLogin)>;
using TRemoteTimeoutEvent = std::function<void(TNORVIKSession& sender, bool& stayConnected)>;
using TRemoteProgressEvent =
    std::function<void(TNORVIKSession& sender, int64_t bytes, uint8_t percent)>;
using TRemoteReconnectEvent =
    std::function<void(TNORVIKSession& sender, bool& continueReconnect, bool& stopAsking)>;
using TRemoteProcedureProgressEvent = std::function<void(
    TNORVIKSession& sender, const std::string& status, uint16_t percent, bool& abort)>;
using TRemoteErrorEvent = std::function<void(TNORVIKSession& sender, const std::exception& e)>;
// Trace: one step of the connection while RemoteSettings' Tracing is on (remote_trace.h).
using TTraceRecord = TDataTraceRecord;
using TRemoteTraceEvent = std::function<void(TNORVIKSession& sender, const TTraceRecord& record)>;
// Asks the user for a table password (added with AddPassword); Continue says to try again.
using TPasswordEvent = std::function<void(TNORVIKSession& sender, bool& continueTrying)>;

inline constexpr std::string_view DEFAULT_SESSION_NAME = "Default";

class TNORVIKSession : public TComponent, public TClientObject {
 public:
  // "This auto-session already exists" when the owner owns an automatically named session.
  explicit TNORVIKSession(TComponent* owner = nullptr);
  ~TNORVIKSession() override;

  std::string_view EngineVersion() const;

  // --- Activity ---------------------------------------------------------------------------
  bool GetActive() const { return FHandle != nullptr; }
  // While loading only recorded (applied by Loaded).
  void SetActive(bool value);
  void Open() { SetActive(true); }
  void Close() { SetActive(false); }
  // The engine session, starting the session first when it is not active.
  TDataSession* Handle();
  // The engine session, or null while inactive.
  TDataSession* GetHandle() const { return FHandle; }
  // Attaches an existing engine session (belonging to someone else) and takes its settings.
  void SetHandle(TDataSession* value);

  // --- Names ------------------------------------------------------------------------------
  const std::string& GetSessionName() const { return FSessionName; }
  void SetSessionName(const std::string& value);
  // The name is the component name, "_" and a number of the engine instance plus 1.
  bool GetAutoSessionName() const { return FAutoSessionName; }
  void SetAutoSessionName(bool value);
  int32_t GetSessionNumber() const { return FSessionNumber; }
  void SetName(const std::string& value) override;

  // --- Settings (live unless said otherwise) ------------------------------------------------
  bool GetKeepConnections() const { return FKeepConnections; }
  void SetKeepConnections(bool value) { FKeepConnections = value; }
  bool GetForceBufferFlush() const { return FForceBufferFlush; }
  void SetForceBufferFlush(bool value);
  bool GetStrictChangeDetection() const { return FStrictChangeDetection; }
  void SetStrictChangeDetection(bool value);
  uint8_t GetLockRetryCount() const { return FLockRetryCount; }
  void SetLockRetryCount(uint8_t value);
  uint16_t GetLockWaitTime() const { return FLockWaitTime; }
  void SetLockWaitTime(uint16_t value);
  TLockProtocol GetLockProtocol() const { return FLockProtocol; }
  void SetLockProtocol(TLockProtocol value);
  const std::string& GetPrivateDir() const { return FPrivateDir; }
  void SetPrivateDir(const std::string& value);
  // 0 to 100; a larger value is ignored.
  uint16_t GetProgressSteps() const { return FProgressSteps; }
  void SetProgressSteps(uint16_t value);
  // Inactive only.
  TSessionType GetSessionType() const { return FSessionType; }
  void SetSessionType(TSessionType value);
  // The connection settings of a remote session: compression, tracing, time-out (at least 60
  // seconds), pinging and its interval (at least 30 seconds) are live; the rest inactive only.
  const TRemoteSessionSettings& GetRemoteSettings() const { return FRemote; }
  void SetRemoteSettings(const TRemoteSessionSettings& value);

  TSessionNotifyEvent OnStartup, OnShutdown;
  TPasswordEvent OnPassword;
  TRemoteLoginEvent OnRemoteLogin;
  TRemoteTimeoutEvent OnRemoteTimeout;
  TRemoteProgressEvent OnRemoteSendProgress, OnRemoteReceiveProgress;
  TRemoteReconnectEvent OnRemoteReconnect;
  TRemoteProcedureProgressEvent OnRemoteProcedureProgress;
  TRemoteErrorEvent OnRemoteError;
  TRemoteTraceEvent OnRemoteTrace;

  // --- Remote ---------------------------------------------------------------------------------
  // The user the active remote session logged in as (empty otherwise).
  std::string GetCurrentRemoteUser() const;
  // Inside a server's engine hook (a server procedure's session): the user the server session
  // serves and the address that user connects from; empty elsewhere.
  std::string GetCurrentServerUser() const;
  std::string GetCurrentServerUserAddress() const;
  // The server session's identifier of the active remote session (0 otherwise).
  int32_t GetCurrentRemoteID() const;
  // The parameters of the server procedure calls, owned by the session.
  TNORVIKParams& GetRemoteParams() { return FRemoteParams; }
  // The remote parameter of that name ("Parameter '%s' not found" naming the session).
  TNORVIKParam* RemoteParamByName(std::string_view name) const {
    return FRemoteParams.ParamByName(name);
  }
  // Inside a server procedure's handler: reports the procedure's progress to the client that
  // called it (which may set Abort). Nothing on any other session.
  void SendProcedureProgress(const std::string& status, uint16_t percentDone, bool& abort) {
    if (FHandle) FHandle->DoProcedureProgress(status, percentDone, abort);
  }

  // --- Passwords (active sessions only) ---------------------------------------------------
  void AddPassword(const std::string& password);
  void RemovePassword(const std::string& password);
  void RemoveAllPasswords();
  // The engine session's password request: OnPassword's answer, else false (there is no
  // password dialog).
  bool GetPassword();

  // --- Databases ----------------------------------------------------------------------------
  // The database component of that name (file names compared as such), made temporary when
  // none has it, opened, and counted.
  TNORVIKDatabase* OpenDatabase(const std::string& databaseName);
  // Takes one count away; at 0 a database that does not keep its connection is closed (a
  // temporary one freed).
  void CloseDatabase(TNORVIKDatabase* database);
  TNORVIKDatabase* FindDatabase(const std::string& databaseName) const;
  // Frees the temporary databases nobody counts.
  void DropConnections();
  void GetDatabaseNames(std::vector<std::string>& list) const;
  void GetTableNames(const std::string& databaseName, std::vector<std::string>& list);
  int DatabaseCount() const { return static_cast<int>(FDatabases.size()); }
  TNORVIKDatabase* GetDatabase(int index) const { return FDatabases.at(index); }

  // --- Remote administration (session_administration.cpp) ----------------------------------
  // Each needs an active session ("Cannot perform this operation on an inactive session") and
  // sends its request through the engine session (remote_administration.h, which says what
  // each asks and which port serves it); on a local session they do nothing. Rights are sets
  // here; an event's DayOfMonth and DayOfWeek are the component's ordinals (md1st 0 ..
  // mdLastDayOfWeek 35, wdSunday 0 .. wdSaturday 6), one less than the server's.
  void GetRemoteUserNames(std::vector<std::string>& list);
  void GetRemoteUser(const std::string& userName, std::string& password, std::string& description,
                     bool& administrator, uint16_t& maxConnections);
  void AddRemoteUser(const std::string& userName, const std::string& password,
                     const std::string& description, bool administrator, uint16_t maxConnections);
  void ModifyRemoteUser(const std::string& userName, const std::string& password,
                        const std::string& description, bool administrator,
                        uint16_t maxConnections);
  void ModifyRemoteUserPassword(const std::string& userName, const std::string& newPassword,
                                const std::string& oldPassword);
  void DeleteRemoteUser(const std::string& userName);
  void GetRemoteDatabaseNames(std::vector<std::string>& list);
  void GetRemoteDatabase(const std::string& databaseName, std::string& description,
                         std::string& serverPath);
  void AddRemoteDatabase(const std::string& databaseName, const std::string& description,
                         const std::string& serverPath);
  void ModifyRemoteDatabase(const std::string& databaseName, const std::string& description,
                            const std::string& serverPath);
  void DeleteRemoteDatabase(const std::string& databaseName);
  void GetRemoteDatabaseUserNames(const std::string& databaseName, std::vector<std::string>& list);
  void GetRemoteDatabaseUser(const std::string& databaseName, const std::string& userName,
                             TDatabaseRights& rights);
  void AddRemoteDatabaseUser(const std::string& databaseName, const std::string& userName,
                             TDatabaseRights rights);
  void ModifyRemoteDatabaseUser(const std::string& databaseName, const std::string& userName,
                                TDatabaseRights rights);
  void DeleteRemoteDatabaseUser(const std::string& databaseName, const std::string& userName);
  void GetRemoteProcedureNames(std::vector<std::string>& list);
  void GetRemoteProcedure(const std::string& procedureName, std::string& description);
  void AddRemoteProcedure(const std::string& procedureName, const std::string& description);
  void ModifyRemoteProcedure(const std::string& procedureName, const std::string& description);
  void DeleteRemoteProcedure(const std::string& procedureName);
  void GetRemoteProcedureUserNames(const std::string& procedureName,
                                   std::vector<std::string>& list);
  void GetRemoteProcedureUser(const std::string& procedureName, const std::string& userName,
                              TProcedureRights& rights);
  void AddRemoteProcedureUser(const std::string& procedureName, const std::string& userName,
                              TProcedureRights rights);
  void ModifyRemoteProcedureUser(const std::string& procedureName, const std::string& userName,
                                 TProcedureRights rights);
  void DeleteRemoteProcedureUser(const std::string& procedureName, const std::string& userName);
  void GetRemoteEventNames(std::vector<std::string>& list);
  void GetRemoteEvent(const std::string& eventName, std::string& description, TRemoteEvent& event);
  void AddRemoteEvent(const std::string& eventName, const std::string& description,
                      const TRemoteEvent& event);
  void ModifyRemoteEvent(const std::string& eventName, const std::string& description,
                         const TRemoteEvent& event);
  void DeleteRemoteEvent(const std::string& eventName);
  // Both address lists are cleared before they are read.
  void GetRemoteConfig(TRemoteServerConfig& config);
  void ModifyRemoteConfig(const TRemoteServerConfig& config);
  int32_t GetRemoteLogCount();
  TDataLogRecord GetRemoteLogRecord(int32_t number);
  void StartRemoteServer();
  void StopRemoteServer();
  std::string GetRemoteEngineVersion();
  double GetRemoteDateTime();
  double GetRemoteUTCDateTime();
  int64_t GetRemoteUpTime();
  double GetRemoteMemoryUsage();
  std::string GetRemoteServerName();
  std::string GetRemoteServerDescription();
  std::string GetRemoteMainAddress();
  int32_t GetRemoteMainPort();
  int32_t GetRemoteMainThreadCacheSize();
  std::string GetRemoteAdminAddress();
  int32_t GetRemoteAdminPort();
  int32_t GetRemoteAdminThreadCacheSize();
  int32_t GetRemoteSessionCount();
  int32_t GetRemoteConnectedSessionCount();
  bool GetRemoteSessionInfo(int32_t sessionNumber, TRemoteSessionInfo& info);
  bool DisconnectRemoteSession(int32_t sessionID);
  bool RemoveRemoteSession(int32_t sessionID);
  // Deletes the in-memory tables of this session's server session.
  void RemoveAllRemoteMemoryTables();
  // Runs a server procedure with the remote parameters (GetRemoteParams), which then hold
  // what the procedure gave back.
  void CallRemoteProcedure(const std::string& procedureName);

 protected:
  void Loaded() override;

 private:
  friend class TNORVIKDatabase;
  friend class TNORVIKEngineInstance;

  void StartSession();
  void StopSession();
  void StartRemote();
  // Logs the connected TCP channel in (asking OnRemoteLogin when needed).
  void RemoteLogin();
  void RemoteLogout();
  TRemoteChannelHandlers RemoteHandlers();
  // The remote settings without the password, for the engine session and its channel.
  TRemoteSessionSettings ChannelSettings() const;
  void CheckInactive() const;
  void CheckActive() const;
  void RenameAutoSession();
  void PropagateSessionName();
  // Writes a live setting into the running engine session.
  template <typename TApply>
  void ApplyLive(const TApply& apply) {
    if (FHandle) apply(*FHandle);
  }
  TNORVIKDatabase* FindDatabaseAmong(const std::string& databaseName, bool namedOnly) const;

  TNORVIKEngineInstance* FInstance;
  TDataSession* FHandle = nullptr;
  bool FAcquiredHandle = false;
  std::vector<TNORVIKDatabase*> FDatabases;
  bool FStreamedActive = false;
  bool FKeepConnections = true;
  bool FAutoSessionName = false;
  bool FUpdatingAutoSessionName = false;
  std::string FSessionName;
  int32_t FSessionNumber = -1;
  std::string FPrivateDir;
  uint16_t FProgressSteps = DEFAULT_PROGRESS_STEPS;
  bool FForceBufferFlush = false;
  bool FStrictChangeDetection = false;
  uint8_t FLockRetryCount = DEFAULT_RECORD_LOCK_RETRIES;
  uint16_t FLockWaitTime = DEFAULT_RECORD_LOCK_WAIT;
  TLockProtocol FLockProtocol = lpPessimistic;
  TSessionType FSessionType = stLocal;
  TRemoteSessionSettings FRemote;
  // The TCP channel of the running remote session (owned by the engine session), when the
  // session made it.
  TTcpRequestChannel* FTcpChannel = nullptr;
  std::string FRemoteUser;
  TNORVIKParams FRemoteParams{this};
};

}  // namespace norvik

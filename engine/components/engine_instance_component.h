// TNORVIKEngineInstance: the engine as the components see it, one per process.
//
// It wraps the process's shared engine object (DataEngine(), engine/storage/engine_instance.h)
// rather than owning it: it keeps the copy of every engine-wide setting (written through to
// the engine object while the engine is inactive), turns the engine on (Initialize) and off
// (closing the sessions, then Reset), keeps the list of session components, and installs its
// own routines on the engine's hooks, which turn raw arguments into components and call the
// instance's events (engine_instance_component_callbacks.cpp).
//
// The engine components (TNORVIKEngine, engine_component.h) publish its settings and events:
// the first one makes the instance and the last one frees it. Event handlers receive the
// instance as Sender.
//
// Locks: Lock guards Active, the session section guards the session list and the numbers of
// automatically named sessions; Lock is always taken before the session section. Callbacks run
// on the thread of the engine operation that calls them, with no lock of the instance.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/components/rights_sets.h"
#include "engine/library/locale_string_list.h"
#include "engine/library/password_hash.h"
#include "engine/remote/configuration_file.h"
#include "engine/remote/server_log.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/engine_hooks.h"
#include "engine/storage/remote_peers.h"
#include "engine/storage/request_channel.h"
#include "platform/data/data_types.h"

namespace norvik {

class TDataCursor;
class TDataDirectory;
class TDataSession;
class TNORVIKDatabase;
class TNORVIKEngineInstance;
class TNORVIKFunctions;
class TNORVIKParams;
class TVariant;
class TNORVIKRecord;
class TNORVIKSession;

enum TEngineType : uint8_t { etClient, etServer };

// The word lists of text indexes: sorted, compared ignoring case under a locale, with the
// searches for partial words.
using TNORVIKStringList = TLocaleStringList;

inline constexpr std::string_view NORVIK_ENGINE_VERSION = "4.31 Build 3";

using TEngineNotifyEvent = std::function<void(TNORVIKEngineInstance& sender)>;
// Makes the cipher state for a key (the 16-byte digest of a password).
using TCryptoInitEvent = std::function<std::unique_ptr<TCryptoState>(
    TNORVIKEngineInstance& sender, const void* key, int32_t keyLength)>;
// Encrypts or decrypts one 8-byte block in place.
using TCryptoBlockEvent =
    std::function<void(TNORVIKEngineInstance& sender, TCryptoState& data, uint8_t* blockBuffer)>;
using TCryptoResetEvent = std::function<void(TNORVIKEngineInstance& sender, TCryptoState& data)>;
using TCompressEvent = std::function<std::vector<uint8_t>(
    TNORVIKEngineInstance& sender, const void* inBuffer, int32_t inBytes, uint8_t level)>;
using TDecompressEvent = std::function<std::vector<uint8_t>(TNORVIKEngineInstance& sender,
                                                            const void* inBuffer, int32_t inBytes)>;
using TTextIndexFilterEvent =
    std::function<void(TNORVIKEngineInstance& sender, const std::string& tableName,
                       const std::string& fieldName, std::string& textToIndex)>;
using TTextIndexTokenFilterEvent = std::function<void(
    TNORVIKEngineInstance& sender, const std::string& tableName, const std::string& fieldName,
    const std::string& textIndexToken, bool& include)>;
using TTriggerEvent = std::function<void(
    TNORVIKEngineInstance& sender, TNORVIKSession& triggerSession, TNORVIKDatabase& triggerDatabase,
    const std::string& tableName, TNORVIKRecord& currentRecord)>;
using TErrorEvent =
    std::function<void(TNORVIKEngineInstance& sender, TNORVIKSession& errorSession,
                       TNORVIKDatabase& errorDatabase, const std::string& tableName,
                       TNORVIKRecord& currentRecord, const std::exception& e, TDataAction& action)>;

// Answers one call of a declared custom function: Result starts Null; a Null or unassigned
// Result makes the call's result NULL.
using TCustomFunctionEvent =
    std::function<void(TNORVIKEngineInstance& sender, const std::string& functionName,
                       TNORVIKParams& functionParams, TVariant& result)>;

// The database server's events (the engine runs as a server). They run on the server's
// threads: connections, the log's writer, scheduled events.
using TServerLogEvent =
    std::function<void(TNORVIKEngineInstance& sender, const TDataLogRecord& logRecord)>;
using TServerLogCountEvent = std::function<void(TNORVIKEngineInstance& sender, int32_t& logCount)>;
using TServerLogRecordEvent =
    std::function<void(TNORVIKEngineInstance& sender, int32_t number, TDataLogRecord& logRecord)>;
using TServerConnectEvent =
    std::function<void(TNORVIKEngineInstance& sender, bool isEncrypted,
                       const std::string& connectAddress, TServerUserData& userData)>;
using TServerReconnectEvent =
    std::function<void(TNORVIKEngineInstance& sender, bool isEncrypted,
                       const std::string& connectAddress, const TServerUserData& userData)>;
using TServerLoginEvent = std::function<void(
    TNORVIKEngineInstance& sender, const std::string& userName, const TServerUserData& userData)>;
using TServerLogoutEvent =
    std::function<void(TNORVIKEngineInstance& sender, TServerUserData& userData)>;
using TServerDisconnectEvent =
    std::function<void(TNORVIKEngineInstance& sender, const TServerUserData& userData,
                       const std::string& lastConnectAddress)>;
using TServerScheduledEvent = std::function<void(TNORVIKEngineInstance& sender,
                                                 const std::string& eventName, bool& completed)>;
// The procedure's parameters are ServerSession's RemoteParams: the client's values on entry,
// the results on return.
using TServerProcedureEvent =
    std::function<void(TNORVIKEngineInstance& sender, TNORVIKSession& serverSession,
                       const std::string& procedureName)>;

// Makes the request channel of a remote engine session; the remote-access layer supplies it.
using TRemoteChannelFactory =
    std::function<std::unique_ptr<TSessionRequestChannel>(TDataSession& session)>;

class TNORVIKEngineInstance {
 public:
  // Installs the callbacks on the engine object and restores every default.
  TNORVIKEngineInstance();
  // Deactivates the engine, frees every session component and removes the hooks.
  ~TNORVIKEngineInstance();
  TNORVIKEngineInstance(const TNORVIKEngineInstance&) = delete;
  TNORVIKEngineInstance& operator=(const TNORVIKEngineInstance&) = delete;

  // The engine object.
  TDataEngine& Handle() const;

  // Restores every default (settings, and every event but OnStartup and OnShutdown), in the
  // instance and in the engine object; only while the engine is inactive.
  void Initialize();
  void Lock() { FSection.lock(); }
  void Unlock() { FSection.unlock(); }

  // --- Activity ---------------------------------------------------------------------------
  bool GetActive();
  // On: OnStartup, then the engine object starts with the lock file name. Off: every session
  // closes (last first), the engine object resets, then OnShutdown.
  void SetActive(bool value);
  // "Cannot perform this operation when the engine is not active" / "... is active".
  void CheckActive();
  void CheckInactive();
  std::string_view EngineVersion() const { return NORVIK_ENGINE_VERSION; }

  // --- Settings: a changed value is refused while the engine is active; writing the current
  // value again never is.
  TEngineType GetEngineType() const { return FEngineType; }
  void SetEngineType(TEngineType value);
  const std::string& GetEngineSignature() const { return FEngineSignature; }
  void SetEngineSignature(const std::string& value);
  bool GetLargeFileSupport() const { return FLargeFileSupport; }
  void SetLargeFileSupport(bool value);
  // Whether a filtered dataset counts only the records that pass (no activity check).
  bool GetFilterRecordCounts() const { return FFilterRecordCounts; }
  void SetFilterRecordCounts(bool value) { FFilterRecordCounts = value; }
  const std::string& GetLockFileName() const { return FLockFileName; }
  void SetLockFileName(const std::string& value);
  // Block-cache limits; smaller values are raised to the least the cache accepts.
  int32_t GetMaxTableDataBufferSize() const { return FMaxTableDataBufferSize; }
  void SetMaxTableDataBufferSize(int32_t value);
  int32_t GetMaxTableDataBufferCount() const { return FMaxTableDataBufferCount; }
  void SetMaxTableDataBufferCount(int32_t value);
  int32_t GetMaxTableIndexBufferSize() const { return FMaxTableIndexBufferSize; }
  void SetMaxTableIndexBufferSize(int32_t value);
  int32_t GetMaxTableIndexBufferCount() const { return FMaxTableIndexBufferCount; }
  void SetMaxTableIndexBufferCount(int32_t value);
  int32_t GetMaxTableBlobBufferSize() const { return FMaxTableBlobBufferSize; }
  void SetMaxTableBlobBufferSize(int32_t value);
  int32_t GetMaxTableBlobBufferCount() const { return FMaxTableBlobBufferCount; }
  void SetMaxTableBlobBufferCount(int32_t value);
  // File extensions; a value without a leading "." gets one.
  enum TExtension : uint8_t {
    exData,
    exIndex,
    exBlob,
    exDataBackup,
    exIndexBackup,
    exBlobBackup,
    exDataUpgrade,
    exIndexUpgrade,
    exBlobUpgrade,
    exDataTemp,
    exIndexTemp,
    exBlobTemp,
  };
  static constexpr int EXTENSION_COUNT = 12;
  const std::string& GetExtension(TExtension which) const { return FExtensions[which]; }
  void SetExtension(TExtension which, const std::string& value);
  bool GetCreateTempTablesInDatabase() const { return FCreateTempTablesInDatabase; }
  void SetCreateTempTablesInDatabase(bool value);
  // Per cent of records up to which a filter builds its key list; above 100 is ignored.
  uint8_t GetTableFilterIndexThreshhold() const { return FTableFilterIndexThreshhold; }
  void SetTableFilterIndexThreshhold(uint8_t value);
  uint16_t GetTableReadLockWaitTime() const { return FTableReadLockWaitTime; }
  void SetTableReadLockWaitTime(uint16_t value);
  uint16_t GetTableReadLockRetryCount() const { return FTableReadLockRetryCount; }
  void SetTableReadLockRetryCount(uint16_t value);
  uint16_t GetTableWriteLockWaitTime() const { return FTableWriteLockWaitTime; }
  void SetTableWriteLockWaitTime(uint16_t value);
  uint16_t GetTableWriteLockRetryCount() const { return FTableWriteLockRetryCount; }
  void SetTableWriteLockRetryCount(uint16_t value);
  uint16_t GetTableTransLockWaitTime() const { return FTableTransLockWaitTime; }
  void SetTableTransLockWaitTime(uint16_t value);
  uint16_t GetTableTransLockRetryCount() const { return FTableTransLockRetryCount; }
  void SetTableTransLockRetryCount(uint16_t value);
  // Records between releases of the read lock in a long scan: max(1, records / this); 0 is
  // ignored.
  uint16_t GetTableMaxReadLockCount() const { return FTableMaxReadLockCount; }
  void SetTableMaxReadLockCount(uint16_t value);

  // The database server's settings, kept for the server (which starts with the engine when
  // it runs as a server). The two passwords default to the engine object's default
  // encryption password setting.
  struct TServerSettings {
    std::string Name = "ZUVADI";
    std::string Description = "NORVIK Database Server";
    std::string MainAddress;
    int32_t MainPort = 12005;
    int32_t MainThreadCacheSize = 10;
    std::string AdminAddress;
    int32_t AdminPort = 12006;
    int32_t AdminThreadCacheSize = 1;
    bool EncryptedOnly = false;
    std::string EncryptionPassword;
    std::string ConfigFileName = "zuvadi.scf";
    std::string ConfigPassword;
    // Rounds of the password hashes the server makes.
    uint32_t PasswordIterations = kDefaultPasswordIterations;
  };
  const TServerSettings& GetServerSettings() const { return FServerSettings; }
  // Refused while the engine is active (unless nothing changes).
  void SetServerSettings(const TServerSettings& value);
  // One setting at a time, under the same rule.
  void SetServerName(const std::string& value);
  void SetServerDescription(const std::string& value);
  void SetServerMainAddress(const std::string& value);
  void SetServerMainPort(int32_t value);
  void SetServerMainThreadCacheSize(int32_t value);
  void SetServerAdminAddress(const std::string& value);
  void SetServerAdminPort(int32_t value);
  void SetServerAdminThreadCacheSize(int32_t value);
  void SetServerEncryptedOnly(bool value);
  void SetServerEncryptionPassword(const std::string& value);
  void SetServerConfigFileName(const std::string& value);
  void SetServerConfigPassword(const std::string& value);

  // --- Server administration (engine_instance_component_server.cpp) -------------------------
  // Each needs an active engine ("Cannot perform this operation when the engine is not
  // active"); on an engine that does not run as a server each raises 11308 (the engine's
  // TDataEngine methods of the same names). In an event, day of month and day of week are
  // 0-based (the server's values less one).
  void GetServerUserNames(std::vector<std::string>& list);
  void GetServerUser(const std::string& userName, std::string& userPassword,
                     std::string& userDescription, bool& isAdministrator, uint16_t& maxConnections);
  void AddServerUser(const std::string& userName, const std::string& userPassword,
                     const std::string& userDescription, bool isAdministrator,
                     uint16_t maxConnections);
  void ModifyServerUser(const std::string& userName, const std::string& userPassword,
                        const std::string& userDescription, bool isAdministrator,
                        uint16_t maxConnections);
  void ModifyServerUserPassword(const std::string& userName, const std::string& userPassword);
  void DeleteServerUser(const std::string& userName);
  void GetServerDatabaseNames(std::vector<std::string>& list);
  void GetServerDatabase(const std::string& databaseName, std::string& databaseDescription,
                         std::string& serverPath);
  void AddServerDatabase(const std::string& databaseName, const std::string& databaseDescription,
                         const std::string& serverPath);
  void ModifyServerDatabase(const std::string& databaseName, const std::string& databaseDescription,
                            const std::string& serverPath);
  void DeleteServerDatabase(const std::string& databaseName);
  void GetServerDatabaseUserNames(const std::string& databaseName, std::vector<std::string>& list);
  void GetServerDatabaseUser(const std::string& databaseName, const std::string& authorizedUser,
                             TDatabaseRights& userRights);
  void AddServerDatabaseUser(const std::string& databaseName, const std::string& authorizedUser,
                             TDatabaseRights rightsToAssign);
  void ModifyServerDatabaseUser(const std::string& databaseName, const std::string& authorizedUser,
                                TDatabaseRights rightsToAssign);
  void DeleteServerDatabaseUser(const std::string& databaseName, const std::string& authorizedUser);
  void GetServerProcedureNames(std::vector<std::string>& list);
  void GetServerProcedure(const std::string& procedureName, std::string& procedureDescription);
  void AddServerProcedure(const std::string& procedureName,
                          const std::string& procedureDescription);
  void ModifyServerProcedure(const std::string& procedureName,
                             const std::string& procedureDescription);
  void DeleteServerProcedure(const std::string& procedureName);
  void GetServerProcedureUserNames(const std::string& procedureName,
                                   std::vector<std::string>& list);
  void GetServerProcedureUser(const std::string& procedureName, const std::string& authorizedUser,
                              TProcedureRights& userRights);
  void AddServerProcedureUser(const std::string& procedureName, const std::string& authorizedUser,
                              TProcedureRights rightsToAssign);
  void ModifyServerProcedureUser(const std::string& procedureName,
                                 const std::string& authorizedUser,
                                 TProcedureRights rightsToAssign);
  void DeleteServerProcedureUser(const std::string& procedureName,
                                 const std::string& authorizedUser);
  void GetServerEventNames(std::vector<std::string>& list);
  void GetServerEvent(const std::string& eventName, TConfigEvent& event);
  void AddServerEvent(const TConfigEvent& event);
  void ModifyServerEvent(const TConfigEvent& event);
  void DeleteServerEvent(const std::string& eventName);
  void GetServerConfig(TConfigurationData& config);
  void ModifyServerConfig(const TConfigurationData& config);
  int32_t GetServerLogCount();
  TDataLogRecord GetServerLogRecord(int32_t number);
  void StartAdminServer();
  void StopAdminServer();
  void StartMainServer();
  void StopMainServer();
  double GetServerUTCDateTime();
  int64_t GetServerUpTime();
  double GetServerMemoryUsage();
  int32_t GetServerSessionCount();
  int32_t GetServerConnectedSessionCount();
  bool GetServerSessionInfo(int32_t sessionNum, TServerSessionInfo& info);
  bool DisconnectServerSession(uint32_t sessionID);
  bool RemoveServerSession(uint32_t sessionID);

  // --- Server events ---------------------------------------------------------------------
  // A setter installs the engine's hook with the handler it is given (a call already under
  // way on a server thread finishes with the handler it had); an empty one takes it off.
  void SetOnServerStart(TEngineNotifyEvent value);
  void SetOnServerStop(TEngineNotifyEvent value);
  void SetOnServerLogEvent(TServerLogEvent value);
  void SetOnServerLogCount(TServerLogCountEvent value);
  void SetOnServerLogRecord(TServerLogRecordEvent value);
  void SetOnServerConnect(TServerConnectEvent value);
  void SetOnServerReconnect(TServerReconnectEvent value);
  void SetOnServerLogin(TServerLoginEvent value);
  void SetOnServerLogout(TServerLogoutEvent value);
  void SetOnServerDisconnect(TServerDisconnectEvent value);
  void SetOnServerScheduledEvent(TServerScheduledEvent value);
  void SetOnServerProcedure(TServerProcedureEvent value);
  const TEngineNotifyEvent& GetOnServerStart() const { return FOnServerStart; }
  const TEngineNotifyEvent& GetOnServerStop() const { return FOnServerStop; }
  const TServerLogEvent& GetOnServerLogEvent() const { return FOnServerLogEvent; }
  const TServerLogCountEvent& GetOnServerLogCount() const { return FOnServerLogCount; }
  const TServerLogRecordEvent& GetOnServerLogRecord() const { return FOnServerLogRecord; }
  const TServerConnectEvent& GetOnServerConnect() const { return FOnServerConnect; }
  const TServerReconnectEvent& GetOnServerReconnect() const { return FOnServerReconnect; }
  const TServerLoginEvent& GetOnServerLogin() const { return FOnServerLogin; }
  const TServerLogoutEvent& GetOnServerLogout() const { return FOnServerLogout; }
  const TServerDisconnectEvent& GetOnServerDisconnect() const { return FOnServerDisconnect; }
  const TServerScheduledEvent& GetOnServerScheduledEvent() const { return FOnServerScheduledEvent; }
  const TServerProcedureEvent& GetOnServerProcedure() const { return FOnServerProcedure; }

  // --- Text indexes and locales -------------------------------------------------------------
  // Cuts WordBuffer into words as the engine indexes them (space and include characters given
  // as strings of their members).
  void BuildWordList(const std::string& tableName, const std::string& fieldName,
                     const std::string& wordBuffer, TNORVIKStringList& wordList,
                     const std::string& spaceChars, const std::string& includeChars,
                     bool occurrences, bool partialWords);
  // The default stop words (added to the list) and characters.
  void GetDefaultTextIndexParams(TNORVIKStringList& stopWords, std::string& textSpaceChars,
                                 std::string& textIncludeChars);
  bool IsValidLocale(int32_t localeID) const;
  bool IsValidLocaleConstant(const std::string& localeConstant) const;
  int32_t ConvertLocaleConstantToID(const std::string& localeConstant) const;
  std::string ConvertIDToLocaleConstant(int32_t localeID) const;
  void GetLocaleNames(std::vector<std::string>& list) const;

  // --- Session components -----------------------------------------------------------------
  void AddSession(TNORVIKSession* session);
  void RemoveSession(TNORVIKSession* session);
  // Deactivates, or frees, every session component, last first.
  void CloseAllSessions();
  void FreeAllSessions();
  int GetSessionCount();
  TNORVIKSession* GetSession(int index);
  // By name (case ignored); an empty name is the "Default" session. GetSessionByName raises
  // "Session name '%s' is not valid" where FindSession gives null.
  TNORVIKSession* FindSession(std::string_view name);
  TNORVIKSession* GetSessionByName(std::string_view name);
  void GetSessionNames(std::vector<std::string>& list);
  // The lowest number no automatically named session uses (now marked used); giving one
  // back (negative: nothing).
  int32_t GetSessionNumber();
  void PutSessionNumber(int32_t value);
  // The session of that name, made (without owner) when there is none, and activated.
  TNORVIKSession* OpenSession(const std::string& name);

  // --- Events -----------------------------------------------------------------------------
  // These install the matching engine hook while a handler is set and clear it otherwise
  // (the engine then does its built-in work).
  void SetOnCryptoInit(TCryptoInitEvent value);
  void SetOnEncryptBlock(TCryptoBlockEvent value);
  void SetOnDecryptBlock(TCryptoBlockEvent value);
  void SetOnCryptoReset(TCryptoResetEvent value);
  void SetOnCompress(TCompressEvent value);
  void SetOnDecompress(TDecompressEvent value);
  void SetOnTextIndexFilter(TTextIndexFilterEvent value);
  void SetOnTextIndexTokenFilter(TTextIndexTokenFilterEvent value);
  const TCryptoInitEvent& GetOnCryptoInit() const { return FOnCryptoInit; }
  const TCryptoBlockEvent& GetOnEncryptBlock() const { return FOnEncryptBlock; }
  const TCryptoBlockEvent& GetOnDecryptBlock() const { return FOnDecryptBlock; }
  const TCryptoResetEvent& GetOnCryptoReset() const { return FOnCryptoReset; }
  const TCompressEvent& GetOnCompress() const { return FOnCompress; }
  const TDecompressEvent& GetOnDecompress() const { return FOnDecompress; }
  const TTextIndexFilterEvent& GetOnTextIndexFilter() const { return FOnTextIndexFilter; }
  const TTextIndexTokenFilterEvent& GetOnTextIndexTokenFilter() const {
    return FOnTextIndexTokenFilter;
  }

  // --- Custom functions -------------------------------------------------------------------
  // The declarations the engine reads when it starts (changes while it runs take effect at
  // its next start).
  TNORVIKFunctions& Functions() { return *FFunctions; }
  void SetFunctions(const TNORVIKFunctions& value);
  void SetOnCustomFunction(TCustomFunctionEvent value);
  const TCustomFunctionEvent& GetOnCustomFunction() const { return FOnCustomFunction; }

  // Triggers and write errors: their hooks are always installed; these are plain handlers.
  TTriggerEvent BeforeInsertTrigger, AfterInsertTrigger;
  TTriggerEvent BeforeUpdateTrigger, AfterUpdateTrigger;
  TTriggerEvent BeforeDeleteTrigger, AfterDeleteTrigger;
  TErrorEvent OnInsertError, OnUpdateError, OnDeleteError;
  TEngineNotifyEvent OnStartup, OnShutdown;

  // The remote-access layer's maker of request channels for remote sessions.
  void SetRemoteChannelFactory(TRemoteChannelFactory value) { FRemoteChannelFactory = value; }
  const TRemoteChannelFactory& GetRemoteChannelFactory() const { return FRemoteChannelFactory; }
  // The remote-access layer's maker of the peers of a remote session's objects, installed on
  // each remote session with its channel (engine/storage/remote_peers.h).
  void SetRemotePeers(std::shared_ptr<TRemotePeerFactory> value) {
    FRemotePeers = std::move(value);
  }
  const std::shared_ptr<TRemotePeerFactory>& GetRemotePeers() const { return FRemotePeers; }

 private:
  // Applies a setting: nothing when unchanged, refused while active, else stored and written
  // into the engine object.
  template <typename T, typename TApply>
  void ChangeSetting(T& field, const T& value, const TApply& apply) {
    if (field == value) return;
    CheckInactive();
    field = value;
    apply();
  }
  void WriteSettingsToEngine();
  // Starts the engine's server when the engine runs as one (after the engine object started).
  void StartServer();
  // Clears the twelve server events and their hooks.
  void ClearServerEvents();
  // The result of a custom function call in the declared native type; nothing for NULL.
  std::optional<std::vector<uint8_t>> CustomFunctionCallback(
      std::string_view functionName, uint16_t paramCount, const TFieldDefinition* paramDefinitions,
      const uint8_t* paramValues, uint8_t resultType, uint8_t resultSubType);

  // --- Engine hooks (engine_instance_component_callbacks.cpp)
  // ---------------------------------------
  void InstallHooks();
  void TriggerCallback(uint8_t triggerType, TDataSession* dataSession,
                       TDataDirectory* dataDirectory, TDataCursor* dataCursor, int32_t recordNumber,
                       uint8_t* buffer1, uint8_t* buffer2);
  void RunTrigger(uint8_t triggerType, TDataSession* dataSession, TDataDirectory* dataDirectory,
                  TDataCursor* dataCursor, int32_t recordNumber, uint8_t* buffer1,
                  uint8_t* buffer2);
  void ErrorCallback(uint8_t errorType, TDataSession* dataSession, TDataDirectory* dataDirectory,
                     TDataCursor* dataCursor, int32_t recordNumber, uint8_t* recordBuffer,
                     const std::exception& e, uint8_t& response);
  // The component objects kept with an engine session, directory and cursor for callbacks.
  TNORVIKSession& CallbackSession(TDataSession& dataSession);
  TNORVIKDatabase& CallbackDatabase(TDataDirectory& dataDirectory, TNORVIKSession& session);
  TNORVIKRecord& CallbackRecord(TDataCursor& dataCursor);

  std::recursive_mutex FSection;
  std::recursive_mutex FSessionSection;
  std::vector<TNORVIKSession*> FSessions;
  std::vector<bool> FSessionNumbers;

  TEngineType FEngineType = etClient;
  std::string FEngineSignature;
  bool FLargeFileSupport = false;
  bool FFilterRecordCounts = true;
  std::string FLockFileName;
  int32_t FMaxTableDataBufferSize = 0, FMaxTableDataBufferCount = 0;
  int32_t FMaxTableIndexBufferSize = 0, FMaxTableIndexBufferCount = 0;
  int32_t FMaxTableBlobBufferSize = 0, FMaxTableBlobBufferCount = 0;
  std::string FExtensions[EXTENSION_COUNT];
  bool FCreateTempTablesInDatabase = false;
  uint8_t FTableFilterIndexThreshhold = 0;
  uint16_t FTableReadLockWaitTime = 0, FTableReadLockRetryCount = 0;
  uint16_t FTableWriteLockWaitTime = 0, FTableWriteLockRetryCount = 0;
  uint16_t FTableTransLockWaitTime = 0, FTableTransLockRetryCount = 0;
  uint16_t FTableMaxReadLockCount = 0;
  TServerSettings FServerSettings;

  TCryptoInitEvent FOnCryptoInit;
  TCryptoBlockEvent FOnEncryptBlock;
  TCryptoBlockEvent FOnDecryptBlock;
  TCryptoResetEvent FOnCryptoReset;
  TCompressEvent FOnCompress;
  TDecompressEvent FOnDecompress;
  TTextIndexFilterEvent FOnTextIndexFilter;
  TTextIndexTokenFilterEvent FOnTextIndexTokenFilter;

  TRemoteChannelFactory FRemoteChannelFactory;
  std::shared_ptr<TRemotePeerFactory> FRemotePeers;
  std::unique_ptr<TNORVIKFunctions> FFunctions;
  TCustomFunctionEvent FOnCustomFunction;

  TEngineNotifyEvent FOnServerStart, FOnServerStop;
  TServerLogEvent FOnServerLogEvent;
  TServerLogCountEvent FOnServerLogCount;
  TServerLogRecordEvent FOnServerLogRecord;
  TServerConnectEvent FOnServerConnect;
  TServerReconnectEvent FOnServerReconnect;
  TServerLoginEvent FOnServerLogin;
  TServerLogoutEvent FOnServerLogout;
  TServerDisconnectEvent FOnServerDisconnect;
  TServerScheduledEvent FOnServerScheduledEvent;
  TServerProcedureEvent FOnServerProcedure;
};

}  // namespace norvik

// TNORVIKEngine: the engine component, through which a program configures and observes the
// engine. Every engine component reads and writes the one engine instance, so a setting made
// through one is seen through all; the first engine component of the process makes the
// instance and the last one frees it (which stops the engine and frees every session
// component).
//
// The process's own objects: Engine() is the global engine component and Session() (also
// DefaultNORVIKSession()) the session named "Default", both made on first use;
// EngineInstance() is the shared instance. They go at process exit, stopping the engine.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/components/engine_instance_component.h"
#include "engine/library/date_time.h"
#include "engine/library/native_types.h"
#include "platform/data/component.h"

namespace norvik {

// Gives a program one component through which to reach the shared engine instance. Apart from the
// active state, the version and the static text conversions, the members pass their arguments to
// FInstance and hand back what it returns. The constructor takes that pointer from a process-wide
// holder and counts the component; the destructor counts down and frees the instance at zero, so
// the pointer stays good as long as the component lives. The active state is held back while the
// component is being loaded, and Loaded then applies it. The free functions at the end lead to the
// same instance and to the default session.
class TNORVIKSession;

// With the global component and one on a form the count is 2. Freeing the form's component leaves
// 1 and the instance stays; freeing the global one gives 0 and deletes it. Nothing configured here
// belongs to a single component.
class TNORVIKEngine : public TComponent {
 public:
  // The first engine component makes the instance; one made in a designer while only the
  // global one exists resets the instance to its defaults.
  explicit TNORVIKEngine(TComponent* owner = nullptr);
  // The last one frees the instance.
  ~TNORVIKEngine() override;

  // The caller must not delete it, and the reference ends with the last engine component. It can
  // be changed even through a const component, since const covers only the pointer.
  TNORVIKEngineInstance& Instance() const { return *FInstance; }

  // While loading only recorded (applied by Loaded).
  bool GetActive() const;
  // While loading, the value is kept in FStreamedActive and the shared instance is switched off at
  // once, whatever the value is. Settings that come later in the stream are therefore in place
  // before Loaded starts the engine. At other times the value goes straight to the instance.
  void SetActive(bool value);
  // Comes from a constant and not from the instance, so it is the same whether the engine is
  // active or not.
  std::string_view EngineVersion() const { return NORVIK_ENGINE_VERSION; }

  // --- Settings of the instance ---------------------------------------------------------
  TEngineType GetEngineType() const { return FInstance->GetEngineType(); }
  // As with the setters below, nothing is checked here; a refusal, if there is one, comes from the
  // instance.
  void SetEngineType(TEngineType value) { FInstance->SetEngineType(value); }
  // Refers to the instance's own text: copy it if it must survive a later change or the end of the
  // engine.
  const std::string& GetEngineSignature() const { return FInstance->GetEngineSignature(); }
  void SetEngineSignature(const std::string& value) { FInstance->SetEngineSignature(value); }
  bool GetLargeFileSupport() const { return FInstance->GetLargeFileSupport(); }
  void SetLargeFileSupport(bool value) { FInstance->SetLargeFileSupport(value); }
  bool GetFilterRecordCounts() const { return FInstance->GetFilterRecordCounts(); }
  void SetFilterRecordCounts(bool value) { FInstance->SetFilterRecordCounts(value); }
  const std::string& GetLockFileName() const { return FInstance->GetLockFileName(); }
  void SetLockFileName(const std::string& value) { FInstance->SetLockFileName(value); }
  // Buffer limits come in pairs, a size and a count, for table data, indexes and blobs. The two
  // are set separately, and nothing here keeps them in step.
  int32_t GetMaxTableDataBufferSize() const { return FInstance->GetMaxTableDataBufferSize(); }
  void SetMaxTableDataBufferSize(int32_t value) { FInstance->SetMaxTableDataBufferSize(value); }
  int32_t GetMaxTableDataBufferCount() const { return FInstance->GetMaxTableDataBufferCount(); }
  void SetMaxTableDataBufferCount(int32_t value) { FInstance->SetMaxTableDataBufferCount(value); }
  int32_t GetMaxTableIndexBufferSize() const { return FInstance->GetMaxTableIndexBufferSize(); }
  void SetMaxTableIndexBufferSize(int32_t value) { FInstance->SetMaxTableIndexBufferSize(value); }
  int32_t GetMaxTableIndexBufferCount() const { return FInstance->GetMaxTableIndexBufferCount(); }
  void SetMaxTableIndexBufferCount(int32_t value) { FInstance->SetMaxTableIndexBufferCount(value); }
  int32_t GetMaxTableBlobBufferSize() const { return FInstance->GetMaxTableBlobBufferSize(); }
  void SetMaxTableBlobBufferSize(int32_t value) { FInstance->SetMaxTableBlobBufferSize(value); }
  int32_t GetMaxTableBlobBufferCount() const { return FInstance->GetMaxTableBlobBufferCount(); }
  void SetMaxTableBlobBufferCount(int32_t value) { FInstance->SetMaxTableBlobBufferCount(value); }
  // One accessor serves all the extensions; the selector says which one is meant.
  const std::string& GetExtension(TNORVIKEngineInstance::TExtension which) const {
    return FInstance->GetExtension(which);
  }
  void SetExtension(TNORVIKEngineInstance::TExtension which, const std::string& value) {
    FInstance->SetExtension(which, value);
  }
  bool GetCreateTempTablesInDatabase() const { return FInstance->GetCreateTempTablesInDatabase(); }
  void SetCreateTempTablesInDatabase(bool value) {
    FInstance->SetCreateTempTablesInDatabase(value);
  }
  uint8_t GetTableFilterIndexThreshhold() const {
    return FInstance->GetTableFilterIndexThreshhold();
  }
  // The parameter is one byte, so a larger number is cut before the instance sees it: 300 arrives
  // as 44.
  void SetTableFilterIndexThreshhold(uint8_t value) {
    FInstance->SetTableFilterIndexThreshhold(value);
  }
  // Read, write and transaction locks each have their own wait time and retry count, so a change
  // to one kind leaves the other two as they are.
  uint16_t GetTableReadLockWaitTime() const { return FInstance->GetTableReadLockWaitTime(); }
  // The lock settings are 16 bits wide, so 65535 is the highest value and 70000 would arrive as
  // 4464.
  void SetTableReadLockWaitTime(uint16_t value) { FInstance->SetTableReadLockWaitTime(value); }
  uint16_t GetTableReadLockRetryCount() const { return FInstance->GetTableReadLockRetryCount(); }
  void SetTableReadLockRetryCount(uint16_t value) { FInstance->SetTableReadLockRetryCount(value); }
  uint16_t GetTableWriteLockWaitTime() const { return FInstance->GetTableWriteLockWaitTime(); }
  void SetTableWriteLockWaitTime(uint16_t value) { FInstance->SetTableWriteLockWaitTime(value); }
  uint16_t GetTableWriteLockRetryCount() const { return FInstance->GetTableWriteLockRetryCount(); }
  void SetTableWriteLockRetryCount(uint16_t value) {
    FInstance->SetTableWriteLockRetryCount(value);
  }
  uint16_t GetTableTransLockWaitTime() const { return FInstance->GetTableTransLockWaitTime(); }
  void SetTableTransLockWaitTime(uint16_t value) { FInstance->SetTableTransLockWaitTime(value); }
  uint16_t GetTableTransLockRetryCount() const { return FInstance->GetTableTransLockRetryCount(); }
  void SetTableTransLockRetryCount(uint16_t value) {
    FInstance->SetTableTransLockRetryCount(value);
  }
  uint16_t GetTableMaxReadLockCount() const { return FInstance->GetTableMaxReadLockCount(); }
  void SetTableMaxReadLockCount(uint16_t value) { FInstance->SetTableMaxReadLockCount(value); }
  const TNORVIKEngineInstance::TServerSettings& GetServerSettings() const {
    return FInstance->GetServerSettings();
  }
  // Hands over the whole group. To change one setting, copy the result of GetServerSettings, edit
  // the copy and pass it here, so that the others keep their values.
  void SetServerSettings(const TNORVIKEngineInstance::TServerSettings& value) {
    FInstance->SetServerSettings(value);
  }

  // --- SQL literal texts (read back by the SQL processor whatever the user's locale) ------
  static std::string QuotedSQLStr(std::string_view value);
  // Static like its neighbours, so it works without an engine component and does not touch the
  // instance.
  static std::string DateToAnsiStr(TDateTime value);
  // The flag chooses between two forms of the time. AnsiStrToTime has no such flag, so the reader
  // has to tell the form from the text itself.
  static std::string TimeToAnsiStr(TDateTime value, bool militaryTime);
  static std::string DateTimeToAnsiStr(TDateTime value, bool militaryTime);
  static TDateTime AnsiStrToDate(std::string_view value);
  static TDateTime AnsiStrToTime(std::string_view value);
  static TDateTime AnsiStrToDateTime(std::string_view value);
  static std::string BooleanToAnsiStr(bool value);
  static bool AnsiStrToBoolean(std::string_view value);
  static std::string FloatToAnsiStr(double value);
  static double AnsiStrToFloat(std::string_view value);
  // Currency has its own pair of conversions and is not sent through the floating-point ones
  // above.
  static std::string CurrToAnsiStr(TCurrency value);
  static TCurrency AnsiStrToCurr(std::string_view value);

  // --- Forwarded to the instance ---------------------------------------------------------
  TNORVIKFunctions& Functions() const { return FInstance->Functions(); }
  // Takes a complete set of functions, whereas Functions() gives access to the set the instance
  // already has.
  void SetFunctions(const TNORVIKFunctions& value) { FInstance->SetFunctions(value); }
  // The handler is moved into the shared instance and can outlive this component, so whatever it
  // captures must last until the handler is replaced or the instance is freed.
  void SetOnCustomFunction(TCustomFunctionEvent value) {
    FInstance->SetOnCustomFunction(std::move(value));
  }
  int GetSessionCount() const { return FInstance->GetSessionCount(); }
  TNORVIKSession* GetSession(int index) const { return FInstance->GetSession(index); }
  TNORVIKSession* GetSessionByName(std::string_view name) const {
    return FInstance->GetSessionByName(name);
  }
  // Null when no session component has the name, for example after the engine session behind it
  // was closed.
  TNORVIKSession* FindSession(std::string_view name) const { return FInstance->FindSession(name); }
  void GetSessionNames(std::vector<std::string>& list) const { FInstance->GetSessionNames(list); }
  // Session components are freed with the instance, so the pointer must not be used after the last
  // engine component is gone.
  TNORVIKSession* OpenSession(const std::string& name) const {
    return FInstance->OpenSession(name);
  }

  // --- Server settings, administration and events, forwarded to the instance ---------------
  // (engine_instance_component.h says what each does).
  void SetServerName(const std::string& value) { FInstance->SetServerName(value); }
  void SetServerDescription(const std::string& value) { FInstance->SetServerDescription(value); }
  void SetServerMainAddress(const std::string& value) { FInstance->SetServerMainAddress(value); }
  void SetServerMainPort(int32_t value) { FInstance->SetServerMainPort(value); }
  void SetServerMainThreadCacheSize(int32_t value) {
    FInstance->SetServerMainThreadCacheSize(value);
  }
  // The admin server has its own address, port and thread cache, separate from those of the main
  // server, and is started and stopped by its own calls.
  void SetServerAdminAddress(const std::string& value) { FInstance->SetServerAdminAddress(value); }
  void SetServerAdminPort(int32_t value) { FInstance->SetServerAdminPort(value); }
  void SetServerAdminThreadCacheSize(int32_t value) {
    FInstance->SetServerAdminThreadCacheSize(value);
  }
  void SetServerEncryptedOnly(bool value) { FInstance->SetServerEncryptedOnly(value); }
  // Passed straight on; the component keeps no copy of the password, and there is no getter for it
  // here.
  void SetServerEncryptionPassword(const std::string& value) {
    FInstance->SetServerEncryptionPassword(value);
  }
  void SetServerConfigFileName(const std::string& value) {
    FInstance->SetServerConfigFileName(value);
  }
  void SetServerConfigPassword(const std::string& value) {
    FInstance->SetServerConfigPassword(value);
  }
  void GetServerUserNames(std::vector<std::string>& list) { FInstance->GetServerUserNames(list); }
  // Results go into the caller's variables, in the same order in which ModifyServerUser takes
  // them, so they can be read, changed and passed back.
  void GetServerUser(const std::string& userName, std::string& userPassword,
                     std::string& userDescription, bool& isAdministrator,
                     uint16_t& maxConnections) {
    FInstance->GetServerUser(userName, userPassword, userDescription, isAdministrator,
                             maxConnections);
  }
  void AddServerUser(const std::string& userName, const std::string& userPassword,
                     const std::string& userDescription, bool isAdministrator,
                     uint16_t maxConnections) {
    FInstance->AddServerUser(userName, userPassword, userDescription, isAdministrator,
                             maxConnections);
  }
  // The name picks the user, and every other attribute is passed along with it. To change only the
  // description, read the rest with GetServerUser first.
  void ModifyServerUser(const std::string& userName, const std::string& userPassword,
                        const std::string& userDescription, bool isAdministrator,
                        uint16_t maxConnections) {
    FInstance->ModifyServerUser(userName, userPassword, userDescription, isAdministrator,
                                maxConnections);
  }
  // For a new password alone, without having to supply the description, administrator flag and
  // connection limit again.
  void ModifyServerUserPassword(const std::string& userName, const std::string& userPassword) {
    FInstance->ModifyServerUserPassword(userName, userPassword);
  }
  void DeleteServerUser(const std::string& userName) { FInstance->DeleteServerUser(userName); }
  void GetServerDatabaseNames(std::vector<std::string>& list) {
    FInstance->GetServerDatabaseNames(list);
  }
  void GetServerDatabase(const std::string& databaseName, std::string& databaseDescription,
                         std::string& serverPath) {
    FInstance->GetServerDatabase(databaseName, databaseDescription, serverPath);
  }
  void AddServerDatabase(const std::string& databaseName, const std::string& databaseDescription,
                         const std::string& serverPath) {
    FInstance->AddServerDatabase(databaseName, databaseDescription, serverPath);
  }
  // The name selects the database and cannot be changed by this call; description and path are
  // both passed.
  void ModifyServerDatabase(const std::string& databaseName, const std::string& databaseDescription,
                            const std::string& serverPath) {
    FInstance->ModifyServerDatabase(databaseName, databaseDescription, serverPath);
  }
  void DeleteServerDatabase(const std::string& databaseName) {
    FInstance->DeleteServerDatabase(databaseName);
  }
  void GetServerDatabaseUserNames(const std::string& databaseName, std::vector<std::string>& list) {
    FInstance->GetServerDatabaseUserNames(databaseName, list);
  }
  // Rights belong to a pair of database and user, so both names are needed to read them.
  void GetServerDatabaseUser(const std::string& databaseName, const std::string& authorizedUser,
                             TDatabaseRights& userRights) {
    FInstance->GetServerDatabaseUser(databaseName, authorizedUser, userRights);
  }
  void AddServerDatabaseUser(const std::string& databaseName, const std::string& authorizedUser,
                             TDatabaseRights rightsToAssign) {
    FInstance->AddServerDatabaseUser(databaseName, authorizedUser, rightsToAssign);
  }
  void ModifyServerDatabaseUser(const std::string& databaseName, const std::string& authorizedUser,
                                TDatabaseRights rightsToAssign) {
    FInstance->ModifyServerDatabaseUser(databaseName, authorizedUser, rightsToAssign);
  }
  // Concerns the user's entry under this database; the account itself is the matter of
  // DeleteServerUser.
  void DeleteServerDatabaseUser(const std::string& databaseName,
                                const std::string& authorizedUser) {
    FInstance->DeleteServerDatabaseUser(databaseName, authorizedUser);
  }
  // Procedures follow the same pattern as databases: a list of names, a description for each, and
  // users with rights of their own.
  void GetServerProcedureNames(std::vector<std::string>& list) {
    FInstance->GetServerProcedureNames(list);
  }
  void GetServerProcedure(const std::string& procedureName, std::string& procedureDescription) {
    FInstance->GetServerProcedure(procedureName, procedureDescription);
  }
  void AddServerProcedure(const std::string& procedureName,
                          const std::string& procedureDescription) {
    FInstance->AddServerProcedure(procedureName, procedureDescription);
  }
  void ModifyServerProcedure(const std::string& procedureName,
                             const std::string& procedureDescription) {
    FInstance->ModifyServerProcedure(procedureName, procedureDescription);
  }
  void DeleteServerProcedure(const std::string& procedureName) {
    FInstance->DeleteServerProcedure(procedureName);
  }
  void GetServerProcedureUserNames(const std::string& procedureName,
                                   std::vector<std::string>& list) {
    FInstance->GetServerProcedureUserNames(procedureName, list);
  }
  // Uses TProcedureRights, a different type from the database rights, so the two sets cannot be
  // mixed up in a call.
  void GetServerProcedureUser(const std::string& procedureName, const std::string& authorizedUser,
                              TProcedureRights& userRights) {
    FInstance->GetServerProcedureUser(procedureName, authorizedUser, userRights);
  }
  void AddServerProcedureUser(const std::string& procedureName, const std::string& authorizedUser,
                              TProcedureRights rightsToAssign) {
    FInstance->AddServerProcedureUser(procedureName, authorizedUser, rightsToAssign);
  }
  void ModifyServerProcedureUser(const std::string& procedureName,
                                 const std::string& authorizedUser,
                                 TProcedureRights rightsToAssign) {
    FInstance->ModifyServerProcedureUser(procedureName, authorizedUser, rightsToAssign);
  }
  void DeleteServerProcedureUser(const std::string& procedureName,
                                 const std::string& authorizedUser) {
    FInstance->DeleteServerProcedureUser(procedureName, authorizedUser);
  }
  void GetServerEventNames(std::vector<std::string>& list) { FInstance->GetServerEventNames(list); }
  void GetServerEvent(const std::string& eventName, TConfigEvent& event) {
    FInstance->GetServerEvent(eventName, event);
  }
  // Add and Modify take no separate name, so the name by which GetServerEvent and
  // DeleteServerEvent find the event has to be in the structure.
  void AddServerEvent(const TConfigEvent& event) { FInstance->AddServerEvent(event); }
  void ModifyServerEvent(const TConfigEvent& event) { FInstance->ModifyServerEvent(event); }
  void DeleteServerEvent(const std::string& eventName) { FInstance->DeleteServerEvent(eventName); }
  void GetServerConfig(TConfigurationData& config) { FInstance->GetServerConfig(config); }
  // Takes a complete configuration: fetch it with GetServerConfig, change what is needed and pass
  // it back, so that the other parts keep their values.
  void ModifyServerConfig(const TConfigurationData& config) {
    FInstance->ModifyServerConfig(config);
  }
  int32_t GetServerLogCount() { return FInstance->GetServerLogCount(); }
  // Count and record are fetched by separate calls, and nothing here holds the log still between
  // them.
  TDataLogRecord GetServerLogRecord(int32_t number) {
    return FInstance->GetServerLogRecord(number);
  }
  void StartAdminServer() { FInstance->StartAdminServer(); }
  void StopAdminServer() { FInstance->StopAdminServer(); }
  // Independent of the admin server: neither call here starts or stops the other one.
  void StartMainServer() { FInstance->StartMainServer(); }
  void StopMainServer() { FInstance->StopMainServer(); }
  double GetServerUTCDateTime() { return FInstance->GetServerUTCDateTime(); }
  int64_t GetServerUpTime() { return FInstance->GetServerUpTime(); }
  double GetServerMemoryUsage() { return FInstance->GetServerMemoryUsage(); }
  int32_t GetServerSessionCount() { return FInstance->GetServerSessionCount(); }
  // Counted apart from all sessions, since a session can exist on the server without a connection.
  int32_t GetServerConnectedSessionCount() { return FInstance->GetServerConnectedSessionCount(); }
  // Takes a session number, while the two calls below take a session ID; the two are not
  // interchangeable. Check the result before using info.
  bool GetServerSessionInfo(int32_t sessionNum, TServerSessionInfo& info) {
    return FInstance->GetServerSessionInfo(sessionNum, info);
  }
  bool DisconnectServerSession(uint32_t sessionID) {
    return FInstance->DisconnectServerSession(sessionID);
  }
  bool RemoveServerSession(uint32_t sessionID) { return FInstance->RemoveServerSession(sessionID); }
  // This and the setters below move the handler into the shared instance, so setting an event
  // through a second engine component replaces the handler set through the first.
  void SetOnServerStart(TEngineNotifyEvent value) { FInstance->SetOnServerStart(std::move(value)); }
  void SetOnServerStop(TEngineNotifyEvent value) { FInstance->SetOnServerStop(std::move(value)); }
  void SetOnServerLogEvent(TServerLogEvent value) {
    FInstance->SetOnServerLogEvent(std::move(value));
  }
  void SetOnServerLogCount(TServerLogCountEvent value) {
    FInstance->SetOnServerLogCount(std::move(value));
  }
  void SetOnServerLogRecord(TServerLogRecordEvent value) {
    FInstance->SetOnServerLogRecord(std::move(value));
  }
  void SetOnServerConnect(TServerConnectEvent value) {
    FInstance->SetOnServerConnect(std::move(value));
  }
  void SetOnServerReconnect(TServerReconnectEvent value) {
    FInstance->SetOnServerReconnect(std::move(value));
  }
  void SetOnServerLogin(TServerLoginEvent value) { FInstance->SetOnServerLogin(std::move(value)); }
  void SetOnServerLogout(TServerLogoutEvent value) {
    FInstance->SetOnServerLogout(std::move(value));
  }
  void SetOnServerDisconnect(TServerDisconnectEvent value) {
    FInstance->SetOnServerDisconnect(std::move(value));
  }
  void SetOnServerScheduledEvent(TServerScheduledEvent value) {
    FInstance->SetOnServerScheduledEvent(std::move(value));
  }
  void SetOnServerProcedure(TServerProcedureEvent value) {
    FInstance->SetOnServerProcedure(std::move(value));
  }

 protected:
  // The base class goes first, then the recorded state is applied and reset to false. When the
  // stream held no active value the record is still false, so loading the component switches the
  // shared instance off.
  void Loaded() override;

 private:
  // Set once by the constructor and never null. It is shared and not owned: the holder's count
  // decides when it is deleted.
  TNORVIKEngineInstance* FInstance;
  // Has a meaning only between a SetActive during loading and Loaded.
  bool FStreamedActive = false;
};

// The process's global engine component, shared instance and "Default" session.
TNORVIKEngine& Engine();
// Makes the global objects only when no instance exists. If a program's own engine component came
// first, its instance is returned and the default session is not made yet.
TNORVIKEngineInstance& EngineInstance();
// Goes through the global objects every time, so the first call also makes the global engine
// component.
TNORVIKSession& Session();
// The same object as Session(), under a name that a class member called Session does not hide.
TNORVIKSession& DefaultNORVIKSession();
// The shared instance for components under construction: unlike EngineInstance it does not
// make the global objects while they are being made.
TNORVIKEngineInstance& CurrentEngineInstance();

}  // namespace norvik

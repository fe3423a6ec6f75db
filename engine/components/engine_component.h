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

class TNORVIKSession;

class TNORVIKEngine : public TComponent {
 public:
  // The first engine component makes the instance; one made in a designer while only the
  // global one exists resets the instance to its defaults.
  explicit TNORVIKEngine(TComponent* owner = nullptr);
  // The last one frees the instance.
  ~TNORVIKEngine() override;

  TNORVIKEngineInstance& Instance() const { return *FInstance; }

  // While loading only recorded (applied by Loaded).
  bool GetActive() const;
  void SetActive(bool value);
  std::string_view EngineVersion() const { return NORVIK_ENGINE_VERSION; }

  // --- Settings of the instance ---------------------------------------------------------
  TEngineType GetEngineType() const { return FInstance->GetEngineType(); }
  void SetEngineType(TEngineType value) { FInstance->SetEngineType(value); }
  const std::string& GetEngineSignature() const { return FInstance->GetEngineSignature(); }
  void SetEngineSignature(const std::string& value) { FInstance->SetEngineSignature(value); }
  bool GetLargeFileSupport() const { return FInstance->GetLargeFileSupport(); }
  void SetLargeFileSupport(bool value) { FInstance->SetLargeFileSupport(value); }
  bool GetFilterRecordCounts() const { return FInstance->GetFilterRecordCounts(); }
  void SetFilterRecordCounts(bool value) { FInstance->SetFilterRecordCounts(value); }
  const std::string& GetLockFileName() const { return FInstance->GetLockFileName(); }
  void SetLockFileName(const std::string& value) { FInstance->SetLockFileName(value); }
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
  void SetTableFilterIndexThreshhold(uint8_t value) {
    FInstance->SetTableFilterIndexThreshhold(value);
  }
  uint16_t GetTableReadLockWaitTime() const { return FInstance->GetTableReadLockWaitTime(); }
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
  void SetServerSettings(const TNORVIKEngineInstance::TServerSettings& value) {
    FInstance->SetServerSettings(value);
  }

  // --- SQL literal texts (read back by the SQL processor whatever the user's locale) ------
  static std::string QuotedSQLStr(std::string_view value);
  static std::string DateToAnsiStr(TDateTime value);
  static std::string TimeToAnsiStr(TDateTime value, bool militaryTime);
  static std::string DateTimeToAnsiStr(TDateTime value, bool militaryTime);
  static TDateTime AnsiStrToDate(std::string_view value);
  static TDateTime AnsiStrToTime(std::string_view value);
  static TDateTime AnsiStrToDateTime(std::string_view value);
  static std::string BooleanToAnsiStr(bool value);
  static bool AnsiStrToBoolean(std::string_view value);
  static std::string FloatToAnsiStr(double value);
  static double AnsiStrToFloat(std::string_view value);
  static std::string CurrToAnsiStr(TCurrency value);
  static TCurrency AnsiStrToCurr(std::string_view value);

  // --- Forwarded to the instance ---------------------------------------------------------
  TNORVIKFunctions& Functions() const { return FInstance->Functions(); }
  void SetFunctions(const TNORVIKFunctions& value) { FInstance->SetFunctions(value); }
  void SetOnCustomFunction(TCustomFunctionEvent value) {
    FInstance->SetOnCustomFunction(std::move(value));
  }
  int GetSessionCount() const { return FInstance->GetSessionCount(); }
  TNORVIKSession* GetSession(int index) const { return FInstance->GetSession(index); }
  TNORVIKSession* GetSessionByName(std::string_view name) const {
    return FInstance->GetSessionByName(name);
  }
  TNORVIKSession* FindSession(std::string_view name) const { return FInstance->FindSession(name); }
  void GetSessionNames(std::vector<std::string>& list) const { FInstance->GetSessionNames(list); }
  TNORVIKSession* OpenSession(const std::string& name) const {
    return FInstance->OpenSession(name);
  }

 protected:
  void Loaded() override;

 private:
  TNORVIKEngineInstance* FInstance;
  bool FStreamedActive = false;
};

// The process's global engine component, shared instance and "Default" session.
TNORVIKEngine& Engine();
TNORVIKEngineInstance& EngineInstance();
TNORVIKSession& Session();
TNORVIKSession& DefaultNORVIKSession();
// The shared instance for components under construction: unlike EngineInstance it does not
// make the global objects while they are being made.
TNORVIKEngineInstance& CurrentEngineInstance();

}  // namespace norvik

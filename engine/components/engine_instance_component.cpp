/*
 * Keeps the engine's settings, event handlers and session list, and mirrors settings into the
 * engine object that Handle returns. Setters adjust the value where a limit applies, and most pass
 * it to ChangeSetting with a lambda that updates the engine object's field. Starting runs
 * OnStartup, initialises the engine object and then starts the server; stopping drops the server,
 * closes the sessions, resets the engine object and runs OnShutdown last. FSection guards starting
 * and stopping, while FSessionSection guards the session list and the session numbers. Sessions
 * still listed when the instance is destroyed are deleted with it.
 */
#include "engine/components/engine_instance_component.h"

#include <algorithm>

#include "engine/components/engine_component.h"
#include "engine/components/norvik_functions.h"
#include "engine/components/session_component.h"
#include "engine/library/path_helpers.h"
#include "engine/library/string_helpers.h"
#include "engine/storage/engine_instance.h"
#include "platform/data/data_errors.h"

namespace norvik {

namespace {

constexpr std::string_view kEngineActive =
    "Cannot perform this operation when the engine is active";
constexpr std::string_view kEngineNotActive =
    "Cannot perform this operation when the engine is not active";
// The %s takes the name that was asked for: looking up nosuch gives "Session name 'nosuch' is not
// valid".
constexpr std::string_view kSessionNotValid = "Session name '%s' is not valid";

// The engine object's field of each extension.
std::string& EngineExtension(TDataEngine& engine, TNORVIKEngineInstance::TExtension which) {
  // The position is the TExtension value, in groups of data, index and blob: normal, backup,
  // upgrade, temporary. Position 5 is thus the blob backup field. The order must match the enum
  // and kDefaultExtensions, and a missing entry would leave a null pointer to be dereferenced
  // below.
  std::string* fields[TNORVIKEngineInstance::EXTENSION_COUNT] = {
      &engine.FDataExtension,        &engine.FIndexExtension,        &engine.FBlobExtension,
      &engine.FDataBackupExtension,  &engine.FIndexBackupExtension,  &engine.FBlobBackupExtension,
      &engine.FDataUpgradeExtension, &engine.FIndexUpgradeExtension, &engine.FBlobUpgradeExtension,
      &engine.FDataTempExtension,    &engine.FIndexTempExtension,    &engine.FBlobTempExtension};
  // Returns a reference to the field itself, so callers assign through it. The index is not
  // checked here.
  return *fields[which];
}

// Same order as the table in EngineExtension. If an entry were missing the compiler would not
// complain, and the last extensions would just be empty.
constexpr std::string_view kDefaultExtensions[TNORVIKEngineInstance::EXTENSION_COUNT] = {
    DATA_FILE_EXT,         INDEX_FILE_EXT,       BLOB_FILE_EXT,         DATA_BACKUP_FILE_EXT,
    INDEX_BACKUP_FILE_EXT, BLOB_BACKUP_FILE_EXT, DATA_UPGRADE_FILE_EXT, INDEX_UPGRADE_FILE_EXT,
    BLOB_UPGRADE_FILE_EXT, DATA_TEMP_FILE_EXT,   INDEX_TEMP_FILE_EXT,   BLOB_TEMP_FILE_EXT};

}  // namespace

// The function list is created in the initialiser because Initialize, called from the body, clears
// it and needs it to exist.
TNORVIKEngineInstance::TNORVIKEngineInstance() : FFunctions(std::make_unique<TNORVIKFunctions>()) {
  InstallHooks();
  Initialize();
}

// Stops the engine, frees the sessions and then empties the callbacks. The engine object is not
// destroyed here, so any callback left in it could call into an instance that no longer exists.
TNORVIKEngineInstance::~TNORVIKEngineInstance() {
  try {
    // Stopping can throw, for example from an OnShutdown handler, and an exception leaving a
    // destructor would end the program.
    SetActive(false);
  } catch (...) {
    // Nothing can report it now; the sessions are freed below whatever happened.
  }
  FreeAllSessions();
  TDataEngine& engine = Handle();
  engine.SetTriggerCallback({});
  engine.SetErrorCallback({});
  engine.SetGetCustomFunctionsCallback({});
  SetOnCustomFunction({});
  SetOnCryptoInit({});
  SetOnEncryptBlock({});
  SetOnDecryptBlock({});
  SetOnCryptoReset({});
  SetOnCompress({});
  SetOnDecompress({});
  SetOnTextIndexFilter({});
  SetOnTextIndexTokenFilter({});
  ClearServerEvents();
}

// The instance reaches the engine object through this call and does not own it. Const methods also
// get a reference they can change it through.
TDataEngine& TNORVIKEngineInstance::Handle() const {
  return DataEngine();
}

// Puts settings back to their defaults and clears handlers, but leaves OnStartup and OnShutdown in
// place, so a reset does not lose them. It runs from the constructor and may be called again
// later.
void TNORVIKEngineInstance::Initialize() {
  FEngineType = etClient;
  FEngineSignature = std::string(DLDOOU_BRKNATURE);
  FLargeFileSupport = false;
  FFilterRecordCounts = true;
  FLockFileName = std::string(DEFAULT_LOCK_FILE_NAME);
  FMaxTableDataBufferSize = DEFAULT_RECORD_BUFFER_SIZE;
  FMaxTableDataBufferCount = DEFAULT_RECORD_BUFFER_COUNT;
  FMaxTableIndexBufferSize = DEFAULT_PAGE_BUFFER_SIZE;
  FMaxTableIndexBufferCount = DEFAULT_PAGE_BUFFER_COUNT;
  FMaxTableBlobBufferSize = DEFAULT_BLOCK_BUFFER_SIZE;
  FMaxTableBlobBufferCount = DEFAULT_BLOCK_BUFFER_COUNT;
  for (int i = 0; i < EXTENSION_COUNT; ++i) FExtensions[i] = std::string(kDefaultExtensions[i]);
  FTableFilterIndexThreshhold = DEFAULT_FILTER_INDEX_THRESHHOLD;
  FTableReadLockWaitTime = READ_LOCK_WAIT;
  FTableReadLockRetryCount = READ_LOCK_RETRIES;
  FTableWriteLockWaitTime = WRITE_LOCK_WAIT;
  FTableWriteLockRetryCount = WRITE_LOCK_RETRIES;
  FTableTransLockWaitTime = TRANS_LOCK_WAIT;
  FTableTransLockRetryCount = TRANS_LOCK_RETRIES;
  FTableMaxReadLockCount = MAX_READ_LOCK_COUNT;
  FServerSettings = TServerSettings{};
  // Must follow the assignment of a fresh TServerSettings, which would otherwise overwrite both
  // passwords again.
  FServerSettings.EncryptionPassword = Handle().FDefaultEncryptionPassword;
  FServerSettings.ConfigPassword = Handle().FDefaultEncryptionPassword;
  FFunctions->Clear();
  // An empty function means that no handler is set. These go through their setters, while the
  // triggers and error handlers below are plain members and are assigned directly.
  SetOnCustomFunction({});
  SetOnCryptoInit({});
  SetOnEncryptBlock({});
  SetOnDecryptBlock({});
  SetOnCryptoReset({});
  SetOnCompress({});
  SetOnDecompress({});
  SetOnTextIndexFilter({});
  SetOnTextIndexTokenFilter({});
  BeforeInsertTrigger = AfterInsertTrigger = {};
  BeforeUpdateTrigger = AfterUpdateTrigger = {};
  BeforeDeleteTrigger = AfterDeleteTrigger = {};
  OnInsertError = OnUpdateError = OnDeleteError = {};
  ClearServerEvents();
  // The engine object takes the defaults too, so that the copy and the engine never differ.
  if (!Handle().FInitialized) WriteSettingsToEngine();
}

// Copies the instance's values into the engine object in one pass, without the checks of the
// setters. The lock file name is not among them, because SetActive passes it when the engine
// starts.
void TNORVIKEngineInstance::WriteSettingsToEngine() {
  TDataEngine& engine = Handle();
  // The engine object knows only server or not, so any type other than etServer is written as
  // false.
  engine.FIsServer = FEngineType == etServer;
  engine.SetSignature(FEngineSignature);
  engine.FLargeFileSupport = FLargeFileSupport;
  engine.FMaxDataBufferSize = FMaxTableDataBufferSize;
  engine.FMaxDataBufferCount = FMaxTableDataBufferCount;
  engine.FMaxIndexBufferSize = FMaxTableIndexBufferSize;
  engine.FMaxIndexBufferCount = FMaxTableIndexBufferCount;
  engine.FMaxBlobBufferSize = FMaxTableBlobBufferSize;
  engine.FMaxBlobBufferCount = FMaxTableBlobBufferCount;
  // The cast relies on the enum running without gaps from 0 to EXTENSION_COUNT - 1.
  for (int i = 0; i < EXTENSION_COUNT; ++i) {
    EngineExtension(engine, static_cast<TExtension>(i)) = FExtensions[i];
  }
  engine.FTempTablesInDataDirectory = FCreateTempTablesInDatabase;
  engine.FFilterIndexThreshhold = FTableFilterIndexThreshhold;
  engine.FReadLockWaitTime = FTableReadLockWaitTime;
  engine.FReadLockRetries = FTableReadLockRetryCount;
  engine.FWriteLockWaitTime = FTableWriteLockWaitTime;
  engine.FWriteLockRetries = FTableWriteLockRetryCount;
  engine.FTransLockWaitTime = FTableTransLockWaitTime;
  engine.FTransLockRetries = FTableTransLockRetryCount;
  engine.FMaxReadLockCount = FTableMaxReadLockCount;
}

// --- Activity -------------------------------------------------------------------------------

bool TNORVIKEngineInstance::GetActive() {
  // SetActive calls this while it already holds FSection, so the mutex has to be recursive; a
  // plain one would deadlock.
  std::lock_guard<std::recursive_mutex> guard(FSection);
  return Handle().FInitialized;
}

// The lock is held for the whole change, handlers included. Another thread that asks for the state
// waits until the start or stop has finished.
void TNORVIKEngineInstance::SetActive(bool value) {
  std::lock_guard<std::recursive_mutex> guard(FSection);
  // Asking for the current state does nothing, which is why the handlers run once per real change.
  if (value == GetActive()) return;
  if (value) {
    // Runs before anything is initialised, so a handler that throws prevents the start and leaves
    // nothing to undo.
    if (OnStartup) OnStartup(*this);
    Handle().Initialize(FLockFileName);
    try {
      // When this fails the engine object is reset and the error goes on to the caller. OnShutdown
      // is not run on this path, although OnStartup was.
      StartServer();
    } catch (...) {
      Handle().Reset();  // an engine whose server cannot start does not stay half started
      throw;
    }
  } else {
    // The server's sessions end before the session components: a server procedure's session
    // component belongs to an engine session of the server.
    Handle().FServer.reset();
    // The sessions are closed while the engine object is still initialised; Reset must not come
    // first.
    CloseAllSessions();
    Handle().Reset();
    // Last on purpose: the handler sees the engine off and the sessions closed. An exception from
    // it does not bring the engine back.
    if (OnShutdown) OnShutdown(*this);
  }
}

// Reports by throwing and returns nothing, so it belongs ahead of the work that needs a running
// engine.
void TNORVIKEngineInstance::CheckActive() {
  if (!Handle().FInitialized) DatabaseError(kEngineNotActive);
}

// The opposite guard. It has to run before a setting is assigned, so that a refused change leaves
// the old value.
void TNORVIKEngineInstance::CheckInactive() {
  if (Handle().FInitialized) DatabaseError(kEngineActive);
}

// --- Settings -------------------------------------------------------------------------------

void TNORVIKEngineInstance::SetEngineType(TEngineType value) {
  // The lambda carries the change over to the engine object. As the tests show, repeating the
  // current value is accepted while the engine runs, and a different one is refused.
  ChangeSetting(FEngineType, value, [&] { Handle().FIsServer = value == etServer; });
}

void TNORVIKEngineInstance::SetEngineSignature(const std::string& value) {
  // Uses the engine object's SetSignature and not a field write, just as WriteSettingsToEngine
  // does.
  ChangeSetting(FEngineSignature, value, [&] { Handle().SetSignature(value); });
}

void TNORVIKEngineInstance::SetLargeFileSupport(bool value) {
  ChangeSetting(FLargeFileSupport, value, [&] { Handle().FLargeFileSupport = value; });
}

void TNORVIKEngineInstance::SetLockFileName(const std::string& value) {
  // Handed to the engine object when it starts.
  ChangeSetting(FLockFileName, value, [] {});
}

void TNORVIKEngineInstance::SetMaxTableDataBufferSize(int32_t value) {
  // The value is raised before ChangeSetting sees it, so the comparison, the stored copy and the
  // engine object all use the same number. 1000 becomes 8192, while 10000 stays.
  value = std::max(value, 8192);
  ChangeSetting(FMaxTableDataBufferSize, value, [&] { Handle().FMaxDataBufferSize = value; });
}

void TNORVIKEngineInstance::SetMaxTableDataBufferCount(int32_t value) {
  // Zero and negative counts end up at 16 too, with no error raised.
  value = std::max(value, 16);
  ChangeSetting(FMaxTableDataBufferCount, value, [&] { Handle().FMaxDataBufferCount = value; });
}

void TNORVIKEngineInstance::SetMaxTableIndexBufferSize(int32_t value) {
  // The floor is higher than for data and blob buffers: 8192 is accepted there but becomes 32768
  // here.
  value = std::max(value, 32768);
  ChangeSetting(FMaxTableIndexBufferSize, value, [&] { Handle().FMaxIndexBufferSize = value; });
}

void TNORVIKEngineInstance::SetMaxTableIndexBufferCount(int32_t value) {
  // The lowest of the three count floors: 5 becomes 8, while 12 is kept, though for data buffers
  // it would be raised to 16.
  value = std::max(value, 8);
  ChangeSetting(FMaxTableIndexBufferCount, value, [&] { Handle().FMaxIndexBufferCount = value; });
}

void TNORVIKEngineInstance::SetMaxTableBlobBufferSize(int32_t value) {
  // Same floor as the data buffer size, so 4096 becomes 8192.
  value = std::max(value, 8192);
  ChangeSetting(FMaxTableBlobBufferSize, value, [&] { Handle().FMaxBlobBufferSize = value; });
}

void TNORVIKEngineInstance::SetMaxTableBlobBufferCount(int32_t value) {
  // 5 becomes 32, the highest of the three count floors.
  value = std::max(value, 32);
  ChangeSetting(FMaxTableBlobBufferCount, value, [&] { Handle().FMaxBlobBufferCount = value; });
}

// Only the first character decides: "dat2" becomes ".dat2" and ".dat" is kept. The extension
// picked by which is used as an array index without a check, so it must be a real enum member
// below EXTENSION_COUNT.
void TNORVIKEngineInstance::SetExtension(TExtension which, const std::string& value) {
  // An empty extension stays empty: there is no first character to look at.
  const std::string extension = value.empty() || value[0] == '.' ? value : "." + value;
  // The dotted form is what gets compared, so passing "dat" when ".dat" is stored counts as no
  // change.
  ChangeSetting(FExtensions[which], extension,
                [&] { EngineExtension(Handle(), which) = extension; });
}

void TNORVIKEngineInstance::SetCreateTempTablesInDatabase(bool value) {
  ChangeSetting(FCreateTempTablesInDatabase, value,
                [&] { Handle().FTempTablesInDataDirectory = value; });
}

void TNORVIKEngineInstance::SetTableFilterIndexThreshhold(uint8_t value) {
  // Accepts 0 to 100. A larger value is replaced by the stored one and so turns into no change:
  // with 40 stored, 150 leaves 40, even while the engine is active.
  if (value > 100) value = FTableFilterIndexThreshhold;
  ChangeSetting(FTableFilterIndexThreshhold, value,
                [&] { Handle().FFilterIndexThreshhold = value; });
}

void TNORVIKEngineInstance::SetTableReadLockWaitTime(uint16_t value) {
  // No limit is applied to the lock times and retry counts beyond their 16-bit type, so zero is
  // accepted as well.
  ChangeSetting(FTableReadLockWaitTime, value, [&] { Handle().FReadLockWaitTime = value; });
}

void TNORVIKEngineInstance::SetTableReadLockRetryCount(uint16_t value) {
  ChangeSetting(FTableReadLockRetryCount, value, [&] { Handle().FReadLockRetries = value; });
}

void TNORVIKEngineInstance::SetTableWriteLockWaitTime(uint16_t value) {
  ChangeSetting(FTableWriteLockWaitTime, value, [&] { Handle().FWriteLockWaitTime = value; });
}

void TNORVIKEngineInstance::SetTableWriteLockRetryCount(uint16_t value) {
  ChangeSetting(FTableWriteLockRetryCount, value, [&] { Handle().FWriteLockRetries = value; });
}

void TNORVIKEngineInstance::SetTableTransLockWaitTime(uint16_t value) {
  ChangeSetting(FTableTransLockWaitTime, value, [&] { Handle().FTransLockWaitTime = value; });
}

void TNORVIKEngineInstance::SetTableTransLockRetryCount(uint16_t value) {
  // The default is 32768, which fits an unsigned 16-bit value but not a signed one, so the type
  // must stay unsigned.
  ChangeSetting(FTableTransLockRetryCount, value, [&] { Handle().FTransLockRetries = value; });
}

void TNORVIKEngineInstance::SetTableMaxReadLockCount(uint16_t value) {
  // Zero is ignored without an error, and since this returns ahead of ChangeSetting, that holds
  // while the engine is active too.
  if (value == 0) return;
  ChangeSetting(FTableMaxReadLockCount, value, [&] { Handle().FMaxReadLockCount = value; });
}

void TNORVIKEngineInstance::SetServerSettings(const TServerSettings& value) {
  const TServerSettings& current = FServerSettings;
  // Compares field by field. A field added to TServerSettings must be added here as well, or a
  // change to that field alone would be taken for no change and dropped.
  const bool same =
      current.Name == value.Name && current.Description == value.Description &&
      current.MainAddress == value.MainAddress && current.MainPort == value.MainPort &&
      current.MainThreadCacheSize == value.MainThreadCacheSize &&
      current.AdminAddress == value.AdminAddress && current.AdminPort == value.AdminPort &&
      current.AdminThreadCacheSize == value.AdminThreadCacheSize &&
      current.EncryptedOnly == value.EncryptedOnly &&
      current.EncryptionPassword == value.EncryptionPassword &&
      current.ConfigFileName == value.ConfigFileName &&
      current.ConfigPassword == value.ConfigPassword &&
      current.PasswordIterations == value.PasswordIterations;
  // Comes before the activity check, so that handing back unchanged settings works while the
  // engine runs.
  if (same) return;
  CheckInactive();
  // Reached only when the engine is off, so the settings are replaced as a whole or not at all.
  FServerSettings = value;
}

// --- Text indexes and locales -----------------------------------------------------------

void TNORVIKEngineInstance::BuildWordList(
    const std::string& tableName, const std::string& fieldName, const std::string& wordBuffer,
    TLocaleStringList& wordList, const std::string& spaceChars, const std::string& includeChars,
    bool occurrences, bool partialWords) {
  // The two strings list single characters and are turned into sets for the engine object. With
  // occurrences on, the text "one two, two" gives two words, and "two" carries the value 2.
  Handle().BuildWordList(tableName, fieldName, wordBuffer, wordList, StringToCharSet(spaceChars),
                         StringToCharSet(includeChars), occurrences, partialWords);
}

void TNORVIKEngineInstance::GetDefaultTextIndexParams(TLocaleStringList& stopWords,
                                                      std::string& textSpaceChars,
                                                      std::string& textIncludeChars) {
  // Both strings are input and output: their characters seed the sets, and the sets are written
  // back as text afterwards. What the caller passed is replaced, so the original strings do not
  // survive the call.
  TCharSet spaceChars = StringToCharSet(textSpaceChars);
  TCharSet includeChars = StringToCharSet(textIncludeChars);
  TDataEngine::GetDefaultTextIndexParams(stopWords, spaceChars, includeChars);
  textSpaceChars = CharSetToString(spaceChars);
  textIncludeChars = CharSetToString(includeChars);
}

bool TNORVIKEngineInstance::IsValidLocale(int32_t localeID) const {
  return Handle().IsValidLocale(localeID);
}

bool TNORVIKEngineInstance::IsValidLocaleConstant(const std::string& localeConstant) const {
  return Handle().IsValidLocaleConstant(localeConstant);
}

int32_t TNORVIKEngineInstance::ConvertLocaleConstantToID(const std::string& localeConstant) const {
  // 0 is a real result, the ID of "ANSI Standard", and must not be read as a failure.
  return Handle().ConvertLocaleConstantToID(localeConstant);
}

std::string TNORVIKEngineInstance::ConvertIDToLocaleConstant(int32_t localeID) const {
  return Handle().ConvertIDToLocaleConstant(localeID);
}

void TNORVIKEngineInstance::GetLocaleNames(std::vector<std::string>& list) const {
  std::vector<TLocaleName> names;
  Handle().GetLocaleNames(names);
  // The list is emptied after the names have been fetched, so an exception from the engine object
  // leaves the caller's list as it was.
  list.clear();
  for (const TLocaleName& name : names) list.push_back(name.Name);
}

// --- Session components -------------------------------------------------------------------

void TNORVIKEngineInstance::AddSession(TNORVIKSession* session) {
  // Appends without looking for duplicates. The order of these calls is the order that GetSession
  // and GetSessionNames show.
  std::lock_guard<std::recursive_mutex> guard(FSessionSection);
  FSessions.push_back(session);
}

void TNORVIKEngineInstance::RemoveSession(TNORVIKSession* session) {
  std::lock_guard<std::recursive_mutex> guard(FSessionSection);
  auto it = std::find(FSessions.begin(), FSessions.end(), session);
  // A session that is not on the list is ignored, so removing one twice does nothing the second
  // time.
  if (it != FSessions.end()) FSessions.erase(it);
}

void TNORVIKEngineInstance::CloseAllSessions() {
  // Held during the whole loop. A session freed on the way removes itself through RemoveSession on
  // the same thread, which works because the mutex is recursive.
  std::lock_guard<std::recursive_mutex> guard(FSessionSection);
  // Closing a session may free others (the components kept for callbacks): recheck the
  // bounds at every step.
  for (size_t i = FSessions.size(); i > 0; --i) {
    // i is a position plus one, counted from the end. If closing the fifth of five sessions frees
    // three others, two remain: steps 4 and 3 are skipped and the loop goes on at 2.
    if (i <= FSessions.size()) FSessions[i - 1]->SetActive(false);
  }
}

// The loop ends only because deleting a session takes it off the list. If a session stopped doing
// that, the same pointer would be deleted again.
void TNORVIKEngineInstance::FreeAllSessions() {
  std::lock_guard<std::recursive_mutex> guard(FSessionSection);
  while (!FSessions.empty()) delete FSessions.back();
}

int TNORVIKEngineInstance::GetSessionCount() {
  std::lock_guard<std::recursive_mutex> guard(FSessionSection);
  return static_cast<int>(FSessions.size());
}

TNORVIKSession* TNORVIKEngineInstance::GetSession(int index) {
  std::lock_guard<std::recursive_mutex> guard(FSessionSection);
  // The size is cast to int so that the comparison stays signed. With an empty list any index is
  // refused.
  if (index < 0 || index >= static_cast<int>(FSessions.size())) {
    DatabaseError("List index out of bounds (" + std::to_string(index) + ")");
  }
  return FSessions[index];
}

// Returns null when no name matches. The empty name is answered before the lock is taken and
// without a search.
TNORVIKSession* TNORVIKEngineInstance::FindSession(std::string_view name) {
  if (name.empty()) return &DefaultNORVIKSession();
  std::lock_guard<std::recursive_mutex> guard(FSessionSection);
  for (TNORVIKSession* session : FSessions) {
    // The comparison ignores case, so "adhoc" finds "Adhoc". If two names differed only in case,
    // the one added first would win.
    if (AnsiSameText(session->GetSessionName(), name)) return session;
  }
  return nullptr;
}

TNORVIKSession* TNORVIKEngineInstance::GetSessionByName(std::string_view name) {
  TNORVIKSession* session = FindSession(name);
  // This is the difference from FindSession: an unknown name raises an error, so callers need not
  // test for null.
  if (!session) DatabaseErrorFmt(kSessionNotValid, {name});
  return session;
}

void TNORVIKEngineInstance::GetSessionNames(std::vector<std::string>& list) {
  std::lock_guard<std::recursive_mutex> guard(FSessionSection);
  list.clear();
  for (TNORVIKSession* session : FSessions) list.push_back(session->GetSessionName());
}

// Hands out the lowest free number, which is the index of the first slot holding false. With slots
// true, false, true it returns 1; with true, true it adds a slot and returns 2.
int32_t TNORVIKEngineInstance::GetSessionNumber() {
  std::lock_guard<std::recursive_mutex> guard(FSessionSection);
  auto free = std::find(FSessionNumbers.begin(), FSessionNumbers.end(), false);
  // Worked out before push_back, which may invalidate the iterator. When no slot is free the
  // distance equals the old size, which is exactly the index of the slot added next.
  const auto number = static_cast<int32_t>(free - FSessionNumbers.begin());
  if (free == FSessionNumbers.end()) {
    FSessionNumbers.push_back(true);
  } else {
    *free = true;
  }
  return number;
}

void TNORVIKEngineInstance::PutSessionNumber(int32_t value) {
  std::lock_guard<std::recursive_mutex> guard(FSessionSection);
  // Numbers that were never handed out, such as -1, are ignored. The slot is marked free but not
  // removed, because the positions of the others are their numbers.
  if (value >= 0 && value < static_cast<int32_t>(FSessionNumbers.size())) {
    FSessionNumbers[value] = false;
  }
}

// Returns the session with this name, opened, and creates it if there is none. An empty name leads
// to the default session and so creates nothing.
TNORVIKSession* TNORVIKEngineInstance::OpenSession(const std::string& name) {
  TNORVIKSession* session = FindSession(name);
  if (!session) {
    // Made without an owner: the caller may delete it, and otherwise FreeAllSessions does so when
    // the instance is destroyed.
    session = new TNORVIKSession(nullptr);
    try {
      session->SetSessionName(name);
    } catch (...) {
      // Without this, a session that could not take its name would be left behind with no pointer
      // to it returned.
      delete session;
      throw;
    }
  }
  // Applies to a session that was found as well as to a new one, so a closed session with this
  // name is opened again.
  session->SetActive(true);
  return session;
}

}  // namespace norvik

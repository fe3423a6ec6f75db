/*
 * Implements an engine session as the owner of shared, use-counted database directories, of the
 * table passwords in force and of the callbacks the engine makes to its client. Opening a database
 * searches the directory list first and adds a new entry only when nothing matches; closing takes
 * one use away and frees the entry with the last one. Passwords move between an in-force list and
 * a stack, so their objects outlive deletion. In a remote session the database, password and
 * parameter calls go through a peer made on first use, which needs the peer factory to be
 * installed before it. Teardown has a fixed order: channel, databases, passwords, callback object.
 */
#include "engine/storage/data_session.h"

#include <algorithm>

#include "engine/library/ascii_text.h"
#include "engine/library/engine_errors.h"
#include "engine/library/os_files.h"
#include "engine/library/os_info.h"
#include "engine/library/path_helpers.h"
#include "engine/storage/data_directory.h"
#include "engine/storage/data_engine.h"

namespace norvik {
namespace {

// Database names compare trimmed and ignoring case.
bool SameName(std::string_view a, std::string_view b) {
  return OSCompareFileNames(TrimControls(a), TrimControls(b)) == 0;
}

// Directory paths compare trimmed, with either separator, and exactly: the file system tells
// directories apart by case (only file names within a directory are matched ignoring case).
bool SamePath(std::string_view a, std::string_view b) {
  // No separator is added here, so "/data" and "/data/" count as different; OpenLocalDataDirectory
  // runs its path through AddBS before it compares.
  return ConvertSlashes(TrimControls(a)) == ConvertSlashes(TrimControls(b));
}

bool IsMemoryDatabaseName(std::string_view name) {
  return AsciiEqualsIgnoreCase(TrimControls(name), MEMORY_DATABASE_NAME);
}

}  // namespace

TDataSession::TDataSession(TDataEngine* owner)
    : FDataEngine(owner), FPrivateDirectory(OSGetPrivateTempDirectory()) {
  // The session takes its own copy of the engine's default, which SetRemoteSettings later replaces
  // along with all the other settings. The owner is dereferenced here, so it must not be null.
  FRemoteSettings.EncryptPassword = owner->FDefaultEncryptionPassword;
}

TDataSession::~TDataSession() {
  if (FRequestChannel) {
    // An exception that left a destructor would end the process, so a failed disconnect is
    // swallowed and the rest of the teardown still runs.
    try {
      FRequestChannel->Disconnect();
    } catch (const std::exception&) {
      // The session ends whether or not the server heard of it.
    }
  }
  // Tables may flush encrypted blocks as they close, so the databases go before the
  // passwords whose ciphers those tables refer to.
  FreeDataDirectories();
  // In a remote session DeleteAllPasswords would send a request, and the channel has just been
  // disconnected. For a local session the first call moves the passwords in force to the stack and
  // the second frees them there.
  if (!FIsRemote) {
    DeleteAllPasswords();
    FreeAllPasswords();
  }
  FCallbackSessionObject.reset();
}

// --- Databases ----------------------------------------------------------------------------

TDataDirectory* TDataSession::OpenDataDirectory(const std::string& dataDirectoryName,
                                                const std::string& dataDirectoryPath,
                                                bool keepSharedTablesOpen, bool noRemoteCall,
                                                bool compareNames) {
  if (FIsRemote) {
    return OpenRemoteDataDirectory(dataDirectoryName, keepSharedTablesOpen, noRemoteCall);
  }
  return OpenLocalDataDirectory(dataDirectoryName, dataDirectoryPath, keepSharedTablesOpen,
                                compareNames);
}

TDataDirectory* TDataSession::OpenLocalDataDirectory(const std::string& name,
                                                     const std::string& path,
                                                     bool keepSharedTablesOpen, bool compareNames) {
  // Stays empty for an in-memory database opened without a path. All such databases therefore
  // match each other by path, and only compareNames keeps two of them apart.
  std::string directory;
  if (!TrimControls(path).empty()) {
    directory = AddBS(TrimControls(path));
  } else if (!IsMemoryDatabaseName(name)) {
    directory = AddBS(TrimControls(OSGetCurrentDirectory()));
  }
  for (const std::unique_ptr<TDataDirectory>& open : FDataDirectoryList) {
    if (!SamePath(open->GetDirectory(), directory)) continue;
    if (compareNames && !SameName(open->GetName(), name)) continue;
    // The caller shares the directory as it stands: its keepSharedTablesOpen is not applied, so
    // the value from the first opening stays in force.
    open->IncUseCount();
    return open.get();
  }
  return AddDataDirectory(std::make_unique<TDataDirectory>(this, directory, name),
                          keepSharedTablesOpen);
}

TDataDirectory* TDataSession::OpenRemoteDataDirectory(const std::string& name,
                                                      bool keepSharedTablesOpen,
                                                      bool noRemoteCall) {
  // Without a remote call there is no server-side ID or read-only state to store, so the name
  // alone decides between sharing and creating.
  if (noRemoteCall) {
    if (TDataDirectory* open = FindDataDirectoryByName(name)) {
      open->IncUseCount();
      return open;
    }
    return AddDataDirectory(std::make_unique<TDataDirectory>(this, "", name), keepSharedTablesOpen);
  }
  // The peer gets a check for whether this session already has the name open. An empty result has
  // to mean that the check found it, because the lookup below uses its pointer without a null
  // test.
  const std::optional<TRemoteSessionPeer::TOpenedDirectory> opened = Remote().OpenDataDirectory(
      name, keepSharedTablesOpen, [&] { return FindDataDirectoryByName(name) != nullptr; });
  if (!opened) {
    TDataDirectory* open = FindDataDirectoryByName(name);
    open->IncUseCount();
    return open;
  }
  auto directory = std::make_unique<TDataDirectory>(this, "", name);
  // The ID identifies the directory to the server; CloseDataDirectory sends it back when the last
  // use ends.
  directory->SetRemoteID(opened->RemoteID);
  directory->SetReadOnly(opened->ReadOnly);
  return AddDataDirectory(std::move(directory), keepSharedTablesOpen);
}

TDataDirectory* TDataSession::FindDataDirectoryByName(const std::string& name) const {
  for (const std::unique_ptr<TDataDirectory>& open : FDataDirectoryList) {
    if (SameName(open->GetName(), name)) return open.get();
  }
  return nullptr;
}

TDataDirectory* TDataSession::AddDataDirectory(std::unique_ptr<TDataDirectory> directory,
                                               bool keepSharedTablesOpen) {
  directory->IncUseCount();
  directory->SetKeepTablesOpen(keepSharedTablesOpen);
  FDataDirectoryList.push_back(std::move(directory));
  // The list holds pointers, so its growth or an erase of another entry never moves the directory
  // itself, and the returned pointer stays valid until this entry is freed.
  return FDataDirectoryList.back().get();
}

void TDataSession::CloseDataDirectory(TDataDirectory* existingDataDirectory, bool noRemoteCall) {
  auto found = std::find_if(FDataDirectoryList.begin(), FDataDirectoryList.end(),
                            [&](const auto& d) { return d.get() == existingDataDirectory; });
  // A directory with no uses left is ignored, which keeps the count from dropping below zero. A
  // null or unknown pointer is not found and ends here too.
  if (found == FDataDirectoryList.end() || (*found)->GetUseCount() == 0) return;
  (*found)->DecUseCount();
  if ((*found)->GetUseCount() > 0) return;
  // The entry leaves the list before the server is told, so if the request raises, the session no
  // longer offers the directory and unwinding still frees it. The object itself lives until the
  // end of this method, since its remote ID is needed for the request.
  std::unique_ptr<TDataDirectory> closed = std::move(*found);
  FDataDirectoryList.erase(found);
  if (FIsRemote && !noRemoteCall) Remote().CloseDataDirectory(closed->GetRemoteID());
}

void TDataSession::FreeDataDirectories() {
  while (!FDataDirectoryList.empty()) {
    // Ownership moves to a local and the emptied slot is erased first, so the directory's
    // destructor runs when the list no longer contains it.
    std::unique_ptr<TDataDirectory> first = std::move(FDataDirectoryList.front());
    FDataDirectoryList.erase(FDataDirectoryList.begin());
  }
}

// --- Settings -----------------------------------------------------------------------------

std::string TDataSession::GetPrivateDirectory() const {
  if (!FPrivateDirectory.empty()) return FPrivateDirectory;
  return AddBS(TrimControls(OSGetCurrentDirectory()));
}

void TDataSession::SetPrivateDirectory(const std::string& value) {
  FPrivateDirectory = AddBS(TrimControls(value));
}

uint16_t TDataSession::GetProgressPercent() const {
  // Integer division rounds down: the default 20 steps give 5, 30 steps give 3, and more than 100
  // steps give 0. Zero steps are handled apart to avoid dividing by zero.
  return FProgress == 0 ? 100 : static_cast<uint16_t>(100 / FProgress);
}

void TDataSession::SessionParamsChanged() {
  // Before login a change is only stored. After login a single changed value sends the whole set
  // of parameters.
  if (FIsRemote && GetLoggedIn()) SetSessionParams();
}

void TDataSession::SetProgress(uint16_t value) {
  // Like the setters below, this does nothing for an equal value, so no request is sent. A new
  // value is stored before sending and stays stored if the request raises.
  SetSessionParam(FProgress, value);
}

void TDataSession::SetForceBufferFlush(bool value) {
  SetSessionParam(FForceBufferFlush, value);
}

void TDataSession::SetStrictChangeDetection(bool value) {
  SetSessionParam(FStrictChangeDetection, value);
}

void TDataSession::SetLockRetries(uint8_t value) {
  SetSessionParam(FLockRetries, value);
}

void TDataSession::SetLockWait(uint16_t value) {
  SetSessionParam(FLockWait, value);
}

void TDataSession::SetLockProtocol(uint8_t value) {
  SetSessionParam(FLockProtocol, value);
}

// --- Remote sessions ----------------------------------------------------------------------

void TDataSession::SetIsRemote(bool value) {
  if (!GetConnected()) FIsRemote = value;
}

bool TDataSession::SetRemoteSettings(const TRemoteSessionSettings& value) {
  // The settings are refused while connected because the channel reads them when it connects, and
  // a later change would no longer describe the live connection.
  if (GetConnected()) return false;
  FRemoteSettings = value;
  return true;
}

void TDataSession::SetRequestChannel(std::unique_ptr<TSessionRequestChannel> channel) {
  // The session owns the channel, so installing another destroys the previous one and references
  // obtained from Channel() become invalid.
  FRequestChannel = std::move(channel);
}

TSessionRequestChannel& TDataSession::Channel() {
  if (!FRequestChannel) RaiseError(NORVIK_REMOTECONNECT, {.RemoteName = GetRemoteLocation()});
  return *FRequestChannel;
}

TRemotePeerFactory& TDataSession::RemotePeers() {
  if (!FRemotePeers) RaiseError(NORVIK_REMOTECONNECT, {.RemoteName = GetRemoteLocation()});
  return *FRemotePeers;
}

TRemoteSessionPeer& TDataSession::Remote() {
  // The peer is kept once made, so a factory installed later does not replace it. With no factory,
  // RemotePeers raises and nothing is stored, and a later call tries again.
  if (!FRemote) FRemote = RemotePeers().NewSessionPeer(*this);
  return *FRemote;
}

bool TDataSession::GetConnected() const {
  // A missing channel counts as not connected, which lets SetIsRemote and SetRemoteSettings work
  // before one is installed.
  return FRequestChannel && FRequestChannel->GetConnected();
}

bool TDataSession::GetLoggedIn() const {
  return FRequestChannel && FRequestChannel->GetLoggedIn();
}

std::string TDataSession::GetRemoteLocation() const {
  if (!FIsRemote) return {};
  return FRemoteSettings.Host.empty() ? FRemoteSettings.Address : FRemoteSettings.Host;
}

TEngineVersion TDataSession::GetRemoteEngineVersion() const {
  return FRequestChannel ? FRequestChannel->GetRemoteEngineVersion() : 0;
}

int32_t TDataSession::GetRemoteEngineBuildNumber() const {
  return FRequestChannel ? FRequestChannel->GetRemoteEngineBuildNumber() : 0;
}

void TDataSession::SetSessionParams() {
  Remote().SetSessionParams();
}

// --- Passwords ----------------------------------------------------------------------------

void TDataSession::AddPassword(const std::string& value) {
  if (FIsRemote) return Remote().AddPassword(value);
  // CheckForPassword keeps each text in force at most once when it is added here.
  if (value.empty() || CheckForPassword(value)) return;
  // Taking back the deleted object, not building a second one, keeps a single cipher per text, the
  // one that open tables may already refer to.
  std::unique_ptr<TDataPassword> password = GetStackPassword(value);
  if (!password) {
    password = std::make_unique<TDataPassword>(this);
    password->Initialize(value);
  }
  FPasswordList.push_back(std::move(password));
}

void TDataSession::DeletePassword(const std::string& value) {
  if (FIsRemote) return Remote().DeletePassword(value);
  auto found = std::find_if(FPasswordList.begin(), FPasswordList.end(),
                            [&](const auto& p) { return p->ComparePassword(value); });
  if (found == FPasswordList.end()) return;
  // The object changes lists but not its address, so tables opened with it keep a valid cipher.
  // The pointer must be moved out before the erase, which would otherwise free it.
  FPasswordStack.push_back(std::move(*found));
  FPasswordList.erase(found);
}

void TDataSession::DeleteAllPasswords() {
  if (FIsRemote) return Remote().DeleteAllPasswords();
  // Taking from the back reverses the order: passwords A, B, C in force arrive on the stack as C,
  // B, A.
  while (!FPasswordList.empty()) {
    FPasswordStack.push_back(std::move(FPasswordList.back()));
    FPasswordList.pop_back();
  }
}

// Destroys the ciphers for good, so it must run only when no open table still refers to a deleted
// password. The destructor meets this by freeing the databases first. Passwords in force are not
// touched.
void TDataSession::FreeAllPasswords() {
  while (!FPasswordStack.empty()) FPasswordStack.pop_back();
}

bool TDataSession::CheckForPassword(const std::string& value) const {
  return GetDataPassword(value) != nullptr;
}

TDataPassword* TDataSession::CheckForDigest(const TMD5Digest& value) const {
  // The stack is not searched, so a deleted password no longer matches a table's digest. A remote
  // session's AddPassword does not fill this list either.
  for (const std::unique_ptr<TDataPassword>& password : FPasswordList) {
    if (password->CompareDigest(value)) return password.get();
  }
  return nullptr;
}

TDataPassword* TDataSession::GetDataPassword(const std::string& value) const {
  for (const std::unique_ptr<TDataPassword>& password : FPasswordList) {
    if (password->ComparePassword(value)) return password.get();
  }
  return nullptr;
}

std::unique_ptr<TDataPassword> TDataSession::GetStackPassword(const std::string& value) {
  auto found = std::find_if(FPasswordStack.begin(), FPasswordStack.end(),
                            [&](const auto& p) { return p->ComparePassword(value); });
  if (found == FPasswordStack.end()) return nullptr;
  // Ownership passes to the caller, who has to keep the object: dropping it would free a cipher
  // that tables may still use.
  std::unique_ptr<TDataPassword> password = std::move(*found);
  FPasswordStack.erase(found);
  return password;
}

// --- Hooks --------------------------------------------------------------------------------

void TDataSession::SetPasswordCallback(TClientObject* clientData, TPasswordCallback handler) {
  FPasswordCallback = {clientData, std::move(handler)};
}

void TDataSession::SetGetPathCallback(TClientObject* clientData, TGetPathCallback handler) {
  FGetPathCallback = {clientData, std::move(handler)};
}

void TDataSession::SetGetRightsCallback(TClientObject* clientData, TGetRightsCallback handler) {
  FGetRightsCallback = {clientData, std::move(handler)};
}

void TDataSession::SetCheckRightsCallback(TClientObject* clientData, TCheckRightsCallback handler) {
  FCheckRightsCallback = {clientData, std::move(handler)};
}

void TDataSession::SetProcedureProgressCallback(TClientObject* clientData,
                                                TProcedureProgressCallback handler) {
  FProcedureProgressCallback = {clientData, std::move(handler)};
}

void TDataSession::DoProcedureProgress(const std::string& status, uint16_t percentDone,
                                       bool& abort) {
  if (FProcedureProgressCallback) {
    FProcedureProgressCallback.Handler(FProcedureProgressCallback.ClientData, status, percentDone,
                                       abort);
  }
}

void TDataSession::ServerProcedure(const std::string& procedureName,
                                   const TNativeParamBuffer& input, TNativeParamBuffer& result) {
  FDataEngine->ServerProcedure(*this, procedureName, input, result);
}

bool TDataSession::AskForPassword() {
  return FPasswordCallback && FPasswordCallback.Handler(FPasswordCallback.ClientData);
}

void TDataSession::SetInsideEngine(bool value) {
  // Repeated calls must have no effect. A second true would save the hook's replacement over the
  // client's callback, and a second false would restore an empty one. The mark is a flag and not a
  // count, so the first false ends it.
  if (value == FInsideEngine) return;
  FInsideEngine = value;
  if (value) {
    // This is a copy, so the client's callback remains in force inside the hook until the hook
    // sets another.
    FSavedPasswordCallback = FPasswordCallback;
  } else {
    FPasswordCallback = std::move(FSavedPasswordCallback);
    FSavedPasswordCallback = {};
  }
}

bool TDataSession::GetIsServer() const {
  // The hook mark overrides both server marks: work done inside a trigger on a server is treated
  // as local until the mark is cleared.
  return (FServerSession || FDataEngine->FIsServer) && !FInsideEngine;
}

void TDataSession::DoGetPath(const std::string& dataDirectoryName, std::string& path) {
  if (FGetPathCallback) {
    FGetPathCallback.Handler(FGetPathCallback.ClientData, dataDirectoryName, path);
  }
}

void TDataSession::DoGetRights(const std::string& dataDirectoryName, int32_t& rights) {
  if (FGetRightsCallback) {
    FGetRightsCallback.Handler(FGetRightsCallback.ClientData, dataDirectoryName, rights);
  }
}

void TDataSession::DoCheckRights(TDataDirectory& directory, TDatabaseRight right) {
  if (FCheckRightsCallback) {
    FCheckRightsCallback.Handler(FCheckRightsCallback.ClientData, directory, right);
  }
}

void TDataSession::CheckCallbacks(TClientObject* newClientData) {
  FPasswordCallback.CheckClientData(newClientData);
  // The saved callback is updated as well; otherwise leaving a hook would bring back one that
  // still points at the old client data.
  FSavedPasswordCallback.CheckClientData(newClientData);
  FGetPathCallback.CheckClientData(newClientData);
  FGetRightsCallback.CheckClientData(newClientData);
  FCheckRightsCallback.CheckClientData(newClientData);
  FProcedureProgressCallback.CheckClientData(newClientData);
  for (const std::unique_ptr<TDataDirectory>& directory : FDataDirectoryList) {
    directory->CheckCallbacks(newClientData);
  }
}

}  // namespace norvik

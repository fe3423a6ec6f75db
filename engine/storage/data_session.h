// TDataSession: one engine session.
//
// The engine object creates and frees sessions (TDataEngine::StartDataSession,
// CloseDataSession); a session component owns one each, and the engine makes private ones for
// its own work. A session holds the table passwords its user has entered, the databases it
// has opened (one TDataDirectory per database, shared by every opener within the session),
// and the settings that every table operation of the session consults: lock retries and wait,
// the record-lock protocol, strict change detection, forced flushes, the progress step and the
// private directory for temporary tables.
//
// A session is local or remote. A remote session reaches its server through its request
// channel (request_channel.h), which the remote-access layer installs; every operation here
// that has a remote form sends exactly one request through it. Connection settings (host,
// port, login, encryption, compression, pinging) are kept in TRemoteSessionSettings for the
// channel to read.
//
// Password objects are never freed while the session lives: table objects refer to the cipher
// of the password that opened them. Deleting a password moves its object to a stack, and
// adding the same text again takes it back.
//
// A session is used by one thread at a time; a remote session's request lock (in its channel)
// serialises its requests with its ping thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/storage/client_object.h"
#include "engine/storage/data_password.h"
#include "engine/storage/data_table_owner.h"
#include "engine/storage/database_rights.h"
#include "engine/storage/md5.h"
#include "engine/storage/remote_peers.h"
#include "engine/storage/request_channel.h"

namespace norvik {

class TDataDirectory;
class TDataEngine;

inline constexpr uint16_t DEFAULT_PROGRESS_STEPS = 20;
inline constexpr uint8_t DEFAULT_RECORD_LOCK_RETRIES = 15;
inline constexpr uint16_t DEFAULT_RECORD_LOCK_WAIT = 100;

// Record-lock protocol: pessimistic locks a record from the start of an edit to its post or
// cancel; optimistic only while posting, detecting others' changes by the record hash.
enum TLockProtocol : uint8_t {
  lpPessimistic = 0,
  lpOptimistic = 1,
};
inline constexpr uint8_t LOCK_PESSIMISTIC = lpPessimistic;
inline constexpr uint8_t LOCK_OPTIMISTIC = lpOptimistic;

inline constexpr int32_t DEFAULT_REMOTE_PORT = 12005;
inline constexpr uint16_t DEFAULT_REMOTE_TIMEOUT = 300;
inline constexpr uint32_t DEFAULT_PING_INTERVAL = 60;

// How a remote session reaches its server; read by the request channel when it connects.
struct TRemoteSessionSettings {
  std::string Host;  // server host name; the address is used when empty
  std::string Address = "127.0.0.1";
  int32_t Port = DEFAULT_REMOTE_PORT;
  std::string Service;          // service name of the port, when given
  std::string UserName;         // login; on a server session the user it serves
  std::string Password;         // login password (never logged or traced)
  bool IsEncrypted = false;     // requests and replies encrypted
  std::string EncryptPassword;  // key of the encryption; the engine's default setting
  uint8_t Compression = 0;      // compression level of request and reply bodies, 0 to 9
  uint16_t TimeOut = DEFAULT_REMOTE_TIMEOUT;  // seconds
  bool Ping = false;
  uint32_t PingInterval = DEFAULT_PING_INTERVAL;  // seconds
  bool Tracing = false;
};

// Asks the user for a table password; true when one was given and added to the session.
using TPasswordCallback = std::function<bool(TClientObject* clientData)>;
// Maps a database name to its directory (server sessions); leaves Path alone to keep it.
using TGetPathCallback = std::function<void(TClientObject* clientData,
                                            const std::string& databaseName, std::string& path)>;
// The rights set of the session's user on a database (server sessions).
using TGetRightsCallback = std::function<void(TClientObject* clientData,
                                              const std::string& databaseName, int32_t& rights)>;
// Raises when the session's user lacks a right on a database (server sessions).
using TCheckRightsCallback =
    std::function<void(TClientObject* clientData, TDataDirectory& directory, TDatabaseRight right)>;

// A server procedure's progress, relayed to the client that called it: a status text and the
// per cent done; setting Abort asks the procedure to stop.
using TProcedureProgressCallback = std::function<void(
    TClientObject* clientData, const std::string& status, uint16_t percentDone, bool& abort)>;

class TNativeParamBuffer;

class TDataSession final : public TDataTableSession {
 public:
  explicit TDataSession(TDataEngine* owner);
  // Closes the databases (freeing their cursors, statements and tables) before the passwords
  // whose ciphers those tables use, then the rest.
  ~TDataSession() override;
  TDataSession(const TDataSession&) = delete;
  TDataSession& operator=(const TDataSession&) = delete;

  TDataEngine& GetDataEngine() const { return *FDataEngine; }
  const std::string& GetName() const { return FName; }
  void SetName(const std::string& value) { FName = value; }

  // --- Databases ------------------------------------------------------------------------

  // The session's directory of a database, shared: an open one of the same path (and, with
  // CompareNames, the same name) gains one use; otherwise a new one is made with one use. The
  // name "Memory" (any case) is the in-memory database, whose path is empty unless given;
  // other names without a path use the current directory. A remote session asks its server
  // (NoRemoteCall: the server's own sessions, which look up names only).
  TDataDirectory* OpenDataDirectory(const std::string& dataDirectoryName,
                                    const std::string& dataDirectoryPath, bool keepSharedTablesOpen,
                                    bool noRemoteCall, bool compareNames);
  // Takes one use away; the last frees the directory (and tells the server, ignoring any
  // failure). A directory that is not open in this session is left alone.
  void CloseDataDirectory(TDataDirectory* existingDataDirectory, bool noRemoteCall);
  // Frees every directory, first to last.
  void FreeDataDirectories();
  bool GetHasOpenDirectories() const { return !FDataDirectoryList.empty(); }
  size_t GetDataDirectoryCount() const { return FDataDirectoryList.size(); }
  TDataDirectory* GetDataDirectory(size_t position) const {
    return FDataDirectoryList[position].get();
  }

  // --- Settings -------------------------------------------------------------------------

  // The directory of temporary tables, ending in a separator: the stored one, else the
  // current directory. By default the user's private temporary directory (mode 0700).
  std::string GetPrivateDirectory() const;
  // Stores the trimmed value with a trailing separator; empty clears it.
  void SetPrivateDirectory(const std::string& value);

  // The progress step in percent: 100 div the progress steps, 100 for 0 steps.
  uint16_t GetProgressPercent() const;

  // Each stores a changed value; a remote session that is logged in sends its parameters.
  void SetProgress(uint16_t value);
  void SetForceBufferFlush(bool value);
  void SetStrictChangeDetection(bool value);
  void SetLockRetries(uint8_t value);
  void SetLockWait(uint16_t value);
  void SetLockProtocol(uint8_t value);

  uint16_t GetProgress() const { return FProgress; }
  bool GetForceBufferFlush() const override { return FForceBufferFlush; }
  bool GetStrictChangeDetection() const override { return FStrictChangeDetection; }
  uint8_t GetLockRetries() const override { return FLockRetries; }
  uint16_t GetLockWait() const override { return FLockWait; }
  uint8_t GetLockProtocol() const { return FLockProtocol; }

  // The last autoincrement value assigned in the session.
  int32_t GetSessionLastAutoInc() const { return FSessionLastAutoInc; }
  void SetSessionLastAutoInc(int32_t value) { FSessionLastAutoInc = value; }

  // --- Remote sessions ------------------------------------------------------------------

  bool GetIsRemote() const override { return FIsRemote; }
  // Changes only while not connected.
  void SetIsRemote(bool value);
  const TRemoteSessionSettings& GetRemoteSettings() const { return FRemoteSettings; }
  // Replaces the connection settings; false (nothing changed) while connected.
  bool SetRemoteSettings(const TRemoteSessionSettings& value);
  // On a server's session: the user it serves and that user's present address, which the
  // server sets before it runs the client's work through an engine hook.
  void SetServedUser(const std::string& userName, const std::string& address) {
    FRemoteSettings.UserName = userName;
    FRemoteSettings.Address = address;
  }

  // The remote-access layer's channel of this session (owned).
  void SetRequestChannel(std::unique_ptr<TSessionRequestChannel> channel);
  bool HasRequestChannel() const { return FRequestChannel != nullptr; }
  // The channel; NORVIK_REMOTECONNECT naming the remote location when there is none.
  TSessionRequestChannel& Channel();
  // The remote-access layer's maker of the peers of this session's objects (remote_peers.h),
  // shared; installed with the channel.
  void SetRemotePeers(std::shared_ptr<TRemotePeerFactory> peers) {
    FRemotePeers = std::move(peers);
  }
  bool HasRemotePeers() const { return FRemotePeers != nullptr; }
  // The peers' maker; NORVIK_REMOTECONNECT naming the remote location when there is none.
  TRemotePeerFactory& RemotePeers();
  // The session's own peer, made on first use.
  TRemoteSessionPeer& Remote();

  bool GetConnected() const override;
  bool GetLoggedIn() const;
  // Empty for a local session; else the host when set, else the address.
  std::string GetRemoteLocation() const;
  TEngineVersion GetRemoteEngineVersion() const;
  int32_t GetRemoteEngineBuildNumber() const;
  // Sends the lock, flush, change-detection and progress settings to the server.
  void SetSessionParams();

  // --- Passwords (compared case-sensitively) --------------------------------------------

  // Puts a password in force (a remote session sends it to its server). Nothing for an
  // empty text or one in force; an object deleted earlier is reused.
  void AddPassword(const std::string& value) override;
  // Moves the first password in force with this text to the stack.
  void DeletePassword(const std::string& value);
  // Moves every password in force to the stack, last first.
  void DeleteAllPasswords();
  // Frees the stack, last first.
  void FreeAllPasswords();
  bool CheckForPassword(const std::string& value) const;
  // The first password in force that accepts a table's stored digest, or null.
  TDataPassword* CheckForDigest(const TMD5Digest& value) const override;
  // The password in force with this text, or null.
  TDataPassword* GetDataPassword(const std::string& value) const override;
  // Takes the first stack object with this text off the stack and returns it, or null.
  std::unique_ptr<TDataPassword> GetStackPassword(const std::string& value);
  size_t GetPasswordCount() const { return FPasswordList.size(); }

  // --- Hooks ----------------------------------------------------------------------------

  void SetPasswordCallback(TClientObject* clientData, TPasswordCallback handler);
  void SetGetPathCallback(TClientObject* clientData, TGetPathCallback handler);
  void SetGetRightsCallback(TClientObject* clientData, TGetRightsCallback handler);
  void SetCheckRightsCallback(TClientObject* clientData, TCheckRightsCallback handler);
  void SetProcedureProgressCallback(TClientObject* clientData, TProcedureProgressCallback handler);
  // A server procedure reports its progress (nothing without a callback; Abort unchanged).
  void DoProcedureProgress(const std::string& status, uint16_t percentDone, bool& abort);
  // Runs a server procedure for the session's client through the engine's procedure handler
  // (TDataEngine::ServerProcedure); Result starts empty.
  void ServerProcedure(const std::string& procedureName, const TNativeParamBuffer& input,
                       TNativeParamBuffer& result);

  // The password callback's answer: true when a password was given; false without one.
  bool AskForPassword() override;
  // Marks the session as running inside an engine hook (a trigger or error handler). Setting
  // the mark saves the password callback, clearing it restores the saved one, so a hook may
  // replace the callback for its own duration.
  void SetInsideEngine(bool value);
  bool GetInsideEngine() const { return FInsideEngine; }
  // True when the session is a database server's (or the engine runs as one) and the session
  // is not inside a hook: names are then database names and rights are checked.
  bool GetIsServer() const;
  // Marks the session as a server session's, whatever the engine's own setting: the server
  // marks every session through which a client's work runs.
  void SetServerSession() { FServerSession = true; }
  // The directory of a database name through the get-path callback; Path unchanged without.
  void DoGetPath(const std::string& dataDirectoryName, std::string& path);
  // The user's rights on a database through the get-rights callback; unchanged without.
  void DoGetRights(const std::string& dataDirectoryName, int32_t& rights);
  // Raises through the check-rights callback when the user lacks the right; nothing without.
  void DoCheckRights(TDataDirectory& directory, TDatabaseRight right);

  // Points every callback of the session, its databases, their cursors and statements at new
  // client data (a server session whose client reconnected).
  void CheckCallbacks(TClientObject* newClientData);

  // The component object kept for callbacks; the session owns it and frees it after its
  // databases.
  // A session whose requests must end soon (its server is stopping) gives up waiting for
  // locks other sessions hold: each wait fails at once, as if its retries had run out. Any
  // thread may call it.
  void AbandonLockWaits() { FLockWaitsAbandoned.store(true, std::memory_order_relaxed); }
  bool GetLockWaitsAbandoned() const { return FLockWaitsAbandoned.load(std::memory_order_relaxed); }

  TClientObject* GetCallbackSessionObject() const { return FCallbackSessionObject.get(); }
  void SetCallbackSessionObject(std::unique_ptr<TClientObject> value) {
    FCallbackSessionObject = std::move(value);
  }

 private:
  // Sends the session parameters when remote and logged in.
  void SessionParamsChanged();
  // Sets a session parameter; a new value is sent as SessionParamsChanged does.
  template <typename T>
  void SetSessionParam(T& field, T value) {
    if (field == value) return;
    field = value;
    SessionParamsChanged();
  }
  TDataDirectory* OpenLocalDataDirectory(const std::string& name, const std::string& path,
                                         bool keepSharedTablesOpen, bool compareNames);
  TDataDirectory* OpenRemoteDataDirectory(const std::string& name, bool keepSharedTablesOpen,
                                          bool noRemoteCall);
  // The open directory with this trimmed name (case ignored), or null.
  TDataDirectory* FindDataDirectoryByName(const std::string& name) const;
  TDataDirectory* AddDataDirectory(std::unique_ptr<TDataDirectory> directory,
                                   bool keepSharedTablesOpen);

  TDataEngine* FDataEngine;
  std::atomic<bool> FLockWaitsAbandoned{false};
  std::string FName;
  std::vector<std::unique_ptr<TDataDirectory>> FDataDirectoryList;
  std::string FPrivateDirectory;
  uint16_t FProgress = DEFAULT_PROGRESS_STEPS;
  std::vector<std::unique_ptr<TDataPassword>> FPasswordList;
  std::vector<std::unique_ptr<TDataPassword>> FPasswordStack;
  bool FForceBufferFlush = false;
  bool FStrictChangeDetection = false;
  uint8_t FLockRetries = DEFAULT_RECORD_LOCK_RETRIES;
  uint16_t FLockWait = DEFAULT_RECORD_LOCK_WAIT;
  uint8_t FLockProtocol = LOCK_PESSIMISTIC;
  bool FIsRemote = false;
  bool FInsideEngine = false;
  bool FServerSession = false;
  int32_t FSessionLastAutoInc = 0;

  TRemoteSessionSettings FRemoteSettings;
  std::unique_ptr<TSessionRequestChannel> FRequestChannel;
  std::shared_ptr<TRemotePeerFactory> FRemotePeers;
  std::unique_ptr<TRemoteSessionPeer> FRemote;

  TClientCallback<TPasswordCallback> FPasswordCallback;
  TClientCallback<TPasswordCallback> FSavedPasswordCallback;
  TClientCallback<TGetPathCallback> FGetPathCallback;
  TClientCallback<TGetRightsCallback> FGetRightsCallback;
  TClientCallback<TCheckRightsCallback> FCheckRightsCallback;
  TClientCallback<TProcedureProgressCallback> FProcedureProgressCallback;

  std::unique_ptr<TClientObject> FCallbackSessionObject;
};

}  // namespace norvik

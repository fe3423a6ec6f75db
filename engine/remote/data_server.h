// TDataServer: the database server. It owns the configuration (server_configuration.h), the
// log (server_log.h), two listening sockets (the main port for database clients, the
// administration port for administrators), the connections and their threads, and the lists
// of sessions (server_session.h).
//
// Limits that keep one client from taking the server: connections are counted per address and
// in all before a thread is made for one (beyond either cap the client gets 11282 and the
// connection closes); the configuration's maximum counts connected sessions; every frame has
// a deadline and every connection an idle time-out; a busy session is waited for at most
// BusyWaitMilliseconds; callbacks nest at most MaxCallbackNesting deep and wait at most
// CallbackWaitMilliseconds in all; the lock waits a client asks for are clamped. Logins fail
// slowly: after three failures a connection is closed, and further attempts from that
// address or for that user are refused until a delay that grows with every failure (60 s
// after ten) has passed.
//
// There are no built-in credentials: a configuration made with --init holds the administrator
// the operator named, the administration port opens only when the configuration has an
// administrator and the server an encryption password (administration connections must be
// encrypted), and it listens on the loopback address unless configured otherwise. Logins
// over a plain connection are taken only from loopback addresses unless the settings allow
// them from anywhere (or from nowhere).
//
// The engine's server events (data_engine.h) are raised here: start and stop of the main
// port, every log record (on the log's writer thread, outside every lock of the server), and
// a main-server session's connect, login, disconnect, reconnect and end (on the thread that
// causes it, after the session lists' lock is let go). A handler that raises is logged.
//
// Threads: the accepting thread of each port, one thread per connection (a few kept for
// reuse), one housekeeping thread (dead sessions, lost connections' data), the scheduled
// events' timer and runs (scheduled_events.h) and the log's writer. Locks: the session lists' lock
// before a session's lock, which list operations only ever try (a request holds its session's lock
// while it runs); the log takes its records without a lock of the server's held.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/remote/connection_threads.h"
#include "engine/remote/handle_table.h"
#include "engine/remote/login_throttle.h"
#include "engine/remote/scheduled_events.h"
#include "engine/remote/server_configuration.h"
#include "engine/remote/server_log.h"
#include "engine/remote/server_session.h"
#include "engine/remote/socket_listener.h"
#include "engine/remote/tls_stream.h"
#include "engine/storage/data_engine.h"

namespace norvik {

class TServerConnection;

// Deletes the in-memory table files (every table-file extension) in the directories that
// DirectoryMask matches ("*": every one).
void DeleteMemoryTables(const std::string& directoryMask);

// Who may log in over a connection that is not encrypted.
enum class TPlainLogins : uint8_t { Never, Loopback, Anywhere };

struct TServerSettings {
  std::string Name = "ZUVADI";
  std::string Description = "NORVIK Database Server";
  std::string MainAddress;  // empty: every address
  int32_t MainPort = 12005;
  int32_t MainThreadCacheSize = 10;
  std::string AdminAddress = "127.0.0.1";
  int32_t AdminPort = 12006;
  int32_t AdminThreadCacheSize = 1;
  bool EncryptedOnly = false;
  // The encryption password shared with the clients; empty: no encrypted connections.
  std::string EncryptionPassword;
  std::string ConfigFileName = "zuvadi.scf";
  // Enciphers the configuration file's body when not empty.
  std::string ConfigPassword;
  // Rounds of a new password hash.
  uint32_t PasswordIterations = kDefaultPasswordIterations;

  TPlainLogins PlainLogins = TPlainLogins::Loopback;
  int32_t MaxConnectionsPerAddress = 200;
  // All connections, sessions or not (the configuration's maximum counts sessions).
  int32_t MaxOpenConnections = 4096;
  int32_t MaxFrameSize = DEFAULT_MAX_FRAME_SIZE;
  // A frame's whole arrival (or departure) after its first byte.
  int64_t FrameMilliseconds = 30000;
  // A lost connection's transactions and locks are given up after this long (at most 60 s).
  uint32_t LockGraceSeconds = 60;
  int64_t BusyWaitMilliseconds = 10000;
  int32_t MaxCallbackNesting = 8;
  int64_t CallbackWaitMilliseconds = 300000;
  // The most that the session parameters may ask for.
  uint8_t MaxLockRetries = 50;
  uint16_t MaxLockWait = 1000;
  // Where clients' backups go and restores come from: one folder per database below it
  // (backup_paths.h). Empty: backup and restore requests are refused.
  std::string BackupRoot;
  // Where clients' imports read and exports write their files: one folder per database below
  // it, as for backups. Empty: import and export requests are refused.
  std::string ExchangeRoot;
  // The scheduled events' check period, most runs at once and wait for runs at Stop.
  TScheduledEventSettings ScheduledEvents;
};

// TServerSessionInfo, the facts of a main-server session, is the engine object's (data_engine.h).

// How a reconnect went.
enum class TReconnectResult : uint8_t { Accepted, NotFound, Refused, Busy };

class TDataServer {
 public:
  // Reads the configuration (EConfigurationError when it is missing or damaged) and sets up
  // TLS when an encryption password is set; listens on nothing yet (Start).
  TDataServer(TServerSettings settings, TLogSink logSink);
  // Stop.
  ~TDataServer();
  TDataServer(const TDataServer&) = delete;
  TDataServer& operator=(const TDataServer&) = delete;

  // Starts the administration port (when it may open) and the main port; raises 11280 when a
  // port cannot be had.
  void Start();
  void StartMainServer();
  void StopMainServer();
  void StartAdminServer();
  void StopAdminServer();
  // Stops listening, ends every connection and waits for their threads, ends every session
  // (rolling back what they left open), saves the configuration and writes out the log.
  void Stop();

  bool GetMainActive() const { return FMainListener.GetActive(); }
  double GetUTCDateTime() const;
  // Not measured: always 0.
  double GetMemoryUsage() const { return 0; }
  bool GetAdminActive() const { return FAdminListener.GetActive(); }
  int32_t GetMainPort() const { return FMainListener.GetPort(); }
  int32_t GetAdminPort() const { return FAdminListener.GetPort(); }

  const TServerSettings& Settings() const { return FSettings; }
  TConfiguration& Configuration() { return FConfiguration; }
  TServerLog& Log() { return FLog; }
  TLoginThrottle& LoginThrottle() { return FLoginThrottle; }
  // The TLS context of encrypted connections; null without an encryption password.
  const TTlsContext* TlsContext() const { return FTlsContext.get(); }
  bool Stopping() const { return FStopping; }

  // A log entry from the server itself (no client).
  void LogEvent(TLogCategory category, TLogEventType type, const std::string& text);
  void LogRecord(TDataLogRecord record);
  // The most recent log entries (at most LOG_HISTORY_SIZE), numbered from 1 = the oldest kept.
  // GetLogRecord leaves Record zero-filled (false) for a number outside them.
  int32_t GetLogCount() const;
  bool GetLogRecord(int32_t number, TDataLogRecord& record) const;
  static constexpr size_t LOG_HISTORY_SIZE = 1000;

  // Whole seconds since the main port was started; -1 while it is stopped.
  int64_t GetUpTime() const;
  // The next sweep of dead sessions comes one (new) dead-session interval from now (at least
  // one second: an interval of 0 never stops the sweeps).
  void RestartDeadSessionTimer();

  // --- Main-server sessions ----------------------------------------------------------------

  // A new session attached to Connection; null (with nothing changed) when the configuration's
  // maximum of connected sessions is reached (checked together with the making).
  TServerSession* ConnectServerSession(TServerConnection& connection);
  void LoginServerSession(TServerSession& session, const std::string& userName);
  // Attaches the dead session Handle to Connection when its client identity and reconnect
  // token match (its old connection, when it still has one, is ended and let go first). The
  // session's lock is then held by the caller; Session names it.
  TReconnectResult ReconnectServerSession(TServerConnection& connection, uint32_t handle,
                                          const std::string& token, TServerSession*& session);
  // Detaches a session's connection: a logged-in session stays as a dead session, one
  // without a user goes. Waits for a busy session until it is free. False for an unknown
  // handle.
  bool DisconnectServerSession(uint32_t handle);
  // Ends a session. One that another thread's connection serves ends with that connection,
  // which is shut down now. False for an unknown handle or a session busy past the wait.
  bool RemoveServerSession(uint32_t handle);
  int32_t GetServerSessionCount() const;
  // The handles of the main-server sessions, in order of creation.
  std::vector<uint32_t> GetServerSessionHandles() const;
  int32_t GetServerConnectedSessionCount() const;
  // The facts of the main-server session at Number (1 = the oldest); false outside the list.
  bool GetServerSessionInfo(int32_t number, TServerSessionInfo& info) const;
  // Cuts a main-server session off its client at an administrator's word: its connection is
  // shut down (its own thread closes it), and once it is detached its transactions are rolled
  // back and its databases closed; a logged-in session stays for a reconnect, one without a
  // user goes. False for an unknown handle.
  bool DropServerSessionConnection(uint32_t handle);
  // Removes the dead sessions (of both ports) beyond the most kept, or older than the expiry.
  void CheckForDeadServerSessions();
  // Gives up the data of sessions whose connection has been lost for the grace period.
  void ReleaseLostSessions();
  // Runs Work on the session of Handle under its lock; false for an unknown handle.
  bool WithServerSession(uint32_t handle, const std::function<void(TServerSession&)>& work);

  // --- Scheduled events (scheduled_events.h) ------------------------------------------------

  // Installs what runs a scheduled event (true: it completed); runs started later use it.
  void SetScheduledEventHandler(TScheduledEventHandler handler);
  // Checks the events now (the timer does it once a minute) and starts those that are due.
  void CheckForScheduledEvents();
  int32_t GetScheduledEventRunCount() const { return FScheduledEvents.GetRunningCount(); }

  // --- Administration sessions -------------------------------------------------------------

  TAdminSession* ConnectAdminSession(TServerConnection& connection);
  void LoginAdminSession(TAdminSession& session, const std::string& userName);
  TReconnectResult ReconnectAdminSession(TServerConnection& connection, uint32_t handle,
                                         const std::string& token, TAdminSession*& session);
  bool DisconnectAdminSession(uint32_t handle);
  bool RemoveAdminSession(uint32_t handle);

 private:
  template <typename TSession>
  struct TSessionList {
    mutable std::mutex Lock;
    std::vector<std::unique_ptr<TSession>> Sessions;  // in order of creation
    THandleTable<TSession> Handles;
    int32_t Connected = 0;
  };

  void Accept(std::unique_ptr<TTcpStream> stream, bool admin);
  // Counts a connection of Address in; false when a cap is reached.
  bool AdmitConnection(const std::string& address);
  void ConnectionEnded(const std::string& address);
  void Housekeeping();
  // Runs an application's event handler (the engine's server events); what it raises is
  // logged, never taken for a failure of the server's own work.
  template <typename TWork>
  void Notify(const TWork& work);

  // The list operations shared by both kinds of session.
  template <typename TSession>
  TSession* ConnectSession(TSessionList<TSession>& list, TServerConnection& connection,
                           int32_t maxConnected);
  template <typename TSession>
  TReconnectResult ReconnectSession(TSessionList<TSession>& list, TServerConnection& connection,
                                    uint32_t handle, const std::string& token, TSession*& session);
  // A removal waits for a busy session at most the busy wait; a detach (the end of the
  // session's connection) as long as it takes, since the connection it names is going.
  template <typename TSession>
  bool DisconnectSession(TSessionList<TSession>& list, uint32_t handle, bool remove);
  // Takes the session's lock, trying until the busy wait runs out (or, Unbounded, until it
  // gets it); the list's lock is given up between tries. False when it ran out or the session
  // went meanwhile.
  template <typename TSession>
  bool LockListed(TSessionList<TSession>& list, std::unique_lock<std::mutex>& listGuard,
                  uint32_t handle, TSession*& session, bool unbounded = false);
  template <typename TSession>
  void FreeAll(TSessionList<TSession>& list);
  // Rolls back a session's transactions and releases its locks, logging Released when it held
  // any; a failure is logged with FailureContext and goes no further.
  void ReleaseSessionData(TServerSession& session, const char* released,
                          const char* failureContext);
  // Takes the dead sessions to remove out of List into Ended.
  template <typename TSession>
  void SweepDeadSessions(TSessionList<TSession>& list,
                         std::vector<std::unique_ptr<TSession>>& ended);

  TServerSettings FSettings;
  TServerLog FLog;
  TConfiguration FConfiguration;
  std::unique_ptr<TTlsContext> FTlsContext;
  TLoginThrottle FLoginThrottle;
  TScheduledEvents FScheduledEvents;
  TSessionList<TServerSession> FServerSessions;
  TSessionList<TAdminSession> FAdminSessions;

  std::mutex FConnectionLock;
  std::map<std::string, int32_t> FConnectionsPerAddress;
  int32_t FOpenConnections = 0;
  std::vector<TServerConnection*> FConnections;

  mutable std::mutex FLogHistoryLock;
  std::deque<TDataLogRecord> FLogHistory;
  // Monotonic milliseconds of the main port's start; -1 while it is stopped.
  std::atomic<int64_t> FMainStartedAt{-1};
  std::atomic<bool> FResetSweep{false};

  std::atomic<bool> FStopping{false};
  std::mutex FHousekeepingLock;
  std::condition_variable FHousekeepingWake;
  std::thread FHousekeeper;

  TConnectionThreads FMainThreads;
  TConnectionThreads FAdminThreads;
  TSocketListener FMainListener;
  TSocketListener FAdminListener;
};

}  // namespace norvik

/*
 * Runs the server side of the engine: two listeners, for main and administration connections, hand
 * each admitted connection to a thread, and the sessions opened there live in two lists. A session
 * is looked up by handle under its list's lock and then locked itself. One with a user survives
 * its connection until it is reconnected, removed or swept by the housekeeping thread. The
 * engine's event handlers are called through Notify, which logs their exceptions. Stop ends
 * housekeeping and listening first, then the connections, and frees the sessions once their
 * threads are done.
 */
#include "engine/remote/data_server.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <type_traits>

#include "engine/library/date_time.h"
#include "engine/library/engine_errors.h"
#include "engine/library/locale_collation.h"
#include "engine/library/os_errors.h"
#include "engine/library/os_info.h"
#include "engine/library/os_sockets.h"
#include "engine/library/os_sync.h"
#include "engine/library/path_helpers.h"
#include "engine/remote/frame_codec.h"
#include "engine/remote/frame_transport.h"
#include "engine/remote/server_requests.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/data_session.h"
#include "engine/storage/engine_instance.h"

namespace norvik {
namespace {

// Upper limit in seconds for LockGraceSeconds, applied in the constructor.
constexpr uint32_t kLongestGrace = 60;
// The pause between two tries for a busy session. The list's lock is free during it, so the
// session's holder can get on.
constexpr uint32_t kBusyRetryMilliseconds = 50;
// How often the housekeeper looks for lost sessions. The sweep of dead sessions has its own,
// configured interval and is merely checked at this pace.
constexpr auto kHousekeepingTick = std::chrono::milliseconds(250);
// Bounds the time a refusal may take, since Accept sends it itself before it returns to the
// listener.
constexpr int64_t kRefusalMilliseconds = 200;

bool SameText(std::string_view a, std::string_view b) {
  return OSCompareStrings(0, a, b, 0, true) == 0;
}

// Words the log text for both listeners. "Starting server" with an empty address and port 5000
// gives "Starting server on all addresses and port 5000".
std::string ListenText(const char* what, const std::string& address, int32_t port) {
  return std::string(what) +
         (address.empty() ? " on all addresses and port "
                          : " on address " + address + " and port ") +
         std::to_string(port);
}

// The twelve table-file extensions of the engine: data, index and BLOB, each with its
// temporary, upgrade and backup forms.
std::vector<std::string> TableExtensions() {
  // Read from the engine at each call and not kept, so a change of the extensions is followed.
  TDataEngine& engine = DataEngine();
  return {engine.FDataExtension,         engine.FDataTempExtension,    engine.FDataUpgradeExtension,
          engine.FDataBackupExtension,   engine.FIndexExtension,       engine.FIndexTempExtension,
          engine.FIndexUpgradeExtension, engine.FIndexBackupExtension, engine.FBlobExtension,
          engine.FBlobTempExtension,     engine.FBlobUpgradeExtension, engine.FBlobBackupExtension};
}

// Tells a connection beyond the caps why it goes (a plain client reads it as the reply to its
// first request), without waiting on it.
void Refuse(TTcpStream& stream) {
  TFrameBuffer frame;
  TFrameWriter(frame).Begin();
  SealFrame(frame, NORVIK_REMOTEMAXCONNECT, {.Signature = DataEngine().FSignatureDigest});
  SendFrame(stream, frame.data(), frame.size(), OSDeadlineAfter(kRefusalMilliseconds));
}

}  // namespace

void DeleteMemoryTables(const std::string& directoryMask) {
  std::vector<std::string> names;
  for (const std::string& extension : TableExtensions()) {
    DataEngine().GetFileNames(true, directoryMask + "/*" + extension, names, true, true);
    for (const std::string& name : names) DataEngine().DeleteFile(name, true);
  }
}

// The members are built from FSettings and not from the parameter, which has been moved from by
// then. The callbacks lead errors of the configuration and the scheduled events into this server's
// log.
TDataServer::TDataServer(TServerSettings settings, TLogSink logSink)
    : FSettings(std::move(settings)),
      // Every record also goes to the engine's log-event handler, on the log's writer thread.
      FLog([sink = std::move(logSink)](const TDataLogRecord& record) {
        // The sink may be left out; calling an empty std::function would throw.
        if (sink) sink(record);
        try {
          DataEngine().LogServerEvent(record);
        } catch (const std::exception&) {
          // The log cannot log its own handler's failure; the record is written all the same.
        }
      }),
      FConfiguration(
          FSettings.ConfigFileName, FSettings.ConfigPassword,
          [this](const std::string& text) { LogEvent(lcError, leConfiguration, text); },
          FSettings.PasswordIterations),
      FScheduledEvents(
          FConfiguration,
          [this](TLogCategory category, const std::string& text) {
            LogEvent(category, leScheduledEvent, text);
          },
          FSettings.ScheduledEvents),
      FMainThreads(static_cast<size_t>(std::max(0, FSettings.MainThreadCacheSize))),
      FAdminThreads(static_cast<size_t>(std::max(0, FSettings.AdminThreadCacheSize))) {
  // A setting of 300 seconds becomes 60, one of 20 stays. ReleaseLostSessions reads the limited
  // value.
  FSettings.LockGraceSeconds = std::min(FSettings.LockGraceSeconds, kLongestGrace);
  if (!DataEngine().FInitialized) DataEngine().Initialize(std::string(DEFAULT_LOCK_FILE_NAME));
  // Comes before the check of the temporary directory, because that directory is part of the
  // configuration.
  FConfiguration.ReadFromFile();
  FConfiguration.CheckTemporaryDirectory();
  // Without a password FTlsContext stays null. The main server can still take plain connections,
  // but StartAdminServer will not open its listener.
  if (!FSettings.EncryptionPassword.empty()) {
    FTlsContext = std::make_unique<TTlsContext>(TTlsContext::TRole::Server,
                                                DeriveConnectionKey(FSettings.EncryptionPassword));
  } else if (FSettings.EncryptedOnly) {
    throw EConfigurationError(
        "The server is to take encrypted connections only, but no encryption password is set");
  }
  // Started after the checks that may throw: a running std::thread that is destroyed without a
  // join ends the program.
  FHousekeeper = std::thread([this] { Housekeeping(); });
  FScheduledEvents.Start();
}

template <typename TWork>
void TDataServer::Notify(const TWork& work) {
  // Keeps a handler's exception from reaching the connection or the caller that caused the event;
  // it becomes a log record and the work goes on. Callers let go of the session list's lock first,
  // because a handler may call methods here that take it, and a std::mutex cannot be locked twice
  // by one thread.
  try {
    work();
  } catch (const std::exception& e) {
    LogEvent(lcError, leNone,
             std::string("Internal error in a server event handler [") + e.what() + "]");
  }
}

double TDataServer::GetUTCDateTime() const {
  return OSUTCDateTime();
}

TDataServer::~TDataServer() {
  // Does nothing when the owner has stopped the server already.
  Stop();
}

// The way into the log for all of this class's records. Each is stamped, copied into the short
// history in memory and then passed on to the log.
void TDataServer::LogRecord(TDataLogRecord record) {
  record.ServerVersion = REMOTE_ENGINE_VERSION;
  // Zero means that the caller gave no time.
  if (record.DateTime == 0) record.DateTime = CurrentDateTime();
  {
    std::lock_guard<std::mutex> guard(FLogHistoryLock);
    // The oldest record makes room for the new one, so the history stays within LOG_HISTORY_SIZE.
    if (FLogHistory.size() >= LOG_HISTORY_SIZE) FLogHistory.pop_front();
    FLogHistory.push_back(record);
  }
  // Outside the history's lock, so a slow log does not hold up those who read the history. The
  // record can be moved, since the history has its own copy.
  FLog.Write(std::move(record));
}

int32_t TDataServer::GetLogCount() const {
  std::lock_guard<std::mutex> guard(FLogHistoryLock);
  return static_cast<int32_t>(FLogHistory.size());
}

// Numbers run from 1, the oldest record kept, to GetLogCount. Once the history is full, each new
// record moves the others down by one, so a number does not stay with its record.
bool TDataServer::GetLogRecord(int32_t number, TDataLogRecord& record) const {
  // Cleared before the range check, so a caller that ignores the result finds an empty record and
  // not an earlier one.
  record = {};
  std::lock_guard<std::mutex> guard(FLogHistoryLock);
  if (number < 1 || static_cast<size_t>(number) > FLogHistory.size()) return false;
  record = FLogHistory[static_cast<size_t>(number) - 1];
  return true;
}

int64_t TDataServer::GetUpTime() const {
  // Read once, so a StopMainServer that sets it to -1 between the check and the subtraction does
  // not spoil the result.
  const int64_t started = FMainStartedAt;
  if (started < 0 || !FMainListener.GetActive()) return -1;
  // Whole seconds, rounded down: 2999 milliseconds give 2.
  return (OSNowMilliseconds() - started) / 1000;
}

void TDataServer::RestartDeadSessionTimer() {
  // Merely leaves a mark. The housekeeper takes it up at its next tick and starts the interval
  // anew without sweeping.
  FResetSweep = true;
}

void TDataServer::LogEvent(TLogCategory category, TLogEventType type, const std::string& text) {
  LogRecord({.Category = category, .EventType = type, .Text = text});
}

// --- Listening ----------------------------------------------------------------------------------

void TDataServer::Start() {
  // Missing conditions for administration just log a warning there and the main server still
  // starts. A listener that cannot open raises, and then the main server is not reached.
  StartAdminServer();
  StartMainServer();
}

void TDataServer::StartMainServer() {
  // A second start changes nothing, and once Stop has begun the listener cannot be opened again.
  if (FMainListener.GetActive() || FStopping) return;
  LogEvent(lcInformation, leServerStart,
           ListenText("Starting server", FSettings.MainAddress, FSettings.MainPort));
  if (!FMainListener.Start(
          FSettings.MainAddress, FSettings.MainPort,
          [this](std::unique_ptr<TTcpStream> stream) { Accept(std::move(stream), false); })) {
    // Fetched before the logging, whose own system calls could replace the error.
    const int32_t error = OSLastError();
    LogEvent(lcError, leServerStart,
             std::string("Internal error starting server [") + std::strerror(error) + "]");
    TEngineErrors::SetPendingSocketError(error);
    RaiseError(NORVIK_REMOTECONNECT, {.RemoteName = FSettings.Name});
  }
  // Set once the listener is up, so a failed start leaves GetUpTime at -1. The handler comes last
  // and finds a server that is already listening.
  FMainStartedAt = OSNowMilliseconds();
  Notify([] { DataEngine().ServerStart(); });
}

void TDataServer::StopMainServer() {
  // Keeps the stop event to servers that were listening, so a StopMainServer followed by Stop
  // reports one stop.
  if (!FMainListener.GetActive()) return;
  // From here on GetUpTime gives -1, even while the listener is still closing.
  FMainStartedAt = -1;
  // Logged before the listener stops, while it can be asked for its port.
  LogEvent(lcInformation, leServerStop,
           ListenText("Stopping server", FSettings.MainAddress, FMainListener.GetPort()));
  FMainListener.Stop();
  Notify([] { DataEngine().ServerStop(); });
}

void TDataServer::StartAdminServer() {
  if (FAdminListener.GetActive() || FStopping) return;
  // Neither this nor the missing encryption below raises an error: the server may run without its
  // administration side, and the log tells why.
  if (!FConfiguration.HasAdministrator()) {
    LogEvent(lcWarning, leServerStart,
             "The admin server stays closed: the configuration has no administrator");
    return;
  }
  if (!FTlsContext) {
    LogEvent(lcWarning, leServerStart,
             "The admin server stays closed: administration connections are encrypted, and no "
             "encryption password is set");
    return;
  }
  LogEvent(lcInformation, leServerStart,
           ListenText("Starting admin server", FSettings.AdminAddress, FSettings.AdminPort));
  if (!FAdminListener.Start(
          FSettings.AdminAddress, FSettings.AdminPort,
          [this](std::unique_ptr<TTcpStream> stream) { Accept(std::move(stream), true); })) {
    const int32_t error = OSLastError();
    LogEvent(lcError, leServerStart,
             std::string("Internal error starting admin server [") + std::strerror(error) + "]");
    TEngineErrors::SetPendingSocketError(error);
    RaiseError(NORVIK_REMOTECONNECT, {.RemoteName = FSettings.Name});
  }
}

void TDataServer::StopAdminServer() {
  if (!FAdminListener.GetActive()) return;
  LogEvent(lcInformation, leServerStop,
           ListenText("Stopping admin server", FSettings.AdminAddress, FAdminListener.GetPort()));
  FAdminListener.Stop();
}

void TDataServer::Stop() {
  // The first call does the work; a later one, such as the destructor's, returns at once.
  if (FStopping.exchange(true)) return;
  {
    // The housekeeper tests FStopping and begins to wait under this lock. Taking it here means the
    // thread has either seen the flag or is already waiting, so the wake-up is not lost.
    std::lock_guard<std::mutex> guard(FHousekeepingLock);
    FHousekeepingWake.notify_all();
  }
  // Joined before the sessions are freed, because its rounds go through the same lists.
  if (FHousekeeper.joinable()) FHousekeeper.join();
  FScheduledEvents.Stop();
  // Both listeners close before the open connections are shut down, so that no new ones come in
  // behind that step.
  StopAdminServer();
  StopMainServer();
  {
    // A request waiting for a lock another session holds would keep its thread (and this
    // stop) for as long as the lock waits allow: such waits now fail at once.
    std::lock_guard<std::mutex> guard(FServerSessions.Lock);
    for (const auto& session : FServerSessions.Sessions) session->DataSession().AbandonLockWaits();
  }
  {
    std::lock_guard<std::mutex> guard(FConnectionLock);
    // The pointers are valid here: a connection takes itself out of FConnections under this same
    // lock before it is freed.
    for (TServerConnection* connection : FConnections) connection->Shutdown();
  }
  // Waits until the connections' jobs have returned. After that no thread uses a session, and
  // FreeAll may destroy them without locking each one.
  FMainThreads.Wait();
  FAdminThreads.Wait();
  FreeAll(FServerSessions);
  FreeAll(FAdminSessions);
  FConfiguration.WriteToFile();
  LogEvent(lcInformation, leServerStop, "Server stopped");
  // Last of all, so the final record is written before the server goes away.
  FLog.Flush();
}

// --- Connections --------------------------------------------------------------------------------

bool TDataServer::AdmitConnection(const std::string& address) {
  std::lock_guard<std::mutex> guard(FConnectionLock);
  // Creates an entry of 0 for an address not seen before.
  int32_t& fromAddress = FConnectionsPerAddress[address];
  // Main and administration connections count together against both caps. With ten allowed per
  // address, the eleventh is refused while the ten are open.
  if (FOpenConnections >= FSettings.MaxOpenConnections ||
      fromAddress >= FSettings.MaxConnectionsPerAddress) {
    // Takes back the entry just created, so refused addresses do not pile up in the map.
    if (fromAddress == 0) FConnectionsPerAddress.erase(address);
    return false;
  }
  ++fromAddress;
  ++FOpenConnections;
  return true;
}

// The counterpart of AdmitConnection, to be called once for each admitted connection. An address
// whose count reaches zero leaves the map.
void TDataServer::ConnectionEnded(const std::string& address) {
  std::lock_guard<std::mutex> guard(FConnectionLock);
  --FOpenConnections;
  if (--FConnectionsPerAddress[address] <= 0) FConnectionsPerAddress.erase(address);
}

void TDataServer::Accept(std::unique_ptr<TTcpStream> stream, bool admin) {
  // Copied now, because the stream is moved into the connection below and the address is needed
  // until that connection ends.
  const std::string address = stream->PeerAddress();
  // FStopping is tested first, so a stopping server counts nothing. It drops the stream without a
  // record or a reply.
  if (FStopping || !AdmitConnection(address)) {
    if (!FStopping) {
      LogRecord({.Category = lcWarning,
                 .EventType = leMaxConnect,
                 .Text = "Connection rejected, max connections reached",
                 .ClientAddress = address});
      Refuse(*stream);
    }
    return;
  }
  std::shared_ptr<TServerConnection> connection;
  if (admin) {
    connection = std::make_shared<TAdminConnection>(*this, std::move(stream));
  } else {
    connection = std::make_shared<TMainConnection>(*this, std::move(stream));
  }
  {
    std::lock_guard<std::mutex> guard(FConnectionLock);
    // The list holds plain pointers and owns nothing; it is there so that Stop can shut the
    // connections down.
    FConnections.push_back(connection.get());
  }
  // Undoes the listing and the counting. It has to run before the connection is freed, or Stop
  // could find a dangling pointer in the list.
  const auto ended = [this, address, raw = connection.get()] {
    {
      std::lock_guard<std::mutex> guard(FConnectionLock);
      std::erase(FConnections, raw);
    }
    ConnectionEnded(address);
  };
  TConnectionThreads& threads = admin ? FAdminThreads : FMainThreads;
  // The job shares ownership of the connection and so keeps it alive after Accept has returned.
  const bool running = threads.Run([connection, ended]() mutable {
    connection->Serve();
    ended();
    connection.reset();
  });
  // The job did not run and will not clean up, so the place is given back here.
  if (!running) ended();
}

// --- Session lists ------------------------------------------------------------------------------

template <typename TSession>
bool TDataServer::LockListed(TSessionList<TSession>& list, std::unique_lock<std::mutex>& listGuard,
                             uint32_t handle, TSession*& session, bool unbounded) {
  // Counts for bounded callers alone; with unbounded the loop goes on until the lock is got or the
  // session is no longer listed.
  const int64_t deadline = OSDeadlineAfter(FSettings.BusyWaitMilliseconds);
  for (;;) {
    // Looked up anew in each round: the list's lock was free during the pause, and the session may
    // have been destroyed meanwhile.
    session = list.Handles.Find(handle);
    if (!session) return false;
    // Tried and not waited for, since waiting here would block the whole list for as long as one
    // request runs. True means that the caller now holds the session's lock as well as the list's.
    if (session->TryLock()) return true;
    // After a time-out the pointer still shows the busy session, which is not locked; callers must
    // go by the result.
    if (!unbounded && OSNowMilliseconds() >= deadline) return false;
    listGuard.unlock();
    OSSleep(kBusyRetryMilliseconds);
    listGuard.lock();
  }
}

// Gives a dead session to a new connection. On Accepted the caller holds the session's lock and
// has to release it; with the other results nothing stays locked.
template <typename TSession>
TReconnectResult TDataServer::ReconnectSession(TSessionList<TSession>& list,
                                               TServerConnection& connection, uint32_t handle,
                                               const std::string& token, TSession*& session) {
  const int64_t deadline = OSDeadlineAfter(FSettings.BusyWaitMilliseconds);
  std::unique_lock<std::mutex> guard(list.Lock);
  for (;;) {
    TSession* found = list.Handles.Find(handle);
    // A session marked FRemoved is just waiting for its old connection to end, so it counts as
    // gone.
    if (!found || found->FRemoved) return TReconnectResult::NotFound;
    // The token, the client's process and its thread must all match. The test is repeated in each
    // round, because the session may have changed during the pause.
    if (!found->CheckReconnectToken(token) ||
        !SameText(found->FUserProcess, connection.FClientProcess) ||
        found->FUserThread != connection.FClientThread) {
      return TReconnectResult::Refused;
    }
    if (found->TryLock()) {
      if (!found->GetConnected()) {
        found->Attach(&connection);
        // Attaching and counting happen under the list's lock, as ConnectServerSession compares
        // this count with the limit.
        ++list.Connected;
        session = found;
        return TReconnectResult::Accepted;
      }
      // Still attached to its old connection: that ends, and its thread lets the session go.
      found->GetConnection()->Shutdown();
      // The old connection's thread needs this lock to detach the session; a later round of the
      // loop then finds it free.
      found->Unlock();
    }
    // Tested after a try, so even a waiting time of zero gives the client one chance.
    if (OSNowMilliseconds() >= deadline) return TReconnectResult::Busy;
    guard.unlock();
    OSSleep(kBusyRetryMilliseconds);
    guard.lock();
  }
}

// Serves both the end of a connection and a removal by handle. Without remove, a session that has
// a user stays in the list as a dead one; the others are taken out and destroyed. False means that
// the handle is unknown or that a removal found the session busy for too long.
template <typename TSession>
bool TDataServer::DisconnectSession(TSessionList<TSession>& list, uint32_t handle, bool remove) {
  // Declared outside the locked block, so that the session is destroyed after the list's lock is
  // gone.
  std::unique_ptr<TSession> ended;
  // The event this causes (main-server sessions only), raised once the list is let go.
  bool disconnected = false;
  std::shared_ptr<void> userData;
  std::string lastAddress;
  {
    std::unique_lock<std::mutex> guard(list.Lock);
    TSession* session = nullptr;
    // A connection that ends has to detach its session, so it waits without limit. A removal gives
    // up after BusyWaitMilliseconds.
    if (!LockListed(list, guard, handle, session, !remove)) return false;
    // Copied while the session is locked; after the unlock a reconnect may take it or a sweep may
    // destroy it.
    userData = session->FUserData;
    lastAddress = session->FLastAddress;
    const bool wasConnected = session->GetConnected();
    if (session->GetConnected()) {
      TServerConnection* connection = session->GetConnection();
      if (remove && connection->FThreadID != OSGetThreadID()) {
        // Another thread serves the session and may be about to take its lock: the session
        // goes when that connection ends (its end detaches it), never under it.
        session->FRemoved = true;
        connection->Shutdown();
        // True although the session is still listed: the mark makes the connection's own end take
        // the path that destroys it.
        session->Unlock();
        return true;
      }
      --list.Connected;
      session->Attach(nullptr);
    }
    // A session without a user cannot be reconnected, and a marked one is not to be, so both go on
    // to the removal below.
    if (!remove && !session->FUserName.empty() && !session->FRemoved) {
      session->Unlock();  // a dead session now, for a reconnect
      disconnected = wasConnected;
      guard.unlock();
      if constexpr (std::is_same_v<TSession, TServerSession>) {
        if (disconnected) Notify([&] { DataEngine().ServerDisconnect(userData, lastAddress); });
      }
      return true;
    }
    // From here no one can find the session by its handle, so once it is unlocked below there is
    // no new taker.
    list.Handles.Remove(handle);
    const auto at = std::find_if(list.Sessions.begin(), list.Sessions.end(),
                                 [&](const auto& s) { return s.get() == session; });
    ended = std::move(*at);
    list.Sessions.erase(at);
    session->Unlock();
  }
  if constexpr (std::is_same_v<TSession, TServerSession>) {
    Notify([&] { DataEngine().ServerLogout(userData); });
  }
  try {
    // Destroying the session may raise. The session has left the list already, so the error is
    // logged and the call still succeeds.
    ended.reset();
  } catch (const std::exception& e) {
    LogEvent(lcError, leDisconnect,
             std::string("Internal error removing session [") + e.what() + "]");
  }
  return true;
}

// Takes the sessions out under the lock and destroys them outside it. They go one at a time, so
// that an exception from one does not keep the rest from being freed.
template <typename TSession>
void TDataServer::FreeAll(TSessionList<TSession>& list) {
  std::vector<std::unique_ptr<TSession>> sessions;
  {
    std::lock_guard<std::mutex> guard(list.Lock);
    sessions.swap(list.Sessions);
    list.Connected = 0;
  }
  while (!sessions.empty()) {
    try {
      sessions.pop_back();
    } catch (const std::exception&) {
      // Ending the server goes on.
    }
  }
}

TServerSession* TDataServer::ConnectServerSession(TServerConnection& connection) {
  TServerSession* session = nullptr;
  {
    std::lock_guard<std::mutex> guard(FServerSessions.Lock);
    // The limit counts connected sessions; dead ones in the list take no place. The caller learns
    // of a full server by the null pointer.
    if (FServerSessions.Connected >= FConfiguration.GetMaxConnections()) return nullptr;
    auto made = std::make_unique<TServerSession>(FConfiguration.GetTemporaryDirectory());
    made->SetHandle(FServerSessions.Handles.Add(made.get()));
    made->Attach(&connection);
    ++FServerSessions.Connected;
    FServerSessions.Sessions.push_back(std::move(made));
    session = FServerSessions.Sessions.back().get();
  }
  // Only this connection's thread reaches a session that is connected and has no user.
  Notify([&] {
    // Called after the list's lock is gone. What the handler leaves here stays with the session
    // and comes back in its later events.
    session->FUserData = DataEngine().ServerConnect(session->FIsEncrypted, session->FUserAddress);
  });
  return session;
}

void TDataServer::LoginServerSession(TServerSession& session, const std::string& userName) {
  {
    // Reconnects and GetServerSessionInfo read these fields under the list's lock, so they are
    // written under it too.
    std::lock_guard<std::mutex> guard(FServerSessions.Lock);
    session.FUserName = userName;
    // The handle keeps two sessions of one user apart: ann with handle 3 becomes "ann_3".
    session.DataSession().SetName(userName + "_" + std::to_string(session.GetHandle()));
    session.IssueReconnectToken();
  }
  Notify([&] { DataEngine().ServerLogin(userName, session.FUserData); });
}

TReconnectResult TDataServer::ReconnectServerSession(TServerConnection& connection, uint32_t handle,
                                                     const std::string& token,
                                                     TServerSession*& session) {
  const TReconnectResult result =
      ReconnectSession(FServerSessions, connection, handle, token, session);
  // The session's lock is held: its fields are the caller's.
  if (result == TReconnectResult::Accepted) {
    Notify([&] {
      DataEngine().ServerReconnect(session->FIsEncrypted, session->FUserAddress,
                                   session->FUserData);
    });
  }
  return result;
}

// Keeps a session that has a user for a later reconnect, whereas RemoveServerSession ends it for
// good.
bool TDataServer::DisconnectServerSession(uint32_t handle) {
  return DisconnectSession(FServerSessions, handle, false);
}

bool TDataServer::RemoveServerSession(uint32_t handle) {
  return DisconnectSession(FServerSessions, handle, true);
}

int32_t TDataServer::GetServerSessionCount() const {
  std::lock_guard<std::mutex> guard(FServerSessions.Lock);
  return static_cast<int32_t>(FServerSessions.Sessions.size());
}

// A snapshot: a session may end before the caller uses its handle, and the methods that take one
// then return false.
std::vector<uint32_t> TDataServer::GetServerSessionHandles() const {
  std::lock_guard<std::mutex> guard(FServerSessions.Lock);
  std::vector<uint32_t> handles;
  for (const auto& session : FServerSessions.Sessions) handles.push_back(session->GetHandle());
  return handles;
}

// Numbers run from 1 in list order and move up when an earlier session leaves, so the handle in
// SessionID is what a caller should keep.
bool TDataServer::GetServerSessionInfo(int32_t number, TServerSessionInfo& info) const {
  std::lock_guard<std::mutex> guard(FServerSessions.Lock);
  const auto& sessions = FServerSessions.Sessions;
  if (number < 1 || static_cast<size_t>(number) > sessions.size()) return false;
  const TServerSession& session = *sessions[static_cast<size_t>(number) - 1];
  info = {.SessionID = session.GetHandle(),
          .CreatedOn = session.FCreated,
          .LastConnectedOn = session.FLastConnected,
          .UserName = session.FUserName,
          .UserAddress = session.FUserAddress,
          .Encrypted = session.FIsEncrypted,
          .LastUserAddress = session.FLastAddress};
  return true;
}

bool TDataServer::DropServerSessionConnection(uint32_t handle) {
  const int64_t deadline = OSDeadlineAfter(FSettings.BusyWaitMilliseconds);
  {
    std::unique_lock<std::mutex> guard(FServerSessions.Lock);
    for (;;) {
      TServerSession* session = FServerSessions.Handles.Find(handle);
      if (!session) return false;
      if (!session->GetConnected()) break;
      // Its own thread closes the connection and detaches the session; a request running on
      // it finishes first.
      session->GetConnection()->Shutdown();
      if (OSNowMilliseconds() >= deadline) return true;  // its data goes after the grace
      guard.unlock();
      // Ten milliseconds and not the usual fifty, as the connection normally ends soon after its
      // shutdown and the caller is waiting.
      OSSleep(kBusyRetryMilliseconds / 5);
      guard.lock();
    }
  }
  // Detached (a session without a user went with its connection): what it held goes now.
  WithServerSession(handle, [this](TServerSession& session) {
    // Tested again under the session's lock: since the loop ended, the client may have reconnected
    // or the housekeeper may have released the data.
    if (session.GetConnected() || session.FDataReleased) return;
    ReleaseSessionData(session,
                       "Session disconnected: its transactions were rolled back and its "
                       "locks released",
                       "Internal error releasing a session");
  });
  return true;
}

int32_t TDataServer::GetServerConnectedSessionCount() const {
  // Gives 0 while the main listener is closed, whatever the list still holds.
  if (!FMainListener.GetActive()) return 0;
  std::lock_guard<std::mutex> guard(FServerSessions.Lock);
  return FServerSessions.Connected;
}

bool TDataServer::WithServerSession(uint32_t handle,
                                    const std::function<void(TServerSession&)>& work) {
  std::unique_lock<std::mutex> guard(FServerSessions.Lock);
  TServerSession* session = nullptr;
  if (!LockListed(FServerSessions, guard, handle, session)) return false;
  // The work may take long, so it runs without the list's lock. The session's own lock is enough
  // to keep it alive, because removals and sweeps need that lock first.
  guard.unlock();
  try {
    work(*session);
  } catch (...) {
    // Without this an exception from the work would leave the session locked for good.
    session->Unlock();
    throw;
  }
  session->Unlock();
  return true;
}

// The caller holds the list's lock. Swept sessions are moved into ended and not destroyed here, so
// that this can happen once the lock is gone.
template <typename TSession>
void TDataServer::SweepDeadSessions(TSessionList<TSession>& list,
                                    std::vector<std::unique_ptr<TSession>>& ended) {
  auto& sessions = list.Sessions;
  const uint16_t kept = FConfiguration.GetMaxDeadSessions();
  const uint16_t expires = FConfiguration.GetDeadSessionExpires();
  const double now = CurrentDateTime();
  int32_t dead = 0;
  for (auto at = sessions.begin(); at != sessions.end();) {
    TSession& session = **at;
    if (session.GetConnected()) {
      ++at;
      continue;
    }
    ++dead;
    // Times are counted in days, and a day has 86400 seconds.
    const double seconds = (now - session.FLastConnected) * 86400.0;
    // Counted in list order: with two to be kept and three dead sessions, the third is the surplus
    // one.
    const bool surplus = dead > kept;
    // An expiry of 0 turns the age limit off. The half second is slack for rounding: with 300 a
    // session goes after more than 300.5 seconds.
    const bool old = expires != 0 && seconds > expires + 0.5;
    // TryLock comes last, so it is taken just for sessions that are to go. A busy one stays for a
    // later sweep.
    if ((!surplus && !old) || !session.TryLock()) {
      ++at;
      continue;
    }
    LogRecord({.Category = lcWarning,
               .EventType = leDeadSession,
               .Text = "Dead session removed",
               .ClientAddress = session.FLastAddress,
               .ClientUser = session.FUserName,
               .ClientSession = static_cast<int32_t>(session.GetHandle())});
    list.Handles.Remove(session.GetHandle());
    session.Unlock();
    ended.push_back(std::move(*at));
    at = sessions.erase(at);
    // The removed session no longer counts against the number to be kept.
    --dead;
  }
}

void TDataServer::CheckForDeadServerSessions() {
  std::vector<std::unique_ptr<TServerSession>> ended;
  std::vector<std::unique_ptr<TAdminSession>> endedAdmin;
  {
    // Each list is swept in its own block, so the two locks are not held together.
    std::lock_guard<std::mutex> guard(FAdminSessions.Lock);
    SweepDeadSessions(FAdminSessions, endedAdmin);
  }
  {
    std::lock_guard<std::mutex> guard(FServerSessions.Lock);
    if (FServerSessions.Sessions.empty()) {
      // With no main session in the list, no one uses the memory tables. The lock stays held
      // meanwhile, so no new session can join the list and create one.
      DeleteMemoryTables("*");
      return;
    }
    SweepDeadSessions(FServerSessions, ended);
  }
  // The handlers run before the sessions are destroyed, because the user data is read from the
  // session itself.
  for (const auto& session : ended) Notify([&] { DataEngine().ServerLogout(session->FUserData); });
  ended.clear();
}

void TDataServer::ReleaseLostSessions() {
  // Widened before the multiplication; the grace of 60 seconds becomes 60000 milliseconds.
  const int64_t grace = int64_t{FSettings.LockGraceSeconds} * 1000;
  const int64_t now = OSNowMilliseconds();
  std::lock_guard<std::mutex> guard(FServerSessions.Lock);
  for (const auto& listed : FServerSessions.Sessions) {
    TServerSession& session = *listed;
    // TryLock has to stay last: if a later condition failed, the loop would go on with the session
    // still locked.
    if (session.GetConnected() || session.FDataReleased || now - session.FDisconnectedAt < grace ||
        !session.TryLock()) {
      continue;
    }
    // The session stays in the list and can still be reconnected; just its transactions and locks
    // are given up, so that others need not wait for a lost client.
    ReleaseSessionData(session,
                       "Connection lost: the session's transactions were rolled back and its "
                       "locks released",
                       "Internal error releasing a lost session");
    session.Unlock();
  }
}

void TDataServer::Housekeeping() {
  // Zero marks the first round, which sets the time of the first sweep and does not sweep.
  int64_t nextSweep = 0;
  std::unique_lock<std::mutex> guard(FHousekeepingLock);
  while (!FStopping) {
    FHousekeepingWake.wait_for(guard, kHousekeepingTick);
    if (FStopping) break;
    // The lock guards the wait alone. Held during the work, it would make Stop wait before it
    // could even send its wake-up.
    guard.unlock();
    try {
      ReleaseLostSessions();
      const bool reset = FResetSweep.exchange(false);
      if (reset || OSNowMilliseconds() >= nextSweep) {
        // A restart of the timer skips the sweep that may have been due and begins a full
        // interval.
        if (nextSweep != 0 && !reset) CheckForDeadServerSessions();
        // At least one second, so an interval of 0 does not sweep at every tick. It is read anew
        // each time, so a changed configuration takes effect from the next round on.
        const int64_t seconds = std::max<int64_t>(1, FConfiguration.GetDeadSessionInterval());
        nextSweep = OSDeadlineAfter(seconds * 1000);
      }
    } catch (const std::exception& e) {
      // An exception that left the thread would end the program. Logged here, it costs one round
      // and the next tick tries again.
      LogEvent(lcError, leDeadSession,
               std::string("Internal error removing dead session [") + e.what() + "]");
    }
    guard.lock();
  }
}

// --- Scheduled events ----------------------------------------------------------------------------

void TDataServer::SetScheduledEventHandler(TScheduledEventHandler handler) {
  FScheduledEvents.SetHandler(std::move(handler));
}

void TDataServer::CheckForScheduledEvents() {
  FScheduledEvents.Check();
}

// --- Administration sessions --------------------------------------------------------------------

TAdminSession* TDataServer::ConnectAdminSession(TServerConnection& connection) {
  // There is no limit on sessions here, as GetMaxConnections is applied to main sessions, and no
  // engine event, so the whole method can run under the lock.
  std::lock_guard<std::mutex> guard(FAdminSessions.Lock);
  auto session = std::make_unique<TAdminSession>();
  session->SetHandle(FAdminSessions.Handles.Add(session.get()));
  session->Attach(&connection);
  ++FAdminSessions.Connected;
  FAdminSessions.Sessions.push_back(std::move(session));
  return FAdminSessions.Sessions.back().get();
}

// Unlike a main login it names no data session and raises no event; the token it issues is what a
// later reconnect is checked against.
void TDataServer::LoginAdminSession(TAdminSession& session, const std::string& userName) {
  std::lock_guard<std::mutex> guard(FAdminSessions.Lock);
  session.FUserName = userName;
  session.IssueReconnectToken();
}

TReconnectResult TDataServer::ReconnectAdminSession(TServerConnection& connection, uint32_t handle,
                                                    const std::string& token,
                                                    TAdminSession*& session) {
  return ReconnectSession(FAdminSessions, connection, handle, token, session);
}

// Uses the same code as the main sessions; the events in it are compiled for TServerSession alone.
bool TDataServer::DisconnectAdminSession(uint32_t handle) {
  return DisconnectSession(FAdminSessions, handle, false);
}

bool TDataServer::RemoveAdminSession(uint32_t handle) {
  return DisconnectSession(FAdminSessions, handle, true);
}

// Rolls back what a detached session holds and logs the outcome. The caller holds the session's
// lock. An exception ends here, so one failing session does not stop the housekeeper's pass over
// the others.
void TDataServer::ReleaseSessionData(TServerSession& session, const char* released,
                                     const char* failureContext) {
  try {
    // True means that there was something to give up; a session that held nothing leaves no
    // record.
    if (session.ReleaseData()) {
      LogRecord({.Category = lcWarning,
                 .EventType = leDisconnect,
                 .Text = released,
                 .ClientAddress = session.FLastAddress,
                 .ClientUser = session.FUserName,
                 .ClientSession = static_cast<int32_t>(session.GetHandle())});
    }
  } catch (const std::exception& e) {
    LogEvent(lcError, leDisconnect, std::string(failureContext) + " [" + e.what() + "]");
  }
}

}  // namespace norvik

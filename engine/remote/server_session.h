// Server sessions: the server's memory of one client, kept apart from the client's connection.
//
// The connect request makes a session, the login gives it a user, and when the connection
// breaks a logged-in session stays behind as a dead session, which the same client can take
// up again with a reconnect request that proves itself with the session's reconnect token (16
// random bytes issued at login). A session ends with its client's logout, an administrator's
// removal, the sweep of dead sessions, or the server's end.
//
// A dead session keeps its engine session (open databases, cursors, statements, passwords)
// for a reconnect within the dead-session expiry, but not its hold on the data: once it has
// been dead for the grace period (at most 60 seconds) its transactions are rolled back and its
// databases closed, which releases every table, record and semaphore lock it held.
//
// The main server's sessions (TServerSession) each own an engine session through which their
// client's work runs; administration sessions (TAdminSession) own nothing more. Sessions live
// in the server's lists (data_server.h); their fields are changed under the list's lock and
// the session's own lock, which a request holds while it runs.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "engine/remote/frame_body.h"
#include "engine/remote/server_cursors.h"
#include "engine/remote/server_databases.h"
#include "engine/remote/server_filters.h"
#include "engine/remote/server_statements.h"

namespace norvik {

class TDataSession;
class TServerConnection;

inline constexpr size_t RECONNECT_TOKEN_SIZE = 16;

class TBaseSession {
 public:
  TBaseSession();
  virtual ~TBaseSession() = default;
  TBaseSession(const TBaseSession&) = delete;
  TBaseSession& operator=(const TBaseSession&) = delete;

  uint32_t GetHandle() const { return FHandle; }
  // Given once, by the server's list, as the session is listed.
  void SetHandle(uint32_t handle) { FHandle = handle; }

  // The session's lock: held by a request while it runs. TryLock is the one step with which
  // the list operations test and take it.
  void Lock() { FLock.lock(); }
  bool TryLock() { return FLock.try_lock(); }
  void Unlock() { FLock.unlock(); }

  bool GetConnected() const { return FConnection != nullptr; }
  TServerConnection* GetConnection() const { return FConnection; }
  // Attaches a connection (taking its client's address, identity, tag and encryption), or
  // detaches the present one (null).
  void Attach(TServerConnection* connection);

  // Issues a new reconnect token (at login) and checks one (constant time).
  void IssueReconnectToken();
  const std::string& GetReconnectToken() const { return FReconnectToken; }
  bool CheckReconnectToken(const std::string& token) const;

  double FCreated = 0;          // date-time
  double FLastConnected = 0;    // date-time of the last attach or detach
  int64_t FDisconnectedAt = 0;  // monotonic milliseconds of the last detach
  std::string FUserName;        // empty before login
  std::string FUserAddress;     // empty while dead
  std::string FLastAddress;
  std::string FUserProcess;
  int32_t FUserThread = 0;
  bool FIsEncrypted = false;

  // The numbering of top-level requests (tcp_request_channel.h) and the reply of the last
  // one, kept for a client that lost it (up to KEPT_REPLY_LIMIT bytes).
  uint32_t FLastRequestNumber = 0;
  TFrameBuffer FKeptReply;
  // The session's data was given up after its connection was lost (reset by an attach).
  bool FDataReleased = false;
  // Removed by another thread while its connection still ran: it goes when that connection
  // ends, and no reconnect finds it meanwhile.
  bool FRemoved = false;
  // What the application's connect handler gave (engine's server events).
  std::shared_ptr<void> FUserData;

 private:
  uint32_t FHandle = 0;
  std::mutex FLock;
  TServerConnection* FConnection = nullptr;
  std::string FReconnectToken;
};

inline constexpr size_t KEPT_REPLY_LIMIT = 1 << 20;

// The in-memory database ("Memory") of a main-server session lives under this directory of
// the engine's in-memory files: it is named after the server session, never after anything
// the client chooses.
std::string ServerMemoryPath(uint32_t sessionHandle);

class TServerSession final : public TBaseSession {
 public:
  // Starts the session's engine session, its private directory TemporaryDirectory.
  explicit TServerSession(const std::string& temporaryDirectory);
  // Closes the engine session with everything open in it.
  ~TServerSession() override;

  TDataSession& DataSession() { return *FDataSession; }
  // Rolls the session's transactions back and closes its databases (its locks go with them);
  // the session and its passwords stay. True when something was open.
  bool ReleaseData();
  // The databases its client opened, by their handles.
  TSessionDatabases& Databases() { return FDatabases; }
  // The cursors its client made in those databases, by their handles.
  TSessionCursors& Cursors() { return FCursors; }
  // The filters its client added to those cursors, by their handles.
  TSessionFilters& Filters() { return FFilters; }
  // The SQL statements its client made in those databases, by their handles.
  TSessionStatements& Statements() { return FStatements; }

 private:
  TDataSession* FDataSession;
  TSessionDatabases FDatabases;
  TSessionCursors FCursors;
  TSessionFilters FFilters;
  TSessionStatements FStatements;
};

class TAdminSession final : public TBaseSession {};

}  // namespace norvik

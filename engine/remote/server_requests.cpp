/*
 * Takes the server's connections from first contact to logout and passes the requests in between
 * to their handlers. On both ports a connection first gets a session, by connecting or
 * reconnecting, and then a user name, by logging in; until the name is set, HandleReceive turns
 * other session requests away. A refused connect, reconnect or login is answered with an error
 * code alone. On the main port a session also counts its requests and keeps the latest reply,
 * which DoReconnect sends again when the numbers match. The administration port demands encryption
 * and checks the administrator right anew for each request it dispatches.
 */
#include "engine/remote/server_requests.h"

#include <algorithm>

#include "engine/library/engine_errors.h"
#include "engine/library/locale_collation.h"
#include "engine/library/os_sockets.h"
#include "engine/remote/data_server.h"
#include "engine/remote/frame_callbacks.h"
#include "engine/remote/frame_errors.h"
#include "engine/remote/server_session.h"
#include "engine/remote/server_session_callbacks.h"
#include "engine/storage/data_session.h"

namespace norvik {
namespace {

// Compared with the client's version divided by 10000, so 40000 to 49999 pass and 39999 does not.
constexpr int64_t kClientMajorVersion = 4;
constexpr int64_t kBuildNumberVersion = 42300;
constexpr int32_t kServerBuildNumber = 3;
// The third refused password on a connection closes it once the reply is out.
constexpr int32_t kLoginFailuresBeforeClose = 3;

struct TClientValues {
  int64_t Version = 0;
  uint32_t Handle = 0;
  bool Encrypted = false;
  std::string Identity;
  int32_t Tag = 0;
  std::string Token;
  uint32_t RequestNumber = 0;
};

// The values of a connect (or, with Reconnect, a reconnect) request.
TClientValues ReadClientValues(TFrameReader& in, bool reconnect) {
  TClientValues values;
  values.Version = in.UnpackInt64();
  if (reconnect) values.Handle = in.UnpackUInt32();
  values.Encrypted = in.UnpackBool();
  values.Identity = in.UnpackString();
  values.Tag = in.UnpackInt32();
  if (reconnect) {
    values.Token = in.UnpackString();
    values.RequestNumber = in.UnpackUInt32();
  }
  return values;
}

// The user name and password of a login block: name length (1), name, password length (1),
// password; the rest zero fill.
void ReadLoginBlock(TFrameReader& in, std::string& userName, std::string& password) {
  const int32_t size = in.UnpackInt32();
  const std::span<const uint8_t> block = in.UnpackView();
  // A negative size turns into a huge size_t and so fails the comparison as well; the empty check
  // makes block[0] readable.
  if (block.size() != static_cast<size_t>(size) || block.empty()) RaiseError(NORVIK_UNCOMPRESS);
  const size_t nameLength = block[0];
  // The 2 stands for the two length bytes. This test must come before block[1 + nameLength] is
  // read.
  if (2 + nameLength > block.size()) RaiseError(NORVIK_UNCOMPRESS);
  const size_t passwordLength = block[1 + nameLength];
  // For a 3-character name and a 4-character password the block needs 2 + 3 + 4 = 9 bytes: the
  // name at 1 to 3, the password's length at 4, the password at 5 to 8. Longer blocks pass, and
  // the surplus is ignored.
  if (2 + nameLength + passwordLength > block.size()) RaiseError(NORVIK_UNCOMPRESS);
  userName.assign(reinterpret_cast<const char*>(block.data()) + 1, nameLength);
  password.assign(reinterpret_cast<const char*>(block.data()) + 2 + nameLength, passwordLength);
}

// Overwrites the characters before clear(), which by itself only sets the length to zero. The
// login methods call it on their exception path as well as on the normal one.
void Forget(std::string& secret) {
  std::fill(secret.begin(), secret.end(), '\0');
  secret.clear();
}

bool SameText(std::string_view a, std::string_view b) {
  return OSCompareStrings(0, a, b, 0, true) == 0;
}

// A refusal: its log entry (a warning) and a reply of the code alone.
struct TRefusal {
  // Zero means not refused; the connect and reconnect methods test this field after their chain of
  // checks.
  TErrorCode Code = 0;
  TLogEventType Type = leNone;
  const char* Text = "";
};

// Whether the user's password is right, with failed logins slowed down; logs a refusal.
bool PasswordAccepted(TServerConnection& connection, const std::string& userName,
                      const std::string& password, int32_t& failures, const char* refusal) {
  TDataServer& server = connection.Server();
  // While the wait after failures runs, the password is not even tried.
  const bool waiting = server.LoginThrottle().MustWait(connection.FClientAddress, userName);
  // LoginUser is reached only when no wait is running, so a right password given during the wait
  // is refused like a wrong one.
  if (!waiting && server.Configuration().LoginUser(userName, password)) {
    server.LoginThrottle().Succeeded(connection.FClientAddress, userName);
    return true;
  }
  // An attempt during the wait is not reported to the throttle as another failure, yet it is
  // logged and counts towards closing the connection.
  if (!waiting) server.LoginThrottle().Failed(connection.FClientAddress, userName);
  connection.LogEvent(lcWarning, leInvalidLogin, refusal, userName);
  if (++failures >= kLoginFailuresBeforeClose) connection.FCloseAfterSend = true;
  return false;
}

}  // namespace

// --- Main port ----------------------------------------------------------------------------------

void TMainConnection::HandleReceive(TRequestCode code, bool callback) {
  // These four codes are settled ahead of the session test and lock: connecting and reconnecting
  // have no session yet, and a ping or logout is accepted with or without one.
  switch (code) {
    case REQUEST_CONNECTPARAMS:
      if (!DoConnectionParams()) FCloseAfterSend = true;
      return;
    case REQUEST_PING:
      return;
    case REQUEST_RECONNECT:
      if (!DoReconnect()) FCloseAfterSend = true;
      return;
    case REQUEST_LOGOUT:
      DoLogout();
      return;
    default:
      break;
  }
  if (!FSession) {
    DoInvalidRequest();
    return;
  }
  TBaseSession& session = *FSession;
  // A callback code leaves the lock, the request number and the kept reply alone. Both ways out
  // below unlock by hand, so a return added in between would leave the session locked.
  if (!callback) session.Lock();
  try {
    if (code == REQUEST_LOGIN) {
      DoLogin();
    } else if (session.FUserName.empty()) {
      DoInvalidRequest();
    } else {
      // Counted before the handler runs, so a request that fails has a number too. Logins, and
      // requests turned away for want of a user name, are not counted.
      if (!callback) ++session.FLastRequestNumber;
      try {
        switch (code) {
          case REQUEST_SESSIONPARAMS:
            DoSessionParams();
            break;
          case REQUEST_DELALLMEMTABLES:
            DoRemoveAllMemoryTables();
            break;
          case REQUEST_MODIFYUSERPASSWORD:
            DoModifyUserPassword();
            break;
          default:
            if (!HandleDatabaseRequest(code) && !HandleCursorRequest(code) &&
                !HandleTableRequest(code) && !HandleStatementRequest(code)) {
              DoInvalidRequest();
            }
            break;
        }
      } catch (...) {
        // Handled here, with the lock still held, so that the step below can keep an error reply
        // like any other.
        ProcessException(std::current_exception());
      }
      // The reply is kept for a client that loses it with its connection.
      if (!callback) {
        const bool keep = ReplyReady() && SealedReply().size() <= KEPT_REPLY_LIMIT;
        // A reply that is missing or above KEPT_REPLY_LIMIT replaces the kept one with an empty
        // buffer, so an earlier request's reply is not paired with the new number.
        session.FKeptReply = keep ? SealedReply() : TFrameBuffer{};
      }
    }
  } catch (...) {
    if (!callback) session.Unlock();
    throw;
  }
  if (!callback) session.Unlock();
}

// Sends the client a callback without values and takes its answer as one bool. A Callback that
// returns false counts as a no.
bool TMainConnection::AskForPassword() {
  TFrameReader answer(nullptr, 0);
  if (!Callback(
          ckPassword, [](TFrameWriter&) {}, answer))
    return false;
  return answer.UnpackBool();
}

// Differs from DoLogout in calling DisconnectServerSession instead of RemoveServerSession.
// DisconnectUser is called only when a user name is set, since a connection that never logged in
// has no user to report.
void TMainConnection::Reset() {
  LogEvent(lcInformation, leDisconnect, "Connection closed");
  if (!FSession) return;
  const uint32_t handle = FSession->GetHandle();
  if (!FSession->FUserName.empty()) Server().Configuration().DisconnectUser(FSession->FUserName);
  Server().DisconnectServerSession(handle);
}

// Runs the checks in order and stops at the first that refuses. The session is asked for last, so
// a client refused for its version, encryption or address never takes one; a null session means
// the maximum is reached.
bool TMainConnection::DoConnectionParams() {
  try {
    if (FSession) {
      DoInvalidRequest();
      return false;
    }
    const TClientValues client = ReadClientValues(Reader(), false);
    FClientVersion = client.Version;
    FClientProcess = client.Identity;
    FClientThread = client.Tag;
    TRefusal refusal;
    TServerSession* session = nullptr;
    if (client.Version / 10000 != kClientMajorVersion) {
      refusal = {NORVIK_REMOTEVERSION, leVersionMismatch,
                 "Connection rejected, incorrect client version"};
    } else if (client.Encrypted && !FClientEncrypted) {
      refusal = {NORVIK_REMOTEENCRYPTREQ, leEncryptionMismatch,
                 "Connection rejected, frame encryption is not taken (connect with TLS)"};
    } else if (Server().Settings().EncryptedOnly && !FClientEncrypted) {
      refusal = {NORVIK_REMOTEENCRYPTREQ, leEncryptionMismatch,
                 "Connection rejected, encrypted connection required"};
    } else if (!Server().Configuration().CheckIPAddress(FClientAddress)) {
      refusal = {NORVIK_REMOTEADDRESSBLOCK, leAddressBlock,
                 "Connection rejected, address is blocked"};
    } else if (!(session = Server().ConnectServerSession(*this))) {
      refusal = {NORVIK_REMOTEMAXCONNECT, leMaxConnect,
                 "Connection rejected, max connections reached"};
    }
    if (refusal.Code != 0) {
      LogEvent(lcWarning, refusal.Type, refusal.Text);
      BeginReply(refusal.Code);
      EndReply();
      return false;
    }
    LogEvent(lcInformation, leConnect, "Connection accepted");
    TFrameWriter reply = BeginReply();
    reply.PackUInt32(session->GetHandle());
    reply.PackInt64(REMOTE_ENGINE_VERSION);
    if (FClientVersion >= kBuildNumberVersion) reply.PackInt32(kServerBuildNumber);
    EndReply();
    return true;
  } catch (...) {
    ProcessException(std::current_exception());
    return false;
  }
}

// Attaches this connection to an existing session, named by handle and token. Unlike a connect, it
// does not test the client's version. The checks come in two stages, before and after attaching,
// and refusals from either share the log entry and reply at the end.
bool TMainConnection::DoReconnect() {
  try {
    if (FSession) {
      DoInvalidRequest();
      return false;
    }
    const TClientValues client = ReadClientValues(Reader(), true);
    FClientVersion = client.Version;
    FClientProcess = client.Identity;
    FClientThread = client.Tag;
    TDataServer& server = Server();
    TRefusal refusal;
    TServerSession* session = nullptr;
    if (client.Encrypted && !FClientEncrypted) {
      refusal = {NORVIK_REMOTEENCRYPTREQ, leEncryptionMismatch,
                 "Re-connection rejected, frame encryption is not taken (connect with TLS)"};
    } else if (server.Settings().EncryptedOnly && !FClientEncrypted) {
      refusal = {NORVIK_REMOTEENCRYPTREQ, leEncryptionMismatch,
                 "Re-connection rejected, encrypted connection required"};
    } else if (!server.Configuration().CheckIPAddress(FClientAddress)) {
      refusal = {NORVIK_REMOTEADDRESSBLOCK, leAddressBlock,
                 "Re-connection rejected, address is blocked"};
    } else {
      switch (server.ReconnectServerSession(*this, client.Handle, client.Token, session)) {
        case TReconnectResult::Accepted:
          break;
        case TReconnectResult::Busy:
          refusal = {NORVIK_REMOTECONNECT, leNoSession, "Re-connection rejected, session busy"};
          break;
        default:
          refusal = {NORVIK_REMOTECONNECT, leNoSession,
                     "Re-connection rejected, session not found"};
          break;
      }
    }
    if (session) {
      // Attached, its lock held: what the login checked is checked again.
      const std::string user = session->FUserName;
      uint16_t connections = 0;
      bool administrator = false;
      std::string password, description;
      // The password is not asked for again, but things may have changed since the login: logins
      // denied, the user deleted or the connection limit reached.
      if (server.Configuration().GetDenyLogins()) {
        refusal = {NORVIK_REMOTENOLOGIN, leLoginDenied, "Re-connection rejected, logins denied"};
      } else if (!server.Configuration().GetUser(user, password, description, administrator,
                                                 connections)) {
        refusal = {NORVIK_REMOTECONNECT, leNoSession, "Re-connection rejected, user not found"};
      } else if (!server.Configuration().CheckUserMaxConnections(user)) {
        refusal = {NORVIK_REMOTEMAXCONNECT, leMaxConnect,
                   "Connection rejected, max user connections reached"};
      }
      if (refusal.Code == 0) {
        // A new token is issued for each accepted reconnect, and this must happen before the reply
        // packs it, as the client learns it from there.
        session->IssueReconnectToken();
        LogEvent(lcInformation, leReconnect, "Re-connection accepted");
        TFrameWriter reply = BeginReply();
        reply.PackString(session->GetReconnectToken());
        reply.PackUInt32(session->FLastRequestNumber);
        // With FLastRequestNumber at 7, a client that names 7 gets the kept reply of request 7
        // appended. One that names 8 gets just the token and the number 7, which shows that its
        // request was not counted here.
        if (session->FLastRequestNumber == client.RequestNumber && !session->FKeptReply.empty()) {
          reply.Pack(session->FKeptReply.data(), static_cast<int32_t>(session->FKeptReply.size()));
        }
        EndReply();
        session->Unlock();
        return true;
      }
      session->Unlock();
      server.DisconnectServerSession(client.Handle);
    }
    LogEvent(lcWarning, refusal.Type, refusal.Text, {}, client.Handle);
    BeginReply(refusal.Code);
    EndReply();
    return false;
  } catch (...) {
    ProcessException(std::current_exception());
    return false;
  }
}

// Needs a session, which HandleReceive has made sure of. After a refusal the user name stays
// empty, so the client may try again on the same connection until too many failures close it.
void TMainConnection::DoLogin() {
  if (!FSession->FUserName.empty()) {
    DoInvalidRequest();
    return;
  }
  std::string userName, password;
  try {
    ReadLoginBlock(Reader(), userName, password);
    TDataServer& server = Server();
    const TPlainLogins plain = server.Settings().PlainLogins;
    TErrorCode refusal = 0;
    // Unencrypted logins pass with Anywhere from all addresses and with Loopback only from a
    // loopback address. The test precedes PasswordAccepted, so a login refused here neither tries
    // the password nor counts as a failure.
    if (!FClientEncrypted && plain != TPlainLogins::Anywhere &&
        !(plain == TPlainLogins::Loopback && OSIsLoopbackAddress(FClientAddress))) {
      refusal = NORVIK_REMOTEENCRYPTREQ;
      LogEvent(lcWarning, leEncryptionMismatch,
               "Login rejected, logins from this address need an encrypted connection", userName);
    } else if (server.Configuration().GetDenyLogins()) {
      refusal = NORVIK_REMOTENOLOGIN;
      LogEvent(lcWarning, leLoginDenied, "Login denied", userName);
    } else if (!PasswordAccepted(*this, userName, password, FLoginFailures, "Invalid login")) {
      refusal = NORVIK_REMOTEINVLOGIN;
    } else if (!server.Configuration().CheckUserMaxConnections(userName)) {
      // Reached only after the password was accepted, so a wrong password does not reveal that the
      // user's connections are used up.
      refusal = NORVIK_REMOTEMAXCONNECT;
      LogEvent(lcWarning, leMaxConnect, "Connection rejected, max user connections reached",
               userName);
    }
    Forget(password);
    if (refusal != 0) {
      BeginReply(refusal);
      EndReply();
      return;
    }
    // This comes first because the callbacks are installed on, and the token read from, a session
    // that is already logged in.
    server.LoginServerSession(static_cast<TServerSession&>(*FSession), userName);
    InstallEngineCallbacks(server, static_cast<TServerSession&>(*FSession));
    LogEvent(lcInformation, leLogin, "Login");
    TFrameWriter reply = BeginReply();
    reply.PackString(FSession->GetReconnectToken());
    EndReply();
  } catch (...) {
    Forget(password);
    ProcessException(std::current_exception());
  }
}

// Builds no reply: with a session, it removes the session and closes the connection.
void TMainConnection::DoLogout() {
  LogEvent(lcInformation, leLogout, "Logout");
  if (!FSession) return;
  const uint32_t handle = FSession->GetHandle();
  if (!FSession->FUserName.empty()) Server().Configuration().DisconnectUser(FSession->FUserName);
  Server().RemoveServerSession(handle);
  CloseConnection();
}

void TMainConnection::DoSessionParams() {
  TFrameReader& in = Reader();
  const bool flush = in.UnpackBool();
  const bool strict = in.UnpackBool();
  const uint8_t retries = in.UnpackUInt8();
  const uint16_t wait = in.UnpackUInt16();
  const uint8_t protocol = in.UnpackUInt8();
  const uint16_t progress = in.UnpackUInt16();
  // Tested after all values are read and before a setter runs, so a refused request leaves the
  // settings as they were.
  if (protocol > LOCK_OPTIMISTIC) RaiseError(NORVIK_UNCOMPRESS);
  const TServerSettings& settings = Server().Settings();
  TDataSession& data = static_cast<TServerSession&>(*FSession).DataSession();
  data.SetForceBufferFlush(flush);
  data.SetStrictChangeDetection(strict);
  // The server's limits cap what the client asks for: with MaxLockRetries at 20, a request for 50
  // gives 20 and one for 5 gives 5. The lock wait is capped likewise.
  data.SetLockRetries(std::min(retries, settings.MaxLockRetries));
  data.SetLockWait(std::min(wait, settings.MaxLockWait));
  data.SetLockProtocol(protocol);
  data.SetProgress(progress);
  BeginReply();
  EndReply();
}

void TMainConnection::DoRemoveAllMemoryTables() {
  Reader().UnpackString();  // the client's computer name: only the session's own tables go
  DeleteMemoryTables(ServerMemoryPath(FSession->GetHandle()));
  BeginReply();
  EndReply();
}

// Lets users change just their own password, proved by the old one, which follows the new one on
// the wire. The failure is held in a variable and raised at the end, because raising it at once
// would skip the two Forget calls.
void TMainConnection::DoModifyUserPassword() {
  TFrameReader& in = Reader();
  const std::string userName = in.UnpackString();
  std::string newPassword = in.UnpackString();
  std::string oldPassword = in.UnpackString();
  const std::string& own = FSession->FUserName;
  TErrorCode failure = 0;
  if (!SameText(userName, own)) {
    failure = NORVIK_REMOTENOUSER;
  } else if (!Server().Configuration().ChangeUserPassword(own, oldPassword, newPassword)) {
    // The present password was not given (or the user went meanwhile).
    const std::vector<std::string> users = Server().Configuration().GetUserList();
    // Tells the two failures apart: a user still in the list gets the invalid-login code, one
    // missing from it the no-user code.
    const bool exists = std::any_of(users.begin(), users.end(),
                                    [&](const std::string& user) { return SameText(user, own); });
    failure = exists ? NORVIK_REMOTEINVLOGIN : NORVIK_REMOTENOUSER;
  }
  Forget(newPassword);
  Forget(oldPassword);
  if (failure != 0) RaiseError(failure, {.UserName = userName});
  BeginReply();
  EndReply();
}

// --- Administration port ------------------------------------------------------------------------

void TAdminConnection::HandleReceive(TRequestCode code, bool) {
  // Unlike the main port's version, this takes no lock, counts no requests and keeps no reply, and
  // it lets an exception from HandleAdminRequest pass to its caller.
  switch (code) {
    case REQUEST_CONNECTPARAMS:
      if (!DoConnectionParams()) FCloseAfterSend = true;
      return;
    case REQUEST_PING:
      return;
    case REQUEST_RECONNECT:
      if (!DoReconnect()) FCloseAfterSend = true;
      return;
    case REQUEST_LOGOUT:
      DoLogout();
      return;
    default:
      break;
  }
  if (!FSession) {
    DoInvalidRequest();
  } else if (code == REQUEST_LOGIN) {
    DoLogin();
  } else if (FSession->FUserName.empty()) {
    DoInvalidRequest();
  } else if (!Server().Configuration().CheckForAdministrator(FSession->FUserName)) {
    // Another administrator took the right away (or the user) since the login: it ends now.
    LogEvent(lcWarning, leInvalidLogin, "Admin request rejected, not an administrator",
             FSession->FUserName);
    TFrameWriter writer = BeginReply(NORVIK_REMOTENOTADMIN);
    PackErrorReply(writer, {.UserName = FSession->FUserName}, FClientVersion);
    EndReply();
  } else if (!HandleAdminRequest(code)) {
    DoInvalidRequest();
  }
}

void TAdminConnection::Reset() {
  LogEvent(lcInformation, leDisconnect, "Admin connection closed");
  if (!FSession) return;
  const uint32_t handle = FSession->GetHandle();
  if (!FSession->FUserName.empty()) Server().Configuration().DisconnectUser(FSession->FUserName);
  Server().DisconnectAdminSession(handle);
}

// Like the main port's connect, but encryption is demanded whatever the settings say, and the
// session is made after the checks instead of being the last of them.
bool TAdminConnection::DoConnectionParams() {
  try {
    if (FSession) {
      DoInvalidRequest();
      return false;
    }
    const TClientValues client = ReadClientValues(Reader(), false);
    FClientVersion = client.Version;
    FClientProcess = client.Identity;
    FClientThread = client.Tag;
    TRefusal refusal;
    if (client.Version / 10000 != kClientMajorVersion) {
      refusal = {NORVIK_REMOTEVERSION, leVersionMismatch,
                 "Connection rejected, incorrect client version"};
    } else if (!FClientEncrypted) {
      refusal = {NORVIK_REMOTEENCRYPTREQ, leEncryptionMismatch,
                 "Admin connection rejected, encrypted connection required"};
    } else if (!Server().Configuration().CheckIPAddress(FClientAddress)) {
      refusal = {NORVIK_REMOTEADDRESSBLOCK, leAddressBlock,
                 "Admin connection rejected, address is blocked"};
    }
    if (refusal.Code != 0) {
      LogEvent(lcWarning, refusal.Type, refusal.Text);
      BeginReply(refusal.Code);
      EndReply();
      return false;
    }
    TAdminSession* session = Server().ConnectAdminSession(*this);
    LogEvent(lcInformation, leConnect, "Admin connection accepted");
    TFrameWriter reply = BeginReply();
    reply.PackUInt32(session->GetHandle());
    reply.PackInt64(REMOTE_ENGINE_VERSION);
    if (FClientVersion >= kBuildNumberVersion) reply.PackInt32(kServerBuildNumber);
    EndReply();
    return true;
  } catch (...) {
    ProcessException(std::current_exception());
    return false;
  }
}

// In contrast to the main port's reconnect, this does not test whether logins are denied, and a
// result other than Accepted, a busy session included, is logged as session not found.
bool TAdminConnection::DoReconnect() {
  try {
    if (FSession) {
      DoInvalidRequest();
      return false;
    }
    const TClientValues client = ReadClientValues(Reader(), true);
    FClientVersion = client.Version;
    FClientProcess = client.Identity;
    FClientThread = client.Tag;
    TDataServer& server = Server();
    TRefusal refusal;
    TAdminSession* session = nullptr;
    if (!FClientEncrypted) {
      refusal = {NORVIK_REMOTEENCRYPTREQ, leEncryptionMismatch,
                 "Admin re-connection rejected, encrypted connection required"};
    } else if (!server.Configuration().CheckIPAddress(FClientAddress)) {
      refusal = {NORVIK_REMOTEADDRESSBLOCK, leAddressBlock,
                 "Admin re-connection rejected, address is blocked"};
    } else if (server.ReconnectAdminSession(*this, client.Handle, client.Token, session) !=
               TReconnectResult::Accepted) {
      refusal = {NORVIK_REMOTECONNECT, leNoSession,
                 "Admin re-connection rejected, session not found"};
    }
    // The session is attached and locked here, so both ways out unlock it. The administrator right
    // may have been taken away since the login and is looked up again.
    if (session) {
      const std::string user = session->FUserName;
      if (!server.Configuration().CheckForAdministrator(user)) {
        refusal = {NORVIK_REMOTENOTADMIN, leInvalidLogin,
                   "Admin re-connection rejected, not an administrator"};
      } else if (!server.Configuration().CheckUserMaxConnections(user)) {
        refusal = {NORVIK_REMOTEMAXCONNECT, leMaxConnect,
                   "Connection rejected, max user connections reached"};
      }
      if (refusal.Code == 0) {
        session->IssueReconnectToken();
        LogEvent(lcInformation, leReconnect, "Admin re-connection accepted");
        TFrameWriter reply = BeginReply();
        reply.PackString(session->GetReconnectToken());
        // Stands where the main port sends its request number; no kept reply follows on this port.
        reply.PackUInt32(0);
        EndReply();
        session->Unlock();
        return true;
      }
      session->Unlock();
      server.DisconnectAdminSession(client.Handle);
    }
    LogEvent(lcWarning, refusal.Type, refusal.Text, {}, client.Handle);
    BeginReply(refusal.Code);
    EndReply();
    return false;
  } catch (...) {
    ProcessException(std::current_exception());
    return false;
  }
}

// Checks the password before the administrator right, so only someone who knows the password
// learns that the user is no administrator. Such a login does not raise FLoginFailures, since
// PasswordAccepted has returned true. GetDenyLogins is not asked here, unlike in the main port's
// login.
void TAdminConnection::DoLogin() {
  if (!FSession->FUserName.empty()) {
    DoInvalidRequest();
    return;
  }
  std::string userName, password;
  try {
    ReadLoginBlock(Reader(), userName, password);
    TDataServer& server = Server();
    TErrorCode refusal = 0;
    // No encryption test is needed: without encryption, DoConnectionParams and DoReconnect give no
    // session, and HandleReceive requires one for a login.
    if (!PasswordAccepted(*this, userName, password, FLoginFailures, "Invalid admin login")) {
      refusal = NORVIK_REMOTEINVLOGIN;
    } else if (!server.Configuration().CheckForAdministrator(userName)) {
      refusal = NORVIK_REMOTENOTADMIN;
      LogEvent(lcWarning, leInvalidLogin, "Invalid admin login", userName);
    } else if (!server.Configuration().CheckUserMaxConnections(userName)) {
      refusal = NORVIK_REMOTEMAXCONNECT;
      LogEvent(lcWarning, leMaxConnect, "Connection rejected, max user connections reached",
               userName);
    }
    Forget(password);
    if (refusal != 0) {
      BeginReply(refusal);
      EndReply();
      return;
    }
    server.LoginAdminSession(static_cast<TAdminSession&>(*FSession), userName);
    LogEvent(lcInformation, leLogin, "Admin login");
    TFrameWriter reply = BeginReply();
    reply.PackString(FSession->GetReconnectToken());
    EndReply();
  } catch (...) {
    Forget(password);
    ProcessException(std::current_exception());
  }
}

// The handle is read before the session is removed, and DisconnectUser is called only if the
// session has a user name.
void TAdminConnection::DoLogout() {
  LogEvent(lcInformation, leLogout, "Logout");
  if (!FSession) return;
  const uint32_t handle = FSession->GetHandle();
  if (!FSession->FUserName.empty()) Server().Configuration().DisconnectUser(FSession->FUserName);
  Server().RemoveAdminSession(handle);
  CloseConnection();
}

}  // namespace norvik

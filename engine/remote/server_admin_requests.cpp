// The administration requests, served on the administration port to a logged-in administrator.
// Every change goes to the configuration, which saves it before the reply goes. Values in the
// order they travel, each one value of the body; "names" is a count (4) and that many strings,
// "rights" a rights word (4), "user" a user-name pattern:
//
//   | Code | Request              | Values                           | Reply (success)         |
//   |------|----------------------|----------------------------------|-------------------------|
//   | 40   | session parameters   | as on the main port (checked,    | nothing                 |
//   |      |                      | not used)                        |                         |
//   | 850  | user names           | none                             | names                   |
//   | 860  | add user             | name, password, description,     | nothing                 |
//   |      |                      | administrator (1), most          |                         |
//   |      |                      | connections (2, clients from     |                         |
//   |      |                      | 4.09 on; older: 100)             |                         |
//   | 870  | modify user          | as 860 (empty password: kept)    | nothing                 |
//   | 880  | delete user          | name                             | nothing                 |
//   | 890  | user                 | name                             | password (always empty),|
//   |      |                      |                                  | description, admin (1), |
//   |      |                      |                                  | most connections (2,    |
//   |      |                      |                                  | clients from 4.09 on)   |
//   | 900  | database names       | none                             | names (every one)       |
//   | 910  | add database         | name, description, path          | nothing                 |
//   | 920  | modify database      | name, description, path          | nothing                 |
//   | 930  | delete database      | name                             | nothing                 |
//   | 940  | database             | name                             | description, path       |
//   | 950  | database user names  | database                         | names                   |
//   | 960  | add database user    | database, user, rights           | nothing                 |
//   | 970  | modify database user | database, user, rights           | nothing                 |
//   | 980  | delete database user | database, user                   | nothing                 |
//   | 990  | database user        | database, user                   | rights                  |
//   | 901  | procedure names      | none                             | names (every one)       |
//   | 911  | add procedure        | name, description                | nothing                 |
//   | 921  | modify procedure     | name, description                | nothing                 |
//   | 931  | delete procedure     | name                             | nothing                 |
//   | 941  | procedure            | name                             | description             |
//   | 951-991 | procedure users   | as 950-990 with a procedure      | as 950-990              |
//   | 1000 | event names          | none                             | names                   |
//   | 1010 | add event            | name, description, event values  | nothing                 |
//   | 1020 | modify event         | name, description, event values  | nothing                 |
//   | 1030 | delete event         | name                             | nothing                 |
//   | 1040 | event                | name                             | description, event      |
//   |      |                      |                                  | values, last run (8)    |
//   | 1050 | modify settings      | settings                         | nothing                 |
//   | 1060 | settings             | none                             | settings                |
//   | 1070 | log count            | none                             | count (4)               |
//   | 1080 | log record           | number (4, 1 = oldest kept)      | the 416-byte record     |
//   |      |                      |                                  | (zeros outside them)    |
//   | 1090 | server name          | none                             | the description         |
//   | 1100 | server description   | none                             | the description         |
//   | 1110 | start main server    | none                             | nothing                 |
//   | 1120 | stop main server     | none                             | nothing                 |
//   | 1130 | up-time              | none                             | seconds (8), -1 stopped |
//   | 1140 | memory usage         | none                             | 0 (8-byte double)       |
//   | 1150 | main port            | none                             | port (4)                |
//   | 1160 | admin port           | none                             | port (4)                |
//   | 1170 | main address         | none                             | address (empty: all)    |
//   | 1180 | admin address        | none                             | address                 |
//   | 1190 | session count        | none                             | count (4)               |
//   | 1200 | connected sessions   | none                             | count (4)               |
//   | 1210 | session facts        | number (4, 1 = oldest)           | found (1); when found:  |
//   |      |                      |                                  | handle (4), created (8),|
//   |      |                      |                                  | last connected (8),     |
//   |      |                      |                                  | user, address, encrypted|
//   |      |                      |                                  | (1), last address       |
//   | 1220 | disconnect session   | handle (4)                       | found (1)               |
//   | 1230 | remove session       | handle (4)                       | found (1)               |
//   | 1240 | local date-time      | none                             | date-time (8)           |
//   | 1250 | UTC date-time        | none                             | date-time (8)           |
//
// Event values: run type (1, 0 once .. 5 every so many minutes), start date, end date, start
// time, end time (8 each), interval (2), 7 day flags (Sunday first), day of month (1, 1 to 31,
// or 32 to 36 for the first to fourth and the last of the day of week), day of week (1, 1 =
// Sunday .. 7), 12 month flags. Settings: deny logins (1), most connections (2), connect
// time-out (2, seconds, at least 60), dead-session interval (2, seconds, at least 1),
// dead-session expiry (2), most dead sessions (2), temporary directory (empty: the present one
// stays), allowed and blocked address patterns (names, at most 1,024 non-empty ones each).
//
// Sessions here are the main port's; the administration sessions are never listed or acted on.
// A disconnect shuts the session's connection down (its own thread closes it) and rolls back
// what it left open, keeping a logged-in session for a reconnect; a removal ends the session.
//
// An empty name is refused as soon as it is read. Failures are error replies with the names of
// the user, database, procedure or event; a value that runs past the request, a count out of
// range or a value out of its range is refused before anything changes.
#include <algorithm>
#include <cmath>

#include "engine/library/engine_errors.h"
#include "engine/library/locale_collation.h"
#include "engine/library/os_info.h"
#include "engine/library/os_local_time.h"
#include "engine/remote/data_server.h"
#include "engine/remote/server_item_errors.h"
#include "engine/remote/server_requests.h"
#include "engine/remote/server_session.h"
#include "engine/storage/data_session.h"

namespace norvik {
namespace {

// Clients from this version on send and receive a user's most connections.
constexpr int64_t kUserConnectionsVersion = 40900;
constexpr uint16_t kLowestTimeout = 60;
constexpr uint16_t kLowestDeadSessionInterval = 1;
constexpr int32_t kMostAddressPatterns = 1024;

constexpr uint8_t kLastRunType = 5;
constexpr uint8_t kLastDayOfMonth = 36;
constexpr uint8_t kLastDayOfWeek = 7;

bool SameText(std::string_view a, std::string_view b) {
  return OSCompareStrings(0, a, b, 0, true) == 0;
}

void PackNames(TFrameWriter& out, const std::vector<std::string>& names) {
  out.PackInt32(static_cast<int32_t>(names.size()));
  for (const std::string& name : names) out.PackString(name);
}

std::vector<std::string> ReadPatterns(TFrameReader& in) {
  const int32_t count = in.UnpackInt32();
  if (count < 0 || count > kMostAddressPatterns) RaiseError(NORVIK_UNCOMPRESS);
  std::vector<std::string> patterns;
  for (int32_t i = 0; i < count; ++i) {
    patterns.push_back(in.UnpackString());
    if (patterns.back().empty()) RaiseError(NORVIK_UNCOMPRESS);
  }
  return patterns;
}

// The event values after the name and description; a value out of its range is 11305.
void ReadEventValues(TFrameReader& in, TConfigEvent& event) {
  event.RunType = in.UnpackUInt8();
  event.StartDate = in.UnpackDouble();
  event.EndDate = in.UnpackDouble();
  event.StartTime = in.UnpackDouble();
  event.EndTime = in.UnpackDouble();
  event.Interval = in.UnpackUInt16();
  for (bool& day : event.Days) day = in.UnpackBool();
  event.DayOfMonth = in.UnpackUInt8();
  event.DayOfWeek = in.UnpackUInt8();
  for (bool& month : event.Months) month = in.UnpackBool();
  const bool finite = std::isfinite(event.StartDate) && std::isfinite(event.EndDate) &&
                      std::isfinite(event.StartTime) && std::isfinite(event.EndTime);
  if (!finite || event.RunType > kLastRunType || event.DayOfMonth < 1 ||
      event.DayOfMonth > kLastDayOfMonth || event.DayOfWeek < 1 ||
      event.DayOfWeek > kLastDayOfWeek) {
    RaiseError(REMOTE_INVALID_EVENT, {.EventName = event.Name});
  }
}

void PackEventValues(TFrameWriter& out, const TConfigEvent& event) {
  out.PackUInt8(event.RunType);
  out.PackDouble(event.StartDate);
  out.PackDouble(event.EndDate);
  out.PackDouble(event.StartTime);
  out.PackDouble(event.EndTime);
  out.PackUInt16(event.Interval);
  for (bool day : event.Days) out.PackBool(day);
  out.PackUInt8(event.DayOfMonth);
  out.PackUInt8(event.DayOfWeek);
  for (bool month : event.Months) out.PackBool(month);
}

}  // namespace

// What a handler works with: the request's values, the server and the reply.
class TAdminRequest {
 public:
  explicit TAdminRequest(TAdminConnection& connection) : FConnection(connection) {}

  TFrameReader& In() { return FConnection.Reader(); }
  TDataServer& Server() { return FConnection.Server(); }
  TConfiguration& Config() { return FConnection.Server().Configuration(); }
  const std::string& User() const { return FConnection.FSession->FUserName; }
  bool SendsUserConnections() const {
    return FConnection.FClientVersion >= kUserConnectionsVersion;
  }
  TFrameWriter Reply() { return FConnection.BeginReply(); }
  void Done() { FConnection.EndReply(); }
  void NoValues() {
    Reply();
    Done();
  }
  // A name read next; Empty is raised for an empty one (with the names of Context).
  std::string Name(TErrorCode empty = 0, const TErrorArgs& context = {}) {
    std::string name = In().UnpackString();
    if (empty != 0 && name.empty()) RaiseError(empty, context);
    return name;
  }
  void ReplyNames(const std::vector<std::string>& names) {
    TFrameWriter out = Reply();
    PackNames(out, names);
    Done();
  }
  void ReplyFlag(bool value) {
    TFrameWriter out = Reply();
    out.PackBool(value);
    Done();
  }
  void ReplyInt32(int32_t value) {
    TFrameWriter out = Reply();
    out.PackInt32(value);
    Done();
  }
  void ReplyString(const std::string& value) {
    TFrameWriter out = Reply();
    out.PackString(value);
    Done();
  }
  void ReplyDouble(double value) {
    TFrameWriter out = Reply();
    out.PackDouble(value);
    Done();
  }

 private:
  TAdminConnection& FConnection;
};

namespace {

// --- Users --------------------------------------------------------------------------------------

void DoGetUserNames(TAdminRequest& r) {
  r.ReplyNames(r.Config().GetUserList());
}

void DoAddOrModifyUser(TAdminRequest& r, bool add) {
  const std::string user = r.Name(add ? NORVIK_REMOTEINVUSER : 0);
  std::string password = r.In().UnpackString();
  const std::string description = r.In().UnpackString();
  const bool administrator = r.In().UnpackBool();
  const uint16_t connections =
      r.SendsUserConnections() ? r.In().UnpackUInt16() : DEFAULT_USER_MAX_CONNECTIONS;
  const bool done =
      add ? r.Config().AddUser(user, password, description, administrator, connections)
          : r.Config().ModifyUser(user, password, description, administrator, connections);
  std::fill(password.begin(), password.end(), '\0');
  if (!done) RaiseError(add ? NORVIK_REMOTEDUPUSER : NORVIK_REMOTENOUSER, {.UserName = user});
  r.NoValues();
}

void DoAddUser(TAdminRequest& r) {
  DoAddOrModifyUser(r, true);
}
void DoModifyUser(TAdminRequest& r) {
  DoAddOrModifyUser(r, false);
}

void DoDeleteUser(TAdminRequest& r) {
  const std::string user = r.Name();
  if (!r.Config().DeleteUser(user)) RaiseError(NORVIK_REMOTENOUSER, {.UserName = user});
  r.NoValues();
}

void DoGetUser(TAdminRequest& r) {
  const std::string user = r.Name();
  std::string password, description;
  bool administrator = false;
  uint16_t connections = 0;
  if (!r.Config().GetUser(user, password, description, administrator, connections)) {
    RaiseError(NORVIK_REMOTENOUSER, {.UserName = user});
  }
  TFrameWriter out = r.Reply();
  out.PackString({});  // a password never leaves the server
  out.PackString(description);
  out.PackBool(administrator);
  if (r.SendsUserConnections()) out.PackUInt16(connections);
  r.Done();
}

// --- Databases and their users ------------------------------------------------------------------

void DoGetDatabaseNames(TAdminRequest& r) {
  r.ReplyNames(r.Config().GetDatabaseList(r.User(), false));
}

void DoAddOrModifyDatabase(TAdminRequest& r, bool add) {
  const std::string database = r.Name();
  if (add &&
      (database.empty() || SameText(database, "Memory") || SameText(database, "Remote_Query"))) {
    RaiseError(NORVIK_REMOTEINVDB, {.DatabaseName = database});
  }
  const std::string description = r.In().UnpackString();
  const std::string path = r.In().UnpackString();
  bool directoryError = false;
  const bool done = add ? r.Config().AddDatabase(database, description, path, directoryError)
                        : r.Config().ModifyDatabase(database, description, path, directoryError);
  if (!done) {
    RaiseError(directoryError ? NORVIK_REMOTEINVDB : (add ? NORVIK_REMOTEDUPDB : NORVIK_REMOTENODB),
               {.DatabaseName = database});
  }
  r.NoValues();
}

void DoAddDatabase(TAdminRequest& r) {
  DoAddOrModifyDatabase(r, true);
}
void DoModifyDatabase(TAdminRequest& r) {
  DoAddOrModifyDatabase(r, false);
}

void DoDeleteDatabase(TAdminRequest& r) {
  const std::string database = r.Name();
  if (!r.Config().DeleteDatabase(database)) {
    RaiseError(NORVIK_REMOTENODB, {.DatabaseName = database});
  }
  r.NoValues();
}

void DoGetDatabase(TAdminRequest& r) {
  const std::string database = r.Name();
  std::string description, path;
  if (!r.Config().GetDatabase(database, description, path)) {
    RaiseError(NORVIK_REMOTENODB, {.DatabaseName = database});
  }
  TFrameWriter out = r.Reply();
  out.PackString(description);
  out.PackString(path);
  r.Done();
}

void DoGetDatabaseUserNames(TAdminRequest& r) {
  const std::string database = r.Name();
  std::vector<std::string> names;
  if (!r.Config().GetDatabaseUserList(database, names)) {
    RaiseError(NORVIK_REMOTENODB, {.DatabaseName = database});
  }
  r.ReplyNames(names);
}

// The database users' requests 960 to 990: the database, the pattern (refused when empty for
// an Add), for an Add or Modify the rights; the database must exist.
void DoDatabaseUser(TAdminRequest& r, TRequestCode code) {
  const std::string database = r.Name();
  const std::string pattern =
      r.Name(code == REQUEST_ADDDBUSER ? NORVIK_REMOTEINVDBUSER : 0, {.DatabaseName = database});
  const bool withRights = code == REQUEST_ADDDBUSER || code == REQUEST_MODIFYDBUSER;
  const int32_t rights = withRights ? (r.In().UnpackInt32() & ADMINISTRATOR_RIGHTS) : 0;
  std::string description, path;
  if (!r.Config().GetDatabase(database, description, path)) {
    RaiseError(NORVIK_REMOTENODB, {.DatabaseName = database});
  }
  const TErrorArgs names{.UserName = pattern, .DatabaseName = database};
  int32_t found = 0;
  switch (code) {
    case REQUEST_ADDDBUSER:
      if (!r.Config().AddDatabaseUser(database, pattern, rights)) {
        RaiseError(NORVIK_REMOTEDUPDBUSER, names);
      }
      break;
    case REQUEST_MODIFYDBUSER:
      if (!r.Config().ModifyDatabaseUser(database, pattern, rights)) {
        RaiseError(NORVIK_REMOTENODBUSER, names);
      }
      break;
    case REQUEST_DELETEDBUSER:
      if (!r.Config().DeleteDatabaseUser(database, pattern)) {
        RaiseError(NORVIK_REMOTENODBUSER, names);
      }
      break;
    default:
      if (!r.Config().GetDatabaseUser(database, pattern, found)) {
        RaiseError(NORVIK_REMOTENODBUSER, names);
      }
      r.ReplyInt32(found);
      return;
  }
  r.NoValues();
}

// --- Procedures and their users -----------------------------------------------------------------

void DoGetProcedureNames(TAdminRequest& r) {
  r.ReplyNames(r.Config().GetProcedureList(r.User(), true));
}

void DoAddOrModifyProcedure(TAdminRequest& r, bool add) {
  const std::string procedure = r.Name(add ? REMOTE_INVALID_PROCEDURE : 0);
  const std::string description = r.In().UnpackString();
  const bool done = add ? r.Config().AddProcedure(procedure, description)
                        : r.Config().ModifyProcedure(procedure, description);
  if (!done) {
    RaiseError(add ? REMOTE_DUPLICATE_PROCEDURE : REMOTE_NO_PROCEDURE,
               {.ProcedureName = procedure});
  }
  r.NoValues();
}

void DoAddProcedure(TAdminRequest& r) {
  DoAddOrModifyProcedure(r, true);
}
void DoModifyProcedure(TAdminRequest& r) {
  DoAddOrModifyProcedure(r, false);
}

void DoDeleteProcedure(TAdminRequest& r) {
  const std::string procedure = r.Name();
  if (!r.Config().DeleteProcedure(procedure)) {
    RaiseError(REMOTE_NO_PROCEDURE, {.ProcedureName = procedure});
  }
  r.NoValues();
}

void DoGetProcedure(TAdminRequest& r) {
  const std::string procedure = r.Name();
  std::string description;
  if (!r.Config().GetProcedure(procedure, description)) {
    RaiseError(REMOTE_NO_PROCEDURE, {.ProcedureName = procedure});
  }
  r.ReplyString(description);
}

void DoGetProcedureUserNames(TAdminRequest& r) {
  const std::string procedure = r.Name();
  std::vector<std::string> names;
  if (!r.Config().GetProcedureUserList(procedure, names)) {
    RaiseError(REMOTE_NO_PROCEDURE, {.ProcedureName = procedure});
  }
  r.ReplyNames(names);
}

// The procedure users' requests 961 to 991, as DoDatabaseUser.
void DoProcedureUser(TAdminRequest& r, TRequestCode code) {
  const std::string procedure = r.Name();
  const std::string pattern =
      r.Name(code == REQUEST_ADDPROCUSER ? REMOTE_INVALID_PROCEDURE_USER : 0,
             {.ProcedureName = procedure});
  const bool withRights = code == REQUEST_ADDPROCUSER || code == REQUEST_MODIFYPROCUSER;
  const int32_t rights = withRights ? (r.In().UnpackInt32() & PROCEDURE_EXECUTE_RIGHT) : 0;
  std::string description;
  if (!r.Config().GetProcedure(procedure, description)) {
    RaiseError(REMOTE_NO_PROCEDURE, {.ProcedureName = procedure});
  }
  const TErrorArgs names{.UserName = pattern, .ProcedureName = procedure};
  int32_t found = 0;
  switch (code) {
    case REQUEST_ADDPROCUSER:
      if (!r.Config().AddProcedureUser(procedure, pattern, rights)) {
        RaiseError(REMOTE_DUPLICATE_PROCEDURE_USER, names);
      }
      break;
    case REQUEST_MODIFYPROCUSER:
      if (!r.Config().ModifyProcedureUser(procedure, pattern, rights)) {
        RaiseError(REMOTE_NO_PROCEDURE_USER, names);
      }
      break;
    case REQUEST_DELETEPROCUSER:
      if (!r.Config().DeleteProcedureUser(procedure, pattern)) {
        RaiseError(REMOTE_NO_PROCEDURE_USER, names);
      }
      break;
    default:
      if (!r.Config().GetProcedureUser(procedure, pattern, found)) {
        RaiseError(REMOTE_NO_PROCEDURE_USER, names);
      }
      r.ReplyInt32(found);
      return;
  }
  r.NoValues();
}

// --- Scheduled events ---------------------------------------------------------------------------

void DoGetEventNames(TAdminRequest& r) {
  r.ReplyNames(r.Config().GetEventList());
}

void DoAddOrModifyEvent(TAdminRequest& r, bool add) {
  TConfigEvent event;
  event.Name = r.Name(add ? REMOTE_INVALID_EVENT : 0);
  event.Description = r.In().UnpackString();
  ReadEventValues(r.In(), event);
  const bool done = add ? r.Config().AddEvent(event) : r.Config().ModifyEvent(event);
  if (!done) RaiseError(add ? REMOTE_DUPLICATE_EVENT : REMOTE_NO_EVENT, {.EventName = event.Name});
  r.NoValues();
}

void DoAddEvent(TAdminRequest& r) {
  DoAddOrModifyEvent(r, true);
}
void DoModifyEvent(TAdminRequest& r) {
  DoAddOrModifyEvent(r, false);
}

void DoDeleteEvent(TAdminRequest& r) {
  const std::string name = r.Name();
  if (!r.Config().DeleteEvent(name)) RaiseError(REMOTE_NO_EVENT, {.EventName = name});
  r.NoValues();
}

void DoGetEvent(TAdminRequest& r) {
  const std::string name = r.Name();
  TConfigEvent event;
  bool inProgress = false;
  if (!r.Config().GetEvent(name, event, inProgress))
    RaiseError(REMOTE_NO_EVENT, {.EventName = name});
  TFrameWriter out = r.Reply();
  out.PackString(event.Description);
  PackEventValues(out, event);
  out.PackDouble(event.LastRun);
  r.Done();
}

// --- Settings and log ---------------------------------------------------------------------------

void DoModifyServer(TAdminRequest& r) {
  TFrameReader& in = r.In();
  TConfigurationData settings;
  settings.DenyLogins = in.UnpackBool();
  settings.MaxConnections = in.UnpackUInt16();
  settings.Timeout = std::max(in.UnpackUInt16(), kLowestTimeout);
  settings.DeadSessionInterval = std::max(in.UnpackUInt16(), kLowestDeadSessionInterval);
  settings.DeadSessionExpires = in.UnpackUInt16();
  settings.MaxDeadSessions = in.UnpackUInt16();
  settings.TemporaryDirectory = in.UnpackString();
  settings.AuthorizedAddresses = ReadPatterns(in);
  settings.BlockedAddresses = ReadPatterns(in);
  if (settings.TemporaryDirectory.empty()) {
    settings.TemporaryDirectory = r.Config().GetTemporaryDirectory();
  }
  r.Config().ModifyServer(settings);
  r.Config().CheckTemporaryDirectory();
  r.Server().RestartDeadSessionTimer();
  r.NoValues();
}

void DoGetServer(TAdminRequest& r) {
  const TConfigurationData settings = r.Config().GetServer();
  TFrameWriter out = r.Reply();
  out.PackBool(settings.DenyLogins);
  out.PackUInt16(settings.MaxConnections);
  out.PackUInt16(settings.Timeout);
  out.PackUInt16(settings.DeadSessionInterval);
  out.PackUInt16(settings.DeadSessionExpires);
  out.PackUInt16(settings.MaxDeadSessions);
  out.PackString(settings.TemporaryDirectory);
  PackNames(out, settings.AuthorizedAddresses);
  PackNames(out, settings.BlockedAddresses);
  r.Done();
}

void DoGetLogCount(TAdminRequest& r) {
  r.ReplyInt32(r.Server().GetLogCount());
}

void DoGetLogRecord(TAdminRequest& r) {
  const int32_t number = r.In().UnpackInt32();
  TLogRecordBytes bytes{};
  TDataLogRecord record;
  if (r.Server().GetLogRecord(number, record)) bytes = EncodeLogRecord(record);
  TFrameWriter out = r.Reply();
  out.Pack(bytes.data(), static_cast<int32_t>(bytes.size()));
  r.Done();
}

// --- The server ---------------------------------------------------------------------------------

void DoStartServer(TAdminRequest& r) {
  r.Server().StartMainServer();
  r.NoValues();
}

void DoStopServer(TAdminRequest& r) {
  r.Server().StopMainServer();
  r.NoValues();
}

void DoGetServerDescription(TAdminRequest& r) {
  r.ReplyString(r.Server().Settings().Description);
}

void DoGetUpTime(TAdminRequest& r) {
  TFrameWriter out = r.Reply();
  out.PackInt64(r.Server().GetUpTime());
  r.Done();
}

void DoGetMemoryUsage(TAdminRequest& r) {
  r.ReplyDouble(0);
}

void DoGetMainPort(TAdminRequest& r) {
  const int32_t port = r.Server().GetMainPort();
  r.ReplyInt32(port != 0 ? port : r.Server().Settings().MainPort);
}

void DoGetAdminPort(TAdminRequest& r) {
  const int32_t port = r.Server().GetAdminPort();
  r.ReplyInt32(port != 0 ? port : r.Server().Settings().AdminPort);
}

void DoGetMainAddress(TAdminRequest& r) {
  r.ReplyString(r.Server().Settings().MainAddress);
}

void DoGetAdminAddress(TAdminRequest& r) {
  r.ReplyString(r.Server().Settings().AdminAddress);
}

void DoGetDateTime(TAdminRequest& r) {
  r.ReplyDouble(OSLocalDateTime());
}

void DoGetUTCDateTime(TAdminRequest& r) {
  r.ReplyDouble(OSUTCDateTime());
}

// --- Main-server sessions -----------------------------------------------------------------------

void DoGetSessionCount(TAdminRequest& r) {
  r.ReplyInt32(r.Server().GetServerSessionCount());
}

void DoGetConnectedSessionCount(TAdminRequest& r) {
  r.ReplyInt32(r.Server().GetServerConnectedSessionCount());
}

void DoGetSessionInfo(TAdminRequest& r) {
  const int32_t number = r.In().UnpackInt32();
  TServerSessionInfo info;
  const bool found = r.Server().GetServerSessionInfo(number, info);
  TFrameWriter out = r.Reply();
  out.PackBool(found);
  if (found) {
    out.PackUInt32(info.SessionID);
    out.PackDouble(info.CreatedOn);
    out.PackDouble(info.LastConnectedOn);
    out.PackString(info.UserName);
    out.PackString(info.UserAddress);
    out.PackBool(info.Encrypted);
    out.PackString(info.LastUserAddress);
  }
  r.Done();
}

void DoDisconnectSession(TAdminRequest& r) {
  r.ReplyFlag(r.Server().DropServerSessionConnection(r.In().UnpackUInt32()));
}

void DoRemoveSession(TAdminRequest& r) {
  r.ReplyFlag(r.Server().RemoveServerSession(r.In().UnpackUInt32()));
}

struct THandler {
  TRequestCode Code;
  void (*Run)(TAdminRequest&);
};

template <TRequestCode Code>
void DatabaseUser(TAdminRequest& r) {
  DoDatabaseUser(r, Code);
}

template <TRequestCode Code>
void ProcedureUser(TAdminRequest& r) {
  DoProcedureUser(r, Code);
}

constexpr THandler kHandlers[] = {
    {REQUEST_GETUSERNAMES, DoGetUserNames},
    {REQUEST_ADDUSER, DoAddUser},
    {REQUEST_MODIFYUSER, DoModifyUser},
    {REQUEST_DELETEUSER, DoDeleteUser},
    {REQUEST_GETUSER, DoGetUser},
    {REQUEST_GETDBNAMES, DoGetDatabaseNames},
    {REQUEST_ADDDB, DoAddDatabase},
    {REQUEST_MODIFYDB, DoModifyDatabase},
    {REQUEST_DELETEDB, DoDeleteDatabase},
    {REQUEST_GETDB, DoGetDatabase},
    {REQUEST_GETDBUSERNAMES, DoGetDatabaseUserNames},
    {REQUEST_ADDDBUSER, DatabaseUser<REQUEST_ADDDBUSER>},
    {REQUEST_MODIFYDBUSER, DatabaseUser<REQUEST_MODIFYDBUSER>},
    {REQUEST_DELETEDBUSER, DatabaseUser<REQUEST_DELETEDBUSER>},
    {REQUEST_GETDBUSER, DatabaseUser<REQUEST_GETDBUSER>},
    {REQUEST_GETPROCNAMES, DoGetProcedureNames},
    {REQUEST_ADDPROC, DoAddProcedure},
    {REQUEST_MODIFYPROC, DoModifyProcedure},
    {REQUEST_DELETEPROC, DoDeleteProcedure},
    {REQUEST_GETPROC, DoGetProcedure},
    {REQUEST_GETPROCUSERNAMES, DoGetProcedureUserNames},
    {REQUEST_ADDPROCUSER, ProcedureUser<REQUEST_ADDPROCUSER>},
    {REQUEST_MODIFYPROCUSER, ProcedureUser<REQUEST_MODIFYPROCUSER>},
    {REQUEST_DELETEPROCUSER, ProcedureUser<REQUEST_DELETEPROCUSER>},
    {REQUEST_GETPROCUSER, ProcedureUser<REQUEST_GETPROCUSER>},
    {REQUEST_GETEVENTNAMES, DoGetEventNames},
    {REQUEST_ADDEVENT, DoAddEvent},
    {REQUEST_MODIFYEVENT, DoModifyEvent},
    {REQUEST_DELETEEVENT, DoDeleteEvent},
    {REQUEST_GETEVENT, DoGetEvent},
    {REQUEST_MODIFYCONFIG, DoModifyServer},
    {REQUEST_GETCONFIG, DoGetServer},
    {REQUEST_GETLOGCOUNT, DoGetLogCount},
    {REQUEST_GETLOGRECORD, DoGetLogRecord},
    {REQUEST_GETSERVERNAME, DoGetServerDescription},
    {REQUEST_GETSERVERDESC, DoGetServerDescription},
    {REQUEST_STARTSERVER, DoStartServer},
    {REQUEST_STOPSERVER, DoStopServer},
    {REQUEST_GETUPTIME, DoGetUpTime},
    {REQUEST_GETMEMORYUSAGE, DoGetMemoryUsage},
    {REQUEST_GETMAINPORT, DoGetMainPort},
    {REQUEST_GETADMINPORT, DoGetAdminPort},
    {REQUEST_GETMAINADDRESS, DoGetMainAddress},
    {REQUEST_GETADMINADDRESS, DoGetAdminAddress},
    {REQUEST_GETSESSIONS, DoGetSessionCount},
    {REQUEST_GETCONNECTEDSESSIONS, DoGetConnectedSessionCount},
    {REQUEST_GETSESSIONINFO, DoGetSessionInfo},
    {REQUEST_DISCONNECTSESSION, DoDisconnectSession},
    {REQUEST_REMOVESESSION, DoRemoveSession},
    {REQUEST_GETDATETIME, DoGetDateTime},
    {REQUEST_GETUTCDATETIME, DoGetUTCDateTime},
};

}  // namespace

bool TAdminConnection::HandleAdminRequest(TRequestCode code) {
  if (code == REQUEST_SESSIONPARAMS) {
    try {
      DoSessionParams();
    } catch (...) {
      ProcessException(std::current_exception());
    }
    return true;
  }
  const auto handler = std::find_if(std::begin(kHandlers), std::end(kHandlers),
                                    [code](const THandler& h) { return h.Code == code; });
  if (handler == std::end(kHandlers)) return false;
  try {
    TAdminRequest request(*this);
    handler->Run(request);
  } catch (...) {
    ProcessException(std::current_exception());
  }
  return true;
}

void TAdminConnection::DoSessionParams() {
  // The values do not concern an administration session, but they are read and checked as on
  // the main port.
  TFrameReader& in = Reader();
  in.UnpackBool();
  in.UnpackBool();
  in.UnpackUInt8();
  in.UnpackUInt16();
  const uint8_t protocol = in.UnpackUInt8();
  in.UnpackUInt16();
  if (protocol > LOCK_OPTIMISTIC) RaiseError(NORVIK_UNCOMPRESS);
  BeginReply();
  EndReply();
}

}  // namespace norvik

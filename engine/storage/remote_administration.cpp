/*
 * Administers a remote server through the session's channel: users, databases, procedures, events,
 * settings, log, sessions and server procedure calls. A typical method builds one TRemoteRequest
 * with a request code, packs its values, calls Exchange and then unpacks the reply. Values are
 * packed and unpacked by position, so the order of these calls is the wire format and must match
 * what the server expects. Methods that send a request do so only for a remote session; otherwise
 * they return zero, false or an empty string, or leave most output arguments as they were. The
 * small helpers in the unnamed namespaces carry the request shapes that several methods share.
 */
#include "engine/storage/remote_administration.h"

#include <cstdio>
#include <cstring>

#include "engine/library/engine_errors.h"
#include "engine/library/native_params.h"
#include "engine/library/native_types.h"
#include "engine/library/os_info.h"
#include "engine/library/request_codes.h"
#include "engine/storage/data_session.h"
#include "engine/storage/remote_request.h"

namespace norvik {
namespace {

// Servers from this version on send and take a user's most connections.
constexpr TEngineVersion kUserConnectionsVersion = 40900;
// Reported as the most connections of a user when the server is older than kUserConnectionsVersion
// and its reply has no such value.
constexpr uint16_t kOldUserConnections = 100;
// A name list longer than this is refused as damage rather than read.
constexpr int32_t kMostNames = 1 << 20;

// Reads a 4-byte count and then that many strings. The names are appended and the list is not
// cleared here, which is why the methods that return a name list clear it first.
void ReadNames(TRemoteRequest& request, std::vector<std::string>& list) {
  const int32_t count = request.UnpackInt32();
  // The count comes from the reply, so it is checked before the loop: a negative one or one above
  // 1048576 raises NORVIK_UNCOMPRESS, while 0 is valid and adds nothing.
  if (count < 0 || count > kMostNames) RaiseError(NORVIK_UNCOMPRESS);
  for (int32_t i = 0; i < count; ++i) list.push_back(request.UnpackString());
}

// Packs the schedule of an event in the order in which GetRemoteEvent unpacks it, so a change to
// one needs the same change in the other. LastRun is not packed; it comes only from the server.
void PackEvent(TRemoteRequest& request, const TRemoteEvent& event) {
  auto packDouble = [&](double value) {
    uint8_t bytes[sizeof(double)];
    // The double goes into the channel as its raw native bytes, without a length or a type in
    // front.
    StoreNative(bytes, value);
    request.Channel().Pack(bytes, sizeof(bytes));
  };
  request.PackUInt8(event.RunType);
  packDouble(event.StartDate);
  packDouble(event.EndDate);
  packDouble(event.StartTime);
  packDouble(event.EndTime);
  request.PackUInt16(event.Interval);
  // No count travels with Days or Months, so both sides must agree on how many flags there are;
  // one flag more or less would shift every value behind it.
  for (bool day : event.Days) request.PackBool(day);
  request.PackUInt8(event.DayOfMonth);
  request.PackUInt8(event.DayOfWeek);
  for (bool month : event.Months) request.PackBool(month);
}

// Takes the next eight bytes of the reply as one native 64-bit integer. It reads from the same
// reply as the request's other Unpack calls, so it has to be called at the position where that
// value lies.
int64_t UnpackInt64(TRemoteRequest& request) {
  uint8_t bytes[8];
  request.Reply().UnpackExactly(bytes, sizeof(bytes));
  return LoadNative<int64_t>(bytes);
}

}  // namespace

// --- Users --------------------------------------------------------------------------------------

void TRemoteAdministration::GetRemoteUserNames(std::vector<std::string>& list) {
  // Cleared before the test for a remote session, so that a local session, or an exchange that
  // raises an error, gives an empty list instead of the caller's old names.
  list.clear();
  if (!FSession.GetIsRemote()) return;
  TRemoteRequest request(FSession.Channel(), REQUEST_GETUSERNAMES);
  request.Exchange();
  ReadNames(request, list);
}

void TRemoteAdministration::GetRemoteUser(const std::string& userName, std::string& password,
                                          std::string& description, bool& administrator,
                                          uint16_t& maxConnections) {
  // In a local session all four output arguments keep the caller's values, the password included.
  if (!FSession.GetIsRemote()) return;
  TRemoteRequest request(FSession.Channel(), REQUEST_GETUSER);
  request.PackString(userName);
  request.Exchange();
  // A password never comes back, whatever a server sends in its place.
  request.UnpackString();
  // The string in the password's place had to be unpacked although it is dropped, since the
  // description is the next value in the reply.
  password.clear();
  description = request.UnpackString();
  administrator = request.UnpackBool();
  // The value is unpacked only if the server sends it, because the reply of an older one ends with
  // the administrator flag. A server of version 40899 gives 100 without reading further; one of
  // version 40900 gives what it sent.
  maxConnections = FSession.GetRemoteEngineVersion() >= kUserConnectionsVersion
                       ? request.UnpackUInt16()
                       : kOldUserConnections;
}

namespace {

// Adding and modifying a user send the same values and differ only in the request code. The
// session must be remote, which the callers test before they get here.
void SendUser(TDataSession& session, TRequestCode code, const std::string& userName,
              const std::string& password, const std::string& description, bool administrator,
              uint16_t maxConnections) {
  TRemoteRequest request(session.Channel(), code);
  request.PackString(userName);
  request.PackString(password);
  request.PackString(description);
  request.PackBool(administrator);
  // This is the same version limit as in GetRemoteUser, applied to sending: an older server is not
  // sent the value, and maxConnections then has no effect.
  if (session.GetRemoteEngineVersion() >= kUserConnectionsVersion) {
    request.PackUInt16(maxConnections);
  }
  request.Exchange();
}

// A request whose values are strings and, when given, a rights word; no reply values.
void SendNames(TDataSession& session, TRequestCode code, std::initializer_list<std::string> names,
               const int32_t* rights = nullptr) {
  // There is no test for a remote session here, unlike in the Ask helpers further down, so each
  // caller makes it first.
  TRemoteRequest request(session.Channel(), code);
  // The strings go out in the order of the list, which makes the order in the callers' braces part
  // of the request format.
  for (const std::string& name : names) request.PackString(name);
  // A null pointer leaves the rights word out of the request altogether, whereas rights of 0 are
  // still sent as a value.
  if (rights) request.PackInt32(*rights);
  request.Exchange();
}

}  // namespace

void TRemoteAdministration::AddRemoteUser(const std::string& userName, const std::string& password,
                                          const std::string& description, bool administrator,
                                          uint16_t maxConnections) {
  if (!FSession.GetIsRemote()) return;
  SendUser(FSession, REQUEST_ADDUSER, userName, password, description, administrator,
           maxConnections);
}

void TRemoteAdministration::ModifyRemoteUser(const std::string& userName,
                                             const std::string& password,
                                             const std::string& description, bool administrator,
                                             uint16_t maxConnections) {
  if (!FSession.GetIsRemote()) return;
  SendUser(FSession, REQUEST_MODIFYUSER, userName, password, description, administrator,
           maxConnections);
}

void TRemoteAdministration::ModifyRemoteUserPassword(const std::string& userName,
                                                     const std::string& newPassword,
                                                     const std::string& oldPassword) {
  if (!FSession.GetIsRemote()) return;
  // The new password is packed before the old one. Both are plain strings to the request, so
  // swapping them would go unnoticed by the compiler.
  SendNames(FSession, REQUEST_MODIFYUSERPASSWORD, {userName, newPassword, oldPassword});
}

void TRemoteAdministration::DeleteRemoteUser(const std::string& userName) {
  if (!FSession.GetIsRemote()) return;
  SendNames(FSession, REQUEST_DELETEUSER, {userName});
}

// --- Databases ----------------------------------------------------------------------------------

void TRemoteAdministration::GetRemoteDatabaseNames(std::vector<std::string>& list) {
  list.clear();
  if (!FSession.GetIsRemote()) return;
  TRemoteRequest request(FSession.Channel(), REQUEST_GETDBNAMES);
  request.Exchange();
  ReadNames(request, list);
}

void TRemoteAdministration::GetRemoteDatabase(const std::string& databaseName,
                                              std::string& description, std::string& serverPath) {
  // In a local session description and serverPath stay as the caller passed them; they are not
  // emptied.
  if (!FSession.GetIsRemote()) return;
  TRemoteRequest request(FSession.Channel(), REQUEST_GETDB);
  request.PackString(databaseName);
  request.Exchange();
  description = request.UnpackString();
  serverPath = request.UnpackString();
}

void TRemoteAdministration::AddRemoteDatabase(const std::string& databaseName,
                                              const std::string& description,
                                              const std::string& serverPath) {
  if (!FSession.GetIsRemote()) return;
  // The order is name, description, path. ModifyRemoteDatabase sends the same three values, and
  // GetRemoteDatabase reads the last two back in this order.
  SendNames(FSession, REQUEST_ADDDB, {databaseName, description, serverPath});
}

void TRemoteAdministration::ModifyRemoteDatabase(const std::string& databaseName,
                                                 const std::string& description,
                                                 const std::string& serverPath) {
  if (!FSession.GetIsRemote()) return;
  SendNames(FSession, REQUEST_MODIFYDB, {databaseName, description, serverPath});
}

void TRemoteAdministration::DeleteRemoteDatabase(const std::string& databaseName) {
  if (!FSession.GetIsRemote()) return;
  SendNames(FSession, REQUEST_DELETEDB, {databaseName});
}

void TRemoteAdministration::GetRemoteDatabaseUserNames(const std::string& databaseName,
                                                       std::vector<std::string>& list) {
  // Cleared first for the same reason as in GetRemoteUserNames; the database name is then the one
  // value packed before the exchange.
  list.clear();
  if (!FSession.GetIsRemote()) return;
  TRemoteRequest request(FSession.Channel(), REQUEST_GETDBUSERNAMES);
  request.PackString(databaseName);
  request.Exchange();
  ReadNames(request, list);
}

void TRemoteAdministration::GetRemoteDatabaseUser(const std::string& databaseName,
                                                  const std::string& userName, int32_t& rights) {
  // A local session leaves rights untouched, so a caller that cannot rule that out should set it
  // to a known value beforehand.
  if (!FSession.GetIsRemote()) return;
  TRemoteRequest request(FSession.Channel(), REQUEST_GETDBUSER);
  request.PackString(databaseName);
  request.PackString(userName);
  request.Exchange();
  rights = request.UnpackInt32();
}

void TRemoteAdministration::AddRemoteDatabaseUser(const std::string& databaseName,
                                                  const std::string& userName, int32_t rights) {
  if (!FSession.GetIsRemote()) return;
  // The address passed is that of the by-value parameter, which is valid for the whole call;
  // SendNames reads it before returning and does not keep it.
  SendNames(FSession, REQUEST_ADDDBUSER, {databaseName, userName}, &rights);
}

void TRemoteAdministration::ModifyRemoteDatabaseUser(const std::string& databaseName,
                                                     const std::string& userName, int32_t rights) {
  if (!FSession.GetIsRemote()) return;
  SendNames(FSession, REQUEST_MODIFYDBUSER, {databaseName, userName}, &rights);
}

void TRemoteAdministration::DeleteRemoteDatabaseUser(const std::string& databaseName,
                                                     const std::string& userName) {
  if (!FSession.GetIsRemote()) return;
  // Without a rights pointer the request holds just the two names.
  SendNames(FSession, REQUEST_DELETEDBUSER, {databaseName, userName});
}

// --- Procedures ---------------------------------------------------------------------------------

void TRemoteAdministration::GetRemoteProcedureNames(std::vector<std::string>& list) {
  list.clear();
  if (!FSession.GetIsRemote()) return;
  TRemoteRequest request(FSession.Channel(), REQUEST_GETPROCNAMES);
  request.Exchange();
  ReadNames(request, list);
}

void TRemoteAdministration::GetRemoteProcedure(const std::string& procedureName,
                                               std::string& description) {
  if (!FSession.GetIsRemote()) return;
  TRemoteRequest request(FSession.Channel(), REQUEST_GETPROC);
  request.PackString(procedureName);
  request.Exchange();
  description = request.UnpackString();
}

void TRemoteAdministration::AddRemoteProcedure(const std::string& procedureName,
                                               const std::string& description) {
  if (!FSession.GetIsRemote()) return;
  SendNames(FSession, REQUEST_ADDPROC, {procedureName, description});
}

void TRemoteAdministration::ModifyRemoteProcedure(const std::string& procedureName,
                                                  const std::string& description) {
  if (!FSession.GetIsRemote()) return;
  SendNames(FSession, REQUEST_MODIFYPROC, {procedureName, description});
}

void TRemoteAdministration::DeleteRemoteProcedure(const std::string& procedureName) {
  if (!FSession.GetIsRemote()) return;
  SendNames(FSession, REQUEST_DELETEPROC, {procedureName});
}

void TRemoteAdministration::GetRemoteProcedureUserNames(const std::string& procedureName,
                                                        std::vector<std::string>& list) {
  list.clear();
  if (!FSession.GetIsRemote()) return;
  TRemoteRequest request(FSession.Channel(), REQUEST_GETPROCUSERNAMES);
  request.PackString(procedureName);
  request.Exchange();
  ReadNames(request, list);
}

void TRemoteAdministration::GetRemoteProcedureUser(const std::string& procedureName,
                                                   const std::string& userName, int32_t& rights) {
  // As with a database user, rights keeps its old value when the session is not remote.
  if (!FSession.GetIsRemote()) return;
  TRemoteRequest request(FSession.Channel(), REQUEST_GETPROCUSER);
  request.PackString(procedureName);
  request.PackString(userName);
  request.Exchange();
  rights = request.UnpackInt32();
}

void TRemoteAdministration::AddRemoteProcedureUser(const std::string& procedureName,
                                                   const std::string& userName, int32_t rights) {
  if (!FSession.GetIsRemote()) return;
  // The procedure name comes before the user name, as in the other requests that concern one user
  // of a procedure.
  SendNames(FSession, REQUEST_ADDPROCUSER, {procedureName, userName}, &rights);
}

void TRemoteAdministration::ModifyRemoteProcedureUser(const std::string& procedureName,
                                                      const std::string& userName, int32_t rights) {
  if (!FSession.GetIsRemote()) return;
  SendNames(FSession, REQUEST_MODIFYPROCUSER, {procedureName, userName}, &rights);
}

void TRemoteAdministration::DeleteRemoteProcedureUser(const std::string& procedureName,
                                                      const std::string& userName) {
  if (!FSession.GetIsRemote()) return;
  SendNames(FSession, REQUEST_DELETEPROCUSER, {procedureName, userName});
}

// --- Scheduled events ---------------------------------------------------------------------------

void TRemoteAdministration::GetRemoteEventNames(std::vector<std::string>& list) {
  list.clear();
  if (!FSession.GetIsRemote()) return;
  TRemoteRequest request(FSession.Channel(), REQUEST_GETEVENTNAMES);
  request.Exchange();
  ReadNames(request, list);
}

void TRemoteAdministration::GetRemoteEvent(const std::string& eventName, std::string& description,
                                           TRemoteEvent& event) {
  // In a local session neither description nor event is changed.
  if (!FSession.GetIsRemote()) return;
  TRemoteRequest request(FSession.Channel(), REQUEST_GETEVENT);
  request.PackString(eventName);
  request.Exchange();
  // The reply is unpacked into local values, and the caller's arguments are assigned only after
  // the last one has been read. An error raised in between therefore leaves both of them as they
  // were.
  TRemoteEvent read;
  const std::string text = request.UnpackString();
  read.RunType = request.UnpackUInt8();
  read.StartDate = request.UnpackDouble();
  read.EndDate = request.UnpackDouble();
  read.StartTime = request.UnpackDouble();
  read.EndTime = request.UnpackDouble();
  read.Interval = request.UnpackUInt16();
  // Each flag is read into its element by reference. The number of flags is that of the array
  // itself, since the reply does not state it.
  for (bool& day : read.Days) day = request.UnpackBool();
  read.DayOfMonth = request.UnpackUInt8();
  read.DayOfWeek = request.UnpackUInt8();
  for (bool& month : read.Months) month = request.UnpackBool();
  // This value follows the ones that PackEvent writes and has no counterpart there, so it must
  // stay the last one read.
  read.LastRun = request.UnpackDouble();
  description = text;
  event = read;
}

void TRemoteAdministration::AddRemoteEvent(const std::string& eventName,
                                           const std::string& description,
                                           const TRemoteEvent& event) {
  if (!FSession.GetIsRemote()) return;
  TRemoteRequest request(FSession.Channel(), REQUEST_ADDEVENT);
  request.PackString(eventName);
  request.PackString(description);
  // The event's values follow the name and the description directly. ModifyRemoteEvent builds the
  // same request under its own code, so the two have to change together.
  PackEvent(request, event);
  request.Exchange();
}

void TRemoteAdministration::ModifyRemoteEvent(const std::string& eventName,
                                              const std::string& description,
                                              const TRemoteEvent& event) {
  if (!FSession.GetIsRemote()) return;
  TRemoteRequest request(FSession.Channel(), REQUEST_MODIFYEVENT);
  request.PackString(eventName);
  request.PackString(description);
  PackEvent(request, event);
  request.Exchange();
}

void TRemoteAdministration::DeleteRemoteEvent(const std::string& eventName) {
  if (!FSession.GetIsRemote()) return;
  SendNames(FSession, REQUEST_DELETEEVENT, {eventName});
}

// --- Settings and log ---------------------------------------------------------------------------

void TRemoteAdministration::GetRemoteConfig(TRemoteServerConfig& config) {
  if (!FSession.GetIsRemote()) return;
  TRemoteRequest request(FSession.Channel(), REQUEST_GETCONFIG);
  request.Exchange();
  // From here on the values are read in the order in which ModifyRemoteConfig packs them. Five of
  // them are 16-bit numbers in a row, so a swap would not raise an error but put values into the
  // wrong settings.
  config.DenyLogins = request.UnpackBool();
  config.MaxConnections = request.UnpackUInt16();
  config.ConnectTimeout = request.UnpackUInt16();
  config.DeadSessionInterval = request.UnpackUInt16();
  config.DeadSessionExpires = request.UnpackUInt16();
  config.MaxDeadSessions = request.UnpackUInt16();
  config.TemporaryDirectory = request.UnpackString();
  ReadNames(request, config.AuthorizedAddresses);
  ReadNames(request, config.BlockedAddresses);
}

// Sends every setting and not just the changed ones, so the caller has to fill in the whole
// structure, including the values that are to stay as they are.
void TRemoteAdministration::ModifyRemoteConfig(const TRemoteServerConfig& config) {
  if (!FSession.GetIsRemote()) return;
  TRemoteRequest request(FSession.Channel(), REQUEST_MODIFYCONFIG);
  request.PackBool(config.DenyLogins);
  request.PackUInt16(config.MaxConnections);
  request.PackUInt16(config.ConnectTimeout);
  request.PackUInt16(config.DeadSessionInterval);
  request.PackUInt16(config.DeadSessionExpires);
  request.PackUInt16(config.MaxDeadSessions);
  request.PackString(config.TemporaryDirectory);
  // The two address lists have the same form and are told apart only by their order: the
  // authorized ones first, then the blocked ones.
  request.PackStrings(config.AuthorizedAddresses);
  request.PackStrings(config.BlockedAddresses);
  request.Exchange();
}

namespace {

// A request without values whose reply is one 4-byte value.
int32_t AskInt32(TDataSession& session, TRequestCode code) {
  // A local session gives 0 without sending anything, so a caller cannot tell this from a server
  // that answers 0.
  if (!session.GetIsRemote()) return 0;
  TRemoteRequest request(session.Channel(), code);
  request.Exchange();
  return request.UnpackInt32();
}

// Works like AskInt32 for a reply of one double, with 0 for a local session.
double AskDouble(TDataSession& session, TRequestCode code) {
  if (!session.GetIsRemote()) return 0;
  TRemoteRequest request(session.Channel(), code);
  request.Exchange();
  return request.UnpackDouble();
}

// Works like AskInt32 for a reply of one string, with an empty string for a local session.
std::string AskString(TDataSession& session, TRequestCode code) {
  if (!session.GetIsRemote()) return {};
  TRemoteRequest request(session.Channel(), code);
  request.Exchange();
  return request.UnpackString();
}

// Sends a request without values and reads nothing from the reply. In a local session it does
// nothing and gives the caller no sign of that.
void Ask(TDataSession& session, TRequestCode code) {
  if (!session.GetIsRemote()) return;
  TRemoteRequest request(session.Channel(), code);
  request.Exchange();
}

// A request with a 4-byte value whose reply is one flag.
bool AskFlag(TDataSession& session, TRequestCode code, int32_t value) {
  // The result false has two meanings: the session is not remote, or the server answered with
  // false.
  if (!session.GetIsRemote()) return false;
  TRemoteRequest request(session.Channel(), code);
  request.PackInt32(value);
  request.Exchange();
  return request.UnpackBool();
}

}  // namespace

int32_t TRemoteAdministration::GetRemoteLogCount() {
  return AskInt32(FSession, REQUEST_GETLOGCOUNT);
}

void TRemoteAdministration::GetRemoteLogRecord(int32_t number, TRemoteLogRecord& record) {
  if (!FSession.GetIsRemote()) return;
  // The record is zeroed only after the test for a remote session. A local session thus keeps the
  // caller's bytes, while an exchange that raises an error leaves zeros rather than the previous
  // record.
  record.fill(0);
  TRemoteRequest request(FSession.Channel(), REQUEST_GETLOGRECORD);
  request.PackInt32(number);
  request.Exchange();
  // The record is taken as one block of fixed size with no length in front, so the size of
  // TRemoteLogRecord is part of the request format.
  request.Reply().UnpackExactly(record.data(), static_cast<int32_t>(record.size()));
}

// --- The server ---------------------------------------------------------------------------------

void TRemoteAdministration::StartRemoteServer() {
  Ask(FSession, REQUEST_STARTSERVER);
}

void TRemoteAdministration::StopRemoteServer() {
  Ask(FSession, REQUEST_STOPSERVER);
}

// Formats what the session reports about the server's engine. Unlike most methods here it builds
// no request of its own and does not test whether the session is remote.
std::string TRemoteAdministration::GetRemoteEngineVersion() {
  const TEngineVersion version = FSession.GetRemoteEngineVersion();
  char text[64];
  // The version number holds the major part above the last four digits and the minor part in the
  // two digits after it: 40900 gives 40900 / 10000 = 4 and 409 % 100 = 9, hence "4.09 Build" and
  // the build number. The last two digits are not shown. The casts make the arguments match the
  // format, which a variadic call does not do by itself.
  std::snprintf(text, sizeof(text), "%lld.%02lld Build %d", static_cast<long long>(version / 10000),
                static_cast<long long>((version / 100) % 100),
                static_cast<int>(FSession.GetRemoteEngineBuildNumber()));
  return text;
}

double TRemoteAdministration::GetRemoteDateTime() {
  return AskDouble(FSession, REQUEST_GETDATETIME);
}

double TRemoteAdministration::GetRemoteUTCDateTime() {
  return AskDouble(FSession, REQUEST_GETUTCDATETIME);
}

int64_t TRemoteAdministration::GetRemoteUpTime() {
  // The test and the exchange are written out here because the Ask helpers do not cover a 64-bit
  // reply. A local session gives 0, as it does with them.
  if (!FSession.GetIsRemote()) return 0;
  TRemoteRequest request(FSession.Channel(), REQUEST_GETUPTIME);
  request.Exchange();
  return UnpackInt64(request);
}

double TRemoteAdministration::GetRemoteMemoryUsage() {
  return AskDouble(FSession, REQUEST_GETMEMORYUSAGE);
}

std::string TRemoteAdministration::GetRemoteServerName() {
  return AskString(FSession, REQUEST_GETSERVERNAME);
}

std::string TRemoteAdministration::GetRemoteServerDescription() {
  return AskString(FSession, REQUEST_GETSERVERDESC);
}

std::string TRemoteAdministration::GetRemoteMainAddress() {
  return AskString(FSession, REQUEST_GETMAINADDRESS);
}

std::string TRemoteAdministration::GetRemoteAdminAddress() {
  return AskString(FSession, REQUEST_GETADMINADDRESS);
}

int32_t TRemoteAdministration::GetRemoteMainPort() {
  return AskInt32(FSession, REQUEST_GETMAINPORT);
}

int32_t TRemoteAdministration::GetRemoteAdminPort() {
  return AskInt32(FSession, REQUEST_GETADMINPORT);
}

int32_t TRemoteAdministration::GetRemoteMainThreadCacheSize() {
  return AskInt32(FSession, REQUEST_GETMAINTHREADCACHESIZE);
}

int32_t TRemoteAdministration::GetRemoteAdminThreadCacheSize() {
  return AskInt32(FSession, REQUEST_GETADMINTHREADCACHESIZE);
}

// --- Sessions -----------------------------------------------------------------------------------

int32_t TRemoteAdministration::GetRemoteSessionCount() {
  return AskInt32(FSession, REQUEST_GETSESSIONS);
}

int32_t TRemoteAdministration::GetRemoteConnectedSessionCount() {
  return AskInt32(FSession, REQUEST_GETCONNECTEDSESSIONS);
}

bool TRemoteAdministration::GetRemoteSessionInfo(int32_t sessionNumber, TRemoteSessionInfo& info) {
  // Returns false in a local session and also when the server's leading flag is false. In both
  // cases info is left unchanged.
  if (!FSession.GetIsRemote()) return false;
  TRemoteRequest request(FSession.Channel(), REQUEST_GETSESSIONINFO);
  request.PackInt32(sessionNumber);
  request.Exchange();
  // After a false flag nothing more is unpacked; the session's values are read only behind a true
  // one.
  if (!request.UnpackBool()) return false;
  // The values are collected in a local structure and moved to info at the end, so an error raised
  // halfway does not leave a mixture of two sessions in it.
  TRemoteSessionInfo read;
  read.SessionID = request.UnpackInt32();
  read.CreatedOn = request.UnpackDouble();
  read.LastConnectedOn = request.UnpackDouble();
  read.UserName = request.UnpackString();
  read.UserAddress = request.UnpackString();
  read.Encrypted = request.UnpackBool();
  read.LastUserAddress = request.UnpackString();
  info = std::move(read);
  return true;
}

// Takes the SessionID that GetRemoteSessionInfo returns, which is a separate value from the
// sessionNumber passed to that method.
bool TRemoteAdministration::DisconnectRemoteSession(int32_t sessionID) {
  return AskFlag(FSession, REQUEST_DISCONNECTSESSION, sessionID);
}

bool TRemoteAdministration::RemoveRemoteSession(int32_t sessionID) {
  return AskFlag(FSession, REQUEST_REMOVESESSION, sessionID);
}

void TRemoteAdministration::RemoveAllRemoteMemoryTables() {
  // SendNames does not test the session itself, so the test stands here, before the computer's
  // name is fetched.
  if (!FSession.GetIsRemote()) return;
  // The computer's name travels but the server takes only the session's own tables.
  SendNames(FSession, REQUEST_DELALLMEMTABLES, {OSGetComputerName()});
}

// --- Server procedures --------------------------------------------------------------------------

void TRemoteAdministration::CallRemoteProcedure(const std::string& procedureName,
                                                const TNativeParamBuffer* input,
                                                TNativeParamBuffer& result) {
  // The result is emptied before anything else, so a local session or an error raised later leaves
  // no values of an earlier call in it. For this reason input must not point to the same buffer as
  // result.
  result = TNativeParamBuffer();
  if (!FSession.GetIsRemote()) return;
  TRemoteRequest request(FSession.Channel(), REQUEST_PROCEDURE);
  request.PackString(procedureName);
  request.PackParameters(input);
  request.Exchange();

  const uint16_t count = request.UnpackUInt16();
  // The limit is tested before any definition is read, so that a damaged count cannot drive the
  // loops and the vectors sized by it. A count of 0 passes and yields an empty result.
  if (count > MAX_STATEMENT_PARAMS) RaiseError(NORVIK_UNCOMPRESS);
  std::vector<TFieldDefinition> definitions;
  size_t total = 0;
  uint8_t bytes[FIELD_DEFINITION_SIZE];
  for (uint16_t i = 0; i < count; ++i) {
    request.Reply().UnpackExactly(bytes, FIELD_DEFINITION_SIZE);
    TFieldDefinition definition;
    // The definitions all come before the first value, each in FIELD_DEFINITION_SIZE bytes. One
    // that cannot be decoded ends the call, since the sizes and offsets of the values depend on
    // it.
    if (!DecodeFieldDefinition(bytes, definition)) RaiseError(NORVIK_UNCOMPRESS);
    // A BLOB's slot must hold its length.
    if (definition.DataType == TYPE_BLOB && definition.DataSize < sizeof(int32_t)) {
      RaiseError(NORVIK_UNCOMPRESS);
    }
    // A slot is the has-value byte plus DataSize bytes. An integer of 4 bytes and a BLOB of 8
    // bytes, for example, need 5 + 9 = 14 bytes in total.
    total += size_t{definition.DataSize} + 1;
    definitions.push_back(std::move(definition));
  }
  // Tested before the buffer is allocated, so the sizes stated in the reply cannot ask for more
  // than MAX_PARAM_BUFFER_SIZE bytes.
  if (total > MAX_PARAM_BUFFER_SIZE) RaiseError(NORVIK_UNCOMPRESS);
  std::vector<uint8_t> values(total, 0);
  std::vector<std::string> blobs(count);
  for (uint16_t i = 0; i < count; ++i) {
    const TFieldDefinition& definition = definitions[i];
    const size_t size = size_t{definition.DataSize} + 1;
    // The offset comes from the reply as well and has to be checked before it is used to form a
    // pointer. With a total of 14, a slot of 9 bytes fits at offset 5 (5 + 9 = 14), while offset 6
    // would end at 15 and raises the error.
    if (size_t{definition.Offset} + size > total) RaiseError(NORVIK_UNCOMPRESS);
    uint8_t* slot = values.data() + definition.Offset;
    request.Reply().UnpackExactly(slot, static_cast<int32_t>(size));
    // Only a BLOB has anything behind its slot: its contents follow as a string before the slot of
    // the next value. That string is read for a null BLOB too, or the next slot would start at the
    // wrong byte.
    if (definition.DataType != TYPE_BLOB) continue;
    // The length stands behind the has-value byte. The check of DataSize among the definitions
    // ensures that these four bytes belong to the slot.
    const int32_t length = LoadNative<int32_t>(slot + 1);
    // The value is read whole (the reply bounds it) before its stated length is trusted.
    blobs[i] = request.UnpackString();
    if (length < 0 || static_cast<size_t>(length) != blobs[i].size()) {
      RaiseError(NORVIK_UNCOMPRESS);
    }
  }
  // The parameters are added in a separate pass, after every slot and BLOB has been read and
  // checked, so none is built from a reply that later turns out to be damaged.
  TNativeParamBuffer read;
  for (uint16_t i = 0; i < count; ++i) {
    const TFieldDefinition& definition = definitions[i];
    const uint8_t* slot = values.data() + definition.Offset;
    // The first byte of the slot is the has-value byte, 0 for null. The value is passed on even
    // then, with the null flag beside it.
    const bool isNull = slot[0] == 0;
    if (definition.DataType == TYPE_BLOB) {
      // A BLOB's value is the string read after its slot; the slot itself held just the has-value
      // byte and the length.
      read.AddBlobParam(definition.FieldName, definition.SubType, blobs[i], isNull);
    } else {
      read.AddParam(definition.FieldName, definition.DataType, definition.SubType,
                    std::string_view(reinterpret_cast<const char*>(slot) + 1, definition.DataSize),
                    isNull);
    }
  }
  // The caller's buffer receives the values only here, once all of them have been added; an error
  // on the way leaves it empty.
  result = std::move(read);
}

}  // namespace norvik

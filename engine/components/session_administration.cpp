// The session component's remote administration: each method checks that the session is
// active and sends its request through the engine session.
#include <cstring>

#include "engine/components/session_component.h"
#include "engine/library/native_params.h"

namespace norvik {
namespace {

// Built anew for each request and gone at the end of the calling statement, so it never outlives
// the engine session. Callers pass *FHandle, which is why CheckActive comes first in each of them.
TRemoteAdministration Administration(TDataSession& session) {
  return TRemoteAdministration(session);
}

// The server's form of an event whose day of month and day of week are the component's
// ordinals.
TRemoteEvent ServerEvent(const TRemoteEvent& event) {
  // Works on a copy because the caller's event must keep its own ordinals: DayOfMonth 35 and
  // DayOfWeek 0 go out as 36 and 1. GetRemoteEvent takes the same one off again, so the two have
  // to change together.
  TRemoteEvent server = event;
  ++server.DayOfMonth;
  ++server.DayOfWeek;
  return server;
}

}  // namespace

void TNORVIKSession::GetRemoteUserNames(std::vector<std::string>& list) {
  // Cleared before the active check, so a caller who catches the inactive-session error holds an
  // empty list and not the names of an earlier call. The other name lists keep this order too.
  list.clear();
  // Throws when FHandle is null, which makes the dereference below valid. It doesn't start the
  // session, unlike Handle(), which activates it on demand.
  CheckActive();
  Administration(*FHandle).GetRemoteUserNames(list);
}

void TNORVIKSession::GetRemoteUser(const std::string& userName, std::string& password,
                                   std::string& description, bool& administrator,
                                   uint16_t& maxConnections) {
  // The output arguments aren't reset here: on an inactive session the password, description,
  // administrator flag and connection limit still hold what the caller put in them.
  CheckActive();
  Administration(*FHandle).GetRemoteUser(userName, password, description, administrator,
                                         maxConnections);
}

void TNORVIKSession::AddRemoteUser(const std::string& userName, const std::string& password,
                                   const std::string& description, bool administrator,
                                   uint16_t maxConnections) {
  CheckActive();
  Administration(*FHandle).AddRemoteUser(userName, password, description, administrator,
                                         maxConnections);
}

void TNORVIKSession::ModifyRemoteUser(const std::string& userName, const std::string& password,
                                      const std::string& description, bool administrator,
                                      uint16_t maxConnections) {
  CheckActive();
  Administration(*FHandle).ModifyRemoteUser(userName, password, description, administrator,
                                            maxConnections);
}

void TNORVIKSession::ModifyRemoteUserPassword(const std::string& userName,
                                              const std::string& newPassword,
                                              const std::string& oldPassword) {
  CheckActive();
  Administration(*FHandle).ModifyRemoteUserPassword(userName, newPassword, oldPassword);
}

void TNORVIKSession::DeleteRemoteUser(const std::string& userName) {
  CheckActive();
  Administration(*FHandle).DeleteRemoteUser(userName);
}

void TNORVIKSession::GetRemoteDatabaseNames(std::vector<std::string>& list) {
  // Emptied ahead of the check, as in GetRemoteUserNames: the test for an inactive session relies
  // on an empty list after the error.
  list.clear();
  CheckActive();
  Administration(*FHandle).GetRemoteDatabaseNames(list);
}

void TNORVIKSession::GetRemoteDatabase(const std::string& databaseName, std::string& description,
                                       std::string& serverPath) {
  // As in GetRemoteUser, description and serverPath keep the caller's values when this check
  // throws.
  CheckActive();
  Administration(*FHandle).GetRemoteDatabase(databaseName, description, serverPath);
}

void TNORVIKSession::AddRemoteDatabase(const std::string& databaseName,
                                       const std::string& description,
                                       const std::string& serverPath) {
  CheckActive();
  Administration(*FHandle).AddRemoteDatabase(databaseName, description, serverPath);
}

void TNORVIKSession::ModifyRemoteDatabase(const std::string& databaseName,
                                          const std::string& description,
                                          const std::string& serverPath) {
  CheckActive();
  Administration(*FHandle).ModifyRemoteDatabase(databaseName, description, serverPath);
}

void TNORVIKSession::DeleteRemoteDatabase(const std::string& databaseName) {
  CheckActive();
  Administration(*FHandle).DeleteRemoteDatabase(databaseName);
}

void TNORVIKSession::GetRemoteDatabaseUserNames(const std::string& databaseName,
                                                std::vector<std::string>& list) {
  // Goes first for the same reason as in GetRemoteUserNames; a failure must not leave the users of
  // another database in the list.
  list.clear();
  CheckActive();
  Administration(*FHandle).GetRemoteDatabaseUserNames(databaseName, list);
}

void TNORVIKSession::GetRemoteDatabaseUser(const std::string& databaseName,
                                           const std::string& userName, TDatabaseRights& rights) {
  // The empty set comes first, so when the check or the request throws the caller sees no rights
  // at all, and not those of a user read before.
  rights = {};
  CheckActive();
  // The request fills in an engine word, not a set. Zero converts to the empty set, so a word left
  // untouched grants nothing.
  int32_t word = 0;
  Administration(*FHandle).GetRemoteDatabaseUser(databaseName, userName, word);
  // Reached only if the request didn't throw. A word of 0b101 becomes {drRead, drUpdate}; bits
  // above 10 are dropped.
  rights = InternalToDatabaseRightsType(word);
}

void TNORVIKSession::AddRemoteDatabaseUser(const std::string& databaseName,
                                           const std::string& userName, TDatabaseRights rights) {
  CheckActive();
  // The set goes out as a word: {drRead, drUpdate} is bits 0 and 2, so 5.
  Administration(*FHandle).AddRemoteDatabaseUser(databaseName, userName,
                                                 DatabaseRightsTypeToInternal(rights));
}

void TNORVIKSession::ModifyRemoteDatabaseUser(const std::string& databaseName,
                                              const std::string& userName, TDatabaseRights rights) {
  CheckActive();
  // Sends the word of the whole set. The user's present rights are neither read nor merged here,
  // so a right missing from the set goes out as a 0 bit.
  Administration(*FHandle).ModifyRemoteDatabaseUser(databaseName, userName,
                                                    DatabaseRightsTypeToInternal(rights));
}

void TNORVIKSession::DeleteRemoteDatabaseUser(const std::string& databaseName,
                                              const std::string& userName) {
  CheckActive();
  Administration(*FHandle).DeleteRemoteDatabaseUser(databaseName, userName);
}

void TNORVIKSession::GetRemoteProcedureNames(std::vector<std::string>& list) {
  list.clear();
  CheckActive();
  Administration(*FHandle).GetRemoteProcedureNames(list);
}

void TNORVIKSession::GetRemoteProcedure(const std::string& procedureName,
                                        std::string& description) {
  // Not reset beforehand: description keeps the caller's text if the session is inactive.
  CheckActive();
  Administration(*FHandle).GetRemoteProcedure(procedureName, description);
}

void TNORVIKSession::AddRemoteProcedure(const std::string& procedureName,
                                        const std::string& description) {
  CheckActive();
  Administration(*FHandle).AddRemoteProcedure(procedureName, description);
}

void TNORVIKSession::ModifyRemoteProcedure(const std::string& procedureName,
                                           const std::string& description) {
  CheckActive();
  Administration(*FHandle).ModifyRemoteProcedure(procedureName, description);
}

void TNORVIKSession::DeleteRemoteProcedure(const std::string& procedureName) {
  CheckActive();
  Administration(*FHandle).DeleteRemoteProcedure(procedureName);
}

void TNORVIKSession::GetRemoteProcedureUserNames(const std::string& procedureName,
                                                 std::vector<std::string>& list) {
  list.clear();
  CheckActive();
  Administration(*FHandle).GetRemoteProcedureUserNames(procedureName, list);
}

void TNORVIKSession::GetRemoteProcedureUser(const std::string& procedureName,
                                            const std::string& userName, TProcedureRights& rights) {
  // Same order as in GetRemoteDatabaseUser: a failed call leaves the empty set and not the
  // previous user's right to execute.
  rights = {};
  CheckActive();
  int32_t word = 0;
  Administration(*FHandle).GetRemoteProcedureUser(procedureName, userName, word);
  // Only bit 0 counts: a word of 1 or 3 gives {prExecute}, a word of 2 gives the empty set.
  rights = InternalToProcedureRightsType(word);
}

void TNORVIKSession::AddRemoteProcedureUser(const std::string& procedureName,
                                            const std::string& userName, TProcedureRights rights) {
  CheckActive();
  // The word is 1 with prExecute and 0 without it. An empty set isn't refused here; it is sent as
  // 0.
  Administration(*FHandle).AddRemoteProcedureUser(procedureName, userName,
                                                  ProcedureRightsTypeToInternal(rights));
}

void TNORVIKSession::ModifyRemoteProcedureUser(const std::string& procedureName,
                                               const std::string& userName,
                                               TProcedureRights rights) {
  CheckActive();
  Administration(*FHandle).ModifyRemoteProcedureUser(procedureName, userName,
                                                     ProcedureRightsTypeToInternal(rights));
}

void TNORVIKSession::DeleteRemoteProcedureUser(const std::string& procedureName,
                                               const std::string& userName) {
  CheckActive();
  Administration(*FHandle).DeleteRemoteProcedureUser(procedureName, userName);
}

void TNORVIKSession::GetRemoteEventNames(std::vector<std::string>& list) {
  list.clear();
  CheckActive();
  Administration(*FHandle).GetRemoteEventNames(list);
}

void TNORVIKSession::GetRemoteEvent(const std::string& eventName, std::string& description,
                                    TRemoteEvent& event) {
  CheckActive();
  // The request works on copies of the caller's values, so if it throws, the caller's event and
  // description are as they were.
  TRemoteEvent read = event;
  std::string text = description;
  Administration(*FHandle).GetRemoteEvent(eventName, text, read);
  // A session that isn't remote ends here without an error, and both arguments stay unchanged.
  // Going on would take one off days that were still the caller's own ordinals.
  if (!FHandle->GetIsRemote()) return;
  // Undoes ServerEvent: 36 and 1 from the server become 35 and 0 for the caller.
  --read.DayOfMonth;
  --read.DayOfWeek;
  // The outputs are written last, once the request has returned and the days are converted, so the
  // caller never sees the server's form.
  description = text;
  event = read;
}

void TNORVIKSession::AddRemoteEvent(const std::string& eventName, const std::string& description,
                                    const TRemoteEvent& event) {
  CheckActive();
  // ServerEvent's result is a temporary that lives until the request returns; the caller's event
  // isn't touched and can be sent again without its days moving up twice.
  Administration(*FHandle).AddRemoteEvent(eventName, description, ServerEvent(event));
}

void TNORVIKSession::ModifyRemoteEvent(const std::string& eventName, const std::string& description,
                                       const TRemoteEvent& event) {
  CheckActive();
  // An event read with GetRemoteEvent can be changed and passed straight back: the one taken off
  // there is added here, so repeated reading and writing doesn't shift the days.
  Administration(*FHandle).ModifyRemoteEvent(eventName, description, ServerEvent(event));
}

void TNORVIKSession::DeleteRemoteEvent(const std::string& eventName) {
  CheckActive();
  Administration(*FHandle).DeleteRemoteEvent(eventName);
}

void TNORVIKSession::GetRemoteConfig(TRemoteServerConfig& config) {
  // Here the check precedes the clearing, the reverse of the name lists: on an inactive session
  // config keeps both of its address lists.
  CheckActive();
  // Both lists are emptied so that addresses the caller already had in config don't mix with the
  // server's. The other fields are passed to the request as they are.
  config.AuthorizedAddresses.clear();
  config.BlockedAddresses.clear();
  Administration(*FHandle).GetRemoteConfig(config);
}

void TNORVIKSession::ModifyRemoteConfig(const TRemoteServerConfig& config) {
  CheckActive();
  Administration(*FHandle).ModifyRemoteConfig(config);
}

int32_t TNORVIKSession::GetRemoteLogCount() {
  CheckActive();
  // The count can be used as a record number: the test hands it straight to GetRemoteLogRecord and
  // reads the entry of its own login.
  return Administration(*FHandle).GetRemoteLogCount();
}

TDataLogRecord TNORVIKSession::GetRemoteLogRecord(int32_t number) {
  CheckActive();
  // Zeroed, so no indeterminate bytes can reach the decoder.
  TRemoteLogRecord bytes{};
  Administration(*FHandle).GetRemoteLogRecord(number, bytes);
  TLogRecordBytes record{};
  // The request and DecodeLogRecord use different types for the record, so the bytes are copied
  // across. The length is that of the target; TRemoteLogRecord must hold at least as many bytes,
  // because memcpy checks neither side.
  std::memcpy(record.data(), bytes.data(), record.size());
  return DecodeLogRecord(record);
}

void TNORVIKSession::StartRemoteServer() {
  CheckActive();
  Administration(*FHandle).StartRemoteServer();
}

void TNORVIKSession::StopRemoteServer() {
  CheckActive();
  Administration(*FHandle).StopRemoteServer();
}

// This getter and the plain ones after it keep nothing in the component: each call makes its own
// request, so two calls in a row may give different answers.
std::string TNORVIKSession::GetRemoteEngineVersion() {
  CheckActive();
  return Administration(*FHandle).GetRemoteEngineVersion();
}

double TNORVIKSession::GetRemoteDateTime() {
  CheckActive();
  return Administration(*FHandle).GetRemoteDateTime();
}

double TNORVIKSession::GetRemoteUTCDateTime() {
  CheckActive();
  return Administration(*FHandle).GetRemoteUTCDateTime();
}

int64_t TNORVIKSession::GetRemoteUpTime() {
  CheckActive();
  return Administration(*FHandle).GetRemoteUpTime();
}

double TNORVIKSession::GetRemoteMemoryUsage() {
  CheckActive();
  return Administration(*FHandle).GetRemoteMemoryUsage();
}

std::string TNORVIKSession::GetRemoteServerName() {
  CheckActive();
  return Administration(*FHandle).GetRemoteServerName();
}

std::string TNORVIKSession::GetRemoteServerDescription() {
  CheckActive();
  return Administration(*FHandle).GetRemoteServerDescription();
}

std::string TNORVIKSession::GetRemoteMainAddress() {
  CheckActive();
  return Administration(*FHandle).GetRemoteMainAddress();
}

int32_t TNORVIKSession::GetRemoteMainPort() {
  CheckActive();
  return Administration(*FHandle).GetRemoteMainPort();
}

int32_t TNORVIKSession::GetRemoteMainThreadCacheSize() {
  CheckActive();
  return Administration(*FHandle).GetRemoteMainThreadCacheSize();
}

std::string TNORVIKSession::GetRemoteAdminAddress() {
  CheckActive();
  return Administration(*FHandle).GetRemoteAdminAddress();
}

int32_t TNORVIKSession::GetRemoteAdminPort() {
  CheckActive();
  return Administration(*FHandle).GetRemoteAdminPort();
}

int32_t TNORVIKSession::GetRemoteAdminThreadCacheSize() {
  CheckActive();
  return Administration(*FHandle).GetRemoteAdminThreadCacheSize();
}

int32_t TNORVIKSession::GetRemoteSessionCount() {
  CheckActive();
  return Administration(*FHandle).GetRemoteSessionCount();
}

int32_t TNORVIKSession::GetRemoteConnectedSessionCount() {
  CheckActive();
  return Administration(*FHandle).GetRemoteConnectedSessionCount();
}

void TNORVIKSession::RemoveAllRemoteMemoryTables() {
  CheckActive();
  Administration(*FHandle).RemoveAllRemoteMemoryTables();
}

bool TNORVIKSession::GetRemoteSessionInfo(int32_t sessionNumber, TRemoteSessionInfo& info) {
  CheckActive();
  // The result is the request's own answer, apart from the exception for an inactive session, so
  // callers have to check both. info isn't cleared first.
  return Administration(*FHandle).GetRemoteSessionInfo(sessionNumber, info);
}

bool TNORVIKSession::DisconnectRemoteSession(int32_t sessionID) {
  CheckActive();
  // Takes a sessionID, where GetRemoteSessionInfo takes a sessionNumber; the two aren't
  // interchangeable. The result is passed on, so a false is for the caller to handle.
  return Administration(*FHandle).DisconnectRemoteSession(sessionID);
}

bool TNORVIKSession::RemoveRemoteSession(int32_t sessionID) {
  CheckActive();
  return Administration(*FHandle).RemoveRemoteSession(sessionID);
}

void TNORVIKSession::CallRemoteProcedure(const std::string& procedureName) {
  CheckActive();
  // Without a remote session the call does nothing and raises no error; FRemoteParams keeps its
  // values.
  if (!FHandle->GetIsRemote()) return;
  // The input is a local buffer, passed by address below, and outlives the request. Results arrive
  // in a second buffer, so the two never overlap.
  const TNativeParamBuffer input = FRemoteParams.GetNativeBuffer();
  TNativeParamBuffer result;
  Administration(*FHandle).CallRemoteProcedure(procedureName, &input, result);
  // FRemoteParams serves for both directions: after a successful call it takes the procedure's
  // results. If the call throws, this line is skipped and no results are stored.
  FRemoteParams.PutNativeBuffer(result);
}

}  // namespace norvik

/*
 * Sends the requests that concern the session itself: its settings, its databases and its
 * passwords. Each method packs its values in the server's order and waits in Exchange, without a
 * receive function of its own. Only the opening of a database reads values from the reply, and
 * only the closing swallows failures; the others let them through to the caller.
 */
#include "engine/remote/remote_session.h"

#include "engine/storage/data_session.h"
#include "engine/storage/remote_request.h"

namespace norvik {

// Servers from this version on take the keep-shared-tables-open flag of an open.
constexpr TEngineVersion kKeepTablesOpenVersion = 41700;

// The server is asked even for a name that is open already. alreadyOpen is consulted only after
// the exchange, and if it says yes the reply's ID and read-only flag stay unread and nothing is
// returned.
std::optional<TRemoteSessionPeer::TOpenedDirectory> TRemoteSession::OpenDataDirectory(
    const std::string& name, bool keepSharedTablesOpen, const std::function<bool()>& alreadyOpen) {
  TRemoteRequest request(FSession.Channel(), REQUEST_OPENDATADIR);
  request.PackString(name);
  // A 41600 server gets the name alone, a 41700 server the name and the flag.
  if (FSession.GetRemoteEngineVersion() >= kKeepTablesOpenVersion)
    request.PackBool(keepSharedTablesOpen);
  request.Exchange();
  if (alreadyOpen()) return std::nullopt;
  TOpenedDirectory opened;
  opened.RemoteID = request.UnpackInt32();
  opened.ReadOnly = request.UnpackBool();
  return opened;
}

void TRemoteSession::CloseDataDirectory(int32_t remoteID) noexcept {
  try {
    TRemoteRequest request(FSession.Channel(), REQUEST_CLOSEDATADIR);
    request.PackInt32(remoteID);
    request.Exchange();
  } catch (...) {
    // Closing never fails: the local directory goes whatever the server answers.
  }
}

// Sends all six settings together, whichever of them changed.
void TRemoteSession::SetSessionParams() {
  TRemoteRequest request(FSession.Channel(), REQUEST_SESSIONPARAMS);
  request.PackBool(FSession.GetForceBufferFlush());
  request.PackBool(FSession.GetStrictChangeDetection());
  request.PackUInt8(FSession.GetLockRetries());
  request.PackUInt16(FSession.GetLockWait());
  request.PackUInt8(FSession.GetLockProtocol());
  request.PackUInt16(FSession.GetProgress());
  request.Exchange();
}

void TRemoteSession::AddPassword(const std::string& value) {
  TRemoteRequest request(FSession.Channel(), REQUEST_ADDPASSWORD);
  request.PackString(value);
  request.Exchange();
}

void TRemoteSession::DeletePassword(const std::string& value) {
  TRemoteRequest request(FSession.Channel(), REQUEST_DELPASSWORD);
  request.PackString(value);
  request.Exchange();
}

void TRemoteSession::DeleteAllPasswords() {
  TRemoteRequest request(FSession.Channel(), REQUEST_DELALLPASSWORDS);
  request.Exchange();
}

}  // namespace norvik

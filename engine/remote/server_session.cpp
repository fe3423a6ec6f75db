/*
 * Keeps one client's state apart from its connection, so that it outlives a broken link. Attach
 * ties session and connection to each other, or with null unties them and leaves the engine
 * session and its handles alone. ReleaseData gives up the databases while the session itself
 * stays; the destructor closes the engine session.
 */
#include "engine/remote/server_session.h"

#include <cstdio>
#include <stdexcept>

#include "engine/library/date_time.h"
#include "engine/library/os_sockets.h"
#include "engine/library/password_hash.h"
#include "engine/remote/server_connection.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/data_session.h"
#include "engine/storage/engine_instance.h"

namespace norvik {

TBaseSession::TBaseSession() {
  FCreated = FLastConnected = CurrentDateTime();
}

void TBaseSession::Attach(TServerConnection* connection) {
  if (connection) {
    connection->FSession = this;
    FUserAddress = connection->FClientAddress;
    FLastAddress = FUserAddress;
    FUserProcess = connection->FClientProcess;
    FUserThread = connection->FClientThread;
    FIsEncrypted = connection->FClientEncrypted;
    FDataReleased = false;
  } else {
    // The back pointer must go while FConnection still names the old connection, which is
    // overwritten below.
    if (FConnection) FConnection->FSession = nullptr;
    FUserAddress.clear();
    FIsEncrypted = false;
    FDisconnectedAt = OSNowMilliseconds();
  }
  FConnection = connection;
  FLastConnected = CurrentDateTime();
}

void TBaseSession::IssueReconnectToken() {
  FReconnectToken.assign(RECONNECT_TOKEN_SIZE, '\0');
  if (!RandomBytes(FReconnectToken.data(), FReconnectToken.size())) {
    throw std::runtime_error("no random numbers for a reconnect token");
  }
}

bool TBaseSession::CheckReconnectToken(const std::string& token) const {
  // Until a token is issued the stored one is empty, and the size test then refuses whatever is
  // presented.
  return FReconnectToken.size() == RECONNECT_TOKEN_SIZE &&
         ConstantTimeEqual(token, FReconnectToken);
}

std::string ServerMemoryPath(uint32_t sessionHandle) {
  char path[32];
  // Zero-padded to eight hex digits: handle 26 gives session-0000001A, 16 characters and the
  // closing zero.
  std::snprintf(path, sizeof path, "session-%08X", sessionHandle);
  return path;
}

TServerSession::TServerSession(const std::string& temporaryDirectory)
    : FDataSession(DataEngine().StartDataSession()) {
  FDataSession->SetPrivateDirectory(temporaryDirectory);
  // Names in its SQL are database names, and its user's rights are checked.
  FDataSession->SetServerSession();
}

TServerSession::~TServerSession() {
  DataEngine().CloseDataSession(FDataSession);
}

bool TServerSession::ReleaseData() {
  // Set even when nothing turns out to be open; the next Attach to a connection clears it.
  FDataReleased = true;
  FDatabases.Clear();
  FCursors.Clear();
  FFilters.Clear();
  FStatements.Clear();
  if (!FDataSession->GetHasOpenDirectories()) return false;
  FDataSession->FreeDataDirectories();  // each rolls back its open transaction first
  return true;
}

}  // namespace norvik

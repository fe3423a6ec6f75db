/*
 * Makes the peers through which a remote session's objects reach the server, each built on the
 * session, directory, cursor or statement it serves and handed over to the caller, who owns it.
 */
#include "engine/remote/remote_peers.h"

#include "engine/remote/remote_cursor.h"
#include "engine/remote/remote_directory.h"
#include "engine/remote/remote_session.h"
#include "engine/remote/remote_statement.h"

namespace norvik {

std::unique_ptr<TRemoteSessionPeer> TRemotePeers::NewSessionPeer(TDataSession& session) {
  return std::make_unique<TRemoteSession>(session);
}

std::unique_ptr<TRemoteDirectoryPeer> TRemotePeers::NewDirectoryPeer(TDataDirectory& directory) {
  return std::make_unique<TRemoteDirectory>(directory);
}

std::unique_ptr<TRemoteCursorPeer> TRemotePeers::NewCursorPeer(TDataCursor& cursor) {
  return std::make_unique<TRemoteCursor>(cursor);
}

std::unique_ptr<TRemoteStatementPeer> TRemotePeers::NewStatementPeer(TQueryStatement& statement) {
  return std::make_unique<TRemoteStatement>(statement);
}

// Each call makes a new factory; as it holds no state, sessions may share one or have their own.
std::shared_ptr<TRemotePeerFactory> NewRemotePeers() {
  return std::make_shared<TRemotePeers>();
}

}  // namespace norvik

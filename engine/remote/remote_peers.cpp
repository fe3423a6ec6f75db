#include "engine/remote/remote_peers.h"

#include "engine/remote/remote_statement.h"

namespace norvik {

std::unique_ptr<TRemoteStatementPeer> TRemotePeers::NewStatementPeer(TQueryStatement& statement) {
  return std::make_unique<TRemoteStatement>(statement);
}

std::shared_ptr<TRemotePeerFactory> NewRemotePeers() {
  return std::make_shared<TRemotePeers>();
}

}  // namespace norvik

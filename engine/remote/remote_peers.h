// TRemotePeers: the remote-access layer's maker of the peers of a remote session's objects
// (engine/storage/remote_peers.h). Whoever makes a session remote installs it beside the
// session's request channel:
//
//   session.SetRequestChannel(std::move(channel));
//   session.SetRemotePeers(NewRemotePeers());
#pragma once

#include <memory>

#include "engine/cursor/remote_cursor_peer.h"
#include "engine/sql/remote_statement_peer.h"
#include "engine/storage/remote_peers.h"

namespace norvik {

class TRemotePeers final : public TRemotePeerFactory,
                           public TRemoteCursorPeerFactory,
                           public TRemoteStatementPeerFactory {
 public:
  std::unique_ptr<TRemoteSessionPeer> NewSessionPeer(TDataSession& session) override;
  std::unique_ptr<TRemoteDirectoryPeer> NewDirectoryPeer(TDataDirectory& directory) override;
  std::unique_ptr<TRemoteCursorPeer> NewCursorPeer(TDataCursor& cursor) override;
  std::unique_ptr<TRemoteStatementPeer> NewStatementPeer(TQueryStatement& statement) override;
};

// The one maker every remote session can share (it holds no state).
std::shared_ptr<TRemotePeerFactory> NewRemotePeers();

}  // namespace norvik

/*
 * Gets a session's cursor peer factory by a checked cast of its remote peers; a failed cast raises
 * an error.
 */
#include "engine/cursor/remote_cursor_peer.h"

#include "engine/library/engine_errors.h"
#include "engine/storage/data_session.h"

namespace norvik {

TRemoteCursorPeerFactory& RemoteCursorPeers(TDataSession& session) {
  auto* peers = dynamic_cast<TRemoteCursorPeerFactory*>(&session.RemotePeers());
  if (!peers) RaiseError(NORVIK_REMOTECONNECT, {.RemoteName = session.GetRemoteLocation()});
  return *peers;
}

}  // namespace norvik

/*
 * Narrows the session's general remote peers to the factory that makes statement peers, raising an
 * error when the cast fails.
 */
#include "engine/sql/remote_statement_peer.h"

#include "engine/library/engine_errors.h"
#include "engine/storage/data_session.h"

namespace norvik {

TRemoteStatementPeerFactory& RemoteStatementPeers(TDataSession& session) {
  auto* peers = dynamic_cast<TRemoteStatementPeerFactory*>(&session.RemotePeers());
  if (!peers) RaiseError(NORVIK_REMOTECONNECT, {.RemoteName = session.GetRemoteLocation()});
  return *peers;
}

}  // namespace norvik

// TRemotePeerFactory: the seam between the engine's objects and the remote-access layer.
//
// Every object that can stand for an object of a server (a directory, a cursor, a statement)
// holds, when its session is remote, a small peer of the remote-access layer (engine/remote)
// that owns the object's requests: their packing, the reading of their replies, the callbacks
// the server sends while a reply is awaited, and any read-ahead. The object's method hands the
// call to its peer in one line and keeps no protocol of its own.
//
// Each layer declares its own peer interface beside its object (for example
// engine/sql/remote_statement_peer.h) together with a factory interface for it; the
// remote-access layer implements every peer and one factory object that implements every
// factory interface (engine/remote/remote_peers.h). A remote session holds that object
// (TDataSession::SetRemotePeers), installed with its request channel, and a layer reaches its
// own factory from it by a cross-cast, so that no layer below the remote-access layer names
// it and the lower layers still build without the network.
#pragma once

namespace norvik {

class TRemotePeerFactory {
 public:
  virtual ~TRemotePeerFactory() = default;
};

}  // namespace norvik

// TRemoteStatementPeer: what a statement of a remote database hands every operation to (see
// engine/storage/remote_peers.h). The remote-access layer implements it (TRemoteStatement,
// engine/remote/remote_statement.h): each call is one request to the server's statement, and
// the callbacks the server sends while the reply is awaited reach the statement's own.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "engine/library/native_params.h"

namespace norvik {

class TDataCursor;
class TDataSession;
class TQueryStatement;

class TRemoteStatementPeer {
 public:
  virtual ~TRemoteStatementPeer() = default;

  // Prepares the text on the server; the statement's kind, result flags, parameter count and
  // table name come from the reply.
  virtual void Prepare(std::string_view text, int32_t lineOffset, int32_t columnOffset) = 0;
  virtual void Execute(TDataCursor*& resultSet, const TNativeParamBuffer* params, bool genPlan,
                       std::string& planText, bool sendProgress, bool sendDataLost,
                       bool sendLog) = 0;
  virtual void SaveResult(const std::string& newDataDirectoryName, const std::string& newTableName,
                          bool sendProgress) = 0;
  // Frees the server's statement, ignoring every failure.
  virtual void Reset() noexcept = 0;
  // The client's cursor over the server's result of a prepared SELECT, else nullptr.
  virtual TDataCursor* GetResultTable() const = 0;
};

class TRemoteStatementPeerFactory {
 public:
  virtual ~TRemoteStatementPeerFactory() = default;
  // The peer of Statement; its twin on the server is made by its first preparation.
  virtual std::unique_ptr<TRemoteStatementPeer> NewStatementPeer(TQueryStatement& statement) = 0;
};

// The statement peers of a remote session; NORVIK_REMOTECONNECT naming the remote location when
// the session has none.
TRemoteStatementPeerFactory& RemoteStatementPeers(TDataSession& session);

}  // namespace norvik

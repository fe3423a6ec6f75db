// TRemoteStatement: the remote peer of a statement of a remote database. Each operation is one
// request to the server's statement, and the progress, abort-progress, stepped-progress, log
// and data-lost callbacks that the server sends while a reply is awaited are answered through
// the statement's own callbacks.
//
//   request 790 create    database ID (4)                   -> statement ID (4)
//   request 800 prepare   statement ID (4), text length (4), text, want live result (1),
//                         row limit (4), [4.09+: line (4), column (4)]
//                         -> kind (1), live (1), in place (1), all columns (1),
//                            [above 4.03: parameter count (4)], [not SELECT, 4.01+: table name]
//   request 810 execute   statement ID (4), parameters, [4.11+: plan wanted (1)],
//                         relay progress (1), relay data lost (1), relay log (1)
//                         -> execution time (8), rows (4), [4.11+ with plan: length (4), plan],
//                            [START TRANSACTION, 4.06+: table count (4), table names]
//   request 820 free      statement ID (4)                  -> nothing
//
// The client half of a remote SELECT's result cursor belongs to the remote cursor (it reads the
// result's description from the prepare reply into a cursor that sends no request of its own);
// until it exists a remote SELECT is refused when it is prepared.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "engine/sql/remote_statement_peer.h"

namespace norvik {

class TRemoteRequest;
class TSessionRequestChannel;

class TRemoteStatement final : public TRemoteStatementPeer {
 public:
  // Creates the statement's twin on the server (request 790); its ID goes to the statement's
  // FRemoteID.
  explicit TRemoteStatement(TQueryStatement& statement);

  void Prepare(std::string_view text, int32_t lineOffset, int32_t columnOffset) override;
  void Execute(TDataCursor*& resultSet, const TNativeParamBuffer* params, bool genPlan,
               std::string& planText, bool sendProgress, bool sendDataLost, bool sendLog) override;
  void SaveResult(const std::string& newDataDirectoryName, const std::string& newTableName,
                  bool sendProgress) override;
  void Reset() noexcept override;

 private:
  TSessionRequestChannel& Channel() const;
  // Receives the reply of a request, serving the server's callbacks while it waits.
  void Receive();
  // Sends a callback answer (request 780), which the server does not reply to.
  void SendCallbackResponse(std::initializer_list<uint8_t> values);
  // Mirrors a transaction statement that the server ran in the client's database.
  void MirrorRemoteTransaction(TRemoteRequest& request);

  TQueryStatement& FStatement;
};

}  // namespace norvik

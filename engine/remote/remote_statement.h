// TRemoteStatement: the remote peer of a statement of a remote database. Each operation is one
// request to the server's statement (made by the first preparation: a 790 that carries the
// preparation's values, which a server that prepares with the creation answers with both
// replies; after a server's reply of the statement ID alone an 800 follows), and the progress,
// abort-progress, stepped-progress, log and data-lost callbacks that the server sends while a reply
// is awaited are answered through the statement's own callbacks.
//
//   request 790 create    database ID (4), [the values of 800 after the statement ID]
//                         -> statement ID (4), [the reply of 800]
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
// A SELECT's result is a cursor of the server that the client reads with the cursor requests:
// the prepare reply describes it (live: the result's database name, [4.24+: its database ID],
// then for both kinds the cursor's ID, table name, exclusive, temporary, result-set and
// source-table flags (1 each), the table information, the cursor information and the index
// slot, and for a live result not of all columns its own field list: count (2), definitions
// (768) each followed, for a computed column, by its packed expression as size (4) and bytes).
// The statement keeps a cursor over it, opened without a request of its own in the result's
// database ("Remote_Query" for a canned result); each execution's reply ends with the result's
// cursor information.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "engine/expr/exp_tree.h"
#include "engine/library/request_codes.h"

#include "engine/sql/remote_statement_peer.h"

namespace norvik {

class TDataDirectory;
class TRemoteRequest;
class TSessionRequestChannel;

class TRemoteStatement final : public TRemoteStatementPeer {
 public:
  // The statement's twin on the server is made by the first preparation (request 790); its ID
  // goes to the statement's FRemoteID.
  explicit TRemoteStatement(TQueryStatement& statement);

  void Prepare(std::string_view text, int32_t lineOffset, int32_t columnOffset) override;
  void Execute(TDataCursor*& resultSet, const TNativeParamBuffer* params, bool genPlan,
               std::string& planText, bool sendProgress, bool sendDataLost, bool sendLog) override;
  void SaveResult(const std::string& newDataDirectoryName, const std::string& newTableName,
                  bool sendProgress) override;
  void Reset() noexcept override;
  TDataCursor* GetResultTable() const override { return FRemoteResultTable; }

 private:
  TSessionRequestChannel& Channel() const;
  // Request 800, or 790 carrying 800's values; false when the server replied to 790 with the
  // statement ID alone (nothing prepared).
  bool PrepareRequest(TRequestCode code, std::string_view text, int32_t lineOffset,
                      int32_t columnOffset);
  // Receives the reply of a request, serving the server's callbacks while it waits.
  void Receive();
  // Sends a callback answer (request 780), which the server does not reply to.
  void SendCallbackResponse(std::initializer_list<uint8_t> values);
  // Mirrors a transaction statement that the server ran in the client's database.
  void MirrorRemoteTransaction(TRemoteRequest& request);
  // The result cursor of a prepared SELECT, from the rest of the prepare reply.
  void CreateRemoteResultTable(TRemoteRequest& request);
  void UnpackResultSetFields(TRemoteRequest& request);
  void FreeRemoteResultTable() noexcept;

  TQueryStatement& FStatement;
  TDataDirectory* FRemoteResultDataDirectory = nullptr;
  TDataCursor* FRemoteResultTable = nullptr;
  // The computed columns' expressions of a live result, which its field list refers to.
  std::vector<TExpTree> FResultExpressions;
};

}  // namespace norvik

// The callbacks that a client's table job (alter, repair, import, an index build and the
// others of server_table_requests.cpp) installs on the server's cursor while it runs, each
// reaching the client through the session's present connection:
//
//   progress          kind 3 (percent (2), abort (1) = 0); the client answers request 780 with
//                     one byte: 1 stops the job (it ends with the cursor's own clean-up, as
//                     when a local progress handler raises); no answer goes on
//   stepped progress  kind 4 (step, percent (2)), one-way
//   log               kind 5 (line), one-way
//   data lost         kind 6 (cause (1), context, continue (1), stop asking (1)); the client
//                     answers continue (1) and stop asking (1); no answer: do not continue
//
// Progress asks so that a client can stop a long job; a one-way progress could not. Only the
// callbacks the request asks for are installed, and all of them are taken off when the request
// ends, whatever its outcome: nothing of one request reaches the client during a later one.
#pragma once

#include "engine/cursor/data_cursor.h"

namespace norvik {

class TServerSession;

struct TJobRelays {
  bool Progress = false;
  bool SteppedProgress = false;
  bool Log = false;
  bool DataLost = false;
};

class TJobRelayScope {
 public:
  TJobRelayScope(TServerSession& session, TDataCursor& cursor, TJobRelays relays);
  ~TJobRelayScope();
  TJobRelayScope(const TJobRelayScope&) = delete;
  TJobRelayScope& operator=(const TJobRelayScope&) = delete;

 private:
  TDataCursor& FCursor;
};

}  // namespace norvik

// The dispatch of the database server's two ports and the requests that every connection
// makes of its own. Values in the order they travel (each one value of the body):
//
//   | Code | Request            | Values                              | Reply (success)          |
//   |------|--------------------|-------------------------------------|--------------------------|
//   | 0    | connect            | version (8), encrypted flag (1),    | session (4), server      |
//   |      |                    | client identity (string), tag (4)   | version (8), build (4,   |
//   |      |                    |                                     | clients from 4.23 on)    |
//   | 1    | ping               | none                                | no reply                 |
//   | 10   | reconnect          | version (8), session (4), encrypted | new reconnect token      |
//   |      |                    | flag (1), identity, tag (4),        | (16), number of the last |
//   |      |                    | reconnect token (16), number of the | request run (4), and when|
//   |      |                    | client's last request (4)           | it is the client's, its  |
//   |      |                    |                                     | reply frame              |
//   | 20   | login              | block size (4), login block         | reconnect token (16)     |
//   | 30   | logout             | none                                | no reply; connection ends|
//   | 40   | session parameters | flush (1), strict change detection  | nothing                  |
//   |      |                    | (1), lock retries (1), lock wait ms |                          |
//   |      |                    | (2), lock protocol (1), progress    |                          |
//   |      |                    | steps (2)                           |                          |
//   | 41   | remove in-memory   | computer name (string, not used)    | nothing                  |
//   |      | tables             |                                     |                          |
//   | 840  | change own password| user name, new password, old        | nothing                  |
//   |      |                    | password (strings)                  |                          |
//
// A refused connect or reconnect answers with the result code alone and closes the
// connection; a refused login leaves it open (three failures close it). The encrypted flag
// says whether the connection runs inside TLS: a client that asks for encryption of the
// frames themselves over a plain connection is refused (11277), as is a plain one when the
// server takes encrypted connections only. A reconnect is taken only with the session's
// reconnect token and from the same client identity and tag; the address, the deny-logins
// switch, the user's existence and its connections are checked again, and the token is
// replaced. Requests 41 and 840 touch only the caller's own: the in-memory tables of its own
// session, and its own password, which it changes only by giving the present one.
//
// On the main port every other request needs a session, 20 one without a user and the rest
// a logged-in one (else 11308), and runs under the session's lock unless it came while a
// callback waited. The administration port takes encrypted connections only, logs in
// administrators only, and takes no session lock; its other requests are the administration
// requests (answered 11308 until they are served).
#pragma once

#include "engine/remote/server_connection.h"

namespace norvik {

class TMainConnection final : public TServerConnection {
 public:
  using TServerConnection::TServerConnection;

 protected:
  void HandleReceive(TRequestCode code, bool callback) override;
  void Reset() override;

 private:
  bool DoConnectionParams();
  bool DoReconnect();
  void DoLogin();
  void DoLogout();
  void DoSessionParams();
  void DoRemoveAllMemoryTables();
  void DoModifyUserPassword();

  int32_t FLoginFailures = 0;
};

class TAdminConnection final : public TServerConnection {
 public:
  using TServerConnection::TServerConnection;

 protected:
  void HandleReceive(TRequestCode code, bool callback) override;
  void Reset() override;

 private:
  bool DoConnectionParams();
  bool DoReconnect();
  void DoLogin();
  void DoLogout();

  int32_t FLoginFailures = 0;
};

}  // namespace norvik

// The callbacks a main-server session installs on its engine session at login, through which
// the engine asks about databases that an SQL statement or a table copy names, and about table
// passwords the session lacks:
//
//   - password: asks the client (callback kind 0, no values; the answer one flag: true when
//     the client added a password meanwhile, with a nested request 80); no answer is false;
//   - path of a database: "Memory" (any case) is the session's own in-memory database (named
//     after the server session, never after anything the client said); any other name must
//     be a configured database the user may read (11294 naming it otherwise);
//   - rights on a database: every right in "Memory", else the configured ones of the user;
//   - rights check: rights 0 to 10 of the database as opened for this session (11288 naming
//     the database and the user when it is missing); other values check nothing.
#pragma once

namespace norvik {

class TDataServer;
class TServerSession;

void InstallEngineCallbacks(TDataServer& server, TServerSession& session);

}  // namespace norvik

// What a database directory needs of the cursors and SQL statements registered with it.
//
// Cursors (the cursor layer) and prepared SQL statements (the SQL processor) register with the
// directory they work in. The directory resets them when it is reset, points their callbacks
// at new client data when a server client reconnects, and frees those still registered when
// it is freed itself; their destructors unregister them (RemoveDataCursor,
// RemoveQueryStatement), also while the directory frees them: a statement frees the cursors it
// made, which may be registered with the same directory.
#pragma once

#include "engine/storage/client_object.h"

namespace norvik {

class TDirectoryCursor {
 public:
  virtual ~TDirectoryCursor() = default;
  // Releases what the cursor holds on its table and its server (the cursor's Reset).
  virtual void Reset() = 0;
  // Replaces the client data of every callback the cursor has set.
  virtual void CheckCallbacks(TClientObject* newClientData) = 0;
};

class TDirectoryStatement {
 public:
  virtual ~TDirectoryStatement() = default;
  // Releases what the statement holds: locally its parsed query, constant parameters,
  // expression parser and verifier and plan text; a remote statement frees its server
  // statement and remote result table, swallowing every failure.
  virtual void Reset() = 0;
  // Replaces the client data of every callback the statement has set (abort-progress,
  // progress, stepped progress, data lost, log).
  virtual void CheckCallbacks(TClientObject* newClientData) = 0;
};

}  // namespace norvik

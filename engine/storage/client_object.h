// TClientObject: an object of a higher layer (a session or database component, a server
// connection) that a session or a database directory hands to its callbacks.
//
// Every callback of a session or directory is a handler paired with a client-data object
// (TClientCallback): the handler receives the object with each call. Keeping the two apart
// lets the server point all the callbacks of a session at a new connection after its client
// reconnects (CheckCallbacks) without installing the handlers again. A callback does not own
// its client data; a session or directory owns only the one object it keeps for its
// component (FCallbackSessionObject, FCallbackDatabaseObject).
#pragma once

namespace norvik {

class TClientObject {
 public:
  virtual ~TClientObject() = default;
};

// A handler and the client data it is called with. An empty handler means no callback.
template <typename THandler>
struct TClientCallback {
  TClientObject* ClientData = nullptr;
  THandler Handler;

  explicit operator bool() const { return static_cast<bool>(Handler); }
  // Points a set callback at new client data (an unset one stays unset).
  void CheckClientData(TClientObject* newClientData) {
    if (Handler) ClientData = newClientData;
  }
};

}  // namespace norvik

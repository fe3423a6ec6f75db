// The database server's event handlers of the engine object and the notifications that call
// them (the ones that need the server's log record are in engine/remote/data_engine_server.cpp).
#include "engine/storage/data_engine.h"
#include "engine/storage/data_session.h"

namespace norvik {
namespace {

// Clears a session's inside-engine mark on every exit, restoring what it was.
class TInsideEngineScope {
 public:
  // The old mark is read in the initializer list, before the body sets the new one. The other way
  // round, the saved value would always be true and the destructor could never clear the mark.
  explicit TInsideEngineScope(TDataSession& session)
      : FSession(session), FWasInside(session.GetInsideEngine()) {
    FSession.SetInsideEngine(true);
  }
  // Scopes may nest. An inner scope that found the mark true puts back true, and only the
  // outermost one, which found false, clears it.
  ~TInsideEngineScope() { FSession.SetInsideEngine(FWasInside); }
  // A copy would write the saved mark back a second time, possibly while the original scope is
  // still running.
  TInsideEngineScope(const TInsideEngineScope&) = delete;
  TInsideEngineScope& operator=(const TInsideEngineScope&) = delete;

 private:
  TDataSession& FSession;
  bool FWasInside;
};

}  // namespace

// This setter and those below it move the handler on to SetServerHandler with the field that keeps
// it. The notifications fetch it from that same field through ServerHandler.
void TDataEngine::SetServerStartCallback(TServerNotifyCallback handler) {
  SetServerHandler(FServerStartCallback, std::move(handler));
}

void TDataEngine::SetServerStopCallback(TServerNotifyCallback handler) {
  SetServerHandler(FServerStopCallback, std::move(handler));
}

void TDataEngine::SetServerLogEventCallback(TServerLogEventCallback handler) {
  SetServerHandler(FServerLogEventCallback, std::move(handler));
}

void TDataEngine::SetServerLogCountCallback(TServerLogCountCallback handler) {
  SetServerHandler(FServerLogCountCallback, std::move(handler));
}

void TDataEngine::SetServerLogRecordCallback(TServerLogRecordCallback handler) {
  SetServerHandler(FServerLogRecordCallback, std::move(handler));
}

void TDataEngine::SetServerConnectCallback(TServerConnectCallback handler) {
  SetServerHandler(FServerConnectCallback, std::move(handler));
}

void TDataEngine::SetServerReconnectCallback(TServerReconnectCallback handler) {
  SetServerHandler(FServerReconnectCallback, std::move(handler));
}

void TDataEngine::SetServerLoginCallback(TServerLoginCallback handler) {
  SetServerHandler(FServerLoginCallback, std::move(handler));
}

void TDataEngine::SetServerLogoutCallback(TServerLogoutCallback handler) {
  SetServerHandler(FServerLogoutCallback, std::move(handler));
}

void TDataEngine::SetServerDisconnectCallback(TServerDisconnectCallback handler) {
  SetServerHandler(FServerDisconnectCallback, std::move(handler));
}

void TDataEngine::SetServerScheduledEventCallback(TServerScheduledEventCallback handler) {
  SetServerHandler(FServerScheduledEventCallback, std::move(handler));
}

void TDataEngine::SetServerProcedureCallback(TServerProcedureCallback handler) {
  SetServerHandler(FServerProcedureCallback, std::move(handler));
}

void TDataEngine::ServerStart() {
  // The handler is held in a local, so the test and the call use the same object. Without a
  // handler the notification does nothing.
  if (const auto handler = ServerHandler(FServerStartCallback)) handler();
}

void TDataEngine::ServerStop() {
  if (const auto handler = ServerHandler(FServerStopCallback)) handler();
}

int32_t TDataEngine::GetServerLogCount() {
  // Zero is both the starting value a handler is given and the answer when none is set.
  int32_t count = 0;
  if (const auto handler = ServerHandler(FServerLogCountCallback)) handler(count);
  return count;
}

TServerUserData TDataEngine::ServerConnect(bool isEncrypted, const std::string& address) {
  // Without a handler the caller gets default-constructed user data, the same object a handler
  // would have been given to fill in.
  TServerUserData userData;
  if (const auto handler = ServerHandler(FServerConnectCallback)) {
    handler(isEncrypted, address, userData);
  }
  return userData;
}

void TDataEngine::ServerReconnect(bool isEncrypted, const std::string& address,
                                  const TServerUserData& userData) {
  if (const auto handler = ServerHandler(FServerReconnectCallback)) {
    handler(isEncrypted, address, userData);
  }
}

void TDataEngine::ServerLogin(const std::string& userName, const TServerUserData& userData) {
  if (const auto handler = ServerHandler(FServerLoginCallback)) handler(userName, userData);
}

// The user data is not const here, unlike in the login, reconnect and disconnect notifications.
void TDataEngine::ServerLogout(TServerUserData& userData) {
  if (const auto handler = ServerHandler(FServerLogoutCallback)) handler(userData);
}

void TDataEngine::ServerDisconnect(const TServerUserData& userData,
                                   const std::string& lastAddress) {
  if (const auto handler = ServerHandler(FServerDisconnectCallback)) {
    handler(userData, lastAddress);
  }
}

// The flag is not initialized here. With no handler it keeps the value it came in with, so the
// caller must set it before the call.
void TDataEngine::ServerScheduledEvent(const std::string& eventName, bool& completed) {
  if (const auto handler = ServerHandler(FServerScheduledEventCallback)) {
    handler(eventName, completed);
  }
}

void TDataEngine::ServerProcedure(TDataSession& session, const std::string& procedureName,
                                  const TNativeParamBuffer& input, TNativeParamBuffer& result) {
  // The result is emptied before the handler is looked up, so a call without a handler returns an
  // empty buffer, not an earlier call's values. Input and result must therefore be different
  // objects, or the input would be emptied too.
  result = TNativeParamBuffer();
  const auto handler = ServerHandler(FServerProcedureCallback);
  if (!handler) return;
  // The mark covers the handler call alone. An exception from the handler goes on to the caller,
  // and the scope's destructor still restores the session.
  TInsideEngineScope inside(session);
  handler(session, procedureName, input, result);
}

}  // namespace norvik

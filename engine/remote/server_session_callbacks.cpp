/*
 * Lets the engine put its questions about passwords, paths and rights to the server's
 * configuration, the directory's stored rights or the connected client. The callbacks hold plain
 * pointers to server and session, so both must live as long as the engine may call them. User name
 * and connection are read at each call, so a reconnect needs no new installation.
 */
#include "engine/remote/server_session_callbacks.h"

#include "engine/library/engine_errors.h"
#include "engine/library/locale_collation.h"
#include "engine/library/rights_mask.h"
#include "engine/remote/data_server.h"
#include "engine/remote/server_requests.h"
#include "engine/remote/server_session.h"
#include "engine/storage/data_directory.h"
#include "engine/storage/data_session.h"

namespace norvik {
namespace {

bool IsMemory(const std::string& name) {
  return OSCompareStrings(0, name, "Memory", 0, true) == 0;
}

}  // namespace

void InstallEngineCallbacks(TDataServer& server, TServerSession& session) {
  TDataSession& data = session.DataSession();
  TServerSession* owner = &session;
  TDataServer* served = &server;
  data.SetPasswordCallback(nullptr, [owner](TClientObject*) {
    // The cast gives null for a dead session as well as for another kind of connection; both
    // answer false.
    auto* connection = dynamic_cast<TMainConnection*>(owner->GetConnection());
    return connection != nullptr && connection->AskForPassword();
  });
  data.SetGetPathCallback(
      nullptr, [owner, served](TClientObject*, const std::string& name, std::string& path) {
        // Tested before the configuration, so a configured database of this name is never reached
        // from here.
        if (IsMemory(name)) {
          path = ServerMemoryPath(owner->GetHandle());
          return;
        }
        if (!served->Configuration().CheckForDatabase(owner->FUserName, name, path)) {
          RaiseError(NORVIK_REMOTENODB, {.UserName = owner->FUserName, .DatabaseName = name});
        }
      });
  data.SetGetRightsCallback(
      nullptr, [owner, served](TClientObject*, const std::string& name, int32_t& rights) {
        rights = IsMemory(name) ? served->Configuration().GetAdminRights()
                                : served->Configuration().GetDatabaseRights(owner->FUserName, name);
      });
  data.SetCheckRightsCallback(
      nullptr, [owner](TClientObject*, TDataDirectory& directory, TDatabaseRight right) {
        if (right > 10) return;
        // Tests the rights stored on the opened directory, not the configuration: right 10 is
        // still tested, 11 has already returned.
        if (!IsRightSet(static_cast<uint32_t>(directory.GetServerRights()), right)) {
          RaiseError(NORVIK_REMOTENOTAUTH,
                     {.UserName = owner->FUserName, .DatabaseName = directory.GetName()});
        }
      });
}

}  // namespace norvik

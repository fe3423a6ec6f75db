// Helpers of the database server's tests: a server on 127.0.0.1 with ephemeral ports and a
// configuration of its own (users ann and root, whose passwords hash quickly), clients logged
// in to it, its log, and a client in a process of its own.
#pragma once

#include <sys/types.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/cursor/cursor_testutil.h"
#include "engine/remote/data_server.h"
#include "engine/remote/tcp_request_channel.h"
#include "engine/storage/remote_request.h"

namespace norvik::testing {

inline constexpr const char* kUser = "ann";
inline constexpr const char* kUserPassword = "ann pw";
inline constexpr const char* kAdministrator = "root";
inline constexpr const char* kAdministratorPassword = "root pw";
inline constexpr const char* kEncryptionPassword = "server secret";

using TServerAdjust = std::function<void(TServerSettings&, TConfigurationData&)>;

// A started server on 127.0.0.1 (ephemeral ports) with a new configuration FILE in Folder
// (users ann and root; Adjust may change it and the settings first), its temporary files in
// TemporaryDirectory, its log to Log.
std::unique_ptr<TDataServer> MakeTestServer(const std::string& folder,
                                            const std::string& temporaryDirectory,
                                            const TServerAdjust& adjust = {}, TLogSink log = {});

// Session settings that reach Server as a client on 127.0.0.1.
TRemoteSessionSettings TestClientSettings(const TDataServer& server, bool encrypted = false);

// A server for any test in one line, stopped when it goes:
//   TTestServer server(folder, [&](TServerSettings& s, TConfigurationData& d) { ... });
//   session->SetRemoteSettings(server.ClientSettings());
class TTestServer {
 public:
  explicit TTestServer(const std::string& folder, const TServerAdjust& adjust = {})
      : FServer(MakeTestServer(folder, folder, adjust)) {}
  TDataServer& Server() { return *FServer; }
  TRemoteSessionSettings ClientSettings(bool encrypted = false) const {
    return TestClientSettings(*FServer, encrypted);
  }

 private:
  std::unique_ptr<TDataServer> FServer;
};

// One parameter definition (768 bytes: parameter "p" of Type and Size) as a value of Request.
void PackParameterDefinition(TRemoteRequest& request, uint8_t type, uint16_t size);
// Bytes as one value of Request.
void PackBytes(TRemoteRequest& request, const std::string& bytes);
// A transaction on Table started in Database with a single lock try: 0, or the code raised.
TErrorCode TryTransaction(TDataDirectory& database, const std::string& table);

// The configured database of the tests: "Db", the fixture's folder, on which User holds
// Rights (every right unless told).
TConfigDatabase TestDatabase(const std::string& path, int32_t rights = ADMINISTRATOR_RIGHTS);

class TServerTest : public TCursorTest {
 protected:
  void TearDown() override;

  // Makes the configuration (Adjust may change it and the settings first) and starts the
  // server.
  void StartServer(const TServerAdjust& adjust = {});
  TDataServer& Server() { return *FServer; }
  // Stops and frees the server.
  void StopServer();

  // Session settings that reach the server (encrypted with the server's password when asked).
  TRemoteSessionSettings ClientSettings(bool encrypted = false) const;
  // A channel connected to the server; logged in as User unless User is empty.
  std::unique_ptr<TTcpRequestChannel> Client(const std::string& user = kUser,
                                             const std::string& password = kUserPassword,
                                             bool encrypted = false);

  // An engine session of this process working on the server (remote, with the TCP channel and
  // the remote peers; inside TLS and with its bodies compressed at Compression when asked),
  // logged in as User; closed by the fixture before the server stops.
  TDataSession* RemoteSession(const std::string& user = kUser,
                              const std::string& password = kUserPassword, bool encrypted = false,
                              uint8_t compression = 0);
  // The channel of a session RemoteSession made.
  static TTcpRequestChannel& ChannelOf(TDataSession& session);
  void CloseRemoteSessions();

  // The server session Handle opens "Db" (the fixture's folder), starts a transaction on Table
  // and appends a record whose first field is Value, holding the transaction; false when the
  // server has no such session.
  bool WriteInHeldTransaction(uint32_t handle, const std::string& table, int32_t value);

  // The log so far, and a wait (up to Milliseconds) for an entry with this text.
  std::vector<TDataLogRecord> LogRecords();
  bool WaitForLog(const std::string& text, int64_t milliseconds = 10000);
  int CountLog(const std::string& text);

  std::unique_ptr<TDataServer> FServer;
  // The port clients connect to when not the server's own (a proxy in front of it).
  int32_t FClientPort = 0;
  std::vector<TDataSession*> FRemoteSessions;
  std::mutex FLogLock;
  std::vector<TDataLogRecord> FLog;
};

// A client in a process of its own, forked before the test starts any thread: it runs Body
// with the pipe ends it talks through (Send and Receive of 32-bit values).
class TClientProcess {
 public:
  explicit TClientProcess(const std::function<void(TClientProcess&)>& body);
  ~TClientProcess();
  TClientProcess(const TClientProcess&) = delete;
  TClientProcess& operator=(const TClientProcess&) = delete;

  void Send(int32_t value);
  // -1 when the other side is gone.
  int32_t Receive();
  void Kill();

 private:
  pid_t FChild = -1;
  int FToChild[2] = {-1, -1};
  int FToParent[2] = {-1, -1};
};

}  // namespace norvik::testing

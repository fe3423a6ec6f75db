/*
 * Starts a real server inside the test process and opens clients to it, as bare channels or as
 * whole remote sessions; a forked child process serves tests that need a second process.
 * MakeTestServer writes the configuration file and starts the server, and the client settings then
 * ask it for its port, so StartServer comes before any client call. Sessions are kept in
 * FRemoteSessions until CloseRemoteSessions. Log records arrive in FLog under FLogLock, where the
 * log helpers look for them.
 */
#include "engine/remote/server_testutil.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "engine/library/field_definition.h"
#include "engine/library/os_sync.h"
#include "engine/library/password_hash.h"
#include "engine/remote/remote_peers.h"
#include "engine/remote/server_session.h"
#include "engine/storage/data_directory.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/data_session.h"
#include "engine/storage/engine_instance.h"

namespace norvik::testing {

TConfigDatabase TestDatabase(const std::string& path, int32_t rights) {
  return {.Name = "Db", .Description = "test", .Path = path, .Users = {{kUser, rights}}};
}

// Sessions go first, while the server can still answer their logout, and the server goes before
// the base clears up.
void TServerTest::TearDown() {
  CloseRemoteSessions();
  StopServer();
  TCursorTest::TearDown();
}

std::unique_ptr<TDataServer> MakeTestServer(const std::string& folder,
                                            const std::string& temporaryDirectory,
                                            const TServerAdjust& adjust, TLogSink log) {
  TServerSettings settings;
  settings.MainAddress = "127.0.0.1";
  // Port 0 lets the system choose a free port, so servers of parallel tests do not collide.
  // GetMainPort tells which one it became.
  settings.MainPort = 0;
  settings.AdminPort = 0;
  // Adds a slash only where one is needed: "a" and "a/" both give "a/server.scf", and an empty
  // folder gives "server.scf".
  settings.ConfigFileName =
      folder + (folder.empty() || folder.back() == '/' ? "" : "/") + "server.scf";
  // The lowest count allowed keeps logins quick; the passwords below are hashed with the same one.
  settings.PasswordIterations = kMinPasswordIterations;
  settings.LockGraceSeconds = 1;
  settings.BusyWaitMilliseconds = 3000;
  TConfigurationData data;
  data.AuthorizedAddresses = {"127.*"};
  data.TemporaryDirectory = temporaryDirectory + "/";
  data.Users = {{.Name = kUser, .Password = HashPassword(kUserPassword, kMinPasswordIterations)},
                {.Name = kAdministrator,
                 .Password = HashPassword(kAdministratorPassword, kMinPasswordIterations),
                 .Administrator = true}};
  // Runs after the defaults, so a test can override them, and before the file is written, so its
  // changes to the data get there.
  if (adjust) adjust(settings, data);
  TConfiguration(settings.ConfigFileName, settings.ConfigPassword).CreateFile(data);
  // An empty sink is replaced by one that drops its records, so the server gets a callable one
  // either way.
  auto server = std::make_unique<TDataServer>(
      settings, log ? std::move(log) : [](const TDataLogRecord&) {});
  server->Start();
  return server;
}

TRemoteSessionSettings TestClientSettings(const TDataServer& server, bool encrypted) {
  TRemoteSessionSettings settings;
  settings.Address = "127.0.0.1";
  settings.Port = server.GetMainPort();
  settings.TimeOut = 10;
  settings.IsEncrypted = encrypted;
  if (encrypted) settings.EncryptPassword = kEncryptionPassword;
  return settings;
}

void TServerTest::StartServer(const TServerAdjust& adjust) {
  FServer = MakeTestServer(Path(), FPrivateDirectory.string(), adjust,
                           [this](const TDataLogRecord& record) {
                             // Records can arrive while a test reads FLog, so both sides take the
                             // lock.
                             std::lock_guard<std::mutex> guard(FLogLock);
                             FLog.push_back(record);
                           });
}

void TServerTest::StopServer() {
  // Does nothing when the server is already gone, so a test may stop it before TearDown does.
  FServer.reset();
}

TRemoteSessionSettings TServerTest::ClientSettings(bool encrypted) const {
  TRemoteSessionSettings settings = TestClientSettings(*FServer, encrypted);
  // A port other than 0 sends clients there instead of straight to the server.
  if (FClientPort != 0) settings.Port = FClientPort;
  return settings;
}

std::unique_ptr<TTcpRequestChannel> TServerTest::Client(const std::string& user,
                                                        const std::string& password,
                                                        bool encrypted) {
  auto channel = std::make_unique<TTcpRequestChannel>(ClientSettings(encrypted));
  channel->Connect();
  // An empty user gives a channel that is connected but not logged in.
  if (!user.empty()) {
    EXPECT_EQ(channel->Login(user, password), 0);
  }
  return channel;
}

TDataSession* TServerTest::RemoteSession(const std::string& user, const std::string& password,
                                         bool encrypted, uint8_t compression) {
  TDataSession* session = DataEngine().StartDataSession();
  // Listed before connecting, so the session is closed in TearDown even if Connect throws.
  FRemoteSessions.push_back(session);
  TRemoteSessionSettings settings = ClientSettings(encrypted);
  settings.Compression = compression;
  session->SetRemoteSettings(settings);
  session->SetIsRemote(true);
  auto channel = std::make_unique<TTcpRequestChannel>(settings);
  channel->Connect();
  EXPECT_EQ(channel->Login(user, password), 0);
  session->SetRequestChannel(std::move(channel));
  session->SetRemotePeers(NewRemotePeers());
  return session;
}

TTcpRequestChannel& TServerTest::ChannelOf(TDataSession& session) {
  // The cast is unchecked and holds for sessions from RemoteSession, which hands over this channel
  // type.
  return static_cast<TTcpRequestChannel&>(session.Channel());
}

void TServerTest::CloseRemoteSessions() {
  for (TDataSession* session : FRemoteSessions) {
    try {
      session->FreeDataDirectories();
      ChannelOf(*session).Logout();
    } catch (...) {
      // The server may have gone first.
    }
    // Outside the try, so the session is closed even when the logout fails.
    DataEngine().CloseDataSession(session);
  }
  FRemoteSessions.clear();
}

std::vector<TDataLogRecord> TServerTest::LogRecords() {
  // Flushed before locking, because the sink takes FLogLock itself and could not deliver while it
  // is held here.
  if (FServer) FServer->Log().Flush();
  std::lock_guard<std::mutex> guard(FLogLock);
  return FLog;
}

int TServerTest::CountLog(const std::string& text) {
  int count = 0;
  for (const TDataLogRecord& record : LogRecords()) count += record.Text == text ? 1 : 0;
  return count;
}

bool TServerTest::WaitForLog(const std::string& text, int64_t milliseconds) {
  // Looks every 20 ms: with 100 it looks 6 times, at 0, 20 and so on up to 100. Only the sleeps
  // are counted, not the time spent looking.
  for (int64_t waited = 0; waited <= milliseconds; waited += 20) {
    if (CountLog(text) > 0) return true;
    OSSleep(20);
  }
  return false;
}

TClientProcess::TClientProcess(const std::function<void(TClientProcess&)>& body) {
  // Both pipes are made before the fork so that parent and child share them.
  if (::pipe(FToChild) != 0 || ::pipe(FToParent) != 0) std::abort();
  FChild = ::fork();
  if (FChild == 0) {
    int status = 0;
    try {
      // The child runs the body inside the constructor and never returns from it. An exception
      // becomes exit status 1, so it cannot unwind into the child's copy of the test.
      body(*this);
    } catch (...) {
      status = 1;
    }
    ::_exit(status);
  }
}

TClientProcess::~TClientProcess() {
  Kill();
  for (int fd : {FToChild[0], FToChild[1], FToParent[0], FToParent[1]}) ::close(fd);
}

void TClientProcess::Send(int32_t value) {
  // FChild is 0 in the child, so the same call picks the right direction on either side.
  const int fd = FChild == 0 ? FToParent[1] : FToChild[1];
  if (::write(fd, &value, sizeof value) != sizeof value) std::abort();
}

int32_t TClientProcess::Receive() {
  const int fd = FChild == 0 ? FToChild[0] : FToParent[0];
  int32_t value = -1;
  // -1 also stands for a failed or short read, so it is of no use as a message.
  return ::read(fd, &value, sizeof value) == sizeof value ? value : -1;
}

void TClientProcess::Kill() {
  // Covers a second call and a call in the child, where kill with 0 would hit the whole process
  // group.
  if (FChild <= 0) return;
  ::kill(FChild, SIGKILL);
  ::waitpid(FChild, nullptr, 0);
  FChild = -1;
}

void PackParameterDefinition(TRemoteRequest& request, uint8_t type, uint16_t size) {
  TFieldDefinition field;
  field.FieldNum = 1;
  field.FieldName = "p";
  field.DataType = type;
  field.DataSize = size;
  uint8_t definition[FIELD_DEFINITION_SIZE];
  EncodeFieldDefinition(field, definition);
  request.Channel().Pack(definition, FIELD_DEFINITION_SIZE);
}

void PackBytes(TRemoteRequest& request, const std::string& bytes) {
  // The size comes from the string, so zero bytes inside it are sent too.
  request.Channel().Pack(bytes.data(), static_cast<int32_t>(bytes.size()));
}

TErrorCode TryTransaction(TDataDirectory& database, const std::string& table) {
  const uint16_t retries = DataEngine().FTransLockRetries;
  // One try makes a refusal come quickly. RaisedCode catches the error, so the engine's shared
  // setting is restored in both cases.
  DataEngine().FTransLockRetries = 1;
  const TErrorCode code = RaisedCode([&] { database.StartTransaction(false, {table}); });
  DataEngine().FTransLockRetries = retries;
  return code;
}

// Works inside the server's own session for the handle. Neither a commit nor a rollback follows,
// so the record stays in an open transaction after the return.
bool TServerTest::WriteInHeldTransaction(uint32_t handle, const std::string& table, int32_t value) {
  return Server().WithServerSession(handle, [&](TServerSession& session) {
    TDataDirectory* database =
        session.DataSession().OpenDataDirectory("Db", Path(), false, false, false);
    database->StartTransaction(true, {table});
    auto* cursor = new TDataCursor(database);
    cursor->SetTableName(table);
    cursor->OpenCursor();
    std::vector<uint8_t> record = EmptyRecord(*cursor);
    PutInteger(*cursor, record, 1, value);
    cursor->AppendRecord(record.data(), false);
  });
}

}  // namespace norvik::testing
